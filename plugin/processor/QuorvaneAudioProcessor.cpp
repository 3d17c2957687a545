/*
 * Sets up the processor with stereo main buses and its parameter tree, then caches the tree's raw
 * parameter atomics so the audio thread reads values without a lookup. Fixed host answers follow:
 * no MIDI, a zero tail, one unnamed program. The noise-profile methods give the editor lock-free
 * access to the noise suppressor's atomics.
 */
#include "QuorvaneAudioProcessor.h"
#include "QuorvaneAudioProcessorEditor.h"

QuorvaneAudioProcessor::QuorvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    // Taken after parameterState is built; JUCE gives nullptr for an unknown ID, so each ID must
    // be in createParameterLayout.
    bypassValue = parameterState.getRawParameterValue (ParameterIds::bypass);
    gateValue = parameterState.getRawParameterValue (ParameterIds::gate);
    hissValue = parameterState.getRawParameterValue (ParameterIds::hiss);
    tightValue = parameterState.getRawParameterValue (ParameterIds::tight);
    decimatorValue = parameterState.getRawParameterValue (ParameterIds::decimator);
    tailValue = parameterState.getRawParameterValue (ParameterIds::tail);
    tailLengthValue = parameterState.getRawParameterValue (ParameterIds::tailLength);
}

QuorvaneAudioProcessor::~QuorvaneAudioProcessor() = default;

const juce::String QuorvaneAudioProcessor::getName() const { return "Quorvane"; }
void QuorvaneAudioProcessor::releaseResources() {}
double QuorvaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuorvaneAudioProcessor::acceptsMidi() const { return false; }
bool QuorvaneAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* QuorvaneAudioProcessor::createEditor()
{
    // The JUCE framework takes ownership of the returned editor.
    return new QuorvaneAudioProcessorEditor (*this);
}

bool QuorvaneAudioProcessor::hasEditor() const { return true; }
int QuorvaneAudioProcessor::getNumPrograms() { return 1; }
int QuorvaneAudioProcessor::getCurrentProgram() { return 0; }
void QuorvaneAudioProcessor::setCurrentProgram (int) {}
const juce::String QuorvaneAudioProcessor::getProgramName (int) { return {}; }
void QuorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

bool QuorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Only matching layouts pass: mono in with stereo out is refused here, before the channel set
    // is looked at.
    if (in != out)
        return false;
    if (in == juce::AudioChannelSet::mono())
        return true;
    return in == juce::AudioChannelSet::stereo();
}

float QuorvaneAudioProcessor::getNoiseProfileProgress() const noexcept
{
    // A relaxed load never blocks the editor, but it is not ordered with isNoiseProfileReady or
    // isLearningNoiseProfile, so a poll may see them from different moments.
    return noiseSuppressor.learnProgress.load (std::memory_order_relaxed);
}

bool QuorvaneAudioProcessor::isNoiseProfileReady() const noexcept
{
    return noiseSuppressor.pendingReady.load (std::memory_order_relaxed);
}

bool QuorvaneAudioProcessor::isLearningNoiseProfile() const noexcept
{
    return noiseSuppressor.learning.load (std::memory_order_relaxed);
}

void QuorvaneAudioProcessor::clearNoiseProfile() noexcept
{
    noiseSuppressor.clearPendingProfile();
}

void QuorvaneAudioProcessor::requestNoiseProfileLearnToggle() noexcept
{
    // Only a flag is set, and it is a bool: two calls before it is taken count as one request, not
    // two toggles.
    noiseSuppressor.learnRequest.store (true, std::memory_order_release);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrappers call this factory once for each instance.
    return new QuorvaneAudioProcessor();
}
