/*
 * Supplies the per-skin colour palette and a look and feel that draws text buttons and rotary
 * knobs in that palette, scaled to each component's size. Each colour function picks one of two
 * constants from a light-skin flag. setSkin stores that flag for the draw methods and registers
 * default colour ids, so components without their own colours follow the skin. Buttons derive a
 * scale from their height against a 42-unit design height, and knobs size every radius and stroke
 * from their smaller side.
 */
#include "QuorvaneLookAndFeel.h"

#include "Fonts.h"
#include "ParameterLayout.h"

namespace
{
    // The dark value comes first and the light value second, matching the order of every palette
    // line below.
    juce::Colour skinColour (bool lightSkin, juce::uint32 dark, juce::uint32 light) noexcept
    {
        return juce::Colour (lightSkin ? light : dark);
    }

    // A path of one arc around the knob's centre, as a new sub-path.
    juce::Path centredArc (float cx, float cy, float radius, float fromRadians, float toRadians)
    {
        juce::Path arc;
        // The final true starts a new sub-path, so the arc is not joined by a line to anything
        // before it; rotation 0 leaves angles as given, measured clockwise from twelve o'clock.
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, fromRadians, toRadians, true);
        return arc;
    }

    juce::PathStrokeType roundStroke (float thickness)
    {
        // Rounded caps give each arc soft ends instead of square cut-offs.
        return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }

    juce::Rectangle<float> circle (float cx, float cy, float radius)
    {
        return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius };
    }

    // A text button's drawing scale: its height against its design height of 42, kept
    // between 0.6 and 2, for its outline, shading and text alike.
    constexpr float buttonDesignHeight = 42.0f;
    constexpr float smallestButtonScale = 0.6f;
    constexpr float largestButtonScale = 2.0f;

    // For example, a 28-high button gets 28 / 42 ≈ 0.667, a 20-high one is raised from 0.476 to
    // 0.6, and a 100-high one is cut from 2.38 to 2.
    float buttonScale (const juce::Button& button) noexcept
    {
        return juce::jlimit (smallestButtonScale, largestButtonScale, (float) button.getHeight() / buttonDesignHeight);
    }
}

// Each palette function takes the light-skin flag and returns the light constant when it is true.
juce::Colour windowBackground (bool l) noexcept { return skinColour (l, 0xFF11171D, 0xFFDFE4E7); }
juce::Colour panelBackground (bool l) noexcept  { return skinColour (l, 0xFF171D24, 0xFFEEF2F4); }
juce::Colour insetBackground (bool l) noexcept  { return skinColour (l, 0xFF131920, 0xFFD7DEE3); }
juce::Colour outlineColour (bool l) noexcept    { return skinColour (l, 0xFF303A45, 0xFF87949D); }
juce::Colour dividerColour (bool l) noexcept    { return skinColour (l, 0xFF33404D, 0xFF9EABB4); }
juce::Colour primaryText (bool l) noexcept      { return skinColour (l, 0xFFEDF2F7, 0xFF172029); }
juce::Colour secondaryText (bool l) noexcept    { return skinColour (l, 0xFF9CA8B7, 0xFF35434D); }
juce::Colour lockedGreen (bool l) noexcept      { return skinColour (l, 0xFF48D26B, 0xFF1D8A3E); }
juce::Colour meterSegmentOff (bool l) noexcept  { return skinColour (l, 0xFF2C3641, 0xFF929EA7); }
juce::Colour chipFill (bool l) noexcept         { return skinColour (l, 0xFF151C23, 0xFFCFD7DC); }
juce::Colour chipOutline (bool l) noexcept      { return skinColour (l, 0xFF43505D, 0xFF87949D); }

QuorvaneLookAndFeel::QuorvaneLookAndFeel()
{
    // Registers the dark-skin colours up front, so drawing is consistent before any call from the
    // editor.
    setSkin (false);
}

QuorvaneLookAndFeel::~QuorvaneLookAndFeel() = default;

// The editor's applySkin calls this on every skin switch; the draw methods read lightSkin rather
// than these colour ids.
void QuorvaneLookAndFeel::setSkin (bool light)
{
    lightSkin = light;

    // The accent fill and the hover colours are the same in both skins; only the neutrals follow
    // light.
    setColour (juce::Slider::rotarySliderFillColourId, accentColour);
    setColour (juce::Slider::rotarySliderOutlineColourId, outlineColour (light));
    setColour (juce::TextButton::buttonColourId, insetBackground (light));
    setColour (juce::TextButton::textColourOffId, secondaryText (light));
    setColour (juce::PopupMenu::backgroundColourId, panelBackground (light));
    setColour (juce::PopupMenu::textColourId, primaryText (light));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x2E2793FFu));
    setColour (juce::PopupMenu::highlightedTextColourId, accentColour);
}

void QuorvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool light = lightSkin;
    const float k = buttonScale (button);

    // The inset keeps the k-wide outline inside the button's bounds. A pressed button then drops
    // by 0.8 k to look pushed in.
    auto r = button.getLocalBounds().toFloat().reduced (0.9f * k);
    if (shouldDrawButtonAsDown)
        r = r.translated (0.0f, 0.8f * k);

    auto base = backgroundColour;
    if (shouldDrawButtonAsHighlighted)
        base = base.brighter (light ? 0.035f : 0.07f);

    const float corner = 8.0f * k;

    // The shadow is painted first, 1.7 k lower, so only its lower edge shows below the body.
    g.setColour (juce::Colour (light ? 0x21000000u : 0x3D000000u));
    g.fillRoundedRectangle (r.translated (0.0f, 1.7f * k), corner);

    // A vertical gradient runs from a brightened top to a darkened bottom of the same base colour,
    // with stronger shading on the dark skin.
    g.setGradientFill (juce::ColourGradient (base.brighter (light ? 0.10f : 0.07f), r.getCentreX(), r.getY(),
                                             base.darker (light ? 0.08f : 0.13f), r.getCentreX(), r.getBottom(),
                                             false));
    g.fillRoundedRectangle (r, corner);

    // The top highlight line stops 7 k short of each side to stay clear of the rounded corners,
    // and it almost vanishes while pressed.
    const juce::uint32 highlight = shouldDrawButtonAsDown ? 0x0DFFFFFFu : (light ? 0x6BFFFFFFu : 0x21FFFFFFu);
    g.setColour (juce::Colour (highlight));
    g.drawLine (r.getX() + 7.0f * k, r.getY() + 1.2f * k, r.getRight() - 7.0f * k, r.getY() + 1.2f * k,
                juce::jmax (k, 0.7f));

    // The outline is drawn last, over the fill, in a darkened, slightly transparent version of the
    // base colour.
    g.setColour (base.darker (light ? 0.24f : 0.34f).withAlpha ((juce::uint8) 0xE6));
    g.drawRoundedRectangle (r, corner, k);
}

juce::Font QuorvaneLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font is 0.6 of the button height but never above 16: 24 high gives 14.4, while 34 high
    // would give 20.4 and is capped at 16.
    return makeRegularFont (juce::jmin (0.6f * (float) buttonHeight, 16.0f));
}

void QuorvaneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The text size follows the same clamped scale as the background: a 28-high button draws at 14
    // * 0.667 ≈ 9.3.
    const float k = buttonScale (button);

    // The off colour whatever the toggle state: the editor tints toggled buttons through
    // that one entry.
    g.setColour (button.findColour (juce::TextButton::textColourOffId, false));
    g.setFont (makeBoldFont (14.0f * k));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void QuorvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                            juce::Slider&)
{
    const bool light = lightSkin;

    // The smaller side sets every size, so a non-square area still draws a circular knob. The
    // floor of 1 keeps radii positive on an empty area.
    const float m = (float) juce::jmax (juce::jmin (width, height), 1);
    const float cx = (float) x + (float) width / 2.0f;
    const float cy = (float) y + (float) height / 2.0f;

    // For a 54-square knob, m = 54 gives a knob radius of about 18.1, an arc radius of about 22.4
    // and an arc thickness of about 2.95. At m = 30 the thickness would be 1.64 and is raised to
    // 2.
    const float knobRadius = 0.3359375f * m;
    const float arcRadius = 0.4140625f * m;
    const float arcThickness = juce::jmax (0.0546875f * m, 2.0f);
    const float haloRadius = 0.375f * m;
    const float bottomArcRadius = 0.4375f * m;
    // With the editor's sweep of 5 pi / 4 to 11 pi / 4, a sliderPos of 0.5 gives 2 pi, which is
    // straight up.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // The halo is drawn first, then a shadow disc offset downward by 0.025 m, so both sit under
    // the track and the body.
    g.setColour (juce::Colour (0x0B169BFFu));
    g.fillEllipse (circle (cx, cy, haloRadius));

    g.setColour (juce::Colour (light ? 0x26000000u : 0x4C000000u));
    g.fillEllipse (circle (cx, cy + 0.025f * m, knobRadius));

    // The diagonal gradient runs from the top-left to the bottom-right of the arc's square. It is
    // reused for the short bottom arc.
    const juce::ColourGradient track (juce::Colour (light ? 0xFF8D99A4u : 0xFF1D2732u), cx - arcRadius, cy - arcRadius,
                                      juce::Colour (light ? 0xFFC8D0D6u : 0xFF344251u), cx + arcRadius, cy + arcRadius,
                                      false);
    g.setGradientFill (track);
    g.strokePath (centredArc (cx, cy, arcRadius, rotaryStartAngle, rotaryEndAngle), roundStroke (arcThickness));

    // A knob that reads as off has no value arc and no glow.
    if (sliderPos > amountOffAtOrBelow)
    {
        const auto valueArc = centredArc (cx, cy, arcRadius, rotaryStartAngle, angle);

        // Two wider translucent strokes under the solid one form the glow around the value arc.
        g.setColour (juce::Colour (0x1F1FA7FFu));
        g.strokePath (valueArc, roundStroke (1.95f * arcThickness));
        g.setColour (juce::Colour (0x331FA7FFu));
        g.strokePath (valueArc, roundStroke (1.45f * arcThickness));

        juce::ColourGradient valueFill (juce::Colour (0xFF1D7DFFu), cx - arcRadius, cy - arcRadius,
                                        juce::Colour (0xFF38C8FFu), cx + arcRadius, cy + arcRadius, false);
        valueFill.addColour (0.38, juce::Colour (0xFF1FA7FFu));
        g.setGradientFill (valueFill);
        g.strokePath (valueArc, roundStroke (arcThickness));
    }

    // 0.86 pi and 1.14 pi: a short arc centred on six o'clock, in the gap of the sweep.
    g.setGradientFill (track);
    g.strokePath (centredArc (cx, cy, bottomArcRadius, 2.7017698f, 3.5814157f),
                  roundStroke (juce::jmax (0.0234375f * m, 1.0f)));

    // The final true makes this a radial gradient centred up and left of the knob's centre, so the
    // body's brightest spot sits upper left.
    juce::ColourGradient body (juce::Colour (light ? 0xFFF8FAFBu : 0xFF213344u),
                               cx - 0.34f * knobRadius, cy - 0.30f * knobRadius,
                               juce::Colour (light ? 0xFFBFC8CFu : 0xFF091018u),
                               cx + 0.92f * knobRadius, cy + 0.92f * knobRadius, true);
    body.addColour (0.55, juce::Colour (light ? 0xFFE1E6EAu : 0xFF101A24u));
    g.setGradientFill (body);
    g.fillEllipse (circle (cx, cy, knobRadius));

    g.setColour (juce::Colour (light ? 0xFF8C98A2u : 0xFF0D141Au));
    // Three rings follow: the outer edge at the knob radius, then two thin rings at about 0.92 and
    // 0.85 of it, each with a minimum width.
    g.drawEllipse (circle (cx, cy, knobRadius), juce::jmax (0.009375f * m, 1.0f));

    g.setColour (juce::Colour (light ? 0xE0FFFFFFu : 0xCC0B1015u));
    g.drawEllipse (circle (cx, cy, 0.9186047f * knobRadius), juce::jmax (0.004375f * m, 0.75f));

    g.setColour (juce::Colour (light ? 0xD19DA8B1u : 0x992C3C4Cu));
    g.drawEllipse (circle (cx, cy, 0.8488372f * knobRadius), juce::jmax (0.0034375f * m, 0.65f));

    const float pointerFrom = 0.3255814f * knobRadius;
    const float pointerTo = 0.627907f * knobRadius;
    // Angles run clockwise from twelve o'clock, so x follows sin and y follows minus cos. At 5 pi
    // / 4 both are about -0.707, which puts the pointer towards the lower left.
    const float sinA = std::sin (angle);
    const float cosA = std::cos (angle);
    g.setColour (juce::Colour (0xFF2BB6FFu));
    // The pointer spans from about a third to about five eighths of the knob radius, leaving the
    // centre empty.
    g.drawLine (cx + pointerFrom * sinA, cy - pointerFrom * cosA, cx + pointerTo * sinA, cy - pointerTo * cosA,
                juce::jmax (0.01953125f * m, 1.5f));
}
