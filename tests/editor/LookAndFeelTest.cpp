// Skin palette, colour table, embedded fonts and the look-and-feel's drawing.

#include "EditorTestSupport.h"
#include "Fonts.h"
#include "QuorvaneLookAndFeel.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

using namespace editortest;

namespace
{
    // Pairs a skin colour function with the exact ARGB values it must return for dark and light.
    struct PaletteCase
    {
        const char* name;
        // The pointer type is a noexcept function taking the light flag, so each palette function
        // must have exactly this signature.
        juce::Colour (*colour) (bool) noexcept;
        juce::uint32 dark;
        juce::uint32 light;
    };

    // Eleven entries, one for each skin-dependent palette function. accentColour and alertRed are
    // the same in both skins and are checked apart.
    const PaletteCase paletteCases[] = {
        { "windowBackground", windowBackground, 0xFF11171D, 0xFFDFE4E7 },
        { "panelBackground", panelBackground, 0xFF171D24, 0xFFEEF2F4 },
        { "insetBackground", insetBackground, 0xFF131920, 0xFFD7DEE3 },
        { "outlineColour", outlineColour, 0xFF303A45, 0xFF87949D },
        { "dividerColour", dividerColour, 0xFF33404D, 0xFF9EABB4 },
        { "primaryText", primaryText, 0xFFEDF2F7, 0xFF172029 },
        { "secondaryText", secondaryText, 0xFF9CA8B7, 0xFF35434D },
        { "lockedGreen", lockedGreen, 0xFF48D26B, 0xFF1D8A3E },
        { "meterSegmentOff", meterSegmentOff, 0xFF2C3641, 0xFF929EA7 },
        { "chipFill", chipFill, 0xFF151C23, 0xFFCFD7DC },
        { "chipOutline", chipOutline, 0xFF43505D, 0xFF87949D },
    };

    // A look-and-feel colour id with the values setSkin must install for each skin.
    struct TableEntry
    {
        int id;
        juce::uint32 dark;
        juce::uint32 light;
    };

    // Some rows hold the same value in both skins. The table still checks that setSkin leaves them
    // so.
    const TableEntry colourTable[] = {
        { juce::Slider::rotarySliderFillColourId, 0xFF2793FF, 0xFF2793FF },
        { juce::Slider::rotarySliderOutlineColourId, 0xFF303A45, 0xFF87949D },
        { juce::TextButton::buttonColourId, 0xFF131920, 0xFFD7DEE3 },
        { juce::TextButton::textColourOffId, 0xFF9CA8B7, 0xFF35434D },
        { juce::PopupMenu::backgroundColourId, 0xFF171D24, 0xFFEEF2F4 },
        { juce::PopupMenu::textColourId, 0xFFEDF2F7, 0xFF172029 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x2E2793FF, 0x2E2793FF },
        { juce::PopupMenu::highlightedTextColourId, 0xFF2793FF, 0xFF2793FF },
    };

    // A knob drawn alone by the look-and-feel, 205 px square as the big knobs are at width 1000.
    juce::Image drawKnob (QuorvaneLookAndFeel& laf, float position)
    {
        // The image is cleared and then filled with the skin's window background, so any pixel the
        // knob does not draw reads as that background.
        juce::Image image (juce::Image::ARGB, 205, 205, true);
        juce::Graphics g (image);
        g.fillAll (windowBackground (laf.isLightSkin()));
        juce::Slider slider;
        // The position and the start and end angles come from the arguments, not from this default
        // slider's value.
        laf.drawRotarySlider (g, 0, 0, 205, 205, position, 3.926991f, 8.639380f, slider);
        return image;
    }

    // The pixel on the arc's radius at an angle measured clockwise from 12 o'clock.
    juce::Colour arcPixel (const juce::Image& knob, float angleRadians)
    {
        // The radius scales with the knob: 0.4140625 * 205 is about 84.9 px from the centre.
        const float r = 0.4140625f * 205.0f;
        const float cx = 102.5f, cy = 102.5f;
        // Angle 0 points up, and image y grows downward, hence sin for x and minus cos for y. The
        // int cast picks the pixel holding the point: angle 0 gives (102, 17).
        return knob.getPixelAt ((int) (cx + r * std::sin (angleRadians)), (int) (cy - r * std::cos (angleRadians)));
    }

