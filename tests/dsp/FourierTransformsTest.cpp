// The suppressor's fast paths against their plain forms: the transform engine against a
// straightforward DFT in double precision (forward unnormalised, inverse scaled by 1/N,
// magnitudes of the real transform), and the pieces that must give the very same bits
// as the scalar arithmetic they replace (the FIR sums, the complex exponential, the
// subtraction gains, the magnitudes).

#include "QuorvaneAudioProcessor.h"
#include "FourierTransforms.h"
#include "FourierPlans.h"
#include "FirDesignMath.h"
#include "RandomDraws.h"
#include "SimdLevel.h"
#if QUORVANE_HAVE_FLOAT_REFERENCE
 #include "FloatReference.h"
#else
 #include "FloatBits.h"
 #include "FloatMath.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
    // The FIR design's one-bin complex exponential, e^re (cos im + i sin im).
    std::complex<float> designExponential (std::complex<float> z) noexcept
    {
        const float in[2] = { z.real(), z.imag() };
        float out[2];
        fir_design_math::complexExponential (in, out);
        return { out[0], out[1] };
    }

    using Complex = std::complex<float>;
    using ComplexD = std::complex<double>;

    constexpr double twoPi = 6.283185307179586476925286766559;

    std::vector<ComplexD> referenceDft (const std::vector<Complex>& x, bool inverse)
    {
        const size_t n = x.size();
        std::vector<ComplexD> out (n);
        const double sign = inverse ? 1.0 : -1.0;
        for (size_t k = 0; k < n; ++k)
        {
            ComplexD sum {};
            for (size_t t = 0; t < n; ++t)
            {
                const double angle = sign * twoPi * static_cast<double> ((k * t) % n) / static_cast<double> (n);
                sum += ComplexD (x[t]) * ComplexD (std::cos (angle), std::sin (angle));
            }
            out[k] = inverse ? sum / static_cast<double> (n) : sum;
        }
        return out;
    }

    std::vector<Complex> randomComplex (size_t n, std::uint32_t seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::vector<Complex> v (n);
        for (auto& c : v)
            c = { u (rng), u (rng) };
        return v;
    }

    double largestMagnitude (const std::vector<ComplexD>& v)
    {
        double m = 0.0;
        for (const auto& c : v)
            m = std::max (m, std::abs (c));
        return m;
    }

    bool sameBits (float a, float b)
    {
        std::uint32_t x, y;
        std::memcpy (&x, &a, sizeof x);
        std::memcpy (&y, &b, sizeof y);
        return x == y;
    }

    // Single-precision FFT results sit within a few units of 1e-7 of the largest value.
    constexpr double relativeTolerance = 2e-6;
}

TEST (FourierTransform, FrequencyOnlyTransformGivesTheMagnitudesOfTheRealTransform)
{
    FourierTransform transform (10);
    constexpr size_t n = 1024;
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<Complex> x (n);
    for (auto& c : x)
        c = { u (rng), 0.0f };
    const auto expected = referenceDft (x, false);
    const double tolerance = relativeTolerance * largestMagnitude (expected);

    for (const bool onlyNonNegative : { true, false })
    {
        SCOPED_TRACE (onlyNonNegative);
        std::vector<float> data (2 * n, 7.0f);
        for (size_t i = 0; i < n; ++i)
            data[i] = x[i].real();
        transform.performFrequencyOnlyForwardTransform (data.data(), onlyNonNegative);

        const size_t filled = onlyNonNegative ? n / 2 + 1 : n;
        for (size_t k = 0; k < filled; ++k)
            ASSERT_NEAR (data[k], std::abs (expected[k]), tolerance) << "bin " << k;
        for (size_t k = filled; k < 2 * n; ++k)
            ASSERT_EQ (data[k], 0.0f) << "float " << k;
    }
}

