// Compiled with the AVX2 flags (-mavx2, /arch:AVX2): only ever called once the processor
// has been found to support AVX2. Intrinsics and plain arithmetic only (see FirKernels.h).
//
// Four values at a time, one double lane each, through the common path of FloatMath.cpp's
// exp, sincos and log: the same double operations in the same order, so the same doubles,
// and the same test of whether rounding them to float is certain. A group in which any
// lane leaves that path is done again value by value by the one-value form.

#include "FirDesignMath.h"

#if defined (_M_X64) || defined (__x86_64__)
 #include "FloatMathEvaluation.h"
 #include "FloatMathTables.h"
 #include <immintrin.h>

namespace
{
    using namespace quorvane::floatmath::tables;
    namespace evaluation = quorvane::floatmath::evaluation;

    // All ones in the lanes whose double rounds to the same float wherever in its error
    // interval the true value lies: a normal float or beyond, and not within errorUlps of
    // the middle between two floats (a double carries 29 bits below a normal float's last
    // place; the middle is where they read 2^28).
    __m256i roundingIsCertain (__m256d y) noexcept
    {
        const __m256i u = _mm256_castpd_si256 (y);
        const __m256i magnitude = _mm256_and_si256 (u, _mm256_set1_epi64x (0x7fffffffffffffff));
        const __m256i normal = _mm256_cmpgt_epi64 (magnitude, _mm256_set1_epi64x (0x380fffffffffffff));
        const __m256i fromMiddle = _mm256_and_si256 (
            _mm256_sub_epi64 (u, _mm256_set1_epi64x (static_cast<long long> (0x10000000u - evaluation::errorUlps))),
            _mm256_set1_epi64x (0x1fffffff));
        const __m256i far = _mm256_cmpgt_epi64 (fromMiddle, _mm256_set1_epi64x (static_cast<long long> (2 * evaluation::errorUlps)));
        return _mm256_and_si256 (normal, far);
    }

    __m256d mul (__m256d a, __m256d b) noexcept { return _mm256_mul_pd (a, b); }
    __m256d add (__m256d a, __m256d b) noexcept { return _mm256_add_pd (a, b); }
    __m256d sub (__m256d a, __m256d b) noexcept { return _mm256_sub_pd (a, b); }
    __m256d constant (double c) noexcept { return _mm256_set1_pd (c); }

    // e^x for |x| <= largestOwnRealPart: exp2Over64 (x expScaleHigh, x expScaleLow).
    __m256d exponential (__m256d x) noexcept
    {
        const __m256d shifter = constant (evaluation::integerShifter);
        const __m256d a = mul (x, constant (expScaleHigh));
        const __m256d b = mul (x, constant (expScaleLow));
        const __m256d shifted = add (a, shifter);
        const __m256d kd = sub (shifted, shifter);
        const __m256d z = mul (add (sub (a, kd), b), constant (ln2Over64));
        const __m256d series = add (constant (1.0 / 2),
                                    mul (z, add (constant (1.0 / 6), mul (z, add (constant (1.0 / 24), mul (z, constant (1.0 / 120)))))));
        const __m256d expm1 = add (z, mul (mul (z, z), series));
        // k itself from the shifted sum's bits; (k - j) 2^46 is (k div 64) in the exponent
        // field, added to the bits of 1.0.
        const __m256i k = _mm256_sub_epi64 (_mm256_castpd_si256 (shifted), _mm256_castpd_si256 (shifter));
        const __m256i j = _mm256_and_si256 (k, _mm256_set1_epi64x (63));
        const __m256d entry = _mm256_i64gather_pd (exp2Sixtyfourths, j, 8);
        const __m256i scaleBits = _mm256_add_epi64 (_mm256_slli_epi64 (_mm256_sub_epi64 (k, j), 46),
                                                    _mm256_set1_epi64x (0x3ff0000000000000));
        const __m256d t = mul (entry, _mm256_castsi256_pd (scaleBits));
        return add (t, mul (t, expm1));
    }

    struct SineCosine
    {
        __m256d sine, cosine;
    };

