// The NOISE PROFILE button's right press and the profile menu panel's rows, hover and
// choices.

#include "EditorTestSupport.h"
#include "ProfileTextButton.h"

using namespace editortest;

using Panel = QuorvaneAudioProcessorEditor::ProfileMenuPanel;

namespace
{
    // Tallies of how often each button callback fired, kept apart so a test can check that one
    // kind of press never triggers the other.
    struct ButtonCounts
    {
        int clicks = 0;
        int rightClicks = 0;
    };

    // Wraps a ProfileTextButton whose two callbacks only bump counts, and feeds mouse events
    // straight to its handlers; press takes the modifiers that pick the mouse button, while
    // release always sends none.
    struct CountingButton
    {
        CountingButton()
        {
            // The 166 by 42 size puts the hit point of 80, 20 used by press and release inside the
            // button.
            button.setSize (166, 42);
            button.setVisible (true);
            // Both lambdas capture this, so a CountingButton must stay where it was built; a
            // copy's button would still bump the original's counts.
            button.onClick = [this] { ++counts.clicks; };
            button.onRightClick = [this] { ++counts.rightClicks; };
        }

        void press (juce::ModifierKeys mods)
        {
            button.mouseDown (mouseEvent (button, { 80.0f, 20.0f }, mods));
        }

        void release()
        {
            button.mouseUp (mouseEvent (button, { 80.0f, 20.0f }, juce::ModifierKeys()));
        }

        ProfileTextButton button { "NOISE PROFILE" };
        ButtonCounts counts;
    };

    // Holds a 238-wide menu panel whose onChoice appends every value it is handed to choices, in
    // order; the default height of 156 gives a scale of 1, so the tests' y values are plain
    // pixels.
    struct PanelFixture
    {
        explicit PanelFixture (int height = 156, bool available = false)
        {
            panel.setSize (238, height);
            // With profileAvailable false, the SAVE and CLEAR rows are drawn and handled as
            // disabled.
            panel.profileAvailable = available;
            panel.onChoice = [this] (int c) { choices.add (c); };
        }

        // x is fixed at 100, inside the 238-wide panel, so only y decides the row.
        void move (float y) { panel.mouseMove (mouseEvent (panel, { 100.0f, y }, juce::ModifierKeys())); }
        void press (float y, juce::ModifierKeys mods) { panel.mouseDown (mouseEvent (panel, { 100.0f, y }, mods)); }

        bool cursorIsHand() { return panel.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor); }

        // The hover bar sits at x 12s..15s on the row's middle.
        bool rowDrawnHovered (int row)
        {
            const auto image = render (panel);
            const float s = panel.getScale();
            // The 9s margins above and below are taken out before the height is split into three
            // rows; at height 156 and scale 1 a row is (156 - 18) / 3 = 46, so row 1's middle is 9
            // + 46 + 23 = 78.
            const float rowHeight = ((float) panel.getHeight() - 18.0f * s) / 3.0f;
            const float y = 9.0f * s + (float) row * rowHeight + rowHeight / 2.0f;
            // Sampled at x 13.5s, the middle of the bar, with a tolerance of 20 against the accent
            // colour.
            return colourNear (image.getPixelAt ((int) (13.5f * s), (int) y), accentColour, 20);
        }

        Panel panel;
        juce::Array<int> choices;
    };
}

// The right press is reported at mouseDown; its mouseUp adds nothing and never becomes a click.
TEST (ProfileTextButtonTest, RightPressCallsOnRightClickOnceAndNeverClicks)
{
    CountingButton b;
    b.press (rightButton);
    EXPECT_EQ (b.counts.rightClicks, 1);
    EXPECT_FALSE (b.button.isDown()) << "a right press takes no pressed look";
    b.release();
    EXPECT_EQ (b.counts.rightClicks, 1);
    EXPECT_EQ (b.counts.clicks, 0);
}

// The right press leaves a release pending that never comes; the left press after it must still go
// down and click, and so must a second full left click.
TEST (ProfileTextButtonTest, LeftClickAfterARightPressStillClicks)
{
    CountingButton b;
    b.press (rightButton);        // its release never arrives
    b.press (leftButton);
    EXPECT_TRUE (b.button.isDown());
    b.release();
    EXPECT_EQ (b.counts.clicks, 1);
    EXPECT_EQ (b.counts.rightClicks, 1);

    b.press (leftButton);
    b.release();
    EXPECT_EQ (b.counts.clicks, 2);
}

