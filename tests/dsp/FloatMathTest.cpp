#include "FloatMath.h"
#include "FloatBits.h"
#if QUORVANE_HAVE_FLOAT_REFERENCE
 #include "FloatReference.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <string>
#include <vector>

namespace
{
using floatreference::Function;

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

using floatreference::floatFromBits;

float ours (Function f, float x)
{
    switch (f)
    {
        case Function::exp:   return floatmath::exp (x);
        case Function::exp10: return floatmath::exp10 (x);
        case Function::log:   return floatmath::log (x);
        case Function::log10: return floatmath::log10 (x);
        case Function::sin:   return floatreference::sine (x);
        case Function::cos:   return floatmath::cos (x);
    }
    return x;
}

const char* nameOf (Function f)
{
    static const char* names[] = { "exp", "exp10", "log", "log10", "sin", "cos" };
    return names[static_cast<int> (f)];
}

constexpr Function allFunctions[] = { Function::exp, Function::exp10, Function::log,
                                      Function::log10, Function::sin,  Function::cos };

// Inputs that stress the edges of each evaluation: the ends of the exp ranges, the
// boundaries of the log near-1 path and of the sin/cos reduction paths, values just
// beside multiples of pi/2, subnormals and the largest floats.
const std::uint32_t edgeInputs[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x007fffffu, 0x00800000u, 0x7f7fffffu, 0xff7fffffu,
    0x42b17217u, 0x42b17218u, 0xc2cff1b4u, 0xc2cff1b5u, 0xc2ce8ed0u, 0xc2ce8ed1u, 0xc2d00000u, 0x42b20000u,
    0x421a209au, 0x421a209bu, 0xc234d104u, 0xc234d105u, 0xc2360000u, 0x421c0000u, 0x3f7e0000u, 0x3f7dffffu,
    0x3f810000u, 0x3f80ffffu, 0x3f7fffffu, 0x3f800001u, 0x3f800000u, 0x3c490fdbu, 0x3c490fdau, 0x47ffffffu,
    0x48000000u, 0xc8000000u, 0xc7ffffffu, 0x3fc90fdbu, 0x40490fdbu, 0x40c90fdbu, 0xc0490fdbu, 0x4b7fffffu,
    0x5d000000u, 0x7effffffu, 0x33800000u, 0x33000000u, 0xb3000000u, 0xb2ffffffu, 0x39800000u, 0x3a000000u,    // inputs whose double evaluation rounds the wrong way, and a few whose exact result
    // lies within 2^-45 of the middle between two floats
    0x46199998u, 0xc6199998u, 0x5f18b878u, 0x6115cb11u, 0xdf18b878u, 0xe115cb11u, 0x41178febu, 0x4c5d65a5u,
    0x65d890d3u, 0x6f31a8ecu, 0x0efeee7au, 0x2f149212u, 0x62a6c1ddu, 0x39e89764u, 0x39e8976cu, 0x3a1285ffu,
    0x3f166a85u, 0x4099e14au, 0x461966e4u,
};

// Every 4099th float over the whole range (both signs, NaNs, infinities, subnormals),
// then the edge inputs.
template <typename Visit>
void forEachSampledInput (Visit&& visit)
{
    for (std::uint64_t bits = 0; bits < (std::uint64_t { 1 } << 32); bits += 4099)
        visit (static_cast<std::uint32_t> (bits));
    for (const std::uint32_t bits : edgeInputs)
        visit (bits);
}

// A correctly rounded function has one right answer per input, so these hashes of the
// sampled outputs hold for any correct implementation on any platform. They were taken
// where the reference test below passes; a build without a trustworthy reference (the
// Windows module's C library has inaccurate long double sin/cos; Clang lacks GCC's
// quadmath.h) still proves it computes those very bits.
std::uint64_t sampledOutputHash (Function f)
{
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a
    forEachSampledInput ([&] (std::uint32_t bits) {
        float y = ours (f, floatFromBits (bits));
        if (y != y)
            y = std::numeric_limits<float>::quiet_NaN(); // a NaN's payload is not part of the answer
        std::uint32_t u;
        std::memcpy (&u, &y, sizeof u);
        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (u >> (8 * byte)) & 0xffu;
            hash *= 0x100000001b3u;
        }
    });
    return hash;
}

