// quorvane-snapshot: draws the plug-in's editor off-screen into a PNG file at a given
// width, skin and processor state, without a host and without a window.
//
//   quorvane-snapshot --out face.png [--width 1000] [--skin dark|light]
//       [--input-peak 0.5] [--output-peak 0.1] [--gate-a-active] [--gate-b-active]
//       [--gate-c-active] [--learning] [--learning-progress 0.4] [--profile-ready]
//       [--noise-suppressor 0.35] [--gate-a 0.5] [--gate-b 0.35] [--gate-c 0.5]
//       [--tail] [--tail-length 85] [--bypass] [--menu] [--blink-dim]

#include "QuorvaneAudioProcessor.h"
#include "QuorvaneAudioProcessorEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <map>
#include <memory>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
#if JUCE_LINUX
    // Xlib ends the process on the first protocol error unless a handler is set; JUCE
    // installs one only inside a JUCEApplication.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
#endif

    // Printed to stdout for --help or -h, and to stderr after a parse error, where the exit code
    // is 2.
    const char* const usage =
        "usage: quorvane-snapshot --out FILE.png [--width W (700..1800, default 1000)] [--skin dark|light]\n"
        "         [--input-peak G] [--output-peak G] [--gate-a-active] [--gate-b-active] [--gate-c-active]\n"
        "         [--learning] [--learning-progress P] [--profile-ready]\n"
        "         [--noise-suppressor V] [--gate-a V] [--gate-b V] [--gate-c V] [--tail] [--tail-length MS]\n"
        "         [--bypass] [--menu] [--blink-dim]\n";

    // Defaults draw a dark editor 1000 pixels wide with zero meters, idle gates, no learning and
    // no profile.
    struct Options
    {
        // Resolved against the working directory during parsing. A default File means --out never
        // appeared, which parse rejects.
        juce::File out;
        int width = 1000;
        bool light = false;
        // Copied as given into the processor's peak fields; parse puts no range on them.
        float inputPeak = 0.0f, outputPeak = 0.0f;
        bool gateA = false, gateB = false, gateC = false;
        bool learning = false, profileReady = false;
        // Set together with learning by --learning-progress, and used by render only while
        // learning is on.
        float progress = 0.0f;
        // Holds plain values that each parameter converts to 0..1 when they are applied. Because
        // it is a map, a repeated option keeps its last value.
        std::map<juce::String, float> parameters; // parameter ID -> plain value
        bool menu = false, blinkDim = false;
    };

    // The character check rules out letters and other symbols, so text such as "inf" or "x" fails.
    // getFloatValue then reads the number; for example " 0.35 " gives 0.35.
    bool parseNumber (const juce::String& text, float& result)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
            return false;
        result = trimmed.getFloatValue();
        return true;
    }

    // Returns an error message, empty on success.
    juce::String parse (const juce::StringArray& args, Options& o)
    {
        // Maps each option that sets one processor parameter from a number to that parameter's ID.
        // Adding an entry here needs no new branch in the loop.
        const std::map<juce::String, const char*> parameterOptions {
            { "--noise-suppressor", ParameterIds::hiss }, { "--gate-a", ParameterIds::decimator },
            { "--gate-b", ParameterIds::gate }, { "--gate-c", ParameterIds::tight },
            { "--tail-length", ParameterIds::tailLength } };

        // Arguments are read left to right. An option that takes a value advances i past that
        // value, so a later duplicate overrides an earlier one.
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // Reads the next argument as a number into result and consumes it. If the argument is
            // missing or not numeric, it returns an error naming the option and leaves i
            // unchanged.
            auto value = [&] (float& result) -> juce::String
            {
                if (i + 1 >= args.size() || ! parseNumber (args[i + 1], result))
                    return arg + " needs a number";
                ++i;
                return {};
            };

            juce::String error;
            float number = 0.0f;

            if (arg == "--out")
            {
                if (i + 1 >= args.size())
                    return "--out needs a file name";
                o.out = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            }
            else if (arg == "--width")
            {
                if ((error = value (number)).isNotEmpty())
                    return error;
                // Rounding happens before the range check, so 699.6 becomes 700 and passes.
                o.width = juce::roundToInt (number);
                if (o.width < 700 || o.width > 1800)
                    return "--width must lie between 700 and 1800";
            }
            else if (arg == "--skin")
            {
                // The value is checked before it is consumed, so a missing or unknown skin is an
                // error instead of swallowing the next option.
                if (i + 1 >= args.size() || (args[i + 1] != "dark" && args[i + 1] != "light"))
                    return "--skin takes dark or light";
                o.light = args[++i] == "light";
            }
            else if (arg == "--input-peak")        { if ((error = value (o.inputPeak)).isNotEmpty()) return error; }
            else if (arg == "--output-peak")       { if ((error = value (o.outputPeak)).isNotEmpty()) return error; }
            else if (arg == "--learning-progress") { if ((error = value (o.progress)).isNotEmpty()) return error; o.learning = true; }
            else if (arg == "--gate-a-active")     o.gateA = true;
            else if (arg == "--gate-b-active")     o.gateB = true;
            else if (arg == "--gate-c-active")     o.gateC = true;
            else if (arg == "--learning")          o.learning = true;
            else if (arg == "--profile-ready")     o.profileReady = true;
            else if (arg == "--tail")              o.parameters[ParameterIds::tail] = 1.0f;
            else if (arg == "--bypass")            o.parameters[ParameterIds::bypass] = 1.0f;
            else if (arg == "--menu")              o.menu = true;
            else if (arg == "--blink-dim")         o.blinkDim = true;
            else if (parameterOptions.count (arg) != 0)
            {
                if ((error = value (number)).isNotEmpty())
                    return error;
                // For example, --gate-b 0.35 stores 0.35 under ParameterIds::gate.
                o.parameters[parameterOptions.at (arg)] = number;
            }
            else
                return "unknown option " + arg;
        }

        if (o.out == juce::File())
            return "--out is required";
        return {};
    }

    // Builds a processor without a host and puts the requested state into it. It then makes the
    // editor, runs one refresh and writes the snapshot as a PNG. Returns 0 on success and 1 on any
    // failure.
    int render (const Options& o)
    {
        QuorvaneAudioProcessor processor;

        for (const auto& [id, plain] : o.parameters)
        {
            auto* parameter = processor.parameterState.getParameter (id);
            // convertTo0to1 uses each parameter's own range, so the command line gives plain
            // values rather than normalised ones.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        }

        processor.inputPeak.store (o.inputPeak);
        processor.outputPeak.store (o.outputPeak);
        processor.gateAActive.store (o.gateA);
        processor.gateBActive.store (o.gateB);
        processor.gateCActive.store (o.gateC);
        // A locked profile shows a full bar unless a progress was asked for.
        const float progress = o.learning ? o.progress : (o.profileReady ? 1.0f : 0.0f);
        processor.noiseSuppressor.learning.store (o.learning);
        // Progress is clamped to 0..1, so --learning-progress 1.4 draws a full bar.
        processor.noiseSuppressor.learnProgress.store (juce::jlimit (0.0f, 1.0f, progress));
        processor.noiseSuppressor.pendingReady.store (o.profileReady);

        std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
        // The cast reaches the skin, menu and refresh hooks that only QuorvaneAudioProcessorEditor
        // has; base keeps ownership.
        auto* editor = dynamic_cast<QuorvaneAudioProcessorEditor*> (base.get());
        if (editor == nullptr)
        {
            std::cerr << "the processor made no Quorvane editor\n";
            return 1;
        }

        // The height follows a 4:3 ratio: width 1000 gives 750, and width 1800 gives 1350.
        editor->setSize (o.width, juce::roundToInt ((float) o.width * 0.75f));
        if (o.light)
        {
            editor->lightSkin = true;
            editor->applySkin();
        }
        if (o.menu)
            editor->toggleProfileMenu();

        // One timer tick: meters take the peaks, the buttons their colours; 0 ms is the
        // bright half of the LEARNING blink, 500 ms the dim one.
        editor->refreshFromProcessor (o.blinkDim ? 500u : 0u);

        // Draws the editor and its children at scale 1, so the image is exactly the editor's size
        // in pixels.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        o.out.getParentDirectory().createDirectory();
        // The old file is deleted because FileOutputStream appends to an existing file rather than
        // replacing it.
        o.out.deleteFile();
        juce::FileOutputStream stream (o.out);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::cerr << "could not write " << o.out.getFullPathName() << "\n";
            return 1;
        }

        std::cout << "wrote " << o.out.getFullPathName() << " (" << image.getWidth() << " x "
                  << image.getHeight() << ")\n";
        return 0;
    }
}

// --help is checked before parsing, so it wins even when bad options are also present. JUCE's GUI
// side is started only after a successful parse.
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    Options options;
    const auto error = parse (args, options);
    if (error.isNotEmpty())
    {
        std::cerr << "quorvane-snapshot: " << error << "\n" << usage;
        return 2;
    }

   #if JUCE_LINUX
    // XInitThreads must come before any other Xlib call, which means before the JUCE initialiser
    // below opens the display.
    XInitThreads();
    XSetErrorHandler (ignoreXError);
   #endif
    // Sets up the message manager that the editor and its components need, and keeps it alive
    // until render returns.
    juce::ScopedJuceInitialiser_GUI juce;
    return render (options);
}