TEST (FourierTransform, RealAndConjugateSymmetricForms)
{
    FourierTransform transform (9);
    constexpr size_t n = 512;

    // Forward of a real input: the imaginary parts are ignored, and the upper half is
    // exactly the conjugate of the lower one.
    auto x = randomComplex (n, 23u);
    std::vector<Complex> realOnly (n);
    for (size_t i = 0; i < n; ++i)
        realOnly[i] = { x[i].real(), 0.0f };
    const auto expected = referenceDft (realOnly, false);
    std::vector<Complex> y (n);
    transform.performRealForward (x.data(), y.data());
    const double tolerance = relativeTolerance * largestMagnitude (expected);
    for (size_t k = 0; k < n; ++k)
        ASSERT_LE (std::abs (ComplexD (y[k]) - expected[k]), tolerance) << "bin " << k;
    for (size_t k = 1; k < n; ++k)
        ASSERT_EQ (y[n - k], std::conj (y[k])) << "bin " << k;
    EXPECT_EQ (y[0].imag(), 0.0f);
    EXPECT_EQ (y[n / 2].imag(), 0.0f);

    // Inverse of a conjugate-symmetric spectrum: only bins 0..N/2 count, the output is
    // real and scaled by 1/N.
    std::vector<Complex> spectrum = y;
    std::vector<Complex> garbled = y;
    for (size_t k = n / 2 + 1; k < n; ++k)
        garbled[k] = { 1e6f, -3.0f };
    std::vector<Complex> back (n);
    transform.performHermitianInverse (garbled.data(), back.data());
    const auto expectedBack = referenceDft (spectrum, true);
    for (size_t i = 0; i < n; ++i)
    {
        ASSERT_NEAR (back[i].real(), expectedBack[i].real(), 1e-6) << "sample " << i;
        ASSERT_EQ (back[i].imag(), 0.0f) << "sample " << i;
        ASSERT_NEAR (back[i].real(), x[i].real(), 1e-6f) << "sample " << i;
    }
}

// The magnitudes are those of the framework's frequency-only transform: std::abs of a
// complex float, bit for bit, with the infinities and NaNs of the C library's hypotf.
TEST (FourierTransform, MagnitudeIsTheLibraryAbsoluteValueBitForBit)
{
    std::mt19937 rng (29);
    std::uniform_real_distribution<float> mantissa (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-60, 60);
    for (int i = 0; i < 200000; ++i)
    {
        const float re = quorvane_test::drawScaled (rng, mantissa, exponent);
        const float im = quorvane_test::drawScaled (rng, mantissa, exponent);
        const float expected = std::abs (Complex (re, im));
        ASSERT_TRUE (sameBits (FourierTransform::magnitude (re, im), expected)) << re << " " << im;
    }

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    const std::array<std::array<float, 2>, 8> special { { { 0.0f, 0.0f }, { -0.0f, 0.0f }, { big, big },
                                                          { inf, 1.0f }, { -inf, nan }, { nan, inf },
                                                          { nan, 1.0f }, { 1e-45f, 1e-45f } } };
    for (const auto& c : special)
    {
        const float expected = std::abs (Complex (c[0], c[1]));
        const float got = FourierTransform::magnitude (c[0], c[1]);
        EXPECT_TRUE (sameBits (got, expected) || (std::isnan (got) && std::isnan (expected)))
            << c[0] << " " << c[1] << ": " << got << " vs " << expected;
    }

    // The pass over many bins (four at a time) gives the same as the one-bin form,
    // infinities and NaNs included, whatever the count.
    std::vector<float> pairs;
    for (const auto& c : special)
        pairs.insert (pairs.end(), { c[0], c[1] });
    for (int i = 0; i < 37; ++i)
        pairs.insert (pairs.end(), { quorvane_test::drawScaled (rng, mantissa, exponent), quorvane_test::drawScaled (rng, mantissa, exponent) });
    const int count = static_cast<int> (pairs.size() / 2);
    std::vector<float> many ((size_t) count);
    FourierTransform::magnitudes (pairs.data(), count, many.data());
    for (int k = 0; k < count; ++k)
    {
        const float one = FourierTransform::magnitude (pairs[(size_t) (2 * k)], pairs[(size_t) (2 * k + 1)]);
        EXPECT_TRUE (sameBits (many[(size_t) k], one) || (std::isnan (many[(size_t) k]) && std::isnan (one))) << "pair " << k;
    }
}

// Both builds link an FFTW with its SSE2 and AVX codelets, and the plans must run them:
// a library built without them, or plans it cannot give them (unaligned buffers), would
// still compute right, only several times slower. FFTW names each codelet it chose in
// its account of a plan, with the instruction set as a suffix.
TEST (FourierTransform, PlansRunTheLibrarysSimdCodelets)
{
    const SimdLevel supported = supportedSimdLevel();
    if (supported == SimdLevel::plain)
    {
        GTEST_SKIP() << "no x86 vector instructions on this processor";
    }
    for (const int order : { NoiseSuppressor::fftOrder, NoiseSuppressor::cepstrumOrder })
    {
        const auto plans = FourierPlans::describe (FourierTransform (order));
        ASSERT_EQ (plans.size(), 2u);
        for (const auto& plan : plans)
        {
            SCOPED_TRACE (plan);
            const bool sse2 = plan.find ("_sse2\"") != std::string::npos;
            const bool avx = plan.find ("_avx\"") != std::string::npos;
            EXPECT_TRUE (sse2 || avx) << "no SIMD codelet in a plan of 2^" << order << " points";
            // AVX2 implies AVX and the system's support for its registers: FFTW's own
            // check must then pick its AVX codelets too.
            if (supported >= SimdLevel::avx2)
            {
                EXPECT_TRUE (avx) << "no AVX codelet in a plan of 2^" << order << " points";
            }
            std::printf ("[ figures  ] FFTW plan of 2^%d points: %s codelets\n", order, avx ? "AVX" : sse2 ? "SSE2" : "no SIMD");
        }
    }
}

