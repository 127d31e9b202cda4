# Where everything goes when installed (`cmake --install`, and the Debian package
# built by cmake/Package.cmake), laid out as Debian lays out its audio programs
# under the prefix (/usr for the package):
#   lib/lv2/Orvanta.lv2/             the LV2 bundle, as built
#   lib/vst3/Orvanta.vst3/           the VST3 bundle, as built
#   bin/orvanta, bin/orvanta-render  the Standalone and the renderer
#   share/applications, share/icons  the Standalone's menu entry and icon
#   share/man/man1                   both programs' manual pages, compressed
#   share/doc/orvanta                copyright and changelog
#
# Plug-in folders are fixed paths, not GNUInstallDirs ones: hosts search
# /usr/lib/lv2 and /usr/lib/vst3, never a multiarch folder.
# Linux only: macOS installs bundles, not a prefix.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

set(ORVANTA_PACKAGE_NAME orvanta)
set(ORVANTA_PACKAGE_MAINTAINER "Quorvel <packages@quorvel.com>"
    CACHE STRING "Who signs the changelog and maintains the Debian package (name <address>)")
set(ORVANTA_DOC_DIR share/doc/${ORVANTA_PACKAGE_NAME})
set(_orvanta_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_orvanta_man_pages orvanta.1 orvanta-render.1)
set(_orvanta_staged ${CMAKE_CURRENT_BINARY_DIR}/packaging) # files made for the install

# Manual pages and the changelog, compressed as Debian wants them (gzip -9n: no
# name or time stamp inside, so the same text gives the same bytes).
find_program(ORVANTA_GZIP gzip REQUIRED)
set(_orvanta_compressed "")
foreach(page IN LISTS _orvanta_man_pages)
    set(output ${_orvanta_staged}/man/${page}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_orvanta_staged}/man
        COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/docs/man/${page} -DOUTPUT=${output}
                -DGZIP=${ORVANTA_GZIP} -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page} ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
        COMMENT "Compressing ${page}"
        VERBATIM)
    list(APPEND _orvanta_compressed ${output})
endforeach()

# The changelog entry of this version. Its date follows SOURCE_DATE_EPOCH when
# set (scripts/package.sh sets the last commit's), so a rebuild gives the same file.
# Quorvel makes both the program and its package, so the package is a native one
# (no Debian revision in its version) and Debian names its changelog changelog.gz.
string(TIMESTAMP ORVANTA_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${_orvanta_packaging}/changelog.in ${_orvanta_staged}/changelog @ONLY)
add_custom_command(OUTPUT ${_orvanta_staged}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_orvanta_staged}/changelog
            -DOUTPUT=${_orvanta_staged}/changelog.gz
            -DGZIP=${ORVANTA_GZIP} -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
    DEPENDS ${_orvanta_staged}/changelog ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
    COMMENT "Compressing the changelog"
    VERBATIM)
list(APPEND _orvanta_compressed ${_orvanta_staged}/changelog.gz)

add_custom_target(orvanta-install-files ALL DEPENDS ${_orvanta_compressed})

# What an install copies: the targets it takes its files from, and the files
# that no target builds. The package is made again when any of them changes.
set(ORVANTA_INSTALLED_TARGETS Orvanta_LV2 Orvanta_VST3 Orvanta_Standalone orvanta-render orvanta-install-files)
set(ORVANTA_INSTALLED_FILES ${_orvanta_compressed}
    ${_orvanta_packaging}/orvanta.desktop ${_orvanta_packaging}/orvanta.svg ${_orvanta_packaging}/copyright)

# Plug-in bundles keep the layout the build gives them. Their shared objects are
# data to the system (loaded, never run): 0644, like every other file in them.
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Orvanta_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DESTINATION lib/lv2
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Orvanta_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DESTINATION lib/vst3
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS orvanta-render RUNTIME DESTINATION bin)
# The Standalone is built as "Orvanta"; commands are lower case.
install(PROGRAMS $<TARGET_FILE:Orvanta_Standalone> DESTINATION bin RENAME ${ORVANTA_PACKAGE_NAME})

# Stripped as Debian strips binaries: the symbols no loader needs, and the
# compiler's comment and notes, which install(TARGETS) leaves in the renderer.
# The bundles and the renamed Standalone are copied as files and not stripped at all.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        set(binaries \"\${root}/bin/${ORVANTA_PACKAGE_NAME}\" \"\${root}/bin/$<TARGET_FILE_NAME:orvanta-render>\")
        foreach(bundle IN ITEMS
                \"lib/lv2;$<GENEX_EVAL:$<TARGET_PROPERTY:Orvanta_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>\"
                \"lib/vst3;$<GENEX_EVAL:$<TARGET_PROPERTY:Orvanta_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\")
            list(GET bundle 0 folder)
            list(GET bundle 1 built)
            get_filename_component(name \"\${built}\" NAME)
            file(GLOB_RECURSE files \"\${root}/\${folder}/\${name}/*\")
            foreach(file IN LISTS files)
                file(READ \"\${file}\" magic LIMIT 4 HEX)
                if(magic STREQUAL \"7f454c46\")
                    list(APPEND binaries \"\${file}\")
                endif()
            endforeach()
        endforeach()
        foreach(binary IN LISTS binaries)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                                    --remove-section=.note \"\${binary}\"
                            RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR \"could not strip \${binary}\")
            endif()
        endforeach()
    endif()")

install(FILES ${_orvanta_packaging}/orvanta.desktop DESTINATION share/applications)
install(FILES ${_orvanta_packaging}/orvanta.svg DESTINATION share/icons/hicolor/scalable/apps)

set(_orvanta_compressed_pages ${_orvanta_compressed})
list(FILTER _orvanta_compressed_pages INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${_orvanta_compressed_pages} DESTINATION share/man/man1)
install(FILES ${_orvanta_packaging}/copyright ${_orvanta_staged}/changelog.gz
    DESTINATION ${ORVANTA_DOC_DIR})
