// Every host setting a strict validator tries: each sample rate from 8 kHz to 384 kHz,
// block sizes from 1 to 4096 and blocks that change size from call to call, mono and
// stereo, with the chain at its defaults, with every gate and the tail on, while
// learning a noise profile and while subtracting one. The output must stay finite and
// free of denormals, never rise more than 6 dB above the input, and the audio thread
// must neither allocate nor lock.

#include "ProcessorTestSupport.h"
#include "RealtimeInterceptor.h"
#include "ThreadingTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane_test;
using realtime_check::ScopedArm;

namespace
{
    enum class Chain { defaults, gatesAndTail, suppressorLearning, suppressorActive };

    constexpr int varyingBlocks = 0; // block size 0 in the table: sizes change per call
    constexpr int largestBlock = 4096;

    struct SweepCase
    {
        double rate;
        int blockSize;
        int channels;
        Chain chain;
    };

    std::string sweepName (const SweepCase& c)
    {
        std::string s = "r" + std::to_string ((int) c.rate);
        s += c.blockSize == varyingBlocks ? "_varying" : "_n" + std::to_string (c.blockSize);
        s += c.channels == 1 ? "_mono" : "_stereo";
        switch (c.chain)
        {
            case Chain::defaults: s += "_defaults"; break;
            case Chain::gatesAndTail: s += "_gatesAndTail"; break;
            case Chain::suppressorLearning: s += "_suppressorLearning"; break;
            case Chain::suppressorActive: s += "_suppressorActive"; break;
        }
        return s;
    }

    void PrintTo (const SweepCase& c, std::ostream* os) { *os << sweepName (c); }

    std::vector<SweepCase> sweepCases()
    {
        std::vector<SweepCase> cases;
        for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
            for (int n : { 1, 7, 64, 250, 512, 4096, varyingBlocks })
                for (int channels : { 1, 2 })
                    for (Chain chain : { Chain::defaults, Chain::gatesAndTail, Chain::suppressorLearning, Chain::suppressorActive })
                        cases.push_back ({ rate, n, channels, chain });
        return cases;
    }

    // A host's changing block sizes: empty calls, single samples, odd sizes, sizes that
    // straddle the suppressor's 64-sample sub-blocks, and the largest prepared size.
    int varyingSize (int call)
    {
        static const int sizes[] = { 512, 1, 0, 17, 64, 63, 65, 1000, 3, 4096, 128, 511, 7, 250, 2048, 1 };
        return sizes[call % (int) std::size (sizes)];
    }

    // Noise under tone bursts at several levels and frequencies, with stretches of digital
    // silence between them (40 ms segments at any rate).
    juce::AudioBuffer<float> realisticInput (int channels, int samples, double rate, std::uint32_t seed)
    {
        juce::AudioBuffer<float> b (channels, samples);
        fillNoise (b, 0.02f, seed);
        struct Segment { float level; double frequency; bool silent; };
        const Segment segments[] = { { 0.5f, 440.0, false }, { 0.0f, 0.0, false }, { 0.0f, 0.0, true },
                                     { 0.1f, 3000.0, false }, { 0.9f, 150.0, false }, { 0.0f, 0.0, true },
                                     { 0.02f, 1000.0, false }, { 0.7f, 2500.0, false } };
        const int segmentLength = std::max (1, (int) std::lround (0.04 * rate));
        for (int i = 0; i < samples; ++i)
        {
            const auto& seg = segments[(i / segmentLength) % (int) std::size (segments)];
            for (int ch = 0; ch < channels; ++ch)
            {
                const float tone = seg.level * (float) std::sin (2.0 * M_PI * seg.frequency * i / rate + 0.7 * ch);
                b.setSample (ch, i, seg.silent ? 0.0f : b.getSample (ch, i) + tone);
            }
        }
        return b;
    }

    // For each sample, the largest input magnitude over the channels and the preceding
    // lookback samples: the reference for the output's peak. The filters in the chain
    // (the suppressor's 128-tap FIR, Gate A's 40 Hz split) still ring briefly after the
    // input falls silent, so the block alone would be no fair reference.
    std::vector<float> recentInputPeak (const juce::AudioBuffer<float>& in, int lookback)
    {
        const int n = in.getNumSamples();
        std::vector<float> magnitude ((size_t) n, 0.0f), result ((size_t) n, 0.0f);
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                magnitude[(size_t) i] = std::max (magnitude[(size_t) i], std::abs (in.getSample (ch, i)));
        std::deque<int> window; // indices of decreasing magnitude
        for (int i = 0; i < n; ++i)
        {
            while (! window.empty() && magnitude[(size_t) window.back()] <= magnitude[(size_t) i])
                window.pop_back();
            window.push_back (i);
            while (window.front() < i - lookback)
                window.pop_front();
            result[(size_t) i] = magnitude[(size_t) window.front()];
        }
        return result;
    }