    // sin and cos for |x| < 2^17: the three-product reduction (none in the lanes marked
    // unreduced, below pi / 256), then the table and the two series.
    SineCosine sineCosine (__m256d x, __m256i unreduced) noexcept
    {
        const __m256d shifter = constant (evaluation::integerShifter);
        const __m256d a = mul (x, constant (turnScaleHigh));
        const __m256d shifted = add (a, shifter);
        const __m256d kd = sub (shifted, shifter);
        const __m256d f = add (add (sub (a, kd), mul (x, constant (turnScaleMiddle))), mul (x, constant (turnScaleLow)));
        const __m256d r = _mm256_blendv_pd (mul (f, constant (piOver128)), x, _mm256_castsi256_pd (unreduced));
        const __m256i index = _mm256_andnot_si256 (unreduced,
                                                   _mm256_and_si256 (_mm256_castpd_si256 (shifted), _mm256_set1_epi64x (255)));

        const __m256d r2 = mul (r, r);
        const __m256d sinR = add (r, mul (mul (r, r2), add (constant (-1.0 / 6), mul (r2, add (constant (1.0 / 120), mul (r2, constant (-1.0 / 5040)))))));
        const __m256d cosRMinus1 = mul (r2, add (constant (-1.0 / 2), mul (r2, add (constant (1.0 / 24), mul (r2, constant (-1.0 / 720))))));
        const __m256d s = _mm256_i64gather_pd (sineOf256ths, index, 8);
        const __m256i cosineIndex = _mm256_and_si256 (_mm256_add_epi64 (index, _mm256_set1_epi64x (64)), _mm256_set1_epi64x (255));
        const __m256d c = _mm256_i64gather_pd (sineOf256ths, cosineIndex, 8);
        return { add (s, add (mul (s, cosRMinus1), mul (c, sinR))), add (c, sub (mul (c, cosRMinus1), mul (s, sinR))) };
    }

    // ln(1 + r) for |r| <= 2^-7, FloatMath.cpp's series.
    __m256d log1pSmall (__m256d r) noexcept
    {
        const __m256d series = add (constant (-1.0 / 2),
            mul (r, add (constant (1.0 / 3),
                mul (r, add (constant (-1.0 / 4),
                    mul (r, add (constant (1.0 / 5), mul (r, add (constant (-1.0 / 6), mul (r, constant (1.0 / 7)))))))))));
        return add (r, mul (mul (r, r), series));
    }

    static_assert (sizeof (LogEntry) == 3 * sizeof (double), "the entries' doubles one after another");

    // ln x for positive normal floats x (their bits u): the near-1 series or the table form.
    __m256d naturalLog (__m128 x, __m128i u) noexcept
    {
        const __m128i fromNearOne = _mm_sub_epi32 (u, _mm_set1_epi32 (static_cast<int> (evaluation::nearOneFromBits)));
        const __m256d nearOne = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm_and_si128 (
            _mm_cmpgt_epi32 (fromNearOne, _mm_set1_epi32 (-1)),
            _mm_cmplt_epi32 (fromNearOne, _mm_set1_epi32 (static_cast<int> (evaluation::nearOneToBits - evaluation::nearOneFromBits))))));

        const __m128i exponent = _mm_sub_epi32 (_mm_srli_epi32 (u, 23), _mm_set1_epi32 (127));
        const __m128i entry = _mm_and_si128 (_mm_srli_epi32 (u, 16), _mm_set1_epi32 (127));
        const __m256i firstDouble = _mm256_cvtepi32_epi64 (_mm_add_epi32 (entry, _mm_add_epi32 (entry, entry)));
        const __m256d reciprocal = _mm256_i64gather_pd (&logEntries[0].reciprocal, firstDouble, 8);
        const __m256d minusLogHigh = _mm256_i64gather_pd (&logEntries[0].reciprocal + 1, firstDouble, 8);
        const __m256d minusLogLow = _mm256_i64gather_pd (&logEntries[0].reciprocal + 2, firstDouble, 8);
        const __m256d mantissa = _mm256_cvtps_pd (_mm_castsi128_ps (
            _mm_or_si128 (_mm_and_si128 (u, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000))));
        const __m256d tableR = sub (mul (mantissa, reciprocal), constant (1.0));
        const __m256d nearOneR = sub (_mm256_cvtps_pd (x), constant (1.0));
        const __m256d series = log1pSmall (_mm256_blendv_pd (tableR, nearOneR, nearOne));

        const __m256d e = _mm256_cvtepi32_pd (exponent);
        const __m256d high = add (mul (e, constant (ln2High)), minusLogHigh);
        const __m256d low = add (mul (e, constant (ln2Low)), minusLogLow);
        return _mm256_blendv_pd (add (high, add (low, series)), series, nearOne);
    }
}

