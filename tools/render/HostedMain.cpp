// quorvane-render: renders a WAV file through the built Quorvane.vst3, loaded with the
// framework's VST3 hosting exactly as a DAW loads it. Options and errors: RenderTool.h,
// or `quorvane-render --help`.

#include "RenderTool.h"

#ifndef QUORVANE_DEFAULT_BUNDLE
 // Empty unless the build defines it. A --plugin path takes its place in main.
 #define QUORVANE_DEFAULT_BUNDLE ""
#endif

namespace
{
    using namespace quorvane_render;

    // The wrapper numbers each hosted parameter from a hash of its ID string.
    juce::String vst3NumberFor (const juce::String& id)
    {
        // Masked to 31 bits, so the number is never negative. It is compared as decimal text with
        // each hosted parameter's ID.
        return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
    }

    class HostedEngine final : public RenderEngine
    {
    public:
        explicit HostedEngine (juce::String bundlePathToUse) : bundlePath (std::move (bundlePathToUse)) {}

        // A relative bundle path resolves against the working directory. Only the first plug-in
        // class found in the bundle is loaded, and each call replaces the instance held before.
        juce::AudioProcessor& load (double sampleRate, int blockSize) override
        {
            const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath);
            if (! bundle.exists())
                runError ("plug-in bundle not found: " + bundle.getFullPathName().toStdString());

            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, bundle.getFullPathName());
            if (found.isEmpty())
                runError ("no VST3 plug-in class found in " + bundle.getFullPathName().toStdString());

            juce::String error;
            instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
            if (instance == nullptr)
                runError ("could not load " + bundle.getFullPathName().toStdString() + ": " + error.toStdString());
            return *instance;
        }

        // Needs load to have run first. A linear search over the hosted parameters that returns
        // nullptr when no ID gives the matching number.
        juce::AudioProcessorParameter* findParameter (const juce::String& id) override
        {
            const auto number = vst3NumberFor (id);
            for (auto* p : instance->getParameters())
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                    if (hosted->getParameterID() == number)
                        return p;
            return nullptr;
        }

    private:
        juce::String bundlePath;
        // Owns the loaded plug-in; the pointers findParameter returns are valid only while it
        // lives.
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
}

int main (int argc, char** argv)
{
    // A non-empty --plugin wins over the bundle the build names.
    const Flavour flavour { "quorvane-render", false, "quorvane-render-direct", [] (const Options& options) {
        return std::make_unique<HostedEngine> (options.plugin.isNotEmpty() ? options.plugin
                                                                            : juce::String (QUORVANE_DEFAULT_BUNDLE));
    } };
    return runTool (flavour, argc, argv);
}
