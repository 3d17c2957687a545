/*
 * A command-line renderer that runs a WAV file through the audio processor and writes the result
 * as a WAV file. The tool parses the arguments into Options and checks every path. It then opens
 * the input and asks the Flavour for an engine, which it loads. It finds the parameters by ID and
 * applies each --set. In-process it may also learn, load or save a noise profile around the
 * render. Rendering goes block by block into a temporary file that is moved over the output only
 * at the end. Every failure is thrown as a Failure carrying an exit code, and runTool turns it
 * into a message and a return value.
 */
#include "RenderTool.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>

namespace quorvane_render
{
    // Exit code 2 marks a mistake in the command line and 1 a failure while running; neither
    // function returns, and runTool prints the message and returns the code.
    void usageError (const std::string& message) { throw Failure { 2, message }; }
    void runError (const std::string& message) { throw Failure { 1, message }; }

    // Accepts a number only when the whole trimmed text is one finite value, so "0.5" gives 0.5
    // while "0.5x" stops with used at 3 of 4 characters and gives nullopt. "inf" parses but is
    // rejected as not finite, and text std::stod cannot convert at all throws, which is caught and
    // also gives nullopt.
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

    namespace
    {
        // The plug-in's parameter IDs, in host order.
        const char* const knownIds[] = { "gate", "hiss", "tight", "decimator", "tail", "tailLength", "bypass" };

        // Builds the help text, whose options differ between the in-process flavour and the one
        // that loads a bundle; parseArguments reuses only its first line as the short error for a
        // wrong number of file names.
        std::string usageText (const Flavour& flavour)
        {
            std::string text = "usage: " + std::string (flavour.programName)
                               + " [--set ID=VALUE]... [--block N] [--float]";
            if (flavour.inProcess)
                text += " [--learn-seconds S | --learn-from NOISE.wav | --load-profile FILE.json]"
                        " [--save-profile FILE.json]";
            else
                text += " [--plugin PATH]";
            text += " INPUT.wav OUTPUT.wav\n"
                    "       " + std::string (flavour.programName) + " --list\n"
                    "  --set ID=VALUE   parameter value in its own units (gate, hiss, tight, decimator: 0..1;\n"
                    "                   tail, bypass: 0 or 1; tailLength: 0..1000 ms); repeatable\n"
                    "  --block N        block size handed to the plug-in (default 512)\n"
                    "  --float          write 32-bit float samples (default: 24-bit integer)\n"
                    "  --list           print the plug-in's parameters and exit\n";
            if (flavour.inProcess)
                text += "  --learn-seconds S      learn the noise profile from the first S seconds of the input\n"
                        "                         (their output is still written), then render the rest with it\n"
                        "  --learn-from FILE      learn the noise profile from a noise-only WAV file first\n"
                        "  --load-profile FILE    use a saved noise-profile file\n"
                        "  --save-profile FILE    write the noise profile used as a noise-profile file\n"
                        "  The profile is subtracted as far as the hiss amount asks (e.g. --set hiss=1).";
            else
                text += "  --plugin PATH    the Quorvane.vst3 bundle to load (default: the one built here)\n"
                        "  Noise-profile learning needs " + std::string (flavour.otherProgramName) + ".";
            return text;
        }

        // Splits at the first '=' only, so "gate=0.5=1" gives ID "gate" and value "0.5=1". IDs and
        // values are not checked here, because ranges are known only once the engine is loaded;
        // applySetting checks them later, in order of appearance.
        void addSetting (Options& o, const juce::String& kv)
        {
            if (! kv.containsChar ('='))
                usageError ("--set expects ID=VALUE, got '" + kv.toStdString() + "'");
            o.settings.emplace_back (kv.upToFirstOccurrenceOf ("=", false, false).trim(),
                                     kv.fromFirstOccurrenceOf ("=", false, false).trim());
        }

