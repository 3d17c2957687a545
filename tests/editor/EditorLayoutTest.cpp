// Construction, child layout at the design, minimum and maximum sizes, resize limits,
// parameter bindings and tooltips of the editor.

#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
    using ChildOf = juce::Component& (*) (QuorvaneAudioProcessorEditor&);

    // One expected layout: the editor width (the height follows as three quarters of it), the
    // child's name for failure messages, an accessor that reaches the child, and the child's
    // expected bounds.
    struct BoundsCase
    {
        int width;
        const char* child;
        ChildOf get;
        juce::Rectangle<int> expected;
    };

    // Plain accessor functions give the table one function-pointer type for children of different
    // classes, including the menu, which the editor holds by pointer.
    juce::Component& hiss (QuorvaneAudioProcessorEditor& e) { return e.hissKnob; }
    juce::Component& decimator (QuorvaneAudioProcessorEditor& e) { return e.decimatorKnob; }
    juce::Component& gate (QuorvaneAudioProcessorEditor& e) { return e.gateKnob; }
    juce::Component& tight (QuorvaneAudioProcessorEditor& e) { return e.tightKnob; }
    juce::Component& profile (QuorvaneAudioProcessorEditor& e) { return e.profileButton; }
    juce::Component& menu (QuorvaneAudioProcessorEditor& e) { return *e.profileMenu; }
    juce::Component& tail (QuorvaneAudioProcessorEditor& e) { return e.tailButton; }
    juce::Component& tailLength (QuorvaneAudioProcessorEditor& e) { return e.tailLengthKnob; }
    juce::Component& skin (QuorvaneAudioProcessorEditor& e) { return e.skinButton; }
    juce::Component& bypass (QuorvaneAudioProcessorEditor& e) { return e.bypassButton; }

    // At design width 1000 the scale is 1, and the other rows scale the same layout. At width 700,
    // 205 * 0.7 = 143.5 -> 144, 200 * 0.7 = 140 and 156 * 0.7 = 109.2 -> 109. At width 1800, 205 *
    // 1.8 = 369 and 112 * 1.8 = 201.6 -> 202.
    const BoundsCase boundsCases[] = {
        // Design size: 34.5, 276.5, 518.5 and 760.5 round to even.
        { 1000, "hissKnob", hiss, { 34, 200, 205, 205 } },
        { 1000, "decimatorKnob", decimator, { 276, 200, 205, 205 } },
        { 1000, "gateKnob", gate, { 518, 200, 205, 205 } },
        { 1000, "tightKnob", tight, { 760, 200, 205, 205 } },
        { 1000, "profileButton", profile, { 54, 520, 166, 42 } },
        { 1000, "profileMenu", menu, { 54, 578, 238, 156 } },
        { 1000, "tailButton", tail, { 692, 566, 100, 28 } },
        { 1000, "tailLengthKnob", tailLength, { 798, 552, 54, 54 } },
        { 1000, "skinButton", skin, { 60, 70, 64, 24 } },
        { 1000, "bypassButton", bypass, { 858, 27, 112, 34 } },
        // Smallest size, s = 0.7: 143.5 rounds to 144.
        { 700, "hissKnob", hiss, { 24, 140, 144, 144 } },
        { 700, "decimatorKnob", decimator, { 194, 140, 144, 144 } },
        { 700, "profileButton", profile, { 38, 364, 116, 29 } },
        { 700, "profileMenu", menu, { 38, 405, 167, 109 } },
        { 700, "tailLengthKnob", tailLength, { 559, 386, 38, 38 } },
        { 700, "bypassButton", bypass, { 601, 19, 78, 24 } },
        // Largest size, s = 1.8.
        { 1800, "hissKnob", hiss, { 62, 360, 369, 369 } },
        { 1800, "tightKnob", tight, { 1369, 360, 369, 369 } },
        { 1800, "bypassButton", bypass, { 1544, 49, 202, 61 } },
        { 1800, "profileButton", profile, { 97, 936, 299, 76 } },
    };

    // Uses the shared fixture's editor and processor unchanged.
    class EditorLayout : public EditorTest {};
}

