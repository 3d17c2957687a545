/*
 * Draws the editor's face in a fixed design space scaled to the editor's width, and formats the
 * read-outs shown on it. paint fills the background and applies the scale. It then draws the logo
 * and name texts, the main panel with four control columns, the learn bar, the tail-length text,
 * and a bottom panel with two level meters and three gate chips. Each column goes through
 * drawControlColumn, which places its texts and value box at fixed heights. Each meter goes
 * through drawLevelMeter, which asks litMeterSegments how many segments to light. The free
 * formatting and level functions hold no state, so they can be checked on their own.
 */
#include "EditorFace.h"
#include "EditorLayout.h"

#include "Fonts.h"
#include "QuorvaneAudioProcessor.h"
#include "QuorvaneAudioProcessorEditor.h"

#include <cmath>

namespace
{
    // Both the lit count in litMeterSegments and the segment width in drawLevelMeter depend on
    // this count, so changing it changes both.
    constexpr int meterSegments = 22;
    // The meters span this many dB below full scale.
    constexpr float meterRangeDb = 60.0f;

    // The learn bar uses this fill while learning is under way, and the locked fill once learning
    // has stopped with progress still above zero.
    const juce::Colour learnBarLearningFill = alertRed;
    // The green of a locked profile in the dark skin, kept in both skins for the bar.
    const juce::Colour learnBarLockedFill { 0xFF48D26Bu };
    // An active chip is tinted with the accent at a low alpha and outlined in the full accent.
    const juce::Colour activeChipFill = accentColour.withAlpha ((juce::uint8) 0x24);

    // Only the learn bar's track changes with the skin; both of its fills stay the same in either
    // skin.
    juce::Colour learnBarTrack (bool lightSkin) noexcept
    {
        return juce::Colour (lightSkin ? 0xFFCBD3D9u : 0xFF18212Au);
    }

    void drawTextIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     const juce::Font& font, juce::Colour colour, juce::Justification justification)
    {
        // Empty text draws nothing, so callers pass {} for parts a column lacks, such as the gate
        // columns' scale labels or the NOISE SUPPRESSOR column's status text.
        if (text.isEmpty())
            return;

        g.setFont (font);
        g.setColour (colour);
        // The last argument lets text too long for its area be shortened with an ellipsis instead
        // of running outside it.
        g.drawText (text, area, justification, true);
    }

    juce::String formatThreshold (float thresholdDb)
    {
        // One decimal place and never scientific notation: -42.5 gives "-42.5 dB" and -40 gives
        // "-40.0 dB".
        return juce::String ((double) thresholdDb, 1, false) + " dB";
    }

    juce::String subtitleWith (const char* word)
    {
        // Builds subtitles such as "SOFT", then one separator character given by its code point,
        // then "THRESHOLD", with a space on each side of the separator.
        return juce::String (word) + " " + juce::String::charToString ((juce::juce_wchar) 0x00B7) + " THRESHOLD";
    }
}

float gainToDb (float gain) noexcept
{
    // The gain is raised to levelFloorGain first, so zero or negative gains never reach log10;
    // gain 1 gives 0 dB and gain 0.1 gives -20 dB.
    return 20.0f * std::log10 (juce::jmax (gain, levelFloorGain));
}

int litMeterSegments (float level) noexcept
{
    // Maps -60 dB to 0 and 0 dB to 1, clamping beyond both. Level 0.1 is -20 dB, so (-20 + 60) /
    // 60 = 0.667; times 22 that is 14.67, which rounds to 15 lit segments. Any level at or above 1
    // lights all 22.
    const float proportion = juce::jlimit (0.0f, 1.0f, (gainToDb (level) + meterRangeDb) / meterRangeDb);
    return juce::roundToInt (proportion * (float) meterSegments);
}

juce::String formatGateAValue (float value)
{
    // The three gate formatters differ only in their threshold function. Values at or below
    // amountOffAtOrBelow read "OFF"; the rest are clamped to 0..1 before conversion.
    if (value <= amountOffAtOrBelow)
        return "OFF";
    return formatThreshold (gateAThresholdDb (juce::jlimit (0.0f, 1.0f, value)));
}

juce::String formatGateBValue (float value)
{
    if (value <= amountOffAtOrBelow)
        return "OFF";
    return formatThreshold (gateBThresholdDb (juce::jlimit (0.0f, 1.0f, value)));
}

juce::String formatGateCValue (float value)
{
    if (value <= amountOffAtOrBelow)
        return "OFF";
    return formatThreshold (gateCThresholdDb (juce::jlimit (0.0f, 1.0f, value)));
}

