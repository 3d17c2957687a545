/*
 * Holds the plain scalar convolution and the SSE2 kernel, and maps a SIMD level to the kernel that
 * runs it. The SSE2 kernel is the shared register pass instantiated with an SSE2 register type
 * declared in an unnamed namespace, so that instantiation stays local to this file; the AVX2 and
 * AVX-512 kernels come from their own files.
 */
#include "FirKernels.h"
#include "SimdLevel.h"

#if defined (_M_X64) || defined (__x86_64__)
 #include "FirKernelPass.h"
 #include <emmintrin.h>

namespace
{
    struct Sse2Registers
    {
        using Vector = __m128;
        static constexpr int lanes = 4;
        static Vector zero() noexcept { return _mm_setzero_ps(); }
        static Vector load (const float* p) noexcept { return _mm_loadu_ps (p); }
        static Vector broadcast (const float* p) noexcept { return _mm_set1_ps (*p); }
        static Vector add (Vector a, Vector b) noexcept { return _mm_add_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept { return _mm_mul_ps (a, b); }
        static void store (float* p, Vector v) noexcept { _mm_storeu_ps (p, v); }
    };
}
#endif

namespace fir_kernels
{
    void convolvePlain (const float* history, const float* previousFir, const float* currentFir, int taps,
                        int outputs, float* yOld, float* yNew) noexcept
    {
        for (int i = 0; i < outputs; ++i)
        {
            // x points at the input of output i, so x[-j] is the input j samples earlier; for taps
            // = 3 and i = 0, x is history + 2 and tap 2 reads history[0].
            const float* x = history + (taps - 1) + i;
            float sumOld = 0.0f;
            float sumNew = 0.0f;
            for (int j = 0; j < taps; ++j)
            {
                // The product and the sum are written as separate steps, tap 0 first, in the order
                // the vector kernels take them.
                sumOld += previousFir[j] * x[-j];
                sumNew += currentFir[j] * x[-j];
            }
            yOld[i] = sumOld;
            yNew[i] = sumNew;
        }
    }

#if defined (_M_X64) || defined (__x86_64__)
    // Sixteen outputs per pass: four registers of inputs, eight sums, two taps; fourteen
    // of the sixteen registers.
    void convolveSse2 (const float* history, const float* previousFir, const float* currentFir, int taps,
                       int outputs, float* yOld, float* yNew) noexcept
    {
        convolveInRegisters<Sse2Registers, 4> (history, previousFir, currentFir, taps, outputs, yOld, yNew);
    }
#endif

    Kernel forLevel (SimdLevel level) noexcept
    {
#if defined (_M_X64) || defined (__x86_64__)
        switch (level)
        {
            case SimdLevel::avx512: return convolveAvx512;
            case SimdLevel::avx2: return convolveAvx2;
            case SimdLevel::sse2: return convolveSse2;
            // The plain level breaks out to the scalar loop below.
            case SimdLevel::plain: break;
        }
#else
        (void) level;
#endif
        return convolvePlain;
    }
}