    // A strong blue with little red, which the greys and backgrounds of either skin do not match.
    bool isValueBlue (juce::Colour c) { return c.getBlue() > 200 && c.getRed() < 90; }
}

TEST (SkinPalette, ElevenColoursInBothSkins)
{
    for (const auto& c : paletteCases)
    {
        EXPECT_TRUE (colourExact (c.colour (false), juce::Colour (c.dark))) << c.name << " dark";
        EXPECT_TRUE (colourExact (c.colour (true), juce::Colour (c.light))) << c.name << " light";
    }
    // The accent and the alert red are single colours, checked once for both skins.
    EXPECT_TRUE (colourExact (accentColour, juce::Colour (0xFF2793FFu)));
    EXPECT_TRUE (colourExact (alertRed, juce::Colour (0xFFFF4E57u)));
}

TEST (SkinPalette, FractionalAlphasRoundToTheNearestByte)
{
    // Each value is a * 255 rounded to a byte: 0.16 gives 40.8, so 41, and 0.75 gives 191.25, so
    // 191 (0xBF).
    EXPECT_EQ (alphaByte (0.10f), 26);
    EXPECT_EQ (alphaByte (0.16f), 41);
    EXPECT_EQ (alphaByte (0.18f), 46);
    EXPECT_EQ (alphaByte (0.04f), 10);
    EXPECT_EQ (alphaByte (0.30f), 76); // 76.5 rounds to even
    EXPECT_EQ (alphaByte (0.75f), 0xBF);
}

TEST (QuorvaneLookAndFeelTest, ColourTableFollowsTheSkin)
{
    // A new look-and-feel starts dark, so the first pass checks the values the constructor wrote.
    QuorvaneLookAndFeel laf;
    EXPECT_FALSE (laf.isLightSkin());
    for (const auto& e : colourTable)
        EXPECT_TRUE (colourExact (laf.findColour (e.id), juce::Colour (e.dark))) << "id 0x" << juce::String::toHexString (e.id);

    laf.setSkin (true);
    EXPECT_TRUE (laf.isLightSkin());
    for (const auto& e : colourTable)
        EXPECT_TRUE (colourExact (laf.findColour (e.id), juce::Colour (e.light))) << "id 0x" << juce::String::toHexString (e.id);

    // Back to dark gives exactly what the constructor wrote.
    laf.setSkin (false);
    // A fresh instance serves as the reference: switching back to dark must restore the
    // constructor's values exactly.
    QuorvaneLookAndFeel fresh;
    for (const auto& e : colourTable)
        EXPECT_EQ (laf.findColour (e.id).getARGB(), fresh.findColour (e.id).getARGB());

    // Other entries keep the base's dark defaults in either skin.
    juce::LookAndFeel_V4 base;
    // These ids are not in the table, so the light skin must leave them at LookAndFeel_V4's
    // defaults.
    laf.setSkin (true);
    for (int id : { (int) juce::ResizableWindow::backgroundColourId, (int) juce::Label::textColourId,
                    (int) juce::TextButton::textColourOnId, (int) juce::TextButton::buttonOnColourId })
        EXPECT_EQ (laf.findColour (id).getARGB(), base.findColour (id).getARGB()) << id;
}

