// The hand-written kernels of every instruction-set level against each other and against
// the plain sums, bit for bit, and the choice of level. The suites as a whole run at one
// level per run (QUORVANE_SIMD_LEVEL; scripts/test.d/30-portable-simd.sh runs them at
// every level the machine has); these tests cover every level in every run.

#include "FirDesignMath.h"
#include "FloatBits.h"
#include "FirKernels.h"
#include "FourierHalves.h"
#include "SimdLevel.h"
#include "RandomDraws.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
    std::vector<SimdLevel> levelsThisMachineRuns()
    {
        std::vector<SimdLevel> levels;
        for (const SimdLevel level : { SimdLevel::plain, SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512 })
            if (level <= supportedSimdLevel())
                levels.push_back (level);
        return levels;
    }

    using floatreference::bitsOf;
    using floatreference::floatFromBits;

    // Values over many octaves, with exact zeros of both signs, subnormals and now and then
    // a huge one, so that sums cancel, round and overflow differently in every order.
    float awkwardValue (std::mt19937& rng)
    {
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::uniform_int_distribution<int> pick (0, 39);
        switch (pick (rng))
        {
            case 0: return 0.0f;
            case 1: return -0.0f;
            case 2: return std::ldexp (u (rng), -130); // subnormal
            case 3: return std::ldexp (u (rng), 60);
            default:
            {
                std::uniform_int_distribution<int> octave (-30, 10);
                return quorvane_test::drawScaled (rng, u, octave);
            }
        }
    }

    // Output i of a FIR h, as the stage defines it: from +0, tap 0 upward, one rounded
    // multiplication and one rounded addition per tap.
    float strictSum (const std::vector<float>& history, const std::vector<float>& h, int i)
    {
        const int taps = (int) h.size();
        float sum = 0.0f;
        for (int j = 0; j < taps; ++j)
            sum += h[(size_t) j] * history[(size_t) (taps - 1 + i - j)];
        return sum;
    }

    class EnvironmentVariable
    {
    public:
        EnvironmentVariable (const char* name, const char* value) : variable (name)
        {
            if (const char* old = std::getenv (name))
                previous = std::string (old);
            set (value);
        }
        ~EnvironmentVariable() { set (previous ? previous->c_str() : nullptr); }

    private:
        void set (const char* value)
        {
#if defined (_WIN32)
            _putenv_s (variable, value != nullptr ? value : "");
#else
            if (value != nullptr)
                setenv (variable, value, 1);
            else
                unsetenv (variable);
#endif
        }

        const char* variable;
        std::optional<std::string> previous;
    };
}

// Each FIR output of every level's kernel has the bits of the strict sum, for the stage's
// own shape (128 taps, 64 outputs) and for others the kernels take.
TEST (SimdLevels, EveryFirKernelGivesTheStrictSumsBits)
{
    std::mt19937 rng (2027);
    struct Shape { int taps, outputs; };
    for (const Shape shape : { Shape { 128, 64 }, Shape { 128, 32 }, Shape { 1, 32 }, Shape { 7, 96 }, Shape { 200, 64 } })
    {
        for (int round = 0; round < 20; ++round)
        {
            std::vector<float> history ((size_t) (shape.taps - 1 + shape.outputs)), previous ((size_t) shape.taps),
                current ((size_t) shape.taps);
            for (auto& v : history)
                v = awkwardValue (rng);
            for (auto* fir : { &previous, &current })
                for (auto& v : *fir)
                    v = awkwardValue (rng);

            for (const SimdLevel level : levelsThisMachineRuns())
            {
                SCOPED_TRACE (testing::Message() << simdLevelName (level) << ", " << shape.taps << " taps, "
                                                 << shape.outputs << " outputs, round " << round);
                std::vector<float> yOld ((size_t) shape.outputs, -1.0f), yNew ((size_t) shape.outputs, -1.0f);
                fir_kernels::forLevel (level) (history.data(), previous.data(), current.data(), shape.taps,
                                               shape.outputs, yOld.data(), yNew.data());
                for (int i = 0; i < shape.outputs; ++i)
                {
                    const float wantOld = strictSum (history, previous, i);
                    const float wantNew = strictSum (history, current, i);
                    ASSERT_EQ (bitsOf (yOld[(size_t) i]), bitsOf (wantOld)) << "output " << i << ": " << yOld[(size_t) i] << " vs " << wantOld;
                    ASSERT_EQ (bitsOf (yNew[(size_t) i]), bitsOf (wantNew)) << "output " << i << ": " << yNew[(size_t) i] << " vs " << wantNew;
                }
            }
        }
    }
}

