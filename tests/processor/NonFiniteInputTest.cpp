// Non-finite input: a NaN or an infinity from the host is taken as silence by the whole
// chain. Each case runs two processors side by side, one fed the broken samples and one
// fed zeros in their places; from the broken block on, their outputs, meters, flags
// and learned profiles must agree bit for bit.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace quorvane_test;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    // Noise under everything, tone bursts at several levels and stretches of silence, so
    // the gates open, close and release and the suppressor sees onsets over a noise floor.
    juce::AudioBuffer<float> programme (int channels, int samples, int offset = 0)
    {
        juce::AudioBuffer<float> b (channels, samples);
        fillNoise (b, 0.01f, 4242u + (unsigned) offset);
        const float levels[] = { 0.6f, 0.0f, 0.05f, 0.3f, 0.0f, 0.002f };
        for (int i = 0; i < samples; ++i)
        {
            const int t = offset + i;
            const int segment = (t / 2400) % 6;
            const bool silent = (t / 2400) % 6 == 4;
            for (int ch = 0; ch < channels; ++ch)
            {
                const float tone = levels[segment] * (float) std::sin (2.0 * M_PI * 700.0 * t / rate + 0.5 * ch);
                b.setSample (ch, i, silent ? 0.0f : b.getSample (ch, i) + tone);
            }
        }
        return b;
    }

    enum class Stage { gateA, gateB, gateC, tail, suppressorLearning, suppressorActive, everything };

    const char* stageName (Stage s)
    {
        switch (s)
        {
            case Stage::gateA: return "GateA";
            case Stage::gateB: return "GateB";
            case Stage::gateC: return "GateC";
            case Stage::tail: return "Tail";
            case Stage::suppressorLearning: return "SuppressorLearning";
            case Stage::suppressorActive: return "SuppressorActive";
            case Stage::everything: return "Everything";
        }
        return "?";
    }

    bool suppressorFilters (Stage s) { return s == Stage::suppressorActive || s == Stage::everything; }

    // Stages whose output at a silent sample still carries a filter's memory of earlier
    // samples: Gate A's 40 Hz split and the suppressor's FIR.
    bool hasFilterTail (Stage s) { return s == Stage::gateA || suppressorFilters (s); }

    enum class Bad { quietNaN, plusInf, minusInf, mixed };

    const char* badName (Bad b)
    {
        switch (b)
        {
            case Bad::quietNaN: return "NaN";
            case Bad::plusInf: return "PlusInf";
            case Bad::minusInf: return "MinusInf";
            case Bad::mixed: return "Mixed";
        }
        return "?";
    }

    float badValue (Bad b, int k)
    {
        switch (b)
        {
            case Bad::quietNaN: return k % 2 == 0 ? quietNaN : -quietNaN;
            case Bad::plusInf: return infinity;
            case Bad::minusInf: return -infinity;
            case Bad::mixed: return k % 3 == 0 ? quietNaN : k % 3 == 1 ? infinity : -infinity;
        }
        return quietNaN;
    }

    struct Case
    {
        Stage stage;
        Bad bad;
        int channels;
    };

    std::string caseName (const ::testing::TestParamInfo<Case>& info)
    {
        return std::string (stageName (info.param.stage)) + "_" + badName (info.param.bad)
               + (info.param.channels == 1 ? "_mono" : "_stereo");
    }

    std::vector<Case> cases()
    {
        std::vector<Case> all;
        for (Stage s : { Stage::gateA, Stage::gateB, Stage::gateC, Stage::tail, Stage::suppressorLearning,
                         Stage::suppressorActive, Stage::everything })
            for (Bad b : { Bad::quietNaN, Bad::plusInf, Bad::minusInf, Bad::mixed })
                for (int channels : { 1, 2 })
                    all.push_back ({ s, b, channels });
        return all;
    }

    // Positions of the broken samples in the broken block: single samples on one channel,
    // the same index on every channel, the block's edges, and one whole 64-sample
    // sub-block of the suppressor.
    std::vector<std::pair<int, int>> brokenPlaces (int channels)
    {
        std::vector<std::pair<int, int>> places;
        for (int i : { 0, 10, 200, 333, blockSize - 1 })
            places.push_back ({ 0, i });
        if (channels > 1)
            for (int i : { 20, 200, 400 })
                places.push_back ({ 1, i });
        for (int i = 128; i < 192; ++i)
            for (int ch = 0; ch < channels; ++ch)
                places.push_back ({ ch, i });
        return places;
    }

    class NonFiniteInputTest : public ::testing::TestWithParam<Case>
    {
    protected:
        void SetUp() override
        {
            const auto c = GetParam();
            for (auto* p : { &broken, &clean })
            {
                prepare (*p, rate, blockSize, c.channels);
                setAllAmountsOff (*p);
            }
            // A profile learned identically on both, for the stages that subtract it.
            if (suppressorFilters (c.stage))
            {
                for (auto* p : { &broken, &clean })
                    p->requestNoiseProfileLearnToggle();
                runBoth (24000);
                for (auto* p : { &broken, &clean })
                    p->requestNoiseProfileLearnToggle();
                runBoth (blockSize);
                ASSERT_TRUE (broken.isNoiseProfileReady());
            }

            for (auto* p : { &broken, &clean })
                configure (*p, c.stage);
            // Settle: the detectors are mid-signal when the broken block arrives.
            runBoth (9 * blockSize);
        }

        static void configure (QuorvaneAudioProcessor& p, Stage s)
        {
            switch (s)
            {
                case Stage::gateA: setRaw (p, ParameterIds::decimator, 0.6f); break;
                case Stage::gateB: setRaw (p, ParameterIds::gate, 0.5f); break;
                case Stage::gateC: setRaw (p, ParameterIds::tight, 0.6f); break;
                case Stage::tail:
                    setRaw (p, ParameterIds::gate, 0.5f);
                    setRaw (p, ParameterIds::tail, 1.0f);
                    setRaw (p, ParameterIds::tailLength, 300.0f);
                    break;
                case Stage::suppressorLearning: p.requestNoiseProfileLearnToggle(); break;
                case Stage::suppressorActive: setRaw (p, ParameterIds::hiss, 1.0f); break;
                case Stage::everything:
                    setRaw (p, ParameterIds::decimator, 0.5f);
                    setRaw (p, ParameterIds::gate, 0.5f);
                    setRaw (p, ParameterIds::tight, 0.5f);
                    setRaw (p, ParameterIds::tail, 1.0f);
                    setRaw (p, ParameterIds::tailLength, 200.0f);
                    setRaw (p, ParameterIds::hiss, 0.8f);
                    break;
            }
        }

        // Both processors get the same programme; returns false when the outputs differ.
        void runBoth (int samples)
        {
            const int channels = broken.getTotalNumInputChannels();
            for (int done = 0; done < samples; done += blockSize)
            {
                const int n = std::min (blockSize, samples - done);
                auto a = programme (channels, n, position);
                juce::AudioBuffer<float> b;
                b.makeCopyOf (a);
                broken.processBlock (a, midi);
                clean.processBlock (b, midi);
                position += n;
                ASSERT_TRUE (bitIdentical (a, b)) << "outputs differ in the block at sample " << position - n;
            }
        }

        void expectSameObservables()
        {
            EXPECT_EQ (bitsOf (broken.inputPeak.load()), bitsOf (clean.inputPeak.load()));
            EXPECT_EQ (bitsOf (broken.outputPeak.load()), bitsOf (clean.outputPeak.load()));
            EXPECT_EQ (broken.gateAActive.load(), clean.gateAActive.load());
            EXPECT_EQ (broken.gateBActive.load(), clean.gateBActive.load());
            EXPECT_EQ (broken.gateCActive.load(), clean.gateCActive.load());
            EXPECT_EQ (bitsOf (broken.tailGain), bitsOf (clean.tailGain));
        }

        QuorvaneAudioProcessor broken, clean;
        juce::MidiBuffer midi;
        int position = 0;
    };
}