TEST (EmbeddedFonts, InterRegularAndBoldMadeOnce)
{
    // Comparing raw pointers from repeated calls shows each typeface is built once and then
    // shared.
    auto regular = getRegularTypeface();
    auto bold = getBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_EQ (regular->getName(), juce::String ("Inter"));
    EXPECT_EQ (bold->getName(), juce::String ("Inter"));
    EXPECT_EQ (regular->getStyle(), juce::String ("Regular"));
    EXPECT_EQ (bold->getStyle(), juce::String ("Bold"));
    EXPECT_EQ (getRegularTypeface().get(), regular.get());
    EXPECT_EQ (getBoldTypeface().get(), bold.get());

    // Real outlines, not a fallback face: the Bold "M" is wider than the Regular one.
    const auto regularFont = makeRegularFont (20.0f);
    const auto boldFont = makeBoldFont (20.0f);
    EXPECT_FLOAT_EQ (regularFont.getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (boldFont.getHeight(), 20.0f);
    EXPECT_EQ (boldFont.getTypefacePtr().get(), bold.get());
    EXPECT_EQ (regularFont.getTypefacePtr().get(), regular.get());
    // A width over 5 px at 20 px height rules out an empty glyph.
    EXPECT_GT (regularFont.getStringWidthFloat ("M"), 5.0f);
    EXPECT_GT (boldFont.getStringWidthFloat ("MMMM"), regularFont.getStringWidthFloat ("MMMM"));
}

namespace
{
    // The few TrueType tables that say which font a file is: 'name' (family, style),
    // 'head' (fontRevision) and 'maxp' (numGlyphs). Big-endian throughout.
    class TrueTypeFile
    {
    public:
        // Keeps only a view of the bytes, so the data must outlive this object. The tests pass the
        // embedded arrays directly.
        TrueTypeFile (const char* data, int size) : bytes (reinterpret_cast<const std::uint8_t*> (data)), length ((size_t) size) {}

        // Returns the first name record with this id for the Windows, Unicode BMP, US English
        // entry, or empty if there is none. In the standard name ids, 1 is the family, 2 the
        // subfamily and 5 the version string.
        std::optional<std::string> name (int nameId) const
        {
            const auto table = find ("name");
            if (! table || table->size < 6)
                return {};
            // Name table header: the record count is at +2 and the string storage offset at +4,
            // relative to the table. Records of 12 bytes start at +6.
            const size_t count = u16 (table->offset + 2);
            const size_t strings = table->offset + u16 (table->offset + 4);
            for (size_t i = 0; i < count; ++i)
            {
                const size_t record = table->offset + 6 + 12 * i;
                // Windows, Unicode BMP, US English: UTF-16 big-endian.
                if (u16 (record) != 3 || u16 (record + 2) != 1 || u16 (record + 4) != 0x409 || u16 (record + 6) != (size_t) nameId)
                    continue;
                const size_t textLength = u16 (record + 8);
                const size_t text = strings + u16 (record + 10);
                // A string reaching past the data gives empty, so nothing is read out of bounds.
                if (text + textLength > length)
                    return {};
                std::string ascii;
                // Takes the low byte of each big-endian UTF-16 unit, which is enough for ASCII
                // names. The k + 1 < textLength bound drops a trailing odd byte.
                for (size_t k = 0; k + 1 < textLength; k += 2)
                    ascii += (char) bytes[text + k + 1];
                return ascii;
            }
            return {};
        }

        std::optional<std::uint32_t> fontRevision() const
        {
            const auto table = find ("head");
            if (! table || table->size < 8)
                return {};
            // In 'head', fontRevision is a 16.16 fixed value at +4, read as two 16-bit halves.
            return (std::uint32_t) (u16 (table->offset + 4) << 16 | u16 (table->offset + 6));
        }

        std::optional<size_t> glyphCount() const
        {
            const auto table = find ("maxp");
            if (! table || table->size < 6)
                return {};
            // In 'maxp', numGlyphs follows the 4-byte version, at +4.
            return u16 (table->offset + 4);
        }

    private:
        struct Table { size_t offset, size; };

        // A read past the end gives 0 instead of touching memory, so a truncated file yields zero
        // counts and empty results. For example, u16 (length - 1) is 0.
        size_t u16 (size_t at) const { return at + 1 < length ? (size_t) (bytes[at] << 8 | bytes[at + 1]) : 0; }
        // Built from two u16 reads, so it returns 0 on overrun in the same way.
        size_t u32 (size_t at) const { return u16 (at) << 16 | u16 (at + 2); }

        std::optional<Table> find (const char* tag) const
        {
            // The table count is at offset 4. Directory entries are 16 bytes from offset 12: the
            // tag, a checksum, the offset at +8 and the length at +12.
            const size_t count = u16 (4);
            for (size_t i = 0; i < count; ++i)
            {
                const size_t entry = 12 + 16 * i;
                if (entry + 16 > length)
                    break;
                if (std::equal (tag, tag + 4, bytes + entry))
                {
                    const Table table { u32 (entry + 8), u32 (entry + 12) };
                    // A table that reaches past the data is skipped and the search goes on. If the
                    // directory runs out, the result is empty.
                    if (table.offset + table.size <= length)
                        return table;
                }
            }
            return {};
        }

        const std::uint8_t* bytes;
        size_t length;
    };
}

// The embedded files themselves: Inter 4.000, Regular and Bold. The glyph count is that
// of the npm package inter-ui@4.0.0 (web/Inter-*.woff2, decompressed: 'maxp' numGlyphs
// 2926 in both), so a different release or a fallback file fails.
TEST (EmbeddedFonts, FilesAreInter4000RegularAndBold)
{
    struct Case { const char* resource; const char* data; int size; const char* style; };
    const Case cases[] = {
        { "InterRegular_ttf", BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize, "Regular" },
        { "InterBold_ttf", BinaryData::InterBold_ttf, BinaryData::InterBold_ttfSize, "Bold" },
    };
    for (const auto& c : cases)
    {
        // Labels any failure below with the resource name, since both files run the same checks.
        SCOPED_TRACE (c.resource);
        const TrueTypeFile font (c.data, c.size);
        EXPECT_EQ (font.name (1), std::optional<std::string> ("Inter"));
        EXPECT_EQ (font.name (2), std::optional<std::string> (c.style));
        EXPECT_EQ (font.name (5), std::optional<std::string> ("Version 4.000;git-a52131595"));
        EXPECT_EQ (font.fontRevision(), std::optional<std::uint32_t> (0x00040000u)); // 4.000 in 16.16 fixed point
        EXPECT_EQ (font.glyphCount(), std::optional<size_t> (2926));
    }
}

TEST (QuorvaneLookAndFeelTest, TextButtonFontIsRegularAtSixTenthsOfTheHeightUpTo16)
{
    QuorvaneLookAndFeel laf;
    juce::TextButton button ("B");
    // The font height is 0.6 * height, capped at 16: 20 gives 12, 30 gives 18 and then 16, 10
    // gives 6, and 120 gives 72 and then 16.
    const std::pair<int, float> cases[] = { { 20, 12.0f }, { 30, 16.0f }, { 10, 6.0f }, { 120, 16.0f } };
    for (const auto& [height, fontHeight] : cases)
    {
        const auto font = laf.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), fontHeight) << height;
        EXPECT_EQ (font.getTypefacePtr().get(), getRegularTypeface().get());
    }
}

