#include "FloatMath.h"
#include "NoiseSuppressorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <limits>

using namespace suppressortest;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Learns `seconds` of the given signal as the profile.
    void learn (PreparedSuppressor& s, double seconds, const std::function<void (juce::AudioBuffer<float>&, int)>& fill)
    {
        s.ns().learnRequest.store (true);
        s.run (static_cast<int> (seconds * s.ns().suppressorSampleRate), 512, 0.0f, fill);
        s.ns().learnRequest.store (true);
        juce::AudioBuffer<float> empty (2, 0);
        s.runBlock (empty, 0.0f);
        ASSERT_TRUE (s.ns().activeReady);
    }

    // The suppressor's FIR worked in double precision from the gains it is given (513
    // bins of the 1024-point grid), by the real-cepstrum method: the log magnitude of
    // every second bin on a 512-point grid, its real cepstrum folded to a causal one, the
    // exponential of that one's transform, back to an impulse response, whose first 128
    // taps are weighted by the falling half of a 256-point Hann window. Returns the
    // complex response at a frequency. Plain DFTs: slow, but independent of the
    // suppressor's transforms and of its single-precision arithmetic.
    std::complex<double> referenceFirResponse (const float* gains, double hz, double rate)
    {
        constexpr int n = 512;
        using Values = std::vector<std::complex<double>>;
        // Radix-2 transform in place; sign +1 is the inverse (scaled by 1/n), -1 the forward.
        const auto transform = [] (Values& x, int sign) {
            for (size_t i = 1, j = 0; i < x.size(); ++i)
            {
                size_t bit = x.size() >> 1;
                for (; j & bit; bit >>= 1)
                    j ^= bit;
                j ^= bit;
                if (i < j)
                    std::swap (x[i], x[j]);
            }
            for (size_t length = 2; length <= x.size(); length <<= 1)
                for (size_t start = 0; start < x.size(); start += length)
                    for (size_t k = 0; k < length / 2; ++k)
                    {
                        const auto w = std::polar (1.0, sign * 2.0 * pi * static_cast<double> (k) / static_cast<double> (length));
                        const auto u = x[start + k], v = x[start + k + length / 2] * w;
                        x[start + k] = u + v;
                        x[start + k + length / 2] = u - v;
                    }
            if (sign > 0)
                for (auto& v : x)
                    v /= static_cast<double> (x.size());
        };
        Values x (n);
        for (int q = 0; q <= n / 2; ++q)
            x[(size_t) q] = std::log (std::max (static_cast<double> (gains[2 * q]), 1e-7));
        for (int q = n / 2 + 1; q < n; ++q)
            x[(size_t) q] = x[(size_t) (n - q)];
        transform (x, +1);
        for (int q = 0; q < n; ++q)
            x[(size_t) q] = q == 0 || q == n / 2 ? x[(size_t) q].real() : (q < n / 2 ? 2.0 * x[(size_t) q].real() : 0.0);
        transform (x, -1);
        for (auto& v : x)
            v = std::exp (v);
        transform (x, +1);
        std::complex<double> response;
        for (int tap = 0; tap < 128; ++tap)
        {
            const double fade = 0.5 - 0.5 * std::cos ((tap + 128) * 2.0 * pi / 255.0);
            response += x[(size_t) tap].real() * fade * std::polar (1.0, -2.0 * pi * hz * tap / rate);
        }
        return response;
    }

    bool buffersBitEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
}

//==============================================================================
TEST (NoiseSuppressorCurve, FactorAndFloorAtTheSegmentEnds)
{
    struct Case { float s; float factor; float floorDb; };
    for (const auto c : { Case { 0.0f, 0.0f, 0.0f }, Case { -0.5f, 0.0f, 0.0f },
                          Case { 1.0f / 3.0f, 1.0f, -12.0f }, Case { 2.0f / 3.0f, 1.5f, -20.0f },
                          Case { 1.0f, 2.5f, -30.0f }, Case { 1.0f / 6.0f, 0.5f, -6.0f } })
    {
        SCOPED_TRACE (testing::Message() << "s = " << c.s);
        const auto r = NoiseSuppressor::overSubtractionFor (c.s);
        EXPECT_EQ (r.factor, c.factor);
        EXPECT_EQ (r.floorDb, c.floorDb);
        EXPECT_EQ (r.floorGain, floatmath::exp10 (c.floorDb / 20.0f));
    }
    EXPECT_NEAR (NoiseSuppressor::overSubtractionFor (1.0f).floorGain, 0.0316228f, 1e-6f);
}

