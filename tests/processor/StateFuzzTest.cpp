// Hostile input for the two readers of outside text: saved chunks and profile files.
// Mutations come from a fixed seed and a bounded count, so a failure reproduces. Run
// under the address and undefined-behaviour sanitizers (scripts/test.d) these also
// catch reads past the end and overflowing arithmetic in the framework's readers.

#include "NoiseProfileJson.h"
#include "PluginState.h"
#include "PluginStateTestSupport.h"
#include "TextGuards.h"

#include "../support/HostileInputs.h"

#include <cmath>
#include <random>

using namespace state_test;

namespace
{
    constexpr std::uint32_t seed = 0x5eed2024;

    class Mutator
    {
    public:
        explicit Mutator (std::uint32_t s) : rng (s) {}

        int below (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

        // Draws are sequenced one per statement: argument order differs between compilers,
        // and every build must fuzz with the same inputs.
        std::string mutate (std::string data)
        {
            const int edits = 1 + below (4);
            for (int e = 0; e < edits; ++e)
            {
                if (data.empty())
                    data.push_back ((char) below (256));

                const auto at = (size_t) below ((int) data.size());
                switch (below (9))
                {
                    case 0: data.resize (at); break;                                                 // truncate
                    case 1: data[at] = (char) (data[at] ^ (1 << below (8))); break;                  // bit flip
                    case 2: data[at] = (char) below (256); break;                                    // random byte
                    case 3: data.erase (at, (size_t) (1 + below (16))); break;                       // delete run
                    case 4: { const auto n = (size_t) (1 + below (8)); data.insert (at, n, (char) below (256)); break; } // insert run
                    case 5: data.insert (at, data.substr (at, (size_t) below (64))); break;          // duplicate run
                    case 6: data.insert (at, interesting[(size_t) below ((int) interesting.size())]); break;
                    case 7: data[at] = "<>/\"'&;=.-+e{}[],:0123456789\\ "[below (30)]; break;       // syntax byte
                    case 8: { const auto n = (size_t) below (5000); data.insert (at, std::string (n, "[{<a'\"x9"[below (8)])); break; } // long runs
                }
            }
            return data;
        }

    private:
        std::mt19937 rng;
        const std::vector<std::string> interesting = {
            "-2147483648", "4294967297", "99999999999999999999999", "1e99999999999", "-", "-\t",
            "&amp;", "&#x110000;", "&bogus;", "&#", "<!--", "<![CDATA[", "<?", "<!DOCTYPE a [<!ENTITY b \"&b;\">]>",
            "\xc9", "\xf0\x9f", "\\u0000", "\\u", "base64:x=\"-1.AAA\" ", "base64:y=\"2000000000.A\" ",
            "noiseProfileReady=\"1\" ", "2052.", "nan", "inf", "1e400", "-0.0", "1.7976931348623157e309",
        };
    };

    // After an accepted restore the processor holds a usable state whatever the chunk said.
    void expectSane (QuorvaneAudioProcessor& p)
    {
        const auto pending = p.noiseSuppressor.readPendingProfile();
        for (const auto v : pending.values)
            ASSERT_TRUE (v >= 0.0f) << "negative or NaN profile value";
        EXPECT_EQ (p.getNoiseProfileProgress(), pending.ready ? 1.0f : 0.0f);
        EXPECT_TRUE (p.hissLearn.count >= 0 && p.hissLearn.count <= 3);
        for (const char* id : parameterIds)
        {
            auto* param = p.parameterState.getParameter (id);
            const auto v = param->getValue();
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << id;
        }
    }

    struct Outcomes
    {
        int refused = 0, accepted = 0;
    };