// The factors e^(-2 pi i k / n) of the passes around the half-size transforms must be the
// same floats in every build, or the builds' transforms differ. The C libraries do not
// agree on them: MinGW's cosine of pi / 2 (as a double) is 3.3e-5 off in relative terms,
// so its float differs from glibc's. The hash was taken natively, where every factor is
// also checked against glibc's double functions (so the native transforms are what they
// were with them) and against a long double reference: each true value lies far enough
// from the middle between two floats that any evaluation within 2^-46 rounds it the same.
TEST (FourierTransform, TwiddleFactorsAreTheSameBitsInEveryBuild)
{
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a over the bits
    for (const int order : { NoiseSuppressor::cepstrumOrder, NoiseSuppressor::fftOrder })
    {
        const int n = 1 << order;
        for (int k = 0; k <= n / 2; ++k)
        {
            const Complex w = FourierTransform::twiddle (k, n);
            for (const float part : { w.real(), w.imag() })
            {
                std::uint32_t u;
                std::memcpy (&u, &part, sizeof u);
                for (int byte = 0; byte < 4; ++byte)
                {
                    hash ^= (u >> (8 * byte)) & 0xffu;
                    hash *= 0x100000001b3u;
                }
            }
#if defined (__GLIBC__)
            SCOPED_TRACE (testing::Message() << "k = " << k << " of " << n);
            const double angle = -twoPi * k / n;
            EXPECT_TRUE (sameBits (w.real(), static_cast<float> (std::cos (angle)))) << w.real();
            EXPECT_TRUE (sameBits (w.imag(), static_cast<float> (std::sin (angle)))) << w.imag();
            for (const long double exact : { std::cos (static_cast<long double> (angle)), std::sin (static_cast<long double> (angle)) })
            {
                if (exact == 0.0L)
                    continue;
                const float f = static_cast<float> (exact);
                const long double up = (static_cast<long double> (f) + std::nextafter (f, 2.0f)) / 2;
                const long double down = (static_cast<long double> (f) + std::nextafter (f, -2.0f)) / 2;
                const long double doubleUlp = std::ldexp (1.0L, std::ilogb (exact) - 52);
                EXPECT_GT (std::min (std::fabs (exact - up), std::fabs (exact - down)) / doubleUlp, 1024.0L)
                    << "a true value within 1024 double ulps of a float rounding boundary";
            }
#endif
        }
    }
    EXPECT_EQ (hash, 0xb3edad2f968c1badu) << std::hex << "0x" << hash;
}

