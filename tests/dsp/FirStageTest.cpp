#include "NoiseSuppressorTestSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>

using namespace suppressortest;

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int taps = NoiseSuppressor::firLength;

    // |H| of a FIR at bin q of a 512-point grid (frequency q / 512 of the rate).
    double magnitudeAt (const std::array<float, taps>& fir, int q)
    {
        std::complex<double> sum;
        for (int i = 0; i < taps; ++i)
            sum += std::polar (static_cast<double> (fir[(size_t) i]), -2.0 * pi * q * i / 512.0);
        return std::abs (sum);
    }

    std::array<float, noiseProfileBins> constantGain (float g)
    {
        std::array<float, noiseProfileBins> gains;
        gains.fill (g);
        return gains;
    }
}

class FirStage : public testing::Test
{
protected:
    PreparedSuppressor prepared;
    NoiseSuppressor& ns = prepared.ns();
};

TEST_F (FirStage, TaperIsTheFallingHalfOfAHannWindow)
{
    EXPECT_NEAR (ns.firFade[0], 0.99996f, 5e-6f);
    EXPECT_EQ (ns.firFade[127], 0.0f);
    for (int i = 1; i < taps; ++i)
        ASSERT_LE (ns.firFade[(size_t) i], ns.firFade[(size_t) i - 1]) << i;
}

// A flat gain g designs a scaled unit impulse: g x 0.99996 in tap 0, about 0 elsewhere.
TEST_F (FirStage, FlatGainGivesAScaledImpulse)
{
    for (const float g : { 1.0f, 0.5f, 0.0316228f, 1e-3f })
    {
        SCOPED_TRACE (testing::Message() << "g = " << g);
        const auto gains = constantGain (g);
        const auto before = ns.currentFir;
        ns.designMinimumPhaseFir (gains.data());

        EXPECT_EQ (ns.previousFir, before);
        EXPECT_NEAR (ns.currentFir[0], g * ns.firFade[0], 2e-6f * std::max (g, 1e-2f) + 1e-7f);
        for (int i = 1; i < taps; ++i)
            ASSERT_NEAR (ns.currentFir[(size_t) i], 0.0f, 1e-6f) << "tap " << i;
    }
    // A gain of 0 is taken as -140 dB, not as minus infinity.
    const auto zeros = constantGain (0.0f);
    ns.designMinimumPhaseFir (zeros.data());
    EXPECT_NEAR (ns.currentFir[0], 1e-7f * ns.firFade[0], 1e-9f);
    for (const float v : ns.currentFir)
        ASSERT_TRUE (std::isfinite (v));
}

// The design step by step in double precision with plain DFTs: log magnitude on the
// 512-point grid, real cepstrum, folding, exponential, inverse, first 128 taps, taper.
std::array<double, taps> referenceDesign (const std::array<float, noiseProfileBins>& gains, const std::array<float, taps>& fade)
{
    constexpr int N = 512;
    using Spectrum = std::vector<std::complex<double>>;
    auto dft = [] (const Spectrum& in, bool inverse)
    {
        Spectrum out (N);
        for (int k = 0; k < N; ++k)
        {
            std::complex<double> sum;
            for (int n = 0; n < N; ++n)
                sum += in[(size_t) n] * std::polar (1.0, (inverse ? 2.0 : -2.0) * pi * ((k * n) % N) / N);
            out[(size_t) k] = inverse ? sum / static_cast<double> (N) : sum;
        }
        return out;
    };

    Spectrum a (N);
    for (int q = 0; q <= N / 2; ++q)
        a[(size_t) q] = std::log (std::max (static_cast<double> (gains[(size_t) (2 * q)]), 1e-7));
    for (int q = N / 2 + 1; q < N; ++q)
        a[(size_t) q] = a[(size_t) (N - q)];
    Spectrum c = dft (a, true);
    Spectrum folded (N);
    folded[0] = c[0].real();
    for (int q = 1; q < N / 2; ++q)
        folded[(size_t) q] = 2.0 * c[(size_t) q].real();
    folded[N / 2] = c[N / 2].real();
    Spectrum e = dft (folded, false);
    for (auto& v : e)
        v = std::exp (v);
    const Spectrum h = dft (e, true);

    std::array<double, taps> fir {};
    for (int i = 0; i < taps; ++i)
        fir[(size_t) i] = h[(size_t) i].real() * fade[(size_t) i];
    return fir;
}

// Gains as the suppressor makes them: a smooth curve with a broad dip and a roll-off.
std::array<float, noiseProfileBins> smoothShape()
{
    std::array<float, noiseProfileBins> gains {};
    for (int k = 0; k < noiseProfileBins; ++k)
    {
        const double f = k / 512.0; // 0..1 of Nyquist
        double db = -15.0 * std::exp (-std::pow ((f - 0.3) / 0.1, 2.0));
        db += -6.0 * (1.0 - std::tanh ((f - 0.08) / 0.04)) / 2.0;
        db += f > 0.7 ? -20.0 * std::pow ((f - 0.7) / 0.3, 2.0) : 0.0;
        gains[(size_t) k] = static_cast<float> (std::pow (10.0, db / 20.0));
    }
    return gains;
}