    // Restores `rounds` mutations of the base chunks (taken in turn) into one processor:
    // a refused chunk changes nothing, and whatever is taken is sane and survives a
    // save and a restore into a fresh processor unchanged.
    // With `lengthFollowsText`, the length field is set to the mutated text's size, so
    // that insertions are read rather than cut off with the root's end.
    Outcomes fuzzChunks (const std::vector<juce::MemoryBlock>& bases, int rounds, std::uint32_t mutationSeed,
                         bool lengthFollowsText = false)
    {
        std::vector<std::string> baseBytes;
        for (const auto& base : bases)
            baseBytes.emplace_back (static_cast<const char*> (base.getData()), base.getSize());

        Mutator mutator (mutationSeed);
        auto p = makeConfiguredProcessor();
        Outcomes outcomes;

        for (int round = 0; round < rounds; ++round)
        {
            auto bytes = mutator.mutate (baseBytes[(size_t) round % baseBytes.size()]);
            if (lengthFollowsText && bytes.size() >= 9)
            {
                const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.size() - 9);
                std::memcpy (bytes.data() + 4, &le, 4);
            }

            // Now and then a header that lies about the length, or no room for the text.
            if (mutator.below (8) == 0 && bytes.size() >= 8)
            {
                const juce::uint32 lengths[] = { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, (juce::uint32) bytes.size() * 2 };
                const auto le = juce::ByteOrder::swapIfBigEndian (lengths[mutator.below (6)]);
                std::memcpy (bytes.data() + 4, &le, 4);
            }

            const auto before = Snapshot::of (*p);
            p->setStateInformation (bytes.data(), (int) bytes.size());
            const auto after = Snapshot::of (*p);

            if (after.generation == before.generation)
            {
                ++outcomes.refused;
                expectUnchanged (before, after, "refused chunk in round " + std::to_string (round));
            }
            else
            {
                ++outcomes.accepted;
                EXPECT_EQ (after.generation, before.generation + 1);
                expectSane (*p);

                QuorvaneAudioProcessor q;
                restore (q, save (*p));
                const auto copy = Snapshot::of (q);
                for (size_t i = 0; i < copy.parameters.size(); ++i)
                    EXPECT_TRUE (sameBits (copy.parameters[i], after.parameters[i])) << parameterIds[i] << " round " << round;
                EXPECT_TRUE (sameProfile (copy.profile, after.profile)) << "round " << round;
                EXPECT_EQ (copy.ready, after.ready) << "round " << round;
                EXPECT_TRUE (sameHiss (copy.hiss, after.hiss)) << "round " << round;
            }

            if (::testing::Test::HasFailure())
            {
                ADD_FAILURE() << "first failing round " << round;
                break;
            }

            // Back to a known state now and then, so later rounds start from a full profile.
            if (round % 50 == 0)
                restore (*p, bases.front());
        }
        return outcomes;
    }
}

TEST (StateFuzz, MutatedChunksNeverCrashAndRefusalsChangeNothing)
{
    auto source = makeConfiguredProcessor();
    const auto outcomes = fuzzChunks ({ save (*source) }, 3000, seed);

    // Both outcomes must have been exercised for the test to mean anything.
    EXPECT_GT (outcomes.refused, 300);
    EXPECT_GT (outcomes.accepted, 300);
}

// Large chunks and chunks with many attributes and children, deep nesting, one
// parameter's child repeated or one long value, near the size limit, so mutations reach
// the paths whose cost grows with the size.
TEST (StateFuzz, MutatedLargeChunksNeverCrashAndRefusalsChangeNothing)
{
    const auto limit = (size_t) PluginState::maxChunkTextBytes;

    // The plug-in's own chunk carrying a host's worth of foreign attributes and children.
    auto source = makeConfiguredProcessor();
    auto xml = xmlOf (save (*source));
    for (int i = 0; i < 1500; ++i)
        xml->setAttribute ("extra" + juce::String (i), juce::String (i * 0.25));
    for (int i = 0; i < 300; ++i)
        xml->createNewChildElement ("EXTRA")->setAttribute ("n", i);
    const auto crowded = chunkOf (*xml);
    ASSERT_LT (crowded.getSize(), limit);

    const auto outcomes = fuzzChunks ({ crowded,
                                        chunkAround (hostile_inputs::manyAttributes (limit / 2)),
                                        chunkAround (hostile_inputs::manyChildren (limit / 2)),
                                        chunkAround (hostile_inputs::oneHugeAttribute (limit - 64)),
                                        chunkAround (hostile_inputs::deepNestingWithinBudget (limit / 2)),
                                        chunkAround (hostile_inputs::repeatedParameterChild (limit - (size_t) PluginState::savedStateRoom)),
                                        chunkAround (hostile_inputs::longParameterValue (limit - 64)) },
                                      80, seed + 2, true);
    EXPECT_GT (outcomes.refused, 5);
    EXPECT_GT (outcomes.accepted, 5);
}

