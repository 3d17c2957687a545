#include "QuorvaneAudioProcessorEditor.h"

#include "EditorLayout.h"
#include "ParameterLayout.h"
#include "QuorvaneAudioProcessor.h"

namespace
{
    constexpr int timerIntervalMs = 33;
    // The displayed meter level falls by this factor per tick, never below the peak.
    constexpr float meterFallPerTick = 0.82f;
    // The LEARNING text and fill blink with a 1 s period.
    constexpr juce::uint32 blinkHalfPeriodMs = 500;
    // Any level from 1 up lights the whole meter; holding the display at most here lets a
    // runaway or infinite peak fall back once the processor's peak does.
    constexpr float maxDisplayedLevel = 1000.0f;

    // Fill alpha of an engaged TAIL or BYPASS toggle.
    constexpr juce::uint8 toggleOnFillAlpha = 36;

    // The displayed level falls by 0.82 per tick but never below the processor's peak. A
    // peak that is not a number leaves the display falling; an infinite one reads as full.
    float smoothMeterLevel (float displayed, float peak) noexcept
    {
        const float fallen = displayed * meterFallPerTick;
        if (! (peak > fallen))
            return fallen;
        return juce::jmin (peak, maxDisplayedLevel);
    }

    void setToggleColours (juce::TextButton& button, juce::Colour onColour, bool lightSkin)
    {
        const bool on = button.getToggleState();
        const auto fill = on ? onColour.withAlpha (toggleOnFillAlpha) : insetBackground (lightSkin);
        const auto text = on ? onColour : secondaryText (lightSkin);
        button.setColour (juce::TextButton::buttonColourId, fill);
        button.setColour (juce::TextButton::buttonOnColourId, fill);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
    }
}

QuorvaneAudioProcessorEditor::QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    setResizable (true, true);
    setResizeLimits (700, 525, 1800, 1350);
    getConstrainer()->setFixedAspectRatio (4.0 / 3.0);
    setSize (juce::roundToInt (editorLayout::designWidth), juce::roundToInt (editorLayout::designHeight));
    setLookAndFeel (&editorLookAndFeel);

    for (auto* knob : { &hissKnob, &gateKnob, &tightKnob, &decimatorKnob, &tailLengthKnob })
        configureKnob (*knob);

    for (auto* child : std::initializer_list<juce::Component*> { &hissKnob, &gateKnob, &tightKnob, &decimatorKnob,
                                                                 &profileButton, &tailButton, &tailLengthKnob,
                                                                 &skinButton, &bypassButton })
        addAndMakeVisible (child);

    profileMenu = std::make_unique<ProfileMenuPanel>();
    addChildComponent (profileMenu.get());
    profileMenu->setWantsKeyboardFocus (true);
    profileMenu->onChoice = [this] (int choice) { handleProfileMenuChoice (choice); };

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    auto& state = processorRef.parameterState;

    hissAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::hiss, hissKnob);
    gateAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::gate, gateKnob);
    tightAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::tight, tightKnob);
    decimatorAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::decimator, decimatorKnob);
    tailButton.setClickingTogglesState (true);
    tailAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::tail, tailButton);
    tailLengthAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::tailLength, tailLengthKnob);

    tailButton.setTooltip ("Enable / disable final gate tail shaping.");
    tailLengthKnob.setTooltip ("Tail length: 0-" + juce::String (juce::roundToInt (tailLengthLongestMs)) + " ms.");

    bypassButton.setClickingTogglesState (true);
    bypassAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::bypass, bypassButton);
    bypassButton.setTooltip ("Internal host-independent bypass.");

    skinButton.onClick = [this] { onSkinButtonClick(); };
    skinButton.setTooltip ("Switch between dark and light UI skins.");

    applySkin();

    profileButton.onClick = [this] { onProfileButtonClick(); };
    profileButton.onRightClick = [this] { onProfileButtonRightClick(); };
    hissKnob.onDragStart = [this] { onHissKnobDragStart(); };
    profileButton.setTooltip ("Left click: learn / lock noise profile. Right click: load / save / clear profile.");

    resized();
    startTimer (timerIntervalMs);
}

QuorvaneAudioProcessorEditor::~QuorvaneAudioProcessorEditor()
{
    stopTimer();
    // A running dialog goes first, so its completion can never reach a half-destroyed editor.
    fileChooser.reset();
    setLookAndFeel (nullptr);
}

void QuorvaneAudioProcessorEditor::configureKnob (juce::Slider& knob)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (0.0, 1.0, 0.001);
    // 5 pi / 4 to 11 pi / 4: a 270 degree sweep from lower left over the top to lower right.
    knob.setRotaryParameters (3.926991f, 8.639380f, true);
    knob.setMouseDragSensitivity (230);
}

juce::Rectangle<int> QuorvaneAudioProcessorEditor::scaledBounds (float x, float y, float w, float h, float s) noexcept
{
    return { juce::roundToInt (x * s), juce::roundToInt (y * s), juce::roundToInt (w * s), juce::roundToInt (h * s) };
}