// The design's exponential is e^re times cos and sin of im, each factor correctly
// rounded, so every build lands on the same bits: checked against the reference's
// correctly rounded factors over every value the design can meet (log magnitudes from
// -140 dB up, phases of any size). It must keep e^conj(z) = conj(e^z) exactly, on which
// the design's half-spectrum shortcut rests.
TEST (FirDesignExponential, IsTheProductOfCorrectlyRoundedFactorsBitForBit)
{
    std::mt19937 rng (31);
    std::uniform_real_distribution<float> wideRe (-100.0f, 100.0f);
    std::uniform_real_distribution<float> designRe (-20.0f, 1.0f);
    std::uniform_real_distribution<float> wideIm (-2000.0f, 2000.0f);
    std::uniform_real_distribution<float> smallIm (-4.0f, 4.0f);
    std::uniform_int_distribution<int> tinyExponent (-149, -100);

    const auto check = [] (Complex z) {
        // Beyond e^88 the library's own scaling takes over.
#if QUORVANE_HAVE_FLOAT_REFERENCE
        using floatreference::Function;
        const auto rounded = [] (Function f, float x) { return floatreference::correctlyRounded (f, x).value; };
        const float magnitude = rounded (Function::exp, z.real());
        const float cosine = rounded (Function::cos, z.imag());
        const float sine = rounded (Function::sin, z.imag());
#else
        // No reference in this build: the float functions' own test proves them correctly
        // rounded here too (their sampled outputs hash to the reference's).
        const float magnitude = floatmath::exp (z.real());
        const float cosine = floatmath::cos (z.imag());
        const float sine = floatreference::sine (z.imag());
#endif
        const Complex expected = z.real() > 88.0f ? std::exp (z) : Complex (magnitude * cosine, magnitude * sine);
        const Complex got = designExponential (z);
        if (! (sameBits (got.real(), expected.real()) && sameBits (got.imag(), expected.imag())))
            return ::testing::AssertionFailure() << "exp" << z << " = " << got << ", expected " << expected;
        const Complex mirrored = designExponential (std::conj (z));
        if (! (sameBits (mirrored.real(), got.real()) && sameBits (mirrored.imag(), -got.imag())))
            return ::testing::AssertionFailure() << "exp" << std::conj (z) << " is not the conjugate of exp" << z;
        return ::testing::AssertionSuccess();
    };

    for (int i = 0; i < 1000000; ++i)
    {
        ASSERT_TRUE (check ({ designRe (rng), smallIm (rng) }));
        ASSERT_TRUE (check ({ designRe (rng), wideIm (rng) }));
        ASSERT_TRUE (check ({ wideRe (rng), wideIm (rng) }));
    }
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE (check ({ designRe (rng), quorvane_test::drawScaled (rng, smallIm, tinyExponent) }));

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Complex z : { Complex (0.0f, 0.0f), Complex (-0.0f, -0.0f), Complex (88.0f, 1.0f),
                             Complex (88.5f, 1.0f), Complex (89.0f, -2.0f), Complex (-104.0f, 0.5f),
                             Complex (0.0f, 1.17549435e-38f), Complex (0.0f, -1.17549435e-38f) })
        EXPECT_TRUE (check (z));

    // Non-finite parts take the library's own path: the same results, NaNs as NaNs.
    for (const Complex z : { Complex (inf, 0.0f), Complex (-inf, 1.0f), Complex (1.0f, inf),
                             Complex (nan, 0.0f), Complex (0.0f, nan), Complex (-inf, nan) })
    {
        const Complex expected = std::exp (z);
        const Complex got = designExponential (z);
        for (const auto& [a, b] : { std::pair { got.real(), expected.real() }, std::pair { got.imag(), expected.imag() } })
            EXPECT_TRUE (sameBits (a, b) || (std::isnan (a) && std::isnan (b))) << z;
    }
}

TEST (SubtractionGains, AllBinsAtOnceEqualTheOneBinForm)
{
    std::mt19937 rng (37);
    std::uniform_real_distribution<float> level (-40.0f, 10.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const float factor : { 0.0f, 0.37f, 1.0f, 2.5f })
    {
        std::array<float, noiseProfileBins> power {}, profile {}, gains {};
        for (size_t k = 0; k < power.size(); ++k)
        {
            power[k] = std::pow (10.0f, level (rng) / 10.0f);
            profile[k] = std::pow (10.0f, level (rng) / 10.0f);
        }
        // The edges of the arithmetic: silence, equal powers, a bin that was not finite.
        power[0] = 0.0f;
        power[1] = 1e-31f;
        power[2] = profile[2] * factor;
        power[3] = nan;
        power[4] = inf;
        profile[5] = 0.0f;
        power[6] = -0.0f;
        power[512] = 0.0f;

        NoiseSuppressor::computeSubtractionGains (power.data(), profile.data(), factor, gains.data());
        for (size_t k = 0; k < power.size(); ++k)
        {
            const float expected = NoiseSuppressor::subtractionGain (power[k], profile[k], factor);
            ASSERT_TRUE (sameBits (gains[k], expected) || (std::isnan (gains[k]) && std::isnan (expected)))
                << "bin " << k << " factor " << factor << ": " << gains[k] << " vs " << expected;
        }
    }
}

namespace
{
    // The FIR stage's filtering exactly as written out for one sample at a time: a circular
    // history of 128 inputs with the write position moving backwards, and each output the
    // sum over taps 0..127 in that order, in single precision.
    struct ScalarFirReference
    {
        float line[2][128] {};
        int index[2] {};