        // Options are read left to right, and later repeats of an option overwrite earlier ones,
        // except --set, which accumulates. Checks that need the whole command line, such as the
        // profile sources and the two file names, run after the loop.
        Options parseArguments (const Flavour& flavour, const juce::StringArray& args)
        {
            Options o;
            juce::StringArray positional;

            // Rejects the noise-profile options in the flavour that hosts a bundle, naming the
            // other program that can handle them.
            const auto requireInProcess = [&] (const juce::String& option) {
                if (! flavour.inProcess)
                    usageError (option.toStdString() + " is not available: a hosted plug-in offers no way to press its"
                                " NOISE PROFILE button; " + flavour.otherProgramName
                                + " runs the processor in-process and learns, loads and saves noise profiles");
            };

            for (int i = 0; i < args.size(); ++i)
            {
                const auto& a = args[i];
                // Captures i by reference and advances it, so the value an option takes is
                // consumed here and the loop does not see it again as a positional argument.
                const auto next = [&] () -> juce::String {
                    if (i + 1 >= args.size())
                        usageError ("option " + a.toStdString() + " needs a value");
                    return args[++i];
                };

                if (a == "--set")
                    addSetting (o, next());
                else if (a.startsWith ("--set="))
                    addSetting (o, a.fromFirstOccurrenceOf ("=", false, false));
                else if (a == "--block")
                {
                    const auto text = next();
                    const auto v = parseNumber (text);
                    // The floor comparison rejects fractions, so "512" and "512.0" both give 512,
                    // while "512.5", "0" and "70000" are usage errors.
                    if (! v || *v != std::floor (*v) || *v < 1 || *v > 65536)
                        usageError ("--block expects a whole number from 1 to 65536, got '" + text.toStdString() + "'");
                    o.blockSize = (int) *v;
                }
                else if (a == "--plugin")
                {
                    if (flavour.inProcess)
                        usageError (std::string ("--plugin is not available: ") + flavour.programName
                                    + " runs the processor built into it; " + flavour.otherProgramName
                                    + " loads a bundle");
                    o.plugin = next();
                }
                else if (a == "--float")
                    o.floatOutput = true;
                else if (a == "--list")
                    o.list = true;
                else if (a == "--learn-seconds")
                {
                    requireInProcess (a);
                    const auto text = next();
                    const auto v = parseNumber (text);
                    // Zero and negative seconds are refused here; a length longer than the input
                    // can only be checked in render, once the input's rate and length are known.
                    if (! v || *v <= 0.0)
                        usageError ("--learn-seconds expects a positive number of seconds, got '" + text.toStdString() + "'");
                    o.learnSeconds = *v;
                }
                else if (a == "--learn-from")
                {
                    requireInProcess (a);
                    o.learnFrom = next();
                }
                else if (a == "--load-profile")
                {
                    requireInProcess (a);
                    o.loadProfile = next();
                }
                else if (a == "--save-profile")
                {
                    requireInProcess (a);
                    o.saveProfile = next();
                    // The plug-in's profile files always end in .json; a name without it
                    // is more likely a slip than a wish.
                    if (! o.saveProfile.endsWithIgnoreCase (".json"))
                        usageError ("--save-profile expects a file name ending in .json, got '"
                                    + o.saveProfile.toStdString() + "'");
                }
                else if (a == "--help" || a == "-h")
                    throw Failure { 0, usageText (flavour) };
                else if (a.startsWith ("-") && a != "-")
                    usageError ("unknown option " + a.toStdString());
                else
                    positional.add (a);
            }

            // --list returns before any further checks, so it needs no file names and ignores
            // profile options.
            if (o.list)
                return o;

            // At most one profile source may be given: learning from the input's start, learning
            // from a separate noise file, or loading a saved profile. Saving is allowed only when
            // one of them is present, since otherwise no profile would exist to save.
            const int sources = (o.learnSeconds ? 1 : 0) + (o.learnFrom.isNotEmpty() ? 1 : 0)
                                + (o.loadProfile.isNotEmpty() ? 1 : 0);
            if (sources > 1)
                usageError ("give only one of --learn-seconds, --learn-from and --load-profile");
            if (o.saveProfile.isNotEmpty() && sources == 0)
                usageError ("--save-profile needs a profile to save: give --learn-seconds, --learn-from or --load-profile");

            // Exactly two file names are required, the input and the output; the error shows only
            // the first line of the usage text.
            if (positional.size() != 2)
            {
                const auto usage = usageText (flavour);
                usageError (usage.substr (0, usage.find ('\n')));
            }
            o.input = positional[0];
            o.output = positional[1];
            return o;
        }

        // Relative paths resolve against the current working directory, so they mean what the user
        // typed in their shell.
        juce::File absoluteFile (const juce::String& path)
        {
            return juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }

        // True when both paths name the same file: the same canonical path, or (when both
        // exist) the same file reached through another link.
        bool sameFile (const juce::File& a, const juce::File& b)
        {
            namespace fs = std::filesystem;
            // Both file-system errors and missing files are handled without throwing, through the
            // shared error code.
            std::error_code ec;
            const fs::path pa (a.getFullPathName().toStdString()), pb (b.getFullPathName().toStdString());
            // fs::equivalent detects one file reached through two different links, but it applies
            // only when both paths exist.
            if (fs::exists (pa, ec) && fs::exists (pb, ec) && fs::equivalent (pa, pb, ec))
                return true;
            // For paths that may not exist yet, weakly canonical forms are compared; if
            // canonicalising fails, the paths are treated as different.
            const auto ca = fs::weakly_canonical (pa, ec);
            const auto cb = fs::weakly_canonical (pb, ec);
            return ! ec && ca == cb;
        }

        // A file the program will write: its folder exists, and it is no folder itself.
        void checkWritable (const juce::File& file, const std::string& what)
        {
            // Refuses a folder as the target, and a target whose parent folder is missing, before
            // any audio work is done.
            if (file.isDirectory())
                runError (what + " path is a folder: " + file.getFullPathName().toStdString());
            if (! file.getParentDirectory().isDirectory())
                runError ("cannot write " + what + ": folder does not exist: "
                          + file.getParentDirectory().getFullPathName().toStdString());
        }

        // An open audio file with its channel count, rate and length in samples copied out of the
        // reader for later use.
        struct AudioInput
        {
            std::unique_ptr<juce::AudioFormatReader> reader;
            int channels = 0;
            double rate = 0.0;
            juce::int64 length = 0;
        };

        // Checks existence first, so a missing file and an unreadable format give different
        // messages. The reader belongs to the returned AudioInput.
        AudioInput openAudio (juce::AudioFormatManager& formats, const juce::File& file, const std::string& what)
        {
            if (! file.existsAsFile())
                runError (what + " not found: " + file.getFullPathName().toStdString());

            AudioInput in;
            in.reader.reset (formats.createReaderFor (file));
            if (in.reader == nullptr)
                runError ("cannot read " + what + " as audio: " + file.getFullPathName().toStdString());

            in.channels = (int) in.reader->numChannels;
            in.rate = in.reader->sampleRate;
            in.length = in.reader->lengthInSamples;
            // Only one or two channels are allowed, matching the mono and stereo layouts that
            // configure can request.
            if (in.channels < 1 || in.channels > 2)
                runError (what + " has " + std::to_string (in.channels) + " channels; only mono and stereo are supported");
            // Written as a negated comparison so that a NaN rate is also rejected.
            if (! (in.rate > 0.0) || ! std::isfinite (in.rate))
                runError (what + " has no usable sample rate");
            return in;
        }

        // For a switch the range stays at the default 0..1; for other parameters it holds the
        // numbers the plug-in shows at its two ends.
        struct ParameterInfo
        {
            juce::AudioProcessorParameter* parameter = nullptr;
            bool isSwitch = false;
            double minimum = 0.0, maximum = 1.0;
        };

        // Each ID in knownIds must be present on the loaded processor, or the run stops. If the
        // text at normalised 0 gives "0" and the text at 1 gives "1000", the range becomes
        // 0..1000. A parameter flagged boolean, or one whose end text does not parse as a plain
        // number, is treated as a switch.
        std::map<juce::String, ParameterInfo> mapParameters (RenderEngine& engine)
        {
            std::map<juce::String, ParameterInfo> byId;
            for (const char* id : knownIds)
            {
                auto* p = engine.findParameter (id);
                if (p == nullptr)
                    runError ("the loaded plug-in has no parameter '" + std::string (id) + "'; is it Quorvane?");

                ParameterInfo info;
                info.parameter = p;
                // The range comes from the plug-in itself: its text at both ends. A
                // switch shows words there, and is set with 0 or 1.
                const auto low = parseNumber (p->getText (0.0f, 100));
                const auto high = parseNumber (p->getText (1.0f, 100));
                info.isSwitch = p->isBoolean() || ! low || ! high;
                if (! info.isSwitch)
                {
                    info.minimum = *low;
                    info.maximum = *high;
                }
                byId[id] = info;
            }
            return byId;
        }

        juce::String formatRange (const ParameterInfo& info)
        {
            if (info.isSwitch)
                return "0 or 1";
            return juce::String (info.minimum) + ".." + juce::String (info.maximum);
        }

