#pragma once

// The FIR stage's inner loop: two FIRs over one channel's chunk of outputs, once per
// instruction-set level. Each level's kernel lives in a translation unit compiled for
// that level (FirKernelAvx2.cpp with the AVX2 flags, and so on), which therefore uses
// nothing but intrinsics and plain arithmetic: an inline function of a shared header
// compiled there could be the copy the linker keeps for the whole program.
//
// history holds the taps - 1 inputs before the chunk (oldest first) followed by the
// chunk's `outputs` inputs, so output i, tap j reads history[taps - 1 + i - j]: the input
// j samples before sample i. yOld[i] and yNew[i] are output i through previousFir and
// currentFir. Each sum starts at +0 and adds tap 0, tap 1, ... in turn, one rounded
// multiplication and one rounded addition per tap, exactly as the scalar loop
// `y += h[j] * x` does; the kernels only run the sums of neighbouring outputs side by
// side, one output per lane. So every kernel gives the same bits.

enum class SimdLevel;

namespace fir_kernels
{
    // outputs must be a multiple of this (the widest kernel's pass).
    inline constexpr int outputsMultiple = 32;

    using Kernel = void (*) (const float* history, const float* previousFir, const float* currentFir, int taps,
                             int outputs, float* yOld, float* yNew) noexcept;

    void convolvePlain (const float* history, const float* previousFir, const float* currentFir, int taps,
                        int outputs, float* yOld, float* yNew) noexcept;
#if defined (_M_X64) || defined (__x86_64__)
    void convolveSse2 (const float* history, const float* previousFir, const float* currentFir, int taps,
                       int outputs, float* yOld, float* yNew) noexcept;
    void convolveAvx2 (const float* history, const float* previousFir, const float* currentFir, int taps,
                       int outputs, float* yOld, float* yNew) noexcept;
    void convolveAvx512 (const float* history, const float* previousFir, const float* currentFir, int taps,
                         int outputs, float* yOld, float* yNew) noexcept;
#endif

    // The kernel of a level (the plain one for plain, and on other processors).
    Kernel forLevel (SimdLevel level) noexcept;
}
