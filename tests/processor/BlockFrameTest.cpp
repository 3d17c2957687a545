/*
 * Tests the processor's block frame, the work around the chain in each block: pass-through when
 * every amount is off, the input and output meters, the own bypass and the host bypass, empty and
 * mono blocks, clearing of surplus outputs, what prepareToPlay derives and resets, and the
 * handling of the floating-point control word. Most tests run on the BlockFrameTest fixture, which
 * prepares one processor at 48 kHz with 512-sample blocks and can capture the chain's advancing
 * state as a ChainSnapshot. Bypass tests compare a snapshot taken before a block with one taken
 * after it, so any state a bypassed block advanced shows up as a mismatch. Several tests also set
 * fields such as the meters and the gate activity flags by hand before a block, so that the block
 * must overwrite them or leave them as they are.
 */
#include "FloatMath.h"
#include "ProcessorTestSupport.h"
#include "TailStage.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
 // Defined only where the SSE control-register intrinsics are available; the denormal test at the
 // end of the file is compiled only then.
 #define QUORVANE_HAS_MXCSR 1
#endif

using namespace quorvane_test;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    class BlockFrameTest : public ::testing::Test
    {
    protected:
        // Each test starts from a freshly prepared processor; tests that need another channel
        // count or rate call prepare again themselves.
        void SetUp() override { prepare (processor, rate, blockSize); }

        // Uses the fixture's single MidiBuffer, since the processor is given no MIDI to read.
        void process (juce::AudioBuffer<float>& b) { processor.processBlock (b, midi); }

        // Blocks default to the prepared block size, so one call makes one full block for the
        // chain.
        juce::AudioBuffer<float> sineBlock (float amplitude, int n = blockSize, int channels = 2)
        {
            juce::AudioBuffer<float> b (channels, n);
            // The sine is at 997 Hz, so its peak within a block depends on where the block starts
            // in the cycle; tests therefore measure the peak rather than assume the amplitude.
            fillSine (b, amplitude, 997.0f, rate);
            return b;
        }

        // Everything a block of the chain advances, for "nothing else moved" checks.
        struct ChainSnapshot
        {
            float tailGain, gateBRms, gateBFast, gateCLevel, gateCGain1, gateAEnvelope, gateAGain;
            int gateACounter, energyRingPos, energyRingCount, learnSamples;
            bool learning, learnRequest;
            float smoothedAmount;

            // Float fields are compared through bitsOf rather than with ==, so a change that ==
            // would overlook still counts as the chain having moved.
            bool operator== (const ChainSnapshot& o) const
            {
                return bitsOf (tailGain) == bitsOf (o.tailGain) && bitsOf (gateBRms) == bitsOf (o.gateBRms)
                    && bitsOf (gateBFast) == bitsOf (o.gateBFast) && bitsOf (gateCLevel) == bitsOf (o.gateCLevel)
                    && bitsOf (gateCGain1) == bitsOf (o.gateCGain1) && bitsOf (gateAEnvelope) == bitsOf (o.gateAEnvelope)
                    && bitsOf (gateAGain) == bitsOf (o.gateAGain) && gateACounter == o.gateACounter
                    && energyRingPos == o.energyRingPos && energyRingCount == o.energyRingCount
                    && learnSamples == o.learnSamples && learning == o.learning && learnRequest == o.learnRequest
                    && bitsOf (smoothedAmount) == bitsOf (o.smoothedAmount);
            }
        };

        // Reads the processor's private fields directly, and the learning and learnRequest atomics
        // by load, so the snapshot sees exactly what the next block would start from.
        ChainSnapshot snapshot() const
        {
            const auto& p = processor;
            const auto& ns = p.noiseSuppressor;
            return { p.tailGain, p.gateBRmsPower, p.gateBFastDb, p.gateCLevelPower, p.gateCGain1Db, p.gateAEnvelope,
                     p.gateAGain, p.gateASampleCounter, ns.energyRingPos, ns.energyRingCount, ns.learnSampleCount,
                     ns.learning.load(), ns.learnRequest.load(), ns.smoothedAmount };
        }

        QuorvaneAudioProcessor processor;
        juce::MidiBuffer midi;
    };
}

