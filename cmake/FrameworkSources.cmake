# Sets properties on the framework's module sources. A source file's properties
# belong to a directory, and the module sources are compiled in every directory
# holding a target that compiles the framework: so call this deferred, when every
# target is known, with the properties as set_source_files_properties takes them.
function(orvanta_set_framework_source_properties)
    file(GLOB framework_sources ${JUCE_MODULES_DIR}/*/*.cpp ${JUCE_MODULES_DIR}/*/*.mm)
    set(directories ${PROJECT_SOURCE_DIR})
    set(pending ${PROJECT_SOURCE_DIR})
    while(pending)
        list(POP_FRONT pending directory)
        get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
        list(APPEND pending ${subdirectories})
    endwhile()
    set_source_files_properties(${framework_sources} DIRECTORY ${directories} PROPERTIES ${ARGN})
endfunction()
