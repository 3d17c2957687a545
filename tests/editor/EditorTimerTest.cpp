// The editor's 33 ms refresh: meter smoothing, the NOISE PROFILE button's three states
// with the LEARNING blink, the TAIL and BYPASS tints and the skin switch.

#include "EditorTestSupport.h"

#include <cmath>
#include <limits>

using namespace editortest;

namespace
{
    // Adds helpers that read back the colours a refresh leaves on a button. The fresh processor
    // and editor come from EditorTest, so each test here starts on the dark skin.
    class EditorTimer : public EditorTest
    {
    protected:
        // Passing false skips the parent components, so the colour comes from the button itself
        // or, failing that, from its look-and-feel.
        juce::Colour colourOf (juce::Component& c, int id) { return c.findColour (id, false); }

        // Checks the text and both colours as one case. `what` names the skin or blink phase, so a
        // failure inside a loop says which case broke.
        void expectProfileButton (const char* text, juce::Colour fill, juce::Colour textColour, const char* what)
        {
            EXPECT_EQ (editor->profileButton.getButtonText(), juce::String (text)) << what;
            EXPECT_TRUE (colourExact (colourOf (editor->profileButton, juce::TextButton::buttonColourId), fill)) << what;
            EXPECT_TRUE (colourExact (colourOf (editor->profileButton, juce::TextButton::textColourOffId), textColour)) << what;
        }
    };
}

// A rising peak is shown at once with no smoothing; only falling levels decay.
TEST_F (EditorTimer, MeterFallsBy082PerTickButNeverBelowThePeak)
{
    processor.inputPeak.store (1.0f);
    processor.outputPeak.store (0.25f);
    // The argument is the millisecond time that drives the LEARNING blink. These meter checks pass
    // 0 throughout.
    editor->refreshFromProcessor (0);
    EXPECT_FLOAT_EQ (editor->inputMeterLevel, 1.0f);
    EXPECT_FLOAT_EQ (editor->outputMeterLevel, 0.25f);

    // Silence: the displayed level decays by exactly 0.82 per tick.
    processor.inputPeak.store (0.0f);
    processor.outputPeak.store (0.0f);
    float expected = 1.0f;
    // 0.82^34 is about 0.00117 and 0.82^35 about 0.00096, so the 0.001 mark is crossed on exactly
    // the 35th tick. At 33 ms per tick that is about 1.16 s.
    for (int tick = 1; tick <= 35; ++tick)
    {
        editor->refreshFromProcessor (0);
        // The expected value is multiplied in float in the same order, so it stays within
        // EXPECT_FLOAT_EQ's tolerance over all 35 steps.
        expected *= 0.82f;
        EXPECT_FLOAT_EQ (editor->inputMeterLevel, expected) << tick;
        if (tick == 34)
        {
            EXPECT_GE (editor->inputMeterLevel, 0.001f) << "below -60 dB too early";
        }
    }
    EXPECT_LT (editor->inputMeterLevel, 0.001f);

    // A peak that decays slower than the display holds it up.
    editor->inputMeterLevel = 0.5f;
    // The display decays to 0.5 * 0.82 = 0.41, which is below the new peak of 0.45, so the shown
    // level is the larger of the two: 0.45.
    processor.inputPeak.store (0.45f);
    editor->refreshFromProcessor (0);
    EXPECT_FLOAT_EQ (editor->inputMeterLevel, 0.45f);

    // The peaks are only read.
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.45f);
}

