#pragma once

#include <cmath>

namespace quorvane_test
{
// A value over many octaves: the mantissa is drawn first, then the exponent. Written out
// as ldexp (mantissa (rng), exponent (rng)) the two draws come in whichever order the
// compiler picks for function arguments, and a Clang build would test other values than
// a GCC build from the same seed.
template <typename Rng, typename Mantissa, typename Exponent>
auto drawScaled (Rng& rng, Mantissa& mantissa, Exponent& exponent)
{
    const auto m = mantissa (rng);
    return std::ldexp (m, exponent (rng));
}
}
