#pragma once

// The reference the project's own float functions are checked against: glibc's
// long-double function (64-bit significand, about one unit of 2^-63 off), rounded to
// float. Where that long double lies so near the middle between two floats that its own
// error could decide the rounding, the value is computed again in quadruple precision
// (libquadmath, 113 bits) and that result is rounded instead.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <quadmath.h>

#include "FloatBits.h"

namespace floatreference
{
inline long double longDoubleValue (Function f, float x)
{
    const long double v = x;
    switch (f)
    {
        case Function::exp:   return expl (v);
        case Function::exp10: return powl (10.0L, v);
        case Function::log:   return logl (v);
        case Function::log10: return log10l (v);
        case Function::sin:   return sinl (v);
        case Function::cos:   return cosl (v);
    }
    return v;
}

inline __float128 quadValue (Function f, float x)
{
    const __float128 v = x;
    switch (f)
    {
        case Function::exp:   return expq (v);
        case Function::exp10: return powq (10, v);
        case Function::log:   return logq (v);
        case Function::log10: return log10q (v);
        case Function::sin:   return sinq (v);
        case Function::cos:   return cosq (v);
    }
    return v;
}

// Rounding both ends of [v (1 - tolerance), v (1 + tolerance)] to float gives one
// number exactly when no rounding boundary lies inside. A NaN is a NaN however rounded.
template <typename Real>
bool roundingIsSettled (Real v, Real tolerance)
{
    if (v != v)
        return true;
    return static_cast<float> (v * (1 + tolerance)) == static_cast<float> (v * (1 - tolerance));
}

struct Result
{
    float value;
    bool neededQuad;  // the long double was too near a rounding boundary
    bool unresolved;  // so was the quadruple-precision value (never seen)
};

inline Result correctlyRounded (Function f, float x)
{
    const long double l = longDoubleValue (f, x);
    if (roundingIsSettled<long double> (l, 0x1p-56L))
        return { static_cast<float> (l), false, false };
    const __float128 q = quadValue (f, x);
    return { static_cast<float> (q), true, ! roundingIsSettled<__float128> (q, static_cast<__float128> (0x1p-100)) };
}

// Distance from the exact value in units in the last place of the float at that value.
inline double ulpError (float got, long double exact)
{
    if (got != got || exact != exact || std::isinf (exact))
        return got == exact || (got != got && exact != exact) ? 0.0 : INFINITY;
    int e;
    frexpl (exact, &e); // |exact| in [2^(e-1), 2^e)
    const int ulpExponent = (e - 1 < -126 ? -126 : e - 1) - 23;
    return static_cast<double> (fabsl (static_cast<long double> (got) - exact) / ldexpl (1.0L, ulpExponent));
}
}