namespace
{
    std::string exportedProfile()
    {
        QuorvaneAudioProcessor source;
        source.noiseSuppressor.writePendingProfile (distinctProfile(), true, 1.0f);
        return source.exportNoiseProfileJson().toStdString();
    }

    // Imports `rounds` mutations of the base text: a refusal carries one of the known
    // messages (a parser message only as the parser gave it) and changes nothing, and an
    // accepted profile exports into a file that imports again.
    Outcomes fuzzProfiles (const std::string& base, int rounds, std::uint32_t mutationSeed)
    {

    const char* const messages[] = {
        "Invalid JSON: ", "This is not a supported Quorvane Noise Profile.", "The profile has an invalid sample rate.",
        "The profile spectrum is incomplete.", "The profile contains invalid spectrum data.",
    };

    Mutator mutator (mutationSeed);
    auto p = makeConfiguredProcessor();
    p->currentSampleRate = 44100.0;
    Outcomes outcomes;

    for (int round = 0; round < rounds; ++round)
    {
        const auto bytes = mutator.mutate (base);
        const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        const auto before = Snapshot::of (*p);
        juce::String error;
        const bool ok = p->importNoiseProfileJson (text, error);
        const auto after = Snapshot::of (*p);

        if (! ok)
        {
            ++outcomes.refused;
            expectUnchanged (before, after, "refused file in round " + std::to_string (round));
            bool known = false;
            for (const char* m : messages)
                known = known || error.startsWith (m);
            EXPECT_TRUE (known) << error;

            // A parser message is only ever the parser's own, for the text it was given:
            // the file's, with any exponent too long for it shortened in place.
            if (error.startsWith ("Invalid JSON: "))
            {
                const auto readable = TextGuards::readableJsonText (text).value_or (juce::String());
                EXPECT_EQ (readable.length(), text.length());
                juce::var ignored;
                EXPECT_EQ (error, "Invalid JSON: " + juce::JSON::parse (readable, ignored).getErrorMessage());
            }
        }
        else
        {
            ++outcomes.accepted;
            EXPECT_TRUE (error.isEmpty());
            EXPECT_EQ (after.generation, before.generation + 1);
            EXPECT_TRUE (after.ready);
            for (const auto v : after.profile)
                EXPECT_TRUE (v >= 0.0f && std::isfinite (v));
            // An accepted profile always exports into a file that imports again.
            juce::String again;
            QuorvaneAudioProcessor q;
            q.currentSampleRate = 44100.0;
            EXPECT_TRUE (q.importNoiseProfileJson (p->exportNoiseProfileJson(), again)) << again;
        }

        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "first failing round " << round;
            break;
        }
    }

    return outcomes;
}
}

TEST (StateFuzz, MutatedProfileFilesNeverCrashAndRefusalsChangeNothing)
{
    const auto outcomes = fuzzProfiles (exportedProfile(), 3000, seed + 1);
    EXPECT_GT (outcomes.refused, 300);
    EXPECT_GT (outcomes.accepted, 100);
}

// A profile file half the size limit long, crowded with as many members of its own as
// the entry limit leaves room for, so mutations reach the parser's costlier paths.
TEST (StateFuzz, MutatedLargeProfileFilesNeverCrashAndRefusalsChangeNothing)
{
    auto base = exportedProfile();
    base.pop_back(); // the closing brace
    // Each extra member takes four entries: itself, its array, the object in it and that
    // object's member.
    const int members = (TextGuards::maxJsonEntries - 7) / 4;
    for (int i = 0; i < members; ++i)
    {
        base += ",\r\n  \"extra" + std::to_string (i) + "\": [1, 2.5e-3, \"text\", {\"a\": null}";
        while (base.size() < (size_t) NoiseProfileJson::maxFileBytes / 2 * (size_t) (i + 1) / (size_t) members)
            base += ", 2.5e-3";
        base += "]";
    }
    base += "\r\n}";

    const auto outcomes = fuzzProfiles (base, 600, seed + 3);
    EXPECT_GT (outcomes.refused, 10);
    EXPECT_GT (outcomes.accepted, 10);
}