// The passes around the half-size transforms give the plain loops' bits at every level,
// at the sizes the suppressor uses and at odd ones that leave a remainder after the
// wider levels' groups of bins.
TEST (SimdLevels, EveryTransformPassGivesThePlainBits)
{
    std::mt19937 rng (2028);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (const int half : { 512, 256, 5, 13, 3 })
    {
        std::vector<float> z ((size_t) (2 * half + 2)), w ((size_t) (2 * half + 2));
        for (auto& v : z)
            v = awkwardValue (rng);
        for (int k = 0; k <= half; ++k)
        {
            const double angle = -6.283185307179586 * k / (2 * half);
            w[(size_t) (2 * k)] = static_cast<float> (std::cos (angle));
            w[(size_t) (2 * k + 1)] = static_cast<float> (std::sin (angle));
        }

        std::vector<float> plainSeparated ((size_t) (2 * half + 2)), plainCombined ((size_t) (2 * half));
        fourier_halves::separatePlain (z.data(), w.data(), plainSeparated.data(), half);
        fourier_halves::combinePlain (z.data(), w.data(), plainCombined.data(), half);

        for (const SimdLevel level : levelsThisMachineRuns())
        {
            SCOPED_TRACE (testing::Message() << simdLevelName (level) << ", M = " << half);
            const auto passes = fourier_halves::forLevel (level);
            std::vector<float> separated ((size_t) (2 * half + 2), -1.0f), combined ((size_t) (2 * half), -1.0f);
            passes.separate (z.data(), w.data(), separated.data(), half);
            passes.combine (z.data(), w.data(), combined.data(), half);
            for (size_t i = 0; i < separated.size(); ++i)
                ASSERT_EQ (bitsOf (separated[i]), bitsOf (plainSeparated[i])) << "separated value " << i;
            for (size_t i = 0; i < combined.size(); ++i)
                ASSERT_EQ (bitsOf (combined[i]), bitsOf (plainCombined[i])) << "combined value " << i;
        }
    }
}

