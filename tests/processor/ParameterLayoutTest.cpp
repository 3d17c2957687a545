/*
 * Checks the plug-in's seven parameters against a fixed reference table and against the
 * framework's range, snapping and text conversions. Each test gets a fresh processor from the
 * fixture, and its param helper looks a parameter up by ID through the value-tree state. Raw
 * values are written with setRaw or setValueNotifyingHost and read back with getRaw. Together the
 * tests cover host order and metadata, exact-case IDs, the tail length skew, step snapping, the
 * switch threshold and how typed text is parsed.
 */
#include "FloatMath.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace quorvane_test;

namespace
{
    // The reference list: a renamed ID, a reordered parameter or a changed range breaks
    // every saved project and automation lane, so it must fail here first.
    struct ParameterRow
    {
        // The ID that the host and the saved state store; it is compared with getParameterID and
        // used for every lookup.
        const char* id;
        const char* name;
        // Chooses which checks a row gets: a bool parameter with two steps and default 0, or a
        // float parameter with interval, skew and default text.
        bool isSwitch;
        // start and end are in the parameter's own units, interval is the step, and skew is the
        // NormalisableRange skew; a skew of 1 keeps the mapping linear.
        float start, end, interval, skew;
        float defaultValue;
        const char* label;
        // Display text of the default; it is nullptr for switches, whose branch never reads it.
        const char* defaultText;
    };

    // Rows are in host order: row i must describe getParameters()[i].
    const ParameterRow referenceRows[] = {
        { "gate",       "Gate B",           false, 0.0f, 1.0f,    0.001f, 1.0f,         0.35f, "",   "0.350" },
        { "hiss",       "Noise Suppressor", false, 0.0f, 1.0f,    0.001f, 1.0f,         0.0f,  "",   "0.000" },
        { "tight",      "Gate C",           false, 0.0f, 1.0f,    0.001f, 1.0f,         0.0f,  "",   "0.000" },
        { "decimator",  "Gate A",           false, 0.0f, 1.0f,    0.001f, 1.0f,         0.0f,  "",   "0.000" },
        { "tail",       "Tail",             true,  0.0f, 1.0f,    1.0f,   1.0f,         0.0f,  "",   nullptr },
        { "tailLength", "Tail Length",      false, 0.0f, 1000.0f, 1.0f,   0.36536813f,  85.0f, "ms", "85" },
        { "bypass",     "Bypass",           true,  0.0f, 1.0f,    1.0f,   1.0f,         0.0f,  "",   nullptr },
    };

    class ParameterLayoutTest : public ::testing::Test
    {
    protected:
        // GoogleTest builds the fixture anew for each TEST_F, so values set in one test never
        // carry into the next.
        QuorvaneAudioProcessor processor;

        // Throws with the ID as its message instead of returning a null reference, so a missing ID
        // fails the test with a readable name.
        juce::RangedAudioParameter& param (const char* id)
        {
            auto* p = processor.parameterState.getParameter (id);
            if (p == nullptr)
                throw std::runtime_error (id);
            return *p;
        }
    };
}

