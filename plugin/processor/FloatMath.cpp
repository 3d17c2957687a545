#include "FloatMath.h"

#include "FloatMathEvaluation.h"
#include "FloatMathTables.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace floatmath
{
namespace
{
using namespace quorvane::floatmath::tables;
using quorvane::floatmath::evaluation::integerShifter;
using quorvane::floatmath::evaluation::nearOneFromBits;
using quorvane::floatmath::evaluation::nearOneToBits;

std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

float floatFromBits (std::uint32_t u) noexcept
{
    float x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}

double doubleFromBits (std::uint64_t u) noexcept
{
    double x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();

// Every evaluation below is a double within this relative distance of the true value
// (the analysis gives a few units of 2^-53; the margin is deliberate). When rounding
// both ends of that interval to float gives the same number, that number is the
// correctly rounded result. Otherwise the true value lies too near the middle between
// two floats to tell, and the input is looked up among the function's exceptions: the
// inputs whose double evaluation rounds the wrong way, found by tools/math-check,
// which compares every one of the 2^32 inputs with a far more precise reference.
constexpr double evaluationError = 0x1p-46;

struct Exception
{
    std::uint32_t input;
    std::uint32_t result;
};

// The same interval in units of the double's last place: at most 2^7.
constexpr std::uint64_t evaluationErrorUlps = quorvane::floatmath::evaluation::errorUlps;
static_assert (evaluationError == 0x1p-53 * evaluationErrorUlps);

template <std::size_t n>
float roundToFloat (double y, std::uint32_t inputBits, const std::array<Exception, n>& exceptions) noexcept
{
    const auto rounded = static_cast<float> (y);
    std::uint64_t u;
    std::memcpy (&u, &y, sizeof u);
    if ((u & 0x7fffffffffffffffu) >= 0x3810000000000000u) // a normal float or beyond
    {
        // A double carries 29 bits below a normal float's last place; the middle between
        // two floats is where they read 2^28.
        if (((u - (0x10000000u - evaluationErrorUlps)) & 0x1fffffffu) > 2 * evaluationErrorUlps)
            return rounded;
    }
    else if (static_cast<float> (y * (1.0 + evaluationError)) == static_cast<float> (y * (1.0 - evaluationError)))
        return rounded;
    for (const auto& e : exceptions)
        if (e.input == inputBits)
            return floatFromBits (e.result);
    return rounded;
}

constexpr std::array<Exception, 0> expExceptions {};
constexpr std::array<Exception, 0> exp10Exceptions {};
constexpr std::array<Exception, 4> logExceptions { {
    { 0x41178febu, 0x400fe5e7u }, // log(0x1.2f1fd6p+3) = 0x1.1fcbcep+1
    { 0x4c5d65a5u, 0x418f034bu }, // log(0x1.bacb4ap+25) = 0x1.1e0696p+4
    { 0x65d890d3u, 0x4254d1f9u }, // log(0x1.b121a6p+76) = 0x1.a9a3f2p+5
    { 0x6f31a8ecu, 0x42845a89u }, // log(0x1.6351d8p+95) = 0x1.08b512p+6
} };
constexpr std::array<Exception, 3> log10Exceptions { {
    { 0x0efeee7au, 0xc1e99d23u }, // log10(0x1.fddcf4p-98) = -0x1.d33a46p+4
    { 0x2f149212u, 0xc11de885u }, // log10(0x1.292424p-33) = -0x1.3bd10ap+3
    { 0x62a6c1ddu, 0x41a97eecu }, // log10(0x1.4d83bap+70) = 0x1.52fdd8p+4
} };
constexpr std::array<Exception, 2> sinExceptions { {
    { 0x46199998u, 0xbeb1fa5du }, // sin(0x1.33333p+13) = -0x1.63f4bap-2
    { 0xc6199998u, 0x3eb1fa5du },
} };
constexpr std::array<Exception, 4> cosExceptions { {
    { 0x5f18b878u, 0x3f7f14bbu }, // cos(0x1.3170fp+63) = 0x1.fe2976p-1
    { 0x6115cb11u, 0x3f78142fu }, // cos(0x1.2b9622p+67) = 0x1.f0285ep-1
    { 0xdf18b878u, 0x3f7f14bbu },
    { 0xe115cb11u, 0x3f78142fu },
} };

// 2^(t/64) for t = a + b, where a is exact and b a small correction: t is split into an
// integer k and a remainder in [-1/2, 1/2]; 2^(k/64) comes from the table and an
// exponent, 2^(remainder/64) = e^z from its Taylor series, |z| <= ln 2 / 128, whose
// first omitted term (z^6 / 720) is below 2^-54 of the result: far inside the
// evaluation error, and shorter than a longer series on the path every call waits for.
double exp2Over64 (double a, double b) noexcept
{
    const double kd = (a + integerShifter) - integerShifter;
    const double z = ((a - kd) + b) * ln2Over64;
    const double expm1 = z + (z * z) * (1.0 / 2 + z * (1.0 / 6 + z * (1.0 / 24 + z * (1.0 / 120))));
    const auto k = static_cast<std::int64_t> (kd);
    // The table entry times 2^(k div 64), exact (both are far from the double's limits),
    // formed while the series is still being evaluated; every operation after it scales
    // by that power of two exactly, so the result is the same as scaling at the end.
    const double t = exp2Sixtyfourths[k & 63] * doubleFromBits (static_cast<std::uint64_t> (1023 + (k - (k & 63)) / 64) << 52);
    return t + t * expm1;
}

// ln(1 + r) for |r| <= 2^-7: the series to r^7, whose first omitted term is below
// 2^-52 of the result, far inside the evaluation error.
double log1pSmall (double r) noexcept
{
    return r + (r * r) * (-1.0 / 2 + r * (1.0 / 3 + r * (-1.0 / 4 + r * (1.0 / 5 + r * (-1.0 / 6 + r * (1.0 / 7))))));
}

// ln x for a positive finite x, as a double.
double naturalLog (float x) noexcept
{
    std::uint32_t u = bitsOf (x);
    int exponent = 0;
    if (u < 0x00800000u) // subnormal: scale into the normal range first
    {
        u = bitsOf (x * 0x1p23f);
        exponent = -23;
    }

    // Near 1 the table form would cancel: ln(1 + r) directly, r = x - 1 exact.
    if (u - nearOneFromBits < nearOneToBits - nearOneFromBits)
        return log1pSmall (static_cast<double> (floatFromBits (u)) - 1.0);

    exponent += static_cast<int> (u >> 23) - 127;
    const LogEntry& entry = logEntries[(u >> 16) & 127];
    const double mantissa = static_cast<double> (floatFromBits ((u & 0x007fffffu) | 0x3f800000u));
    // exact: 24-bit mantissa times a 20-bit reciprocal, then a difference within a factor 2
    const double r = mantissa * entry.reciprocal - 1.0;
    const double e = static_cast<double> (exponent);
    // e * ln2High is exact; with an exponent of -1 the sum below is exact as well where
    // the two nearly cancel.
    const double high = e * ln2High + entry.minusLogHigh;
    const double low = e * ln2Low + entry.minusLogLow;
    return high + (low + log1pSmall (r));
}

struct Reduced
{
    int index;  // x = (index + 256 n) pi / 128 + r
    double r;   // |r| <= pi / 256, a little more on the fast path
};

// A 128-bit unsigned integer as two words: standard C++ has no wider integer type
// (__int128 is a GCC/Clang extension that MSVC lacks).
struct Words128
{
    std::uint64_t high, low;
};

// a b, exactly.
Words128 productOf (std::uint64_t a, std::uint64_t b) noexcept
{
    const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    return { p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xffffffffu) };
}

Words128 plus (Words128 a, std::uint64_t b) noexcept
{
    const std::uint64_t low = a.low + b;
    return { a.high + (low < b ? 1u : 0u), low };
}

// The unsigned value, rounded to the nearest double (ties to even), as a conversion of a
// 128-bit integer rounds it.
double roundedToDouble (Words128 v) noexcept
{
    int scale = 64; // v = (high 2^64 + low), read as high' 2^scale after normalising
    if (v.high == 0)
    {
        if (v.low == 0)
            return 0.0;
        v = { v.low, 0 };
        scale = 0;
    }
    while ((v.high >> 63) == 0)
    {
        v = { (v.high << 1) | (v.low >> 63), v.low << 1 };
        --scale;
    }
    // The 64 leading bits, with any bit below them kept as a sticky bit in the last place
    // (eleven places below the double's last): one rounding from there is the right one.
    // Halved, with the dropped bit kept the same way, the value fits the signed
    // conversion every compiler rounds correctly.
    const std::uint64_t top = v.high | (v.low != 0 ? 1u : 0u);
    const double half = static_cast<double> (static_cast<std::int64_t> ((top >> 1) | (top & 1u)));
    return half * doubleFromBits (static_cast<std::uint64_t> (1023 + scale + 1) << 52);
}

// Payne-Hanek reduction for |x| >= 2^17: x (128 / pi) mod 256 from the bits of 1/pi in
// 128-bit fixed point, far beyond the closest approach of any float to a multiple of
// pi / 128.
Reduced reduceLarge (std::uint32_t absBits) noexcept
{
    const std::uint64_t m = (absBits & 0x007fffffu) | 0x00800000u;
    const int e = static_cast<int> (absBits >> 23) - 150; // x = m 2^e, e >= -6

    // Bits of 1/pi from position e on (position 1 is the first after the point): the
    // earlier ones add multiples of 256 to x (128 / pi). Word 0 holds positions -63..0.
    const int offset = e + 63;
    const int w = offset >> 6;
    const int shift = offset & 63;
    auto window = [&] (int i) {
        return shift == 0 ? inversePiBits[w + i]
                          : (inversePiBits[w + i] << shift) | (inversePiBits[w + i + 1] >> (64 - shift));
    };
    const std::uint64_t w0 = window (0), w1 = window (1), w2 = window (2);

    // m times the 192-bit window; x (128 / pi) has its point at bit 184 of the product.
    const Words128 p2 = productOf (m, w2);
    const Words128 p1 = plus (productOf (m, w1), p2.high);
    const std::uint64_t r0 = p2.low;
    const std::uint64_t r1 = p1.low;
    const std::uint64_t r2 = m * w0 + p1.high;

    // The 128 bits after the point, as a two's-complement fraction in [-1/2, 1/2).
    Words128 fraction { ((r2 & 0x00ffffffffffffffu) << 8) | (r1 >> 56), (r1 << 8) | (r0 >> 56) };
    int index = static_cast<int> (r2 >> 56);
    const bool aboveHalf = (fraction.high >> 63) != 0;
    if (aboveHalf) // round the integer part up, and take the fraction's magnitude
    {
        ++index;
        fraction = plus ({ ~fraction.high, ~fraction.low }, 1u);
    }
    const double magnitude = roundedToDouble (fraction) * 0x1p-128;
    const double f = aboveHalf ? -magnitude : magnitude;
    return { index & 255, f * piOver128 };
}

Reduced reduce (float x) noexcept
{
    const std::uint32_t absBits = bitsOf (x) & 0x7fffffffu;
    if (absBits < quorvane::floatmath::evaluation::unreducedBelowBits) // |x| < pi / 256
        return { 0, static_cast<double> (x) };
    if (absBits < quorvane::floatmath::evaluation::payneHanekFromBits) // |x| < 2^17
    {
        // x turnScaleHigh is exact, and so is its distance from the nearest integer;
        // the middle product is exact too.
        const double xd = x;
        const double a = xd * turnScaleHigh;
        const double kd = (a + integerShifter) - integerShifter;
        const double f = ((a - kd) + xd * turnScaleMiddle) + xd * turnScaleLow;
        return { static_cast<int> (static_cast<std::int64_t> (kd) & 255), f * piOver128 };
    }
    const Reduced reduced = reduceLarge (absBits);
    if (x < 0.0f)
        return { (256 - reduced.index) & 255, -reduced.r };
    return reduced;
}

// For a double |x| <= 128: x - k pi / 128 from three parts of pi / 128, of which the
// first two times k are exact, and so is the first difference (x and k times the head
// lie within a factor of two). The rest stays accurate to the last bits of r even where
// r is tiny, next to a zero of sin or cos.
Reduced reduceDouble (double x) noexcept
{
    if (std::fabs (x) < 0.5 * piOver128)
        return { 0, x };
    const double kd = (x * turnScale + integerShifter) - integerShifter;
    const double r = ((x - kd * piOver128High) - kd * piOver128Middle) - kd * piOver128Low;
    return { static_cast<int> (static_cast<std::int64_t> (kd) & 255), r };
}

struct SineCosine
{
    double sine, cosine;
};

// sin and cos of index pi / 128 + r from the table and the series of sin r and
// cos r - 1, |r| <= 0.0124, whose first omitted terms are below 2^-70.
SineCosine sineCosine (Reduced reduced) noexcept
{
    const double r = reduced.r;
    const double r2 = r * r;
    const double sinR = r + (r * r2) * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040)));
    const double cosRMinus1 = r2 * (-1.0 / 2 + r2 * (1.0 / 24 + r2 * (-1.0 / 720)));
    const double s = sineOf256ths[reduced.index];
    const double c = sineOf256ths[(reduced.index + 64) & 255];
    // At the zeros of the table (s or c exactly 0) the result is the series alone.
    return { s + (s * cosRMinus1 + c * sinR), c + (c * cosRMinus1 - s * sinR) };
}
} // namespace

