// quorvane-render: renders a WAV file through the built Quorvane.vst3, loaded with the
// framework's VST3 hosting exactly as a DAW loads it.
//
//   quorvane-render [options] INPUT.wav OUTPUT.wav
//     --set ID=VALUE     parameter value in the parameter's own units, by its ID
//                        (gate, hiss, tight, decimator: 0..1; tail, bypass: 0 or 1;
//                        tailLength: 0..1000 ms); repeatable
//     --block N          block size handed to the plug-in (default 512)
//     --float            write 32-bit float samples (default: 24-bit integer)
//     --plugin PATH      the Quorvane.vst3 bundle to load (default: the one built here)
//     --list             print the plug-in's parameters and exit
//
// Every error ends the program with a one-line message on stderr and a non-zero exit:
// 2 for a bad command line, 1 for anything that fails while loading or rendering.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef QUORVANE_DEFAULT_BUNDLE
 #define QUORVANE_DEFAULT_BUNDLE ""
#endif

namespace
{
    // Every error leaves through this exception, and main prints one line and returns its code.
    // Exit code 0 is reserved for --help, whose message goes to stdout.
    struct Failure
    {
        int exitCode;
        std::string message;
    };

    [[noreturn]] void usageError (const std::string& message) { throw Failure { 2, message }; }
    [[noreturn]] void runError (const std::string& message) { throw Failure { 1, message }; }

    constexpr const char* usageLine =
        "usage: quorvane-render [--set ID=VALUE]... [--block N] [--float] [--plugin PATH] INPUT.wav OUTPUT.wav";

    // The plug-in's parameter IDs, in host order; the hosted parameters are matched to
    // them through the number the wrapper derives from each ID string.
    const char* const knownIds[] = { "gate", "hiss", "tight", "decimator", "tail", "tailLength", "bypass" };

    // The ID's hash masked to 31 bits, as decimal text, so it can be compared with getParameterID
    // of a hosted parameter.
    juce::String vst3NumberFor (const juce::String& id)
    {
        return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
    }

    // Filled by parseArguments. Settings are applied in the order kept here, so a later --set for
    // the same ID wins.
    struct Options
    {
        juce::String input, output;
        juce::String plugin = QUORVANE_DEFAULT_BUNDLE;
        std::vector<std::pair<juce::String, juce::String>> settings; // id, value text, in order given
        int blockSize = 512;
        bool floatOutput = false;
        bool list = false;
    };

