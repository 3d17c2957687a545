// Mouse clicks delivered through a real window peer, as the host's window would deliver
// them: learn/lock from NOISE PROFILE, the Noise Suppressor knob's grab while learning,
// the profile menu opened and closed by right clicks, and the skin switch.

#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
    // Puts the editor on the desktop so that clicks travel through its window peer, as they would
    // from a host window.
    class EditorInteraction : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            // Only a desktop component gets a peer; without one getPeer() is null and no mouse
            // event can be injected, which the assertion below guards.
            editor->addToDesktop (0);
            editor->setVisible (true);
            ASSERT_NE (editor->getPeer(), nullptr);
            // Clears any learn request pending before the test so that later checks see only
            // requests from the test's own clicks.
            processor.noiseSuppressor.learnRequest.store (false);
        }

        void TearDown() override
        {
            // The editor may already be gone, so only an existing one is taken off the desktop
            // before the base teardown.
            if (editor != nullptr)
                editor->removeFromDesktop();
            EditorTest::TearDown();
        }

        // Sends one mouse event in editor coordinates; the peer tells moves, presses, drags and
        // releases apart by comparing the button state with the previous event. Each call advances
        // the timestamp by one millisecond, so events arrive in strictly increasing time.
        void mouse (juce::Point<float> position, juce::ModifierKeys mods)
        {
            auto* peer = editor->getPeer();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    (juce::int64) (++eventTime));
        }

        // Moves to the centre of a child, presses the button and releases it there.
        void click (juce::Component& target, juce::ModifierKeys button, juce::Point<int> offset = {})
        {
            // The peer expects editor coordinates, so the target's centre plus offset is converted
            // from the child's own space.
            const auto at = editor->getLocalPoint (&target, target.getLocalBounds().getCentre() + offset).toFloat();
            // A move with no button, then a press and a release at the same point, so the target
            // sees a click with no drag distance.
            mouse (at, juce::ModifierKeys());
            mouse (at, button);
            mouse (at, juce::ModifierKeys());
        }

        // exchange(false) reads and resets the flag, so each call reports only requests made since
        // the previous call.
        bool learnRequested() { return processor.noiseSuppressor.learnRequest.exchange (false); }

        juce::int64 eventTime = juce::Time::currentTimeMillis();
    };
}

TEST_F (EditorInteraction, LeftClickOnNoiseProfileRequestsALearnToggle)
{
    click (editor->profileButton, leftButton);
    EXPECT_TRUE (learnRequested());
    EXPECT_FALSE (editor->profileMenu->isVisible());

    // Whatever the state: while learning the same click ends it.
    setLearningState (processor, true, 0.5f, false);
    click (editor->profileButton, leftButton);
    EXPECT_TRUE (learnRequested());
}

TEST_F (EditorInteraction, GrabbingTheNoiseSuppressorKnobEndsLearningOnly)
{
    setLearningState (processor, false, 0.0f, false);
    click (editor->hissKnob, leftButton);
    EXPECT_FALSE (learnRequested()) << "an idle grab only moves the knob";

    setLearningState (processor, true, 0.5f, false);
    // The same grab while learning does set a learn toggle request, which ends learning.
    click (editor->hissKnob, leftButton);
    EXPECT_TRUE (learnRequested());

    // Other knobs never touch learning.
    click (editor->gateKnob, leftButton);
    EXPECT_FALSE (learnRequested());
}

// 230 pixels of drag cover a knob's whole range; up and right both raise the value.
TEST_F (EditorInteraction, DraggingAKnobMovesItsParameter)
{
    setParameter (processor, ParameterIds::decimator, 0.2f);
    auto* value = processor.parameterState.getRawParameterValue (ParameterIds::decimator);

    const auto centre = editor->getLocalPoint (&editor->decimatorKnob,
                                               editor->decimatorKnob.getLocalBounds().getCentre()).toFloat();
    mouse (centre, juce::ModifierKeys());
    mouse (centre, leftButton);
    // Forty-six one-pixel drag steps upward: 46 / 230 = 0.2 of the range, taking the value from
    // 0.2 to 0.4. The tolerance leaves room for the 0.001 step.
    for (float step = 1.0f; step <= 46.0f; step += 1.0f)
        mouse (centre.translated (0.0f, -step), leftButton);
    EXPECT_NEAR (value->load(), 0.4f, 0.0015f);

    // Keeping y at -46 while moving 23 pixels right adds 23 / 230 = 0.1, so the value reaches 0.5
    // with no change from the vertical part.
    for (float step = 1.0f; step <= 23.0f; step += 1.0f)
        mouse (centre.translated (step, -46.0f), leftButton);
    // The release comes at the last drag point, so ending the drag adds no movement.
    mouse (centre.translated (23.0f, -46.0f), juce::ModifierKeys());
    EXPECT_NEAR (value->load(), 0.5f, 0.0015f);
    EXPECT_FALSE (learnRequested());
}

