// The per-sample stage (Gate C, Gate B, their factors, the tail) against a plain
// transcription of its arithmetic, one sample at a time, with every logarithm and
// exponential taken: the processor's output must be the same bit for bit. The stage
// runs its gates over stretches of samples and leaves out logarithms and exponentials
// whose outcome is certain; this test makes sure that changes nothing, with signals that
// sweep slowly across every threshold and bound, in blocks of many sizes.

#include "BlockFrame.h"
#include "FloatMath.h"
#include "PlainGateB.h"
#include "ProcessorTestSupport.h"
#include "TailStage.h"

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
        // One-pole smoothing coefficient exp(−1/(tau × rate)). The sample count is rounded to
        // float before the exponential, as the stage does. Example: 10 ms at 48000 Hz gives 480
        // samples and exp(−1/480) ≈ 0.99792.
        float coefficient (double tauSeconds, double sampleRate)
        {
            const auto samples = static_cast<float> (tauSeconds * sampleRate);
            return floatmath::exp (-1.0f / samples);
        }

        float gain (float db)
        {
            // Anything at or below levelFloorDb becomes exactly zero, so the floor mutes fully
            // rather than leaving a tiny gain.
            return db <= levelFloorDb ? 0.0f : floatmath::exp (db * dbToGainExponentScale);
        }

        // Piecewise-linear lookup that holds the end values outside xs and expects xs in ascending
        // order. The search stops at the first xs[k] ≥ x, and it must end because x < xs[N−1]
        // here. Example: xs {0, 1}, ys {0, 10} and x = 0.25 give 2.5.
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

        // Gate C from its design constants and tables, every step written out.
        struct GateC
        {
            // power is the smoothed squared peak. gain1 and gain2 are dB gains without and with
            // the floor blend. hold1 and hold2 are dB offsets picked up when the gate closes,
            // which then decay away. open is the hysteresis state.
            double sr;
            float power = 0.0f, gain1 = 0.0f, gain2 = 0.0f, hold1 = 0.0f, hold2 = 0.0f;
            bool open = false;

            // Per-amount offset tables, read through offsetX; the o and c variants are used while
            // open and while closed.
            static constexpr const auto& A = gateCShiftA;
            static constexpr const auto& Eo = gateCKneeEo;
            static constexpr const auto& Ec = gateCKneeEc;
            static constexpr const auto& Fo = gateCKneeFo;
            static constexpr const auto& Fc = gateCKneeFc;
            static constexpr const auto& Do = gateCKneeDo;
            static constexpr const auto& Dc = gateCKneeDc;

            static float threshold (float x) { return table (x, gateCDesign::thresholdX, gateCDesign::thresholdDb); }
            static float floorDb (float x) { return table (x, gateCDesign::floorX, gateCDesign::floorDb); }
            static float offset (float x, const float (&t)[5]) { return table (x, gateCDesign::offsetX, t); }

            static float map (float level, float lo, float outLo, float hi, float outHi)
            {
                // Denominator floored at narrowestSpanDb so that knees lying on top of each other
                // never divide by zero; t is clamped, so output stays between outLo and outHi.
                const float t = std::clamp ((level - lo) / std::max (hi - lo, gateCDesign::narrowestSpanDb), 0.0f, 1.0f);
                return (outHi - outLo) * t + outLo;
            }

            // Knees sit at threshold T while open, or T plus shift A while closed, each offset by
            // its own table. The level is tested from the top down, and the first knee it reaches
            // picks the segment. Below knee G the slope falls until it meets levelFloorDb.
            static float curve (float e, float x, bool isOpen)
            {
                using namespace gateCDesign;
                const float T = threshold (x);
                const float ref = isOpen ? T : offset (x, A) + T;
                const float kD = offset (x, isOpen ? Do : Dc) + ref;
                const float kF = offset (x, isOpen ? Fo : Fc) + ref;
                const float kE = offset (x, isOpen ? Eo : Ec) + ref;
                const float kG = kE - kneeGBelowEDb;
                if (e >= kD + kneeDWidthDb) return 0.0f;
                if (e >= kD) return map (e, kD, kneeDGainDb, kD + kneeDWidthDb, 0.0f);
                if (e >= kF) return map (e, kF, kneeFGainDb, kD, kneeDGainDb);
                if (e >= ref) return map (e, ref, referenceGainDb, kF, kneeFGainDb);
                if (e >= kE) return map (e, kE, kneeEGainDb, ref, referenceGainDb);
                if (e >= kG) return map (e, kG, kneeGGainDb, kE, kneeEGainDb);
                return std::max ((e - kG) * belowKneeGSlope + kneeGGainDb, levelFloorDb);
            }

            static float curveWithFloor (float e, float x, bool isOpen)
            {
                using namespace gateCDesign;
                const float v = curve (e, x, isOpen);
                const float u = std::clamp ((blendStartDb - e) / blendWidthDb, 0.0f, 1.0f);
                // Smoothstep 3u² − 2u³: u runs from 0 at blendStartDb to 1 a blendWidthDb lower,
                // and u = 0.5 gives a weight of 0.5 toward floorDb(x).
                const float s = (3.0f - (u + u)) * (u * u);
                return std::clamp ((floorDb (x) - v) * s + v, levelFloorDb, 0.0f);
            }

            void update (float peak, float x)
            {
                using namespace gateCDesign;
                // S ramps from 0 at releaseShapingFrom up to 1. It shortens the release to
                // releaseMs − releaseShorteningMs × S² milliseconds, and attack applies while the
                // squared peak is rising.
                const float S = std::clamp ((x - releaseShapingFrom) * releaseShapingPerAmount, 0.0f, 1.0f);
                const float p = peak * peak;
                const float c = p > power ? coefficient (attackSeconds, sr)
                                          : coefficient (static_cast<double> (releaseMs - releaseShorteningMs * S * S) * 0.001, sr);
                power = c * power + (1.0f - c) * p;
                // Power at or below silentPower maps straight to the floor instead of taking the
                // log of zero or a denormal.
                const float e = power <= silentPower ? levelFloorDb : 10.0f * floatmath::log10 (power) + levelOffsetDb;

                // With the amount off, both gains are 0 dB and the holds are cleared, but open
                // still follows the amount-zero threshold so the state is current when the amount
                // rises.
                if (x <= amountOffAtOrBelow)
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
                // On the sample the gate closes, the gap between the open-curve and closed-curve
                // gains goes into the holds, so the applied gain does not jump; the holds then
                // decay.
                if (wasOpen && ! open)
                {
                    hold1 += curve (e, x, true) - curve1;
                    hold2 += curveWithFloor (e, x, true) - curve2;
                }
                gain1 = std::clamp (curve1 + hold1, levelFloorDb, 0.0f);
                gain2 = std::clamp (curve2 + hold2, levelFloorDb, 0.0f);

                const float decay = coefficient (holdDecaySeconds, sr);
                hold1 *= decay;
                hold2 *= decay;
                // Holds smaller than holdFloorDb snap to zero, so they reach exactly zero after a
                // finite number of samples instead of shrinking forever.
                if (std::abs (hold1) < holdFloorDb) hold1 = 0.0f;
                if (std::abs (hold2) < holdFloorDb) hold2 = 0.0f;
            }
        };

        // Values in parameter units, as the processor reads them after snapping.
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
            // Clamped to the range 0 to tailLengthLongestMs. The next line also raises the time to
            // at least shortestTailSeconds, so a 0 ms tail gets the shortest time constant instead
            // of exp(−1/0).
            const float tailMs = std::min (std::max (s.tailLength, 0.0f), tailLengthLongestMs);
            const float cFast = coefficient (TailStage::fastSeconds, sr);
            const float cTail = coefficient (static_cast<double> (std::max (tailMs * 0.001f, TailStage::shortestTailSeconds)), sr);
            const int channelCount = signal.getNumChannels();

            for (int start = 0; start < signal.getNumSamples(); start += blockSize)
            {
                // Flags start false for each block and are ORed sample by sample, matching the
                // processor's per-block flags.
                bool bActive = false, cActive = false;
                for (int i = start; i < std::min (start + blockSize, signal.getNumSamples()); ++i)
                {
                    // Room for two channels; every case uses one or two.
                    float x[2] {}, f = 0.0f;
                    for (int ch = 0; ch < channelCount; ++ch)
                    {
                        x[ch] = signal.getSample (ch, i);
                        f = std::max (f, std::abs (x[ch]));
                    }
                    // Gate C is driven by the peak across all channels.
                    gateC.update (f, s.tight);
                    const float g1 = gateC.gain1, g2 = gateC.gain2;
                    // The second factor is gain(g2 − g1), so applying both factors gives the g2
                    // gain overall.
                    const float gateCFirst = gain (g1), gateCSecond = gain (g2 - g1);
                    float peak = 0.0f, sum = 0.0f;
                    for (int ch = 0; ch < channelCount; ++ch)
                    {
                        const float y = gateCFirst * x[ch];
                        peak = std::max (peak, std::abs (y));
                        sum += y * y;
                    }
                    // Gate B sees the signal after Gate C's first factor: its RMS across channels,
                    // with max(…, 1) guarding the division, and its peak.
                    const float gB = gateB.update (std::sqrt (sum / static_cast<float> (std::max (channelCount, 1))), peak, s.gate);
                    // Gate B's amount off means unity, whatever its detector returned.
                    const float b = s.gate <= amountOffAtOrBelow ? 1.0f : gain (gB);
                    const float active = blockFrame::gateActiveBelowDb;
                    cActive = cActive || (s.tight > amountOffAtOrBelow && (g1 < active || g2 - g1 < active));
                    bActive = bActive || (s.gate > amountOffAtOrBelow && gB < active);

                    // The grouping is fixed because float products depend on order, and the
                    // comparison is bit for bit.
                    const float combined = (b * gateCFirst) * gateCSecond;
                    // The tail lets the gain rise at once. A falling gain is smoothed with the
                    // fast coefficient while it is above TailStage::threshold, then with the
                    // tail-length coefficient.
                    if (! s.tail || combined >= tailGain)
                        tailGain = combined;
                    else
                    {
                        const float c = tailGain > TailStage::threshold ? cFast : cTail;
                        tailGain = c * tailGain + (1.0f - c) * combined;
                    }
                    for (int ch = 0; ch < channelCount; ++ch)
                        signal.setSample (ch, i, x[ch] * tailGain);
                }
                // One entry per block, including a short last block.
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
            // Samples 12000 to 15999, and every 28000 samples after that, hold a steady −60 dB.
            if ((i / 4000) % 7 == 3)
                db = -60.0;       // a steady stretch
            const bool silent = (i / 3000) % 11 == 5;
            const bool jump = (i / 1500) % 13 == 7;
            // The jump stretches sit 40 dB higher; amplitude is capped at 1 below, and 0.7 of tone
            // plus 0.3 of noise keeps each sample within ±1.
            const float amplitude = silent ? 0.0f : static_cast<float> (std::pow (10.0, (jump ? db + 40.0 : db) / 20.0));
            for (int ch = 0; ch < channels; ++ch)
            {
                // 220 Hz on channel 0 and 330 Hz on channel 1, always computed as if at 48000 Hz
                // whatever the case's rate.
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
    // Turns every amount off first, so the stages this test does not model stay out of the output.
    setAllAmountsOff (*p);
    setRaw (*p, ParameterIds::gate, c.settings.gate);
    setRaw (*p, ParameterIds::tight, c.settings.tight);
    setRaw (*p, ParameterIds::tail, c.settings.tail ? 1.0f : 0.0f);
    setRaw (*p, ParameterIds::tailLength, c.settings.tailLength);
    // prepare comes after the values are set, as a host would do it.
    prepare (*p, c.rate, c.blockSize, c.channels);

    // The raw values as the processor reads them (after the parameters' step snapping).
    reference::Settings s = c.settings;
    s.gate = getRaw (*p, ParameterIds::gate);
    s.tight = getRaw (*p, ParameterIds::tight);
    s.tailLength = getRaw (*p, ParameterIds::tailLength);

    const int total = 120000;
    // A fixed seed gives the same noise on every run, so any failure can be reproduced.
    auto signal = sweepSignal (c.channels, total, 97u);
    juce::AudioBuffer<float> expected;
    // The reference works in place, so it needs its own copy of the input.
    expected.makeCopyOf (signal);
    std::vector<std::pair<bool, bool>> activity;
    reference::run (expected, s, c.rate, c.blockSize, activity);

    juce::MidiBuffer midi;
    size_t block = 0;
    int activeBlocks = 0;
    for (int start = 0; start < total; start += c.blockSize, ++block)
    {
        const int n = std::min (c.blockSize, total - start);
        // The view writes through signal's own channel pointers at offset start, so processBlock
        // changes signal in place one block at a time.
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), c.channels, start, n);
        p->processBlock (view, midi);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = start; i < start + n; ++i)
                ASSERT_EQ (bitsOf (signal.getSample (ch, i)), bitsOf (expected.getSample (ch, i)))
                    << "channel " << ch << ", sample " << i << ": " << signal.getSample (ch, i) << " vs "
                    << expected.getSample (ch, i);
        // The flags are checked after every block, against that block's entry from the reference.
        ASSERT_EQ (p->gateBActive.load(), activity[block].first) << "block " << block;
        ASSERT_EQ (p->gateCActive.load(), activity[block].second) << "block " << block;
        activeBlocks += activity[block].first || activity[block].second ? 1 : 0;
    }
    // The gates did work on this signal (when they were on at all).
    if (s.gate > amountOffAtOrBelow || s.tight > amountOffAtOrBelow)
    {
        // More than three active blocks shows the signal actually drove the gates, so matching
        // output is not trivial.
        EXPECT_GT (activeBlocks, 3);
    }
}

// Covers block sizes from 1 to 4096, odd sizes, mono, rates from 8000 to 192000 Hz, tails of 0 and
// 1000 ms, and the tail on with both gates off.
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
