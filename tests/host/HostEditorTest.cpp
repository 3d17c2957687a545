// The plug-in's editor as a host opens it: the built Quorvane.vst3 is loaded through the
// framework's VST3 hosting, its editor view embedded in a window, resized the way a host
// drags it, closed and opened again. HOME points at a folder of the test, so nothing the
// plug-in writes while its view is attached lands in the real user's folders.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include "TestFolders.h"

namespace
{
    // A DAW's plug-in window: the hosted editor is its content.
    class HostWindow : public juce::DocumentWindow
    {
    public:
        explicit HostWindow (juce::AudioProcessorEditor& editor)
            : juce::DocumentWindow ("Quorvane editor test", juce::Colours::black, 0, true)
        {
            setUsingNativeTitleBar (false);
            setContentNonOwned (&editor, true);
            setVisible (true);
        }

        ~HostWindow() override { clearContentComponent(); }
    };

    class HostEditor : public ::testing::Test
    {
    protected:
        void TearDown() override { root.deleteRecursively(); }

        juce::File root { makeUniqueTempFolder ("quorvane-host-editor") };
        ScopedTestHome home { root.getChildFile ("home") };
    };

    ::testing::AssertionResult isFourByThreeWithinLimits (juce::Rectangle<int> r)
    {
        if (r.getWidth() < 700 || r.getWidth() > 1800 || r.getHeight() < 525 || r.getHeight() > 1350)
            return ::testing::AssertionFailure() << r.toString() << " lies outside 700 x 525 .. 1800 x 1350";
        // One pixel of rounding either way.
        if (std::abs (r.getWidth() * 3 - r.getHeight() * 4) > 4)
            return ::testing::AssertionFailure() << r.toString() << " is not 4:3";
        return ::testing::AssertionSuccess();
    }
}

TEST_F (HostEditor, OpensAtDesignSizeResizesAt4To3ClosesAndOpensAgain)
{
    quorvane_host::HostedPlugin plugin;
    auto& instance = plugin.instance();
    ASSERT_TRUE (instance.hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("opening " + std::to_string (round + 1));

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (instance.getActiveEditor(), editor.get());
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->getHeight(), 750);

        {
            HostWindow window (*editor);
            ASSERT_NE (window.getPeer(), nullptr);
            EXPECT_EQ (editor->getBounds().getWidth(), 1000) << "attaching keeps the design size";

            // Sizes a host may ask for, and what the plug-in's view allows.
            const std::pair<juce::Point<int>, juce::Point<int>> requests[] = {
                { { 1400, 1050 }, { 1400, 1050 } },
                { { 700, 525 }, { 700, 525 } },
                { { 1800, 1350 }, { 1800, 1350 } },
                { { 400, 300 }, { 700, 525 } },
                { { 3000, 2250 }, { 1800, 1350 } },
            };
            for (const auto& [asked, expected] : requests)
            {
                editor->setSize (asked.x, asked.y);
                EXPECT_EQ (editor->getWidth(), expected.x) << "asked " << asked.x << " x " << asked.y;
                EXPECT_EQ (editor->getHeight(), expected.y) << "asked " << asked.x << " x " << asked.y;
            }

            // Off-ratio requests come back at 4:3 within the limits.
            for (auto asked : { juce::Point<int> (1200, 600), juce::Point<int> (800, 1000), juce::Point<int> (2000, 900) })
            {
                editor->setSize (asked.x, asked.y);
                EXPECT_TRUE (isFourByThreeWithinLimits (editor->getLocalBounds())) << "asked " << asked.toString();
            }
        }

        editor.reset();
        EXPECT_EQ (instance.getActiveEditor(), nullptr) << "closing leaves no editor behind";

        // The plug-in keeps working with its editor gone.
        plugin.prepare (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        plugin.process (buffer);
        EXPECT_EQ (buffer.findMinMax (0, 0, 512), juce::Range<float> (0.0f, 0.0f));
    }
}