// F and the floor are continuous and move one way as the amount rises.
TEST (NoiseSuppressorCurve, ContinuousAndMonotonic)
{
    auto previous = NoiseSuppressor::overSubtractionFor (0.0f);
    for (int i = 1; i <= 3000; ++i)
    {
        const auto r = NoiseSuppressor::overSubtractionFor (static_cast<float> (i) / 3000.0f);
        ASSERT_GE (r.factor, previous.factor) << i;
        ASSERT_LE (r.floorDb, previous.floorDb) << i;
        ASSERT_LT (r.factor - previous.factor, 0.0011f) << i;
        ASSERT_LT (previous.floorDb - r.floorDb, 0.013f) << i;
        previous = r;
    }
}

TEST (NoiseSuppressorCurve, SubtractionGain)
{
    struct Case { float power; float profile; float factor; float gain; };
    for (const auto c : { Case { 10.0f, 4.0f, 2.5f, 0.0f },      // exactly F times the profile
                          Case { 9.0f, 4.0f, 2.5f, 0.0f },       // below it
                          Case { 20.0f, 4.0f, 2.5f, std::sqrt (0.5f) },
                          Case { 0.0f, 0.0f, 2.5f, 1.0f },       // silence over an empty profile
                          Case { 5.0f, 0.0f, 2.5f, 1.0f },
                          Case { 0.0f, 1.0f, 1.0f, 0.0f } })
        EXPECT_EQ (NoiseSuppressor::subtractionGain (c.power, c.profile, c.factor), c.gain)
            << c.power << " " << c.profile << " " << c.factor;

    // A bin's power counts as at least 1e-30: of a silent bin (or one below that), a
    // profile of 4e-31 takes 40 %, leaving a gain of sqrt (0.6).
    for (const float power : { 0.0f, 1e-31f, 1e-30f })
        EXPECT_NEAR (NoiseSuppressor::subtractionGain (power, 4e-31f, 1.0f), 0.7745967f, 1e-5f) << power;
}

TEST (NoiseSuppressorCurve, TargetIsTheThreeBinMeanHeldBetweenFloorAndOne)
{
    const float floorGain = NoiseSuppressor::overSubtractionFor (1.0f).floorGain;
    std::array<float, noiseProfileBins> raw {}, target {};

    // All zero: every bin sits on the floor, never below it.
    NoiseSuppressor::computeTargetGain (raw.data(), floorGain, target.data());
    for (const float t : target)
        ASSERT_EQ (t, floorGain);

    WhiteNoise noise (23u, 0.5f);
    for (auto& r : raw)
        r = 0.5f + noise.next();
    raw[0] = 0.0f;
    raw[1] = 0.9f;
    raw[511] = 1.0f;
    raw[512] = 1.0f;
    NoiseSuppressor::computeTargetGain (raw.data(), floorGain, target.data());
    for (int k = 0; k < noiseProfileBins; ++k)
    {
        const float mean = (raw[(size_t) std::max (k - 1, 0)] + raw[(size_t) k] + raw[(size_t) std::min (k + 1, 512)]) / 3.0f;
        ASSERT_EQ (target[(size_t) k], std::min (std::max (mean, floorGain), 1.0f)) << k;
        ASSERT_GE (target[(size_t) k], floorGain);
        ASSERT_LE (target[(size_t) k], 1.0f);
    }
    // The edges count their own bin twice.
    EXPECT_EQ (target[0], (0.0f + 0.0f + 0.9f) / 3.0f);
    EXPECT_EQ (target[512], 1.0f);
}