//==============================================================================
// Input aimed at the framework's JSON parser: each would make it recurse out of stack,
// read past the end of the text or overflow its integer arithmetic. The parser has no
// message for these, so none is made up for it.
TEST (StateFuzz, JsonThatWouldBreakTheParserIsRefusedAsNoProfile)
{
    struct Case { const char* name; std::string text; };
    const std::vector<Case> cases = {
        { "deep arrays",             std::string (100000, '[') },
        { "deep objects",            [] { std::string t; for (int i = 0; i < 50000; ++i) t += "{\"a\":"; return t; }() },
        { "deep arrays, closed",     std::string (300, '[') + std::string (300, ']') },
        { "minus at the end",        "{\"format\": -" },
        { "minus and space at the end", "[1, -  \t" },
        { "integer too long",        "{\"version\": 99999999999999999999}" },
        { "integer part too long",   "[123456789012345678901.5]" },
        { "negative, too long",      "[-99999999999999999999]" },
        { "minus before a letter and a long run of digits", "[-z99999999999999999]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeConfiguredProcessor();
        const auto before = Snapshot::of (*p);
        juce::String error;
        // Raw bytes, as a file reader hands them over, valid UTF-8 or not.
        const auto text = juce::String (juce::CharPointer_UTF8 (c.text.c_str()),
                                        juce::CharPointer_UTF8 (c.text.c_str() + c.text.size()));
        EXPECT_FALSE (p->importNoiseProfileJson (text, error));
        EXPECT_EQ (error, "This is not a supported Quorvane Noise Profile.");
        expectUnchanged (before, Snapshot::of (*p), c.name);
    }
}

namespace
{
    // A profile file with the given text for the sample rate, bin 7's power and extra
    // members before the spectrum.
    std::string profileJson (const std::string& rate, const std::string& bin7, const std::string& extra = {})
    {
        std::string text = "{\"format\": \"Quorvane Noise Profile\", \"version\": 1, \"fftSize\": 1024, "
                           "\"sampleRate\": " + rate + ", " + extra + "\"power\": [";
        for (int k = 0; k < 513; ++k)
            text += (k > 0 ? ", " : "") + (k == 7 ? bin7 : std::string ("0.5"));
        return text + "]}";
    }

    std::string extraMembers (int count)
    {
        std::string t;
        for (int i = 0; i < count; ++i)
            t += "\"k" + std::to_string (i) + "\": 0, ";
        return t;
    }
}

// Exponents too long for the parser's arithmetic are valid JSON: they mean zero or
// infinity, and the file is judged by what they mean.
TEST (StateFuzz, ExponentsBeyondTheParsersRangeMeanZeroOrInfinity)
{
    for (const char* bin7 : { "1e-99999999999", "2.5E-000000000000099999999999", "-1e-99999999999" })
    {
        SCOPED_TRACE (bin7);
        QuorvaneAudioProcessor p;
        juce::String error;
        ASSERT_TRUE (p.importNoiseProfileJson (profileJson ("48000", bin7), error)) << error;
        const auto pending = p.noiseSuppressor.readPendingProfile();
        EXPECT_EQ (pending.values[7], 0.0f);
        EXPECT_EQ (pending.values[8], 0.5f);
    }

    QuorvaneAudioProcessor p;
    juce::String error;
    EXPECT_FALSE (p.importNoiseProfileJson (profileJson ("48000", "1e99999999999"), error));
    EXPECT_EQ (error, "The profile contains invalid spectrum data.");
    EXPECT_FALSE (p.importNoiseProfileJson (profileJson ("4.8e99999999999", "1"), error));
    EXPECT_EQ (error, "The profile has an invalid sample rate.");
    // The parser's own message, its position counted in the text as the file holds it.
    EXPECT_FALSE (p.importNoiseProfileJson (profileJson ("48000", "1e99999999999 x"), error));
    juce::var parsed;
    const auto sameLength = juce::JSON::parse (juce::String (profileJson ("48000", "1e00000000009 x")), parsed);
    ASSERT_TRUE (sameLength.failed());
    EXPECT_EQ (error, "Invalid JSON: " + sameLength.getErrorMessage());
}

// Members other than the five are ignored up to the limit on entries: the profile's
// object, its five members and its spectrum count too.
TEST (StateFuzz, ExtraMembersAreIgnoredUpToTheEntryLimit)
{
    const int room = TextGuards::maxJsonEntries - 7;
    QuorvaneAudioProcessor p;
    juce::String error;
    EXPECT_TRUE (p.importNoiseProfileJson (profileJson ("48000", "1", extraMembers (room)), error)) << error;
    EXPECT_FALSE (p.importNoiseProfileJson (profileJson ("48000", "1", extraMembers (room + 1)), error));
    EXPECT_EQ (error, "This is not a supported Quorvane Noise Profile.");
}

TEST (StateFuzz, NestingJustInsideTheLimitIsParsed)
{
    // Extra members are ignored however they nest, up to the limit.
    const auto deep = std::string (254, '[') + std::string (254, ']');
    std::string text = "{\"format\": \"Quorvane Noise Profile\", \"version\": 1, \"fftSize\": 1024, "
                       "\"sampleRate\": 48000, \"extra\": " + deep + ", \"power\": [";
    for (int k = 0; k < 513; ++k)
        text += (k > 0 ? ", " : "") + std::to_string (k);
    text += "]}";

    QuorvaneAudioProcessor p;
    juce::String error;
    EXPECT_TRUE (p.importNoiseProfileJson (text, error)) << error;
    EXPECT_TRUE (TextGuards::readableJsonText (text).has_value());
    EXPECT_FALSE (TextGuards::readableJsonText (std::string (257, '[')).has_value());
    EXPECT_TRUE (TextGuards::readableJsonText (std::string (256, '[')).has_value());
}

TEST (StateFuzz, NumbersAreReadAsTheFrameworkReadsThem)
{
    // Where the framework's conversions are defined, the guarded ones agree with them.
    for (const char* text : { "0", "12", "-7", "  42abc", "1.9", "2147483647", "-2147483647", "x", "", "-", "+3",
                              "00012", "1e5", "\t-0" })
    {
        const juce::String s (text);
        EXPECT_EQ (TextGuards::leadingInteger (s), s.getIntValue()) << text;
        EXPECT_EQ (TextGuards::toInt (juce::var (s)), (int) juce::var (s)) << text;
        EXPECT_EQ (TextGuards::toBool (juce::var (s)), (bool) juce::var (s)) << text;
    }
    for (const char* text : { "0", "1.5", "-2.25e3", "1e308", "1e309", "-1e400", "1e-400", "nan", "inf", "-inf",
                              "0x10", "  3", "12345678901234567890123", ".5", "5.", "1e", "e5", "1e+5", "1E-5" })
    {
        const juce::String s (text);
        const auto mine = TextGuards::readDouble (s), theirs = s.getDoubleValue();
        EXPECT_TRUE (sameBits ((float) mine, (float) theirs) || (std::isnan (mine) && std::isnan (theirs))) << text;
    }

    // And saturate where the framework wraps or overflows.
    EXPECT_EQ (TextGuards::leadingInteger (juce::String ("4294967297")), std::numeric_limits<int>::max());
    EXPECT_EQ (TextGuards::leadingInteger (juce::String ("-2147483648")), std::numeric_limits<int>::min());
    EXPECT_EQ (TextGuards::leadingInteger (juce::String ("-99999999999")), std::numeric_limits<int>::min());
    EXPECT_EQ (TextGuards::toInt (juce::var (1.0e300)), std::numeric_limits<int>::max());
    EXPECT_EQ (TextGuards::toInt (juce::var (std::nan (""))), 0);
    EXPECT_EQ (TextGuards::readDouble ("1e99999999999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ (TextGuards::readDouble ("-1e99999999999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (TextGuards::readDouble ("1e-99999999999"), 0.0);

    EXPECT_EQ (TextGuards::narrowToFloat (3.4028235e38), std::numeric_limits<float>::max());
    EXPECT_EQ (TextGuards::narrowToFloat (3.5e38), std::numeric_limits<float>::infinity());
    EXPECT_EQ (TextGuards::narrowToFloat (-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE (TextGuards::roundsToFiniteFloat (3.4028235e38));
    EXPECT_FALSE (TextGuards::roundsToFiniteFloat (3.4028236e38 + 2.0e31));
}