TEST_P (NonFiniteInputTest, BrokenSamplesActAsSilenceAndLeaveNoTrace)
{
    const auto c = GetParam();
    const auto places = brokenPlaces (c.channels);

    auto withBad = programme (c.channels, blockSize, position);
    juce::AudioBuffer<float> withZeros;
    withZeros.makeCopyOf (withBad);
    for (size_t k = 0; k < places.size(); ++k)
    {
        withBad.setSample (places[k].first, places[k].second, badValue (c.bad, (int) k));
        withZeros.setSample (places[k].first, places[k].second, 0.0f);
    }
    position += blockSize;

    broken.processBlock (withBad, midi);
    clean.processBlock (withZeros, midi);

    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_TRUE (std::isfinite (withBad.getSample (ch, i))) << "channel " << ch << " sample " << i;
    // Where a filter runs, a broken sample gives what silence gives (the filter's tail of
    // earlier samples); everywhere else it gives 0.
    if (! hasFilterTail (c.stage))
    {
        for (const auto& [ch, i] : places)
            ASSERT_EQ (withBad.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
    }
    EXPECT_TRUE (bitIdentical (withBad, withZeros)) << "the broken block differs from the same block with zeros";
    expectSameObservables();
    EXPECT_TRUE (std::isfinite (broken.inputPeak.load()));

    // The chain goes on exactly as after silence: the detectors, running sums, onset
    // level and filter histories hold nothing of the broken samples.
    runBoth (24 * blockSize);
    expectSameObservables();

    if (c.stage == Stage::suppressorLearning)
    {
        for (auto* p : { &broken, &clean })
            p->requestNoiseProfileLearnToggle();
        runBoth (blockSize);
        ASSERT_TRUE (broken.isNoiseProfileReady());
        const auto& learned = broken.noiseSuppressor.pendingProfile;
        const auto& reference = clean.noiseSuppressor.pendingProfile;
        EXPECT_EQ (broken.noiseSuppressor.learnFrameCount, clean.noiseSuppressor.learnFrameCount);
        for (size_t k = 0; k < learned.size(); ++k)
        {
            ASSERT_TRUE (std::isfinite (learned[k]) && learned[k] >= 0.0f) << "bin " << k;
            ASSERT_EQ (bitsOf (learned[k]), bitsOf (reference[k])) << "bin " << k;
        }
        // And the profile learned over the broken block takes the noise down as the other.
        for (auto* p : { &broken, &clean })
            setRaw (*p, ParameterIds::hiss, 1.0f);
        runBoth (8 * blockSize);
    }
}

INSTANTIATE_TEST_SUITE_P (Stages, NonFiniteInputTest, ::testing::ValuesIn (cases()), caseName);

namespace
{
    // A block of noise and tone with broken samples in both channels.
    juce::AudioBuffer<float> brokenBlock (int n)
    {
        auto b = programme (2, n);
        if (n < 8)
        {
            b.setSample (0, 0, quietNaN);
            b.setSample (1, 0, 5.0f);
            return b;
        }
        b.setSample (0, 3, quietNaN);
        b.setSample (1, 7, infinity);
        b.setSample (0, n - 1, -infinity);
        b.setSample (1, n / 2, 5.0f); // the loudest finite sample
        return b;
    }

    float peakOfBuffer (const juce::AudioBuffer<float>& b)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            peak = std::max (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
        return peak;
    }

    std::vector<std::uint32_t> bitsOfBuffer (const juce::AudioBuffer<float>& b)
    {
        std::vector<std::uint32_t> bits;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                bits.push_back (bitsOf (b.getSample (ch, i)));
        return bits;
    }
}

// The own bypass passes the audio bit for bit, broken samples included; its meters show
// the peak of the finite samples, never a NaN or an infinity that the decay would keep.
TEST (NonFiniteInputBypass, OwnBypassPassesTheBitsAndMetersTheFiniteSamples)
{
    QuorvaneAudioProcessor p;
    prepare (p, rate, blockSize);
    setRaw (p, ParameterIds::bypass, 1.0f);
    juce::MidiBuffer midi;

    for (int n : { 1, 64, blockSize })
    {
        SCOPED_TRACE (n);
        auto block = brokenBlock (n);
        const auto before = bitsOfBuffer (block);
        p.processBlock (block, midi);
        EXPECT_EQ (bitsOfBuffer (block), before);

        float finitePeak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                if (std::isfinite (block.getSample (ch, i)))
                    finitePeak = std::max (finitePeak, std::abs (block.getSample (ch, i)));
        EXPECT_EQ (p.inputPeak.load(), finitePeak);
        EXPECT_EQ (p.outputPeak.load(), finitePeak);
    }

    // Back on, the meters decay from that finite value and the chain runs clean.
    setRaw (p, ParameterIds::bypass, 0.0f);
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    const float held = p.inputPeak.load();
    p.processBlock (silence, midi);
    EXPECT_EQ (p.inputPeak.load(), held * 0.9f);
    EXPECT_EQ (p.outputPeak.load(), held * 0.9f);
}

// The host's bypass changes nothing: the broken samples pass and the meters stay frozen.
TEST (NonFiniteInputBypass, HostBypassLeavesBrokenSamplesAndMetersAlone)
{
    QuorvaneAudioProcessor p;
    prepare (p, rate, blockSize);
    juce::MidiBuffer midi;
    auto first = programme (2, blockSize);
    p.processBlock (first, midi);
    const float in = p.inputPeak.load(), out = p.outputPeak.load();

    auto block = brokenBlock (blockSize);
    const auto before = bitsOfBuffer (block);
    p.processBlockBypassed (block, midi);
    EXPECT_EQ (bitsOfBuffer (block), before);
    EXPECT_EQ (bitsOf (p.inputPeak.load()), bitsOf (in));
    EXPECT_EQ (bitsOf (p.outputPeak.load()), bitsOf (out));
}

// The guard touches only NaN and infinity: finite extremes, negative zero and the
// smallest normal numbers go through a transparent chain untouched, and the input meter
// of a broken block reads the finite samples' peak.
TEST (NonFiniteInputChain, FiniteExtremesPassATransparentChainBitForBit)
{
    QuorvaneAudioProcessor p;
    prepare (p, rate, blockSize);
    setAllAmountsOff (p);
    juce::MidiBuffer midi;

    auto block = programme (2, 64);
    const float extremes[] = { FLT_MAX, -FLT_MAX, -0.0f, FLT_MIN, -FLT_MIN, 1.0e30f, -3.0e38f };
    for (int k = 0; k < (int) std::size (extremes); ++k)
        block.setSample (k % 2, 5 + 7 * k, extremes[k]);
    const auto before = bitsOfBuffer (block);
    p.processBlock (block, midi);
    EXPECT_EQ (bitsOfBuffer (block), before);
    EXPECT_EQ (p.inputPeak.load(), FLT_MAX);

    QuorvaneAudioProcessor q;
    prepare (q, rate, blockSize);
    setAllAmountsOff (q);
    auto broken = brokenBlock (blockSize);
    q.processBlock (broken, midi);
    EXPECT_EQ (q.inputPeak.load(), 5.0f);
    EXPECT_EQ (q.outputPeak.load(), 5.0f);
    EXPECT_EQ (broken.getSample (0, 3), 0.0f);
    EXPECT_EQ (broken.getSample (1, 7), 0.0f);
    EXPECT_EQ (broken.getSample (0, blockSize - 1), 0.0f);
}

// The same guarantee at the smallest block sizes a host uses, with every stage on: the
// broken samples arrive in blocks of 1 and 7 samples.
TEST (NonFiniteInputChain, SmallBlocksGiveTheSameResultAsSilence)
{
    for (int blockSize : { 1, 7 })
    {
        SCOPED_TRACE (blockSize);
        QuorvaneAudioProcessor broken, clean;
        for (auto* p : { &broken, &clean })
        {
            prepare (*p, rate, blockSize);
            setAllAmountsOff (*p);
            juce::AudioBuffer<float> noise (2, 12000);
            fillNoise (noise, 0.01f, 5u);
            p->requestNoiseProfileLearnToggle();
            processInBlocks (*p, noise, blockSize);
            p->requestNoiseProfileLearnToggle();
            setRaw (*p, ParameterIds::decimator, 0.5f);
            setRaw (*p, ParameterIds::gate, 0.5f);
            setRaw (*p, ParameterIds::tight, 0.5f);
            setRaw (*p, ParameterIds::tail, 1.0f);
            setRaw (*p, ParameterIds::hiss, 1.0f);
        }

        auto withBad = programme (2, 9600);
        juce::AudioBuffer<float> withZeros;
        withZeros.makeCopyOf (withBad);
        for (int i = 2400; i < 4800; i += 37)
        {
            withBad.setSample (i % 2, i, i % 3 == 0 ? quietNaN : (i % 3 == 1 ? infinity : -infinity));
            withZeros.setSample (i % 2, i, 0.0f);
        }
        processInBlocks (broken, withBad, blockSize);
        processInBlocks (clean, withZeros, blockSize);
        EXPECT_TRUE (bitIdentical (withBad, withZeros));
        EXPECT_EQ (bitsOf (broken.outputPeak.load()), bitsOf (clean.outputPeak.load()));
    }
}

// Absurd but finite samples are not changed by the guard; the stages' own caps keep them
// out of the detectors, so once they have left the suppressor's 128-sample history the
// output is finite again and the meters never hold an infinity.
TEST (NonFiniteInputChain, HugeFiniteSamplesLeaveNoLastingTrace)
{
    QuorvaneAudioProcessor p;
    prepare (p, rate, blockSize);
    juce::AudioBuffer<float> noise (2, 12000);
    fillNoise (noise, 0.01f, 9u);
    p.requestNoiseProfileLearnToggle();
    processInBlocks (p, noise, blockSize);
    p.requestNoiseProfileLearnToggle();
    setRaw (p, ParameterIds::decimator, 0.5f);
    setRaw (p, ParameterIds::tight, 0.5f);
    setRaw (p, ParameterIds::tail, 1.0f);
    setRaw (p, ParameterIds::hiss, 1.0f);

    auto huge = programme (2, blockSize);
    for (int i = 100; i < 300; ++i)
        huge.setSample (i % 2, i, (i % 4 < 2 ? 1.0f : -1.0f) * FLT_MAX);
    juce::MidiBuffer midi;
    p.processBlock (huge, midi);
    EXPECT_TRUE (std::isfinite (p.inputPeak.load()));
    EXPECT_TRUE (std::isfinite (p.outputPeak.load()));

    auto after = programme (2, 48000, blockSize);
    processInBlocks (p, after, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < after.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (after.getSample (ch, i))) << "channel " << ch << " sample " << i;
    EXPECT_GT (peakOfBuffer (after), 0.1f) << "the loud tone passes again";
    EXPECT_TRUE (std::isfinite (p.tailGain));
    EXPECT_TRUE (std::isfinite (p.outputPeak.load()));
}