TEST (NoiseSuppressorCurve, OnsetNeedsBothTheJumpAndThePowerOverTheProfile)
{
    struct Case { const char* name; bool valid; float energy; float history; double frame; double profile; bool onset; };
    const float e = 1e-3f;
    for (const auto c : {
             Case { "both", true, e, e / 10.0f, 100.0, 1.0, true },
             Case { "jump just over 9 dB", true, e, e / 8.0f, 100.0, 1.0, true },
             Case { "jump under 9 dB", true, e, e / 7.9f, 100.0, 1.0, false },
             Case { "steady, however loud", true, 1.0f, 1.0f, 1e12, 1.0, false },
             Case { "frame just over 12 dB", true, e, e / 10.0f, 16.0, 1.0, true },
             Case { "frame under 12 dB", true, e, e / 10.0f, 15.8, 1.0, false },
             Case { "no history yet", false, e, 0.0f, 100.0, 1.0, false },
             Case { "no energy", true, 0.0f, 0.0f, 100.0, 1.0, false },
             Case { "empty profile", true, e, 0.0f, 1.0, 0.0, true },
             Case { "silent frame, empty profile", true, e, 0.0f, 0.0, 0.0, false },
             // Energies count as at least 1e-20, profile sums as at least 1e-30.
             Case { "from nothing to 1e-19, 10 dB over the energy floor", true, 1e-19f, 0.0f, 100.0, 1.0, true },
             Case { "from nothing to 7e-20, 8.5 dB over the energy floor", true, 7e-20f, 0.0f, 100.0, 1.0, false },
             Case { "from under the floor to 1e-19", true, 1e-19f, 1e-22f, 100.0, 1.0, true },
             Case { "frame of 1e-28 over an empty profile, 20 dB over its floor", true, e, e / 10.0f, 1e-28, 0.0, true },
             Case { "frame of 1e-29 over an empty profile, 10 dB over its floor", true, e, e / 10.0f, 1e-29, 0.0, false } })
        EXPECT_EQ (isOnset (c.valid, c.energy, c.history, c.frame, c.profile), c.onset) << c.name;
}

TEST (NoiseSuppressorCurve, LowBinLimitAndRingLengthFollowTheRate)
{
    struct Case { double rate; int kLow; int ring; };
    for (const auto c : { Case { 8000.0, 20, 128 }, Case { 4000.0, 20, 128 }, Case { 44100.0, 4, 397 },
                          Case { 48000.0, 4, 432 }, Case { 96000.0, 2, 864 }, Case { 192000.0, 1, 1728 },
                          Case { 153600.0, 1, 1382 }, Case { 384000.0, 1, 2048 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");
        PreparedSuppressor s (c.rate);
        EXPECT_EQ (NoiseSuppressor::lowBinLimit (s.ns().suppressorSampleRate), c.kLow);
        EXPECT_EQ (s.ns().energyRingLength, c.ring);
    }
}

//==============================================================================
// With a ready profile, hiss at 0 and a smoothed amount of 0 the audio passes bit for bit
// (learning meanwhile does not change that either).
TEST (NoiseSuppressorProcessing, PassThroughIsBitExact)
{
    PreparedSuppressor s;
    s.ns().writePendingProfile (flatProfile (5.0f), true, 1.0f);
    s.ns().learnRequest.store (true);
    WhiteNoise noise (29u, 0.8f);
    juce::AudioBuffer<float> in, expected;
    s.run (48000, 480, 0.0f, [&] (juce::AudioBuffer<float>& b, int)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, noise.next());
        expected.makeCopyOf (b);
    }, [&] (const juce::AudioBuffer<float>& b, int first)
    {
        ASSERT_TRUE (buffersBitEqual (b, expected)) << "block at " << first;
    });
    EXPECT_TRUE (s.ns().activeReady);
    EXPECT_TRUE (s.ns().learning.load());
    EXPECT_EQ (s.ns().smoothedAmount, 0.0f);
}

