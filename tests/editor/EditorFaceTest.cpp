// The face drawn off-screen with the embedded fonts, checked at the pixels that carry
// meaning: meter segments, gate chips and status lines, the learn bar, the palette of
// both skins and the presence of every label. Failing renders are kept in the test
// output folder for a look.

#include "EditorTestSupport.h"
#include "EditorFace.h"

using namespace editortest;

namespace
{
    class EditorFace : public EditorTest
    {
    protected:
        void TearDown() override
        {
            if (HasFailure() && last.isValid())
                saveForInspection (last, juce::String ("face-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            EditorTest::TearDown();
        }

        juce::Image paintAt (int width)
        {
            last = renderAt (width);
            return last;
        }

        juce::Image last;
    };

    // Centre of meter segment i of a 365-wide meter whose area starts at x.
    juce::Point<float> segmentCentre (float meterX, int i)
    {
        const float sw = (365.0f - 84.0f) / 22.0f;
        return { meterX + (float) i * (sw + 4.0f) + sw / 2.0f, 639.0f + 29.0f + 11.0f };
    }

    constexpr float inputMeterX = 42.0f;
    constexpr float outputMeterX = 593.0f;

    const juce::Colour lockedBarGreen { 0xFF48D26Bu };
    juce::Colour learnBarTrack (bool light) { return juce::Colour (light ? 0xFFCBD3D9u : 0xFF18212Au); }
}

TEST_F (EditorFace, MeterLightsSegmentsForTheLevel)
{
    const std::pair<float, int> levels[] = { { 0.0f, 0 }, { 0.001f, 0 }, { 0.01f, 7 }, { 0.1f, 15 }, { 0.5f, 20 }, { 1.0f, 22 } };

    for (int width : { 1000, 700, 1800 })
    {
        for (const auto& [level, lit] : levels)
        {
            editor->inputMeterLevel = level;
            editor->outputMeterLevel = level * 0.1f; // a different count on the other meter
            const int outputLit = litMeterSegments (level * 0.1f);
            const auto image = paintAt (width);

            for (int i = 0; i < 22; ++i)
            {
                const auto in = segmentCentre (inputMeterX, i);
                const auto out = segmentCentre (outputMeterX, i);
                EXPECT_TRUE (colourNear (designPixel (image, in.x, in.y), i < lit ? accentColour : meterSegmentOff (false)))
                    << "INPUT segment " << i << " at level " << level << ", width " << width;
                EXPECT_TRUE (colourNear (designPixel (image, out.x, out.y), i < outputLit ? accentColour : meterSegmentOff (false)))
                    << "OUTPUT segment " << i << " at level " << level * 0.1f << ", width " << width;
            }
        }
    }
}

TEST_F (EditorFace, ActiveGateChipAndStatusLineLightUp)
{
    processor.gateAActive.store (false);
    processor.gateBActive.store (true);
    processor.gateCActive.store (false);

    for (bool light : { false, true })
    {
        if (editor->lightSkin != light)
            switchSkin();

        // At 1.8 the 1.1 outline is about two pixels wide, so its colour shows unblended.
        const auto image = paintAt (1800);
        const auto activeFill = insetBackground (light).overlaidWith (accentColour.withAlpha ((juce::uint8) 0x24));

        for (int i = 0; i < 3; ++i)
        {
            const bool active = i == 1;
            const float top = 635.0f + 29.0f * (float) i;
            const auto what = juce::String ("chip ") + juce::String (i) + (light ? " light" : " dark");

            EXPECT_TRUE (colourNear (designPixel (image, 452.0f, top + 12.0f), active ? activeFill : chipFill (light))) << what;
            EXPECT_TRUE (colourNear (designPixel (image, 500.0f, top), active ? accentColour : chipOutline (light), 6)) << what;

            const juce::Rectangle<float> chipText (470.0f, top + 4.0f, 60.0f, 16.0f);
            // Active text in primaryText; the inactive text is dimmer and never reaches it.
            const int primaryInk = countPixelsNear (image, chipText, primaryText (light), 12);
            if (active)
                EXPECT_GT (primaryInk, 10) << what;
            else
            {
                EXPECT_EQ (primaryInk, 0) << what;
                EXPECT_GT (countInk (image, chipText, secondaryText (light), chipFill (light)), 20) << what;
            }

            // The column's status line: "ACTIVE" in accent only for the active gate.
            const juce::Rectangle<float> status (258.0f + 242.0f * (float) i, 528.0f, 242.0f, 22.0f);
            if (active)
                EXPECT_GT (countPixelsNear (image, status, accentColour, 30), 20) << what;
            else
            {
                EXPECT_EQ (countPixelsNear (image, status, accentColour, 30), 0) << what;
                EXPECT_GT (countPixelsNear (image, status, secondaryText (light), 30), 20) << what;
            }
        }
    }
}

TEST_F (EditorFace, LearnBarWidthAndColours)
{
    for (bool light : { false, true })
    {
        if (editor->lightSkin != light)
            switchSkin();
        const auto what = light ? "light" : "dark";

        // Learning at 40 %: a red fill 66.4 wide on the track.
        setLearningState (processor, true, 0.4f, false);
        auto image = paintAt (1000);
        int lastRed = -1;
        for (int x = 40; x < 240; ++x)
            if (colourNear (image.getPixelAt (x, 570), alertRed, 6))
                lastRed = x;
        EXPECT_NEAR (lastRed, 54 + 66, 1) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 60.0f, 570.0f), alertRed)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 200.0f, 570.0f), learnBarTrack (light))) << what;

        // Locked: the whole bar in the dark skin's green, in both skins.
        setLearningState (processor, false, 1.0f, true);
        image = paintAt (1000);
        for (float x : { 60.0f, 137.0f, 214.0f })
            EXPECT_TRUE (colourNear (designPixel (image, x, 570.0f), lockedBarGreen)) << what << " at " << x;

        // Cleared: only the track.
        setLearningState (processor, false, 0.0f, false);
        image = paintAt (1000);
        for (float x : { 60.0f, 137.0f, 214.0f })
            EXPECT_TRUE (colourNear (designPixel (image, x, 570.0f), learnBarTrack (light))) << what << " at " << x;

        // Out-of-range progress is clamped.
        setLearningState (processor, true, 7.0f, false);
        image = paintAt (1000);
        EXPECT_TRUE (colourNear (designPixel (image, 214.0f, 570.0f), alertRed)) << what;
        EXPECT_FALSE (colourNear (designPixel (image, 226.0f, 570.0f), alertRed, 40)) << what;
    }
}