TEST (FloatMath, SampledOutputsAreTheCorrectlyRoundedOnesOnEveryBuild)
{
    const std::uint64_t expected[] = { 0x2de88a2f2360f1b5u, 0xa3d7fb1cf322d78du, 0xddb5d0d73638955du,
                                       0x95cf0a17be38beb6u, 0xd9fb3bfb417c88b6u, 0x5dc3dcfede2748e3u };
    for (const Function f : allFunctions)
        EXPECT_EQ (sampledOutputHash (f), expected[static_cast<int> (f)]) << nameOf (f) << std::hex
            << ": 0x" << sampledOutputHash (f);
}

#if QUORVANE_HAVE_FLOAT_REFERENCE
bool checkAgainstReference (Function f, std::uint32_t bits, std::string& failure)
{
    const float x = floatFromBits (bits);
    const float got = ours (f, x);
    const auto want = floatreference::correctlyRounded (f, x);
    if (floatreference::sameResult (got, want.value))
        return true;
    char text[160];
    std::snprintf (text, sizeof text, "%s(%a) [0x%08x]: got %a, correctly rounded %a", nameOf (f),
                   static_cast<double> (x), bits, static_cast<double> (got), static_cast<double> (want.value));
    failure = text;
    return false;
}

// Every 4099th float over the whole range (both signs, NaNs, infinities, subnormals)
// plus the edge inputs, each against the reference. The exhaustive sweep of all 2^32
// inputs is tools/math-check.
TEST (FloatMath, CorrectlyRoundedOnADenseSampleAndAtTheEdges)
{
    for (const Function f : allFunctions)
    {
        int failures = 0;
        std::string first;
        auto check = [&] (std::uint32_t bits) {
            std::string failure;
            if (! checkAgainstReference (f, bits, failure) && failures++ == 0)
                first = failure;
        };
        forEachSampledInput (check);
        EXPECT_EQ (failures, 0) << "first: " << first;
    }
}

#endif

// Results that only an accurate evaluation gets right: the exp and exp10 inputs whose
// exact result lies so near the middle between two floats that a Taylor series one
// term shorter rounds them the other way, and the two log inputs just below 1 that the
// table form, free of the near-1 series, rounds the wrong way. The results were taken
// from the reference; a build without one still has to give these bits.
struct KnownResult
{
    Function f;
    std::uint32_t input, result;
};

