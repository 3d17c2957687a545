// The per-sample stage (Gate C, Gate B, their factors, the tail) against a plain
// transcription of its arithmetic, one sample at a time, with every logarithm and
// exponential taken: the processor's output must be the same bit for bit. The stage
// runs its gates over stretches of samples and leaves out logarithms and exponentials
// whose outcome is certain; this test makes sure that changes nothing, with signals that
// sweep slowly across every threshold and bound, in blocks of many sizes.

#include "FloatMath.h"
#include "PlainGateB.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace quorvane_test;

namespace
{
    namespace reference
    {
        float coefficient (double tauSeconds, double sampleRate)
        {
            const auto samples = static_cast<float> (tauSeconds * sampleRate);
            return floatmath::exp (-1.0f / samples);
        }

        float gain (float db)
        {
            return db <= -120.0f ? 0.0f : floatmath::exp (db * 0.115129255f);
        }

        template <int N>
        float table (float x, const float (&xs)[N], const float (&ys)[N])
        {
            if (x <= xs[0])
                return ys[0];
            if (x >= xs[N - 1])
                return ys[N - 1];
            int k = 1;
            while (xs[k] < x)
                ++k;
            return (x - xs[k - 1]) / (xs[k] - xs[k - 1]) * (ys[k] - ys[k - 1]) + ys[k - 1];
        }

        struct GateC
        {
            double sr;
            float power = 0.0f, gain1 = 0.0f, gain2 = 0.0f, hold1 = 0.0f, hold2 = 0.0f;
            bool open = false;

            static constexpr float tx[9] { 0.0f, 0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.95f, 1.0f };
            static constexpr float ty[9] { -77.63f, -74.33f, -71.6506f, -62.8319f, -47.9781f, -31.7644f, -18.7488f, -14.33f, -9.68f };
            static constexpr float fx[10] { 0.0f, 0.1f, 0.195f, 0.25f, 0.3f, 0.35f, 0.4f, 0.5f, 0.75f, 1.0f };
            static constexpr float fy[10] { -34.5f, -45.95f, -55.98f, -62.02f, -67.67f, -73.46f, -79.39f, -91.72f, -120.0f, -120.0f };
            static constexpr float ox[5] { 0.1f, 0.25f, 0.5f, 0.75f, 0.9f };
            static constexpr float A[5] { 1.0616f, 1.1679f, 1.1679f, 1.1679f, 1.1572f };
            static constexpr float Eo[5] { -7.5225f, -13.175f, -12.1656f, -10.8056f, -9.2969f };
            static constexpr float Ec[5] { -7.3844f, -13.1538f, -12.155f, -10.8056f, -9.2756f };
            static constexpr float Fo[5] { 5.5994f, 5.4613f, 5.0788f, 4.5688f, 4.0588f };
            static constexpr float Fc[5] { 5.5994f, 5.3231f, 4.9194f, 4.3775f, 3.8569f };
            static constexpr float Do[5] { 7.8094f, 7.5438f, 6.97f, 6.205f, 5.4931f };
            static constexpr float Dc[5] { 7.3206f, 6.9806f, 6.4494f, 5.7375f, 5.0894f };

            static float threshold (float x) { return table (x, tx, ty); }
            static float floorDb (float x) { return table (x, fx, fy); }
            static float offset (float x, const float (&t)[5]) { return table (x, ox, t); }

            static float map (float level, float lo, float outLo, float hi, float outHi)
            {
                const float t = std::clamp ((level - lo) / std::max (hi - lo, 0.000001f), 0.0f, 1.0f);
                return (outHi - outLo) * t + outLo;
            }

            static float curve (float e, float x, bool isOpen)
            {
                const float T = threshold (x);
                const float ref = isOpen ? T : offset (x, A) + T;
                const float kD = offset (x, isOpen ? Do : Dc) + ref;
                const float kF = offset (x, isOpen ? Fo : Fc) + ref;
                const float kE = offset (x, isOpen ? Eo : Ec) + ref;
                const float kG = kE - 12.0f;
                if (e >= kD + 1.0f) return 0.0f;
                if (e >= kD) return map (e, kD, -0.0873f, kD + 1.0f, 0.0f);
                if (e >= kF) return map (e, kF, -0.9151f, kD, -0.0873f);
                if (e >= ref) return map (e, ref, -6.0206f, kF, -0.9151f);
                if (e >= kE) return map (e, kE, -20.0f, ref, -6.0206f);
                if (e >= kG) return map (e, kG, -40.0f, kE, -20.0f);
                return std::max ((e - kG) * 1.6f - 40.0f, -120.0f);
            }

            static float curveWithFloor (float e, float x, bool isOpen)
            {
                const float v = curve (e, x, isOpen);
                const float u = std::clamp ((-77.0f - e) / 2.5f, 0.0f, 1.0f);
                const float s = (3.0f - (u + u)) * (u * u);
                return std::clamp ((floorDb (x) - v) * s + v, -120.0f, 0.0f);
            }