// With all amounts off, the output must equal the input bit for bit for both channel counts, and
// no gate may report itself active.
TEST_F (BlockFrameTest, AllAmountsOffPassesAudioBitForBit)
{
    setAllAmountsOff (processor);
    for (int channels : { 1, 2 })
    {
        prepare (processor, rate, blockSize, channels);
        // 4 × 512 + 37 = 2085 samples, a length that is a multiple of neither 300 nor 512, so the
        // last piece is a short one.
        juce::AudioBuffer<float> in (channels, 4 * blockSize + 37);
        fillNoise (in, 0.8f, 7u);
        // A tiny value next to an exact zero at samples 100 and 101 checks that small values also
        // pass through untouched.
        for (int ch = 0; ch < channels; ++ch)
            in.setSample (ch, 100, 1.0e-3f), in.setSample (ch, 101, 0.0f);

        auto out = in;
        processInBlocks (processor, out, 300);
        EXPECT_TRUE (bitIdentical (in, out)) << channels << " channel(s)";
        EXPECT_FALSE (processor.gateAActive.load());
        EXPECT_FALSE (processor.gateBActive.load());
        EXPECT_FALSE (processor.gateCActive.load());
    }
}

// The meters hold the block's peak, or the previous value times 0.89999998 when that is larger.
TEST_F (BlockFrameTest, MetersFollowThePeakAndDecayByPointNinePerBlock)
{
    setAllAmountsOff (processor);
    auto loud = sineBlock (0.8f);
    const float loudPeak = std::max (loud.getMagnitude (0, 0, blockSize), loud.getMagnitude (1, 0, blockSize));
    process (loud);
    // The fixture's meters start at 0, so the decay term is 0 and the first block's peak is stored
    // as it is.
    EXPECT_EQ (processor.inputPeak.load(), loudPeak);
    EXPECT_EQ (processor.outputPeak.load(), loudPeak);

    // A quieter block: the previous value times 0.89999998 wins while it is larger.
    float expected = loudPeak;
    // Over these 30 blocks the decay term always wins: 0.8 × 0.9^30 is about 0.034, still above
    // the quiet block's peak of at most 0.01, so the test follows the decay curve alone.
    for (int block = 0; block < 30; ++block)
    {
        auto quiet = sineBlock (0.01f);
        const float quietPeak = quiet.getMagnitude (0, blockSize);
        process (quiet);
        expected = std::max (expected * 0.89999998f, quietPeak);
        ASSERT_EQ (processor.inputPeak.load(), expected) << "block " << block;
        ASSERT_EQ (processor.outputPeak.load(), expected) << "block " << block;
    }
    EXPECT_EQ (processor.inputPeak.load(), processor.outputPeak.load());
}

// The meters take the block's largest finite magnitude in one pass with the samples'
// other work, four samples at a time and one at a time for the rest: the largest sample
// and a non-finite one are put at every position of blocks of many lengths, on either
// channel, with and without the gates changing the output and in the own bypass.
TEST_F (BlockFrameTest, MetersTakeTheLargestFiniteMagnitudeWhereverItLies)
{
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Setting { float gate; bool tail; float bypass; };
    // Three settings: everything off, Gate A at 0.6 with the tail on so the output differs from
    // the input, and the own bypass, where the output meter must equal the input meter.
    const Setting settings[] = { { 0.0f, false, 0.0f }, { 0.6f, true, 0.0f }, { 0.0f, false, 1.0f } };

    for (const auto& setting : settings)
    {
        setAllAmountsOff (processor);
        setRaw (processor, ParameterIds::gate, setting.gate);
        setRaw (processor, ParameterIds::tail, setting.tail ? 1.0f : 0.0f);
        setRaw (processor, ParameterIds::bypass, setting.bypass);
        // The lengths sit at and around multiples of 4, so the loud sample and the bad sample fall
        // both in the four-at-a-time part and in the one-at-a-time remainder.
        for (const int n : { 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 19, 31, 32, 33, 63, 66, 130 })
        {
            for (int position = 0; position < n; ++position)
            {
                for (const float bad : { 0.0f, quietNaN, infinity, -infinity })
                {
                    juce::AudioBuffer<float> b (2, n);
                    fillNoise (b, 0.01f, (std::uint32_t) (n * 131 + position));
                    // The loud sample alternates channels with position, and its sign flips every
                    // third position so that the magnitude, not the signed value, is what gets
                    // measured.
                    const int loudChannel = position % 2;
                    b.setSample (loudChannel, position, position % 3 == 0 ? -0.7f : 0.7f);
                    if (bad != 0.0f)
                        b.setSample (1 - loudChannel, (position * 7 + 3) % n, bad);

                    float expectedIn = 0.0f;
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n; ++i)
                            if (std::isfinite (b.getSample (ch, i)))
                                expectedIn = std::max (expectedIn, std::abs (b.getSample (ch, i)));

                    // Both meters are zeroed first, so the block's own peak is the only term and
                    // no decay from earlier cases enters the comparison.
                    processor.inputPeak = 0.0f;
                    processor.outputPeak = 0.0f;
                    process (b);

                    // The expected output peak is taken from the processed buffer, again skipping
                    // non-finite samples.
                    float expectedOut = 0.0f;
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n; ++i)
                            if (std::isfinite (b.getSample (ch, i)))
                                expectedOut = std::max (expectedOut, std::abs (b.getSample (ch, i)));

                    ASSERT_EQ (bitsOf (processor.inputPeak.load()), bitsOf (expectedIn))
                        << "n " << n << ", position " << position << ", bad " << bad << ", gate " << setting.gate
                        << ", bypass " << setting.bypass;
                    ASSERT_EQ (bitsOf (processor.outputPeak.load()), bitsOf (setting.bypass >= 0.5f ? expectedIn : expectedOut))
                        << "n " << n << ", position " << position << ", bad " << bad << ", gate " << setting.gate
                        << ", bypass " << setting.bypass;
                    if (setting.bypass < 0.5f)
                    {
                        // Silenced before the chain, and the chain keeps it silent.
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < n; ++i)
                                ASSERT_TRUE (std::isfinite (b.getSample (ch, i))) << "n " << n << ", position " << position;
                    }
                }
            }
        }
    }
}