// Turning the amount from 1 to 0 fades F and the floor with the 25 ms smoothing and
// switches to pass-through once the smoothed amount reaches 0.0001, about 230 ms later.
TEST (NoiseSuppressorProcessing, AmountToZeroFadesThenPassesThrough)
{
    PreparedSuppressor s;
    auto noise = std::make_shared<WhiteNoise> (31u, 0.05f);
    learn (s, 1.0, noiseOnBoth (noise));
    s.run (24000, 64, 1.0f, noiseOnBoth (noise));
    ASSERT_EQ (s.ns().smoothedAmount, 1.0f);

    juce::AudioBuffer<float> expected;
    int firstPassThrough = -1;
    float previousAmount = 1.0f;
    s.run (24000, 64, 0.0f, [&] (juce::AudioBuffer<float>& b, int first)
    {
        noiseOnBoth (noise) (b, first);
        expected.makeCopyOf (b);
    }, [&] (const juce::AudioBuffer<float>& b, int first)
    {
        const float amount = s.ns().smoothedAmount;
        ASSERT_LE (amount, previousAmount);
        previousAmount = amount;
        const bool passed = buffersBitEqual (b, expected);
        if (firstPassThrough < 0)
        {
            // Active exactly while the smoothed amount is above 0.0001.
            ASSERT_EQ (passed, amount <= 0.0001f) << "block at " << first << ", amount " << amount;
            if (passed)
                firstPassThrough = first;
        }
        else
        {
            ASSERT_TRUE (passed) << "block at " << first;
        }
    });
    ASSERT_GE (firstPassThrough, 0);
    const double ms = 1000.0 * (firstPassThrough + 64) / 48000.0;
    EXPECT_NEAR (ms, 230.3, 2.0);
}

// The smoothed amount closes on the knob by e^(-64 / 1200) per 64-sample sub-block at
// 48 kHz (25 ms) and lands on it once less than 0.00001 away: after a step from 1 to 0,
// e^(-n / 18.75) first falls under 0.00001 at n = 18.75 ln 100000 = 215.9, so in the
// 216th sub-block. Only once it has landed do F and the floor take the knob's own values
// (F = 2.5 exactly at full amount) and the smoothing step stop being worked out.
TEST (NoiseSuppressorProcessing, SmoothedAmountLandsOnTheKnobWithinAHundredThousandth)
{
    PreparedSuppressor s;
    s.run (48000, NoiseSuppressor::subBlockSize, 1.0f, silence());
    ASSERT_EQ (s.ns().smoothedAmount, 1.0f);

    std::vector<float> amounts;
    s.run (300 * 64, NoiseSuppressor::subBlockSize, 0.0f, silence(),
           [&] (const juce::AudioBuffer<float>&, int) { amounts.push_back (s.ns().smoothedAmount); });
    const auto landed = std::find (amounts.begin(), amounts.end(), 0.0f);
    ASSERT_NE (landed, amounts.end());
    EXPECT_EQ (landed - amounts.begin() + 1, 216);
    EXPECT_NEAR (*(landed - 1), 1.047e-5f, 0.002e-5f); // e^(-215 / 18.75), not yet within reach
    EXPECT_TRUE (std::all_of (landed, amounts.end(), [] (float v) { return v == 0.0f; }));
}

TEST (NoiseSuppressorProcessing, ClearingTheProfileSwitchesToPassThroughAtTheNextBlock)
{
    PreparedSuppressor s;
    auto noise = std::make_shared<WhiteNoise> (37u, 0.05f);
    learn (s, 0.5, noiseOnBoth (noise));
    s.run (4800, 480, 1.0f, noiseOnBoth (noise));

    s.ns().clearPendingProfile();
    juce::AudioBuffer<float> expected;
    s.run (4800, 480, 1.0f, [&] (juce::AudioBuffer<float>& b, int first)
    {
        noiseOnBoth (noise) (b, first);
        expected.makeCopyOf (b);
    }, [&] (const juce::AudioBuffer<float>& b, int first) { ASSERT_TRUE (buffersBitEqual (b, expected)) << first; });
    EXPECT_FALSE (s.ns().activeReady);
}

// Onsets over a signal well above the noise pass one sub-block without suppression;
// the same jump over the noise alone does not count, nor does a steady loud tone.
// The onset compares the 9 ms energy with a history that keeps 0.7 of itself and takes
// 0.3 of the energy once per sub-block, pass-through or not: after a step in a steady
// level, its distance from the new energy shrinks by 0.7 per sub-block.
TEST (NoiseSuppressorProcessing, OnsetHistoryClosesOnTheEnergyBySevenTenthsPerSubBlock)
{
    PreparedSuppressor s;
    std::vector<float> history;
    const auto dc = [] (float level) {
        return [level] (juce::AudioBuffer<float>& b, int) {
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (b.getWritePointer (ch), level, b.getNumSamples());
        };
    };
    s.run (48000, NoiseSuppressor::subBlockSize, 0.0f, dc (0.1f));
    ASSERT_NEAR (s.ns().onsetLevel, 0.01f, 1e-6f);
    // From 0.01 to an energy of 0.04; the 9 ms ring (432 samples) has taken in the new
    // level fully after seven sub-blocks.
    s.run (64 * 20, NoiseSuppressor::subBlockSize, 0.0f, dc (0.2f),
           [&] (const juce::AudioBuffer<float>&, int) { history.push_back (s.ns().onsetLevel); });
    for (size_t k = 8; k + 1 < history.size(); ++k)
        EXPECT_NEAR ((history[k + 1] - 0.04f) / (history[k] - 0.04f), 0.7f, 2e-3f) << "sub-block " << k;
}

