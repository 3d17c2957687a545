#pragma once

// The FIR design's runs of float functions: the logarithms of the gains and the complex
// exponentials e^re (cos im + i sin im) of the minimum-phase spectrum. The plain forms
// take one value at a time; the AVX2 forms (in a translation unit compiled for AVX2, so
// they use intrinsics and plain arithmetic only) evaluate four values side by side with
// the very operations of the float functions, and hand any group of four whose
// evaluation needs more than the common path (an argument out of the fast ranges, a
// result too near the middle between two floats, a subnormal) to the one-value form. So
// every form gives the same bits.

enum class SimdLevel;

namespace fir_design_math
{
    // in and out hold count interleaved (re, im) pairs, as std::complex<float> lays them out.
    using ComplexExponentials = void (*) (const float* in, float* out, int count) noexcept;
    // out[i] = floatmath::log (in[i]).
    using Logarithms = void (*) (const float* in, float* out, int count) noexcept;

    struct Forms
    {
        ComplexExponentials complexExponentials;
        Logarithms logarithms;
    };

    // One bin: e^re times cos and sin of im from the project's float functions for a
    // finite argument whose real part is at most this; anything else (overflow scaling,
    // infinities, NaN) from std::exp.
    inline constexpr float largestOwnRealPart = 88.0f;
    void complexExponential (const float* in, float* out) noexcept;

    void complexExponentialsPlain (const float* in, float* out, int count) noexcept;
    void logarithmsPlain (const float* in, float* out, int count) noexcept;
#if defined (_M_X64) || defined (__x86_64__)
    void complexExponentialsAvx2 (const float* in, float* out, int count) noexcept;
    void logarithmsAvx2 (const float* in, float* out, int count) noexcept;
#endif

    // The forms of a level (AVX2 for AVX2 and above; the plain ones below it and on
    // other processors).
    Forms forLevel (SimdLevel level) noexcept;
}