// Clearing onRightClick must not turn the swallowed right release into an onClick.
TEST (ProfileTextButtonTest, RightPressWithoutCallbackStillSwallowsItsRelease)
{
    CountingButton b;
    b.button.onRightClick = nullptr;
    b.press (rightButton);
    b.release();
    EXPECT_EQ (b.counts.clicks, 0);
}

// At scale 1 the rows start at 9, 55, 101 and end at 147; each start is inside its row and each
// end is outside, so 54.9 is row 0 and 55.0 is row 1.
TEST (ProfileMenuPanelTest, RowAtHeights)
{
    PanelFixture f;
    EXPECT_FLOAT_EQ (f.panel.getScale(), 1.0f);
    const std::pair<float, int> cases[] = {
        { -1.0f, -1 }, { 8.9f, -1 }, { 9.0f, 0 }, { 54.9f, 0 }, { 55.0f, 1 }, { 100.9f, 1 },
        { 101.0f, 2 }, { 146.9f, 2 }, { 147.0f, -1 }, { 156.0f, -1 },
    };
    for (const auto& [y, row] : cases)
        EXPECT_EQ (f.panel.rowAt (y), row) << "y = " << y;
}

TEST (ProfileMenuPanelTest, ScaleHasAFloorOf065)
{
    // Height 90 would give a scale under 0.65, so the floor applies; 312, twice the default 156,
    // gives exactly 2.
    PanelFixture small (90);
    EXPECT_FLOAT_EQ (small.panel.getScale(), 0.65f);
    // Margins of 9s = 5.85; rows of (90 - 11.7) / 3 = 26.1.
    EXPECT_EQ (small.panel.rowAt (5.8f), -1);
    // Row 1 starts at 5.85 + 26.1 = 31.95, so 32.0 falls in it; the rows end at 5.85 + 3 × 26.1 =
    // 84.15.
    EXPECT_EQ (small.panel.rowAt (5.9f), 0);
    EXPECT_EQ (small.panel.rowAt (32.0f), 1);
    EXPECT_EQ (small.panel.rowAt (84.1f), 2);
    EXPECT_EQ (small.panel.rowAt (84.2f), -1);

    PanelFixture large (312);
    EXPECT_FLOAT_EQ (large.panel.getScale(), 2.0f);
    // At scale 2 the margin is 18 and each row is (312 - 36) / 3 = 92, so row 1 starts exactly at
    // 110.
    EXPECT_EQ (large.panel.rowAt (17.9f), -1);
    EXPECT_EQ (large.panel.rowAt (18.0f), 0);
    EXPECT_EQ (large.panel.rowAt (110.0f), 1);
}

TEST (ProfileMenuPanelTest, DisabledRowsIgnoreHoverAndClicks)
{
    // Rows 1 and 2 are disabled here; y 78 is the middle of row 1 and y 124 lies in row 2 (101 to
    // 147).
    PanelFixture f (156, false);

    f.move (78.0f); // SAVE PROFILE
    EXPECT_EQ (f.panel.getHoverIndex(), 1) << "disabled rows are recorded";
    EXPECT_FALSE (f.cursorIsHand());
    EXPECT_FALSE (f.rowDrawnHovered (1));
    f.press (78.0f, leftButton);
    f.press (124.0f, leftButton); // CLEAR PROFILE
    EXPECT_TRUE (f.choices.isEmpty());

    // LOAD PROFILE is always there.
    f.move (30.0f);
    EXPECT_EQ (f.panel.getHoverIndex(), 0);
    EXPECT_TRUE (f.cursorIsHand());
    EXPECT_TRUE (f.rowDrawnHovered (0));
    f.press (30.0f, leftButton);
    // The value passed to onChoice is the row number plus one, so LOAD at row 0 gives 1.
    EXPECT_EQ (f.choices, juce::Array<int> ({ 1 }));
}

TEST (ProfileMenuPanelTest, ChoicesFromLeftPressesOnly)
{
    // Every row is enabled; right and middle presses on all three rows must give no choice.
    PanelFixture f (156, true);
    for (auto mods : { rightButton, middleButton })
        for (float y : { 30.0f, 78.0f, 124.0f })
            f.press (y, mods);
    EXPECT_TRUE (f.choices.isEmpty());

    // The last two presses, at 5 in the top margin and 150 below row 2, must add nothing, leaving
    // 1, 2, 3.
    for (float y : { 30.0f, 78.0f, 124.0f, 5.0f, 150.0f })
        f.press (y, leftButton);
    EXPECT_EQ (f.choices, juce::Array<int> ({ 1, 2, 3 }));

    // Without a callback a click does nothing at all.
    f.panel.onChoice = nullptr;
    f.press (30.0f, leftButton);
    EXPECT_EQ (f.choices.size(), 3);
}