    class HostSettingSweepTest : public ::testing::TestWithParam<SweepCase>
    {
    protected:
        void learnProfile (const SweepCase& c)
        {
            const int samples = std::max (4096, (int) (0.2 * c.rate));
            juce::AudioBuffer<float> noise (c.channels, samples);
            fillNoise (noise, 0.02f, 77u);
            processor.requestNoiseProfileLearnToggle();
            processInBlocks (processor, noise, 512);
            processor.requestNoiseProfileLearnToggle();
            juce::AudioBuffer<float> last (c.channels, 64);
            fillNoise (last, 0.02f, 78u);
            processInBlocks (processor, last, 64);
        }

        QuorvaneAudioProcessor processor;
    };
}

TEST_P (HostSettingSweepTest, OutputStaysFiniteAndBoundedWithoutAllocationsOrLocks)
{
    const auto c = GetParam();
    prepare (processor, c.rate, c.blockSize == varyingBlocks ? largestBlock : c.blockSize, c.channels);

    switch (c.chain)
    {
        case Chain::defaults:
            break;
        case Chain::gatesAndTail:
            setRaw (processor, ParameterIds::gate, 0.6f);
            setRaw (processor, ParameterIds::tight, 0.6f);
            setRaw (processor, ParameterIds::decimator, 0.6f);
            setRaw (processor, ParameterIds::tail, 1.0f);
            setRaw (processor, ParameterIds::tailLength, 200.0f);
            break;
        case Chain::suppressorLearning:
            processor.requestNoiseProfileLearnToggle();
            break;
        case Chain::suppressorActive:
            learnProfile (c);
            ASSERT_TRUE (processor.isNoiseProfileReady());
            setRaw (processor, ParameterIds::hiss, 1.0f);
            break;
    }

    // A quarter of a second, but at least three of the largest blocks.
    const int fixed = c.blockSize == varyingBlocks ? largestBlock : c.blockSize;
    const int total = std::max ((int) std::lround (0.25 * c.rate), 3 * fixed);
    const auto input = realisticInput (c.channels, total, c.rate, 1234u + (std::uint32_t) c.rate);
    const auto reference = recentInputPeak (input, (int) (0.1 * c.rate));
    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);
    juce::MidiBuffer midi;

    realtime_check::Counts counts;
    int call = 0;
    for (int start = 0; start < total; ++call)
    {
        const int n = std::min (c.blockSize == varyingBlocks ? varyingSize (call) : c.blockSize, total - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), c.channels, start, n);
        {
            ScopedArm arm;
            processor.processBlock (block, midi);
            const auto blockCounts = arm.counts();
            counts.allocations += blockCounts.allocations;
            counts.deallocations += blockCounts.deallocations;
            counts.locks += blockCounts.locks;
            if (counts.firstAllocationSize == 0)
                counts.firstAllocationSize = blockCounts.firstAllocationSize;
        }

        float outputPeak = 0.0f, referencePeak = 0.0f;
        for (int i = start; i < start + n; ++i)
        {
            referencePeak = std::max (referencePeak, reference[(size_t) i]);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                const float v = output.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (v)) << "channel " << ch << " sample " << i;
                ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL) << "channel " << ch << " sample " << i;
                outputPeak = std::max (outputPeak, std::abs (v));
            }
        }
        // 6 dB (a factor of 2) over the input; a hair of absolute slack for the last
        // ringing of a filter into digital silence.
        ASSERT_LE (outputPeak, 2.0f * referencePeak + 1.0e-6f) << "block at sample " << start << " of " << n;
        ASSERT_TRUE (std::isfinite (processor.inputPeak.load()) && std::isfinite (processor.outputPeak.load()));
        start += n;
    }

    EXPECT_EQ (counts.allocations, 0) << "first allocation of " << counts.firstAllocationSize << " bytes";
    EXPECT_EQ (counts.deallocations, 0);
    EXPECT_EQ (counts.locks, 0) << "a lock or a wait on the audio thread";

    // The stage that the case names did its work.
    if (c.chain == Chain::suppressorLearning)
    {
        EXPECT_TRUE (processor.isLearningNoiseProfile());
        processor.requestNoiseProfileLearnToggle();
        juce::AudioBuffer<float> last (c.channels, 1);
        last.clear();
        processor.processBlock (last, midi);
        ASSERT_TRUE (processor.isNoiseProfileReady());
        for (const float v : processor.noiseSuppressor.pendingProfile)
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesSizesLayouts, HostSettingSweepTest, ::testing::ValuesIn (sweepCases()),
                          [] (const ::testing::TestParamInfo<SweepCase>& info) { return sweepName (info.param); });