// The design's complex exponentials, four bins at a time, against the one-bin form: bins
// of the design's ranges, then parts at the edges of the four-bin path (either side of
// |im| = pi / 256 and 2^17 and of |re| = 88, large phases, signed zeros, subnormals,
// infinities, NaN) and parts whose results lie nearest the middle between two floats (sin
// and cos inputs that need their exception lists, exp inputs that need the whole series),
// each edge among ordinary neighbours so that every lane position meets it.
TEST (SimdLevels, EveryComplexExponentialFormGivesTheOneBinBits)
{
    const std::uint32_t edgeBits[] = {
        0x00000000u, 0x80000000u, 0x00000001u, 0x807fffffu, 0x3c490fdau, 0x3c490fdbu, 0xbc490fdcu,
        0x47ffffffu, 0xc8000000u, 0x42b00000u, 0x42b00001u, 0xc2b00000u, 0xc2b00001u, 0xc2d00000u,
        0x7f800000u, 0xff800000u, 0x7fc00000u, 0x46199998u, 0xc6199998u, 0x3b8c972eu, 0xc0a63302u,
        0x3f800000u, 0x40490fdbu, 0x3fc90fdbu, 0x49742400u, 0xcf000000u, 0x7f7fffffu,
    };

    std::mt19937 rng (4051);
    std::uniform_real_distribution<float> designRe (-20.0f, 5.0f), designIm (-8.0f, 8.0f), wide (-130000.0f, 130000.0f);
    std::vector<float> in;
    for (int i = 0; i < 4096; ++i)
        for (const float v : { designRe (rng), designIm (rng), designRe (rng), wide (rng) })
            in.push_back (v);
    for (const std::uint32_t re : edgeBits)
        for (const std::uint32_t im : edgeBits)
            for (int lane = 0; lane < 4; ++lane)
            {
                for (int before = 0; before < lane; ++before)
                    in.insert (in.end(), { designRe (rng), designIm (rng) });
                in.insert (in.end(), { floatFromBits (re), floatFromBits (im) });
                for (int after = lane + 1; after < 4; ++after)
                    in.insert (in.end(), { designRe (rng), designIm (rng) });
            }

    const int bins = static_cast<int> (in.size() / 2);
    std::vector<float> expected (in.size());
    for (int q = 0; q < bins; ++q)
        fir_design_math::complexExponential (in.data() + 2 * q, expected.data() + 2 * q);

    for (const SimdLevel level : levelsThisMachineRuns())
        for (const int count : { bins, 257, 3 }) // whole groups of four, and a remainder
        {
            SCOPED_TRACE (testing::Message() << simdLevelName (level) << ", " << count << " bins");
            std::vector<float> out (in.size() + 2, -1.0f);
            fir_design_math::forLevel (level).complexExponentials (in.data(), out.data(), count);
            for (size_t i = 0; i < 2 * (size_t) count; ++i)
                ASSERT_TRUE (bitsOf (out[i]) == bitsOf (expected[i]) || (std::isnan (out[i]) && std::isnan (expected[i])))
                    << "bin " << i / 2 << " = (" << in[i & ~size_t { 1 }] << ", " << in[i | 1] << ")";
            EXPECT_EQ (out[2 * (size_t) count], -1.0f) << "wrote past the run";
        }
}

// The design's logarithms, four at a time, against floatmath::log: gains of the design's
// range, and among ordinary neighbours, at every lane position, the edges of the four-value
// path (either side of both ends of the near-1 series and of the smallest normal float,
// zeros, negatives, infinity, NaN) and the inputs log gets right only through its
// exception list or its near-1 series.
TEST (SimdLevels, EveryLogarithmFormGivesTheOneValueBits)
{
    const std::uint32_t edgeBits[] = {
        0x3f7dffffu, 0x3f7e0000u, 0x3f80ffffu, 0x3f810000u, 0x3f7ffff4u, 0x3f7ffffeu, 0x3f800000u, 0x3f800001u,
        0x00800000u, 0x007fffffu, 0x00000001u, 0x00000000u, 0x80000000u, 0xbf800000u, 0x7f7fffffu, 0x7f800000u,
        0x7fc00000u, 0x41178febu, 0x4c5d65a5u, 0x65d890d3u, 0x6f31a8ecu,
    };

    std::mt19937 rng (4093);
    std::uniform_real_distribution<float> decibels (-140.0f, 0.0f), nearOne (0.97f, 1.03f);
    const auto gain = [&] { return std::pow (10.0f, decibels (rng) / 20.0f); };
    std::vector<float> in;
    for (int i = 0; i < 4096; ++i)
        in.insert (in.end(), { gain(), gain(), gain(), nearOne (rng) });
    for (const std::uint32_t edge : edgeBits)
        for (int lane = 0; lane < 4; ++lane)
            for (int position = 0; position < 4; ++position)
                in.push_back (position == lane ? floatFromBits (edge) : gain());

    const int count = static_cast<int> (in.size());
    std::vector<float> expected (in.size());
    fir_design_math::logarithmsPlain (in.data(), expected.data(), count);

    for (const SimdLevel level : levelsThisMachineRuns())
        for (const int n : { count, 257, 3 }) // whole groups of four, and a remainder
        {
            SCOPED_TRACE (testing::Message() << simdLevelName (level) << ", " << n << " values");
            std::vector<float> out (in.size() + 1, -1.0f);
            fir_design_math::forLevel (level).logarithms (in.data(), out.data(), n);
            for (size_t i = 0; i < (size_t) n; ++i)
                ASSERT_TRUE (bitsOf (out[i]) == bitsOf (expected[i]) || (std::isnan (out[i]) && std::isnan (expected[i])))
                    << "log (" << std::hexfloat << in[i] << ")";
            EXPECT_EQ (out[(size_t) n], -1.0f) << "wrote past the run";
        }
}

