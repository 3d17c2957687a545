#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A text button whose right-button press fires a callback of its own at once and never
// counts as a click; left clicks work as on any text button.
class ProfileTextButton : public juce::TextButton
{
public:
    explicit ProfileTextButton (const juce::String& text);
    ~ProfileTextButton() override;

    std::function<void()> onRightClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    // The release that ends the current right press is swallowed. Every press sets or
    // clears it afresh, so a release that never arrived cannot eat a later click.
    bool ignoreNextMouseUp = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProfileTextButton)
};