TEST (ProfileMenuPanelTest, HoverFollowsThePointerAndExitClearsIt)
{
    PanelFixture f (156, true);
    f.move (124.0f);
    EXPECT_EQ (f.panel.getHoverIndex(), 2);
    EXPECT_TRUE (f.cursorIsHand());
    EXPECT_TRUE (f.rowDrawnHovered (2));
    EXPECT_FALSE (f.rowDrawnHovered (1));

    f.move (4.0f); // top margin
    EXPECT_EQ (f.panel.getHoverIndex(), -1);
    EXPECT_FALSE (f.cursorIsHand());

    f.move (78.0f);
    // mouseExit clears the hover even though the last move left the pointer over row 1.
    f.panel.mouseExit (mouseEvent (f.panel, { 300.0f, 78.0f }, juce::ModifierKeys()));
    EXPECT_EQ (f.panel.getHoverIndex(), -1);
    EXPECT_FALSE (f.cursorIsHand());
    EXPECT_FALSE (f.rowDrawnHovered (1));
}

TEST (ProfileMenuPanelTest, AvailabilitySetWhileHoveringShowsAtTheNextPaint)
{
    // profileAvailable is read when painting, so turning it on makes row 1 draw hovered with no
    // new move; the cursor, set at the move, stays as it was.
    PanelFixture f (156, false);
    f.move (78.0f);
    EXPECT_FALSE (f.rowDrawnHovered (1));
    f.panel.profileAvailable = true;
    EXPECT_TRUE (f.rowDrawnHovered (1));
    EXPECT_FALSE (f.cursorIsHand()) << "the cursor changes only when the pointer moves to another row";
}

TEST (ProfileMenuPanelTest, DrawsItsThreeRowsInEitherSkin)
{
    for (bool light : { false, true })
    {
        // Both skins are checked on a fresh panel with SAVE and CLEAR disabled.
        PanelFixture f (156, false);
        f.panel.lightSkin = light;
        const auto image = render (f.panel);
        // Pixel 120, 5 lies in the top margin, above every row.
        EXPECT_TRUE (colourNear (image.getPixelAt (120, 5), panelBackground (light), 1));
        // LOAD enabled in primary text; SAVE and CLEAR dimmed.
        EXPECT_GT (countPixels (image, { 43, 9, 177, 46 }, primaryText (light), 40), 20);
        // No pixel in row 1's area may be near the primary text colour; its text must be dimmed
        // instead.
        EXPECT_EQ (countPixels (image, { 43, 55, 177, 92 }, primaryText (light), 20), 0);
        // The dimmed colour is the secondary text at alpha 0x8C laid over the panel background.
        const auto dimmed = panelBackground (light).overlaidWith (secondaryText (light).withAlpha ((juce::uint8) 0x8C));
        EXPECT_GT (countPixels (image, { 43, 55, 177, 92 }, dimmed, 12), 20);
        // Dividers after rows 0 and 1 (half a pixel each side of y = 55 and 101), none after row 2.
        for (int y : { 54, 55, 100, 101 })
            EXPECT_FALSE (colourNear (image.getPixelAt (100, y), panelBackground (light), 8)) << y;
        // Row 2 ends at 147, so y 146 must show plain background with no divider after the last
        // row.
        EXPECT_TRUE (colourNear (image.getPixelAt (100, 146), panelBackground (light), 1));

        // A hovered row is tinted with the accent at alpha 0x21 (13 %), right of its text.
        f.move (32.0f);
        const auto hovered = render (f.panel);
        const auto tint = panelBackground (light).overlaidWith (accentColour.withAlpha ((juce::uint8) 0x21));
        for (int x : { 190, 220 })
            EXPECT_TRUE (colourNear (hovered.getPixelAt (x, 32), tint, 1)) << x << (light ? " light" : " dark");
        // Pixel 200, 78 is the middle of row 1, which must stay untinted while row 0 is hovered.
        EXPECT_TRUE (colourNear (hovered.getPixelAt (200, 78), panelBackground (light), 1)) << "the next row is not tinted";
    }
}
