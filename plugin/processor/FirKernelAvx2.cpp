// Compiled with the AVX2 flags (-mavx2, /arch:AVX2): only ever called once the processor
// has been found to support AVX2. Intrinsics and plain arithmetic only (see FirKernels.h).

#include "FirKernels.h"

#if defined (_M_X64) || defined (__x86_64__)
 #include <immintrin.h>

namespace fir_kernels
{
    // Thirty-two outputs per pass: four registers of inputs, eight sums, two taps;
    // fourteen of the sixteen registers. Separate multiplications and additions: a fused
    // multiply-add would round once where the sum rounds twice.
    void convolveAvx2 (const float* history, const float* previousFir, const float* currentFir, int taps,
                       int outputs, float* yOld, float* yNew) noexcept
    {
        constexpr int lanes = 8;
        for (int i0 = 0; i0 < outputs; i0 += 4 * lanes)
        {
            __m256 old0 = _mm256_setzero_ps(), old1 = _mm256_setzero_ps(), old2 = _mm256_setzero_ps(),
                   old3 = _mm256_setzero_ps();
            __m256 new0 = _mm256_setzero_ps(), new1 = _mm256_setzero_ps(), new2 = _mm256_setzero_ps(),
                   new3 = _mm256_setzero_ps();
            for (int j = 0; j < taps; ++j)
            {
                const float* x = history + (taps - 1) + i0 - j;
                const __m256 x0 = _mm256_loadu_ps (x);
                const __m256 x1 = _mm256_loadu_ps (x + lanes);
                const __m256 x2 = _mm256_loadu_ps (x + 2 * lanes);
                const __m256 x3 = _mm256_loadu_ps (x + 3 * lanes);
                const __m256 hOld = _mm256_broadcast_ss (previousFir + j);
                const __m256 hNew = _mm256_broadcast_ss (currentFir + j);
                old0 = _mm256_add_ps (old0, _mm256_mul_ps (hOld, x0));
                old1 = _mm256_add_ps (old1, _mm256_mul_ps (hOld, x1));
                old2 = _mm256_add_ps (old2, _mm256_mul_ps (hOld, x2));
                old3 = _mm256_add_ps (old3, _mm256_mul_ps (hOld, x3));
                new0 = _mm256_add_ps (new0, _mm256_mul_ps (hNew, x0));
                new1 = _mm256_add_ps (new1, _mm256_mul_ps (hNew, x1));
                new2 = _mm256_add_ps (new2, _mm256_mul_ps (hNew, x2));
                new3 = _mm256_add_ps (new3, _mm256_mul_ps (hNew, x3));
            }
            _mm256_storeu_ps (yOld + i0, old0);
            _mm256_storeu_ps (yOld + i0 + lanes, old1);
            _mm256_storeu_ps (yOld + i0 + 2 * lanes, old2);
            _mm256_storeu_ps (yOld + i0 + 3 * lanes, old3);
            _mm256_storeu_ps (yNew + i0, new0);
            _mm256_storeu_ps (yNew + i0 + lanes, new1);
            _mm256_storeu_ps (yNew + i0 + 2 * lanes, new2);
            _mm256_storeu_ps (yNew + i0 + 3 * lanes, new3);
        }
    }
}
#endif
