// The face drawn off-screen with the embedded fonts, checked at the pixels that carry
// meaning: meter segments, gate chips and status lines, the learn bar, the palette of
// both skins and the text of every label. Failing renders are kept in the test
// output folder for a look.

#include "EditorTestSupport.h"
#include "EditorFace.h"
#include "Fonts.h"

#include <vector>

using namespace editortest;

// The colours every check expects, written out as numbers (dark, light): a palette
// entry changed in the code fails here rather than moving the expectation with it.
namespace expected
{
    struct SkinColour
    {
        juce::uint32 dark, light;
        juce::Colour operator() (bool lightSkin) const { return juce::Colour (lightSkin ? light : dark); }
    };

    constexpr SkinColour windowBackground { 0xFF11171D, 0xFFDFE4E7 };
    constexpr SkinColour panelBackground { 0xFF171D24, 0xFFEEF2F4 };
    constexpr SkinColour insetBackground { 0xFF131920, 0xFFD7DEE3 };
    constexpr SkinColour outlineColour { 0xFF303A45, 0xFF87949D };
    constexpr SkinColour dividerColour { 0xFF33404D, 0xFF9EABB4 };
    constexpr SkinColour primaryText { 0xFFEDF2F7, 0xFF172029 };
    constexpr SkinColour secondaryText { 0xFF9CA8B7, 0xFF35434D };
    constexpr SkinColour meterSegmentOff { 0xFF2C3641, 0xFF929EA7 };
    constexpr SkinColour chipFill { 0xFF151C23, 0xFFCFD7DC };
    constexpr SkinColour chipOutline { 0xFF43505D, 0xFF87949D };
    constexpr SkinColour learnBarTrack { 0xFF18212A, 0xFFCBD3D9 };
    const juce::Colour accent { 0xFF2793FFu };
    const juce::Colour alertRed { 0xFFFF4E57u };
    // The dark skin's locked green, kept in both skins for the learn bar.
    const juce::Colour lockedBarGreen { 0xFF48D26Bu };
    // Dividers at alpha 0.75 and an active chip's accent fill at 0x24.
    constexpr juce::uint8 dividerAlpha = 0xBF;
    constexpr juce::uint8 activeChipAlpha = 0x24;
}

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
}