// Gate C off leaves its gains at 0 dB, so the block only has to carry its level detector
// and open flag along (they take over when the gate is switched on). Against a plain
// transcription of the detector, sample by sample, over blocks of many lengths on a
// signal that crosses the flag's threshold (-77.63 dB) both ways, in mono and stereo,
// with the gate switched on and off between blocks.
TEST (BlockFrameGateCOff, DetectorAndOpenFlagFollowEverySample)
{
    // Gate C's tight amount is switched on for one block in nine; only the blocks where it stays
    // off are checked against the transcription, and the reference power is taken over from the
    // processor before each block so the blocks where the gate was on do not make the two drift
    // apart.
    for (const int channels : { 1, 2 })
    {
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        setAllAmountsOff (*p);
        setRaw (*p, ParameterIds::gate, 0.35f);
        prepare (*p, 44100.0, 512, channels);
        const double sr = 44100.0;
        // The one-pole coefficients use a 16 ms attack and a 13.5 ms release, computed through
        // floatmath::exp as single-precision floats so the reference can match the processor bit
        // for bit.
        const float attack = floatmath::exp (-1.0f / static_cast<float> (0.016 * sr));
        const float release = floatmath::exp (-1.0f / static_cast<float> (static_cast<double> (13.5f) * 0.001 * sr));

        std::mt19937 rng (5u);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        juce::MidiBuffer midi;
        int t = 0;
        int offBlocks = 0, openChanges = 0;
        bool lastOpen = p->gateCOpen;
        for (int block = 0; block < 400; ++block)
        {
            // Block lengths run through 1 to 300 in steps of 37 modulo 300, so they cross the
            // processor's block boundaries in many ways.
            const int n = 1 + (block * 37) % 300;
            const bool on = block % 9 == 4;
            setRaw (*p, ParameterIds::tight, on ? 0.5f : 0.0f);

            juce::AudioBuffer<float> b (channels, n);
            for (int i = 0; i < n; ++i, ++t)
            {
                // The level wanders between -124 and -52 dB over a few blocks.
                const double db = -88.0 + 30.0 * std::sin (t * 0.0011) + 6.0 * std::sin (t * 0.013);
                const float amplitude = static_cast<float> (std::pow (10.0, db / 20.0));
                for (int ch = 0; ch < channels; ++ch)
                    b.setSample (ch, i, amplitude * noise (rng));
            }

            float power = p->gateCLevelPower;
            // The detector takes the largest magnitude across channels at each sample, squares it,
            // and moves the power towards it with the attack coefficient when it rises and with
            // the release coefficient when it falls.
            for (int i = 0; i < n && ! on; ++i)
            {
                float f = 0.0f;
                for (int ch = 0; ch < channels; ++ch)
                    f = std::max (f, std::abs (b.getSample (ch, i)));
                const float x = f * f;
                const float c = x > power ? attack : release;
                power = c * power + (1.0f - c) * x;
            }
            p->processBlock (b, midi);
            if (on)
                continue;

            ++offBlocks;
            // A power at or below 1e-14 reads as -120 dB; otherwise the decibel value carries the
            // same fixed offset the flag is compared with.
            const float e = power <= 1e-14f ? -120.0f : 10.0f * floatmath::log10 (power) + 3.3068f;
            ASSERT_EQ (bitsOf (p->gateCLevelPower), bitsOf (power)) << "channels " << channels << ", block " << block;
            ASSERT_EQ (p->gateCOpen, e > -77.63f) << "channels " << channels << ", block " << block << ", e " << e;
            // With the gate off, every gain and hold value must stay at 0 dB whatever the detector
            // does.
            ASSERT_EQ (p->gateCGain1Db, 0.0f);
            ASSERT_EQ (p->gateCGain2Db, 0.0f);
            ASSERT_EQ (p->gateCHold1Db, 0.0f);
            ASSERT_EQ (p->gateCHold2Db, 0.0f);
            EXPECT_FALSE (p->gateCActive.load());
            openChanges += p->gateCOpen != lastOpen ? 1 : 0;
            lastOpen = p->gateCOpen;
        }
        // Over 400 blocks with one in nine switched on, about 355 blocks are checked; more than
        // ten flag changes show that the level really crossed the threshold in both directions.
        EXPECT_GT (offBlocks, 300);
        EXPECT_GT (openChanges, 10) << "the level should cross the threshold both ways";
    }
}

