# The editor-view diagnostic log needs a call at the start of the framework's VST3
# editor view attached() and removed(), the wrapper's state reading needs bound checks,
# and its buffer mapping must not allocate on the audio thread. The framework's source
# stays as the system installed it: at configure time a copy of its VST3 wrapper with
# plugin/editor_view_log/juce_VST3_Wrapper.patch applied, and beside it a copy of the
# buffer mapping header with juce_VST3Common.patch applied, are written into the build
# tree, and the VST3 target compiles those copies instead.

include("${PROJECT_SOURCE_DIR}/plugin/editor_view_log/EditorViewPatch.cmake")

set(_quorvane_vst3_client_target juce_audio_plugin_client_VST3)
if(NOT TARGET ${_quorvane_vst3_client_target})
    message(FATAL_ERROR "Editor-view log: the framework target ${_quorvane_vst3_client_target} does not exist.")
endif()

# The framework hands its VST3 client source to the plug-in through this interface
# target's sources; find it there.
get_target_property(_quorvane_vst3_client_sources ${_quorvane_vst3_client_target} INTERFACE_SOURCES)
set(_quorvane_vst3_client_cpp "")
foreach(_source IN LISTS _quorvane_vst3_client_sources)
    if(_source MATCHES "(^|/)juce_audio_plugin_client_VST3\\.cpp$")
        set(_quorvane_vst3_client_cpp "${_source}")
    endif()
endforeach()
if(NOT _quorvane_vst3_client_cpp OR NOT IS_ABSOLUTE "${_quorvane_vst3_client_cpp}")
    message(FATAL_ERROR
        "Editor-view log: the framework's VST3 client source was not found among the sources of "
        "${_quorvane_vst3_client_target} (${_quorvane_vst3_client_sources}).")
endif()

get_filename_component(_quorvane_vst3_client_dir "${_quorvane_vst3_client_cpp}" DIRECTORY)
set(_quorvane_vst3_wrapper "${_quorvane_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp")
set(_quorvane_patched_dir "${CMAKE_BINARY_DIR}/editor_view_log/juce_audio_plugin_client")
set(_quorvane_patched_client_cpp "${_quorvane_patched_dir}/juce_audio_plugin_client_VST3.cpp")

set(_quorvane_wrapper_patch "${PROJECT_SOURCE_DIR}/plugin/editor_view_log/juce_VST3_Wrapper.patch")
quorvane_patch_vst3_wrapper(
    "${_quorvane_vst3_wrapper}"
    "${_quorvane_patched_dir}/VST3/juce_VST3_Wrapper.cpp"
    "${_quorvane_wrapper_patch}")
file(COPY_FILE "${_quorvane_vst3_client_cpp}" "${_quorvane_patched_client_cpp}" ONLY_IF_DIFFERENT)

# The patched wrapper includes it by its name alone, so it is found beside the wrapper
# before any include path.
get_filename_component(_quorvane_vst3_common
    "${_quorvane_vst3_client_dir}/../juce_audio_processors/format_types/juce_VST3Common.h" ABSOLUTE)
set(_quorvane_common_patch "${PROJECT_SOURCE_DIR}/plugin/editor_view_log/juce_VST3Common.patch")
quorvane_patch_vst3_common(
    "${_quorvane_vst3_common}"
    "${_quorvane_patched_dir}/VST3/juce_VST3Common.h"
    "${_quorvane_common_patch}")

# A framework update or a change to the patch re-runs the configure step.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_quorvane_vst3_client_cpp}"
    "${_quorvane_vst3_wrapper}"
    "${_quorvane_vst3_common}"
    "${PROJECT_SOURCE_DIR}/plugin/editor_view_log/EditorViewPatch.cmake"
    "${_quorvane_wrapper_patch}"
    "${_quorvane_common_patch}")

list(REMOVE_ITEM _quorvane_vst3_client_sources "${_quorvane_vst3_client_cpp}")
list(APPEND _quorvane_vst3_client_sources "${_quorvane_patched_client_cpp}")
set_property(TARGET ${_quorvane_vst3_client_target} PROPERTY INTERFACE_SOURCES "${_quorvane_vst3_client_sources}")

# The copy keeps the wrapper's relative includes ("../utility/..."); they are not found
# beside the copy, so the compiler falls back to the include paths, where this folder
# makes them resolve to the framework's own headers.
target_include_directories(${_quorvane_vst3_client_target} INTERFACE "${_quorvane_vst3_client_dir}/VST3")
# The patch includes the log's header by its name alone.
target_include_directories(${_quorvane_vst3_client_target} INTERFACE "${PROJECT_SOURCE_DIR}/plugin/editor_view_log")
# ... and the private-data check's header the same way.
target_include_directories(${_quorvane_vst3_client_target} INTERFACE "${PROJECT_SOURCE_DIR}/plugin/processor")

if(WIN32)
    # SHGetSpecialFolderPathW
    target_link_libraries(Quorvane PRIVATE shell32)
endif()

if(QUORVANE_BUILD_TESTS)
    enable_testing()

    # The patch must refuse a wrapper whose editor view it does not recognise.
    set(_quorvane_unknown_wrapper "${CMAKE_BINARY_DIR}/editor_view_log/test/unknown_VST3_Wrapper.cpp")
    file(READ "${_quorvane_vst3_wrapper}" _quorvane_wrapper_text)
    string(REPLACE "tresult PLUGIN_API removed() override" "tresult PLUGIN_API detached() override"
        _quorvane_wrapper_text "${_quorvane_wrapper_text}")
    # CMake reads CR LF as LF; the framework's line ends are put back, so that only the
    # renamed function differs.
    file(SIZE "${_quorvane_vst3_wrapper}" _quorvane_wrapper_bytes)
    string(LENGTH "${_quorvane_wrapper_text}" _quorvane_wrapper_length)
    if(NOT _quorvane_wrapper_bytes EQUAL _quorvane_wrapper_length)
        string(REPLACE "\n" "\r\n" _quorvane_wrapper_text "${_quorvane_wrapper_text}")
    endif()
    file(WRITE "${_quorvane_unknown_wrapper}.new" "${_quorvane_wrapper_text}")
    file(COPY_FILE "${_quorvane_unknown_wrapper}.new" "${_quorvane_unknown_wrapper}" ONLY_IF_DIFFERENT)
    file(REMOVE "${_quorvane_unknown_wrapper}.new")

    # The message must name the missing place (a crash or another error does not pass).
    add_test(NAME EditorViewPatch.NamesMissingPlace
        COMMAND "${CMAKE_COMMAND}"
            "-DWRAPPER_SOURCE=${_quorvane_unknown_wrapper}"
            "-DPATCHED_SOURCE=${CMAKE_BINARY_DIR}/editor_view_log/test/out/juce_VST3_Wrapper.cpp"
            "-DPATCH_FILE=${_quorvane_wrapper_patch}"
            -P "${PROJECT_SOURCE_DIR}/plugin/editor_view_log/EditorViewPatch.cmake")
    set_tests_properties(EditorViewPatch.NamesMissingPlace PROPERTIES
        PASS_REGULAR_EXPRESSION "cannot find the place to insert the log call \\(start of[ \n]+JuceVST3Editor::removed\\)"
        LABELS "build")
endif()
