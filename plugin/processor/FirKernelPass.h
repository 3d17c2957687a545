#pragma once

// The one body of the SIMD convolution kernels. Each instruction-set file instantiates
// it with a register type of its own declared in an unnamed namespace, so every
// instantiation has internal linkage: the linker can never keep one file's copy (say the
// AVX2 one) for another's callers, which a plain inline function of this header would
// allow.
//
// Registers supplies `Vector`, `lanes`, `zero()`, `load (const float*)`,
// `broadcast (const float*)`, `add`, `mul` and `store (float*, Vector)`. A pass runs
// `sums` registers of neighbouring outputs through both FIRs; each lane's sum starts at
// +0 and takes one rounded multiplication and one rounded addition per tap, tap 0 first
// (never a fused multiply-add), exactly as the plain loop does.

namespace fir_kernels
{
    template <typename Registers, int sums>
    inline void convolveInRegisters (const float* history, const float* previousFir, const float* currentFir,
                                     int taps, int outputs, float* yOld, float* yNew) noexcept
    {
        using Vector = typename Registers::Vector;
        constexpr int lanes = Registers::lanes;
        for (int i0 = 0; i0 < outputs; i0 += sums * lanes)
        {
            Vector sumOld[sums], sumNew[sums];
            for (int r = 0; r < sums; ++r)
                sumOld[r] = sumNew[r] = Registers::zero();

            for (int j = 0; j < taps; ++j)
            {
                const float* x = history + (taps - 1) + i0 - j;
                Vector input[sums];
                for (int r = 0; r < sums; ++r)
                    input[r] = Registers::load (x + r * lanes);
                const Vector hOld = Registers::broadcast (previousFir + j);
                const Vector hNew = Registers::broadcast (currentFir + j);
                for (int r = 0; r < sums; ++r)
                    sumOld[r] = Registers::add (sumOld[r], Registers::mul (hOld, input[r]));
                for (int r = 0; r < sums; ++r)
                    sumNew[r] = Registers::add (sumNew[r], Registers::mul (hNew, input[r]));
            }

            for (int r = 0; r < sums; ++r)
            {
                Registers::store (yOld + i0 + r * lanes, sumOld[r]);
                Registers::store (yNew + i0 + r * lanes, sumNew[r]);
            }
        }
    }
}
