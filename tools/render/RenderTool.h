#pragma once

// The command-line renderer's common part: option parsing, WAV reading and writing,
// the block loop, noise-profile learning and the error handling. Two programs are built
// from it, each with its own engine:
//   quorvane-render         loads the built Quorvane.vst3 through the framework's VST3
//                           hosting, exactly as a DAW loads it;
//   quorvane-render-direct  runs the plug-in's processor linked into the program, which
//                           lets it learn, load and save noise profiles.
// They cannot be one program: the hosted one carries its own copy of the framework with
// VST3 hosting switched on, the direct one the plug-in's shared-code library.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane_render
{
    // Ends the program with a one-line message and an exit code: 2 for a bad command
    // line, 1 for anything that fails while loading or rendering, 0 for --help.
    struct Failure
    {
        int exitCode;
        std::string message;
    };

    [[noreturn]] void usageError (const std::string& message);
    [[noreturn]] void runError (const std::string& message);

    struct Options
    {
        juce::String input, output;
        juce::String plugin;
        std::vector<std::pair<juce::String, juce::String>> settings; // id, value text, in order given
        int blockSize = 512;
        bool floatOutput = false;
        bool list = false;

        // Noise profile (in-process engine only).
        std::optional<double> learnSeconds;
        juce::String learnFrom;
        juce::String loadProfile;
        juce::String saveProfile;
    };

    // The noise-profile operations behind the plug-in's NOISE PROFILE button and its
    // profile menu. Only an engine that runs the processor in-process reaches them.
    class NoiseProfileControl
    {
    public:
        virtual ~NoiseProfileControl() = default;

        // Starts or ends learning at the start of the next processed block.
        virtual void requestLearnToggle() = 0;
        virtual bool isLearning() const = 0;
        virtual bool isProfileReady() const = 0;
        // Empty when no profile is ready.
        virtual juce::String exportProfileJson() const = 0;
        // False with a message when the text is refused; the profile is then unchanged.
        virtual bool importProfileJson (const juce::String& text, juce::String& error) = 0;
        // Reads a profile file as the plug-in's LOAD PROFILE does (within its size limit,
        // its UTF-8 checked) and imports it; false with the message the plug-in shows.
        virtual bool loadProfileFile (const juce::File& file, juce::String& error) = 0;
        // Writes the current profile as a profile file; returns the file written (the
        // plug-in's own rule gives it a .json extension), or throws a Failure.
        virtual juce::File saveProfileFile (const juce::File& target) = 0;
    };

    class RenderEngine
    {
    public:
        virtual ~RenderEngine() = default;

        // Creates the processor once; the caller lays out its buses and prepares it.
        // Throws a Failure when that is not possible.
        virtual juce::AudioProcessor& load (double sampleRate, int blockSize) = 0;

        // The loaded processor's parameter with this plug-in parameter ID, or nullptr.
        virtual juce::AudioProcessorParameter* findParameter (const juce::String& id) = 0;

        // Null when the engine has no way to the noise profile.
        virtual NoiseProfileControl* noiseProfile() { return nullptr; }
    };

    struct Flavour
    {
        const char* programName;
        // Runs the processor in-process: takes the noise-profile options, not --plugin.
        bool inProcess;
        // The other program, named in the errors that point the user to it.
        const char* otherProgramName;
        std::function<std::unique_ptr<RenderEngine> (const Options&)> makeEngine;
    };

    // The whole program: parses argv, renders, reports. Returns the exit code.
    int runTool (const Flavour& flavour, int argc, char** argv);

    // Numbers as the command line takes them: the whole text, finite.
    std::optional<double> parseNumber (const juce::String& text);
}
