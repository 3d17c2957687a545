#include "ProcessorTestSupport.h"
#include "TailStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quorvane_test;

// The tail through the whole frame. The input is loud then quiet, and every sample is
// a power of two: with the tail off the output is exactly x × G, so G can be read back
// without rounding, and the tail's output can be predicted sample by sample.
namespace
{
    constexpr double rate = 48000.0;
    constexpr float loud = 0.5f;
    constexpr float quiet = 1.0f / 4096.0f; // -72 dBFS

    juce::AudioBuffer<float> loudThenQuiet (int loudSamples, int quietSamples, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, loudSamples + quietSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, (i < loudSamples ? loud : quiet) * (ch == 1 ? -1.0f : 1.0f));
        return b;
    }

    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& in, bool tailOn, float tailMs, int blockSize,
                                     int channels = 2)
    {
        QuorvaneAudioProcessor p;
        prepare (p, rate, blockSize, channels);
        setAllAmountsOff (p);
        setRaw (p, ParameterIds::gate, 1.0f);
        setRaw (p, ParameterIds::tail, tailOn ? 1.0f : 0.0f);
        setRaw (p, ParameterIds::tailLength, tailMs);
        auto out = in;
        processInBlocks (p, out, blockSize);
        return out;
    }

    std::vector<float> compositeGain (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& tailOff)
    {
        std::vector<float> g ((size_t) in.getNumSamples());
        for (int i = 0; i < in.getNumSamples(); ++i)
            g[(size_t) i] = tailOff.getSample (0, i) / in.getSample (0, i);
        return g;
    }

    class TailChainTest : public ::testing::TestWithParam<float> {};
}

TEST_P (TailChainTest, OutputIsTheInputTimesTheTailShapedGateGain)
{
    const float tailMs = GetParam();
    const auto in = loudThenQuiet (24000, 72000);
    const auto off = render (in, false, tailMs, 512);
    const auto g = compositeGain (in, off);

    // The gate must actually close for this test to say anything.
    ASSERT_LT (*std::min_element (g.begin() + 30000, g.end()), TailStage::threshold) << "Gate B did not close on -72 dBFS";

    // Every channel gets the same gain.
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (off.getSample (1, i), -off.getSample (0, i)) << i;

    const auto tail = TailStage::forBlock (true, tailMs, rate);
    for (int blockSize : { 512, 1, 333 })
    {
        const auto on = render (in, true, tailMs, blockSize);
        float expected = 1.0f; // prepareToPlay leaves the tail at unity
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            expected = tail.step (expected, g[(size_t) i]);
            ASSERT_EQ (on.getSample (0, i), in.getSample (0, i) * expected) << "sample " << i << ", block " << blockSize;
            ASSERT_EQ (on.getSample (1, i), in.getSample (1, i) * expected) << "sample " << i << ", block " << blockSize;
            ASSERT_GE (std::abs (on.getSample (0, i)), std::abs (off.getSample (0, i)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (TailLengths, TailChainTest, ::testing::Values (0.0f, 85.0f, 1000.0f));

TEST (TailChain, LongTailDecaysFromMinusEighteenDecibelsWithItsTimeConstant)
{
    const auto in = loudThenQuiet (24000, 3 * 48000);
    const auto off = render (in, false, 1000.0f, 512);
    const auto on = render (in, true, 1000.0f, 512);
    const auto g = compositeGain (in, off);

    // Find where the tail-on gain first reaches -18 dB after the input drops.
    int crossing = -1;
    for (int i = 24000; i < in.getNumSamples(); ++i)
        if (on.getSample (0, i) / in.getSample (0, i) <= TailStage::threshold)
        {
            crossing = i;
            break;
        }
    ASSERT_GT (crossing, 24000);

    // Gate B settles on a constant gain G for a constant input well below its threshold;
    // from one second after the drop, the tail decays toward that G.
    const int start = 24000 + 48000;
    const int later = start + 48000;
    ASSERT_LT (later, in.getNumSamples());
    const float settled = g[(size_t) start];
    for (int i = start; i <= later; ++i)
        ASSERT_EQ (g[(size_t) i], settled) << "G still moving at " << i;
    const float atStart = on.getSample (0, start) / in.getSample (0, start);
    ASSERT_LT (atStart, TailStage::threshold);
    ASSERT_GT (atStart - settled, 0.02f) << "the tail let go too early";

    // One second later the distance to G has shrunk by e: one time constant.
    const float oneSecondLater = on.getSample (0, later) / in.getSample (0, later);
    EXPECT_NEAR ((oneSecondLater - settled) / (atStart - settled), std::exp (-1.0f), 0.01f);

    // Without the tail the output is already at G, several times lower.
    EXPECT_LT (std::abs (off.getSample (0, later)), std::abs (on.getSample (0, later)) * 0.5f);
}

TEST (TailChain, ShortTailReleasesWithTheOneMillisecondMinimum)
{
    const auto in = loudThenQuiet (24000, 48000);
    const auto zero = render (in, true, 0.0f, 512);
    const auto one = render (in, true, 1.0f, 512);
    const auto longer = render (in, true, 10.0f, 512);
    EXPECT_TRUE (bitIdentical (zero, one)) << "0 ms must release like the 1 ms minimum";
    EXPECT_FALSE (bitIdentical (zero, longer));
}

TEST (TailChain, MonoBehavesAsEachStereoChannel)
{
    const auto stereoIn = loudThenQuiet (12000, 24000, 2);
    const auto monoIn = loudThenQuiet (12000, 24000, 1);
    const auto stereoOut = render (stereoIn, true, 200.0f, 256, 2);
    const auto monoOut = render (monoIn, true, 200.0f, 256, 1);
    // Both channels of the stereo input have the same magnitude, so Gate B hears the
    // same rms and peak in both cases.
    for (int i = 0; i < monoIn.getNumSamples(); ++i)
        ASSERT_EQ (monoOut.getSample (0, i), stereoOut.getSample (0, i)) << i;
}