TEST_F (EditorLayout, ChildBoundsAtDesignMinimumAndMaximumWidths)
{
    // Before any resize the editor opens at its 1000 x 750 design size.
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 750);

    for (const auto& c : boundsCases)
    {
        // Integer 3/4 gives exact heights for every width in the table: 700 -> 525, 1000 -> 750
        // and 1800 -> 1350.
        editor->setSize (c.width, c.width * 3 / 4);
        EXPECT_EQ (c.get (*editor).getBounds(), c.expected) << c.child << " at width " << c.width;
    }
}

TEST_F (EditorLayout, ResizableAt4To3Within700And1800)
{
    EXPECT_TRUE (editor->isResizable());
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 700);
    EXPECT_EQ (constrainer->getMinimumHeight(), 525);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1800);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1350);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 4.0 / 3.0);

    // What a host's drag would end up as.
    const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> drags[] = {
        { { 0, 0, 400, 300 }, { 0, 0, 700, 525 } },
        { { 0, 0, 3000, 2250 }, { 0, 0, 1800, 1350 } },
        { { 0, 0, 1200, 900 }, { 0, 0, 1200, 900 } },
    };
    for (const auto& [asked, expected] : drags)
    {
        auto bounds = asked;
        // The flags say only the bottom and right edges stretch, as in a corner drag, and the 4000
        // square limits are wide enough to leave all clamping to the constrainer. So 400 x 300
        // grows to the minimum, 3000 x 2250 shrinks to the maximum, and 1200 x 900, already 4:3
        // and in range, stays as it is.
        constrainer->checkBounds (bounds, editor->getBounds(), juce::Rectangle<int> (0, 0, 4000, 4000),
                                  false, false, true, true);
        EXPECT_EQ (bounds, expected);
    }
}

TEST_F (EditorLayout, InitialState)
{
    EXPECT_FALSE (editor->lightSkin);
    // The dark skin is the starting one, so the skin button names the light skin it would switch
    // to.
    EXPECT_EQ (editor->skinButton.getButtonText(), juce::String ("LIGHT"));
    EXPECT_EQ (editor->profileButton.getButtonText(), juce::String ("NOISE PROFILE"));
    EXPECT_EQ (editor->tailButton.getButtonText(), juce::String ("TAIL"));
    EXPECT_EQ (editor->bypassButton.getButtonText(), juce::String ("BYPASS"));
    EXPECT_EQ (editor->profileButton.getName(), juce::String ("NOISE PROFILE"));
    EXPECT_FLOAT_EQ (editor->inputMeterLevel, 0.0f);
    EXPECT_FLOAT_EQ (editor->outputMeterLevel, 0.0f);
    // ASSERT stops the test here, because the lines after it dereference the menu.
    ASSERT_NE (editor->profileMenu, nullptr);
    EXPECT_FALSE (editor->profileMenu->isVisible());
    EXPECT_EQ (editor->profileMenu->getParentComponent(), editor.get());
    EXPECT_TRUE (editor->profileMenu->getWantsKeyboardFocus());
    // No file chooser exists right after construction.
    EXPECT_EQ (editor->fileChooser, nullptr);
    // The editor and its knobs use the editor's own look-and-feel object, compared by address.
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->editorLookAndFeel);
    EXPECT_EQ (&editor->hissKnob.getLookAndFeel(), &editor->editorLookAndFeel);

    // Later children lie in front; the hidden menu in front of every control.
    juce::Component* order[] = { &editor->hissKnob, &editor->gateKnob, &editor->tightKnob, &editor->decimatorKnob,
                                 &editor->profileButton, &editor->tailButton, &editor->tailLengthKnob,
                                 &editor->skinButton, &editor->bypassButton, editor->profileMenu.get() };
    // A strict less-than on each neighbouring pair proves the whole listed order, with the menu
    // last.
    for (size_t i = 1; i < std::size (order); ++i)
        EXPECT_LT (editor->getIndexOfChildComponent (order[i - 1]), editor->getIndexOfChildComponent (order[i])) << i;
}

