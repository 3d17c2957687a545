#pragma once

// Single-precision elementary functions of our own, correctly rounded (to nearest,
// ties to even) for every float input. They use only IEEE double arithmetic, integer
// operations and tables, never the platform's libm, so the native build and the
// Windows module compute the very same bits, and quickly: the MinGW runtime's own
// expf/logf/powf/sinf are x87 routines many times slower than glibc's.
// Special values follow the C library: exp(-inf) = 0, log(0) = -inf, log(-1) = NaN,
// sin(inf) = cos(inf) = NaN, NaN in gives NaN out. The sine comes only with the
// cosine (sincos), as the plug-in uses it.
namespace floatmath
{
float exp (float x) noexcept;
float exp10 (float x) noexcept; // 10^x, the value std::pow (10.0f, x) stands for
float log (float x) noexcept;
float log10 (float x) noexcept;
float cos (float x) noexcept;
void sincos (float x, float& sine, float& cosine) noexcept;

// sin x and cos x of a double |x| <= 128, in double precision within 2^-46 of the true
// values (the float functions' own evaluation), for tables made once, such as a
// transform's twiddle factors: rounded to float they are the correctly rounded floats
// wherever the true value lies farther than that from the middle between two floats.
// MinGW's sin and cos (x87 instructions with a 66-bit pi) are far off near the zeros:
// cos (pi / 2 as a double) comes out 3.3e-5 too small, relatively. Outside the range,
// or for a non-finite x, both are NaN.
void sincosOfDouble (double x, double& sine, double& cosine) noexcept;
}
