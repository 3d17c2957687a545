// Compiled with the AVX2 flags (-mavx2, /arch:AVX2): only ever called once the processor
// has been found to support AVX2. Intrinsics and plain arithmetic only (see FirKernels.h).

#include "FirKernels.h"

#if defined (_M_X64) || defined (__x86_64__)
 #include "FirKernelPass.h"
 #include <immintrin.h>

namespace
{
    struct Avx2Registers
    {
        using Vector = __m256;
        static constexpr int lanes = 8;
        static Vector zero() noexcept { return _mm256_setzero_ps(); }
        static Vector load (const float* p) noexcept { return _mm256_loadu_ps (p); }
        static Vector broadcast (const float* p) noexcept { return _mm256_broadcast_ss (p); }
        static Vector add (Vector a, Vector b) noexcept { return _mm256_add_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept { return _mm256_mul_ps (a, b); }
        static void store (float* p, Vector v) noexcept { _mm256_storeu_ps (p, v); }
    };
}

namespace fir_kernels
{
    // Thirty-two outputs per pass: four registers of inputs, eight sums, two taps;
    // fourteen of the sixteen registers.
    void convolveAvx2 (const float* history, const float* previousFir, const float* currentFir, int taps,
                       int outputs, float* yOld, float* yNew) noexcept
    {
        convolveInRegisters<Avx2Registers, 4> (history, previousFir, currentFir, taps, outputs, yOld, yNew);
    }
}
#endif
