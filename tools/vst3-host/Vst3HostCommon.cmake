# What every raw VST3 host of ours builds from: the VST3 SDK copy that ships inside
# Debian's JUCE (its interface ids and reference counting, nothing of the framework)
# and the host objects in this folder. Include it, then link the library
# quorvane_vst3_host_common.

set(QUORVANE_VST3_SDK_DIR "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "VST3 SDK folder (the copy inside Debian's JUCE)")
if(NOT EXISTS "${QUORVANE_VST3_SDK_DIR}/pluginterfaces/base/funknown.h")
    message(FATAL_ERROR "No VST3 SDK in ${QUORVANE_VST3_SDK_DIR}")
endif()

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
        ${quorvane_vst3_sdk_sources})
    target_include_directories(quorvane_vst3_host_common PUBLIC
        "${CMAKE_CURRENT_LIST_DIR}" "${QUORVANE_VST3_SDK_DIR}")
    target_compile_definitions(quorvane_vst3_host_common PUBLIC RELEASE=1)
    if(WIN32)
        target_compile_definitions(quorvane_vst3_host_common PUBLIC
            UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
    endif()
    target_compile_options(quorvane_vst3_host_common PRIVATE
        -Wall -Wextra -Wno-unused-parameter -Wno-non-virtual-dtor)
    target_compile_options(quorvane_vst3_host_common PUBLIC -fno-fast-math -ffp-contract=off)
    set_target_properties(quorvane_vst3_host_common PROPERTIES
        CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
endif()
