#pragma once

// The passes around the half-size transforms of FourierTransform's real transforms (an
// N-point real transform runs as an N/2-point complex one on the samples packed in
// pairs). They are made once per instruction-set level, in translation units compiled
// for that level, and chosen when a transform is constructed. Plain loops, so every level
// does the same single-precision operations in the same order and gives the same bits;
// the wider levels only let the compiler run neighbouring bins side by side.

enum class SimdLevel;

namespace fourier_halves
{
    // Bins 0..M of the N-point transform of a real input from the M-point transform z of
    // its samples packed in pairs, M = N/2, with the twiddles w_k = e^(-2 pi i k/N).
    using Separate = void (*) (const float* z, const float* w, float* x, int half) noexcept;
    // The M values whose M-point inverse transform gives a conjugate-symmetric
    // spectrum's real inverse, packed in pairs (times N).
    using Combine = void (*) (const float* x, const float* w, float* z, int half) noexcept;

    struct Passes
    {
        Separate separate;
        Combine combine;
    };

    Passes forLevel (SimdLevel level) noexcept;

    void separatePlain (const float* z, const float* w, float* x, int half) noexcept;
    void combinePlain (const float* x, const float* w, float* z, int half) noexcept;
#if defined (_M_X64) || defined (__x86_64__)
    void separateAvx2 (const float* z, const float* w, float* x, int half) noexcept;
    void combineAvx2 (const float* x, const float* w, float* z, int half) noexcept;
#endif
}