TEST_F (EditorLayout, KnobsAreRotaryDragKnobsBoundToTheirParameters)
{
    // Each knob's control, its parameter id, the upper end of its range and its step.
    struct KnobCase { juce::Slider* knob; const char* id; double max; double interval; };
    // The four main knobs span 0 to 1 in steps of 0.001; the tail length knob spans 0 to 1000 in
    // steps of 1.
    const KnobCase knobs[] = {
        { &editor->hissKnob, ParameterIds::hiss, 1.0, 0.001 },
        { &editor->gateKnob, ParameterIds::gate, 1.0, 0.001 },
        { &editor->tightKnob, ParameterIds::tight, 1.0, 0.001 },
        { &editor->decimatorKnob, ParameterIds::decimator, 1.0, 0.001 },
        { &editor->tailLengthKnob, ParameterIds::tailLength, 1000.0, 1.0 },
    };

    for (const auto& k : knobs)
    {
        auto& knob = *k.knob;
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << k.id;
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox) << k.id;
        EXPECT_DOUBLE_EQ (knob.getMinimum(), 0.0) << k.id;
        EXPECT_DOUBLE_EQ (knob.getMaximum(), k.max) << k.id;
        EXPECT_NEAR (knob.getInterval(), k.interval, 1e-6) << k.id;
        // 230 pixels of drag cover the full range, the figure the interaction test's drag
        // arithmetic relies on.
        EXPECT_EQ (knob.getMouseDragSensitivity(), 230) << k.id;
        const auto rotary = knob.getRotaryParameters();
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.926991f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.639380f);
        // stopAtEnd keeps a drag past either end from wrapping round to the other end.
        EXPECT_TRUE (rotary.stopAtEnd);

        // Parameter -> knob and knob -> parameter.
        auto* parameter = processor.parameterState.getParameter (k.id);
        // Setting the parameter to a quarter of the range, e.g. 250 for tail length, must move the
        // knob there within one step.
        setParameter (processor, k.id, (float) (0.25 * k.max));
        EXPECT_NEAR (knob.getValue(), 0.25 * k.max, k.interval) << k.id;
        // sendNotificationSync makes the change reach the parameter before the next line reads it.
        knob.setValue (0.75 * k.max, juce::sendNotificationSync);
        // getValue() is normalised to 0..1, so convertFrom0to1 brings it back to the knob's units
        // for comparison, e.g. 0.75 -> 750 for tail length.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), 0.75 * k.max, k.interval) << k.id;
    }
}

TEST_F (EditorLayout, TailAndBypassToggleTheirParameters)
{
    // Both buttons are checked in both directions: button -> parameter, then parameter -> button.
    for (auto [button, id] : { std::pair<juce::TextButton*, const char*> { &editor->tailButton, ParameterIds::tail },
                               std::pair<juce::TextButton*, const char*> { &editor->bypassButton, ParameterIds::bypass } })
    {
        EXPECT_TRUE (button->getClickingTogglesState()) << id;
        auto* parameter = processor.parameterState.getParameter (id);
        // A normalised value of 0.5 or above counts as on.
        const bool before = parameter->getValue() >= 0.5f;
        button->setToggleState (! before, juce::sendNotificationSync);
        EXPECT_EQ (parameter->getValue() >= 0.5f, ! before) << id;
        // Writing the old value back through the parameter must return the button to its old
        // state.
        setParameter (processor, id, before ? 1.0f : 0.0f);
        EXPECT_EQ (button->getToggleState(), before) << id;
    }
    // The profile and skin buttons act on each click and keep no toggle state.
    EXPECT_FALSE (editor->profileButton.getClickingTogglesState());
    EXPECT_FALSE (editor->skinButton.getClickingTogglesState());
}

TEST_F (EditorLayout, TooltipTextsAndAWindowToShowThem)
{
    EXPECT_EQ (editor->profileButton.getTooltip(),
               juce::String ("Left click: learn / lock noise profile. Right click: load / save / clear profile."));
    EXPECT_EQ (editor->tailButton.getTooltip(), juce::String ("Enable / disable final gate tail shaping."));
    EXPECT_EQ (editor->tailLengthKnob.getTooltip(), juce::String ("Tail length: 0-1000 ms."));
    EXPECT_EQ (editor->bypassButton.getTooltip(), juce::String ("Internal host-independent bypass."));
    EXPECT_EQ (editor->skinButton.getTooltip(), juce::String ("Switch between dark and light UI skins."));
    for (auto* knob : { &editor->hissKnob, &editor->gateKnob, &editor->tightKnob, &editor->decimatorKnob })
        EXPECT_TRUE (knob->getTooltip().isEmpty());

    // Without a tooltip window the texts would never pop up.
    EXPECT_EQ (editor->tooltipWindow.getParentComponent(), editor.get());
    // Always-on-top keeps the tips in front of the editor's other children.
    EXPECT_TRUE (editor->tooltipWindow.isAlwaysOnTop());
}