// A broken peak must neither freeze the display nor poison it for good.
TEST_F (EditorTimer, NonFinitePeaksLeaveTheMeterRecoverable)
{
    processor.inputPeak.store (std::numeric_limits<float>::infinity());
    processor.outputPeak.store (std::numeric_limits<float>::quiet_NaN());
    // The output display is preset so the NaN case shows as a plain decay: 0.5 becomes 0.41, as if
    // the peak were zero.
    editor->outputMeterLevel = 0.5f;
    editor->refreshFromProcessor (0);
    EXPECT_TRUE (std::isfinite (editor->inputMeterLevel));
    EXPECT_GE (editor->inputMeterLevel, 1.0f) << "an infinite peak shows as full scale";
    EXPECT_FLOAT_EQ (editor->outputMeterLevel, 0.5f * 0.82f) << "a NaN peak is ignored";

    processor.inputPeak.store (0.0f);
    processor.outputPeak.store (0.0f);
    // The display holds an infinite peak as 1000 (60 dB over full scale), so the meter
    // stays full until 1000 * 0.82^n drops under 1: n > ln 1000 / ln (1 / 0.82) = 34.8,
    // the 35th tick of silence (about 1.2 s).
    int ticksFull = 0;
    // 80 ticks runs well past the 35th. By the end 1000 * 0.82^80 is about 0.00013, under the
    // 0.001 checked below.
    for (int tick = 0; tick < 80; ++tick)
    {
        editor->refreshFromProcessor (0);
        ticksFull += editor->inputMeterLevel >= 1.0f ? 1 : 0;
    }
    // Ticks 1 to 34 stay at or above 1 (1000 * 0.82^34 is about 1.17). The 35th tick reads about
    // 0.96.
    EXPECT_EQ (ticksFull, 34);
    EXPECT_LT (editor->inputMeterLevel, 0.001f);
    EXPECT_TRUE (std::isfinite (editor->outputMeterLevel));
}

TEST_F (EditorTimer, ProfileButtonIdleLearningAndLocked)
{
    for (bool light : { false, true })
    {
        // switchSkin toggles rather than sets, so it is called only when the skin differs. The
        // dark pass runs first, on the fresh editor's own skin.
        if (editor->lightSkin != light)
            switchSkin();
        const char* skin = light ? "light" : "dark";

        setLearningState (processor, false, 0.0f, false);
        editor->refreshFromProcessor (0);
        expectProfileButton ("NOISE PROFILE", insetBackground (light), secondaryText (light), skin);

        // Learning blinks with a one-second period: bright while ms / 500 is even.
        setLearningState (processor, true, 0.3f, false);
        // 499/500 and 999/1000 sit on either side of a half-second edge. 1501 / 500 = 3 is odd, so
        // that phase is dim. 0xFFFFFFFF / 500 = 8589934 is even, so that phase is bright, and the
        // top of the 32-bit clock needs no special case.
        const std::pair<juce::uint32, bool> phases[] = { { 0, true }, { 499, true }, { 500, false }, { 999, false },
                                                         { 1000, true }, { 1501, false }, { 0xFFFFFFFFu, true } };
        for (const auto& [ms, bright] : phases)
        {
            editor->refreshFromProcessor (ms);
            const auto what = juce::String (skin) + " at " + juce::String ((juce::int64) ms) + " ms";
            // The fill alphas, 46 bright and 10 dim, are the bytes alphaByte gives for 0.18 and
            // 0.04.
            expectProfileButton ("LEARNING", alertRed.withAlpha ((juce::uint8) (bright ? 46 : 10)),
                                 alertRed.withAlpha ((juce::uint8) (bright ? 255 : 89)), what.toRawUTF8());
        }

        // Learning wins over a profile that is still ready from before.
        setLearningState (processor, true, 0.3f, true);
        // With learning on, a ready flag left over from earlier does not change the text.
        editor->refreshFromProcessor (0);
        EXPECT_EQ (editor->profileButton.getButtonText(), juce::String ("LEARNING"));

        setLearningState (processor, false, 1.0f, true);
        editor->refreshFromProcessor (0);
        // The LOCKED fill alphas, 41 on light and 26 on dark, are alphaByte of 0.16 and 0.10.
        expectProfileButton ("LOCKED", lockedGreen (light).withAlpha ((juce::uint8) (light ? 41 : 26)),
                             lockedGreen (light), skin);
    }
}