        // Unknown IDs fail with the list of known ones. The value must be a number inside the
        // range found by mapParameters, for a switch 0..1.
        void applySetting (const std::map<juce::String, ParameterInfo>& params, const juce::String& id, const juce::String& text)
        {
            const auto it = params.find (id);
            if (it == params.end())
            {
                juce::StringArray known;
                for (const char* k : knownIds)
                    known.add (k);
                usageError ("unknown parameter ID '" + id.toStdString() + "' (known: " + known.joinIntoString (", ").toStdString() + ")");
            }
            const auto& info = it->second;
            const auto value = parseNumber (text);
            if (! value)
                usageError ("value '" + text.toStdString() + "' for parameter '" + id.toStdString() + "' is not a number");
            if (*value < info.minimum || *value > info.maximum)
                usageError ("value " + text.toStdString() + " for parameter '" + id.toStdString() + "' is out of range "
                            + formatRange (info).toStdString());

            // A switch takes any value from 0.5 up as on, so bypass=0.7 passes the range check and
            // sets 1.
            if (info.isSwitch)
                info.parameter->setValueNotifyingHost (*value >= 0.5 ? 1.0f : 0.0f);
            else
                // The plug-in's own text conversion: the skew and the step apply as for a
                // value typed into a host's parameter field.
                info.parameter->setValueNotifyingHost (info.parameter->getValueForText (juce::String (*value, 6)));
        }

        // Uses the same channel set for input and output. The rate and block size are set before
        // prepareToPlay, and a layout the processor refuses stops the run.
        void configure (juce::AudioProcessor& processor, int channels, double rate, int blockSize)
        {
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            if (! processor.setBusesLayout (layout))
                runError ("the plug-in refused a " + set.getDescription().toStdString() + " layout");
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
        }

        // Runs the whole file through the processor in blocks of at most blockSize. A
        // block boundary falls exactly at splitAt, where atSplit runs; writer may be null.
        void renderStream (juce::AudioProcessor& processor, AudioInput& in, juce::AudioFormatWriter* writer,
                           int blockSize, juce::int64 splitAt = -1, const std::function<void()>& atSplit = {})
        {
            juce::AudioBuffer<float> buffer (in.channels, blockSize);
            juce::MidiBuffer midi;
            for (juce::int64 position = 0; position < in.length;)
            {
                auto n = std::min<juce::int64> (blockSize, in.length - position);
                if (position < splitAt)
                    n = std::min<juce::int64> (n, splitAt - position);
                // avoidReallocating is true, so shrinking the buffer for a short block reuses its
                // memory instead of allocating.
                buffer.setSize (in.channels, (int) n, false, false, true);
                // A mono input reads only the left channel; a stereo one fills both channels.
                if (! in.reader->read (&buffer, 0, (int) n, position, true, in.channels > 1))
                    runError ("reading the input failed at sample " + std::to_string (position));
                processor.processBlock (buffer, midi);
                if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (buffer, 0, (int) n))
                    runError ("writing the output failed (disk full?)");
                position += n;
                if (position == splitAt && atSplit)
                    atSplit();
            }
        }

        // Learning ends at the start of the next block; a block of no samples ends it at
        // once, without touching any audio.
        void endLearning (juce::AudioProcessor& processor, NoiseProfileControl& profile, int channels, const std::string& source)
        {
            profile.requestLearnToggle();
            juce::AudioBuffer<float> none (channels, 0);
            juce::MidiBuffer midi;
            processor.processBlock (none, midi);
            if (profile.isLearning())
                runError ("learning did not stop after " + source);
            if (! profile.isProfileReady())
                runError (source + " is too short to learn a noise profile from");
        }