TEST_F (EditorFace, MeterLightsSegmentsForTheLevel)
{
    // Lit count = round(22 (dB + 60) / 60), clamped: -40 dB gives 7.33 -> 7, -26.02 dB
    // (0.05) gives 12.46 -> 12, -20 dB gives 14.67 -> 15, -6.02 dB (0.5) gives 19.79 -> 20.
    struct Levels { float input; int inputLit; float output; int outputLit; };
    const Levels levels[] = {
        { 0.0f, 0, 0.0f, 0 },     { 0.001f, 0, 0.0001f, 0 }, { 0.01f, 7, 0.001f, 0 },
        { 0.1f, 15, 0.01f, 7 },   { 0.5f, 20, 0.05f, 12 },   { 1.0f, 22, 0.1f, 15 },
    };

    for (int width : { 1000, 700, 1800 })
    {
        for (const auto& l : levels)
        {
            editor->inputMeterLevel = l.input;
            editor->outputMeterLevel = l.output;
            const auto image = paintAt (width);

            for (int i = 0; i < 22; ++i)
            {
                const auto in = segmentCentre (inputMeterX, i);
                const auto out = segmentCentre (outputMeterX, i);
                EXPECT_TRUE (colourNear (designPixel (image, in.x, in.y),
                                         i < l.inputLit ? expected::accent : expected::meterSegmentOff (false)))
                    << "INPUT segment " << i << " at level " << l.input << ", width " << width;
                EXPECT_TRUE (colourNear (designPixel (image, out.x, out.y),
                                         i < l.outputLit ? expected::accent : expected::meterSegmentOff (false)))
                    << "OUTPUT segment " << i << " at level " << l.output << ", width " << width;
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
        const auto activeFill = expected::insetBackground (light).overlaidWith (expected::accent.withAlpha (expected::activeChipAlpha));

        for (int i = 0; i < 3; ++i)
        {
            const bool active = i == 1;
            const float top = 635.0f + 29.0f * (float) i;
            const auto what = juce::String ("chip ") + juce::String (i) + (light ? " light" : " dark");

            // Inside the chip: its fill, the active one blended to within a rounding step.
            EXPECT_TRUE (colourNear (designPixel (image, 452.0f, top + 12.0f), active ? activeFill : expected::chipFill (light), 1)) << what;
            EXPECT_TRUE (colourNear (designPixel (image, 500.0f, top), active ? expected::accent : expected::chipOutline (light), 6)) << what;

            const juce::Rectangle<float> chipText (470.0f, top + 4.0f, 60.0f, 16.0f);
            // Active text in primaryText; the inactive text is dimmer and never reaches it.
            const int primaryInk = countPixelsNear (image, chipText, expected::primaryText (light), 12);
            if (active)
                EXPECT_GT (primaryInk, 10) << what;
            else
            {
                EXPECT_EQ (primaryInk, 0) << what;
                EXPECT_GT (countInk (image, chipText, expected::secondaryText (light), expected::chipFill (light)), 20) << what;
            }

            // The column's status line: "ACTIVE" in accent only for the active gate.
            const juce::Rectangle<float> status (258.0f + 242.0f * (float) i, 528.0f, 242.0f, 22.0f);
            if (active)
                EXPECT_GT (countPixelsNear (image, status, expected::accent, 30), 20) << what;
            else
            {
                EXPECT_EQ (countPixelsNear (image, status, expected::accent, 30), 0) << what;
                EXPECT_GT (countPixelsNear (image, status, expected::secondaryText (light), 30), 20) << what;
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
            if (colourNear (image.getPixelAt (x, 570), expected::alertRed, 6))
                lastRed = x;
        EXPECT_NEAR (lastRed, 54 + 66, 1) << what;
        // Inside the bar the fills are opaque and unblended: their colours exactly.
        EXPECT_TRUE (colourNear (designPixel (image, 60.0f, 570.0f), expected::alertRed, 0)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 200.0f, 570.0f), expected::learnBarTrack (light), 0)) << what;

        // Locked: the whole bar in the dark skin's green, in both skins.
        setLearningState (processor, false, 1.0f, true);
        image = paintAt (1000);
        for (float x : { 60.0f, 137.0f, 214.0f })
            EXPECT_TRUE (colourNear (designPixel (image, x, 570.0f), expected::lockedBarGreen, 0)) << what << " at " << x;

        // The bar stands from y = 568 to 572: four whole rows of fill, none above or below.
        for (float y : { 568.0f, 571.0f })
            EXPECT_TRUE (colourNear (designPixel (image, 137.0f, y), expected::lockedBarGreen, 0)) << what << " at y " << y;
        for (float y : { 567.0f, 572.0f })
            EXPECT_FALSE (colourNear (designPixel (image, 137.0f, y), expected::lockedBarGreen, 40)) << what << " at y " << y;

        // Cleared: only the track.
        setLearningState (processor, false, 0.0f, false);
        image = paintAt (1000);
        for (float x : { 60.0f, 137.0f, 214.0f })
            EXPECT_TRUE (colourNear (designPixel (image, x, 570.0f), expected::learnBarTrack (light), 0)) << what << " at " << x;

        // Out-of-range progress is clamped: the fill covers the 166-wide track from x = 54
        // to 220, red in its first and last whole pixels and not one pixel beyond.
        setLearningState (processor, true, 7.0f, false);
        image = paintAt (1000);
        EXPECT_FALSE (colourNear (designPixel (image, 53.0f, 570.0f), expected::alertRed, 40)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 55.0f, 570.0f), expected::alertRed)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 214.0f, 570.0f), expected::alertRed)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 218.0f, 570.0f), expected::alertRed)) << what;
        EXPECT_FALSE (colourNear (designPixel (image, 221.0f, 570.0f), expected::alertRed, 40)) << what;
        EXPECT_FALSE (colourNear (designPixel (image, 226.0f, 570.0f), expected::alertRed, 40)) << what;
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

        EXPECT_TRUE (colourNear (designPixel (image, 5.0f, 5.0f), expected::windowBackground (light), 1)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 30.0f, 120.0f), expected::panelBackground (light), 1)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 30.0f, 700.0f), expected::insetBackground (light), 1)) << what;
        EXPECT_TRUE (colourNear (designPixel (image, 258.0f, 300.0f),
                                 expected::panelBackground (light).overlaidWith (expected::dividerColour (light).withAlpha (expected::dividerAlpha))))
            << what;
        // A value box: inset fill with the accent value text.
        EXPECT_TRUE (colourNear (designPixel (image, 300.0f, 489.0f), expected::insetBackground (light), 1)) << what;
        EXPECT_GT (countPixelsNear (image, { 300.0f, 470.0f, 158.0f, 38.0f }, expected::accent, 30), 30) << what;
        // Main panel outline at its top edge; at 1.8 its 1.2 stroke covers whole pixels.
        EXPECT_TRUE (colourNear (designPixel (paintAt (1800), 450.0f, 105.0f), expected::outlineColour (light))) << what;
    }
}

namespace
{
    // A text of the face: what it must read, where and how it is drawn, and the part of
    // its rectangle that holds nothing else (outlines, dividers and neighbours left out).
    struct Label
    {
        const char* text; // UTF-8
        juce::Rectangle<float> area;
        bool bold;
        float height;
        juce::Justification justification;
        expected::SkinColour ink;
        expected::SkinColour background;
        juce::Rectangle<float> compared;
    };

