#include "ProfileTextButton.h"

ProfileTextButton::ProfileTextButton (const juce::String& text)
    : juce::TextButton (text)
{
}

ProfileTextButton::~ProfileTextButton() = default;

void ProfileTextButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.testFlags (juce::ModifierKeys::rightButtonModifier))
    {
        // The button's own press handling stays out of it: no pressed look, no
        // auto-repeat, no click.
        ignoreNextMouseUp = true;
        if (onRightClick)
            onRightClick();
        return;
    }

    ignoreNextMouseUp = false;
    juce::TextButton::mouseDown (e);
}

void ProfileTextButton::mouseUp (const juce::MouseEvent& e)
{
    if (ignoreNextMouseUp)
    {
        ignoreNextMouseUp = false;
        return;
    }

    juce::TextButton::mouseUp (e);
}