TEST_F (EditorInteraction, RightClickOpensAndClosesTheMenu)
{
    auto& menu = *editor->profileMenu;

    // A right click opens the menu instead of requesting a learn.
    click (editor->profileButton, rightButton);
    EXPECT_TRUE (menu.isVisible());
    EXPECT_FALSE (menu.profileAvailable);
    EXPECT_FALSE (learnRequested()) << "a right click is no learn click";
    // The menu must come after each control in child order, because later children are drawn and
    // hit-tested in front.
    for (auto* control : { (juce::Component*) &editor->hissKnob, (juce::Component*) &editor->bypassButton,
                           (juce::Component*) &editor->tailLengthKnob, (juce::Component*) &editor->profileButton })
        EXPECT_GT (editor->getIndexOfChildComponent (&menu), editor->getIndexOfChildComponent (control))
            << "the open menu lies in front of every control";

    click (editor->profileButton, rightButton);
    EXPECT_FALSE (menu.isVisible());

    // Availability is taken when the menu opens and kept while it stays open.
    processor.noiseSuppressor.pendingReady.store (true);
    click (editor->profileButton, rightButton);
    EXPECT_TRUE (menu.isVisible());
    EXPECT_TRUE (menu.profileAvailable);
    processor.noiseSuppressor.pendingReady.store (false);
    // A refresh after the ready flag drops must leave the availability taken at opening untouched.
    editor->refreshFromProcessor (0);
    EXPECT_TRUE (menu.profileAvailable);
    click (editor->profileButton, rightButton);
    EXPECT_FALSE (menu.isVisible());
    EXPECT_FALSE (learnRequested());
}

TEST_F (EditorInteraction, ClearFromTheMenuHidesItAndClearsTheProfile)
{
    // Makes a profile ready, so the menu opens with a profile available and clearing has something
    // to remove.
    processor.noiseSuppressor.pendingReady.store (true);
    processor.noiseSuppressor.learnProgress.store (1.0f);
    click (editor->profileButton, rightButton);
    auto& menu = *editor->profileMenu;
    ASSERT_TRUE (menu.isVisible());

    // CLEAR PROFILE is the third row: 101 + 23 below the panel's top at design size.
    click (menu, leftButton, { 0, 124 - 78 });
    EXPECT_FALSE (menu.isVisible());
    EXPECT_FALSE (processor.isNoiseProfileReady());
}

TEST_F (EditorInteraction, AnyOtherChoiceOnlyHidesTheMenu)
{
    processor.noiseSuppressor.pendingReady.store (true);
    // Choices 0, 4 and -1 are not the clear row; each must hide the menu, keep the profile and
    // open no file chooser. The menu is opened directly and the choice is fed to onChoice without
    // mouse events.
    for (int choice : { 0, 4, -1 })
    {
        editor->toggleProfileMenu();
        ASSERT_TRUE (editor->profileMenu->isVisible());
        editor->profileMenu->onChoice (choice);
        EXPECT_FALSE (editor->profileMenu->isVisible()) << choice;
        EXPECT_TRUE (processor.isNoiseProfileReady()) << choice;
        EXPECT_EQ (editor->fileChooser, nullptr) << choice;
    }
}

TEST_F (EditorInteraction, SkinButtonClickSwitchesTheSkin)
{
    // The button text names the skin that a further click would switch to.
    click (editor->skinButton, leftButton);
    EXPECT_TRUE (editor->lightSkin);
    EXPECT_EQ (editor->skinButton.getButtonText(), juce::String ("DARK"));
    click (editor->skinButton, leftButton);
    EXPECT_FALSE (editor->lightSkin);
    EXPECT_EQ (editor->skinButton.getButtonText(), juce::String ("LIGHT"));
}

TEST_F (EditorInteraction, BypassAndTailClicksToggleTheirParameters)
{
    auto* bypass = processor.parameterState.getRawParameterValue (ParameterIds::bypass);
    auto* tail = processor.parameterState.getRawParameterValue (ParameterIds::tail);
    // Toggle parameters count as on at 0.5 and above, so each click must flip that reading,
    // whatever the starting value.
    const float bypassBefore = bypass->load();
    const float tailBefore = tail->load();

    click (editor->bypassButton, leftButton);
    click (editor->tailButton, leftButton);
    EXPECT_NE (bypass->load() >= 0.5f, bypassBefore >= 0.5f);
    EXPECT_NE (tail->load() >= 0.5f, tailBefore >= 0.5f);
}