    const juce::Justification left = juce::Justification::centredLeft;
    const juce::Justification right = juce::Justification::centredRight;
    const juce::Justification centred = juce::Justification::centred;

    // The accent pieces of the names are the same in both skins.
    constexpr expected::SkinColour accentInk { 0xFF2793FF, 0xFF2793FF };

    std::vector<Label> faceLabels()
    {
        std::vector<Label> labels = {
            { "Talv", { 69, 20, 58, 42 }, true, 25.0f, left, expected::primaryText, expected::windowBackground, { 69, 20, 50, 42 } },
            { "ix", { 119, 20, 40, 42 }, true, 25.0f, left, accentInk, expected::windowBackground, { 121, 20, 38, 42 } },
            { "Quor", { 400, 18, 105, 42 }, true, 33.0f, right, expected::primaryText, expected::windowBackground, { 400, 18, 104, 42 } },
            { "vane", { 505, 18, 82, 42 }, true, 33.0f, left, accentInk, expected::windowBackground, { 506, 18, 81, 42 } },
            { "by Talvix", { 0, 61, 1000, 22 }, false, 13.0f, centred, expected::secondaryText, expected::windowBackground, { 300, 61, 400, 21 } },
            { "1.1.1", { 0, 82, 1000, 18 }, true, 11.5f, centred, expected::secondaryText, expected::windowBackground, { 300, 84, 400, 16 } },
            { "NOISE SUPPRESSOR", { 16, 135, 242, 30 }, true, 21.0f, centred, expected::primaryText, expected::panelBackground, { 20, 135, 234, 30 } },
            { "REDUCTION", { 16, 166, 242, 24 }, true, 13.5f, centred, expected::secondaryText, expected::panelBackground, { 20, 166, 234, 24 } },
            { "0%", { 44, 430, 93, 24 }, false, 13.0f, left, expected::secondaryText, expected::panelBackground, { 44, 430, 93, 24 } },
            { "100%", { 137, 430, 93, 24 }, false, 13.0f, right, expected::secondaryText, expected::panelBackground, { 137, 430, 93, 24 } },
            { "85 ms", { 856, 572, 72, 18 }, true, 10.0f, left, expected::secondaryText, expected::panelBackground, { 856, 572, 72, 18 } },
            { "INPUT", { 42, 639, 365, 24 }, true, 13.5f, left, expected::primaryText, expected::insetBackground, { 42, 639, 200, 24 } },
            { "OUTPUT", { 593, 639, 365, 24 }, true, 13.5f, left, expected::primaryText, expected::insetBackground, { 593, 639, 200, 24 } },
        };

        // Each gate column: title, subtitle (word, space, middle dot, space, THRESHOLD)
        // and its status line, dim while the gate is idle.
        const char* const titles[] = { "GATE A", "GATE B", "GATE C" };
        const char* const subtitles[] = { "SOFT \xc2\xb7 THRESHOLD", "TIGHT \xc2\xb7 THRESHOLD", "HARD \xc2\xb7 THRESHOLD" };
        for (int i = 0; i < 3; ++i)
        {
            const float x = 258.0f + 242.0f * (float) i;
            labels.push_back ({ titles[i], { x, 135, 242, 30 }, true, 21.0f, centred, expected::primaryText, expected::panelBackground, { x + 4, 135, 234, 30 } });
            labels.push_back ({ subtitles[i], { x, 166, 242, 24 }, true, 13.5f, centred, expected::secondaryText, expected::panelBackground, { x + 4, 166, 234, 24 } });
            labels.push_back ({ "ACTIVE", { x, 528, 242, 22 }, true, 12.5f, centred, expected::secondaryText, expected::panelBackground, { x + 4, 528, 234, 22 } });

            // The chips: idle, their text dim on the chip's own fill.
            const float top = 635.0f + 29.0f * (float) i;
            labels.push_back ({ titles[i], { 446, top, 108, 24 }, true, 11.0f, centred, expected::secondaryText, expected::chipFill, { 460, top + 2, 80, 20 } });
        }

        // The value box under each knob (166 x 42 at y = 468, centred in its column) with
        // the defaults' values: suppressor 0 %, Gate A off, Gate B at 0.35 (-48.97 dB),
        // Gate C off. Compared inside the box's outline.
        const char* const values[] = { "0%", "OFF", "-49.0 dB", "OFF" };
        for (int i = 0; i < 4; ++i)
        {
            const float x = 54.0f + 242.0f * (float) i;
            labels.push_back ({ values[i], { x, 468, 166, 42 }, true, 18.0f, centred, accentInk, expected::insetBackground, { x + 9, 471, 148, 36 } });
        }

        // The scale under each meter: fixed widths from the left, "0" at the right end.
        for (float x : { 42.0f, 593.0f })
        {
            labels.push_back ({ "-60", { x, 695, 42, 18 }, false, 10.5f, left, expected::secondaryText, expected::insetBackground, { x, 695, 42, 18 } });
            labels.push_back ({ "-36", { x + 42, 695, 60, 18 }, false, 10.5f, left, expected::secondaryText, expected::insetBackground, { x + 42, 695, 60, 18 } });
            labels.push_back ({ "-18", { x + 102, 695, 60, 18 }, false, 10.5f, left, expected::secondaryText, expected::insetBackground, { x + 102, 695, 60, 18 } });
            labels.push_back ({ "-9", { x + 162, 695, 50, 18 }, false, 10.5f, left, expected::secondaryText, expected::insetBackground, { x + 162, 695, 50, 18 } });
            labels.push_back ({ "0", { x + 212, 695, 153, 18 }, false, 10.5f, right, expected::secondaryText, expected::insetBackground, { x + 212, 695, 153, 18 } });
        }
        return labels;
    }

