# Sources compiled for one instruction set. Their code runs only after a run-time check
# of the processor (plugin/processor/SimdLevel.cpp) has chosen it, so the rest of the
# plug-in stays plain x86-64 and runs anywhere. The per-file options work with GCC and
# Clang (-m...) and with MSVC (/arch:...), so the Windows module gets the same kernels.
#
# QUORVANE_PORTABLE_SIMD=ON builds the plain form of the few places that use a GCC-only
# construct purely for speed (Gate B's follow loop), as a compiler without them does, so
# CI can check that form natively.

option(QUORVANE_PORTABLE_SIMD "Use no GCC-only construct in the DSP, as other compilers build it" OFF)
if(QUORVANE_PORTABLE_SIMD)
    target_compile_definitions(Quorvane PUBLIC QUORVANE_PORTABLE_SIMD=1)
endif()

if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    return()
endif()

set(quorvane_processor_dir "${CMAKE_CURRENT_SOURCE_DIR}/plugin/processor")
if(MSVC)
    set(quorvane_avx2_options /arch:AVX2)
    set(quorvane_avx512_options /arch:AVX512)
    set(quorvane_xsave_options "")
else()
    set(quorvane_avx2_options -mavx2)
    set(quorvane_avx512_options -mavx512f)
    # _xgetbv, to ask which register sets the operating system saves.
    set(quorvane_xsave_options -mxsave)
endif()

set_source_files_properties(
    "${quorvane_processor_dir}/FirKernelAvx2.cpp"
    "${quorvane_processor_dir}/FourierHalvesAvx2.cpp"
    PROPERTIES COMPILE_OPTIONS "${quorvane_avx2_options}")
set_source_files_properties(
    "${quorvane_processor_dir}/FirKernelAvx512.cpp"
    PROPERTIES COMPILE_OPTIONS "${quorvane_avx512_options}")
set_source_files_properties(
    "${quorvane_processor_dir}/SimdLevel.cpp"
    PROPERTIES COMPILE_OPTIONS "${quorvane_xsave_options}")
