#pragma once

// The FIR design's complex exponentials, e^re (cos im + i sin im), over a run of bins.
// The plain form takes one bin at a time; the AVX2 form (in a translation unit compiled
// for AVX2, so it uses intrinsics and plain arithmetic only) evaluates four bins' exp,
// sin and cos side by side with the very operations of the float functions, and hands
// any group of four whose evaluation needs more than the common path (a part out of the
// fast ranges, a result too near the middle between two floats, a subnormal) to the
// one-bin form. So both give the same bits.
//
// Spans are interleaved (re, im) pairs, as std::complex<float> lays them out.

enum class SimdLevel;

namespace complex_exponentials
{
    using Batch = void (*) (const float* in, float* out, int count) noexcept;

    // One bin: e^re times cos and sin of im from the project's float functions for a
    // finite argument whose real part is at most 88; anything else from std::exp.
    void one (const float* in, float* out) noexcept;

    void computePlain (const float* in, float* out, int count) noexcept;
#if defined (_M_X64) || defined (__x86_64__)
    void computeAvx2 (const float* in, float* out, int count) noexcept;
#endif

    // The form of a level (AVX2 for AVX2 and above; the plain one below it and on other
    // processors).
    Batch forLevel (SimdLevel level) noexcept;
}