    // The label alone, drawn as the face draws text, on a picture of the face's size.
    juce::Image drawAlone (const Label& label, bool light, int width)
    {
        juce::Image image (juce::Image::ARGB, width, width * 3 / 4, true);
        juce::Graphics g (image);
        g.fillAll (label.background (light));
        g.addTransform (juce::AffineTransform::scale ((float) width / 1000.0f));
        g.setFont (label.bold ? makeBoldFont (label.height) : makeRegularFont (label.height));
        g.setColour (label.ink (light));
        g.drawText (juce::String::fromUTF8 (label.text), label.area, label.justification, true);
        return image;
    }

    // Pixels of the compared part that differ by more than a step per channel; a
    // picture of the differences (red) is written when there are any.
    int differingPixels (const juce::Image& face, const juce::Image& alone, const Label& label, const juce::String& name)
    {
        const float s = (float) face.getWidth() / 1000.0f;
        const auto area = (label.compared * s).getSmallestIntegerContainer().getIntersection (face.getBounds());
        juce::Image diff (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const bool same = colourNear (face.getPixelAt (x, y), alone.getPixelAt (x, y), 1);
                diff.setPixelAt (x - area.getX(), y - area.getY(), same ? face.getPixelAt (x, y) : juce::Colours::red);
                count += same ? 0 : 1;
            }
        if (count > 0)
        {
            saveForInspection (diff, name + "-differences");
            saveForInspection (alone.getClippedImage (area), name + "-expected");
        }
        return count;
    }
}

// Every text of the face reads what it must: each label is drawn alone with the embedded
// font at its size, colour and justification, and its part of the face must match that
// picture pixel for pixel. A wrong character, version or colour fails.
TEST_F (EditorFace, EveryLabelReadsItsText)
{
    const auto labels = faceLabels();
    for (bool light : { false, true })
    {
        if (editor->lightSkin != light)
            switchSkin();
        for (int width : { 1000, 1800 })
        {
            const auto image = paintAt (width);
            for (size_t i = 0; i < labels.size(); ++i)
            {
                const auto& l = labels[i];
                const auto name = juce::String ("label-") + juce::String ((int) i) + (light ? "-light-" : "-dark-")
                                + juce::String (width);
                EXPECT_EQ (differingPixels (image, drawAlone (l, light, width), l, name), 0)
                    << "\"" << l.text << "\" at " << l.area.toString() << ", " << (light ? "light" : "dark") << " skin, width "
                    << width << " (pictures: " << name << "-*.png)";
            }
        }
    }
}

TEST_F (EditorFace, TailReadoutTurnsAccentWithTheTail)
{
    setParameter (processor, ParameterIds::tail, 1.0f);
    auto image = paintAt (1000);
    const juce::Rectangle<float> readout (856.0f, 572.0f, 72.0f, 18.0f);
    EXPECT_GT (countPixelsNear (image, readout, expected::accent, 30), 8);

    setParameter (processor, ParameterIds::tail, 0.0f);
    image = paintAt (1000);
    EXPECT_EQ (countPixelsNear (image, readout, expected::accent, 30), 0);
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
        EXPECT_TRUE (colourNear (designPixel (image, 30.0f, 120.0f), expected::panelBackground (false), 1)) << width;
        EXPECT_TRUE (colourNear (designPixel (image, 400.0f, 680.0f), expected::accent)) << width;
        EXPECT_TRUE (colourNear (designPixel (image, 452.0f, 705.0f),
                                 expected::insetBackground (false).overlaidWith (expected::accent.withAlpha (expected::activeChipAlpha))))
            << width;
        // Outside the main panel, between the panel and the bottom panel.
        EXPECT_TRUE (colourNear (designPixel (image, 500.0f, 612.0f), expected::windowBackground (false), 1)) << width;
    }
}