TEST_F (EditorTimer, TailAndBypassTintedWhileOn)
{
    struct ToggleCase { juce::TextButton* button; const char* id; juce::Colour on; };
    // Each toggle is paired with its parameter id and the tint it takes while on. TAIL uses the
    // accent and BYPASS the alert red.
    const ToggleCase toggles[] = { { &editor->tailButton, ParameterIds::tail, accentColour },
                                   { &editor->bypassButton, ParameterIds::bypass, alertRed } };

    for (bool light : { false, true })
    {
        if (editor->lightSkin != light)
            switchSkin();

        for (const auto& t : toggles)
        {
            for (bool on : { true, false })
            {
                setParameter (processor, t.id, on ? 1.0f : 0.0f);
                // The toggle state already follows the parameter before any refresh, so the
                // refresh below is tested only for the colours.
                ASSERT_EQ (t.button->getToggleState(), on);
                editor->refreshFromProcessor (0);

                const auto fill = on ? t.on.withAlpha ((juce::uint8) 36) : insetBackground (light);
                const auto text = on ? t.on : secondaryText (light);
                const auto what = juce::String (t.id) + (on ? " on" : " off") + (light ? " light" : " dark");
                // The on and off ids are given the same colour, so the button looks the same
                // whichever id the drawing reads.
                for (int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId })
                    EXPECT_TRUE (colourExact (t.button->findColour (id, false), fill)) << what;
                for (int id : { (int) juce::TextButton::textColourOffId, (int) juce::TextButton::textColourOnId })
                    EXPECT_TRUE (colourExact (t.button->findColour (id, false), text)) << what;
            }
        }
    }
}

TEST_F (EditorTimer, SkinButtonNamesTheOtherSkinAndEverythingFollows)
{
    // The skin button names the skin it would switch to, so it reads LIGHT while the editor is
    // dark.
    EXPECT_EQ (editor->skinButton.getButtonText(), juce::String ("LIGHT"));
    switchSkin();
    EXPECT_TRUE (editor->lightSkin);
    EXPECT_TRUE (editor->editorLookAndFeel.isLightSkin());
    EXPECT_TRUE (editor->profileMenu->lightSkin);
    EXPECT_EQ (editor->skinButton.getButtonText(), juce::String ("DARK"));
    EXPECT_TRUE (colourExact (editor->skinButton.findColour (juce::TextButton::buttonColourId, false), insetBackground (true)));
    EXPECT_TRUE (colourExact (editor->skinButton.findColour (juce::TextButton::textColourOffId, false), accentColour));
    // The cast gives the braced list one pointer type, so the loop variable can be deduced.
    for (auto* b : { (juce::TextButton*) &editor->profileButton, &editor->tailButton, &editor->bypassButton })
    {
        // No refresh runs between the switch and these checks, so the switch itself recolours the
        // idle buttons for the new skin.
        EXPECT_TRUE (colourExact (b->findColour (juce::TextButton::buttonColourId, false), insetBackground (true)));
        EXPECT_TRUE (colourExact (b->findColour (juce::TextButton::textColourOffId, false), secondaryText (true)));
    }

    switchSkin();
    EXPECT_FALSE (editor->lightSkin);
    EXPECT_FALSE (editor->editorLookAndFeel.isLightSkin());
    EXPECT_FALSE (editor->profileMenu->lightSkin);
    EXPECT_EQ (editor->skinButton.getButtonText(), juce::String ("LIGHT"));

    // A new editor always opens dark, whatever the last one showed.
    switchSkin();
    // The old editor is destroyed before the new one is built, so only one editor exists over the
    // processor at a time.
    editor.reset();
    editor = std::make_unique<QuorvaneAudioProcessorEditor> (processor);
    EXPECT_FALSE (editor->lightSkin);
    EXPECT_EQ (editor->skinButton.getButtonText(), juce::String ("LIGHT"));
}

TEST_F (EditorTimer, TimerRunsAt33Ms)
{
    // The cast reaches the editor's Timer base to read its state. 33 ms gives about 30 refreshes a
    // second.
    auto& timer = static_cast<juce::Timer&> (*editor);
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 33);
}
