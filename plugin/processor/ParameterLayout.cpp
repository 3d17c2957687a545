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
    // The framework's own skewed mapping from the host's normalised value, exp (log p / skew),
    // runs on the audio thread whenever a host automates the knob, and with the C
    // library's expf and logf: a value whose length lies within a hair of half a
    // millisecond then snaps to another millisecond in the Windows module than here. The
    // same formula over our own float functions gives one length on every platform. The
    // way back to the normalised value, only ever shown to the host, stays the framework's.
    juce::NormalisableRange<float> tailLengthRange (
        0.0f, tailLengthLongestMs,
        [tailSkew] (float start, float end, float proportion)
        {
            if (proportion > 0.0f)
                proportion = floatmath::exp (floatmath::log (proportion) / tailSkew);

            return start + (end - start) * proportion;
        },
        nullptr);
    tailLengthRange.interval = 1.0f;
    tailLengthRange.skew = tailSkew;

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParameterIds::tailLength, ParameterIds::versionHint }, "Tail Length",
        tailLengthRange, tailLengthDefaultMs, juce::AudioParameterFloatAttributes().withLabel ("ms")));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ParameterIds::bypass, ParameterIds::versionHint }, "Bypass", false));

    return layout;
}
