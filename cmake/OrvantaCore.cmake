# The voice chain and the frame's pair loop as plain C++: no framework header, so
# the same files build for WebAssembly (scripts/web-build.sh) without the
# framework. The plug-in, the renderer and the tests get them through Orvanta.

add_library(orvanta_core STATIC
    source/Chain.cpp
    source/VoiceProcessor.cpp)

target_include_directories(orvanta_core PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/libs
    ${CMAKE_CURRENT_SOURCE_DIR}/source)

# Linked into the plug-in's shared objects.
set_target_properties(orvanta_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(orvanta_core
    PUBLIC
        orvanta_exact_float
    PRIVATE
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        orvanta_exact_compare)

target_link_libraries(Orvanta PUBLIC orvanta_core)