        void filter (float* const* channels, int numChannels, int m,
                     const std::array<float, 128>& previous, const std::array<float, 128>& current)
        {
            for (int i = 0; i < m; ++i)
            {
                const float w = NoiseSuppressor::crossfadeWeight (i, m);
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    index[ch] = (index[ch] - 1) & 127;
                    line[ch][index[ch]] = channels[ch][i];
                    float yOld = 0.0f;
                    float yNew = 0.0f;
                    for (int j = 0; j < 128; ++j)
                    {
                        const float x = line[ch][(index[ch] + j) & 127];
                        yOld += previous[(size_t) j] * x;
                        yNew += current[(size_t) j] * x;
                    }
                    channels[ch][i] = (1.0f - w) * yOld + w * yNew;
                }
            }
        }
    };
}

// Each output's FIR sum keeps its order (tap 0 upward); only independent sums run side by
// side. So the stage's output, and its history, are those of the scalar form bit for bit,
// for any sub-block length and either channel count.
TEST (FirStageFiltering, IsBitIdenticalToTheScalarStrictOrderSum)
{
    auto processor = std::make_unique<QuorvaneAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    auto& ns = processor->noiseSuppressor;

    std::mt19937 rng (41);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale (-30, 10);

    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        ns.reset();
        ScalarFirReference reference;

        int block = 0;
        for (const int m : { 64, 1, 17, 63, 64, 2, 150, 64, 33, 64, 64, 5 })
        {
            // A fresh pair of FIRs for every sub-block, as the design hands over.
            for (size_t j = 0; j < 128; ++j)
            {
                ns.previousFir[j] = u (rng) / static_cast<float> (1 + j);
                ns.currentFir[j] = u (rng) / static_cast<float> (1 + j);
            }

            juce::AudioBuffer<float> buffer (2, m);
            std::vector<float> expected[2] { std::vector<float> ((size_t) m), std::vector<float> ((size_t) m) };
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < m; ++i)
                {
                    // Levels over many octaves, and now and then an exact zero.
                    const float v = (i + block) % 29 == 0 ? 0.0f : quorvane_test::drawScaled (rng, u, scale);
                    buffer.setSample (ch, i, v);
                    expected[ch][(size_t) i] = v;
                }

            float* expectedChannels[2] = { expected[0].data(), expected[1].data() };
            reference.filter (expectedChannels, channels, m, ns.previousFir, ns.currentFir);
            ns.filterSubBlock (buffer, channels, 0, m);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < m; ++i)
                {
                    // A channel beyond the count is left alone: its expected values are
                    // the input.
                    const float want = expected[ch][(size_t) i];
                    ASSERT_TRUE (sameBits (buffer.getSample (ch, i), want))
                        << "block " << block << " (" << m << " samples), channel " << ch << ", sample " << i
                        << ": " << buffer.getSample (ch, i) << " vs " << want;
                }
            for (int ch = 0; ch < channels; ++ch)
            {
                ASSERT_EQ (ns.delayWriteIndex[ch], reference.index[ch]);
                ASSERT_EQ (0, std::memcmp (ns.delayLine[ch], reference.line[ch], sizeof (reference.line[ch])));
            }
            ++block;
        }
    }
}

// Filtering at an offset inside a longer buffer touches only that range.
TEST (FirStageFiltering, WorksInPlaceAtAnOffset)
{
    auto processor = std::make_unique<QuorvaneAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    auto& ns = processor->noiseSuppressor;
    ns.reset();
    for (size_t j = 0; j < 128; ++j)
        ns.currentFir[j] = ns.previousFir[j] = (j % 3 == 0) ? 0.25f : -0.125f;

    juce::AudioBuffer<float> buffer (2, 200);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 200; ++i)
            buffer.setSample (ch, i, static_cast<float> (i + 1) * (ch == 0 ? 1.0f : -1.0f));

    ScalarFirReference reference;
    std::vector<float> expected[2];
    for (int ch = 0; ch < 2; ++ch)
        expected[ch].assign (buffer.getReadPointer (ch) + 70, buffer.getReadPointer (ch) + 70 + 64);
    float* expectedChannels[2] = { expected[0].data(), expected[1].data() };
    reference.filter (expectedChannels, 2, 64, ns.previousFir, ns.currentFir);

    ns.filterSubBlock (buffer, 2, 70, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 200; ++i)
        {
            const float want = (i >= 70 && i < 134) ? expected[ch][(size_t) (i - 70)]
                                                    : static_cast<float> (i + 1) * (ch == 0 ? 1.0f : -1.0f);
            ASSERT_TRUE (sameBits (buffer.getSample (ch, i), want)) << "channel " << ch << ", sample " << i;
        }
}
