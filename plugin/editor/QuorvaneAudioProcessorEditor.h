#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuorvaneAudioProcessor;

// Placeholder editor until the real face lands.
class QuorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor&);
    void paint (juce::Graphics&) override;

private:
    QuorvaneAudioProcessor& processorRef;
};