const KnownResult hardestRoundings[] = {
        { Function::exp, 0x3b8c972eu, 0x3f808ce5u }, { Function::exp, 0x3bb21c5bu, 0x3f80b298u }, { Function::exp, 0x3cd85a43u, 0x3f836cf1u },
        { Function::exp, 0x3d70ed86u, 0x3f87c13du }, { Function::exp, 0x3e4c80cau, 0x3f9c4b53u }, { Function::exp, 0x3e78e1cdu, 0x3fa3377eu },
        { Function::exp, 0x4016bd40u, 0x4128a92bu }, { Function::exp, 0x40a470e2u, 0x432a81f0u }, { Function::exp, 0x4119f639u, 0x466bf9d8u },
        { Function::exp, 0x416ee114u, 0x4a3a06d5u }, { Function::exp, 0xbbb69f49u, 0x3f7e93c6u }, { Function::exp, 0xbbb70ee8u, 0x3f7e92e8u },
        { Function::exp, 0xbbf0edf1u, 0x3f7e1fe9u }, { Function::exp, 0xbc7b48edu, 0x3f7c1a87u }, { Function::exp, 0xbce017bbu, 0x3f79178fu },
        { Function::exp, 0xbd4d3a02u, 0x3f737d48u }, { Function::exp, 0xbda7375du, 0x3f6bedb4u }, { Function::exp, 0xbee0e6cdu, 0x3f24fec8u },
        { Function::exp, 0xc0a63302u, 0x3bb5e786u }, { Function::exp10, 0x3b1b7368u, 0x3f80b375u }, { Function::exp10, 0x3e2b195du, 0x3fbc0fa2u },
        { Function::exp10, 0x3e96cb4au, 0x3ffc30e9u }, { Function::exp10, 0x3fd736d0u, 0x42400d79u }, { Function::exp10, 0x412fec63u, 0x51b838dbu },
        { Function::exp10, 0x417d7f60u, 0x59c64406u }, { Function::exp10, 0x421262cfu, 0x7c3e23d0u }, { Function::exp10, 0xbac4c65cu, 0x3f7f1dd8u },
        { Function::exp10, 0xbd6181f7u, 0x3f618508u }, { Function::exp10, 0xbe3e2a9fu, 0x3f26edb2u }, { Function::exp10, 0xbee12dd1u, 0x3eb9faffu },
        { Function::exp10, 0xbf230886u, 0x3e6c4b0cu }, { Function::exp10, 0xbf27f246u, 0x3e62141du }, { Function::exp10, 0xc00833b0u, 0x3bf3f263u },
        { Function::exp10, 0xc06d0e0du, 0x394f4f00u }, { Function::exp10, 0xc152617fu, 0x299fdaf4u }, { Function::exp10, 0xc1f7040bu, 0x0c2c50e1u },
        { Function::log, 0x3f7ffff4u, 0xb5400005u }, { Function::log, 0x3f7ffffeu, 0xb4000001u },
};

TEST (FloatMath, HardestRoundingsGiveTheirCorrectlyRoundedResults)
{
    for (const auto& c : hardestRoundings)
    {
        const float x = floatFromBits (c.input);
        EXPECT_EQ (floatreference::bitsOf (ours (c.f, x)), c.result)
            << nameOf (c.f) << "(" << std::hexfloat << x << ") [0x" << std::hex << c.input << "]";
#if QUORVANE_HAVE_FLOAT_REFERENCE
        EXPECT_EQ (floatreference::bitsOf (floatreference::correctlyRounded (c.f, x).value), c.result)
            << "the table's own result for " << nameOf (c.f) << " [0x" << std::hex << c.input << "]";
#endif
    }
}

