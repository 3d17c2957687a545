# Compiler settings shared by every target of the project.
#
# No -ffast-math or -Ofast anywhere: the stages' single-precision arithmetic is
# written operation by operation, each result rounded where the code rounds it, and
# fast-math would reorder it and fold the NaN checks away. -ffp-contract=off keeps the compiler from fusing a*b+c into
# one rounding where the code writes two. MSVC's /fp:precise is the same promise
# (no reassociation, no contraction unless /fp:contract is given).
add_library(quorvane_compiler_settings INTERFACE)
add_library(quorvane::compiler_settings ALIAS quorvane_compiler_settings)

if(MSVC)
    # Before Visual Studio 2022 (compiler 19.30), /fp:precise still fused a*b+c into one
    # rounding wherever /arch:AVX2 or above was given, as it is for the AVX2 and AVX-512
    # kernels (DspCodeGeneration.cmake): those would no longer compute the same samples.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC" AND MSVC_VERSION LESS 1930)
        message(FATAL_ERROR "MSVC ${CMAKE_CXX_COMPILER_VERSION}: Visual Studio 2022 (compiler 19.30) or newer is "
                            "needed; older versions contract multiply-adds under /fp:precise with /arch:AVX2")
    endif()
    # C4100: unreferenced parameter, the counterpart of -Wno-unused-parameter. /utf-8:
    # the framework's sources are UTF-8, whatever the machine's code page. clang-cl
    # contracts by default, as Clang does: it is told not to.
    target_compile_options(quorvane_compiler_settings INTERFACE
        /fp:precise
        /utf-8
        $<$<CXX_COMPILER_ID:Clang>:/clang:-ffp-contract=off>
        $<$<COMPILE_LANGUAGE:CXX>:/W4 /wd4100>)
else()
    target_compile_options(quorvane_compiler_settings INTERFACE
        -fno-fast-math
        -ffp-contract=off
        $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)
endif()

# QUORVANE_SANITIZE=address,undefined or thread builds the whole tree instrumented.
set(QUORVANE_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(QUORVANE_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "QUORVANE_SANITIZE is for GCC and Clang builds")
    endif()
    target_compile_options(quorvane_compiler_settings INTERFACE
        -fsanitize=${QUORVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(quorvane_compiler_settings INTERFACE -fsanitize=${QUORVANE_SANITIZE})
endif()

# A warning in the project's own code fails the build when this is on; scripts/test.sh
# turns it on. The framework's sources are left out (see below): a warning there is not
# ours to fix.
option(QUORVANE_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" OFF)
if(QUORVANE_WARNINGS_AS_ERRORS)
    target_compile_options(quorvane_compiler_settings INTERFACE
        $<$<COMPILE_LANGUAGE:CXX>:$<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>>)
endif()

# quorvane_quiet_framework_sources(): the framework's module sources are compiled inside
# our targets, with our warning flags. GCC 12 reports a -Wdangling-pointer false positive
# in the framework's listener list (juce_ListenerList.h) more than a hundred times, which
# buries any warning of our own; it is switched off for those sources alone, and they
# never fail the build. Our own sources keep every warning. Call once, after every folder
# with targets has been added: source properties belong to the folder of each target.
function(quorvane_quiet_framework_sources)
    if(MSVC)
        set(options /WX-)
    else()
        set(options -Wno-error)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
        list(APPEND options -Wno-dangling-pointer)
    endif()

    file(GLOB framework_sources "${JUCE_MODULES_DIR}/*/*.cpp")
    if(NOT framework_sources)
        message(FATAL_ERROR "No framework module sources found in '${JUCE_MODULES_DIR}'")
    endif()

    set(folders "${PROJECT_SOURCE_DIR}")
    set(pending "${PROJECT_SOURCE_DIR}")
    while(pending)
        list(POP_FRONT pending folder)
        get_property(children DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${children})
        list(APPEND pending ${children})
    endwhile()

    set_source_files_properties(${framework_sources} DIRECTORY ${folders}
        PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()
