# Use ccache when it is installed: a second clean build then takes seconds.
# The base directory lets build folders of the same depth share cached objects;
# JUCE's __DATE__/__TIME__ macros must not spoil every hit, and precompiled
# headers are cached only with the pch_defines sloppiness.
find_program(ORVANTA_CCACHE ccache)
if(ORVANTA_CCACHE)
    set(_launcher "${CMAKE_COMMAND}" -E env
        "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        "${ORVANTA_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
