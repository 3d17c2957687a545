#include "QuorvaneAudioProcessor.h"
#include "GateSteps.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    using quorvane_test::updateGateB;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // One gate at a time: the others' amounts at 0 (Gate B's default is 0.35), the
    // suppressor and the tail off.
    struct Amounts
    {
        float decimator = 0.0f;
        float gate = 0.0f;
        float tight = 0.0f;
    };

    std::unique_ptr<QuorvaneAudioProcessor> processorWith (const Amounts& a, int channels = 2)
    {
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (p->setBusesLayout (layout));
        quorvane_test::setRaw (*p, ParameterIds::decimator, a.decimator);
        quorvane_test::setRaw (*p, ParameterIds::gate, a.gate);
        quorvane_test::setRaw (*p, ParameterIds::tight, a.tight);
        quorvane_test::setRaw (*p, ParameterIds::hiss, 0.0f);
        quorvane_test::setRaw (*p, ParameterIds::tail, 0.0f);
        quorvane_test::setRaw (*p, ParameterIds::bypass, 0.0f);
        p->setRateAndBufferSizeDetails (rate, blockSize);
        p->prepareToPlay (rate, blockSize);
        return p;
    }

    // Bursts of a two-tone signal at several levels with gaps between them, so the
    // gates open, close and hold over.
    juce::AudioBuffer<float> burstSignal (int channels, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);
        // Long enough at each level for Gate C's detector to cross its hysteresis.
        const float levels[] = { 0.5f, 0.02f, 0.00005f, 0.00005f, 0.0f, 0.1f, 0.0008f, 0.3f };
        for (int i = 0; i < samples; ++i)
        {
            const float level = levels[(i / 4000) % 8];
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, level * (float) (std::sin (2.0 * M_PI * 440.0 * i / rate + ch)
                                                     + 0.3 * std::sin (2.0 * M_PI * 3100.0 * i / rate)));
        }
        return b;
    }

    void fillNyquist (juce::AudioBuffer<float>& b, float amplitude, int start, int length)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + length; ++i)
                b.setSample (ch, i, (i % 2 == 0) ? amplitude : -amplitude);
    }

    void processBlock (QuorvaneAudioProcessor& p, juce::AudioBuffer<float>& b)
    {
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
    }

}

