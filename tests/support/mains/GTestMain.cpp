#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// In-process tests: the framework's message manager exists (the value-tree state and
// parameters expect it) but no event loop runs.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