            void update (float peak, float x)
            {
                const float S = std::clamp ((x - 0.5f) * 2.0f, 0.0f, 1.0f);
                const float p = peak * peak;
                const float c = p > power ? coefficient (0.016, sr)
                                          : coefficient (static_cast<double> (13.5f - 3.7f * S * S) * 0.001, sr);
                power = c * power + (1.0f - c) * p;
                const float e = power <= 1e-14f ? -120.0f : 10.0f * floatmath::log10 (power) + 3.3068f;

                if (x <= 0.0001f)
                {
                    gain1 = gain2 = 0.0f;
                    open = e > threshold (0.0f);
                    hold1 = hold2 = 0.0f;
                    return;
                }

                const float T = threshold (x);
                const bool wasOpen = open;
                if (! wasOpen)
                    open = e >= (T + offset (x, A)) + offset (x, Fc);
                else
                    open = ! (e <= offset (x, Eo) + T);

                const float curve1 = curve (e, x, open);
                const float curve2 = curveWithFloor (e, x, open);
                if (wasOpen && ! open)
                {
                    hold1 += curve (e, x, true) - curve1;
                    hold2 += curveWithFloor (e, x, true) - curve2;
                }
                gain1 = std::clamp (curve1 + hold1, -120.0f, 0.0f);
                gain2 = std::clamp (curve2 + hold2, -120.0f, 0.0f);

                const float decay = coefficient (0.0004, sr);
                hold1 *= decay;
                hold2 *= decay;
                if (std::abs (hold1) < 0.00001f) hold1 = 0.0f;
                if (std::abs (hold2) < 0.00001f) hold2 = 0.0f;
            }
        };

        struct Settings
        {
            float gate, tight;
            bool tail;
            float tailLength;
        };

        // The per-sample stage over a whole signal (in place), with the activity of
        // every block of blockSize samples.
        void run (juce::AudioBuffer<float>& signal, const Settings& s, double sr, int blockSize,
                  std::vector<std::pair<bool, bool>>& activity)
        {
            // The block runs with denormals flushed; so does the reference.
            const juce::ScopedNoDenormals noDenormals;
            GateC gateC { sr };
            PlainGateB gateB { sr };
            float tailGain = 1.0f;
            const float tailMs = std::min (std::max (s.tailLength, 0.0f), 1000.0f);
            const float cFast = coefficient (0.002, sr);
            const float cTail = coefficient (static_cast<double> (std::max (tailMs * 0.001f, 0.001f)), sr);
            const int C = signal.getNumChannels();

            for (int start = 0; start < signal.getNumSamples(); start += blockSize)
            {
                bool bActive = false, cActive = false;
                for (int i = start; i < std::min (start + blockSize, signal.getNumSamples()); ++i)
                {
                    float x[2] {}, f = 0.0f;
                    for (int ch = 0; ch < C; ++ch)
                    {
                        x[ch] = signal.getSample (ch, i);
                        f = std::max (f, std::abs (x[ch]));
                    }
                    gateC.update (f, s.tight);
                    const float g1 = gateC.gain1, g2 = gateC.gain2;
                    const float d1 = gain (g1), z = gain (g2 - g1);
                    float peak = 0.0f, sum = 0.0f;
                    for (int ch = 0; ch < C; ++ch)
                    {
                        const float y = d1 * x[ch];
                        peak = std::max (peak, std::abs (y));
                        sum += y * y;
                    }
                    const float gB = gateB.update (std::sqrt (sum / static_cast<float> (std::max (C, 1))), peak, s.gate);
                    const float b = s.gate <= 0.0001f ? 1.0f : gain (gB);
                    cActive = cActive || (s.tight > 0.0001f && (g1 < -0.25f || g2 - g1 < -0.25f));
                    bActive = bActive || (s.gate > 0.0001f && gB < -0.25f);

                    const float G = (b * d1) * z;
                    if (! s.tail || G >= tailGain)
                        tailGain = G;
                    else
                    {
                        const float c = tailGain > 0.12589253f ? cFast : cTail;
                        tailGain = c * tailGain + (1.0f - c) * G;
                    }
                    for (int ch = 0; ch < C; ++ch)
                        signal.setSample (ch, i, x[ch] * tailGain);
                }
                activity.emplace_back (bActive, cActive);
            }
        }
    }