TEST_F (FirStage, DesignMatchesADoublePrecisionReference)
{
    std::vector<std::array<float, noiseProfileBins>> cases;
    cases.push_back (smoothShape());
    cases.push_back (constantGain (0.25f));
    // A narrow pass band over the -30 dB floor, like a tone in suppressed noise.
    auto narrow = constantGain (0.0316228f);
    for (int k = 18; k <= 26; ++k)
        narrow[(size_t) k] = 1.0f;
    cases.push_back (narrow);
    // Target gains from random subtraction gains.
    WhiteNoise noise (73u, 0.5f);
    std::array<float, noiseProfileBins> raw {}, target {};
    for (auto& r : raw)
        r = std::max (0.0f, noise.next() + 0.2f);
    NoiseSuppressor::computeTargetGain (raw.data(), 0.0316228f, target.data());
    cases.push_back (target);

    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE (testing::Message() << "case " << c);
        ns.designMinimumPhaseFir (cases[c].data());
        const auto reference = referenceDesign (cases[c], ns.firFade);
        for (int i = 0; i < taps; ++i)
            ASSERT_NEAR (ns.currentFir[(size_t) i], reference[(size_t) i], 1e-6) << "tap " << i;
    }
}

// A smooth gain gives a minimum-phase FIR: its magnitude follows the gain on the
// 512-point grid, and its energy comes earlier than that of another causal filter with
// the same magnitude (the linear-phase one).
TEST_F (FirStage, SmoothGainGivesAMinimumPhaseFilterWithThatMagnitude)
{
    const auto gains = smoothShape();
    ns.designMinimumPhaseFir (gains.data());

    double worstDb = 0.0;
    for (int q = 0; q <= 256; ++q)
    {
        const double want = gains[(size_t) (2 * q)];
        const double got = magnitudeAt (ns.currentFir, q);
        worstDb = std::max (worstDb, std::abs (20.0 * std::log10 (got / want)));
    }
    std::printf ("[ figures  ] designed FIR vs smooth gain: worst %.3f dB over 257 bins\n", worstDb);
    // The 128-tap truncation and taper smooth the response a little.
    EXPECT_LT (worstDb, 0.6);

    // Linear-phase reference with the same magnitude on the grid: the zero-phase response,
    // delayed by 64 taps.
    std::array<double, taps> linear {};
    for (int i = 0; i < taps; ++i)
    {
        double v = 0.0;
        for (int q = 0; q < 512; ++q)
        {
            const int k = q <= 256 ? q : 512 - q;
            v += gains[(size_t) (2 * k)] * std::cos (2.0 * pi * q * (i - 64) / 512.0);
        }
        linear[(size_t) i] = v / 512.0;
    }

    double minTotal = 0.0, linTotal = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        minTotal += static_cast<double> (ns.currentFir[(size_t) i]) * ns.currentFir[(size_t) i];
        linTotal += linear[(size_t) i] * linear[(size_t) i];
    }
    double minPartial = 0.0, linPartial = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        minPartial += static_cast<double> (ns.currentFir[(size_t) i]) * ns.currentFir[(size_t) i];
        linPartial += linear[(size_t) i] * linear[(size_t) i];
        ASSERT_GE (minPartial / minTotal, linPartial / linTotal - 1e-6) << "tap " << i;
    }
    // Front-loaded: nearly all of the energy sits in the first taps.
    double first8 = 0.0;
    for (int i = 0; i < 8; ++i)
        first8 += static_cast<double> (ns.currentFir[(size_t) i]) * ns.currentFir[(size_t) i];
    std::printf ("[ figures  ] energy in the first 8 taps: %.4f\n", first8 / minTotal);
    EXPECT_GT (first8 / minTotal, 0.95);
}

// Filtering is an ordinary convolution with the FIR, summed from tap 0 upward, carried
// across sub-blocks of any length through the history.
TEST_F (FirStage, FilteringIsAConvolutionAcrossSubBlocks)
{
    WhiteNoise noise (71u, 1.0f);
    std::array<float, taps> h {};
    for (auto& v : h)
        v = noise.next() * 0.1f;
    ns.currentFir = h;
    ns.previousFir = h;

    std::vector<float> input (1000);
    for (auto& v : input)
        v = noise.next();

    std::vector<float> output;
    juce::AudioBuffer<float> buffer (2, 64);
    size_t pos = 0;
    for (const int m : { 64, 1, 17, 63, 64, 200, 64, 64 })
    {
        for (int done = 0; done < m;)
        {
            const int sub = std::min (64, m - done);
            for (int i = 0; i < sub; ++i)
            {
                buffer.setSample (0, i, input[pos + (size_t) i]);
                buffer.setSample (1, i, -input[pos + (size_t) i]);
            }
            ns.filterSubBlock (buffer, 2, 0, sub);
            for (int i = 0; i < sub; ++i)
            {
                output.push_back (buffer.getSample (0, i));
                ASSERT_EQ (buffer.getSample (1, i), -buffer.getSample (0, i));
            }
            pos += (size_t) sub;
            done += sub;
        }
    }

    for (size_t n = 0; n < output.size(); ++n)
    {
        float y = 0.0f;
        for (size_t j = 0; j < (size_t) taps; ++j)
            y += h[j] * (n >= j ? input[n - j] : 0.0f);
        // The crossfade of two equal sums: (1 - w) y + w y, which is y up to one rounding.
        ASSERT_NEAR (output[n], y, 4e-7f * std::max (1.0f, std::abs (y))) << "sample " << n;
    }
}

