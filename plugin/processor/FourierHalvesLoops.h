#pragma once

// The loops of FourierHalves.h, included by one translation unit per instruction-set
// level. They are static on purpose: each unit keeps its own copy, compiled with its own
// flags, where an inline function would leave the linker free to keep any unit's copy
// for the whole program. Nothing but plain arithmetic here, for the same reason. All
// arrays hold interleaved (re, im) pairs.

namespace fourier_halves_loops
{
    // X_k = (Z_k + conj Z_(M-k)) / 2 - i/2 e^(-2 pi i k/N) (Z_k - conj Z_(M-k)). Bins 0 and
    // M (where Z_M is Z_0) are real.
    static void separate (const float* __restrict z, const float* __restrict w, float* __restrict x, int half) noexcept
    {
        x[0] = z[0] + z[1];
        x[1] = 0.0f;
        x[2 * half] = z[0] - z[1];
        x[2 * half + 1] = 0.0f;
        for (int k = 1; k < half; ++k)
        {
            const int b = half - k;
            const float zr = z[2 * k], zi = z[2 * k + 1];
            const float mr = z[2 * b], mi = -z[2 * b + 1];
            const float er = 0.5f * (zr + mr), ei = 0.5f * (zi + mi);
            // (Z_k - conj Z_(M-k)) times -i/2.
            const float odr = 0.5f * (zi - mi), odi = -0.5f * (zr - mr);
            const float wr = w[2 * k], wi = w[2 * k + 1];
            x[2 * k] = er + (wr * odr - wi * odi);
            x[2 * k + 1] = ei + (wr * odi + wi * odr);
        }
    }

    // The inverse of separate for a conjugate-symmetric spectrum x (bins 0..M): the M
    // values Z_k = (X_k + conj X_(M-k)) + i e^(+2 pi i k/N) (X_k - conj X_(M-k)), whose
    // M-point inverse transform is N/2 times the samples packed in pairs, times 2.
    static void combine (const float* __restrict x, const float* __restrict w, float* __restrict z, int half) noexcept
    {
        for (int k = 0; k < half; ++k)
        {
            const int b = half - k;
            const float xr = x[2 * k], xi = x[2 * k + 1];
            const float mr = x[2 * b], mi = -x[2 * b + 1];
            const float er = xr + mr, ei = xi + mi;
            const float dr = xr - mr, di = xi - mi;
            // e^(+2 pi i k/N) is the conjugate of the stored twiddle.
            const float wr = w[2 * k], wi = -w[2 * k + 1];
            const float pr = wr * dr - wi * di, pi = wr * di + wi * dr;
            z[2 * k] = er - pi;
            z[2 * k + 1] = ei + pr;
        }
    }
}