// With one per-sample gate on, a steady level settles on that gate's worked gain alone:
// Gate B on its static law, Gate C on its curve (both gains together). The input is DC,
// so every channel, Gate B's RMS and peak and Gate C's peak all hear the same level.
TEST (GatesThroughProcessor, OneGateAloneSettlesOnItsWorkedGain)
{
    struct Case
    {
        const char* name;
        Amounts amounts;
        int channels;
        float levelDb;   // of the DC input
        float gainDb;    // the settled gain of the output
        bool gateBActive, gateCActive;
    };
    // Gate B at 0.35: threshold -48.9655 dB, slope 0.949625. Gate C at 0.5: its detector
    // reads a DC level 3.3068 dB high; -50 dB on the closed curve is -9.6892 dB, and from
    // -60 dB up the open curve's last knee lies below the level.
    const Case cases[] = {
        { "GateB10dBUnder", { 0.0f, 0.35f, 0.0f }, 2, -58.9655f, -9.49625f, true, false },
        { "GateB30dBUnderMono", { 0.0f, 0.35f, 0.0f }, 1, -78.9655f, -28.48875f, true, false },
        { "GateBAbove", { 0.0f, 0.35f, 0.0f }, 2, -30.0f, 0.0f, false, false },
        { "GateCClosed", { 0.0f, 0.0f, 0.5f }, 2, -50.0f - 3.3068f, -9.6892f, false, true },
        { "GateCClosedMono", { 0.0f, 0.0f, 0.5f }, 1, -50.0f - 3.3068f, -9.6892f, false, true },
        { "GateCOpen", { 0.0f, 0.0f, 0.5f }, 2, -20.0f, 0.0f, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = processorWith (c.amounts, c.channels);
        const float level = std::pow (10.0f, c.levelDb / 20.0f);
        juce::AudioBuffer<float> block (c.channels, blockSize);
        for (int n = 0; n < 2 * 48000 / blockSize; ++n)
        {
            for (int ch = 0; ch < c.channels; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, blockSize);
            processBlock (*p, block);
        }
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR (20.0f * std::log10 (block.getSample (ch, blockSize - 1) / level), c.gainDb, 1e-3f) << "channel " << ch;
        EXPECT_EQ (p->gateBActive.load(), c.gateBActive);
        EXPECT_EQ (p->gateCActive.load(), c.gateCActive);
        EXPECT_FALSE (p->gateAActive.load());
    }
}

TEST (GatesThroughProcessor, GateAAloneIsTheWholeChange)
{
    // With Gate B and Gate C at 0 the per-sample gain is exactly 1, so the output is
    // Gate A's pass over the block, sample for sample.
    for (const float amount : { 0.2f, 0.6f })
    {
        SCOPED_TRACE (amount);
        auto p = processorWith ({ amount, 0.0f, 0.0f });
        auto model = processorWith ({ amount, 0.0f, 0.0f });
        const float raw = quorvane_test::getRaw (*p, ParameterIds::decimator);
        const auto input = burstSignal (2, blockSize * 40);
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (2, blockSize), expected (2, blockSize);
            for (int ch = 0; ch < 2; ++ch)
            {
                block.copyFrom (ch, 0, input, ch, start, blockSize);
                expected.copyFrom (ch, 0, input, ch, start, blockSize);
            }
            processBlock (*p, block);
            model->processGateA (expected, raw);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (block.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * blockSize), 0)
                    << "block at " << start;
            EXPECT_EQ (p->gateAActive.load(), model->gateAGain < 0.98f) << "block at " << start;
            EXPECT_FALSE (p->gateBActive.load());
            EXPECT_FALSE (p->gateCActive.load());
        }
    }
}