// Sub-block crossfade from the previous FIR to the new one: sample 0 is the old FIR's
// alone, the last sample the new one's, with a smoothstep in between.
TEST_F (FirStage, CrossfadeWeights)
{
    EXPECT_EQ (NoiseSuppressor::crossfadeWeight (0, 1), 1.0f);
    EXPECT_EQ (NoiseSuppressor::crossfadeWeight (0, 64), 0.0f);
    EXPECT_EQ (NoiseSuppressor::crossfadeWeight (63, 64), 1.0f);
    const float u = 32.0f / 63.0f;
    EXPECT_EQ (NoiseSuppressor::crossfadeWeight (32, 64), (3.0f - 2.0f * u) * (u * u));
    EXPECT_NEAR (NoiseSuppressor::crossfadeWeight (32, 64), 0.5119, 1e-4);

    // Through the filter: old FIR = unit impulse, new FIR = 0, so sample i is (1 - w) x.
    for (const int m : { 1, 2, 64 })
    {
        SCOPED_TRACE (testing::Message() << "m = " << m);
        ns.resetFirToIdentity();
        ns.currentFir.fill (0.0f);
        juce::AudioBuffer<float> buffer (1, m);
        for (int i = 0; i < m; ++i)
            buffer.setSample (0, i, 0.25f + 0.01f * static_cast<float> (i));
        juce::AudioBuffer<float> in;
        in.makeCopyOf (buffer);
        ns.filterSubBlock (buffer, 1, 0, m);
        for (int i = 0; i < m; ++i)
        {
            const float uu = m > 1 ? static_cast<float> (i) / static_cast<float> (m - 1) : 1.0f;
            const float w = (3.0f - 2.0f * uu) * (uu * uu);
            ASSERT_EQ (buffer.getSample (0, i), (1.0f - w) * in.getSample (0, i) + w * 0.0f) << "sample " << i;
        }
    }
}

TEST_F (FirStage, HistoryIndexMovesBackwardsAndWrapsAfter128Samples)
{
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, static_cast<float> (i + 1));
        buffer.setSample (1, i, static_cast<float> (-(i + 1)));
    }
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (buffer);

    ns.feedDelayLines (buffer, 2, 0, 1);
    EXPECT_EQ (ns.delayWriteIndex[0], 127);
    EXPECT_EQ (ns.delayLine[0][127], 1.0f);
    EXPECT_EQ (ns.delayLine[1][127], -1.0f);

    ns.feedDelayLines (buffer, 2, 1, 63);
    EXPECT_EQ (ns.delayWriteIndex[0], 64);
    // Feeding leaves the audio alone.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), copy.getSample (ch, i));

    ns.filterSubBlock (buffer, 2, 0, 64);
    EXPECT_EQ (ns.delayWriteIndex[0], 0);
    EXPECT_EQ (ns.delayWriteIndex[1], 0);

    // The newest sample sits at the write index and the one j samples older at index + j.
    EXPECT_EQ (ns.delayLine[0][0], 64.0f);
    EXPECT_EQ (ns.delayLine[0][1], 63.0f);
    EXPECT_EQ (ns.delayLine[0][64], 64.0f);
    EXPECT_EQ (ns.delayLine[0][127], 1.0f);
}

// After a pass-through sub-block both FIRs are unit impulses, so the next active
// sub-block starts from the unfiltered signal.
TEST_F (FirStage, ResetToIdentityAndPrepareClearTheState)
{
    const auto gains = constantGain (0.5f);
    ns.designMinimumPhaseFir (gains.data());
    ns.designMinimumPhaseFir (gains.data());
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 5, 1.0f);
    ns.filterSubBlock (buffer, 2, 0, 64);

    ns.resetFirToIdentity();
    std::array<float, taps> impulse {};
    impulse[0] = 1.0f;
    EXPECT_EQ (ns.currentFir, impulse);
    EXPECT_EQ (ns.previousFir, impulse);

    prepared.processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (ns.currentFir, impulse);
    EXPECT_EQ (ns.previousFir, impulse);
    EXPECT_EQ (ns.delayWriteIndex[0], 0);
    for (const float v : ns.delayLine[0])
        ASSERT_EQ (v, 0.0f);
}
