# Quirks of the JUCE that Debian packages (juce-modules-source), kept in one place.
#
# Debian strips JUCE's bundled zlib, FLAC and Ogg/Vorbis sources, so the audio
# format readers need the system libraries. The imported target below is linked by
# every target that compiles juce_audio_formats or juce_core. A JUCE that still
# carries its own zlib, FLAC, Vorbis, PNG and JPEG code is told to use the
# system's too: the renderer calls libFLAC and libvorbisfile itself, two copies
# of one C library in a program resolve to whichever the linker meets first, and
# a Debian package must not embed libraries Debian has.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANTA_CODEC_LIBS REQUIRED IMPORTED_TARGET zlib flac vorbisenc vorbisfile vorbis ogg libpng libjpeg)

add_library(orvanta_juce_system_libs INTERFACE)
target_link_libraries(orvanta_juce_system_libs INTERFACE PkgConfig::ORVANTA_CODEC_LIBS)
target_compile_definitions(orvanta_juce_system_libs INTERFACE
    # The VST2 headers are not packaged. Keep this at 0 on every JUCE version:
    # it feeds into the VST3 class ID, which must never change.
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

# Audio code must give the same bits on every build: no fused multiply-add
# contraction and no fast-math. The default x86-64 target has no FMA, but other
# targets do.
add_library(orvanta_exact_float INTERFACE)
target_compile_options(orvanta_exact_float INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-ffp-contract=off -fno-fast-math>)