TEST_F (BlockFrameTest, OwnBypassPassesAudioSetsMetersWithoutDecayAndFreezesTheChain)
{
    // Let the chain run with every stage working so there is state to freeze.
    setRaw (processor, ParameterIds::gate, 1.0f);
    setRaw (processor, ParameterIds::tight, 1.0f);
    setRaw (processor, ParameterIds::decimator, 1.0f);
    setRaw (processor, ParameterIds::hiss, 1.0f);
    setRaw (processor, ParameterIds::tail, 1.0f);
    for (int block = 0; block < 8; ++block)
    {
        auto b = sineBlock (block % 2 ? 0.9f : 0.0001f);
        process (b);
    }
    // The flags and meters are set by hand so that the bypassed block has to overwrite them, not
    // merely leave them as they were.
    processor.gateAActive = processor.gateBActive = processor.gateCActive = true;
    processor.inputPeak = 5.0f;
    processor.outputPeak = 5.0f;

    setRaw (processor, ParameterIds::bypass, 1.0f);
    // The learn toggle is requested while bypass is on, so the request has to stay pending until
    // the chain runs again.
    processor.requestNoiseProfileLearnToggle();
    const auto before = snapshot();
    const bool wasLearning = processor.isLearningNoiseProfile();

    auto in = sineBlock (1.0f);
    auto out = in;
    process (out);

    EXPECT_TRUE (bitIdentical (in, out));
    const float p = in.getMagnitude (0, blockSize);
    EXPECT_EQ (processor.inputPeak.load(), p);   // no 0.9 × 5.0 decay term
    EXPECT_EQ (processor.outputPeak.load(), p);
    EXPECT_FALSE (processor.gateAActive.load());
    EXPECT_FALSE (processor.gateBActive.load());
    EXPECT_FALSE (processor.gateCActive.load());
    EXPECT_TRUE (snapshot() == before) << "a bypassed block advanced the chain";
    EXPECT_TRUE (processor.noiseSuppressor.learnRequest.load()) << "the learn request must wait for the chain";
    EXPECT_EQ (processor.isLearningNoiseProfile(), wasLearning);

    // A bypassed block of silence sets both meters to 0 at once.
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    // A bypassed block also replaces a large previous value at once: silence drops both meters
    // straight to 0 rather than decaying them.
    process (silence);
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);

    // Back on: the request is handled by the first block of the chain.
    setRaw (processor, ParameterIds::bypass, 0.0f);
    auto next = sineBlock (0.5f);
    process (next);
    EXPECT_FALSE (processor.noiseSuppressor.learnRequest.load());
    // The pending request flips the learning state exactly once, on the first block the chain
    // processes.
    EXPECT_NE (processor.isLearningNoiseProfile(), wasLearning);
}