    // Tones and noise whose level sweeps slowly (about 0.02 dB per sample at the slowest)
    // from -150 dB up to full scale and back, with stretches of digital silence, steady
    // levels and sudden jumps: every detector crosses every threshold and every bound of
    // the stage in both directions, and lingers near each.
    juce::AudioBuffer<float> sweepSignal (int channels, int total, std::uint32_t seed)
    {
        juce::AudioBuffer<float> b (channels, total);
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int i = 0; i < total; ++i)
        {
            const double t = static_cast<double> (i) / total;
            // Up and down twice, with plateaus, in dB.
            double db = -150.0 + 150.0 * (0.5 - 0.5 * std::cos (4.0 * M_PI * t));
            if ((i / 4000) % 7 == 3)
                db = -60.0;       // a steady stretch
            const bool silent = (i / 3000) % 11 == 5;
            const bool jump = (i / 1500) % 13 == 7;
            const float amplitude = silent ? 0.0f : static_cast<float> (std::pow (10.0, (jump ? db + 40.0 : db) / 20.0));
            for (int ch = 0; ch < channels; ++ch)
            {
                const float tone = static_cast<float> (std::sin (2.0 * M_PI * (220.0 + 110.0 * ch) * i / 48000.0));
                b.setSample (ch, i, std::min (amplitude, 1.0f) * (0.7f * tone + 0.3f * noise (rng)));
            }
        }
        return b;
    }

    struct StageCase
    {
        const char* name;
        reference::Settings settings;
        int channels;
        int blockSize;
        double rate;
    };

    class PerSampleStageReference : public testing::TestWithParam<StageCase>
    {
    };
}

TEST_P (PerSampleStageReference, ProcessorOutputAndFlagsAreTheReferenceBitForBit)
{
    const auto& c = GetParam();
    auto p = std::make_unique<QuorvaneAudioProcessor>();
    setAllAmountsOff (*p);
    setRaw (*p, ParameterIds::gate, c.settings.gate);
    setRaw (*p, ParameterIds::tight, c.settings.tight);
    setRaw (*p, ParameterIds::tail, c.settings.tail ? 1.0f : 0.0f);
    setRaw (*p, ParameterIds::tailLength, c.settings.tailLength);
    prepare (*p, c.rate, c.blockSize, c.channels);

    // The raw values as the processor reads them (after the parameters' step snapping).
    reference::Settings s = c.settings;
    s.gate = getRaw (*p, ParameterIds::gate);
    s.tight = getRaw (*p, ParameterIds::tight);
    s.tailLength = getRaw (*p, ParameterIds::tailLength);

    const int total = 120000;
    auto signal = sweepSignal (c.channels, total, 97u);
    juce::AudioBuffer<float> expected;
    expected.makeCopyOf (signal);
    std::vector<std::pair<bool, bool>> activity;
    reference::run (expected, s, c.rate, c.blockSize, activity);

    juce::MidiBuffer midi;
    size_t block = 0;
    int activeBlocks = 0;
    for (int start = 0; start < total; start += c.blockSize, ++block)
    {
        const int n = std::min (c.blockSize, total - start);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), c.channels, start, n);
        p->processBlock (view, midi);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = start; i < start + n; ++i)
                ASSERT_EQ (bitsOf (signal.getSample (ch, i)), bitsOf (expected.getSample (ch, i)))
                    << "channel " << ch << ", sample " << i << ": " << signal.getSample (ch, i) << " vs "
                    << expected.getSample (ch, i);
        ASSERT_EQ (p->gateBActive.load(), activity[block].first) << "block " << block;
        ASSERT_EQ (p->gateCActive.load(), activity[block].second) << "block " << block;
        activeBlocks += activity[block].first || activity[block].second ? 1 : 0;
    }
    // The gates did work on this signal (when they were on at all).
    if (s.gate > 0.0001f || s.tight > 0.0001f)
    {
        EXPECT_GT (activeBlocks, 3);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Settings, PerSampleStageReference,
    testing::Values (StageCase { "Defaults", { 0.35f, 0.0f, false, 85.0f }, 2, 512, 48000.0 },
                     StageCase { "DefaultsMonoOddBlocks", { 0.35f, 0.0f, false, 85.0f }, 1, 37, 48000.0 },
                     StageCase { "GateBLowest", { 0.001f, 0.0f, false, 85.0f }, 2, 100, 44100.0 },
                     StageCase { "GateBHigh", { 0.9f, 0.0f, false, 85.0f }, 2, 64, 96000.0 },
                     StageCase { "GateCOnly", { 0.0f, 0.5f, false, 85.0f }, 2, 512, 48000.0 },
                     StageCase { "GateCLow", { 0.0f, 0.05f, false, 85.0f }, 2, 1, 48000.0 },
                     StageCase { "GateCFull", { 0.0f, 1.0f, false, 85.0f }, 2, 65, 48000.0 },
                     StageCase { "BothWithTail", { 0.5f, 0.5f, true, 200.0f }, 2, 512, 48000.0 },
                     StageCase { "BothWithShortestTail", { 0.35f, 0.8f, true, 0.0f }, 1, 4096, 8000.0 },
                     StageCase { "BothWithLongestTail", { 0.2f, 0.3f, true, 1000.0f }, 2, 333, 192000.0 },
                     StageCase { "AllOffTailOn", { 0.0f, 0.0f, true, 85.0f }, 2, 128, 48000.0 }),
    [] (const testing::TestParamInfo<StageCase>& info) { return std::string (info.param.name); });
