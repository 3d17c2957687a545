#pragma once

// The inside of FourierTransform: FFTW's plans and the buffers they were made for.
// Included by FourierTransforms.cpp, and by the tests' look at the plans
// (tests/support/FourierPlans.cpp).

#include "FourierTransforms.h"
#include "FourierHalves.h"
#include "SimdLevel.h"

#include <complex>
#include <cstring>
#include <fftw3.h>

// The real transforms of N points run as complex transforms of N/2 points on the even and
// odd samples packed as real and imaginary parts, with one pass that separates (or, for
// the inverse, combines) the two halves: at these sizes that is about twice as fast as
// FFTW's own real transforms under FFTW_ESTIMATE planning.
struct FourierTransform::Engine
{
    explicit Engine (int n);
    ~Engine();

    // A caller's array can take the place of a planning buffer only with the same
    // alignment (FFTW's rule for its new-array execute functions).
    static bool sameAlignment (const void* callerArray, const void* planArray) noexcept
    {
        return fftwf_alignment_of (static_cast<float*> (const_cast<void*> (callerArray)))
               == fftwf_alignment_of (static_cast<float*> (const_cast<void*> (planArray)));
    }

    // Bins 0..N/2 of the forward transform of the N real values `real` (read as N/2
    // complex values: even samples real, odd samples imaginary) into `spectrum`.
    void forwardReal (const float* real) noexcept
    {
        auto* packed = reinterpret_cast<fftwf_complex*> (const_cast<float*> (real));
        if (sameAlignment (packed, halfIn))
        {
            fftwf_execute_dft (halfForward, packed, halfOut);
        }
        else
        {
            std::memcpy (halfIn, real, sizeof (float) * (size_t) size);
            fftwf_execute_dft (halfForward, halfIn, halfOut);
        }

        halves.separate (&halfOut[0][0], &twiddles[0][0], &spectrum[0][0], half);
    }

    // The N real values of the inverse transform (scaled by 1/N) of the conjugate-symmetric
    // spectrum whose bins 0..N/2 are `bins`, into halfOut read as N floats.
    void inverseReal (const std::complex<float>* bins) noexcept
    {
        // Z_k = (X_k + conj X_(M-k)) + i e^(+2 pi i k/N) (X_k - conj X_(M-k)), then an
        // inverse of N/2 points gives N/2 (even + i odd) samples, times 2.
        halves.combine (reinterpret_cast<const float*> (bins), &twiddles[0][0], &halfIn[0][0], half);
        fftwf_execute_dft (halfBackward, halfIn, halfOut);
    }

    const int size;
    const int half;
    fftwf_complex* const halfIn;
    fftwf_complex* const halfOut;
    fftwf_complex* const spectrum;
    fftwf_complex* const twiddles;
    fftwf_plan halfForward = nullptr;
    fftwf_plan halfBackward = nullptr;
    // For the processor's instruction set, chosen with the plans, off the audio thread.
    const fourier_halves::Passes halves = fourier_halves::forLevel (chosenSimdLevel());

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;
};