juce::String formatNoiseSuppressorValue (double value)
{
    // A value from 0 to 1 becomes a whole percent: 0.354 gives "35%" and 1.0 gives "100%".
    return juce::String ((juce::int64) std::round (100.0 * value)) + "%";
}

juce::String formatTailLength (double milliseconds)
{
    // Rounded to the nearest millisecond: 84.6 gives "85 ms".
    return juce::String ((juce::int64) std::round (milliseconds)) + " ms";
}

void drawValueBox (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text, bool lightSkin)
{
    // The box is filled, then outlined with the same 8-unit corners. Its text is bold, centred and
    // in the accent colour; empty text leaves an empty box.
    g.setColour (insetBackground (lightSkin));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (outlineColour (lightSkin));
    g.drawRoundedRectangle (box, 8.0f, 1.2f);
    drawTextIn (g, text, box, makeBoldFont (18.0f), accentColour, juce::Justification::centred);
}

void QuorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    const bool light = lightSkin;

    // The background is filled before the transform, so it covers the whole component, including
    // any height left over when the editor is not 4:3.
    g.fillAll (windowBackground (light));

    // Everything below is drawn in the 1000 x 750 design space.
    const float s = (float) getWidth() / editorLayout::designWidth;
    // Scaling by the width alone scales both axes by the same factor. An editor 1500 wide gives s
    // = 1.5, so design point (1000, 750) lands at (1500, 1125); the face fits only while the
    // height keeps the 4:3 ratio.
    g.addTransform (juce::AffineTransform::scale (s));

    // Logo mark: a ring crossed by an accent stroke.
    g.setColour (primaryText (light));
    g.drawEllipse (24.0f, 24.0f, 34.0f, 34.0f, 2.5f);
    g.setColour (accentColour);
    g.drawLine (27.0f, 55.0f, 56.0f, 25.0f, 3.5f);

    // The name pieces stand at fixed positions; nothing is measured.
    drawTextIn (g, "Talv", { 69.0f, 20.0f, 58.0f, 42.0f }, makeBoldFont (25.0f), primaryText (light),
                juce::Justification::centredLeft);
    drawTextIn (g, "ix", { 119.0f, 20.0f, 40.0f, 42.0f }, makeBoldFont (25.0f), accentColour,
                juce::Justification::centredLeft);
    // The first piece is right-aligned in a box ending at x 505 and the second is left-aligned
    // from 505, so the two always meet at 505 whatever their widths.
    drawTextIn (g, "Quor", { 400.0f, 18.0f, 105.0f, 42.0f }, makeBoldFont (33.0f), primaryText (light),
                juce::Justification::centredRight);
    drawTextIn (g, "vane", { 505.0f, 18.0f, 82.0f, 42.0f }, makeBoldFont (33.0f), accentColour,
                juce::Justification::centredLeft);
    // The maker's name and the version are centred across the whole face.
    drawTextIn (g, "by Talvix", { 0.0f, 61.0f, editorLayout::designWidth, 22.0f }, makeRegularFont (13.0f),
                secondaryText (light), juce::Justification::centred);
    // The version string is the one the plug-in build defines, centred on the line below the
    // maker's name.
    drawTextIn (g, JucePlugin_VersionString, { 0.0f, 82.0f, editorLayout::designWidth, 18.0f },
                makeBoldFont (11.5f), secondaryText (light), juce::Justification::centred);

    using namespace editorLayout;
    const juce::Rectangle<float> mainPanel (mainPanelLeft, mainPanelTop, mainPanelWidth, mainPanelHeight);
    g.setColour (panelBackground (light));
    g.fillRoundedRectangle (mainPanel, 12.0f);
    g.setColour (outlineColour (light));
    g.drawRoundedRectangle (mainPanel, 12.0f, 1.2f);

    // Dividers run from y 190 to 560 at columnLeft of columns 1 to 3, that is x 258, 500 and 742.
    g.setColour (dividerColour (light).withAlpha ((juce::uint8) 0xBF));
    for (int column = 1; column < columnCount; ++column)
        g.fillRect (juce::Rectangle<float> (columnLeft (column), 190.0f, 1.0f, 370.0f));

    // Each column area spans the full main-panel height. drawControlColumn places its parts at
    // absolute y values, so only the area's x and width matter.
    const auto columnArea = [] (int column) {
        return juce::Rectangle<float> (columnLeft (column), mainPanelTop, columnWidth, mainPanelHeight);
    };
    // NOISE SUPPRESSOR is the only column with scale labels and the only one without status text,
    // so its false active flag has no visible effect.
    drawControlColumn (g, columnArea (0), "NOISE SUPPRESSOR", "REDUCTION", "0%", "100%",
                       formatNoiseSuppressorValue (hissKnob.getValue()), false, {});

    // Learn bar under the NOISE PROFILE button.
    const float progress = juce::jlimit (0.0f, 1.0f, processorRef.getNoiseProfileProgress());
    g.setColour (learnBarTrack (light));
    g.fillRoundedRectangle ({ profileButtonLeft, learnBarTop, valueBoxWidth, learnBarHeight }, 2.0f);
    // The track is always drawn, but the fill only above zero progress. Progress 0.5 fills 83 of
    // the 166-unit width.
    if (progress > 0.0f)
    {
        g.setColour (processorRef.isLearningNoiseProfile() ? learnBarLearningFill : learnBarLockedFill);
        g.fillRoundedRectangle ({ profileButtonLeft, learnBarTop, valueBoxWidth * progress, learnBarHeight }, 2.0f);
    }

    // GATE A reads decimatorKnob, GATE B gateKnob and GATE C tightKnob. Each active flag here is a
    // separate relaxed load, and the chips load it again, so a flag that changes between the two
    // loads can differ between column and chip for one paint.
    drawControlColumn (g, columnArea (1), "GATE A", subtitleWith ("SOFT"), {}, {},
                       formatGateAValue ((float) decimatorKnob.getValue()),
                       processorRef.gateAActive.load (std::memory_order_relaxed), "ACTIVE");
    drawControlColumn (g, columnArea (2), "GATE B", subtitleWith ("TIGHT"), {}, {},
                       formatGateBValue ((float) gateKnob.getValue()),
                       processorRef.gateBActive.load (std::memory_order_relaxed), "ACTIVE");
    drawControlColumn (g, columnArea (3), "GATE C", subtitleWith ("HARD"), {}, {},
                       formatGateCValue ((float) tightKnob.getValue()),
                       processorRef.gateCActive.load (std::memory_order_relaxed), "ACTIVE");

    // The tail-length text is in the accent colour only while tailButton is toggled on.
    drawTextIn (g, formatTailLength (tailLengthKnob.getValue()), { 856.0f, 572.0f, 72.0f, 18.0f },
                makeBoldFont (10.0f), tailButton.getToggleState() ? accentColour : secondaryText (light),
                juce::Justification::centredLeft);

    const juce::Rectangle<float> bottomPanel (16.0f, 620.0f, 968.0f, 112.0f);
    g.setColour (insetBackground (light));
    g.fillRoundedRectangle (bottomPanel, 12.0f);
    g.setColour (outlineColour (light));
    g.drawRoundedRectangle (bottomPanel, 12.0f, 1.2f);

    // The meters span x 42 to 407 and 593 to 958, so the 108-wide chips at x 446 are centred on
    // 500 between them.
    drawLevelMeter (g, { 42.0f, 639.0f, 365.0f, 78.0f }, inputMeterLevel, "INPUT");
    drawLevelMeter (g, { 593.0f, 639.0f, 365.0f, 78.0f }, outputMeterLevel, "OUTPUT");

    const bool chipActive[3] = { processorRef.gateAActive.load (std::memory_order_relaxed),
                                 processorRef.gateBActive.load (std::memory_order_relaxed),
                                 processorRef.gateCActive.load (std::memory_order_relaxed) };
    const char* const chipTexts[3] = { "GATE A", "GATE B", "GATE C" };
    for (int i = 0; i < 3; ++i)
    {
        // The chips step down 29 units: tops at 635, 664 and 693, each 24 high, leaving 5 units
        // between them.
        const juce::Rectangle<float> chip (446.0f, 635.0f + 29.0f * (float) i, 108.0f, 24.0f);
        const bool active = chipActive[i];
        g.setColour (active ? activeChipFill : chipFill (light));
        g.fillRoundedRectangle (chip, 12.0f);
        g.setColour (active ? accentColour : chipOutline (light));
        g.drawRoundedRectangle (chip, 12.0f, 1.1f);
        drawTextIn (g, chipTexts[i], chip, makeBoldFont (11.0f), active ? primaryText (light) : secondaryText (light),
                    juce::Justification::centred);
    }
}

