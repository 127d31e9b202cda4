# Sanitized builds: ORVANTA_SANITIZE=address (AddressSanitizer with LeakSanitizer
# and UndefinedBehaviorSanitizer) or thread (ThreadSanitizer).
#
# Everything is instrumented, the framework included: a report then carries the
# whole stack, no access escapes because the code doing it was built without
# checks, and the plug-in bundles the host tests load come from the same build.
# Include after find_package(JUCE) and before the first target.

set(ORVANTA_SANITIZE "" CACHE STRING "Instrument the whole build: address (with undefined) or thread")
set_property(CACHE ORVANTA_SANITIZE PROPERTY STRINGS "" address thread)

if(ORVANTA_SANITIZE STREQUAL "")
    return()
elseif(ORVANTA_SANITIZE STREQUAL "address")
    set(_orvanta_sanitizer_flags -fsanitize=address,undefined)
elseif(ORVANTA_SANITIZE STREQUAL "thread")
    set(_orvanta_sanitizer_flags -fsanitize=thread)
else()
    message(FATAL_ERROR "ORVANTA_SANITIZE must be address or thread, not '${ORVANTA_SANITIZE}'")
endif()

if(ORVANTA_BUILD_FUZZER)
    message(FATAL_ERROR "ORVANTA_BUILD_FUZZER brings its own sanitizers: leave ORVANTA_SANITIZE empty")
endif()

# -O1 keeps our code's test run quick; -g1 (line tables only) gives reports file
# and line at little cost. The framework's own sources are built at -O0 (see the
# end of this file).
add_compile_options(${_orvanta_sanitizer_flags} -fno-omit-frame-pointer -g1 -O1)
add_link_options(${_orvanta_sanitizer_flags})
if(ORVANTA_SANITIZE STREQUAL "address")
    # The checks' data holds millions of pointers: as a position-independent
    # program each test process would spend most of its start relocating them.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
# The framework's recommended flags would put their -O3 after the -O1 above.
set_property(TARGET juce_recommended_config_flags PROPERTY INTERFACE_COMPILE_OPTIONS "")

# Run-time options, set by ctest for every test (and for test discovery). A report
# fails the test: ASan and TSan stop the program, UBSan stops it through
# halt_on_error (not -fno-sanitize-recover, which would ignore the suppressions).
# Options already in the environment come last and win.
set(_orvanta_suppressions ${PROJECT_SOURCE_DIR}/tests/sanitizers)
if(ORVANTA_SANITIZE STREQUAL "address")
    set(_orvanta_sanitizer_environment
        "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:suppressions=${_orvanta_suppressions}/asan.supp"
        "LSAN_OPTIONS=suppressions=${_orvanta_suppressions}/lsan.supp"
        "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=${_orvanta_suppressions}/ubsan.supp")
else()
    set(_orvanta_sanitizer_environment
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${_orvanta_suppressions}/tsan.supp")
endif()

set(_orvanta_environment_script "")
foreach(_assignment IN LISTS _orvanta_sanitizer_environment)
    string(REGEX MATCH "^[A-Z_]+" _name "${_assignment}")
    string(REGEX REPLACE "^[A-Z_]+=" "" _value "${_assignment}")
    string(APPEND _orvanta_environment_script
        "if(DEFINED ENV{${_name}})\n"
        "    set(ENV{${_name}} \"${_value}:\$ENV{${_name}}\")\n"
        "else()\n"
        "    set(ENV{${_name}} \"${_value}\")\n"
        "endif()\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/SanitizerEnvironment.cmake "${_orvanta_environment_script}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/SanitizerEnvironment.cmake)

# orvanta-sanitizer-tests builds every test program under tests/ except the
# folders below, so test folders added later are picked up without a change here.
#   editor:   drawn and driven like a user, not run sanitized; the Standalone test
#             needs an X server.
#   realtime: replaces malloc, free and the lock functions for the whole program,
#             which the sanitizers replace themselves.
# ThreadSanitizer runs only the threading tests, so it also leaves out:
#   hosts:    a second copy of the framework, the hosts' threads not ours.
#   fuzz:     one thread.
# (The renderer's tests stay: its batches render files on several threads.)
set(ORVANTA_SANITIZER_SKIPPED_TEST_FOLDERS editor realtime)
if(ORVANTA_SANITIZE STREQUAL "thread")
    list(APPEND ORVANTA_SANITIZER_SKIPPED_TEST_FOLDERS hosts fuzz)
endif()

function(_orvanta_collect_test_targets directory result)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    set(collected "")
    foreach(target IN LISTS targets)
        # tests/ itself holds orvanta-tests, which builds everything: only its programs count.
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE" OR NOT directory STREQUAL "${PROJECT_SOURCE_DIR}/tests")
            list(APPEND collected ${target})
        endif()
    endforeach()
    foreach(subdirectory IN LISTS subdirectories)
        get_filename_component(name ${subdirectory} NAME)
        if(NOT name IN_LIST ORVANTA_SANITIZER_SKIPPED_TEST_FOLDERS)
            _orvanta_collect_test_targets(${subdirectory} below)
            list(APPEND collected ${below})
        endif()
    endforeach()
    set(${result} ${collected} PARENT_SCOPE)
endfunction()

function(_orvanta_add_sanitizer_tests_target)
    add_custom_target(orvanta-sanitizer-tests)
    # The bundles, for tests that load them without depending on them (not the Standalone).
    if(ORVANTA_SANITIZE STREQUAL "address")
        foreach(target IN ITEMS Orvanta_LV2 Orvanta_VST3 Orvanta_AU)
            if(TARGET ${target})
                add_dependencies(orvanta-sanitizer-tests ${target})
            endif()
        endforeach()
    endif()
    if(ORVANTA_BUILD_TESTS)
        _orvanta_collect_test_targets(${PROJECT_SOURCE_DIR}/tests test_targets)
        if(test_targets)
            add_dependencies(orvanta-sanitizer-tests ${test_targets})
        endif()
    endif()
endfunction()

cmake_language(DEFER CALL _orvanta_add_sanitizer_tests_target)

# The framework's module sources instrumented at -O1 take most of the build's
# time: at -O0 they build three times as fast, still fully instrumented, and the
# tests hardly run in them.
cmake_language(DEFER CALL orvanta_set_framework_source_properties COMPILE_OPTIONS -O0)

# clang links its sanitizer runtime into programs only: a plug-in binary leaves
# its calls into the runtime to the program that loads it, so the framework's
# --no-undefined must give way (last on the line wins).
function(_orvanta_let_plugins_use_the_hosts_runtime)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        foreach(target IN ITEMS Orvanta_LV2 Orvanta_VST3)
            if(TARGET ${target})
                set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS -Wl,-z,undefs)
            endif()
        endforeach()
    endif()
endfunction()

cmake_language(DEFER CALL _orvanta_let_plugins_use_the_hosts_runtime)