// A host's automation thread moves every parameter while the audio thread runs blocks of
// changing sizes and a third thread polls the meters and flags, as the editor does. The
// values land where the last writes put them, and the output stays finite throughout.
THREADS_TEST (HostSettingThreads, ParametersChangeFromAnotherThreadWhileBlocksRun)
{
    QuorvaneAudioProcessor processor;
    prepare (processor, 44100.0, largestBlock);
    {
        juce::AudioBuffer<float> noise (2, 22050);
        fillNoise (noise, 0.02f, 91u);
        processor.requestNoiseProfileLearnToggle();
        processInBlocks (processor, noise, 512);
        processor.requestNoiseProfileLearnToggle();
        processInBlocks (processor, noise, 512);
        ASSERT_TRUE (processor.isNoiseProfileReady());
    }

    struct Final { const char* id; float raw; };
    const Final finals[] = { { ParameterIds::gate, 0.25f }, { ParameterIds::hiss, 0.5f }, { ParameterIds::tight, 0.75f },
                             { ParameterIds::decimator, 0.125f }, { ParameterIds::tail, 1.0f },
                             { ParameterIds::tailLength, 150.0f }, { ParameterIds::bypass, 0.0f } };

    const auto input = realisticInput (2, 44100, 44100.0, 17u);
    std::atomic<bool> automationDone { false }, stop { false }, brokenOutput { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, largestBlock);
        juce::MidiBuffer midi;
        int position = 0, call = 0;
        while (! stop.load())
        {
            const int n = std::min (varyingSize (call++), input.getNumSamples() - position);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
            for (int ch = 0; ch < 2; ++ch)
                view.copyFrom (ch, 0, input, ch, position, n);
            position = (position + n) % (input.getNumSamples() - largestBlock);
            processor.processBlock (view, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (view.getSample (ch, i)))
                        brokenOutput.store (true);
            blocks.fetch_add (1);
        }
    });

    std::thread editor ([&] {
        float sink = 0.0f;
        while (! stop.load())
        {
            sink += processor.inputPeak.load (std::memory_order_relaxed) + processor.outputPeak.load (std::memory_order_relaxed);
            sink += processor.gateAActive.load() + processor.gateBActive.load() + processor.gateCActive.load();
            sink += processor.getNoiseProfileProgress();
            std::this_thread::yield();
        }
        EXPECT_TRUE (std::isfinite (sink));
    });

    std::thread automation ([&] {
        std::mt19937 rng (23u);
        std::uniform_real_distribution<float> normalised (0.0f, 1.0f);
        auto& parameters = processor.getParameters();
        for (int round = 0; round < 4000; ++round)
        {
            auto* p = parameters[round % parameters.size()];
            const bool isBypass = p == processor.parameterState.getParameter (ParameterIds::bypass);
            p->setValueNotifyingHost (isBypass ? (round % 70 == 6 ? 1.0f : 0.0f) : normalised (rng));
            if (round % 32 == 0)
                std::this_thread::yield();
        }
        for (const auto& f : finals)
            setRaw (processor, f.id, f.raw);
        automationDone.store (true);
    });

    automation.join();
    // A few blocks more with the final values.
    const int target = blocks.load() + 8;
    while (blocks.load() < target)
        std::this_thread::yield();
    stop.store (true);
    audio.join();
    editor.join();

    EXPECT_FALSE (brokenOutput.load());
    for (const auto& f : finals)
        EXPECT_FLOAT_EQ (getRaw (processor, f.id), f.raw) << f.id;

    // The chain now runs with those values: the own bypass is off, so the meters decay.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    const float before = processor.inputPeak.load();
    processor.processBlock (silence, midi);
    EXPECT_EQ (processor.inputPeak.load(), before * 0.9f);
}
