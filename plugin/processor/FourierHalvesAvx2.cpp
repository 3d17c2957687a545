// Compiled with the AVX2 flags (-mavx2, /arch:AVX2): only ever called once the processor
// has been found to support AVX2.

#include "FourierHalves.h"

#if defined (_M_X64) || defined (__x86_64__)
 #include "FourierHalvesLoops.h"

namespace fourier_halves
{
    void separateAvx2 (const float* z, const float* w, float* x, int half) noexcept
    {
        fourier_halves_loops::separate (z, w, x, half);
    }

    void combineAvx2 (const float* x, const float* w, float* z, int half) noexcept
    {
        fourier_halves_loops::combine (x, w, z, half);
    }
}
#endif