TEST_F (ParameterLayoutTest, SevenParametersInHostOrderWithIdsNamesRangesAndDefaults)
{
    const auto& params = processor.getParameters();
    // ASSERT rather than EXPECT: with a different count the loop below would read past
    // referenceRows or leave parameters unchecked.
    ASSERT_EQ (params.size(), 7);

    for (int index = 0; index < 7; ++index)
    {
        const auto& row = referenceRows[index];
        SCOPED_TRACE (row.id);
        // getParameters yields base-class pointers; a parameter that is not ranged comes back null
        // and stops this row.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        // A maximum length of 100 is longer than any name here, so the name is never shortened
        // before the comparison.
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->getLabel(), juce::String (row.label));
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Pins each parameter's index, so reordering the layout fails here.
        EXPECT_EQ (ranged->getParameterIndex(), index);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_FALSE (range.symmetricSkew);

        if (row.isSwitch)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
            EXPECT_EQ (ranged->getDefaultValue(), 0.0f);
            // Two steps (off and on), as the bool type reports.
            EXPECT_EQ (ranged->getNumSteps(), 2);
        }
        else
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (ranged);
            ASSERT_NE (f, nullptr);
            EXPECT_EQ (range.interval, row.interval);
            EXPECT_EQ (range.skew, row.skew);
            // The declared default is the float nearest the table's value; the framework
            // hands it out snapped to the step (0.35 becomes 350 × 0.001f = 0.35000002).
            EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
            // get() returns the stored value in parameter units, and it must equal the table
            // default exactly.
            EXPECT_EQ (f->get(), row.defaultValue);
            // Gate-style defaults show three decimals ("0.350") and tail length shows whole
            // milliseconds ("85").
            EXPECT_EQ (ranged->getText (ranged->getDefaultValue(), 100), juce::String (row.defaultText));
        }

        // The value-tree state hands out the same raw value by ID.
        EXPECT_FLOAT_EQ (getRaw (processor, row.id), row.defaultValue);
    }
}

TEST_F (ParameterLayoutTest, IdsAreMatchedExactlyIncludingCase)
{
    for (const auto& row : referenceRows)
        EXPECT_NE (processor.parameterState.getParameter (row.id), nullptr) << row.id;

    // Case variants, a trailing space and the empty string must all miss, because lookup compares
    // exact strings.
    for (const char* wrong : { "Gate", "GATE", "taillength", "TailLength", "Bypass", "hiss ", "" })
        EXPECT_EQ (processor.parameterState.getParameter (wrong), nullptr) << "'" << wrong << "'";

    // The constants the rest of the code uses are the same strings.
    EXPECT_STREQ (ParameterIds::gate, "gate");
    EXPECT_STREQ (ParameterIds::hiss, "hiss");
    EXPECT_STREQ (ParameterIds::tight, "tight");
    EXPECT_STREQ (ParameterIds::decimator, "decimator");
    EXPECT_STREQ (ParameterIds::tail, "tail");
    EXPECT_STREQ (ParameterIds::tailLength, "tailLength");
    EXPECT_STREQ (ParameterIds::bypass, "bypass");
}

TEST_F (ParameterLayoutTest, TailLengthSkewPutsOneHundredFiftyMillisecondsAtTheCentre)
{
    auto& tailLength = param (ParameterIds::tailLength);

    // ln 0.5 / ln 0.15 in single precision.
    EXPECT_EQ (tailLength.getNormalisableRange().skew, floatmath::log (0.5f) / floatmath::log (0.15f));
    // Also ties the computed skew to the literal in referenceRows.
    EXPECT_FLOAT_EQ (tailLength.getNormalisableRange().skew, 0.36536813f);

    struct Case { float normalised; float ms; };
    // With skew s, value = 1000 × p^(1/s). For p = 0.5 that is 1000 × exp(ln 0.5 × ln 0.15 / ln
    // 0.5) = 1000 × 0.15 = 150 ms. Exact equality holds because of the 1 ms snap.
    for (auto c : { Case { 0.0f, 0.0f }, Case { 0.5f, 150.0f }, Case { 1.0f, 1000.0f } })
    {
        tailLength.setValueNotifyingHost (c.normalised);
        EXPECT_EQ (getRaw (processor, ParameterIds::tailLength), c.ms) << "normalised " << c.normalised;
    }

    // Going the other way, 0.085^0.36536813 = exp(0.3654 × −2.4651) ≈ exp(−0.9007) ≈ 0.4063.
    EXPECT_NEAR (tailLength.convertTo0to1 (85.0f), 0.4063f, 0.0001f);
}