void QuorvaneAudioProcessorEditor::drawControlColumn (juce::Graphics& g, juce::Rectangle<float> column,
                                                      const juce::String& title, const juce::String& subtitle,
                                                      const juce::String& leftLabel, const juce::String& rightLabel,
                                                      const juce::String& valueText, bool active,
                                                      const juce::String& statusText)
{
    const bool light = lightSkin;
    const float x = column.getX();
    const float w = column.getWidth();

    // Title and subtitle sit at fixed design heights, centred across the column's width.
    drawTextIn (g, title, { x, 135.0f, w, 30.0f }, makeBoldFont (21.0f), primaryText (light),
                juce::Justification::centred);
    drawTextIn (g, subtitle, { x, 166.0f, w, 24.0f }, makeBoldFont (13.5f), secondaryText (light),
                juce::Justification::centred);

    // The label row is the column width less 28 units at each side, clamped at zero. A 242-wide
    // column gives 186, split 93 and 93 between the left and right labels.
    const float labelRow = juce::jmax (w - 56.0f, 0.0f);
    const auto labelFont = makeRegularFont (13.0f);
    drawTextIn (g, leftLabel, { x + 28.0f, 430.0f, labelRow / 2.0f, 24.0f }, labelFont, secondaryText (light),
                juce::Justification::centredLeft);
    drawTextIn (g, rightLabel, { x + 28.0f + labelRow / 2.0f, 430.0f, labelRow - labelRow / 2.0f, 24.0f }, labelFont,
                secondaryText (light), juce::Justification::centredRight);

    using namespace editorLayout;
    // For a 242-wide column the box's left edge is at x + 121 - 83 = x + 38, the same place
    // profileButtonLeft gives for the first column.
    drawValueBox (g, { x + w / 2.0f - valueBoxWidth / 2.0f, valueBoxTop, valueBoxWidth, valueBoxHeight }, valueText, light);

    drawTextIn (g, statusText, { x, 528.0f, w, 22.0f }, makeBoldFont (12.5f),
                active ? accentColour : secondaryText (light), juce::Justification::centred);
}

