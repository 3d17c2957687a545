#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ProfileTextButton.h"
#include "QuorvaneLookAndFeel.h"

#include <functional>
#include <memory>

class QuorvaneAudioProcessor;

// The plug-in's face: four big knobs, the NOISE PROFILE, TAIL, skin and BYPASS buttons,
// the tail-length knob, meters and gate lamps, laid out in a 1000 x 750 design space
// scaled to the editor's width. A 33 ms timer polls the processor; nothing here ever
// waits on the audio thread.
class QuorvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer
{
public:
    // The three-row menu that the NOISE PROFILE button's right click opens.
    class ProfileMenuPanel : public juce::Component
    {
    public:
        ProfileMenuPanel();
        ~ProfileMenuPanel() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        // The row (0 to 2) at a height in the panel's own coordinates, or -1.
        int rowAt (float y) const noexcept;
        bool isRowEnabled (int row) const noexcept;
        int getHoverIndex() const noexcept { return hoverIndex; }
        // The panel's scale: its height against its design height (EditorLayout.h), at least 0.65.
        float getScale() const noexcept;

        std::function<void (int)> onChoice; // 1 load, 2 save, 3 clear
        bool lightSkin = false;
        bool profileAvailable = false;      // SAVE and CLEAR enabled; set by the owner on opening

    private:
        int hoverIndex = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProfileMenuPanel)
    };

    explicit QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor&);
    ~QuorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void applySkin();
    void toggleProfileMenu();
    void configureKnob (juce::Slider&);

    // The timer's work, with the millisecond counter that times the LEARNING blink.
    void refreshFromProcessor (juce::uint32 millisecondCounter);

    // The profile menu's choices and the file dialogs behind them.
    void handleProfileMenuChoice (int choice);
    void openLoadProfileChooser();
    void openSaveProfileChooser();

    // Design-space rectangle -> child bounds at scale s: each value rounded on its own.
    static juce::Rectangle<int> scaledBounds (float x, float y, float w, float h, float s) noexcept;

    // Members in declaration order; the editor's own code is their only writer, tests
    // and the snapshot tool read them.
    QuorvaneAudioProcessor& processorRef;
    QuorvaneLookAndFeel editorLookAndFeel;
    juce::Slider hissKnob;
    juce::Slider gateKnob;
    juce::Slider tightKnob;
    juce::Slider decimatorKnob;
    ProfileTextButton profileButton { "NOISE PROFILE" };
    juce::TextButton tailButton { "TAIL" };
    juce::Slider tailLengthKnob;
    juce::TextButton skinButton { "LIGHT" };
    juce::TextButton bypassButton { "BYPASS" };
    bool lightSkin = false;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> hissAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gateAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> tightAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> decimatorAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> tailAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> tailLengthAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<ProfileMenuPanel> profileMenu;
    float inputMeterLevel = 0.0f;
    float outputMeterLevel = 0.0f;

    // Shows the controls' tooltip texts on hover; destroyed first.
    juce::TooltipWindow tooltipWindow { this, 700 };

private:
    void timerCallback() override;

    void onSkinButtonClick();
    void onProfileButtonClick();
    void onProfileButtonRightClick();
    void onHissKnobDragStart();

    // The face (EditorFace.cpp).
    void drawControlColumn (juce::Graphics&, juce::Rectangle<float> column, const juce::String& title,
                            const juce::String& subtitle, const juce::String& leftLabel,
                            const juce::String& rightLabel, const juce::String& valueText,
                            bool active, const juce::String& statusText);
    void drawLevelMeter (juce::Graphics&, juce::Rectangle<float> area, float level, const juce::String& label);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessorEditor)
};
