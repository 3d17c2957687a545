#pragma once

// Where the face's parts stand in its 1000 x 750 design space, for the drawing of the
// face and the placement of the controls on it alike: a column moved here moves its
// knob, its texts and its divider together.
namespace editorLayout
{
    // The face is drawn 1000 wide and 750 high (4:3) and scaled to the editor's width;
    // the editor opens at this size.
    inline constexpr float designWidth = 1000.0f;
    inline constexpr float designHeight = 750.0f;

    // The main panel holds four control columns side by side (NOISE SUPPRESSOR, GATE A,
    // GATE B, GATE C); a divider stands at the left edge of each but the first.
    inline constexpr float mainPanelLeft = 16.0f;
    inline constexpr float mainPanelTop = 105.0f;
    inline constexpr float mainPanelWidth = 968.0f;
    inline constexpr float mainPanelHeight = 500.0f;
    inline constexpr int columnCount = 4;
    inline constexpr float columnWidth = 242.0f;
    static_assert (columnCount * columnWidth == mainPanelWidth);

    inline constexpr float columnLeft (int column) noexcept
    {
        return mainPanelLeft + columnWidth * static_cast<float> (column);
    }

    // Each column's knob: a square centred across the column.
    inline constexpr float knobTop = 200.0f;
    inline constexpr float knobSize = 205.0f;

    inline constexpr float knobLeft (int column) noexcept
    {
        return columnLeft (column) + (columnWidth - knobSize) / 2.0f;
    }

    // The value box under each knob, centred across its column; the NOISE PROFILE button
    // has the same size and stands below the first column's box, with the learn bar
    // under it across its width.
    inline constexpr float valueBoxWidth = 166.0f;
    inline constexpr float valueBoxHeight = 42.0f;
    inline constexpr float valueBoxTop = 468.0f;
    inline constexpr float profileButtonLeft = columnLeft (0) + columnWidth / 2.0f - valueBoxWidth / 2.0f;
    inline constexpr float profileButtonTop = 520.0f;
    inline constexpr float learnBarTop = 568.0f;
    inline constexpr float learnBarHeight = 4.0f;

    // The profile menu opens below the NOISE PROFILE button, at its left edge. The panel
    // scales its drawing by its height against profileMenuHeight, so at every editor
    // width it is drawn as at the design size.
    inline constexpr float profileMenuTop = 578.0f;
    inline constexpr float profileMenuWidth = 238.0f;
    inline constexpr float profileMenuHeight = 156.0f;
}
