#include "QuorvaneAudioProcessor.h"
#include "FloatMath.h"

#include <cmath>

juce::AudioProcessorValueTreeState::ParameterLayout QuorvaneAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto amount = [&layout] (const char* id, const char* name, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, ParameterIds::versionHint }, name,
            juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 1.0f), defaultValue));
    };

    amount (ParameterIds::gate, "Gate B", 0.35f);
    amount (ParameterIds::hiss, "Noise Suppressor", 0.0f);
    amount (ParameterIds::tight, "Gate C", 0.0f);
    amount (ParameterIds::decimator, "Gate A", 0.0f);

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ParameterIds::tail, ParameterIds::versionHint }, "Tail", false));

    // The skew that puts tailLengthAtCentreMs at the centre of the knob's travel, in single
    // precision as the framework's own setSkewForCentre would compute it.
    const float tailSkew = floatmath::log (0.5f) / floatmath::log ((tailLengthAtCentreMs - 0.0f) / (tailLengthLongestMs - 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParameterIds::tailLength, ParameterIds::versionHint }, "Tail Length",
        juce::NormalisableRange<float> (0.0f, tailLengthLongestMs, 1.0f, tailSkew), tailLengthDefaultMs,
        juce::AudioParameterFloatAttributes().withLabel ("ms")));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ParameterIds::bypass, ParameterIds::versionHint }, "Bypass", false));

    return layout;
}