namespace fir_design_math
{
    void complexExponentialsAvx2 (const float* in, float* out, int count) noexcept
    {
        const __m256i deinterleave = _mm256_setr_epi32 (0, 2, 4, 6, 1, 3, 5, 7);
        const __m128 largestReal = _mm_set1_ps (largestOwnRealPart);
        const __m128 payneHanekFrom = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (evaluation::payneHanekFromBits)));
        const __m128 signBit = _mm_set1_ps (-0.0f);
        int q = 0;
        for (; q + 4 <= count; q += 4)
        {
            const __m256 pairs = _mm256_permutevar8x32_ps (_mm256_loadu_ps (in + 2 * q), deinterleave);
            const __m128 re = _mm256_castps256_ps128 (pairs);
            const __m128 im = _mm256_extractf128_ps (pairs, 1);
            // |re| <= largestOwnRealPart and |im| < 2^17, both false for NaN.
            const __m128 inRange = _mm_and_ps (_mm_cmple_ps (_mm_andnot_ps (signBit, re), largestReal),
                                               _mm_cmplt_ps (_mm_andnot_ps (signBit, im), payneHanekFrom));
            if (_mm_movemask_ps (inRange) == 0xf)
            {
                const __m256d e = exponential (_mm256_cvtps_pd (re));
                const __m128i imBits = _mm_castps_si128 (_mm_andnot_ps (signBit, im));
                const __m256i unreduced = _mm256_cvtepi32_epi64 (
                    _mm_cmplt_epi32 (imBits, _mm_set1_epi32 (static_cast<int> (evaluation::unreducedBelowBits))));
                const SineCosine sc = sineCosine (_mm256_cvtps_pd (im), unreduced);
                // sin (+-0) is the zero itself, with no rounding to test.
                const __m256i imIsZero = _mm256_castpd_si256 (_mm256_cmp_pd (_mm256_cvtps_pd (im), _mm256_setzero_pd(), _CMP_EQ_OQ));
                const __m256i certain = _mm256_and_si256 (_mm256_and_si256 (roundingIsCertain (e), roundingIsCertain (sc.cosine)),
                                                          _mm256_or_si256 (roundingIsCertain (sc.sine), imIsZero));
                if (_mm256_movemask_pd (_mm256_castsi256_pd (certain)) == 0xf)
                {
                    const __m128 magnitude = _mm256_cvtpd_ps (e);
                    const __m128 cosine = _mm256_cvtpd_ps (sc.cosine);
                    const __m128 sine = _mm_blendv_ps (_mm256_cvtpd_ps (sc.sine), im, _mm_cmpeq_ps (im, _mm_setzero_ps()));
                    const __m128 outRe = _mm_mul_ps (magnitude, cosine);
                    const __m128 outIm = _mm_mul_ps (magnitude, sine);
                    _mm_storeu_ps (out + 2 * q, _mm_unpacklo_ps (outRe, outIm));
                    _mm_storeu_ps (out + 2 * q + 4, _mm_unpackhi_ps (outRe, outIm));
                    continue;
                }
            }
            for (int i = q; i < q + 4; ++i)
                complexExponential (in + 2 * i, out + 2 * i);
        }
        for (; q < count; ++q)
            complexExponential (in + 2 * q, out + 2 * q);
    }

    void logarithmsAvx2 (const float* in, float* out, int count) noexcept
    {
        const __m128 smallestNormal = _mm_set1_ps (0x1p-126f);
        const __m128 infinity = _mm_castsi128_ps (_mm_set1_epi32 (0x7f800000));
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const __m128 x = _mm_loadu_ps (in + i);
            // Positive, normal and finite; false for NaN.
            const __m128 inRange = _mm_and_ps (_mm_cmpge_ps (x, smallestNormal), _mm_cmplt_ps (x, infinity));
            if (_mm_movemask_ps (inRange) == 0xf)
            {
                const __m256d y = naturalLog (x, _mm_castps_si128 (x));
                if (_mm256_movemask_pd (_mm256_castsi256_pd (roundingIsCertain (y))) == 0xf)
                {
                    _mm_storeu_ps (out + i, _mm256_cvtpd_ps (y));
                    continue;
                }
            }
            logarithmsPlain (in + i, out + i, 4);
        }
        logarithmsPlain (in + i, out + i, count - i);
    }
}
#endif
