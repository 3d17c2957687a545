# quorvane_link_plugin_code(<target>): lets a test, tool or benchmark use the plug-in's
# code from the Quorvane shared-code library, with the library's include paths and
# compile definitions, without compiling the framework modules a second time.
function(quorvane_link_plugin_code target)
    target_link_libraries(${target} PRIVATE Quorvane quorvane::compiler_settings)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Quorvane,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Quorvane,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE
        $<TARGET_PROPERTY:Quorvane,COMPILE_OPTIONS>)
endfunction()

# quorvane_add_juce_host(<target> SOURCES...): a console program with its own copy of
# the framework and VST3 hosting switched on, for loading the built bundle the way a
# host does. It never links the plug-in's code.
function(quorvane_add_juce_host target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    juce_add_console_app(${target} PRODUCT_NAME ${target})
    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_AU=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0)
    target_link_libraries(${target} PRIVATE
        quorvane::juce_settings
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        quorvane::compiler_settings
        juce::juce_recommended_config_flags
        ${ARG_LIBS})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
endfunction()