TEST_F (BlockFrameTest, BypassResumesFromTheFrozenState)
{
    // Two processors see the same signal; one has bypassed blocks spliced in. Once
    // bypass is off again both must produce the same output: nothing was reset.
    QuorvaneAudioProcessor other;
    prepare (other, rate, blockSize);
    // Both processors get the same settings, so they differ only in the bypassed blocks spliced
    // into one of them.
    for (auto* p : { &processor, &other })
    {
        setRaw (*p, ParameterIds::tight, 0.6f);
        setRaw (*p, ParameterIds::decimator, 0.4f);
        setRaw (*p, ParameterIds::tail, 1.0f);
        setRaw (*p, ParameterIds::tailLength, 300.0f);
    }

    for (int block = 0; block < 6; ++block)
    {
        auto a = sineBlock (block < 3 ? 0.7f : 0.001f);
        auto b = a;
        process (a);
        other.processBlock (b, midi);
    }

    setRaw (processor, ParameterIds::bypass, 1.0f);
    // Three loud bypassed blocks: if the chain's state moved, the later output would differ from
    // the other processor's.
    for (int block = 0; block < 3; ++block)
    {
        auto b = sineBlock (0.9f);
        process (b);
    }
    setRaw (processor, ParameterIds::bypass, 0.0f);

    for (int block = 0; block < 6; ++block)
    {
        auto a = sineBlock (block % 2 ? 0.3f : 0.0005f);
        auto b = a;
        process (a);
        other.processBlock (b, midi);
        ASSERT_TRUE (bitIdentical (a, b)) << "block " << block;
    }
}

// The host bypass path passes the audio and, unlike the own bypass, leaves meters, flags and the
// pending learn request as they were.
TEST_F (BlockFrameTest, HostBypassChangesNothingAtAll)
{
    setRaw (processor, ParameterIds::tight, 1.0f);
    setRaw (processor, ParameterIds::tail, 1.0f);
    for (int block = 0; block < 4; ++block)
    {
        auto b = sineBlock (0.5f);
        process (b);
    }
    // Unequal meter values and mixed flags make a stray write to any one of them visible.
    processor.inputPeak = 0.25f;
    processor.outputPeak = 0.125f;
    processor.gateAActive = true;
    processor.gateBActive = false;
    processor.gateCActive = true;
    processor.requestNoiseProfileLearnToggle();
    const auto before = snapshot();

    for (int channels : { 2, 1 })
    {
        juce::AudioBuffer<float> in (channels, blockSize);
        fillNoise (in, 1.0f, 3u);
        auto out = in;
        processor.processBlockBypassed (out, midi);
        EXPECT_TRUE (bitIdentical (in, out));
    }
    // A zero-length buffer through the host bypass must not disturb anything either.
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlockBypassed (empty, midi);

    EXPECT_EQ (processor.inputPeak.load(), 0.25f);
    EXPECT_EQ (processor.outputPeak.load(), 0.125f);
    EXPECT_TRUE (processor.gateAActive.load());
    EXPECT_FALSE (processor.gateBActive.load());
    EXPECT_TRUE (processor.gateCActive.load());
    EXPECT_TRUE (snapshot() == before);
}

// A block with no samples still runs the per-block bookkeeping: one meter decay step, cleared
// flags, and the learn request handled.
TEST_F (BlockFrameTest, EmptyBlockDecaysMetersClearsFlagsAndHandlesTheLearnRequest)
{
    processor.inputPeak = 0.5f;
    processor.outputPeak = 0.25f;
    processor.gateAActive = processor.gateBActive = processor.gateCActive = true;
    const bool wasLearning = processor.isLearningNoiseProfile();
    processor.requestNoiseProfileLearnToggle();

    // The second pass uses a buffer with no channels at all; it must still decay the meters once
    // more, as the final check of 0.5 × 0.9 × 0.9 shows.
    for (int channels : { 2, 0 })
    {
        juce::AudioBuffer<float> empty (channels, 0);
        process (empty);
        if (channels == 2)
        {
            EXPECT_EQ (processor.inputPeak.load(), 0.5f * 0.89999998f);
            EXPECT_EQ (processor.outputPeak.load(), 0.25f * 0.89999998f);
            EXPECT_FALSE (processor.gateAActive.load());
            EXPECT_FALSE (processor.gateBActive.load());
            EXPECT_FALSE (processor.gateCActive.load());
            EXPECT_FALSE (processor.noiseSuppressor.learnRequest.load());
            EXPECT_NE (processor.isLearningNoiseProfile(), wasLearning);
        }
    }
    EXPECT_EQ (processor.inputPeak.load(), 0.5f * 0.89999998f * 0.89999998f);
}

