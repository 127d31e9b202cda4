# The Debian package: `cpack -G DEB` in the build folder, or the target
# orvanta-package, which builds only what the package holds and then packs it.
# Everything installed by cmake/Install.cmake goes in, under /usr. Include after
# that file.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVANTA_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORVANTA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
# Folders the install makes on the way (usr, usr/share, ...) get 0755 whatever
# the umask of the user packing.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # orvanta_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVANTA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvel.com")
# Depends is worked out by dpkg-shlibdeps from the libraries the binaries link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The first line is the synopsis; the rest, the extended description (Debian
# wraps nothing: lines stay under 80 columns).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "voice processor for spoken word (LV2, VST3, standalone)
Orvanta treats a recorded or live voice for speech: podcasts, audio books,
voice-over and broadcast. One Mode knob chooses how much it does, from bypass
through Gentle and Medium to Powerful; the rest is set for the voice.
.
This package holds the LV2 plug-in (in /usr/lib/lv2), the VST3 plug-in (in
/usr/lib/vst3), the standalone application orvanta for a live microphone, and
orvanta-render, which runs WAV, AIFF, FLAC and Ogg Vorbis files through the
same processing from the command line, one file or whole folders at a time,
and can measure and set their loudness (EBU R128) under a true-peak ceiling.")

include(CPack)

# Packs the installed files with only the targets they come from built. cpack
# runs the build's pre-install step first, which would otherwise build every
# target of the project, the tests too, in a second build tool inside this one.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
get_filename_component(_orvanta_cmake_bin ${CMAKE_COMMAND} DIRECTORY)
find_program(ORVANTA_CPACK cpack HINTS ${_orvanta_cmake_bin} REQUIRED)
find_program(ORVANTA_DPKG dpkg)
if(NOT ORVANTA_DPKG)
    message(STATUS "dpkg not found: no target orvanta-package (Debian and its derivatives only)")
    return()
endif()
execute_process(COMMAND ${ORVANTA_DPKG} --print-architecture
    OUTPUT_VARIABLE ORVANTA_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(ORVANTA_PACKAGE_FILE
    ${CPACK_PACKAGE_DIRECTORY}/${ORVANTA_PACKAGE_NAME}_${PROJECT_VERSION}_${ORVANTA_PACKAGE_ARCHITECTURE}.deb)
# Packed again only when something it holds has changed.
add_custom_command(OUTPUT ${ORVANTA_PACKAGE_FILE}
    COMMAND ${ORVANTA_CPACK} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    DEPENDS ${ORVANTA_INSTALLED_TARGETS} ${ORVANTA_INSTALLED_FILES} ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Packing ${ORVANTA_PACKAGE_NAME} ${PROJECT_VERSION} for Debian"
    VERBATIM)
add_custom_target(orvanta-package DEPENDS ${ORVANTA_PACKAGE_FILE})