float exp (float x) noexcept
{
    if (! (x < 89.0f)) // e^89 is beyond the float range; NaN stays NaN
        return x != x ? x + x : infinity;
    if (x < -104.0f) // e^-104 < 2^-150, half the smallest subnormal
        return 0.0f;
    const double xd = x;
    return roundToFloat (exp2Over64 (xd * expScaleHigh, xd * expScaleLow), bitsOf (x), expExceptions);
}

float exp10 (float x) noexcept
{
    if (! (x < 39.0f))
        return x != x ? x + x : infinity;
    if (x < -45.5f) // 10^-45.5 < 2^-150
        return 0.0f;
    const double xd = x;
    return roundToFloat (exp2Over64 (xd * exp10ScaleHigh, xd * exp10ScaleLow), bitsOf (x), exp10Exceptions);
}

float log (float x) noexcept
{
    if (! (x > 0.0f) || x == infinity)
    {
        if (x == 0.0f)
            return -infinity;
        return x != x ? x + x : (x < 0.0f ? quietNaN : x);
    }
    return roundToFloat (naturalLog (x), bitsOf (x), logExceptions);
}

float log10 (float x) noexcept
{
    if (! (x > 0.0f) || x == infinity)
    {
        if (x == 0.0f)
            return -infinity;
        return x != x ? x + x : (x < 0.0f ? quietNaN : x);
    }
    return roundToFloat (naturalLog (x) * inverseLn10, bitsOf (x), log10Exceptions);
}

float cos (float x) noexcept
{
    if ((bitsOf (x) & 0x7fffffffu) >= 0x7f800000u)
        return x - x;
    return roundToFloat (sineCosine (reduce (x)).cosine, bitsOf (x), cosExceptions);
}

void sincos (float x, float& sine, float& cosine) noexcept
{
    if ((bitsOf (x) & 0x7fffffffu) >= 0x7f800000u)
    {
        sine = cosine = x - x;
        return;
    }
    const SineCosine both = sineCosine (reduce (x));
    // A zero keeps its sign, which the table sum would lose.
    sine = x == 0.0f ? x : roundToFloat (both.sine, bitsOf (x), sinExceptions);
    cosine = roundToFloat (both.cosine, bitsOf (x), cosExceptions);
}

void sincosOfDouble (double x, double& sine, double& cosine) noexcept
{
    if (! (std::fabs (x) <= 128.0)) // beyond the reduction's exact products, or not finite
    {
        sine = cosine = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const SineCosine both = sineCosine (reduceDouble (x));
    sine = x == 0.0 ? x : both.sine; // a zero keeps its sign
    cosine = both.cosine;
}
} // namespace floatmath
