/*
 * Picks the passes that split and join the halves of a real transform for an instruction-set
 * level: the AVX2 pair on x86-64 at that level or higher, otherwise the plain loops.
 */
#include "FourierHalves.h"
#include "FourierHalvesLoops.h"
#include "SimdLevel.h"

namespace fourier_halves
{
    void separatePlain (const float* z, const float* w, float* x, int half) noexcept
    {
        fourier_halves_loops::separate (z, w, x, half);
    }

    void combinePlain (const float* x, const float* w, float* z, int half) noexcept
    {
        fourier_halves_loops::combine (x, w, z, half);
    }

    Passes forLevel (SimdLevel level) noexcept
    {
#if defined (_M_X64) || defined (__x86_64__)
        // Levels below avx2 fall through to the plain loops.
        if (level >= SimdLevel::avx2)
            return { separateAvx2, combineAvx2 };
#else
        (void) level;
#endif
        return { separatePlain, combinePlain };
    }
}
