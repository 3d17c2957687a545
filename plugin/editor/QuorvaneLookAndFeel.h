#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Skin palette. Each named colour follows the skin flag (false: dark, true: light).
juce::Colour windowBackground (bool lightSkin) noexcept;
juce::Colour panelBackground (bool lightSkin) noexcept;
juce::Colour insetBackground (bool lightSkin) noexcept;
juce::Colour outlineColour (bool lightSkin) noexcept;
juce::Colour dividerColour (bool lightSkin) noexcept;
juce::Colour primaryText (bool lightSkin) noexcept;
juce::Colour secondaryText (bool lightSkin) noexcept;
juce::Colour lockedGreen (bool lightSkin) noexcept;
juce::Colour meterSegmentOff (bool lightSkin) noexcept;
juce::Colour chipFill (bool lightSkin) noexcept;
juce::Colour chipOutline (bool lightSkin) noexcept;

// The same in both skins.
inline const juce::Colour accentColour { 0xFF2793FFu };
inline const juce::Colour alertRed { 0xFFFF4E57u };

// A fractional alpha as the editor writes it: the product in single precision, then
// the nearest byte (0.10 gives 26, 0.30 gives 76).
inline juce::uint8 alphaByte (float fraction) noexcept
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (fraction * 255.0f));
}

// Draws the editor's text buttons and rotary knobs and carries the skin's entries in
// the colour table. The editor installs it on itself, so every child uses it.
class QuorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuorvaneLookAndFeel();
    ~QuorvaneLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Writes the skin's colour-table entries; the caller repaints.
    void setSkin (bool light);
    bool isLightSkin() const noexcept { return lightSkin; }

private:
    bool lightSkin = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneLookAndFeel)
};
