# Precompiled framework headers. Most of the time spent compiling one of our
# files that uses the framework goes on the framework's headers: about nine
# seconds of g++ for a unit test whose own code takes four. A target that uses
# the framework compiles them once, into a precompiled header its files start
# from. The module sources themselves configure the framework before they
# include it, so they never take the header (see the end of this file).
#
# ccache caches the precompiled header and the files that use it only with the
# sloppiness set in CompilerCache.cmake and, for clang, no time stamp in the file.

# Precompiles `headers` (the ones after the target) for every file of `target`. A
# file that includes fewer of them sees more declarations than it asks for: keep
# out a header whose overloads would change what a call means.
function(orvanta_precompile_headers target)
    set(headers ${ARGN})
    list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${target} PRIVATE ${headers})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${target} PRIVATE "SHELL:$<$<COMPILE_LANGUAGE:CXX>:-Xclang -fno-pch-timestamp>")
    endif()
endfunction()

# A target that compiles nothing but `headers` (the arguments after `kind`) into a
# precompiled header, for targets built with the same settings to start from (see
# orvanta_reuse_precompiled_headers) instead of each compiling its own. A
# precompiled header serves only files compiled with the settings it was made
# with, position independence and definitions included: `kind` is EXECUTABLE for
# programs to reuse, STATIC for libraries; link it to what they link, and nothing
# that defines more.
function(orvanta_add_precompiled_headers name kind)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    if(kind STREQUAL "EXECUTABLE")
        file(CONFIGURE OUTPUT ${source} CONTENT "// Built for its precompiled headers alone.\nint main() { return 0; }\n")
        add_executable(${name} ${source})
    else()
        file(CONFIGURE OUTPUT ${source} CONTENT "// Built for its precompiled headers alone.\n")
        add_library(${name} ${kind} ${source})
    endif()
    orvanta_precompile_headers(${name} ${ARGN})
endfunction()

function(orvanta_reuse_precompiled_headers target name)
    target_precompile_headers(${target} REUSE_FROM ${name})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${target} PRIVATE "SHELL:$<$<COMPILE_LANGUAGE:CXX>:-Xclang -fno-pch-timestamp>")
    endif()
endfunction()

# The framework's module sources never start from a precompiled header.
cmake_language(DEFER CALL orvanta_set_framework_source_properties SKIP_PRECOMPILE_HEADERS ON)