TEST_F (EditorFace, PaletteOfBothSkins)
{
    for (bool light : { false, true })
    {
        if (editor->lightSkin != light)
            switchSkin();
        const auto image = paintAt (1000);
        const auto what = light ? "light" : "dark";

        EXPECT_TRUE (colourNear (designPixel (image, 5.0f, 5.0f), windowBackground (light), 1)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 30.0f, 120.0f), panelBackground (light), 1)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 30.0f, 700.0f), insetBackground (light), 1)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 258.0f, 300.0f),
                                 panelBackground (light).overlaidWith (dividerColour (light).withAlpha ((juce::uint8) 0xBF))))
            << what;
        // A value box: inset fill with the accent value text.
        EXPECT_TRUE (colourNear (designPixel (image, 300.0f, 489.0f), insetBackground (light), 1)) << what;
        EXPECT_GT (countPixelsNear (image, { 300.0f, 470.0f, 158.0f, 38.0f }, accentColour, 30), 30) << what;
        // Main panel outline at its top edge; at 1.8 its 1.2 stroke covers whole pixels.
        EXPECT_TRUE (colourNear (designPixel (paintAt (1800), 450.0f, 105.0f), outlineColour (light))) << what;
    }
}

TEST_F (EditorFace, EveryLabelIsDrawn)
{
    using ColourOf = juce::Colour (*) (bool) noexcept;
    struct Label { const char* what; juce::Rectangle<float> area; ColourOf colour; ColourOf background; };
    const Label labels[] = {
        { "maker first piece", { 69.0f, 20.0f, 50.0f, 42.0f }, primaryText, windowBackground },
        { "product first piece", { 400.0f, 18.0f, 105.0f, 42.0f }, primaryText, windowBackground },
        { "by Talvix", { 400.0f, 61.0f, 200.0f, 22.0f }, secondaryText, windowBackground },
        { "version", { 450.0f, 82.0f, 100.0f, 18.0f }, secondaryText, windowBackground },
        { "NOISE SUPPRESSOR", { 16.0f, 135.0f, 242.0f, 30.0f }, primaryText, panelBackground },
        { "REDUCTION", { 16.0f, 166.0f, 242.0f, 24.0f }, secondaryText, panelBackground },
        { "0%", { 44.0f, 430.0f, 93.0f, 24.0f }, secondaryText, panelBackground },
        { "100%", { 137.0f, 430.0f, 93.0f, 24.0f }, secondaryText, panelBackground },
        { "GATE A", { 258.0f, 135.0f, 242.0f, 30.0f }, primaryText, panelBackground },
        { "SOFT . THRESHOLD", { 258.0f, 166.0f, 242.0f, 24.0f }, secondaryText, panelBackground },
        { "GATE B", { 500.0f, 135.0f, 242.0f, 30.0f }, primaryText, panelBackground },
        { "TIGHT . THRESHOLD", { 500.0f, 166.0f, 242.0f, 24.0f }, secondaryText, panelBackground },
        { "GATE C", { 742.0f, 135.0f, 242.0f, 30.0f }, primaryText, panelBackground },
        { "HARD . THRESHOLD", { 742.0f, 166.0f, 242.0f, 24.0f }, secondaryText, panelBackground },
        { "INPUT", { 42.0f, 639.0f, 100.0f, 24.0f }, primaryText, insetBackground },
        { "OUTPUT", { 593.0f, 639.0f, 100.0f, 24.0f }, primaryText, insetBackground },
        { "-60", { 42.0f, 695.0f, 42.0f, 18.0f }, secondaryText, insetBackground },
        { "-36", { 84.0f, 695.0f, 60.0f, 18.0f }, secondaryText, insetBackground },
        { "-9", { 204.0f, 695.0f, 50.0f, 18.0f }, secondaryText, insetBackground },
        { "0", { 254.0f, 695.0f, 153.0f, 18.0f }, secondaryText, insetBackground },
        { "tail readout", { 856.0f, 572.0f, 72.0f, 18.0f }, secondaryText, panelBackground },
    };

    for (bool light : { false, true })
    {
        if (editor->lightSkin != light)
            switchSkin();
        const auto image = paintAt (1000);
        for (const auto& l : labels)
            EXPECT_GT (countInk (image, l.area, l.colour (light), l.background (light)), 6)
                << l.what << (light ? " light" : " dark");

        // The accent pieces of the two names.
        EXPECT_GT (countInk (image, { 119.0f, 20.0f, 40.0f, 42.0f }, accentColour, windowBackground (light)), 30);
        EXPECT_GT (countInk (image, { 505.0f, 18.0f, 82.0f, 42.0f }, accentColour, windowBackground (light)), 60);
    }
}