// What the C library gives for the special values, sign of zero included.
TEST (FloatMath, SpecialValuesAsTheCLibraryGivesThem)
{
    struct Case
    {
        Function f;
        float x;
        float expected;
    };
    const Case cases[] = {
        { Function::exp, 0.0f, 1.0f },         { Function::exp, -0.0f, 1.0f },
        { Function::exp, inf, inf },           { Function::exp, -inf, 0.0f },
        { Function::exp, 89.0f, inf },         { Function::exp, -104.0f, 0.0f },
        { Function::exp, -150.0f, 0.0f },      { Function::exp, nan, nan },
        { Function::exp10, 0.0f, 1.0f },       { Function::exp10, -0.0f, 1.0f },
        { Function::exp10, inf, inf },         { Function::exp10, -inf, 0.0f },
        { Function::exp10, 39.0f, inf },       { Function::exp10, -46.0f, 0.0f },
        { Function::exp10, nan, nan },         { Function::log, 1.0f, 0.0f },
        { Function::log, 0.0f, -inf },         { Function::log, -0.0f, -inf },
        { Function::log, inf, inf },           { Function::log, -inf, nan },
        { Function::log, -1.0f, nan },         { Function::log, -0x1p-149f, nan },
        { Function::log, nan, nan },           { Function::log10, 1.0f, 0.0f },
        { Function::log10, 0.0f, -inf },       { Function::log10, -0.0f, -inf },
        { Function::log10, inf, inf },         { Function::log10, -2.0f, nan },
        { Function::log10, nan, nan },         { Function::sin, 0.0f, 0.0f },
        { Function::sin, -0.0f, -0.0f },       { Function::sin, inf, nan },
        { Function::sin, -inf, nan },          { Function::sin, nan, nan },
        { Function::sin, 0x1p-149f, 0x1p-149f }, { Function::sin, -0x1p-149f, -0x1p-149f },
        { Function::cos, 0.0f, 1.0f },         { Function::cos, -0.0f, 1.0f },
        { Function::cos, inf, nan },           { Function::cos, nan, nan },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (floatreference::sameResult (ours (c.f, c.x), c.expected))
            << nameOf (c.f) << "(" << c.x << ") = " << ours (c.f, c.x) << ", expected " << c.expected;
}

// Exact results: the powers of ten a float holds, and their logarithms.
TEST (FloatMath, PowersOfTenAndTheirLogarithmsAreExact)
{
    float power = 1.0f;
    for (int k = 0; k <= 10; ++k, power *= 10.0f)
    {
        EXPECT_EQ (floatmath::exp10 (static_cast<float> (k)), power) << k;
        EXPECT_EQ (floatmath::log10 (power), static_cast<float> (k)) << k;
    }
}

// sincos's cosine is cos itself (its sine is what the sin checks above test), and both
// halves keep their symmetry in x.
TEST (FloatMath, SinCosAgreesWithCosAndKeepsItsSymmetry)
{
    for (std::uint64_t bits = 0; bits < 0x7f800000u; bits += 65537)
    {
        const float x = floatFromBits (static_cast<std::uint32_t> (bits));
        float s, c, sOfMinusX, cOfMinusX;
        floatmath::sincos (x, s, c);
        floatmath::sincos (-x, sOfMinusX, cOfMinusX);
        ASSERT_EQ (floatreference::bitsOf (c), floatreference::bitsOf (floatmath::cos (x))) << x;
        ASSERT_EQ (floatreference::bitsOf (sOfMinusX), floatreference::bitsOf (-s)) << x;
        ASSERT_EQ (floatreference::bitsOf (cOfMinusX), floatreference::bitsOf (c)) << x;
        ASSERT_EQ (floatreference::bitsOf (floatmath::cos (-x)), floatreference::bitsOf (c)) << x;
    }
}

// The double form, for tables: relative accuracy right next to the zeros of sin and cos,
// where the reduction must not cancel, a zero's sign kept, and NaN where the reduction
// would no longer be exact rather than a wrong value.
TEST (FloatMath, SinCosOfDoubleHoldsItsBoundNearZerosAndRefusesOutsideItsRange)
{
    struct Case
    {
        double x, sine, cosine; // the true values, correctly rounded
    };
    const Case cases[] = {
        { 0x1.921fb54442d18p+0, 1.0, 0x1.1a62633145c07p-54 },          // pi / 2 as a double
        { -0x1.921fb54442d18p+1, -0x1.1a62633145c07p-53, -1.0 },       // -pi as a double
        { 0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 1.0 },         // 2 pi as a double
        { 0x1.921fb54442d18p-7, 0x1.921d1fcdec784p-7, 0x1.fff62169b92dbp-1 }, // pi / 256, where reduction starts
        { 1.0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1 },
        { 100.0, -0x1.03425b78c4db8p-1, 0x1.b981dbf665fdfp-1 },
    };
    for (const auto& c : cases)
    {
        double s, co;
        floatmath::sincosOfDouble (c.x, s, co);
        EXPECT_LE (std::fabs (s - c.sine), 0x1p-46 * std::fabs (c.sine)) << std::hexfloat << c.x << ": sin " << s;
        EXPECT_LE (std::fabs (co - c.cosine), 0x1p-46 * std::fabs (c.cosine)) << std::hexfloat << c.x << ": cos " << co;
    }
    double s, co;
    floatmath::sincosOfDouble (-0.0, s, co);
    EXPECT_TRUE (std::signbit (s) && s == 0.0 && co == 1.0);
    for (const double outside : { 128.5, -129.0, 1e300, static_cast<double> (inf), static_cast<double> (nan) })
    {
        floatmath::sincosOfDouble (outside, s, co);
        EXPECT_TRUE (std::isnan (s) && std::isnan (co)) << outside;
    }
}
} // namespace