void QuorvaneAudioProcessorEditor::resized()
{
    // The fixed 4:3 ratio keeps the height at three quarters of the width.
    using namespace editorLayout;
    const float s = (float) getWidth() / designWidth;

    // The knobs in the order of the face's columns.
    juce::Slider* const columnKnobs[columnCount] = { &hissKnob, &decimatorKnob, &gateKnob, &tightKnob };
    for (int column = 0; column < columnCount; ++column)
        columnKnobs[column]->setBounds (scaledBounds (knobLeft (column), knobTop, knobSize, knobSize, s));
    profileButton.setBounds (scaledBounds (profileButtonLeft, profileButtonTop, valueBoxWidth, valueBoxHeight, s));
    if (profileMenu != nullptr)
        profileMenu->setBounds (scaledBounds (profileButtonLeft, profileMenuTop, profileMenuWidth, profileMenuHeight, s));
    tailButton.setBounds (scaledBounds (692.0f, 566.0f, 100.0f, 28.0f, s));
    tailLengthKnob.setBounds (scaledBounds (798.0f, 552.0f, 54.0f, 54.0f, s));
    skinButton.setBounds (scaledBounds (60.0f, 70.0f, 64.0f, 24.0f, s));
    bypassButton.setBounds (scaledBounds (858.0f, 27.0f, 112.0f, 34.0f, s));
}

void QuorvaneAudioProcessorEditor::timerCallback()
{
    refreshFromProcessor (juce::Time::getMillisecondCounter());
}

void QuorvaneAudioProcessorEditor::refreshFromProcessor (juce::uint32 millisecondCounter)
{
    // The processor's peaks are only read, never reset.
    inputMeterLevel = smoothMeterLevel (inputMeterLevel, processorRef.inputPeak.load (std::memory_order_relaxed));
    outputMeterLevel = smoothMeterLevel (outputMeterLevel, processorRef.outputPeak.load (std::memory_order_relaxed));

    const bool learning = processorRef.isLearningNoiseProfile();
    const bool ready = processorRef.isNoiseProfileReady();

    if (learning)
    {
        const bool bright = (millisecondCounter / blinkHalfPeriodMs) % 2 == 0;
        profileButton.setButtonText ("LEARNING");
        profileButton.setColour (juce::TextButton::buttonColourId,
                                 alertRed.withAlpha (alphaByte (bright ? 0.18f : 0.04f)));
        profileButton.setColour (juce::TextButton::textColourOffId,
                                 alertRed.withAlpha (bright ? (juce::uint8) 255 : alphaByte (0.35f)));
    }
    else if (ready)
    {
        profileButton.setButtonText ("LOCKED");
        profileButton.setColour (juce::TextButton::buttonColourId,
                                 lockedGreen (lightSkin).withAlpha (alphaByte (lightSkin ? 0.16f : 0.10f)));
        profileButton.setColour (juce::TextButton::textColourOffId, lockedGreen (lightSkin));
    }
    else
    {
        profileButton.setButtonText ("NOISE PROFILE");
        profileButton.setColour (juce::TextButton::buttonColourId, insetBackground (lightSkin));
        profileButton.setColour (juce::TextButton::textColourOffId, secondaryText (lightSkin));
    }

    setToggleColours (tailButton, accentColour, lightSkin);
    setToggleColours (bypassButton, alertRed, lightSkin);

    repaint();
}

void QuorvaneAudioProcessorEditor::applySkin()
{
    editorLookAndFeel.setSkin (lightSkin);

    // The button names the skin it switches to.
    skinButton.setButtonText (lightSkin ? "DARK" : "LIGHT");
    skinButton.setColour (juce::TextButton::buttonColourId, insetBackground (lightSkin));
    skinButton.setColour (juce::TextButton::textColourOffId, accentColour);

    // The next tick sets the colours of each button's current state again.
    for (auto* button : std::initializer_list<juce::TextButton*> { &profileButton, &tailButton, &bypassButton })
    {
        button->setColour (juce::TextButton::buttonColourId, insetBackground (lightSkin));
        button->setColour (juce::TextButton::textColourOffId, secondaryText (lightSkin));
    }

    if (profileMenu != nullptr)
    {
        profileMenu->lightSkin = lightSkin;
        profileMenu->repaint();
    }

    repaint();
}

void QuorvaneAudioProcessorEditor::toggleProfileMenu()
{
    if (profileMenu == nullptr)
        return;

    if (profileMenu->isVisible())
    {
        profileMenu->setVisible (false);
        return;
    }

    // SAVE and CLEAR availability is taken now and kept while the menu stays open.
    profileMenu->profileAvailable = processorRef.isNoiseProfileReady();
    profileMenu->repaint();
    profileMenu->setVisible (true);
    profileMenu->toFront (false);
    profileMenu->grabKeyboardFocus();
}

void QuorvaneAudioProcessorEditor::onSkinButtonClick()
{
    lightSkin = ! lightSkin;
    applySkin();
}

void QuorvaneAudioProcessorEditor::onProfileButtonClick()
{
    // Starts learning when idle or locked, ends it while learning; the audio thread acts
    // on the request at its next block.
    processorRef.requestNoiseProfileLearnToggle();
}

void QuorvaneAudioProcessorEditor::onProfileButtonRightClick()
{
    toggleProfileMenu();
}

void QuorvaneAudioProcessorEditor::onHissKnobDragStart()
{
    // Reaching for the suppressor knob while learning means the noise sample is over.
    if (processorRef.isLearningNoiseProfile())
        processorRef.requestNoiseProfileLearnToggle();
}
