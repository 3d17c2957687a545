#include "QuorvaneAudioProcessor.h"

// Placeholder until the noise-profile JSON lands.

juce::String QuorvaneAudioProcessor::exportNoiseProfileJson() const { return {}; }

bool QuorvaneAudioProcessor::importNoiseProfileJson (const juce::String&, juce::String& error)
{
    error = "This is not a supported Quorvane Noise Profile.";
    return false;
}