TEST_F (BlockFrameTest, EmptyBlockInstallsANewNoiseProfile)
{
    // Each bin gets its own value, 1e-6 × (bin + 1), so a copy that dropped or reordered bins
    // would not compare equal.
    NoiseProfile profile {};
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = 1.0e-6f * (float) (i + 1);
    processor.noiseSuppressor.writePendingProfile (profile, true, 1.0f);

    juce::AudioBuffer<float> empty (2, 0);
    // A block of zero samples is enough to install the pending profile as the active one.
    process (empty);
    EXPECT_TRUE (processor.noiseSuppressor.activeReady);
    EXPECT_EQ (processor.noiseSuppressor.activeProfile, profile);
}

TEST_F (BlockFrameTest, MonoBlockOnlyTouchesChannelZero)
{
    // Preparing for one channel is reflected in the noise suppressor's channel count, and the
    // input meter reads channel 0 alone.
    prepare (processor, rate, blockSize, 1);
    setRaw (processor, ParameterIds::tight, 1.0f);
    auto b = sineBlock (0.4f, blockSize, 1);
    const auto in = b;
    process (b);
    EXPECT_EQ (processor.noiseSuppressor.suppressorChannels, 1);
    EXPECT_EQ (processor.inputPeak.load(), in.getMagnitude (0, 0, blockSize));
}

namespace
{
    // A processor that lets the framework apply a mono-in, stereo-out layout, which the
    // plug-in itself refuses, to reach the frame's clearing of surplus outputs.
    struct PermissiveProcessor : QuorvaneAudioProcessor
    {
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    };
}

// With a mono input on a stereo output, the second output channel has no input to carry and must
// come out as silence, whether the own bypass is on or off.
TEST (BlockFrameSurplus, OutputsBeyondTheInputsAreCleared)
{
    PermissiveProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000.0, 256);
    setAllAmountsOff (p);

    for (float bypass : { 0.0f, 1.0f })
    {
        setRaw (p, ParameterIds::bypass, bypass);
        juce::AudioBuffer<float> b (2, 256);
        fillNoise (b, 0.5f, 11u);
        const auto in = b;
        juce::MidiBuffer midi;
        p.processBlock (b, midi);

        EXPECT_EQ (b.getMagnitude (1, 0, 256), 0.0f) << "bypass " << bypass;
        // Channel 0 is compared byte for byte, because with all amounts off it must pass
        // untouched.
        EXPECT_EQ (std::memcmp (b.getReadPointer (0), in.getReadPointer (0), 256 * sizeof (float)), 0);
    }
}

namespace
{
    // A requested rate, the rate prepareToPlay stores, and the energy ring length it derives.
    struct RateCase
    {
        double requested;
        double stored;
        int ringLength;
    };

    class PrepareRateTest : public ::testing::TestWithParam<RateCase> {};
}

TEST_P (PrepareRateTest, StoresTheRateAndDerivesTheEnergyRingLength)
{
    const auto c = GetParam();
    QuorvaneAudioProcessor p;
    p.prepareToPlay (c.requested, 512);
    EXPECT_EQ (p.currentSampleRate, c.stored);
    EXPECT_EQ (p.noiseSuppressor.suppressorSampleRate, c.stored);
    EXPECT_EQ (p.noiseSuppressor.energyRingLength, c.ringLength);
    EXPECT_EQ (p.noiseSuppressor.suppressorChannels, 2);
}