    // Accepts only trimmed text that stod consumes entirely and that is finite. "0.5" passes,
    // while "0.5ms", "inf" and "" give nullopt. stod's exceptions for text with no number or an
    // overflowing one also become nullopt.
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.isEmpty())
            return std::nullopt;
        const std::string s = t.toStdString();
        size_t used = 0;
        try
        {
            const double v = std::stod (s, &used);
            if (used != s.size() || ! std::isfinite (v))
                return std::nullopt;
            return v;
        }
        catch (...)
        {
            return std::nullopt;
        }
    }

    Options parseArguments (const juce::StringArray& args)
    {
        Options o;
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            // Consumes the following argument, so the loop skips it. At the end of the list this
            // is a usage error.
            const auto next = [&] () -> juce::String {
                if (i + 1 >= args.size())
                    usageError ("option " + a.toStdString() + " needs a value");
                return args[++i];
            };

            if (a == "--set")
            {
                const auto kv = next();
                if (! kv.containsChar ('='))
                    usageError ("--set expects ID=VALUE, got '" + kv.toStdString() + "'");
                o.settings.emplace_back (kv.upToFirstOccurrenceOf ("=", false, false).trim(),
                                         kv.fromFirstOccurrenceOf ("=", false, false).trim());
            }
            else if (a.startsWith ("--set="))
            {
                // For --set=gate=0.5, kv is gate=0.5, split at its first '=' as in the two-word
                // form.
                const auto kv = a.fromFirstOccurrenceOf ("=", false, false);
                if (! kv.containsChar ('='))
                    usageError ("--set expects ID=VALUE, got '" + kv.toStdString() + "'");
                o.settings.emplace_back (kv.upToFirstOccurrenceOf ("=", false, false).trim(),
                                         kv.fromFirstOccurrenceOf ("=", false, false).trim());
            }
            else if (a == "--block")
            {
                const auto text = next();
                const auto v = parseNumber (text);
                // Whole numbers only: "512" and "512.0" pass, while "0.5", "0" and "70000" fail.
                if (! v || *v != std::floor (*v) || *v < 1 || *v > 65536)
                    usageError ("--block expects a whole number from 1 to 65536, got '" + text.toStdString() + "'");
                o.blockSize = (int) *v;
            }
            else if (a == "--plugin")
                o.plugin = next();
            else if (a == "--float")
                o.floatOutput = true;
            else if (a == "--list")
                o.list = true;
            else if (a == "--learn-seconds")
                usageError ("--learn-seconds is not available: a hosted plug-in offers no way to press its NOISE PROFILE button");
            else if (a == "--help" || a == "-h")
                throw Failure { 0, usageLine };
            else if (a.startsWith ("-") && a != "-")
                usageError ("unknown option " + a.toStdString());
            else
                positional.add (a);
        }

        // --list needs no files, so the positional arguments go unchecked.
        if (o.list)
            return o;
        // A lone "-" was kept as positional above, so here it counts as a file name.
        if (positional.size() != 2)
            usageError (usageLine);
        o.input = positional[0];
        o.output = positional[1];
        return o;
    }

    juce::File absoluteFile (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // True when both paths name the same file: the same canonical path, or (when both
    // exist) the same file reached through another link.
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        namespace fs = std::filesystem;
        // One error_code serves all calls. exists and equivalent report failure through it and
        // return false, so a missing file falls through to the canonical comparison.
        std::error_code ec;
        const fs::path pa (a.getFullPathName().toStdString()), pb (b.getFullPathName().toStdString());
        if (fs::exists (pa, ec) && fs::exists (pb, ec) && fs::equivalent (pa, pb, ec))
            return true;
        // weakly_canonical resolves only the existing leading part of a path, so an output that
        // does not exist yet still compares.
        const auto ca = fs::weakly_canonical (pa, ec);
        const auto cb = fs::weakly_canonical (pb, ec);
        return ! ec && ca == cb;
    }

    // A switch keeps the range 0..1, so the range check in applySetting accepts exactly the values
    // from 0 to 1.
    struct HostedParameter
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        bool isSwitch = false;
        double minimum = 0.0, maximum = 1.0;
    };

    // Keyed by ID. std::map orders by string, not host order, so callers that need host order walk
    // knownIds. A missing ID ends the run with exit 1.
    std::map<juce::String, HostedParameter> mapParameters (juce::AudioPluginInstance& instance)
    {
        std::map<juce::String, HostedParameter> byId;
        for (const char* id : knownIds)
        {
            const auto number = vst3NumberFor (id);
            for (auto* p : instance.getParameters())
            {
                auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
                if (hosted == nullptr || hosted->getParameterID() != number)
                    continue;

                HostedParameter h;
                h.parameter = p;
                // The range comes from the plug-in itself: its text at both ends. A
                // switch shows words there, and is set with 0 or 1.
                const auto low = parseNumber (p->getText (0.0f, 100));
                const auto high = parseNumber (p->getText (1.0f, 100));
                // isBoolean alone also makes a switch, even when both end texts are numbers.
                h.isSwitch = p->isBoolean() || ! low || ! high;
                if (! h.isSwitch)
                {
                    h.minimum = *low;
                    h.maximum = *high;
                }
                // If two hosted parameters give the same number, the later one is kept.
                byId[id] = h;
            }
            if (byId.count (id) == 0)
                runError ("the loaded plug-in has no parameter '" + std::string (id) + "'; is it Quorvane?");
        }
        return byId;
    }

    juce::String formatRange (const HostedParameter& h)
    {
        if (h.isSwitch)
            return "0 or 1";
        return juce::String (h.minimum) + ".." + juce::String (h.maximum);
    }

    // An unknown ID, a value that is not a number or one outside the range is a usage error (exit
    // 2). The message lists the known IDs or the range.
    void applySetting (const std::map<juce::String, HostedParameter>& params, const juce::String& id, const juce::String& text)
    {
        const auto it = params.find (id);
        if (it == params.end())
        {
            juce::StringArray known;
            for (const char* k : knownIds)
                known.add (k);
            usageError ("unknown parameter ID '" + id.toStdString() + "' (known: " + known.joinIntoString (", ").toStdString() + ")");
        }
        const auto& h = it->second;
        const auto value = parseNumber (text);
        if (! value)
            usageError ("value '" + text.toStdString() + "' for parameter '" + id.toStdString() + "' is not a number");
        if (*value < h.minimum || *value > h.maximum)
            usageError ("value " + text.toStdString() + " for parameter '" + id.toStdString() + "' is out of range "
                        + formatRange (h).toStdString());

        // A switch takes 0.7 as on and 0.3 as off, and 0.5 itself as on. Other values go out as
        // text with six decimals, e.g. 250 as "250.000000", for the plug-in to map to its
        // normalised value.
        if (h.isSwitch)
            h.parameter->setValueNotifyingHost (*value >= 0.5 ? 1.0f : 0.0f);
        else
            // The plug-in's own text conversion: the skew and the step apply as for a
            // value typed into a host's parameter field.
            h.parameter->setValueNotifyingHost (h.parameter->getValueForText (juce::String (*value, 6)));
    }

    // Only the first plug-in class the bundle declares is instantiated, at the given rate and
    // block size.
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundlePath, double rate, int block)
    {
        const auto bundle = absoluteFile (bundlePath);
        if (! bundle.exists())
            runError ("plug-in bundle not found: " + bundle.getFullPathName().toStdString());

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        if (found.isEmpty())
            runError ("no VST3 plug-in class found in " + bundle.getFullPathName().toStdString());

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
        if (instance == nullptr)
            runError ("could not load " + bundle.getFullPathName().toStdString() + ": " + error.toStdString());
        return instance;
    }

    // Order matters: parameters are set before the bus layout and prepareToPlay, and the output
    // path is checked against the input before anything is written.
    int run (const juce::StringArray& args)
    {
        const auto options = parseArguments (args);

        if (options.list)
        {
            // With no input there is no sample rate, so the listing loads at 48 kHz. The default
            // shown is the instance's current value as the plug-in prints it.
            auto instance = loadPlugin (options.plugin, 48000.0, options.blockSize);
            const auto params = mapParameters (*instance);
            for (const char* id : knownIds)
            {
                const auto& h = params.at (id);
                std::cout << id << "\t" << h.parameter->getName (100) << "\t" << formatRange (h)
                          << "\tdefault " << h.parameter->getText (h.parameter->getValue(), 100) << "\n";
            }
            return 0;
        }

        const auto inputFile = absoluteFile (options.input);
        const auto outputFile = absoluteFile (options.output);

        if (! inputFile.existsAsFile())
            runError ("input file not found: " + inputFile.getFullPathName().toStdString());
        // Refused as a usage error (exit 2) before any output exists, including when the output is
        // a link to the input.
        if (sameFile (inputFile, outputFile))
            usageError ("output path is the input file; refusing to overwrite " + inputFile.getFullPathName().toStdString());
        if (outputFile.isDirectory())
            runError ("output path is a folder: " + outputFile.getFullPathName().toStdString());
        if (! outputFile.getParentDirectory().isDirectory())
            runError ("cannot write output: folder does not exist: " + outputFile.getParentDirectory().getFullPathName().toStdString());

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inputFile));
        if (reader == nullptr)
            runError ("cannot read input as audio: " + inputFile.getFullPathName().toStdString());

        const int channels = (int) reader->numChannels;
        const double rate = reader->sampleRate;
        if (channels < 1 || channels > 2)
            runError ("input has " + std::to_string (channels) + " channels; only mono and stereo are supported");
        // Written as ! (rate > 0) so that a NaN rate fails too.
        if (! (rate > 0.0) || ! std::isfinite (rate))
            runError ("input has no usable sample rate");

        // Loaded at the input's own sample rate; the render does no resampling.
        auto instance = loadPlugin (options.plugin, rate, options.blockSize);
        const auto params = mapParameters (*instance);
        for (const auto& [id, text] : options.settings)
            applySetting (params, id, text);

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        // The same mono or stereo set goes on one input and one output bus. A plug-in that rejects
        // it ends the run.
        if (! instance->setBusesLayout (layout))
            runError ("the plug-in refused a " + set.getDescription().toStdString() + " layout");
        instance->setRateAndBufferSizeDetails (rate, options.blockSize);
        instance->prepareToPlay (rate, options.blockSize);

        // Written to a temporary file beside the output and moved into place at the end,
        // so a failed render never leaves a truncated file under the output name.
        juce::TemporaryFile temporary (outputFile);
        std::unique_ptr<juce::AudioFormatWriter> writer;
        {
            auto stream = temporary.getFile().createOutputStream();
            if (stream == nullptr || stream->failedToOpen())
                runError ("cannot write output: " + outputFile.getFullPathName().toStdString());
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned int) channels,
                                               options.floatOutput ? 32 : 24, {}, 0));
            if (writer == nullptr)
                runError ("cannot create a WAV writer for " + outputFile.getFullPathName().toStdString());
            // Released only after a writer exists. On every earlier error the unique_ptr still
            // owns the stream and closes it.
            stream.release(); // the writer owns it now
        }

        // Sized for a full block; the last block shrinks it. For example, 1000 samples at block
        // 512 give blocks of 512 and 488, and avoidReallocating keeps the memory.
        juce::AudioBuffer<float> buffer (channels, options.blockSize);
        juce::MidiBuffer midi;
        const juce::int64 total = reader->lengthInSamples;
        for (juce::int64 position = 0; position < total; position += options.blockSize)
        {
            const int n = (int) std::min<juce::int64> (options.blockSize, total - position);
            buffer.setSize (channels, n, false, false, true);
            // Reads the reader's left channel always and its right one only for stereo.
            if (! reader->read (&buffer, 0, n, position, true, channels > 1))
                runError ("reading the input failed at sample " + std::to_string (position));
            // Processed in place, so the buffer holds the output afterwards. No MIDI is ever sent.
            instance->processBlock (buffer, midi);
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
                runError ("writing the output failed (disk full?)");
        }

        instance->releaseResources();
        // Closed before the move, so the file that replaces the output is complete.
        writer.reset(); // flushes and closes the stream

        // Only here does the output name change. If runError throws earlier, the temporary is
        // discarded with its object and the output is left as it was.
        if (! temporary.overwriteTargetFileWithTemporary())
            runError ("cannot write output: " + outputFile.getFullPathName().toStdString());

        // total counts sample frames per channel, as the reader reports the length.
        std::cerr << "quorvane-render: wrote " << total << " samples (" << channels << " ch, " << rate << " Hz) to "
                  << outputFile.getFullPathName() << "\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Declared outside the try so the framework stays initialised until every plug-in instance is
    // destroyed, even while an exception unwinds run.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    try
    {
        return run (args);
    }
    catch (const Failure& f)
    {
        // Only --help throws with exit code 0; its usage line is normal output.
        if (f.exitCode == 0)
        {
            std::cout << f.message << "\n";
            return 0;
        }
        std::cerr << "quorvane-render: error: " << f.message << "\n";
        return f.exitCode;
    }
    catch (const std::exception& e)
    {
        // Any other standard exception, such as a failed allocation, exits with 1.
        std::cerr << "quorvane-render: error: " << e.what() << "\n";
        return 1;
    }
}
