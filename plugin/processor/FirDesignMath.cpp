/*
 * Supplies the one-bin complex exponential and the plain loops over it and over floatmath::log,
 * and picks by SIMD level which pair of batch functions the FIR design calls; the AVX2 pair is
 * chosen only on x86-64, for the avx2 and avx512 levels.
 */
#include "FirDesignMath.h"
#include "FloatMath.h"
#include "SimdLevel.h"

#include <cmath>
#include <complex>

namespace fir_design_math
{
    void complexExponential (const float* in, float* out) noexcept
    {
        const float re = in[0];
        const float im = in[1];
        // Negative real parts of any size stay on this path; only a real part above 88, or an
        // infinity or NaN in either part, goes to std::exp.
        if (std::isfinite (re) && std::isfinite (im) && re <= largestOwnRealPart)
        {
            float sine, cosine;
            floatmath::sincos (im, sine, cosine);
            const float magnitude = floatmath::exp (re);
            out[0] = magnitude * cosine;
            out[1] = magnitude * sine;
            return;
        }
        const std::complex<float> e = std::exp (std::complex<float> (re, im));
        out[0] = e.real();
        out[1] = e.imag();
    }

    void complexExponentialsPlain (const float* in, float* out, int count) noexcept
    {
        for (int q = 0; q < count; ++q)
            complexExponential (in + 2 * q, out + 2 * q);
    }

    void logarithmsPlain (const float* in, float* out, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            out[i] = floatmath::log (in[i]);
    }

    Forms forLevel (SimdLevel level) noexcept
    {
#if defined (_M_X64) || defined (__x86_64__)
        if (level == SimdLevel::avx2 || level == SimdLevel::avx512)
            return { complexExponentialsAvx2, logarithmsAvx2 };
#endif
        (void) level;
        return { complexExponentialsPlain, logarithmsPlain };
    }
}
