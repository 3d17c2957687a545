// Value texts and meter arithmetic of the face, without pixels.

#include "EditorFace.h"
#include "GateA.h"
#include "GateB.h"
#include "GateC.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // One row of the gate table: the formatter under test, its input and the exact text expected;
    // the gate letter only labels a failure message.
    struct GateTextCase
    {
        const char* gate;
        // Held as std::function so the free formatters of all three gates fit one table type.
        std::function<juce::String (float)> format;
        float value;
        const char* expected;
    };

    // Inputs at or below 0.0001, zero and negatives included, read OFF, and inputs above 1 show
    // the same text as 1. For GATE A the rule gives 0.5 -> 80 * 0.5 - 85 = -45.0 dB and 0.001 ->
    // -84.92, shown as -84.9 dB.
    const GateTextCase gateTextCases[] = {
        { "A", formatGateAValue, 0.0f, "OFF" },
        { "A", formatGateAValue, 0.0001f, "OFF" },
        { "A", formatGateAValue, 0.00011f, "-85.0 dB" }, // just above the OFF point: 80 x - 85
        { "A", formatGateAValue, -0.5f, "OFF" },
        { "A", formatGateAValue, 0.001f, "-84.9 dB" },
        { "A", formatGateAValue, 0.5f, "-45.0 dB" },
        { "A", formatGateAValue, 1.0f, "-5.0 dB" },
        { "A", formatGateAValue, 1.5f, "-5.0 dB" },
        { "B", formatGateBValue, 0.0f, "OFF" },
        { "B", formatGateBValue, 0.0001f, "OFF" },
        { "B", formatGateBValue, 0.00011f, "-61.6 dB" },
        { "B", formatGateBValue, 0.001f, "-61.6 dB" },
        { "B", formatGateBValue, 0.35f, "-49.0 dB" },
        { "B", formatGateBValue, 1.0f, "-25.5 dB" },
        { "C", formatGateCValue, 0.0f, "OFF" },
        { "C", formatGateCValue, 0.0001f, "OFF" },
        { "C", formatGateCValue, 0.00011f, "-77.6 dB" },
        { "C", formatGateCValue, 0.001f, "-77.6 dB" },
        { "C", formatGateCValue, 0.5f, "-48.0 dB" },
        { "C", formatGateCValue, 1.0f, "-9.7 dB" },
        { "C", formatGateCValue, 2.0f, "-9.7 dB" },
    };
}

TEST (EditorFormatting, GateValueTexts)
{
    for (const auto& c : gateTextCases)
        EXPECT_EQ (c.format (c.value), juce::String (c.expected)) << "GATE " << c.gate << " at " << c.value;
}

// Above the OFF point each column shows exactly the threshold its gate uses.
TEST (EditorFormatting, GateTextsFollowTheProcessorThresholds)
{
    // Steps from 0.001 to 1.0 in thousandths, all above the 0.0001 OFF point, so every text must
    // be the threshold at one decimal followed by " dB". Dividing the counter, rather than adding
    // 0.001 again and again, keeps float error from building up.
    for (int i = 1; i <= 1000; ++i)
    {
        const float v = (float) i / 1000.0f;
        EXPECT_EQ (formatGateAValue (v), juce::String ((double) gateAThresholdDb (v), 1) + " dB") << v;
        EXPECT_EQ (formatGateBValue (v), juce::String ((double) gateBThresholdDb (v), 1) + " dB") << v;
        EXPECT_EQ (formatGateCValue (v), juce::String ((double) gateCThresholdDb (v), 1) + " dB") << v;
    }
}

TEST (EditorFormatting, NoiseSuppressorPercentRoundsHalvesAwayFromZero)
{
    // 0.125 gives 12.5 and reads 13%, the halfway case; 0.004 gives 0.4 and drops to 0%; 0.999
    // gives 99.9 and reads 100%.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0%" }, { 0.35, "35%" }, { 1.0, "100%" }, { 0.004, "0%" }, { 0.125, "13%" }, { 0.999, "100%" },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ (formatNoiseSuppressorValue (value), juce::String (expected)) << value;
}

TEST (EditorFormatting, TailLengthReadout)
{
    // Values are milliseconds shown as whole numbers: 84.5 goes up to 85, 0.4 down to 0 and 999.6
    // up to 1000.
    const std::pair<double, const char*> cases[] = {
        { 85.0, "85 ms" }, { 1000.0, "1000 ms" }, { 0.0, "0 ms" }, { 84.5, "85 ms" }, { 0.4, "0 ms" }, { 999.6, "1000 ms" },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ (formatTailLength (value), juce::String (expected)) << value;
}

TEST (EditorFormatting, GainToDbHasA120DbFloor)
{
    EXPECT_FLOAT_EQ (gainToDb (1.0f), 0.0f);
    EXPECT_NEAR (gainToDb (0.1f), -20.0f, 1e-4f);
    // A gain of 1e-6 is exactly -120 dB, so the floor and the logarithm agree there. Zero and
    // negative gains, which have no logarithm, must also land on -120.
    EXPECT_FLOAT_EQ (gainToDb (0.000001f), -120.0f);
    EXPECT_FLOAT_EQ (gainToDb (0.0f), -120.0f);
    EXPECT_FLOAT_EQ (gainToDb (-1.0f), -120.0f);
}

TEST (EditorFormatting, MeterLitSegments)
{
    // Levels map to a count of lit segments capped at 22: 1.0 and 4.0 both light all 22, while
    // 0.001 and negative levels light none.
    const std::pair<float, int> cases[] = {
        { 0.0f, 0 }, { 0.001f, 0 }, { 0.01f, 7 }, { 0.1f, 15 }, { 0.5f, 20 }, { 1.0f, 22 }, { 4.0f, 22 }, { -1.0f, 0 },
    };
    for (const auto& [level, lit] : cases)
        EXPECT_EQ (litMeterSegments (level), lit) << level;
}
