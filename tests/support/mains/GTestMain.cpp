#include "ThreadingTests.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// In-process tests: the framework's message manager exists (the value-tree state and
// parameters expect it) but no event loop runs.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (int exitCode = 0; threadingtests::listWhenAsked (argc, argv, exitCode))
        return exitCode;
    juce::ScopedJuceInitialiser_GUI juce;
    return threadingtests::runAllTestsRequiringTheMark();
}