TEST_F (ParameterLayoutTest, TailLengthFromAHostsNormalisedValueIsTheSameOnEveryPlatform)
{
    // Normalised values whose unsnapped length lies within 1e-4 ms of a half: the
    // correctly rounded exp and log decide the millisecond. glibc's expf and logf give
    // 374, 477 and 969 here; MinGW's give these, so a build that used either library's
    // fails on one platform or the other.
    struct Case { std::uint32_t normalisedBits; float ms; };
    auto& tailLength = param (ParameterIds::tailLength);

    for (auto c : { Case { 0x3f32a2c6u, 373.0f }, Case { 0x3f4368feu, 478.0f }, Case { 0x3f7d1e7fu, 970.0f } })
    {
        float normalised;
        // The input is built from its exact bit pattern, so no decimal literal's rounding can move
        // it.
        std::memcpy (&normalised, &c.normalisedBits, sizeof (normalised));
        tailLength.setValueNotifyingHost (normalised);
        EXPECT_EQ (getRaw (processor, ParameterIds::tailLength), c.ms) << "normalised " << normalised;
    }
}

TEST_F (ParameterLayoutTest, ValuesSnapToTheStep)
{
    struct Case { const char* id; float requested; float expected; const char* text; };
    // Requested values land on the nearest step: 0.3504 gives 0.350 and 0.3506 gives 0.351 (step
    // 0.001); 85.4 gives 85 and 85.6 gives 86 (step 1); 999.7 rounds to the range end, 1000.
    const Case cases[] = {
        { ParameterIds::gate,       0.3504f, 0.350f, "0.350" },
        { ParameterIds::gate,       0.3506f, 0.351f, "0.351" },
        { ParameterIds::hiss,       0.99949f, 0.999f, "0.999" },
        { ParameterIds::tight,      0.0004f, 0.0f,   "0.000" },
        { ParameterIds::decimator,  1.0f,    1.0f,   "1.000" },
        { ParameterIds::tailLength, 85.4f,   85.0f,  "85" },
        { ParameterIds::tailLength, 85.6f,   86.0f,  "86" },
        { ParameterIds::tailLength, 999.7f,  1000.0f, "1000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.requested, 5));
        setRaw (processor, c.id, c.requested);
        // A tolerance is needed because a snapped 0.351 is a step count times 0.001f and need not
        // be the float nearest 0.351.
        EXPECT_NEAR (getRaw (processor, c.id), c.expected, 1e-6f);
        auto& p = param (c.id);
        // getText takes the normalised value, so this checks the display of the value that was
        // actually stored.
        EXPECT_EQ (p.getText (p.getValue(), 100), juce::String (c.text));
    }
}

TEST_F (ParameterLayoutTest, SwitchesReadOnAtHalfOrMore)
{
    for (const char* id : { ParameterIds::tail, ParameterIds::bypass })
    {
        auto& p = param (id);
        // setValueNotifyingHost takes a normalised value: 0.49 stays off and exactly 0.5 switches
        // on, so the threshold is inclusive at one half.
        p.setValueNotifyingHost (0.49f);
        EXPECT_EQ (getRaw (processor, id), 0.0f) << id;
        p.setValueNotifyingHost (0.5f);
        EXPECT_EQ (getRaw (processor, id), 1.0f) << id;
        p.setValueNotifyingHost (1.0f);
        EXPECT_EQ (getRaw (processor, id), 1.0f) << id;
        p.setValueNotifyingHost (0.0f);
        EXPECT_EQ (getRaw (processor, id), 0.0f) << id;
    }
}

TEST_F (ParameterLayoutTest, HostTextEntryIsParsedInTheParameterUnits)
{
    auto& tailLength = param (ParameterIds::tailLength);
    // getValueForText returns a normalised value; getting 150 back after converting out proves
    // "150" was read as milliseconds, not as a normalised fraction.
    EXPECT_EQ (tailLength.convertFrom0to1 (tailLength.getValueForText ("150")), 150.0f);

    auto& gate = param (ParameterIds::gate);
    EXPECT_NEAR (gate.convertFrom0to1 (gate.getValueForText ("0.5")), 0.5f, 1e-6f);
}