TEST (GatesThroughProcessor, GateAActivityLooksOnlyAtTheLastSample)
{
    const float amount = 0.5f;
    // The detector hears twice the input: 2 dB above the threshold.
    const float amplitude = std::pow (10.0f, (gateAThresholdDb (amount) + 2.0f) / 20.0f) / 2.0f;
    auto p = processorWith ({ amount, 0.0f, 0.0f });
    auto model = processorWith ({ amount, 0.0f, 0.0f });

    const int settle = 48000, gap = 960, recover = 4800;
    juce::AudioBuffer<float> signal (2, settle + gap + recover + gap);
    signal.clear();
    fillNyquist (signal, amplitude, 0, settle);
    fillNyquist (signal, amplitude, settle + gap, recover);
    juce::AudioBuffer<float> input;
    input.makeCopyOf (signal);

    // The gain sample by sample: it dips below 0.98 in the gap and is back by the end of
    // the recovery.
    std::vector<float> gain;
    {
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (signal);
        for (int i = 0; i < copy.getNumSamples(); ++i)
        {
            juce::AudioBuffer<float> one (copy.getArrayOfWritePointers(), 2, i, 1);
            model->processGateA (one, quorvane_test::getRaw (*p, ParameterIds::decimator));
            gain.push_back (model->gateAGain);
        }
    }
    const auto minIn = [&] (int from, int to) { return *std::min_element (gain.begin() + from, gain.begin() + to); };
    ASSERT_GE (gain[(size_t) settle - 1], 0.98f);
    ASSERT_LT (minIn (settle, settle + gap + recover), 0.9f);
    ASSERT_GE (gain[(size_t) (settle + gap + recover - 1)], 0.98f);
    ASSERT_LT (gain.back(), 0.98f);

    // On the way back up, the last sample whose gain is still under 0.98 and the first
    // at or above it, each within half a percent of it: the flag must tell them apart.
    int justUnder = -1;
    for (int i = settle + gap; i < settle + gap + recover - 1 && justUnder < 0; ++i)
        if (gain[(size_t) i] < 0.98f && gain[(size_t) i + 1] >= 0.98f)
            justUnder = i;
    ASSERT_GT (justUnder, 0);
    ASSERT_GT (gain[(size_t) justUnder], 0.975f);
    ASSERT_LT (gain[(size_t) justUnder + 1], 0.985f);

    auto blockOf = [&] (int from, int length) {
        return juce::AudioBuffer<float> (signal.getArrayOfWritePointers(), 2, from, length);
    };
    auto first = blockOf (0, settle);
    processBlock (*p, first);
    EXPECT_FALSE (p->gateAActive.load());
    // Dips and recovers inside the block: not active.
    auto dipAndBack = blockOf (settle, gap + recover);
    processBlock (*p, dipAndBack);
    EXPECT_FALSE (p->gateAActive.load());
    // Ends in the dip: active.
    auto endsLow = blockOf (settle + gap + recover, gap);
    processBlock (*p, endsLow);
    EXPECT_TRUE (p->gateAActive.load());
    // The same signal cut where the gain comes back: a block ending just under 0.98 is
    // active, the next one, ending on the first sample at or above it, is not.
    {
        auto q = processorWith ({ amount, 0.0f, 0.0f });
        juce::AudioBuffer<float> again;
        again.makeCopyOf (input);
        auto cut = [&] (int from, int length) {
            return juce::AudioBuffer<float> (again.getArrayOfWritePointers(), 2, from, length);
        };
        auto toJustUnder = cut (0, justUnder + 1);
        processBlock (*q, toJustUnder);
        EXPECT_TRUE (q->gateAActive.load());
        auto backAtTheLimit = cut (justUnder + 1, 1);
        processBlock (*q, backAtTheLimit);
        EXPECT_FALSE (q->gateAActive.load());
    }
    // An empty block is not active.
    juce::AudioBuffer<float> empty (2, 0);
    processBlock (*p, empty);
    EXPECT_FALSE (p->gateAActive.load());
}

TEST (GatesThroughProcessor, GateBGainOfExactlyMinusAQuarterDecibelIsNotActivity)
{
    auto p = processorWith ({ 0.0f, 0.35f, 0.0f });
    const float gate = quorvane_test::getRaw (*p, ParameterIds::gate);

    // A resting state on silence whose only moving part is the slow path, started where
    // one update lands it exactly on -0.25 dB: the detectors at their floor, the fast path
    // and the model at the bottom.
    auto setState = [] (QuorvaneAudioProcessor& q, float slowStart) {
        q.gateBRmsPower = q.gateBPeakPower = 1e-30f;
        q.gateBFastDb = q.gateBSpringDb = -120.0f;
        q.gateBSpringVelocity = 0.0f;
        q.gateBModelLevelDb = -300.0f;
        q.gateBPresenceSmoothed = q.gateBPresenceSpring = q.gateBPresenceVelocity = 0.0f;
        q.gateBSlowDb = slowStart;
        q.gateBSlowVelocity = 0.0f;
    };
    auto scratch = processorWith ({ 0.0f, 0.35f, 0.0f });
    float start = -0.2495f, exactStart = 0.0f, belowStart = 0.0f;
    bool found = false;
    for (int i = 0; i < 200000 && ! found; ++i, start = std::nextafter (start, 0.0f))
    {
        setState (*scratch, start);
        const float gB = updateGateB (*scratch, 0.0f, 0.0f, gate);
        if (gB == -0.25f)
        {
            exactStart = start;
            found = true;
        }
        else if (gB < -0.25f)
            belowStart = start;
    }
    ASSERT_TRUE (found) << "no starting point lands exactly on -0.25 dB";

    juce::AudioBuffer<float> silence (2, 1);
    silence.clear();
    setState (*p, exactStart);
    processBlock (*p, silence);
    ASSERT_EQ (p->gateBSlowDb, -0.25f);
    EXPECT_FALSE (p->gateBActive.load());

    setState (*p, belowStart);
    processBlock (*p, silence);
    ASSERT_LT (p->gateBSlowDb, -0.25f);
    EXPECT_TRUE (p->gateBActive.load());
}