        // Rounds to three decimals and trims trailing zeros, then the dot, so 2.5 prints as "2.5"
        // and 3 as "3".
        juce::String secondsText (double seconds)
        {
            return juce::String (seconds, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        }

        // Loads the engine at a fixed 48000 Hz with the chosen block size. It prints one
        // tab-separated line per known ID, in knownIds order: ID, name, range and the text of its
        // value after loading.
        int listParameters (const Flavour& flavour, const Options& options)
        {
            auto engine = flavour.makeEngine (options);
            engine->load (48000.0, options.blockSize);
            const auto params = mapParameters (*engine);
            for (const char* id : knownIds)
            {
                const auto& info = params.at (id);
                std::cout << id << "\t" << info.parameter->getName (100) << "\t" << formatRange (info)
                          << "\tdefault " << info.parameter->getText (info.parameter->getValue(), 100) << "\n";
            }
            return 0;
        }

        // All path checks run before any audio is opened or the engine is built, so a wrong
        // command line fails without loading the plug-in.
        int render (const Flavour& flavour, const Options& options)
        {
            const auto inputFile = absoluteFile (options.input);
            const auto outputFile = absoluteFile (options.output);

            if (! inputFile.existsAsFile())
                runError ("input file not found: " + inputFile.getFullPathName().toStdString());
            if (sameFile (inputFile, outputFile))
                usageError ("output path is the input file; refusing to overwrite " + inputFile.getFullPathName().toStdString());
            checkWritable (outputFile, "output");

            // An empty juce::File marks an absent option, and the comparisons below use that to
            // skip the checks.
            const auto noiseFile = options.learnFrom.isNotEmpty() ? absoluteFile (options.learnFrom) : juce::File();
            if (noiseFile != juce::File() && sameFile (noiseFile, outputFile))
                usageError ("output path is the noise file; refusing to overwrite " + noiseFile.getFullPathName().toStdString());

            const auto loadFile = options.loadProfile.isNotEmpty() ? absoluteFile (options.loadProfile) : juce::File();
            if (loadFile != juce::File() && ! loadFile.existsAsFile())
                runError ("noise-profile file not found: " + loadFile.getFullPathName().toStdString());

            const auto saveFile = options.saveProfile.isNotEmpty() ? absoluteFile (options.saveProfile) : juce::File();
            if (saveFile != juce::File())
            {
                checkWritable (saveFile, "noise profile");
                if (sameFile (saveFile, inputFile) || sameFile (saveFile, outputFile))
                    usageError ("--save-profile names the input or the output file");
            }

            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            auto in = openAudio (formats, inputFile, "input file");

            // -1 means no split. For 2 s at 44100 Hz, llround gives 88200 samples, and a very
            // short time still learns at least one sample.
            juce::int64 learnSamples = -1;
            if (options.learnSeconds)
            {
                learnSamples = std::max<juce::int64> (1, (juce::int64) std::llround (*options.learnSeconds * in.rate));
                if (learnSamples > in.length)
                    usageError ("--learn-seconds " + secondsText (*options.learnSeconds).toStdString()
                                + " is longer than the input (" + secondsText ((double) in.length / in.rate).toStdString() + " s)");
            }

            // The engine is loaded at the input's rate, and settings are applied before configure
            // and any learning.
            auto engine = flavour.makeEngine (options);
            auto& processor = engine->load (in.rate, options.blockSize);
            const auto params = mapParameters (*engine);
            for (const auto& [id, text] : options.settings)
                applySetting (params, id, text);

            // The engine may return null here; that is an error only when a profile source was
            // given.
            NoiseProfileControl* profile = engine->noiseProfile();
            const bool usesProfile = options.learnSeconds || noiseFile != juce::File() || loadFile != juce::File();
            if (usesProfile && profile == nullptr)
                runError ("this engine cannot reach the noise profile");

            // Learning from a noise file configures the processor at the noise file's rate and
            // learns without writing any output. The processor is then reconfigured for the input.
            if (noiseFile != juce::File())
            {
                auto noise = openAudio (formats, noiseFile, "noise file");
                configure (processor, noise.channels, noise.rate, options.blockSize);
                profile->requestLearnToggle();
                renderStream (processor, noise, nullptr, options.blockSize);
                endLearning (processor, *profile, noise.channels, "the noise file");
                processor.releaseResources();

                // The processor's own import moves a profile learned at another rate
                // onto the bins of the input's rate.
                const auto learned = profile->exportProfileJson();
                configure (processor, in.channels, in.rate, options.blockSize);
                // The import runs only when the rates differ by 0.5 Hz or more, for example 44100
                // noise against a 48000 input. Otherwise the learned profile is used as it stands.
                if (std::abs (noise.rate - in.rate) >= 0.5)
                {
                    juce::String error;
                    if (! profile->importProfileJson (learned, error))
                        runError ("the profile learned from the noise file could not be moved to the input's rate: "
                                  + error.toStdString());
                }
                std::cerr << flavour.programName << ": learned a noise profile from " << noiseFile.getFullPathName()
                          << " (" << noise.length << " samples)\n";
            }
            else
                configure (processor, in.channels, in.rate, options.blockSize);

            // A loaded profile replaces any state in the processor and is applied after configure
            // has prepared it for the input's rate.
            if (loadFile != juce::File())
            {
                juce::String error;
                if (! profile->loadProfileFile (loadFile, error))
                    runError ("cannot load noise profile " + loadFile.getFullPathName().toStdString() + ": " + error.toStdString());
            }

            // Written to a temporary file beside the output and moved into place at the end,
            // so a failed render never leaves a truncated file under the output name.
            juce::TemporaryFile temporary (outputFile);
            // The writer must exist before rendering, because renderStream writes each block as
            // soon as it is processed.
            std::unique_ptr<juce::AudioFormatWriter> writer;
            {
                auto stream = temporary.getFile().createOutputStream();
                if (stream == nullptr || stream->failedToOpen())
                    runError ("cannot write output: " + outputFile.getFullPathName().toStdString());
                juce::WavAudioFormat wav;
                // The output keeps the input's rate and channel count; --float selects 32-bit
                // samples, otherwise 24-bit integers are used.
                writer.reset (wav.createWriterFor (stream.get(), in.rate, (unsigned int) in.channels,
                                                   options.floatOutput ? 32 : 24, {}, 0));
                if (writer == nullptr)
                    runError ("cannot create a WAV writer for " + outputFile.getFullPathName().toStdString());
                // The stream is released only after the writer is known to exist, so on any
                // earlier error the unique_ptr still deletes it.
                stream.release(); // the writer owns it now
            }

            // Learning runs from the first sample. At learnSamples, endLearning stops it between
            // blocks, and the rest of the input is processed with the new profile; both parts go
            // to the output.
            if (learnSamples > 0)
            {
                const auto source = "the first " + secondsText (*options.learnSeconds).toStdString() + " s of the input";
                profile->requestLearnToggle();
                renderStream (processor, in, writer.get(), options.blockSize, learnSamples,
                              [&] { endLearning (processor, *profile, in.channels, source); });
                std::cerr << flavour.programName << ": learned a noise profile from " << source << " ("
                          << learnSamples << " samples)\n";
            }
            else
                renderStream (processor, in, writer.get(), options.blockSize);

            // Resources are released before the writer is reset, so the last processed block is
            // already written when the file is closed.
            processor.releaseResources();
            writer.reset(); // flushes and closes the stream

            // The profile goes out before the output is moved into place: a failure
            // leaves neither behind.
            if (saveFile != juce::File())
            {
                // The path printed is the one saveProfileFile returns, which is reported as
                // written.
                const auto written = profile->saveProfileFile (saveFile);
                std::cerr << flavour.programName << ": wrote the noise profile to " << written.getFullPathName() << "\n";
            }

            // The temporary file replaces the output only at this point; if the move fails, the
            // run fails with exit code 1.
            if (! temporary.overwriteTargetFileWithTemporary())
                runError ("cannot write output: " + outputFile.getFullPathName().toStdString());

            std::cerr << flavour.programName << ": wrote " << in.length << " samples (" << in.channels << " ch, "
                      << in.rate << " Hz) to " << outputFile.getFullPathName() << "\n";
            // Not an error: learning only to save the profile is a use of its own.
            if (usesProfile && params.at ("hiss").parameter->getValue() <= 0.0f)
                std::cerr << flavour.programName << ": note: hiss is 0, so the noise profile was not subtracted"
                                                    " (add --set hiss=1)\n";
            return 0;
        }
    }

    // The arguments skip the program name and are read as UTF-8. --help arrives as a Failure with
    // code 0 and is printed to standard output; every other Failure and any std::exception is
    // printed to standard error with the program name.
    int runTool (const Flavour& flavour, int argc, char** argv)
    {
        juce::StringArray args;
        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));

        // Declared before the try block, so the JUCE environment is set up before any engine is
        // made and stays up until rendering or listing ends.
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        try
        {
            const auto options = parseArguments (flavour, args);
            // --list and rendering are mutually exclusive; when --list is given, the file names
            // are never looked at.
            return options.list ? listParameters (flavour, options) : render (flavour, options);
        }
        catch (const Failure& f)
        {
            if (f.exitCode == 0)
            {
                std::cout << f.message << "\n";
                return 0;
            }
            std::cerr << flavour.programName << ": error: " << f.message << "\n";
            return f.exitCode;
        }
        catch (const std::exception& e)
        {
            std::cerr << flavour.programName << ": error: " << e.what() << "\n";
            return 1;
        }
    }
}
