# The plug-in: one shared-code library (the maker's classes, the product, the JUCE
# modules) that the plug-in formats, the renderer, the tests and the benchmark
# all link, so the framework is compiled once per build.

set(ORVANTA_PLUGIN_NAME "Quorvel Orvanta")
set(ORVANTA_LV2_URI "https://quorvel.com/plugins/orvanta")

if(APPLE)
    set(ORVANTA_FORMATS AU VST3 Standalone)
else()
    set(ORVANTA_FORMATS LV2 VST3 Standalone)
endif()

juce_add_plugin(Orvanta
    COMPANY_NAME "Quorvel"
    COMPANY_WEBSITE "https://quorvel.com"
    PLUGIN_NAME "${ORVANTA_PLUGIN_NAME}"
    PRODUCT_NAME "Orvanta"
    DESCRIPTION "Voice processor for spoken word"
    VERSION "${PROJECT_VERSION}"
    BUNDLE_ID "com.quorvel.orvanta"
    # Fixed identity: hosts find the same plug-in after every rebuild.
    PLUGIN_MANUFACTURER_CODE Qrvl
    PLUGIN_CODE Orvt
    AU_EXPORT_PREFIX QuorvelOrvantaAU
    AU_MAIN_TYPE kAudioUnitType_Effect
    VST3_CATEGORIES Fx
    LV2URI "${ORVANTA_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    FORMATS ${ORVANTA_FORMATS})

target_sources(Orvanta PRIVATE
    libs/quorvel/AudioParameterFloatQuorvel.cpp
    libs/quorvel/AudioProcessorQuorvel.cpp
    libs/quorvel/ParameterValueText.cpp
    libs/quorvel/ParameterTextToValue.cpp
    libs/quorvel/SettingsDocument.cpp
    libs/quorvel/SettingsDocumentReader.cpp
    libs/quorvel/ParameterSlider.cpp
    libs/quorvel/QuorvelLookAndFeel.cpp
    source/PluginProcessor.cpp
    source/PluginEditor.cpp)

if(APPLE)
    target_sources(Orvanta PRIVATE platform/HostEnvironment_mac.mm)
else()
    target_sources(Orvanta PRIVATE platform/HostEnvironment_posix.cpp)
endif()

# The window is drawn in "Helvetica". macOS has it; elsewhere the framework finds
# no face of that name and draws no text at all, so a metric-compatible face is
# built into the plug-in (Liberation Sans, SIL Open Font License) and the window
# looks the same on every machine, whatever fonts it has.
if(APPLE)
    target_sources(Orvanta PRIVATE platform/HelveticaTypeface_mac.cpp)
else()
    find_file(ORVANTA_HELVETICA_REPLACEMENT_FONT LiberationSans-Regular.ttf
        PATHS /usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/liberation
        NO_DEFAULT_PATH
        DOC "TrueType file built into the plug-in in place of Helvetica")
    if(NOT ORVANTA_HELVETICA_REPLACEMENT_FONT)
        message(FATAL_ERROR "Liberation Sans not found: apt-get install fonts-liberation2 "
                            "or set ORVANTA_HELVETICA_REPLACEMENT_FONT to a TrueType file")
    endif()
    # A fixed file name gives the embedded data a fixed symbol, whichever file was found.
    configure_file(${ORVANTA_HELVETICA_REPLACEMENT_FONT}
        ${CMAKE_CURRENT_BINARY_DIR}/fonts/HelveticaReplacement.ttf COPYONLY)
    juce_add_binary_data(orvanta_fonts
        NAMESPACE OrvantaFonts
        HEADER_NAME OrvantaFonts.h
        SOURCES ${CMAKE_CURRENT_BINARY_DIR}/fonts/HelveticaReplacement.ttf)
    # Linked into the plug-in's shared objects, whose only exported symbols must
    # be the format entry points: the face's data stays inside.
    set_target_properties(orvanta_fonts PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_sources(Orvanta PRIVATE platform/HelveticaTypeface_embedded.cpp)
    target_link_libraries(Orvanta PRIVATE orvanta_fonts)
endif()

# A plug-in binary shares one process with the host and other plug-ins: it
# exports its format's entry points and nothing else (not even the template
# instances the compiler makes weak and global), so no symbol of ours can clash.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    foreach(format IN ITEMS LV2 VST3)
        string(TOLOWER ${format} map)
        if(TARGET Orvanta_${format})
            target_link_options(Orvanta_${format} PRIVATE
                "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/exports/${map}.map")
            set_property(TARGET Orvanta_${format} APPEND PROPERTY
                LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/exports/${map}.map")
        endif()
    endforeach()
endif()

target_include_directories(Orvanta PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/libs
    ${CMAKE_CURRENT_SOURCE_DIR}/source
    ${CMAKE_CURRENT_SOURCE_DIR})

target_compile_definitions(Orvanta PUBLIC
    ORVANTA_VERSION_NUMBER=${ORVANTA_VERSION_NUMBER}
    # The maker's classes record the product's version under a product-neutral name.
    QUORVEL_PRODUCT_VERSION=${ORVANTA_VERSION_NUMBER}
    # Debian's JUCE ignores the LV2URI argument above; without this the URI
    # would become the plug-in's name.
    JucePlugin_LV2URI="${ORVANTA_LV2_URI}")

# JUCE 8's recommended warnings add -Wfloat-equal. Our exact comparisons are
# deliberate (a value against the one it was copied from, or against 0 and 1 as
# stored): linked after the framework's flags, so this one wins.
add_library(orvanta_exact_compare INTERFACE)
target_compile_options(orvanta_exact_compare INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wno-float-equal>)

target_link_libraries(Orvanta
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        orvanta_juce_system_libs
        orvanta_exact_float
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        orvanta_exact_compare)

# The framework's headers as the shared code has them, precompiled for it, and
# once for the programs and once for the libraries that use it: the shared code
# is compiled with the plug-in's definitions, programs and libraries differ in
# position independence.
# Not the DSP module's header: the one file that uses it includes it, and its
# SIMD overloads of jmin and jmax break calls elsewhere that name their type.
set(ORVANTA_SHARED_CODE_HEADERS <juce_audio_utils/juce_audio_utils.h>)
orvanta_precompile_headers(Orvanta ${ORVANTA_SHARED_CODE_HEADERS})

function(_orvanta_link_shared_code target)
    target_link_libraries(${target} PRIVATE Orvanta)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Orvanta,INCLUDE_DIRECTORIES>)
endfunction()

foreach(kind IN ITEMS EXECUTABLE STATIC)
    string(TOLOWER ${kind} suffix)
    orvanta_add_precompiled_headers(orvanta_shared_code_headers_${suffix} ${kind} ${ORVANTA_SHARED_CODE_HEADERS})
    _orvanta_link_shared_code(orvanta_shared_code_headers_${suffix})
endforeach()

# Lets a program (renderer, tests, benchmark) or a library of the renderer use the
# shared-code library: the same headers and settings, the framework's compiled
# code from the library, its headers precompiled.
function(orvanta_use_shared_code target)
    _orvanta_link_shared_code(${target})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        orvanta_reuse_precompiled_headers(${target} orvanta_shared_code_headers_executable)
    else()
        orvanta_reuse_precompiled_headers(${target} orvanta_shared_code_headers_static)
    endif()
endfunction()
