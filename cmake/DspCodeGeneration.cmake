# Per-file code generation of the DSP. Nothing here changes what the plug-in computes
# (no contraction, no fast-math: see CompilerSettings.cmake); it only decides how.
#
# Sources compiled for one instruction set: their code runs only after a run-time check
# of the processor (plugin/processor/SimdLevel.cpp) has chosen it, so the rest of the
# plug-in stays plain x86-64 and runs anywhere. The options work with GCC and Clang
# (-m...) and with MSVC (/arch:...), so the Windows module gets the same kernels.

set(quorvane_processor_dir "${CMAKE_CURRENT_SOURCE_DIR}/plugin/processor")

# Gate B's follow loop carries its state from sample to sample in scalar registers; SLP
# vectorisation packs that state into vectors and unpacks it again on every sample
# (about 40 % slower with GCC 12).
# (clang-cl takes the Clang option behind /clang:.)
if(MSVC)
    set(quorvane_clang_prefix "/clang:")
else()
    set(quorvane_clang_prefix "")
endif()
set_source_files_properties("${quorvane_processor_dir}/GateB.cpp" PROPERTIES COMPILE_OPTIONS
    "$<$<CXX_COMPILER_ID:GNU>:-fno-tree-slp-vectorize>;$<$<CXX_COMPILER_ID:Clang,AppleClang>:${quorvane_clang_prefix}-fno-slp-vectorize>")

if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    return()
endif()

if(MSVC)
    # cl has _xgetbv whatever the /arch; clang-cl, like Clang, only with XSAVE enabled.
    set(quorvane_avx2_options /arch:AVX2)
    set(quorvane_avx512_options /arch:AVX512)
    set(quorvane_xsave_options "$<$<CXX_COMPILER_ID:Clang>:/clang:-mxsave>")
else()
    set(quorvane_avx2_options -mavx2)
    set(quorvane_avx512_options -mavx512f)
    # _xgetbv, to ask which register sets the operating system saves.
    set(quorvane_xsave_options -mxsave)
endif()

set_source_files_properties(
    "${quorvane_processor_dir}/FirDesignMathAvx2.cpp"
    "${quorvane_processor_dir}/FirKernelAvx2.cpp"
    "${quorvane_processor_dir}/FourierHalvesAvx2.cpp"
    PROPERTIES COMPILE_OPTIONS "${quorvane_avx2_options}")
set_source_files_properties(
    "${quorvane_processor_dir}/FirKernelAvx512.cpp"
    PROPERTIES COMPILE_OPTIONS "${quorvane_avx512_options}")
set_source_files_properties(
    "${quorvane_processor_dir}/SimdLevel.cpp"
    PROPERTIES COMPILE_OPTIONS "${quorvane_xsave_options}")