// The ring lengths fit the rate × 0.009 rounded to nearest and kept within 128 to 2048: 44100
// gives 396.9, so 397; 16000 gives 144; 11025 gives 99.2, raised to 128; 227600 gives 2048.4,
// which gives 2048; 384000 is held at 2048. Rates below 8000, zero, negative, NaN and infinite are
// all stored as 8000.
INSTANTIATE_TEST_SUITE_P (
    Rates, PrepareRateTest,
    ::testing::Values (RateCase { 48000.0, 48000.0, 432 },
                       RateCase { 44100.0, 44100.0, 397 },
                       RateCase { 96000.0, 96000.0, 864 },
                       RateCase { 192000.0, 192000.0, 1728 },
                       RateCase { 8000.0, 8000.0, 128 },
                       RateCase { 4000.0, 8000.0, 128 },
                       RateCase { 0.0, 8000.0, 128 },
                       RateCase { -44100.0, 8000.0, 128 },
                       RateCase { std::numeric_limits<double>::quiet_NaN(), 8000.0, 128 },
                       // An infinite rate would give infinite time constants; it is treated
                       // like any other unusable rate.
                       RateCase { std::numeric_limits<double>::infinity(), 8000.0, 128 },
                       RateCase { 227000.0, 227000.0, 2043 },
                       // 227500 × 0.0089999996 in single precision is 2047.4999.
                       RateCase { 227500.0, 227500.0, 2047 },
                       RateCase { 227600.0, 227600.0, 2048 },
                       RateCase { 384000.0, 384000.0, 2048 },
                       RateCase { 11025.0, 11025.0, 128 },
                       RateCase { 16000.0, 16000.0, 144 }));

// The analysis window is a 1024-point Hann shape with 1023 in the denominator, symmetric about its
// middle. The 128 fade values are the falling half of a 256-point window of the same form: fade[i]
// is the window's value at i + 128, so fade[64] uses 192.
TEST (PrepareToPlay, AnalysisWindowAndFirFadeValues)
{
    QuorvaneAudioProcessor p;
    p.prepareToPlay (44100.0, 128);
    const auto& w = p.noiseSuppressor.analysisWindow;
    const auto& fade = p.noiseSuppressor.firFade;

    EXPECT_EQ (w[0], 0.0f);
    EXPECT_NEAR (w[1023], 0.0f, 1e-6f);
    EXPECT_NEAR (w[511], 1.0f, 3e-6f);
    EXPECT_NEAR (w[512], 1.0f, 3e-6f);
    EXPECT_NEAR (w[256], 0.5f - 0.5f * floatmath::cos (256.0f * 6.2831855f / 1023.0f), 0.0f);
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (w[(size_t) i], w[(size_t) (1023 - i)], 2e-6f) << i;

    EXPECT_NEAR (fade[0], 0.99996f, 1e-5f);
    EXPECT_NEAR (fade[127], 0.0f, 1e-6f);
    for (int i = 1; i < 128; ++i)
        ASSERT_LE (fade[(size_t) i], fade[(size_t) i - 1]) << i;
    EXPECT_NEAR (fade[64], 0.5f - 0.5f * floatmath::cos (192.0f * 6.2831855f / 255.0f), 0.0f);
}