// The level found agrees with what the operating system reports of the processor (on
// Linux the kernel lists only the extensions whose registers it saves).
TEST (SimdLevels, SupportedLevelMatchesTheSystemsReport)
{
    std::printf ("[ figures  ] instruction-set level: %s supported, %s in use\n",
                 simdLevelName (supportedSimdLevel()), simdLevelName (chosenSimdLevel()));
#if JUCE_LINUX && (defined (__x86_64__) || defined (_M_X64))
    const SimdLevel expected = juce::SystemStats::hasAVX512F() ? SimdLevel::avx512
                             : juce::SystemStats::hasAVX2()    ? SimdLevel::avx2
                                                               : SimdLevel::sse2;
    EXPECT_STREQ (simdLevelName (supportedSimdLevel()), simdLevelName (expected));
#elif defined (_WIN32) && (defined (__x86_64__) || defined (_M_X64))
    // Windows reports AVX2 (Wine does not report AVX-512 at all): where it does, the
    // module runs the AVX2 kernels or wider.
    if (IsProcessorFeaturePresent (PF_AVX2_INSTRUCTIONS_AVAILABLE))
        EXPECT_GE (static_cast<int> (supportedSimdLevel()), static_cast<int> (SimdLevel::avx2));
    else
        GTEST_SKIP() << "Windows reports no AVX2 here";
#else
    GTEST_SKIP() << "no independent report of the processor's extensions here";
#endif
}

// The environment can lower the level (to run every level's code on one machine) but not
// raise it past what the machine supports; a name it does not know leaves the level alone.
TEST (SimdLevels, EnvironmentCapLowersTheLevelOnly)
{
    const SimdLevel supported = supportedSimdLevel();
    {
        const EnvironmentVariable unset (simdLevelVariable, nullptr);
        EXPECT_STREQ (simdLevelName (chosenSimdLevel()), simdLevelName (supported));
    }
    for (const SimdLevel cap : { SimdLevel::plain, SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512 })
    {
        const EnvironmentVariable set (simdLevelVariable, simdLevelName (cap));
        SCOPED_TRACE (simdLevelName (cap));
        EXPECT_STREQ (simdLevelName (chosenSimdLevel()), simdLevelName (cap < supported ? cap : supported));
    }
    for (const char* unknown : { "AVX2", "avx-2", "", "avx5120" })
    {
        const EnvironmentVariable set (simdLevelVariable, unknown);
        EXPECT_STREQ (simdLevelName (chosenSimdLevel()), simdLevelName (supported)) << '"' << unknown << '"';
    }
}

// A level named in the environment for a whole run must be one the program knows, or the
// run would quietly test another level than the one it claims.
TEST (SimdLevels, LevelNamedForThisRunIsKnown)
{
    const char* named = std::getenv (simdLevelVariable);
    if (named == nullptr)
        GTEST_SKIP() << simdLevelVariable << " is not set";
    ASSERT_TRUE (simdLevelNamed (named).has_value()) << simdLevelVariable << "=" << named;
    std::printf ("[ figures  ] %s=%s: running at %s\n", simdLevelVariable, named, simdLevelName (chosenSimdLevel()));
}