void QuorvaneAudioProcessorEditor::drawLevelMeter (juce::Graphics& g, juce::Rectangle<float> area, float level,
                                                   const juce::String& label)
{
    const bool light = lightSkin;

    // removeFromTop shrinks the area as it goes: 24 units for the label, 32 for the segments, then
    // 18 for the scale, which uses 74 of a 78-high meter.
    drawTextIn (g, label, area.removeFromTop (24.0f), makeBoldFont (13.5f), primaryText (light),
                juce::Justification::centredLeft);

    const auto segmentBand = area.removeFromTop (32.0f);
    const float segmentTop = segmentBand.getY() + 5.0f;
    // Segments sit 5 units inside the band at top and bottom, making them 22 high; a band under 10
    // units gives them zero height.
    const float segmentHeight = juce::jmax (segmentBand.getHeight() - 10.0f, 0.0f);

    // 22 segments and 21 gaps of 4 fill the width exactly.
    const int lit = litMeterSegments (level);
    // For a 365-wide meter, (365 - 84) / 22 = 12.77 per segment, and 22 × 12.77 + 21 × 4 = 365. A
    // meter narrower than 84 draws no segments at all.
    const float segmentWidth = (juce::jmax (area.getWidth(), 0.0f) - 84.0f) / (float) meterSegments;
    if (segmentWidth > 0.0f)
    {
        for (int i = 0; i < meterSegments; ++i)
        {
            g.setColour (i < lit ? accentColour : meterSegmentOff (light));
            g.fillRoundedRectangle ({ area.getX() + (float) i * (segmentWidth + 4.0f), segmentTop, segmentWidth,
                                      segmentHeight },
                                    1.7f);
        }
    }

    // The scale labels have fixed widths; they do not stand at their levels.
    auto scaleBand = area.removeFromTop (18.0f);
    const auto scaleFont = makeRegularFont (10.5f);
    const auto scaleColour = secondaryText (light);
    // The widths 42 + 60 + 60 + 50 use 212 of a 365-unit scale band, and "0" is right-aligned in
    // the remaining 153 so that it ends at the band's right edge.
    const std::pair<const char*, float> labels[] = { { "-60", 42.0f }, { "-36", 60.0f }, { "-18", 60.0f }, { "-9", 50.0f } };
    for (const auto& [text, width] : labels)
        drawTextIn (g, text, scaleBand.removeFromLeft (width), scaleFont, scaleColour, juce::Justification::centredLeft);
    drawTextIn (g, "0", scaleBand, scaleFont, scaleColour, juce::Justification::centredRight);
}