TEST (QuorvaneLookAndFeelTest, ToggledButtonTextKeepsTheOffColour)
{
    QuorvaneLookAndFeel laf;
    juce::TextButton button ("WWWW");
    // The look-and-feel is cleared at the end, so the button no longer refers to it when both go
    // out of scope.
    button.setLookAndFeel (&laf);
    button.setSize (120, 42);
    button.setClickingTogglesState (true);
    button.setToggleState (true, juce::dontSendNotification);
    // Pure green and pure magenta are far enough apart that a tolerance of 40 cannot mistake one
    // for the other.
    const juce::Colour offText (0xFF00FF00u), onText (0xFFFF00FFu);
    button.setColour (juce::TextButton::textColourOffId, offText);
    button.setColour (juce::TextButton::textColourOnId, onText);

    const auto image = render (button);
    // The button is toggled on, yet its text is in the off colour: green ink is found and no
    // magenta at all.
    EXPECT_GT (countPixels (image, image.getBounds(), offText, 40), 20);
    EXPECT_EQ (countPixels (image, image.getBounds(), onText, 40), 0);
    button.setLookAndFeel (nullptr);
}

// Button text is Bold at 14k, k = clamp (height / 42, 0.6, 2): the capital's ink height
// follows k, and its ink is that of the same capital drawn alone at 14k.
TEST (QuorvaneLookAndFeelTest, ButtonTextScalesWithTheButtonHeight)
{
    QuorvaneLookAndFeel laf;
    const juce::Colour ink (0xFF00FF00u);
    struct Ink { int rows = 0, pixels = 0; };
    // A pixel counts as ink when green is high and red low. That catches the green text and its
    // blends over black. rows measures the ink's height and pixels its total.
    const auto inkOf = [] (const juce::Image& image)
    {
        Ink found;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            int inRow = 0;
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getGreen() > 128 && image.getPixelAt (x, y).getRed() < 64)
                    ++inRow;
            found.rows += inRow > 0 ? 1 : 0;
            found.pixels += inRow;
        }
        return found;
    };
    const auto inButton = [&] (int height, const char* text = "H")
    {
        juce::TextButton button (text);
        button.setLookAndFeel (&laf);
        button.setSize (300, height);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
        button.setColour (juce::TextButton::textColourOffId, ink);
        const auto image = render (button);
        button.setLookAndFeel (nullptr);
        return inkOf (image);
    };
    const auto alone = [&] (int height, float fontHeight, const char* text = "H")
    {
        juce::Image image (juce::Image::ARGB, 300, height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setColour (ink);
        g.setFont (makeBoldFont (fontHeight));
        g.drawText (text, juce::Rectangle<int> (0, 0, 300, height), juce::Justification::centred, true);
        return inkOf (image);
    };

    // A height of 42 gives k = 1, so 14 px text.
    const float atOne = (float) inButton (42).rows;   // k = 1: 14 px text
    ASSERT_GT (atOne, 5.0f);
    // 84 / 42 gives k = 2. 120 / 42 is about 2.86, clamped to 2. 20 / 42 is about 0.48, clamped to
    // 0.6.
    EXPECT_NEAR ((float) inButton (84).rows / atOne, 2.0f, 0.3f);
    EXPECT_NEAR ((float) inButton (120).rows / atOne, 2.0f, 0.3f) << "k stops at 2";
    EXPECT_NEAR ((float) inButton (20).rows / atOne, 0.6f, 0.2f) << "k stops at 0.6";

    // A font 5 % off moves the capital's ink by about 10 %; the button's shading moves
    // only the edges' blend, by a few pixels.
    const std::pair<int, float> heights[] = { { 42, 14.0f }, { 63, 21.0f }, { 84, 28.0f }, { 120, 28.0f } };
    for (const auto& [height, fontHeight] : heights)
    {
        // 63 gives k = 1.5 and 21 px. 120 is clamped to k = 2 and 28 px, the same as 84.
        const auto expected = alone (height, fontHeight);
        ASSERT_GT (expected.pixels, 20) << height;
        EXPECT_NEAR ((float) inButton (height).pixels / (float) expected.pixels, 1.0f, 0.04f) << "button height " << height;
    }

    // Below 25.2 px k holds at 0.6 (8.4 px text, as on the 24 px skin button at width
    // 1000); one capital is too small there to weigh, a word is not.
    for (int height : { 20, 24 })
    {
        // 20 / 42 and 24 / 42 both fall below 0.6, so each draws at 0.6 * 14 = 8.4 px.
        const auto expected = alone (height, 8.4f, "HOLD");
        ASSERT_GT (expected.pixels, 30) << height;
        EXPECT_NEAR ((float) inButton (height, "HOLD").pixels / (float) expected.pixels, 1.0f, 0.04f)
            << "button height " << height;
    }
}

