// quorvane-render-direct: renders a WAV file through the plug-in's processor linked into
// the program, the same code the bundle carries. Unlike the hosted renderer it reaches the
// noise profile: it learns one from a noise-only stretch, loads and saves profile files.
// Options and errors: RenderTool.h, or `quorvane-render-direct --help`.

#include "RenderTool.h"

#include "editor/ProfileFileActions.h"
#include "processor/QuorvaneAudioProcessor.h"

namespace
{
    using namespace quorvane_render;

    class DirectEngine final : public RenderEngine, private NoiseProfileControl
    {
    public:
        juce::AudioProcessor& load (double, int) override
        {
            if (processor == nullptr)
                processor = std::make_unique<QuorvaneAudioProcessor>();
            return *processor;
        }

        juce::AudioProcessorParameter* findParameter (const juce::String& id) override
        {
            return processor->parameterState.getParameter (id);
        }

        NoiseProfileControl* noiseProfile() override { return this; }

    private:
        void requestLearnToggle() override { processor->requestNoiseProfileLearnToggle(); }
        bool isLearning() const override { return processor->isLearningNoiseProfile(); }
        bool isProfileReady() const override { return processor->isNoiseProfileReady(); }
        juce::String exportProfileJson() const override { return processor->exportNoiseProfileJson(); }

        bool importProfileJson (const juce::String& text, juce::String& error) override
        {
            return processor->importNoiseProfileJson (text, error);
        }

        bool loadProfileFile (const juce::File& file, juce::String& error) override
        {
            return ProfileFileActions::loadProfileFile (*processor, file, error);
        }

        juce::File saveProfileFile (const juce::File& target) override
        {
            // The editor's own save: the same file form and the same .json rule.
            const auto file = ProfileFileActions::withProfileFileExtension (target);
            if (! ProfileFileActions::saveProfileFile (*processor, file))
                runError ("cannot write the noise profile to " + file.getFullPathName().toStdString());
            return file;
        }

        std::unique_ptr<QuorvaneAudioProcessor> processor;
    };
}

int main (int argc, char** argv)
{
    const Flavour flavour { "quorvane-render-direct", true, "quorvane-render",
                            [] (const Options&) { return std::make_unique<DirectEngine>(); } };
    return runTool (flavour, argc, argv);
}
