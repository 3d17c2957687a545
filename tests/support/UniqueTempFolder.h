#pragma once

#include <juce_core/juce_core.h>

// A folder of the system's temporary folder that no other test process shares.
// ctest runs test cases as separate processes in parallel, so a name that is merely
// "not there yet" (getNonexistentChildFile) can be picked by two processes at once.
inline juce::File makeUniqueTempFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::Uuid().toString());
}