TEST (QuorvaneLookAndFeelTest, KnobDrawsAValueArcOnlyAbove00001)
{
    QuorvaneLookAndFeel laf;
    const float start = 3.926991f, end = 8.639380f;
    // A point 30 % of the way along the range, clear of the pointer and of the arc's start.
    const float alongTheArc = start + 0.3f * (end - start);

    for (bool light : { false, true })
    {
        laf.setSkin (light);
        const auto atZero = drawKnob (laf, 0.0f);
        // Position 0.0001 is the threshold itself. It must still draw no value arc, so the arc
        // needs a position strictly above it.
        const auto atOff = drawKnob (laf, 0.0001f);
        const auto atHalf = drawKnob (laf, 0.5f);

        EXPECT_TRUE (isValueBlue (arcPixel (atHalf, alongTheArc))) << hex (arcPixel (atHalf, alongTheArc));
        for (const auto* knob : { &atZero, &atOff })
        {
            const auto pixel = arcPixel (*knob, alongTheArc);
            EXPECT_FALSE (isValueBlue (pixel)) << hex (pixel) << (light ? " light" : " dark");
            // The track is there all the same.
            EXPECT_FALSE (colourNear (pixel, windowBackground (light), 8)) << hex (pixel);
        }
        // Nowhere near the start does the off knob glow: the glow's pale blue is absent.
        int glowing = 0;
        // Filtering green below 0x90 leaves out the pointer's colour (green 0xB6) and keeps the
        // arc's strong blue. Fewer than 40 such pixels allows a few edge blends.
        for (int y = 0; y < 205; ++y)
            for (int x = 0; x < 205; ++x)
                if (isValueBlue (atZero.getPixelAt (x, y)) && atZero.getPixelAt (x, y).getGreen() < 0x90)
                    ++glowing;
        EXPECT_LT (glowing, 40) << "value-arc colours drawn at position 0";
    }
}

