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

TEST (TailStage, CoefficientsAreTheirTimeConstantsAtCommonRates)
{
    // exp (-1 / (tau * rate)) in double precision: 2 ms above -18 dB, the tail length
    // below it but never under 1 ms. Single precision stays within a few parts in 10^7.
    struct Case { double rate; float tailMs; double fastSeconds; double tailSeconds; };
    const Case cases[] = {
        { 48000.0, 0.0f, 0.002, 0.001 },    { 48000.0, 1.0f, 0.002, 0.001 },    { 48000.0, 0.4f, 0.002, 0.001 },
        { 48000.0, 85.0f, 0.002, 0.085 },   { 48000.0, 1000.0f, 0.002, 1.0 },   { 44100.0, 150.0f, 0.002, 0.150 },
        { 8000.0, 0.0f, 0.002, 0.001 },     { 192000.0, 2.5f, 0.002, 0.0025 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.tailMs) + " ms");
        const auto t = TailStage::forBlock (true, c.tailMs, c.rate);
        const double fast = std::exp (-1.0 / (c.fastSeconds * c.rate));
        const double tail = std::exp (-1.0 / (c.tailSeconds * c.rate));
        EXPECT_NEAR (t.fastCoefficient, fast, 3e-7);
        EXPECT_NEAR (t.tailCoefficient, tail, 3e-7);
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

TEST (TailStage, OneFallingStepTakesTheCoefficientOfItsSideOfTheThreshold)
{
    // 48 kHz, 200 ms tail: c = exp (-1 / 96) above -18 dB, exp (-1 / 9600) at or below it;
    // the step is c * previous + (1 - c) * target, worked in double precision.
    const auto t = TailStage::forBlock (true, 200.0f, 48000.0);
    const double fast = std::exp (-1.0 / 96.0), tail = std::exp (-1.0 / 9600.0);
    struct Case { float previous; float target; double expected; };
    const Case cases[] = {
        { 0.5f, 0.01f, fast * 0.5 + (1.0 - fast) * 0.01 },                       // 0.49492...
        { 1.0f, 0.0f, fast },                                                    // 0.98963...
        { std::nextafter (TailStage::threshold, 1.0f), 0.0f, fast * 0.12589254 },
        { TailStage::threshold, 0.0f, tail * 0.12589253 },                       // at the threshold: the tail
        { 0.05f, 0.01f, tail * 0.05 + (1.0 - tail) * 0.01 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (t.step (c.previous, c.target), c.expected, 2e-7) << c.previous << " toward " << c.target;
}
