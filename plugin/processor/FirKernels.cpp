#include "FirKernels.h"
#include "SimdLevel.h"

#if defined (_M_X64) || defined (__x86_64__)
 #include <emmintrin.h>
#endif

namespace fir_kernels
{
    void convolvePlain (const float* history, const float* previousFir, const float* currentFir, int taps,
                        int outputs, float* yOld, float* yNew) noexcept
    {
        for (int i = 0; i < outputs; ++i)
        {
            const float* x = history + (taps - 1) + i;
            float sumOld = 0.0f;
            float sumNew = 0.0f;
            for (int j = 0; j < taps; ++j)
            {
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
        constexpr int lanes = 4;
        for (int i0 = 0; i0 < outputs; i0 += 4 * lanes)
        {
            __m128 old0 = _mm_setzero_ps(), old1 = _mm_setzero_ps(), old2 = _mm_setzero_ps(), old3 = _mm_setzero_ps();
            __m128 new0 = _mm_setzero_ps(), new1 = _mm_setzero_ps(), new2 = _mm_setzero_ps(), new3 = _mm_setzero_ps();
            for (int j = 0; j < taps; ++j)
            {
                const float* x = history + (taps - 1) + i0 - j;
                const __m128 x0 = _mm_loadu_ps (x);
                const __m128 x1 = _mm_loadu_ps (x + lanes);
                const __m128 x2 = _mm_loadu_ps (x + 2 * lanes);
                const __m128 x3 = _mm_loadu_ps (x + 3 * lanes);
                const __m128 hOld = _mm_set1_ps (previousFir[j]);
                const __m128 hNew = _mm_set1_ps (currentFir[j]);
                old0 = _mm_add_ps (old0, _mm_mul_ps (hOld, x0));
                old1 = _mm_add_ps (old1, _mm_mul_ps (hOld, x1));
                old2 = _mm_add_ps (old2, _mm_mul_ps (hOld, x2));
                old3 = _mm_add_ps (old3, _mm_mul_ps (hOld, x3));
                new0 = _mm_add_ps (new0, _mm_mul_ps (hNew, x0));
                new1 = _mm_add_ps (new1, _mm_mul_ps (hNew, x1));
                new2 = _mm_add_ps (new2, _mm_mul_ps (hNew, x2));
                new3 = _mm_add_ps (new3, _mm_mul_ps (hNew, x3));
            }
            _mm_storeu_ps (yOld + i0, old0);
            _mm_storeu_ps (yOld + i0 + lanes, old1);
            _mm_storeu_ps (yOld + i0 + 2 * lanes, old2);
            _mm_storeu_ps (yOld + i0 + 3 * lanes, old3);
            _mm_storeu_ps (yNew + i0, new0);
            _mm_storeu_ps (yNew + i0 + lanes, new1);
            _mm_storeu_ps (yNew + i0 + 2 * lanes, new2);
            _mm_storeu_ps (yNew + i0 + 3 * lanes, new3);
        }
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
            case SimdLevel::plain: break;
        }
#else
        (void) level;
#endif
        return convolvePlain;
    }
}
