// Compiled with the AVX-512 Foundation flags (-mavx512f, /arch:AVX512): only ever called
// once the processor and the operating system have been found to support AVX-512.
// Intrinsics and plain arithmetic only (see FirKernels.h).

#include "FirKernels.h"

#if defined (_M_X64) || defined (__x86_64__)
 #include "FirKernelPass.h"
 #include <immintrin.h>

namespace
{
    struct Avx512Registers
    {
        using Vector = __m512;
        static constexpr int lanes = 16;
        static Vector zero() noexcept { return _mm512_setzero_ps(); }
        static Vector load (const float* p) noexcept { return _mm512_loadu_ps (p); }
        static Vector broadcast (const float* p) noexcept { return _mm512_set1_ps (*p); }
        static Vector add (Vector a, Vector b) noexcept { return _mm512_add_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept { return _mm512_mul_ps (a, b); }
        static void store (float* p, Vector v) noexcept { _mm512_storeu_ps (p, v); }
    };
}

namespace fir_kernels
{
    // Thirty-two outputs per pass: two registers of inputs, four sums, two taps.
    void convolveAvx512 (const float* history, const float* previousFir, const float* currentFir, int taps,
                         int outputs, float* yOld, float* yNew) noexcept
    {
        convolveInRegisters<Avx512Registers, 2> (history, previousFir, currentFir, taps, outputs, yOld, yNew);
    }
}
#endif