// Per sub-block the gains move a quarter of the way to their target, except that below
// 150 Hz (bins 0..4 at 48 kHz) they fall only 8 % of the way, so bass notes do not pump.
TEST (NoiseSuppressorProcessing, GainsMoveAQuarterOfTheWayAndLowBinsFallSlowly)
{
    PreparedSuppressor s;
    learn (s, 0.5, noiseOnBoth (std::make_shared<WhiteNoise> (61u, 0.05f)));
    const auto silence = [] (juce::AudioBuffer<float>& b, int) { b.clear(); };
    // Silence under a learned profile, at full amount: every target is the -30 dB floor.
    s.run (48000, NoiseSuppressor::subBlockSize, 1.0f, silence);
    const double floorGain = std::pow (10.0, -30.0 / 20.0);
    ASSERT_NEAR (s.ns().smoothedGain[200], floorGain, 1e-6);

    struct Case { float from; int bin; double expected; };
    const Case cases[] = {
        { 1.0f, 0, 1.0 - 0.08 * (1.0 - floorGain) }, { 1.0f, 4, 1.0 - 0.08 * (1.0 - floorGain) },
        { 1.0f, 5, 1.0 - 0.25 * (1.0 - floorGain) }, { 1.0f, 300, 1.0 - 0.25 * (1.0 - floorGain) },
        { 0.0f, 0, 0.25 * floorGain },               { 0.0f, 300, 0.25 * floorGain },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "from " << c.from << ", bin " << c.bin);
        s.ns().smoothedGain.fill (c.from);
        s.run (NoiseSuppressor::subBlockSize, NoiseSuppressor::subBlockSize, 1.0f, silence);
        EXPECT_NEAR (s.ns().smoothedGain[(size_t) c.bin], c.expected, 1e-6);
    }
}

TEST (NoiseSuppressorProcessing, OnsetLetsItsSubBlockThrough)
{
    for (const bool toneBed : { true, false })
    {
        SCOPED_TRACE (toneBed ? "burst over a tone" : "burst over the noise alone");
        PreparedSuppressor s;
        auto& ns = s.ns();
        auto quiet = std::make_shared<WhiteNoise> (41u, 0.001f);
        learn (s, 1.0, noiseOnBoth (quiet));

        WhiteNoise burst (43u, 0.5f);
        const int burstStart = 24000;
        std::array<float, noiseProfileBins> before {};
        std::vector<int> onsetBlocks;

        s.run (burstStart + 640, 64, 1.0f, [&] (juce::AudioBuffer<float>& b, int first)
        {
            before = ns.smoothedGain;
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double t = first + i;
                float v = quiet->next();
                if (toneBed)
                    v += static_cast<float> (0.02 * std::sin (2.0 * pi * 1000.0 * t / 48000.0));
                if (first >= burstStart && first < burstStart + 64)
                    v += burst.next();
                b.setSample (0, i, v);
                b.setSample (1, i, v);
            }
        }, [&] (const juce::AudioBuffer<float>&, int first)
        {
            // An onset sets T to 1 in every bin; each bin then moves by exactly a quarter
            // of its distance to 1.
            int onsetBins = 0;
            for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
                if (ns.smoothedGain[k] == before[k] + 0.25f * (1.0f - before[k]))
                    ++onsetBins;
            if (onsetBins == noiseProfileBins)
                onsetBlocks.push_back (first);
            else
                EXPECT_LT (onsetBins, noiseProfileBins / 2) << "block at " << first;
        });

        // Ignore the start of the tone itself (a real onset).
        onsetBlocks.erase (std::remove_if (onsetBlocks.begin(), onsetBlocks.end(), [] (int b) { return b < 4800; }),
                           onsetBlocks.end());
        if (toneBed)
            EXPECT_EQ (onsetBlocks, std::vector<int> { burstStart });
        else
            EXPECT_TRUE (onsetBlocks.empty());
    }
}

