# What every raw VST3 host of ours builds from: the VST3 SDK copy that ships inside
# Debian's JUCE (its interface ids and reference counting, nothing of the framework)
# and the host objects in this folder. Include it, then link the library
# quorvane_vst3_host_common.

set(QUORVANE_VST3_SDK_DIR "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "VST3 SDK folder (the copy inside Debian's JUCE)")
if(NOT EXISTS "${QUORVANE_VST3_SDK_DIR}/pluginterfaces/base/funknown.h")
    message(FATAL_ERROR "No VST3 SDK in ${QUORVANE_VST3_SDK_DIR}")
endif()

# A warning in a host's own sources fails the build when QUORVANE_WARNINGS_AS_ERRORS is
# on, as it does for the plug-in's; the SDK's sources are compiled with -w and never warn.
option(QUORVANE_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" OFF)
function(quorvane_vst3_host_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-non-virtual-dtor)
    if(QUORVANE_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(NOT TARGET quorvane_vst3_host_common)
    set(quorvane_vst3_sdk_sources
        "${QUORVANE_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp"
        "${QUORVANE_VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp"
        "${QUORVANE_VST3_SDK_DIR}/public.sdk/source/vst/vstinitiids.cpp")
    # The SDK's own sources are compiled as they come; their warnings are not ours.
    set_source_files_properties(${quorvane_vst3_sdk_sources} PROPERTIES COMPILE_OPTIONS "-w")

    add_library(quorvane_vst3_host_common STATIC
        "${CMAKE_CURRENT_LIST_DIR}/HostObjects.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/PluginInstance.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/ProfileState.cpp"
        ${quorvane_vst3_sdk_sources})
    target_include_directories(quorvane_vst3_host_common PUBLIC
        "${CMAKE_CURRENT_LIST_DIR}" "${QUORVANE_VST3_SDK_DIR}")
    target_compile_definitions(quorvane_vst3_host_common PUBLIC RELEASE=1)
    if(WIN32)
        target_compile_definitions(quorvane_vst3_host_common PUBLIC
            UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
    endif()
    quorvane_vst3_host_warnings(quorvane_vst3_host_common)
    target_compile_options(quorvane_vst3_host_common PUBLIC -fno-fast-math -ffp-contract=off)
    set_target_properties(quorvane_vst3_host_common PROPERTIES
        CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
endif()
