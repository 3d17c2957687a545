#pragma once

// What the float functions' checks share whether or not a reference is at hand: the
// functions' names, a float's bits both ways and the comparison of two results bit for
// bit.
#include "FloatMath.h"

#include <cstdint>
#include <cstring>

namespace floatreference
{
enum class Function
{
    exp,
    exp10,
    log,
    log10,
    sin,
    cos
};

// The sine as the plug-in forms it: the first half of floatmath::sincos. The checks
// and benchmarks treat it as a function of its own.
inline float sine (float x) noexcept
{
    float s, c;
    floatmath::sincos (x, s, c);
    return s;
}

inline std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

inline float floatFromBits (std::uint32_t u)
{
    float x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}

// Same float, or both NaN (the payload and sign of a NaN are not compared).
inline bool sameResult (float a, float b)
{
    return (a != a && b != b) || bitsOf (a) == bitsOf (b);
}
}