// Stationary noise learned and then suppressed at full amount loses close to the
// floor's 30 dB; broadband signal 40 dB above that noise keeps its level. A pure tone is
// the hard case for a 128-tap FIR: its pass band is only a few bins wide, narrower than
// the filter can resolve, so it loses level (about 4 dB between bins, 15 dB on a bin, at
// full amount), exactly as much as the filter designed from the gains in use gives at
// its frequency, worked here in double precision; still less than the noise around it.
TEST (NoiseSuppressorProcessing, StationaryNoiseIsTakenDownAndLouderSignalsPassAsTheGainsAsk)
{
    constexpr float noiseAmplitude = 0.01f;
    const float noiseRms = noiseAmplitude / std::sqrt (3.0f);
    const float toneAmplitude = noiseRms * 100.0f * std::sqrt (2.0f); // 40 dB over the noise
    constexpr int seconds = 3;
    constexpr size_t from = 48000; // measured after a second of settling

    float noiseLossDb = 0.0f;
    enum class Signal { none, broadband, tone };
    struct Case { const char* name; Signal signal; double hz; };

    for (const auto c : { Case { "noise alone", Signal::none, 0.0 },
                          Case { "broadband signal 40 dB over the noise", Signal::broadband, 0.0 },
                          Case { "tone 40 dB over the noise, between bins", Signal::tone, 997.0 },
                          Case { "tone 40 dB over the noise, on a bin", Signal::tone, 1031.25 } })
    {
        SCOPED_TRACE (c.name);
        PreparedSuppressor s;
        learn (s, 1.0, noiseOnBoth (std::make_shared<WhiteNoise> (47u, noiseAmplitude)));

        WhiteNoise noise (53u, noiseAmplitude);
        WhiteNoise loud (59u, noiseAmplitude * 100.0f);
        std::vector<float> in, out;
        // For a tone: the response the gains in use ask for at its frequency, from the
        // gains of every sub-block over the measured stretch.
        std::complex<double> askedResponse;
        int responsesTaken = 0;
        s.run (seconds * 48000, NoiseSuppressor::subBlockSize, 1.0f, [&] (juce::AudioBuffer<float>& b, int first)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float n = noise.next();
                float v = n;
                if (c.signal == Signal::broadband)
                    v += loud.next();
                else if (c.signal == Signal::tone)
                    v += static_cast<float> (toneAmplitude * std::sin (2.0 * pi * c.hz * (first + i) / 48000.0));
                b.setSample (0, i, v);
                b.setSample (1, i, v);
                in.push_back (v);
            }
        }, [&] (const juce::AudioBuffer<float>& b, int first)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
                out.push_back (b.getSample (0, i));
            if (c.signal == Signal::tone && (size_t) first >= from)
            {
                askedResponse += referenceFirResponse (s.ns().smoothedGain.data(), c.hz, 48000.0);
                ++responsesTaken;
            }
        });

        if (c.signal == Signal::none)
        {
            const float lossDb = toDb (rms (in, from) / rms (out, from));
            noiseLossDb = lossDb;
            std::printf ("[ figures  ] %s at full amount: %.2f dB down\n", c.name, lossDb);
            EXPECT_GT (lossDb, 23.0f);
            EXPECT_LT (lossDb, 30.5f); // T never goes below the floor
        }
        else if (c.signal == Signal::broadband)
        {
            const float changeDb = toDb (rms (out, from) / rms (in, from));
            std::printf ("[ figures  ] %s: level change %.3f dB\n", c.name, changeDb);
            EXPECT_NEAR (changeDb, 0.0f, 0.5f);
        }
        else
        {
            // The tone's amplitude, by projection onto it.
            auto toneLevel = [&] (const std::vector<float>& x)
            {
                double cs = 0.0, sn = 0.0;
                for (size_t i = from; i < x.size(); ++i)
                {
                    const double phase = 2.0 * pi * c.hz * static_cast<double> (i) / 48000.0;
                    cs += x[i] * std::cos (phase);
                    sn += x[i] * std::sin (phase);
                }
                return static_cast<float> (std::hypot (cs, sn));
            };
            const float toneChangeDb = toDb (toneLevel (out) / toneLevel (in));
            ASSERT_GT (responsesTaken, 10);
            const double askedDb = 20.0 * std::log10 (std::abs (askedResponse / static_cast<double> (responsesTaken)));
            std::printf ("[ figures  ] %s (%.2f Hz): tone level change %.3f dB, the gains ask for %.3f dB\n", c.name,
                         c.hz, toneChangeDb, askedDb);
            // The tone passes as the gains in use ask, through a 128-tap filter that cannot
            // follow a passband much narrower than its own resolution (about 375 Hz): a
            // tone on a bin is taken down far more than one between bins.
            EXPECT_NEAR (toneChangeDb, askedDb, 0.01);
            // Still, it is kept better than the noise around it.
            ASSERT_GT (noiseLossDb, 0.0f);
            EXPECT_GT (toneChangeDb, -noiseLossDb);
        }
    }
}