// Beyond the stored rate, a rate of 4000 must build the same tables and give bit-identical audio
// to 8000.
TEST (PrepareToPlay, RateBelowEightKilohertzBehavesExactlyAsEightKilohertz)
{
    QuorvaneAudioProcessor low, ref;
    low.prepareToPlay (4000.0, 256);
    ref.prepareToPlay (8000.0, 256);
    EXPECT_EQ (low.noiseSuppressor.analysisWindow, ref.noiseSuppressor.analysisWindow);
    EXPECT_EQ (low.noiseSuppressor.firFade, ref.noiseSuppressor.firFade);

    for (auto* p : { &low, &ref })
    {
        setRaw (*p, ParameterIds::gate, 0.7f);
        setRaw (*p, ParameterIds::tight, 0.5f);
        setRaw (*p, ParameterIds::decimator, 0.5f);
        setRaw (*p, ParameterIds::tail, 1.0f);
    }
    juce::AudioBuffer<float> a (2, 8000);
    fillNoise (a, 0.3f, 5u);
    // The second half of the signal is scaled down by 0.001 so that the gates and the tail have a
    // quiet stretch to act on.
    for (int i = 4000; i < 8000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            a.setSample (ch, i, a.getSample (ch, i) * 0.001f);
    auto b = a;
    processInBlocks (low, a, 256);
    processInBlocks (ref, b, 256);
    EXPECT_TRUE (bitIdentical (a, b));
}

// prepareToPlay at a new rate resets the chain's gains and detectors to their start values, but
// keeps the meters, the activity flags, and learning in progress together with its sample count.
TEST (PrepareToPlay, ResetsTheChainButKeepsMetersFlagsAndLearning)
{
    QuorvaneAudioProcessor p;
    prepare (p, 48000.0, 256);
    setRaw (p, ParameterIds::tight, 1.0f);
    setRaw (p, ParameterIds::decimator, 1.0f);
    juce::AudioBuffer<float> b (2, 256);
    fillSine (b, 0.5f, 300.0f, 48000.0);
    juce::MidiBuffer midi;
    // Requesting the toggle before a processed block starts learning, as the assertion below
    // confirms.
    p.requestNoiseProfileLearnToggle();
    p.processBlock (b, midi);
    ASSERT_TRUE (p.isLearningNoiseProfile());

    p.inputPeak = 0.7f;
    p.outputPeak = 0.6f;
    p.gateAActive = p.gateCActive = true;
    p.tailGain = 0.25f;
    p.gateAGain = 0.5f;
    const int learnedSamples = p.noiseSuppressor.learnSampleCount;

    p.prepareToPlay (96000.0, 128);
    EXPECT_EQ (p.currentSampleRate, 96000.0);
    EXPECT_EQ (p.tailGain, 1.0f);
    EXPECT_EQ (p.gateAGain, 1.0f);
    EXPECT_EQ (p.gateBRmsPower, 1e-12f);
    EXPECT_EQ (p.gateBFastDb, -120.0f);
    EXPECT_EQ (p.gateCGain1Db, 0.0f);
    EXPECT_FALSE (p.gateCOpen);
    EXPECT_EQ (p.inputPeak.load(), 0.7f);
    EXPECT_EQ (p.outputPeak.load(), 0.6f);
    EXPECT_TRUE (p.gateAActive.load());
    EXPECT_TRUE (p.gateCActive.load());
    EXPECT_TRUE (p.isLearningNoiseProfile());
    EXPECT_EQ (p.noiseSuppressor.learnSampleCount, learnedSamples);
}

#if QUORVANE_HAS_MXCSR
namespace
{
    // MXCSR bit 15, flush to zero.
    constexpr unsigned flushToZero = 0x8000;
    // MXCSR bit 6, denormals are zero.
    constexpr unsigned denormalsAreZero = 0x0040;

    // Restores the test thread's control word whatever the test does.
    struct ControlWordGuard
    {
        // Captures the word the test thread had on entry, and the destructor puts it back even
        // when an assertion ends the test early.
        unsigned saved = _mm_getcsr();
        ~ControlWordGuard() { _mm_setcsr (saved); }
    };
}

TEST_F (BlockFrameTest, DenormalsAreFlushedInsideTheBlockOnly)
{
    ControlWordGuard guard;
    setAllAmountsOff (processor);

    // Inside the block a denormal input times a gain of 1 reads as zero (DAZ).
    const float tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
    ASSERT_TRUE (std::fpclassify (tiny) == FP_SUBNORMAL);

    struct Case { unsigned before; float bypass; bool hostBypass; };
    // Each case starts from a control word with neither flag set or with only one of them set, so
    // the block has to restore exactly what it was given, for the chain, for the own bypass and
    // for the host bypass.
    const Case cases[] = {
        { guard.saved & ~(flushToZero | denormalsAreZero), 0.0f, false },
        { (guard.saved & ~denormalsAreZero) | flushToZero, 0.0f, false },
        { guard.saved & ~(flushToZero | denormalsAreZero), 1.0f, false },
        { (guard.saved & ~flushToZero) | denormalsAreZero, 1.0f, false },
        { guard.saved & ~(flushToZero | denormalsAreZero), 0.0f, true },
    };

    for (const auto& c : cases)
    {
        setRaw (processor, ParameterIds::bypass, c.bypass);
        juce::AudioBuffer<float> b (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                b.setSample (ch, i, tiny);

        _mm_setcsr (c.before);
        if (c.hostBypass)
            processor.processBlockBypassed (b, midi);
        else
            process (b);
        const unsigned after = _mm_getcsr();
        // The thread's word is restored straight after reading it, so a failing case cannot leave
        // flushing on for the next one.
        _mm_setcsr (guard.saved);

        // The low six bits are the sticky exception flags, which the block's arithmetic may set,
        // so they are left out of the comparison.
        EXPECT_EQ (after & ~0x3fu, c.before & ~0x3fu) << "control word not restored, case bypass=" << c.bypass;
        if (c.bypass < 0.5f && ! c.hostBypass)
            EXPECT_EQ (b.getSample (0, 10), 0.0f) << "denormals were not flushed inside the block";
        else
            EXPECT_EQ (b.getSample (0, 10), tiny) << "the bypass must leave even denormal samples alone";
    }
}
#endif
