#pragma once

// Loads the built Quorvane.vst3 through the framework's VST3 hosting, the way a DAW
// does, and gives host-level tests a few conveniences: preparing with a layout,
// processing buffers, reaching parameters by the plug-in's ID or by name, and the
// component state. Message thread only (the test main is the message thread).

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <stdexcept>

#ifndef QUORVANE_VST3_BUNDLE
 #error "QUORVANE_VST3_BUNDLE must name the built bundle"
#endif

namespace quorvane_host
{
    // The plug-in's parameter IDs in host order; the wrapper's own bypass follows them.
    inline const char* const parameterIds[] = { "gate", "hiss", "tight", "decimator", "tail", "tailLength", "bypass" };
    inline const char* const parameterNames[] = { "Gate B", "Noise Suppressor", "Gate C", "Gate A",
                                                  "Tail", "Tail Length", "Bypass", "Bypass" };

    // The VST3 parameter number the framework's wrapper derives from an ID string: the
    // string's hash with the top bit cleared. Hosts store automation under it.
    inline juce::uint32 vst3ParameterNumber (const juce::String& pluginParameterId)
    {
        return static_cast<juce::uint32> (pluginParameterId.hashCode()) & 0x7fffffffu;
    }

    class HostedPlugin
    {
    public:
        // Loads the bundle; throws std::runtime_error with the framework's message on failure.
        explicit HostedPlugin (double sampleRate = 48000.0, int blockSize = 512,
                               const juce::String& bundlePath = QUORVANE_VST3_BUNDLE)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, bundlePath);
            if (found.isEmpty())
                throw std::runtime_error ("no plug-in class found in " + bundlePath.toStdString());
            descriptionValue = *found[0];
            numberOfClasses = found.size();

            juce::String error;
            pluginInstance = format.createInstanceFromDescription (descriptionValue, sampleRate, blockSize, error);
            if (pluginInstance == nullptr)
                throw std::runtime_error ("could not instantiate: " + error.toStdString());
            rate = sampleRate;
            block = blockSize;
        }

        ~HostedPlugin()
        {
            if (pluginInstance != nullptr && prepared)
                pluginInstance->releaseResources();
        }

        juce::AudioPluginInstance& instance() { return *pluginInstance; }
        const juce::PluginDescription& description() const { return descriptionValue; }
        int classesInBundle() const { return numberOfClasses; }

        // Asks for mono or stereo on both sides; false when the plug-in refuses.
        bool setLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (in);
            layout.outputBuses.add (out);
            return pluginInstance->setBusesLayout (layout);
        }

        void prepare (double sampleRate, int blockSize, int channels = 2)
        {
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            if (prepared)
                pluginInstance->releaseResources();
            if (! setLayout (set, set))
                throw std::runtime_error ("layout refused");
            pluginInstance->setRateAndBufferSizeDetails (sampleRate, blockSize);
            pluginInstance->prepareToPlay (sampleRate, blockSize);
            rate = sampleRate;
            block = blockSize;
            prepared = true;
        }

        void prepare() { prepare (rate, block); }

        // Processes the buffer in place in blocks no longer than the prepared size.
        void process (juce::AudioBuffer<float>& buffer, bool hostBypassed = false)
        {
            juce::MidiBuffer midi;
            for (int start = 0; start < buffer.getNumSamples(); start += block)
            {
                const int n = std::min (block, buffer.getNumSamples() - start);
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
                if (hostBypassed)
                    pluginInstance->processBlockBypassed (view, midi);
                else
                    pluginInstance->processBlock (view, midi);
            }
        }

        const juce::Array<juce::AudioProcessorParameter*>& parameters() const { return pluginInstance->getParameters(); }

        // The hosted parameter carrying the plug-in's parameter with this ID, or nullptr.
        juce::AudioProcessorParameter* parameterById (const juce::String& pluginParameterId) const
        {
            const auto wanted = juce::String (vst3ParameterNumber (pluginParameterId));
            for (auto* p : parameters())
                if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                    if (withId->getParameterID() == wanted)
                        return p;
            return nullptr;
        }

        // The n-th parameter with this name (two are named "Bypass").
        juce::AudioProcessorParameter* parameterByName (const juce::String& name, int occurrence = 0) const
        {
            for (auto* p : parameters())
                if (p->getName (100) == name && occurrence-- == 0)
                    return p;
            return nullptr;
        }

        juce::AudioProcessorParameter& require (const juce::String& pluginParameterId) const
        {
            auto* p = parameterById (pluginParameterId);
            if (p == nullptr)
                throw std::runtime_error ("no hosted parameter for " + pluginParameterId.toStdString());
            return *p;
        }

        // Sets a value in the parameter's own units (0..1 amounts, ms, 0/1 switches):
        // the plug-in converts the text, as it does for a host's text entry.
        void setRaw (const juce::String& pluginParameterId, float rawValue)
        {
            auto& p = require (pluginParameterId);
            p.setValueNotifyingHost (p.getValueForText (juce::String (rawValue, 6)));
        }

        void setNormalised (const juce::String& pluginParameterId, float normalised)
        {
            require (pluginParameterId).setValueNotifyingHost (normalised);
        }

        float getNormalised (const juce::String& pluginParameterId) const { return require (pluginParameterId).getValue(); }
        juce::String getText (const juce::String& pluginParameterId) const
        {
            auto& p = require (pluginParameterId);
            return p.getText (p.getValue(), 100);
        }

        void setAllAmountsOff()
        {
            for (const char* id : { "gate", "hiss", "tight", "decimator", "tail", "bypass" })
                setNormalised (id, 0.0f);
        }

        juce::MemoryBlock getState()
        {
            juce::MemoryBlock state;
            pluginInstance->getStateInformation (state);
            return state;
        }

        void setState (const juce::MemoryBlock& state)
        {
            pluginInstance->setStateInformation (state.getData(), (int) state.getSize());
        }

    private:
        juce::VST3PluginFormat format;
        juce::PluginDescription descriptionValue;
        int numberOfClasses = 0;
        std::unique_ptr<juce::AudioPluginInstance> pluginInstance;
        double rate = 48000.0;
        int block = 512;
        bool prepared = false;
    };
}
