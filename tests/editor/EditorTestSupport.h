#pragma once

// Shared pieces of the editor suite: an editor over a fresh processor, off-screen
// rendering, colour comparison with a readable message, and mouse events.

#include "QuorvaneAudioProcessor.h"
#include "QuorvaneAudioProcessorEditor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace editortest
{
    inline juce::String hex (juce::Colour c)
    {
        return "0x" + juce::String::toHexString ((int) c.getARGB()).paddedLeft ('0', 8).toUpperCase();
    }

    // Per-channel closeness; anti-aliasing and blending may move a channel by a step or two.
    inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
    {
        const int d[] = { actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                          actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };
        for (int v : d)
            if (std::abs (v) > tolerance)
                return ::testing::AssertionFailure() << "colour " << hex (actual) << " is not within " << tolerance
                                                     << " of " << hex (expected);
        return ::testing::AssertionSuccess();
    }

    inline ::testing::AssertionResult colourExact (juce::Colour actual, juce::Colour expected)
    {
        if (actual.getARGB() == expected.getARGB())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "colour " << hex (actual) << " != " << hex (expected);
    }

    inline juce::Image render (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    // Keeps a rendered picture next to the test output, so a failing pixel check can be looked at.
    inline juce::File saveForInspection (const juce::Image& image, const juce::String& name)
    {
        const juce::File dir (QUORVANE_TEST_OUTPUT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (image, stream);
        return file;
    }

    // The face is drawn in design units scaled by width / 1000: the pixel whose area
    // holds the design point.
    inline juce::Colour designPixel (const juce::Image& image, float designX, float designY)
    {
        const float s = (float) image.getWidth() / 1000.0f;
        return image.getPixelAt ((int) std::floor (designX * s), (int) std::floor (designY * s));
    }

    // Pixels of an image rectangle within tolerance of a colour.
    inline int countPixels (const juce::Image& image, juce::Rectangle<int> pixels, juce::Colour colour, int tolerance = 24)
    {
        const auto area = pixels.getIntersection (image.getBounds());
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (colourNear (image.getPixelAt (x, y), colour, tolerance))
                    ++count;
        return count;
    }

    // The same for a rectangle of the face's design space.
    inline int countPixelsNear (const juce::Image& image, juce::Rectangle<float> designArea, juce::Colour colour,
                                int tolerance = 24)
    {
        const float s = (float) image.getWidth() / 1000.0f;
        return countPixels (image, (designArea * s).getSmallestIntegerContainer(), colour, tolerance);
    }

    inline int colourDistance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
             + std::abs (a.getBlue() - b.getBlue());
    }

    // Pixels of a design rectangle that are nearer the text colour than the background:
    // the ink of a label, anti-aliased edges included. A missing label counts zero.
    inline int countInk (const juce::Image& image, juce::Rectangle<float> designArea, juce::Colour ink,
                         juce::Colour background)
    {
        const float s = (float) image.getWidth() / 1000.0f;
        const auto area = (designArea * s).getSmallestIntegerContainer().getIntersection (image.getBounds());
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (colourDistance (image.getPixelAt (x, y), ink) < colourDistance (image.getPixelAt (x, y), background))
                    ++count;
        return count;
    }

    inline void setParameter (QuorvaneAudioProcessor& processor, const char* id, float plainValue)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline void setLearningState (QuorvaneAudioProcessor& processor, bool learning, float progress, bool ready)
    {
        processor.noiseSuppressor.learning.store (learning);
        processor.noiseSuppressor.learnProgress.store (progress);
        processor.noiseSuppressor.pendingReady.store (ready);
    }

    inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1,
                                 false);
    }

    inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
    inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
    inline const juce::ModifierKeys middleButton { juce::ModifierKeys::middleButtonModifier };

    // An editor over a fresh processor, as the host's createEditor would make it.
    class EditorTest : public ::testing::Test
    {
    protected:
        void SetUp() override { editor = std::make_unique<QuorvaneAudioProcessorEditor> (processor); }
        void TearDown() override { editor.reset(); }

        juce::Image renderAt (int width)
        {
            editor->setSize (width, width * 3 / 4);
            return render (*editor);
        }

        void switchSkin()
        {
            ASSERT_TRUE (editor->skinButton.onClick != nullptr);
            editor->skinButton.onClick();
        }

        QuorvaneAudioProcessor processor;
        std::unique_ptr<QuorvaneAudioProcessorEditor> editor;
    };
}