// Bad input: a burst of non-finite samples comes out as such, but the suppressor's state
// recovers and the output is finite again once the burst has left the FIR history.
TEST (NoiseSuppressorProcessing, RecoversFromNonFiniteInput)
{
    PreparedSuppressor s;
    auto noise = std::make_shared<WhiteNoise> (59u, 0.05f);
    learn (s, 0.5, noiseOnBoth (noise));
    s.ns().learnRequest.store (true);
    s.run (9600, 64, 1.0f, noiseOnBoth (noise));

    s.run (64, 64, 1.0f, [&] (juce::AudioBuffer<float>& b, int)
    {
        noiseOnBoth (noise) (b, 0);
        b.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
        b.setSample (1, 20, std::numeric_limits<float>::infinity());
        b.setSample (0, 30, -std::numeric_limits<float>::infinity());
    });

    int nonFinite = 0;
    s.run (48000, 64, 1.0f, noiseOnBoth (noise), [&] (const juce::AudioBuffer<float>& b, int first)
    {
        if (first < 2048)
            return;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                nonFinite += std::isfinite (b.getSample (ch, i)) ? 0 : 1;
    });
    EXPECT_EQ (nonFinite, 0);
    EXPECT_TRUE (std::isfinite (s.ns().energyRingSum));
    EXPECT_TRUE (std::isfinite (s.ns().onsetLevel));
    for (const float g : s.ns().smoothedGain)
        ASSERT_TRUE (std::isfinite (g));

    // The learning run skipped the broken frames instead of averaging them in.
    s.ns().learnRequest.store (true);
    s.run (64, 64, 1.0f, noiseOnBoth (noise));
    for (const float p : s.ns().pendingProfile)
        ASSERT_TRUE (std::isfinite (p) && p > 0.0f);
}

// A mono suppressor works on channel 0 alone; K = 1 means the mono mix is that channel.
TEST (NoiseSuppressorProcessing, MonoUsesTheOneChannel)
{
    PreparedSuppressor stereo, mono;
    mono.ns().suppressorChannels = 1;
    for (auto* s : { &stereo, &mono })
        learn (*s, 0.5, noiseOnBoth (std::make_shared<WhiteNoise> (61u, 0.02f)));

    auto noiseA = std::make_shared<WhiteNoise> (67u, 0.02f);
    auto noiseB = std::make_shared<WhiteNoise> (67u, 0.02f);
    std::vector<float> a, b;
    stereo.run (9728, 256, 1.0f, noiseOnBoth (noiseA), [&] (const juce::AudioBuffer<float>& buf, int)
    {
        for (int i = 0; i < buf.getNumSamples(); ++i)
            a.push_back (buf.getSample (0, i));
    });
    juce::AudioBuffer<float> one (1, 256);
    for (int done = 0; done < 9728; done += 256)
    {
        for (int i = 0; i < 256; ++i)
            one.setSample (0, i, noiseB->next());
        mono.runBlock (one, 1.0f);
        for (int i = 0; i < 256; ++i)
            b.push_back (one.getSample (0, i));
    }
    // Identical mono mixes, identical profiles: identical output on channel 0.
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "sample " << i;
}
