// Compiled with the AVX-512 Foundation flags (-mavx512f, /arch:AVX512): only ever called
// once the processor and the operating system have been found to support AVX-512.
// Intrinsics and plain arithmetic only (see FirKernels.h).

#include "FirKernels.h"

#if defined (_M_X64) || defined (__x86_64__)
 #include <immintrin.h>

namespace fir_kernels
{
    // Thirty-two outputs per pass: two registers of inputs, four sums, two taps. Separate
    // multiplications and additions: a fused multiply-add would round once where the sum
    // rounds twice.
    void convolveAvx512 (const float* history, const float* previousFir, const float* currentFir, int taps,
                         int outputs, float* yOld, float* yNew) noexcept
    {
        constexpr int lanes = 16;
        for (int i0 = 0; i0 < outputs; i0 += 2 * lanes)
        {
            __m512 old0 = _mm512_setzero_ps(), old1 = _mm512_setzero_ps();
            __m512 new0 = _mm512_setzero_ps(), new1 = _mm512_setzero_ps();
            for (int j = 0; j < taps; ++j)
            {
                const float* x = history + (taps - 1) + i0 - j;
                const __m512 x0 = _mm512_loadu_ps (x);
                const __m512 x1 = _mm512_loadu_ps (x + lanes);
                const __m512 hOld = _mm512_set1_ps (previousFir[j]);
                const __m512 hNew = _mm512_set1_ps (currentFir[j]);
                old0 = _mm512_add_ps (old0, _mm512_mul_ps (hOld, x0));
                old1 = _mm512_add_ps (old1, _mm512_mul_ps (hOld, x1));
                new0 = _mm512_add_ps (new0, _mm512_mul_ps (hNew, x0));
                new1 = _mm512_add_ps (new1, _mm512_mul_ps (hNew, x1));
            }
            _mm512_storeu_ps (yOld + i0, old0);
            _mm512_storeu_ps (yOld + i0 + lanes, old1);
            _mm512_storeu_ps (yNew + i0, new0);
            _mm512_storeu_ps (yNew + i0 + lanes, new1);
        }
    }
}
#endif