TEST (GatesThroughProcessor, GatesAtZeroAreNeitherActiveNorHeard)
{
    // Gate B and Gate C still run at 0 (their detectors follow the signal), but their
    // gains leave the output and their flags stay down.
    auto p = processorWith ({ 0.0f, 0.0f, 0.0f });
    const auto input = burstSignal (2, blockSize * 30);
    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, blockSize);
        processBlock (*p, view);
        EXPECT_FALSE (p->gateAActive.load() || p->gateBActive.load() || p->gateCActive.load());
    }
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (output.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * (size_t) input.getNumSamples()), 0);
    EXPECT_NE (p->gateBRmsPower, 1e-12f);
    EXPECT_GT (p->gateCLevelPower, 0.0f);
}

TEST (GatesThroughProcessor, NonFiniteSamplesPassOnceAndLeaveTheChainWorking)
{
    // A host that hands over one broken block must not leave the gates (and so every
    // later block) silent or NaN until the next prepareToPlay.
    auto p = processorWith ({ 0.5f, 0.35f, 0.5f });
    quorvane_test::setRaw (*p, ParameterIds::tail, 1.0f);
    const auto input = burstSignal (2, blockSize * 40);
    juce::AudioBuffer<float> broken (2, blockSize);
    broken.copyFrom (0, 0, input, 0, 0, blockSize);
    broken.copyFrom (1, 0, input, 1, 0, blockSize);
    broken.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    broken.setSample (1, 20, std::numeric_limits<float>::infinity());
    broken.setSample (0, 30, -std::numeric_limits<float>::infinity());
    processBlock (*p, broken);

    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, blockSize);
        processBlock (*p, view);
    }
    float loudest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << "channel " << ch << " sample " << i;
            loudest = std::max (loudest, std::abs (output.getSample (ch, i)));
        }
    EXPECT_GT (loudest, 0.3f);   // the loud bursts pass again
    EXPECT_TRUE (std::isfinite (p->tailGain));
}

TEST (GatesThroughProcessor, TurningAGateDownToZeroTakesEffectAtTheNextBlockWithoutAFade)
{
    struct Case { const char* id; float on; };
    const Case cases[] = { { ParameterIds::gate, 0.35f }, { ParameterIds::gate, 0.001f }, { ParameterIds::tight, 0.5f },
                           { ParameterIds::tight, 0.001f }, { ParameterIds::decimator, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " " << c.on);
        auto p = processorWith ({});
        quorvane_test::setRaw (*p, c.id, c.on);
        // A quiet tone (-80 dBFS): under every threshold these amounts set.
        juce::AudioBuffer<float> block (2, blockSize), input (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                input.setSample (ch, i, 0.0001f * (float) std::sin (2.0 * M_PI * 1000.0 * i / rate));
        for (int n = 0; n < 20; ++n)
        {
            block.makeCopyOf (input);
            processBlock (*p, block);
        }
        EXPECT_LT (block.getMagnitude (0, 0, blockSize), 0.5f * input.getMagnitude (0, 0, blockSize));
        EXPECT_TRUE (p->gateAActive.load() || p->gateBActive.load() || p->gateCActive.load());

        quorvane_test::setRaw (*p, c.id, 0.0f);
        block.makeCopyOf (input);
        processBlock (*p, block);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (block.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * blockSize), 0);
        EXPECT_FALSE (p->gateAActive.load() || p->gateBActive.load() || p->gateCActive.load());
    }
}