// The pointer runs along the knob's angle, from a third to five eighths of the knob's
// radius (22 to 43 px on a 205 px knob), in the same pale blue in both skins; the side
// opposite it carries none of that blue.
TEST (QuorvaneLookAndFeelTest, KnobPointerShowsThePosition)
{
    QuorvaneLookAndFeel laf;
    // The same pointer colour is expected in both skins.
    const juce::Colour pointerBlue (0xFF2BB6FFu);
    const float start = 3.926991f, end = 8.639380f;
    for (bool light : { false, true })
    {
        laf.setSkin (light);
        for (float position : { 0.0f, 0.25f, 0.5f, 1.0f })
        {
            const auto knob = drawKnob (laf, position);
            const float angle = start + position * (end - start);
            const auto at = [&] (float radius, float a) {
                return knob.getPixelAt ((int) (102.5f + radius * std::sin (a)), (int) (102.5f - radius * std::cos (a)));
            };
            // 28, 33 and 38 px lie inside the 22 to 43 px span, with a tight tolerance. 18 and 48
            // px lie just outside it.
            for (float radius : { 28.0f, 33.0f, 38.0f })
                EXPECT_TRUE (colourNear (at (radius, angle), pointerBlue, 2))
                    << "position " << position << " radius " << radius << (light ? " light" : " dark");
            for (float radius : { 18.0f, 48.0f })
                EXPECT_FALSE (colourNear (at (radius, angle), pointerBlue, 24)) << "position " << position << " radius " << radius;
            // Adding pi gives the same radius on the opposite side of the centre.
            EXPECT_FALSE (colourNear (at (33.0f, angle + 3.1415927f), pointerBlue, 24)) << "position " << position;
        }
    }
}

TEST (QuorvaneLookAndFeelTest, EmptyKnobAreaStillDraws)
{
    QuorvaneLookAndFeel laf;
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (image);
    juce::Slider slider;
    // A zero-size area at (4, 4). The drawing must still touch at least one pixel rather than draw
    // nothing.
    laf.drawRotarySlider (g, 4, 4, 0, 0, 0.5f, 3.926991f, 8.639380f, slider);
    int touched = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            touched += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (touched, 0);
}
