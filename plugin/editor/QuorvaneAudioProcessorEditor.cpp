#include "QuorvaneAudioProcessorEditor.h"
#include "QuorvaneAudioProcessor.h"

QuorvaneAudioProcessorEditor::QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    setSize (1000, 750);
}

void QuorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
