/*
 * Draws the three-row profile menu and turns pointer input into menu choices. Drawing and
 * hit-testing share one geometry: both scale design units by getScale and split the height between
 * the top and bottom insets into three equal rows, so the row found under the pointer is the row
 * drawn there. A left press on an enabled row reports row + 1 through onChoice, while hovering
 * only changes the cursor and the highlight. Whether SAVE and CLEAR are live comes from
 * profileAvailable, which the owner sets before showing the panel.
 */
#include "QuorvaneAudioProcessorEditor.h"

#include "EditorLayout.h"
#include "Fonts.h"

namespace
{
    constexpr float designHeight = editorLayout::profileMenuHeight;
    constexpr float minimumScale = 0.65f;
    constexpr int numRows = 3;
    // In design units: the outlined box stands boxInset inside the panel and the rows
    // innerPadding inside the box, so the rows span the panel's height less rowsInset at
    // either end. Hit-testing and drawing both place the rows from these.
    constexpr float boxInset = 1.0f;
    constexpr float innerPadding = 8.0f;
    constexpr float rowsInset = boxInset + innerPadding;

    const char* const rowTexts[numRows] = { "LOAD PROFILE", "SAVE PROFILE", "CLEAR PROFILE" };
}

QuorvaneAudioProcessorEditor::ProfileMenuPanel::ProfileMenuPanel() = default;
QuorvaneAudioProcessorEditor::ProfileMenuPanel::~ProfileMenuPanel() = default;

float QuorvaneAudioProcessorEditor::ProfileMenuPanel::getScale() const noexcept
{
    // The floor keeps insets and text from shrinking further: any height below 0.65 of the design
    // height still draws at scale 0.65.
    return juce::jmax ((float) getHeight() / designHeight, minimumScale);
}

bool QuorvaneAudioProcessorEditor::ProfileMenuPanel::isRowEnabled (int row) const noexcept
{
    // LOAD is always live. The value -1 and anything past 2 are never enabled, so the cursor, the
    // hover highlight and presses all ignore the padding.
    return row == 0 || ((row == 1 || row == 2) && profileAvailable);
}

int QuorvaneAudioProcessorEditor::ProfileMenuPanel::rowAt (float y) const noexcept
{
    const float s = getScale();
    const float h = (float) getHeight();

    // Points in the top or bottom padding belong to no row. The bottom limit is exclusive, so a y
    // equal to the end of the row span is already outside.
    if (y < rowsInset * s || y >= h - rowsInset * s)
        return -1;

    // Only the height counts: the margins beside a row belong to that row.
    const float rowHeight = (h - 2.0f * rowsInset * s) / (float) numRows;
    // The clamp catches float rounding that could place a point just above the bottom limit at row
    // 3.
    return juce::jlimit (0, numRows - 1, (int) ((y - rowsInset * s) / rowHeight));
}

void QuorvaneAudioProcessorEditor::ProfileMenuPanel::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position.y);
    // Returning on an unchanged row avoids a repaint for every move inside one row.
    if (row == hoverIndex)
        return;

    // Disabled rows are recorded too; they just never draw as hovered.
    hoverIndex = row;
    setMouseCursor (isRowEnabled (row) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void QuorvaneAudioProcessorEditor::ProfileMenuPanel::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void QuorvaneAudioProcessorEditor::ProfileMenuPanel::mouseDown (const juce::MouseEvent& e)
{
    // Only a left press picks a row; other buttons do nothing here.
    if (! e.mods.testFlags (juce::ModifierKeys::leftButtonModifier))
        return;

    const int row = rowAt (e.position.y);
    // Rows 0, 1 and 2 become choices 1, 2 and 3 (load, save, clear). For example, a press on the
    // middle row reports 2, but only while profileAvailable is set.
    if (isRowEnabled (row) && onChoice)
        onChoice (row + 1);
}

void QuorvaneAudioProcessorEditor::ProfileMenuPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float s = getScale();

    const float inset = boxInset * s;
    const juce::Rectangle<float> box (inset, inset, juce::jmax (w - 2.0f * inset, 0.0f), juce::jmax (h - 2.0f * inset, 0.0f));
    const float innerWidth = juce::jmax (box.getWidth() - 2.0f * innerPadding * s, 0.0f);
    // This equals h less twice rowsInset * s, the same span rowAt divides, as long as it is not
    // negative. The jmax calls pin sizes at zero on a panel too small for its insets.
    const float innerHeight = juce::jmax (box.getHeight() - 2.0f * innerPadding * s, 0.0f);
    const float rowHeight = innerHeight / (float) numRows;

    g.setColour (panelBackground (lightSkin));
    g.fillRoundedRectangle (box, 11.0f * s);
    g.setColour (outlineColour (lightSkin));
    g.drawRoundedRectangle (box, 11.0f * s, 1.2f * s);

    auto font = makeBoldFont (15.5f * s);
    font.setExtraKerningFactor (0.035f);
    g.setFont (font);

    for (int i = 0; i < numRows; ++i)
    {
        const float top = rowsInset * s + (float) i * rowHeight;
        const bool enabled = isRowEnabled (i);
        // A disabled row never highlights, even when hoverIndex points at it.
        const bool hovered = enabled && hoverIndex == i;

        if (hovered)
        {
            // The hovered row gets a faint fill inside the box and an accent bar at its left edge,
            // centred on the row.
            g.setColour (juce::Colour (0x212793FFu));
            g.fillRoundedRectangle ({ 10.0f * s, top + 2.5f * s, juce::jmax (innerWidth - 2.0f * s, 0.0f),
                                      juce::jmax (rowHeight - 5.0f * s, 0.0f) },
                                    7.0f * s);
            g.setColour (accentColour);
            g.fillRoundedRectangle ({ 12.0f * s, top + rowHeight / 2.0f - 11.0f * s, 3.0f * s, 22.0f * s }, 1.5f * s);
        }

        // There are three dot shades: accent when hovered, a skin-dependent grey when enabled, and
        // a dimmer one when disabled.
        const juce::Colour dot = hovered ? accentColour
                               : enabled ? juce::Colour (lightSkin ? 0xFF65737Eu : 0xFF6F8296u)
                                         : juce::Colour (lightSkin ? 0xFFA7B2BBu : 0xFF3E4955u);
        g.setColour (dot);
        g.fillEllipse (24.0f * s, top + rowHeight / 2.0f - 3.0f * s, 6.0f * s, 6.0f * s);

        const juce::Colour text = hovered ? accentColour
                                : enabled ? primaryText (lightSkin)
                                          : secondaryText (lightSkin).withAlpha ((juce::uint8) 0x8C);
        g.setColour (text);
        g.drawText (rowTexts[i], juce::Rectangle<float> (43.0f * s, top, innerWidth - 42.0f * s, rowHeight),
                    juce::Justification::centredLeft, true);

        // Dividers go only between rows, so three rows get two. Each divider is s high and centred
        // on the boundary between two rows.
        if (i < numRows - 1)
        {
            g.setColour (dividerColour (lightSkin));
            g.fillRect (juce::Rectangle<float> (21.0f * s, top + rowHeight - 0.5f * s, innerWidth - 24.0f * s, s));
        }
    }
}