TEST_F (EditorFace, TailReadoutTurnsAccentWithTheTail)
{
    setParameter (processor, ParameterIds::tail, 1.0f);
    auto image = paintAt (1000);
    const juce::Rectangle<float> readout (856.0f, 572.0f, 72.0f, 18.0f);
    EXPECT_GT (countPixelsNear (image, readout, accentColour, 30), 8);

    setParameter (processor, ParameterIds::tail, 0.0f);
    image = paintAt (1000);
    EXPECT_EQ (countPixelsNear (image, readout, accentColour, 30), 0);
}

TEST_F (EditorFace, FaceScalesWithTheWidth)
{
    // The same design point carries the same colour at every size.
    editor->inputMeterLevel = 1.0f;
    processor.gateCActive.store (true);
    for (int width : { 700, 1000, 1800 })
    {
        const auto image = paintAt (width);
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), width * 3 / 4);
        EXPECT_TRUE (colourNear (designPixel (image, 30.0f, 120.0f), panelBackground (false), 1)) << width;
        EXPECT_TRUE (colourNear (designPixel (image, 400.0f, 680.0f), accentColour)) << width;
        EXPECT_TRUE (colourNear (designPixel (image, 452.0f, 705.0f),
                                 insetBackground (false).overlaidWith (accentColour.withAlpha ((juce::uint8) 0x24))))
            << width;
        // Outside the main panel, between the panel and the bottom panel.
        EXPECT_TRUE (colourNear (designPixel (image, 500.0f, 612.0f), windowBackground (false), 1)) << width;
    }
}
