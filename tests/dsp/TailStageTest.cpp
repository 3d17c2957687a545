#include "TailStage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Samples until the gain first goes below the level, starting from gain 1 with G = 0.
    int samplesToFallBelow (const TailStage& tail, float level, float start = 1.0f, int limit = 10'000'000)
    {
        float g = start;
        for (int i = 1; i <= limit; ++i)
        {
            g = tail.step (g, 0.0f);
            if (g < level)
                return i;
        }
        return -1;
    }
}

TEST (TailStage, ThresholdIsMinusEighteenDecibels)
{
    EXPECT_EQ (TailStage::threshold, std::exp (-2.07232666015625f));
    EXPECT_NEAR (20.0 * std::log10 ((double) TailStage::threshold), -18.0, 1e-4);
}

TEST (TailStage, CoefficientsAtCommonRates)
{
    struct Case { double rate; float tailMs; float fast; float tail; };
    const Case cases[] = {
        // 2 ms at 48 kHz is 96 samples; the tail's minimum of 1 ms is 48 samples.
        { 48000.0, 0.0f,    std::exp (-1.0f / 96.0f),  std::exp (-1.0f / 48.0f) },
        { 48000.0, 1.0f,    std::exp (-1.0f / 96.0f),  std::exp (-1.0f / 48.0f) },
        { 48000.0, 0.4f,    std::exp (-1.0f / 96.0f),  std::exp (-1.0f / 48.0f) },
        { 48000.0, 85.0f,   std::exp (-1.0f / 96.0f),  std::exp (-1.0f / (float) ((double) (85.0f * 0.001f) * 48000.0)) },
        { 48000.0, 1000.0f, std::exp (-1.0f / 96.0f),  std::exp (-1.0f / 48000.0f) },
        { 44100.0, 150.0f,  std::exp (-1.0f / 88.2f),  std::exp (-1.0f / (float) ((double) (150.0f * 0.001f) * 44100.0)) },
        { 8000.0,  0.0f,    std::exp (-1.0f / 16.0f),  std::exp (-1.0f / 8.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.tailMs) + " ms");
        const auto t = TailStage::forBlock (true, c.tailMs, c.rate);
        EXPECT_EQ (t.fastCoefficient, c.fast);
        EXPECT_EQ (t.tailCoefficient, c.tail);
    }
}

TEST (TailStage, OffFollowsTheGateExactly)
{
    const auto t = TailStage::forBlock (false, 1000.0f, 48000.0);
    for (float previous : { 1.0f, 0.5f, 0.0f })
        for (float g : { 0.0f, 0.01f, 0.3f, 1.0f })
            EXPECT_EQ (t.step (previous, g), g);
}

TEST (TailStage, RisesAreFollowedAtOnce)
{
    const auto t = TailStage::forBlock (true, 1000.0f, 48000.0);
    EXPECT_EQ (t.step (0.0f, 1.0f), 1.0f);
    EXPECT_EQ (t.step (0.001f, 0.5f), 0.5f);
    EXPECT_EQ (t.step (0.5f, 0.5f), 0.5f);
}

TEST (TailStage, ReleaseIsTwoMillisecondsToMinusEighteenThenTheTailLength)
{
    constexpr double rate = 48000.0;
    // From unity to -18 dB with a 2 ms time constant: 2 ms × ln(1 / 0.12589) = 4.145 ms.
    for (float ms : { 0.0f, 85.0f, 1000.0f })
    {
        const auto t = TailStage::forBlock (true, ms, rate);
        EXPECT_NEAR (samplesToFallBelow (t, TailStage::threshold), 0.004145 * rate, 2.0) << ms << " ms";
    }

    // Below -18 dB the tail length's time constant takes over: one time constant takes
    // the gain from the threshold to threshold / e.
    struct Case { float ms; double expectedSeconds; };
    for (auto c : { Case { 0.0f, 0.001 }, Case { 85.0f, 0.085 }, Case { 150.0f, 0.150 }, Case { 1000.0f, 1.0 } })
    {
        const auto t = TailStage::forBlock (true, c.ms, rate);
        const float level = TailStage::threshold / std::exp (1.0f);
        const int n = samplesToFallBelow (t, level, TailStage::threshold);
        // (1 - c) in single precision carries up to a few tenths of a percent of error
        // at long time constants.
        EXPECT_NEAR (n, c.expectedSeconds * rate, 1.0 + c.expectedSeconds * rate * 5e-3) << c.ms << " ms";
    }
}

TEST (TailStage, ReleasesTowardTheGateNotTowardZero)
{
    const auto t = TailStage::forBlock (true, 10.0f, 48000.0);
    float g = 1.0f;
    for (int i = 0; i < 48000; ++i)
        g = t.step (g, 0.05f);
    EXPECT_NEAR (g, 0.05f, 1e-5f);
    EXPECT_GE (g, 0.05f);
}

TEST (TailStage, OneStepMatchesTheWorkedForm)
{
    const auto t = TailStage::forBlock (true, 200.0f, 48000.0);
    // Above the threshold the 2 ms coefficient applies, at or below it the tail one.
    const float above = 0.5f, below = TailStage::threshold, g = 0.01f;
    EXPECT_EQ (t.step (above, g), t.fastCoefficient * above + (1.0f - t.fastCoefficient) * g);
    EXPECT_EQ (t.step (below, g), t.tailCoefficient * below + (1.0f - t.tailCoefficient) * g);
}
