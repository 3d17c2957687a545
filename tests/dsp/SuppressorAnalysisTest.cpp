// The analysis while only learning: its transform runs only for the sub-blocks whose frame
// is added to the profile (and at the end of a block), yet what can be seen of it is the
// same as with an analysis in every sub-block: after every block, binPower is the power
// spectrum of the Hann-windowed FIFO as it stands, and the learned frames are those of
// the sub-blocks that add them.

#include "NoiseSuppressorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace suppressortest;

namespace
{
    // binPower as one analysis of the FIFO as it stands gives it.
    std::array<float, noiseProfileBins> analysisOfFifo (const NoiseSuppressor& ns)
    {
        FourierTransform transform (NoiseSuppressor::fftOrder);
        alignas (64) std::array<float, 2 * NoiseSuppressor::fftSize> frame {};
        for (size_t i = 0; i < (size_t) NoiseSuppressor::fftSize; ++i)
            frame[i] = ns.inputFifo[i] * ns.analysisWindow[i];
        transform.performFrequencyOnlyForwardTransform (frame.data(), true);
        std::array<float, noiseProfileBins> power {};
        for (size_t k = 0; k < power.size(); ++k)
            power[k] = frame[k] * frame[k];
        return power;
    }
}

TEST (SuppressorAnalysis, WhileLearningBinPowerAfterEveryBlockIsTheFifosSpectrum)
{
    for (const int blockSize : { 512, 300, 64, 1000, 7 })
    {
        SCOPED_TRACE (blockSize);
        PreparedSuppressor s;
        auto& ns = s.ns();
        auto noise = std::make_shared<WhiteNoise> (5u, 0.3f);
        ns.learnRequest.store (true);

        // With blocks of 64 or 512 samples every frame is added by a block's last
        // sub-block, so each one can be seen: the accumulator grows by binPower.
        const bool framesOnBlockEnds = blockSize == 64 || blockSize == 512;
        int lastFrames = 0;
        int framesSeen = 0;
        auto lastSums = ns.learnAccumulator;
        s.run (6000, blockSize, 0.0f, noiseOnBoth (noise), [&] (const juce::AudioBuffer<float>&, int) {
            const auto expected = analysisOfFifo (ns);
            ASSERT_EQ (0, std::memcmp (ns.binPower.data(), expected.data(), sizeof (expected)));

            if (framesOnBlockEnds && ns.learnFrameCount != lastFrames)
            {
                ASSERT_EQ (ns.learnFrameCount, lastFrames + 1);
                for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
                    ASSERT_EQ (ns.learnAccumulator[k], lastSums[k] + static_cast<double> (ns.binPower[k])) << "bin " << k;
                ++framesSeen;
            }
            lastFrames = ns.learnFrameCount;
            lastSums = ns.learnAccumulator;
        });
        EXPECT_TRUE (ns.learning.load());
        EXPECT_GE (ns.learnFrameCount, 9);
        if (framesOnBlockEnds)
        {
            EXPECT_EQ (framesSeen, ns.learnFrameCount);
        }
    }
}
