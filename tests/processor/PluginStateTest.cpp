/*
 * Tests the plug-in's state chunk: the four bytes "VC2!", a little-endian 32-bit text length, one
 * line of XML with a PARAMETERS root, and a closing zero byte, so the chunk size is the length
 * plus 9. Chunks come from a configured processor's save (edited as XML by editedChunk) or from
 * raw text wrapped by chunkAround. The save tests pin the layout, the attribute order and the
 * profile encoding. The restore tests cover round trips, unknown content being kept, defaults,
 * clearing of the profile, refused chunks leaving a Snapshot unchanged, and the size limits.
 */
#include "PluginState.h"
#include "PluginStateTestSupport.h"

#include <cmath>
#include <functional>

using namespace state_test;

namespace
{
    // The sixteen root keys in the order a save writes them; restores also append missing keys in
    // this order.
    const char* const rootKeysInOrder[] = {
        "noiseProfileReady", "noiseProfileB64", "hissLearnCount", "hissLearnNoiseDb",
        "hissLearnFreq0", "hissLearnQ0", "hissLearnDepth0", "hissLearnPeak0",
        "hissLearnFreq1", "hissLearnQ1", "hissLearnDepth1", "hissLearnPeak1",
        "hissLearnFreq2", "hissLearnQ2", "hissLearnDepth2", "hissLearnPeak2",
    };

    juce::uint32 lengthField (const juce::MemoryBlock& chunk)
    {
        // Bytes 4 to 7 read as little-endian whatever the host's byte order; the chunk must hold
        // at least 8 bytes.
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4);
    }

    // The saved chunk of a configured processor with one change made to its XML.
    juce::MemoryBlock editedChunk (const std::function<void (juce::XmlElement&)>& edit)
    {
        auto source = makeConfiguredProcessor();
        auto xml = xmlOf (save (*source));
        // The edit runs on the parsed copy; chunkOf wraps the edited XML back into a full chunk.
        edit (*xml);
        return chunkOf (*xml);
    }

    // The profile that restore hands to the noise suppressor, read back without waiting for the
    // audio side.
    NoiseProfile pendingOf (QuorvaneAudioProcessor& p) { return p.noiseSuppressor.readPendingProfile().values; }
}

//==============================================================================
TEST (PluginStateSave, FreshProcessorWritesTheDocumentedChunk)
{
    QuorvaneAudioProcessor p;
    const auto chunk = save (p);

    // More than 9 bytes: the header, the terminator and at least one character of text.
    ASSERT_GT (chunk.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (chunk.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    EXPECT_EQ (lengthField (chunk), chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    const auto text = textOf (chunk);
    // The only zero byte is the terminator after the text.
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos) << "one line, no line break at the end";
    // rfind with position 0 tests whether the text starts with this prefix.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS ", 0), 0u) << text.substr (0, 80);

    const auto xml = xmlOf (chunk);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");

    ASSERT_EQ (xml->getNumAttributes(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (xml->getAttributeName (i), rootKeysInOrder[i]) << "attribute " << i;

    EXPECT_EQ (xml->getStringAttribute ("noiseProfileReady"), "0");
    // A fresh profile is all zeros: 2052 bytes, 513 floats of 4 bytes each. At 6 bits per
    // character that is 2052 × 8 / 6 = 2736 characters, after the "2052." size prefix.
    EXPECT_EQ (xml->getStringAttribute ("noiseProfileB64"), "2052." + juce::String::repeatedString (".", 2736));
    EXPECT_EQ (xml->getStringAttribute ("hissLearnCount"), "0");
    EXPECT_EQ (xml->getStringAttribute ("hissLearnNoiseDb").getDoubleValue(), -90.0);
    for (int i = 4; i < 16; ++i)
    {
        const auto value = xml->getStringAttribute (rootKeysInOrder[i]);
        // Each frequency, Q, depth and peak key is present and reads as zero.
        EXPECT_TRUE (value.isNotEmpty() && value.getDoubleValue() == 0.0) << rootKeysInOrder[i] << " = " << value;
    }

    // One "PARAM" child per parameter with its ID and its value in its own range.
    int params = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        const auto id = child->getStringAttribute ("id");
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), parameter (p, id.toRawUTF8())) << id;
        ++params;
    }
    // Exactly one child per parameter, seven in all.
    EXPECT_EQ (params, 7);
}

TEST (PluginStateSave, ReplacesTheBlockAndLeavesTheProcessorAlone)
{
    auto p = makeConfiguredProcessor();
    p->parameterState.copyState(); // the framework's flush of changed values into the live tree
    const auto before = Snapshot::of (*p);

    juce::MemoryBlock block;
    block.setSize (100000, true); // earlier contents must not survive
    p->getStateInformation (block);

    EXPECT_EQ (lengthField (block), block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);
    // Saving must leave parameters, profile and hiss-learn values exactly as they were.
    expectUnchanged (before, Snapshot::of (*p), "after a save");

    // The live tree has none of the saved root attributes.
    EXPECT_EQ (p->parameterState.state.getNumProperties(), 0);
}

TEST (PluginStateSave, WritesTheProfileAsItsLittleEndianMemoryImage)
{
    QuorvaneAudioProcessor p;
    NoiseProfile profile {};
    profile[0] = 1.0f;        // 00 00 80 3F
    profile[512] = 2.0f;      // 00 00 00 40
    p.noiseSuppressor.writePendingProfile (profile, false, 0.0f);

    const auto text = xmlOf (save (p))->getStringAttribute ("noiseProfileB64");
    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (text));
    // Float k sits at byte offset 4k, so profile[512] takes bytes 2048 to 2051.
    ASSERT_EQ (block.getSize(), 2052u);
    const auto* b = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (b[0], 0x00); EXPECT_EQ (b[1], 0x00); EXPECT_EQ (b[2], 0x80); EXPECT_EQ (b[3], 0x3f);
    EXPECT_EQ (b[2048], 0x00); EXPECT_EQ (b[2049], 0x00); EXPECT_EQ (b[2050], 0x00); EXPECT_EQ (b[2051], 0x40);

    // The framework's own alphabet, least significant bits first: bit 23 (the top bit
    // of 1.0f's third byte) is bit 5 of character 3, value 32, which is 'f'.
    EXPECT_EQ (text.substring (0, 9), "2052....f");
    // The save uses the same encoder that the other tests call directly.
    EXPECT_EQ (text, PluginState::profileToBase64 (profile));
}

TEST (PluginStateSave, ClampsTheHissLearnCount)
{
    // The saved count is clamped to 0 to 3: −5 is written as 0 and 9 as 3.
    for (const auto& [held, saved] : { std::pair { -5, "0" }, { 0, "0" }, { 3, "3" }, { 9, "3" } })
    {
        QuorvaneAudioProcessor p;
        p.hissLearn.count = held;
        EXPECT_EQ (xmlOf (save (p))->getStringAttribute ("hissLearnCount"), saved) << held;
    }
}

//==============================================================================
TEST (PluginStateRestore, RoundTripBringsBackEverything)
{
    for (const bool ready : { true, false })
    {
        SCOPED_TRACE (ready ? "ready profile" : "profile not ready");
        auto source = makeConfiguredProcessor();
        source->noiseSuppressor.writePendingProfile (distinctProfile(), ready, ready ? 1.0f : 0.0f);
        const auto chunk = save (*source);

        QuorvaneAudioProcessor target;
        // Every restore raises the generation by one, whether or not the profile is ready.
        const int generation = target.noiseSuppressor.noiseProfileGeneration.load();
        restore (target, chunk);

        for (const char* id : parameterIds)
            EXPECT_TRUE (sameBits (parameter (target, id), parameter (*source, id))) << id;

        EXPECT_EQ (target.isNoiseProfileReady(), ready);
        EXPECT_EQ (target.getNoiseProfileProgress(), ready ? 1.0f : 0.0f);
        EXPECT_EQ (target.noiseSuppressor.noiseProfileGeneration.load(), generation + 1);
        if (ready)
            EXPECT_TRUE (sameProfile (pendingOf (target), distinctProfile()));
        else
            EXPECT_TRUE (sameProfile (pendingOf (target), NoiseProfile {}));

        EXPECT_TRUE (sameHiss (target.hissLearn, source->hissLearn));

        // And the restored processor saves the very same chunk again (a profile that
        // was not ready is not restored, so its bytes are then zero).
        if (ready)
        {
            // Only the ready case can resave to identical bytes; otherwise the target's profile
            // stays zero while the source's was not.
            EXPECT_EQ (save (target), chunk);
        }
    }
}

TEST (PluginStateRestore, UnknownChildrenAndAttributesSurviveAndAreWrittenBack)
{
    const auto chunk = editedChunk ([] (juce::XmlElement& xml)
    {
        xml.setAttribute ("futureRootKey", "keep me");
        auto* extra = xml.createNewChildElement ("PARAM");
        extra->setAttribute ("id", "futureParameter");
        extra->setAttribute ("value", "0.25");
        xml.createNewChildElement ("SOMETHING_ELSE")->setAttribute ("x", "1");
    });

    QuorvaneAudioProcessor p;
    // Unknown root attributes and children go into the live tree, and the next save writes them
    // back.
    restore (p, chunk);
    const auto again = xmlOf (save (p));

    EXPECT_EQ (again->getStringAttribute ("futureRootKey"), "keep me");
    auto* extra = again->getChildByAttribute ("id", "futureParameter");
    ASSERT_NE (extra, nullptr);
    EXPECT_EQ (extra->getStringAttribute ("value"), "0.25");
    EXPECT_NE (again->getChildByName ("SOMETHING_ELSE"), nullptr);

    // The restored chunk's attribute order is kept: present keys are replaced in place.
    EXPECT_EQ (again->getAttributeName (16), "futureRootKey");
}

TEST (PluginStateRestore, AttributesOfARestoredTreeKeepTheirOrderAndMissingKeysAreAppended)
{
    const auto chunk = chunkAround (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS hissLearnQ1=\"5.0\" other=\"x\" noiseProfileReady=\"0\">"
        "<PARAM id=\"gate\" value=\"0.5\"/></PARAMETERS>");
    QuorvaneAudioProcessor p;
    restore (p, chunk);
    const auto xml = xmlOf (save (p));

    // Three attributes from the text, then the 14 table keys the text lacked: 3 + 14 = 17.
    ASSERT_EQ (xml->getNumAttributes(), 17);
    EXPECT_EQ (xml->getAttributeName (0), "hissLearnQ1");
    EXPECT_EQ (xml->getAttributeName (1), "other");
    EXPECT_EQ (xml->getAttributeName (2), "noiseProfileReady");
    // Then the table's keys that were missing, in table order.
    int next = 3;
    for (const char* key : rootKeysInOrder)
        if (juce::String (key) != "hissLearnQ1" && juce::String (key) != "noiseProfileReady")
        {
            EXPECT_EQ (xml->getAttributeName (next++), key);
        }
    EXPECT_EQ (xml->getDoubleAttribute ("hissLearnQ1"), 5.0);
}

TEST (PluginStateRestore, RootTagInAnotherCaseIsAcceptedAndKept)
{
    // A lower-case root tag is accepted, and the tree keeps that spelling for later saves.
    auto chunk = editedChunk ([] (juce::XmlElement& xml) { xml.setTagName ("parameters"); });

    QuorvaneAudioProcessor p;
    restore (p, chunk);
    // Gate 0.8 and a ready profile are what the configured source saved, so the chunk was applied.
    EXPECT_EQ (parameter (p, "gate"), 0.8f);
    EXPECT_TRUE (p.isNoiseProfileReady());

    const auto saved = save (p);
    EXPECT_EQ (xmlOf (saved)->getTagName(), "parameters");

    // Later restores compare against the new type, again ignoring case.
    setParameter (p, "gate", 0.1f);
    restore (p, editedChunk ([] (juce::XmlElement&) {}));
    EXPECT_EQ (parameter (p, "gate"), 0.8f);
}

TEST (PluginStateRestore, MissingOrValuelessParametersTakeTheirDefaults)
{
    const auto chunk = editedChunk ([] (juce::XmlElement& xml)
    {
        // Passing true deletes the removed child.
        xml.removeChildElement (xml.getChildByAttribute ("id", "tailLength"), true);
        xml.getChildByAttribute ("id", "gate")->removeAttribute ("value");
    });

    auto p = makeConfiguredProcessor();
    restore (*p, chunk);
    // The removed child gives 85, the valueless one gives 0.35, and tight, still present, keeps
    // the configured 0.25.
    EXPECT_EQ (parameter (*p, "tailLength"), 85.0f);
    EXPECT_FLOAT_EQ (parameter (*p, "gate"), 0.35f);
    EXPECT_EQ (parameter (*p, "tight"), 0.25f);

    // The missing child is back in the tree and written by the next save.
    const auto xml = xmlOf (save (*p));
    ASSERT_NE (xml->getChildByAttribute ("id", "tailLength"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "tailLength")->getDoubleAttribute ("value"), 85.0);
}

//==============================================================================
// Chunks that pass the tag test are taken even when the profile or the hiss-learn
// values are unusable: the profile is then cleared, missing values take their defaults.
TEST (PluginStateRestore, UnusableProfileTextClearsTheProfile)
{
    struct Case { const char* name; std::function<void (juce::XmlElement&)> edit; };
    // The number before the dot must be exactly 2052. 4294969348 is 2^32 + 2052, which a 32-bit
    // reading would wrap to 2052, and it must still be refused.
    const Case cases[] = {
        { "text missing",        [] (juce::XmlElement& x) { x.removeAttribute ("noiseProfileB64"); } },
        { "text empty",          [] (juce::XmlElement& x) { x.setAttribute ("noiseProfileB64", ""); } },
        { "no full stop",        [] (juce::XmlElement& x) { x.setAttribute ("noiseProfileB64", x.getStringAttribute ("noiseProfileB64").removeCharacters (".")); } },
        { "count 2051",          [] (juce::XmlElement& x) { x.setAttribute ("noiseProfileB64", "2051" + x.getStringAttribute ("noiseProfileB64").substring (4)); } },
        { "count 2053",          [] (juce::XmlElement& x) { x.setAttribute ("noiseProfileB64", "2053" + x.getStringAttribute ("noiseProfileB64").substring (4)); } },
        { "count that wraps",    [] (juce::XmlElement& x) { x.setAttribute ("noiseProfileB64", "4294969348" + x.getStringAttribute ("noiseProfileB64").substring (4)); } },
        { "huge count",          [] (juce::XmlElement& x) { x.setAttribute ("noiseProfileB64", "2000000000.ABC"); } },
        { "negative count",      [] (juce::XmlElement& x) { x.setAttribute ("noiseProfileB64", "-1.ABC"); } },
        { "ready false",         [] (juce::XmlElement& x) { x.setAttribute ("noiseProfileReady", "0"); } },
        { "ready absent",        [] (juce::XmlElement& x) { x.removeAttribute ("noiseProfileReady"); } },
        { "ready text false",    [] (juce::XmlElement& x) { x.setAttribute ("noiseProfileReady", "false"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto chunk = editedChunk (c.edit);

        QuorvaneAudioProcessor p;
        // A ready, distinct profile is loaded first so that clearing it can be seen.
        p.noiseSuppressor.writePendingProfile (distinctProfile(), true, 1.0f);
        const int generation = p.noiseSuppressor.noiseProfileGeneration.load();
        restore (p, chunk);

        EXPECT_TRUE (sameProfile (pendingOf (p), NoiseProfile {}));
        EXPECT_FALSE (p.isNoiseProfileReady());
        EXPECT_EQ (p.getNoiseProfileProgress(), 0.0f);
        EXPECT_EQ (p.noiseSuppressor.noiseProfileGeneration.load(), generation + 1);
        // The rest of the chunk is still applied: the fresh processor takes the source's 420 ms
        // tail and −71.25 dB noise level.
        EXPECT_EQ (parameter (p, "tailLength"), 420.0f);
        EXPECT_EQ (p.hissLearn.noiseDb, -71.25f);
    }
}

TEST (PluginStateRestore, ReadyFlagFollowsTheFrameworksTextRules)
{
    // Texts counted as ready include "true", " YES ", "7abc" and even 2^32 (4294967296); "0", "no"
    // and the empty string are not.
    for (const auto& [text, ready] : { std::pair { "1", true }, { "true", true }, { " YES ", true }, { "7abc", true },
                                      { "4294967296", true }, { "0", false }, { "no", false }, { "", false } })
    {
        const auto chunk = editedChunk ([t = text] (juce::XmlElement& x) { x.setAttribute ("noiseProfileReady", t); });
        QuorvaneAudioProcessor p;
        restore (p, chunk);
        EXPECT_EQ (p.isNoiseProfileReady(), ready) << "\"" << text << "\"";
    }
}

TEST (PluginStateRestore, ShortProfileTextLeavesTheUnreachedBytesZero)
{
    // Ten characters carry 60 bits: the first seven bytes and half of the eighth.
    const auto chunk = editedChunk ([] (juce::XmlElement& x) { x.setAttribute ("noiseProfileB64", "2052.zzzzzzzzzz"); });
    QuorvaneAudioProcessor p;
    restore (p, chunk);

    ASSERT_TRUE (p.isNoiseProfileReady());
    EXPECT_EQ (p.getNoiseProfileProgress(), 1.0f);
    const auto profile = pendingOf (p);
    juce::uint32 bits0 = 0, bits1 = 0;
    std::memcpy (&bits0, &profile[0], 4);
    std::memcpy (&bits1, &profile[1], 4);
    // 'z' is 51: bits 110011 repeated; float 0 gets bytes 0..3, float 1 bytes 4..7 with
    // the top four bits of byte 7 unreached. Both come out positive or are cleared.
    EXPECT_TRUE (profile[0] >= 0.0f && profile[1] >= 0.0f);
    // Everything past the first eight bytes must stay zero.
    for (size_t k = 2; k < profile.size(); ++k)
        ASSERT_EQ (profile[k], 0.0f) << k;

    // The expected floats come from decoding the same text directly; non-positive and NaN values
    // become zero by the v > 0 test.
    juce::MemoryBlock expected;
    ASSERT_TRUE (expected.fromBase64Encoding ("2052.zzzzzzzzzz"));
    float v0 = 0, v1 = 0;
    std::memcpy (&v0, expected.getData(), 4);
    std::memcpy (&v1, static_cast<const char*> (expected.getData()) + 4, 4);
    EXPECT_TRUE (sameBits (profile[0], v0 > 0.0f ? v0 : 0.0f));
    EXPECT_TRUE (sameBits (profile[1], v1 > 0.0f ? v1 : 0.0f));
}

TEST (PluginStateRestore, NegativeZeroNaNAndNegativeValuesComeBackAsPositiveZero)
{
    NoiseProfile stored = distinctProfile();
    stored[3] = -0.0f;
    stored[4] = std::numeric_limits<float>::quiet_NaN();
    stored[5] = -1.5f;
    stored[6] = -std::numeric_limits<float>::infinity();
    stored[7] = std::numeric_limits<float>::infinity();
    const auto chunk = editedChunk ([&] (juce::XmlElement& x) { x.setAttribute ("noiseProfileB64", PluginState::profileToBase64 (stored)); });

    QuorvaneAudioProcessor p;
    restore (p, chunk);
    ASSERT_TRUE (p.isNoiseProfileReady());
    const auto profile = pendingOf (p);
    // −0, NaN, −1.5 and −infinity all come back as +0 bit for bit; +infinity passes unchanged and
    // the other entries are untouched.
    for (const int k : { 3, 4, 5, 6 })
        EXPECT_TRUE (sameBits (profile[(size_t) k], 0.0f)) << k;
    EXPECT_EQ (profile[7], std::numeric_limits<float>::infinity());
    EXPECT_TRUE (sameBits (profile[8], stored[8]));

    NoiseProfile decoded {};
    // The decoder on its own gives the same cleaned profile as a restore.
    ASSERT_TRUE (PluginState::profileFromBase64 (PluginState::profileToBase64 (stored), decoded));
    EXPECT_TRUE (sameProfile (decoded, profile));
}

TEST (PluginStateRestore, HissLearnValuesTakeRestoreDefaultsAndClamps)
{
    const auto chunk = chunkAround ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS/>");
    auto p = makeConfiguredProcessor();
    restore (*p, chunk);

    // An empty root gives count 0, noise −90 dB, Q 12 and peak −120 dB, overriding what the
    // configured processor held.
    EXPECT_EQ (p->hissLearn.count, 0);
    EXPECT_EQ (p->hissLearn.noiseDb, -90.0f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (p->hissLearn.freq[i], 0.0f);
        EXPECT_EQ (p->hissLearn.q[i], 12.0f);
        EXPECT_EQ (p->hissLearn.depth[i], 0.0f);
        EXPECT_EQ (p->hissLearn.peak[i], -120.0f);
    }
    EXPECT_EQ (parameter (*p, "tailLength"), 85.0f) << "an empty tree gives every parameter its default";

    // The count is clamped to 0 to 3: "2.9" reads as 2, "x" as 0, and 4294967297 (2^32 + 1) gives
    // 3 rather than wrapping to 1.
    for (const auto& [text, count] : { std::pair { "7", 3 }, { "-2", 0 }, { "2", 2 }, { "2.9", 2 }, { "x", 0 },
                                      { "-2147483648", 0 }, { "99999999999999", 3 }, { "4294967297", 3 } })
    {
        const auto c = editedChunk ([t = text] (juce::XmlElement& x) { x.setAttribute ("hissLearnCount", t); });
        QuorvaneAudioProcessor q;
        restore (q, c);
        EXPECT_EQ (q.hissLearn.count, count) << text;
    }
}

TEST (PluginStateRestore, HissLearnValuesAreStoredAsTheNearestFloat)
{
    const auto chunk = editedChunk ([] (juce::XmlElement& x)
    {
        x.setAttribute ("hissLearnNoiseDb", "0.1");
        x.setAttribute ("hissLearnFreq0", "1e39");
        x.setAttribute ("hissLearnQ0", "-1e39");
        x.setAttribute ("hissLearnDepth0", "1e-50");
        x.setAttribute ("hissLearnPeak0", "3.4028235e38");
        x.setAttribute ("hissLearnFreq1", "1e9999999999999");
    });
    QuorvaneAudioProcessor p;
    restore (p, chunk);
    // Each text becomes the float nearest its value: 1e39 overflows to infinity, −1e39 to
    // −infinity, 1e-50 underflows to zero, and 3.4028235e38 is exactly the largest float.
    EXPECT_EQ (p.hissLearn.noiseDb, 0.1f);
    EXPECT_EQ (p.hissLearn.freq[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ (p.hissLearn.q[0], -std::numeric_limits<float>::infinity());
    EXPECT_EQ (p.hissLearn.depth[0], 0.0f);
    EXPECT_EQ (p.hissLearn.peak[0], std::numeric_limits<float>::max());
    EXPECT_EQ (p.hissLearn.freq[1], std::numeric_limits<float>::infinity());
}

//==============================================================================
// Chunks that are refused change nothing at all: parameters, profile, generation,
// hiss-learn values and the tree.
TEST (PluginStateRestore, RefusedChunksChangeNothing)
{
    const auto good = editedChunk ([] (juce::XmlElement& x) { x.setAttribute ("hissLearnCount", "1"); });
    const auto goodText = textOf (good);

    // Overwrites the length field in little-endian order on any host.
    auto withLength = [&] (juce::uint32 length)
    {
        auto c = good;
        const auto le = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (c.getData()) + 4, &le, 4);
        return c;
    };

    // Wraps levels of empty nested elements inside the root, for the depth limit.
    auto deep = [] (int levels)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>";
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text + "</PARAMETERS>";
    };

    // Closing tags only, to match openings hidden inside entity names or attribute values.
    auto deepClose = [] (int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text;
    };

    struct Case { const char* name; juce::MemoryBlock chunk; };
    const std::vector<Case> cases = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "nine zero bytes", juce::MemoryBlock (9, true) },
        { "wrong magic", [&] { auto c = good; static_cast<char*> (c.getData())[3] = '?'; return c; }() },
        { "length zero", withLength (0) },
        { "length with bit 31", withLength (0x80000000u | (juce::uint32) goodText.size()) },
        { "length -1", withLength (0xffffffffu) },
        { "length cutting the text", withLength ((juce::uint32) goodText.size() / 2) },
        { "data cut with a length that claims more", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "text that does not parse", chunkAround ("this is not xml") },
        { "unclosed root", chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"1\">") },
        { "wrong tag", chunkAround ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETER hissLearnCount=\"1\"/>") },
        { "other plug-in's tag", chunkAround ("<?xml version=\"1.0\"?> <STATE><PARAM id=\"gate\" value=\"0\"/></STATE>") },
        // Input the framework's reader cannot take safely.
        { "nesting beyond the limit", chunkAround (deep (300)) },
        { "deep nesting that would exhaust the stack", chunkAround (deep (200000)) },
        { "document type declaration", chunkAround ("<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"&a;\">]>"
                                                    "<PARAMETERS hissLearnCount=\"1\">&a;</PARAMETERS>") },
        { "entity name made of markup", chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS>&<a><a><a>;</PARAMETERS>") },
        { "markup in entity names hiding the nesting",
          chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS>" + [] { std::string t; for (int i = 0; i < 300; ++i) t += "<a>&x</a>;"; return t; }()
                       + deepClose (300) + "</PARAMETERS>") },
        { "closing tags inside values hiding the nesting",
          chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS>" + [] { std::string t; for (int i = 0; i < 300; ++i) t += "<a v=\"</a>\">"; return t; }()
                       + deepClose (300) + "</PARAMETERS>") },
        { "hexadecimal reference cut off by the end", chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"1\" a=\"&#x4") },
        { "unknown references each searching to the end for theirs",
          chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"1\">" + std::string (2000, '&') + std::string (40000, 'x')
                       + "</PARAMETERS>") },
        { "binary attribute declaring more than its characters hold",
          chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"2\" base64:huge=\"2000000000.AAAA\"/>") },
        { "binary attribute declaring a negative size",
          chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"2\"><PARAM base64:n=\"-1.AAAA\"/></PARAMETERS>") },
        { "text that would save beyond the size limit",
          chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"1\" a=\"" + [] { std::string t; for (int i = 0; i < 20000; ++i) t += "\xc3\xa9"; return t; }()
                       + "\"/>") },
        { "text beyond the size limit", chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"1\" a=\""
                                                     + std::string ((size_t) PluginState::maxChunkTextBytes, 'x') + "\"/>") },
        { "malformed UTF-8", chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"\xc9\"/>") },
        { "truncated UTF-8 at the end", chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"1\"/>\xc9") },
        { "overlong quote ending a value early", chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS a=\"\xc0\xa2 hissLearnCount=\"1\"/>") },
        { "surrogate", chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"1\" a=\"\xed\xb0\x80\"/>") },
    };

    for (const auto& c : cases)
    {
        auto p = makeConfiguredProcessor();
        const auto before = Snapshot::of (*p);
        // Called directly with the raw pointer and an int size, as a host calls it.
        p->setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());
        expectUnchanged (before, Snapshot::of (*p), c.name);
    }

    // The same processor does take the good chunk.
    auto p = makeConfiguredProcessor();
    // The same kind of processor does accept the unedited chunk, so each refusal above comes from
    // its edit.
    restore (*p, good);
    EXPECT_EQ (p->hissLearn.count, 1);
}

TEST (PluginStateRestore, NullDataIsRefused)
{
    auto p = makeConfiguredProcessor();
    const auto before = Snapshot::of (*p);
    // A null pointer with a nonzero size must be refused before anything is read.
    p->setStateInformation (nullptr, 100);
    expectUnchanged (before, Snapshot::of (*p), "null data");
}

TEST (PluginStateRestore, LengthFieldBeyondTheDataCutsTheTextAtTheEnd)
{
    auto chunk = editedChunk ([] (juce::XmlElement& x) { x.setAttribute ("hissLearnCount", "1"); });
    // Bit 31 is clear here, unlike the refused case; a length beyond the data takes the text up to
    // the data's end.
    const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);
    std::memcpy (static_cast<char*> (chunk.getData()) + 4, &le, 4);

    QuorvaneAudioProcessor p;
    restore (p, chunk);
    EXPECT_EQ (p.hissLearn.count, 1);
    EXPECT_TRUE (p.isNoiseProfileReady());
}

TEST (PluginStateRestore, AcceptsWhatTheFrameworksWriterMayProduce)
{
    // Indented multi-line text, comments, both quote styles, character references and a
    // text after the document element (ignored by the reader).
    const auto chunk = chunkAround (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!-- saved by an older build -->\r\n"
        "<PARAMETERS hissLearnCount='2' note=\"a &amp; b &lt;&#233;&#x1F600;&gt; &quot;q&quot; &apos;\" raw=\"\xc3\xa9<>\">\r\n"
        "  <PARAM id=\"gate\" value=\"0.5\"/>\r\n"
        "  <!-- a comment -->\r\n"
        "  <PARAM id=\"tailLength\" value=\"300\"></PARAM>\r\n"
        "  <EXTRA><![CDATA[<not markup>]]></EXTRA>\r\n"
        "</PARAMETERS>\r\ntrailing words");

    QuorvaneAudioProcessor p;
    restore (p, chunk);
    EXPECT_EQ (p.hissLearn.count, 2);
    EXPECT_EQ (parameter (p, "gate"), 0.5f);
    EXPECT_EQ (parameter (p, "tailLength"), 300.0f);
    // Named and numeric character references are decoded into the stored UTF-8 text.
    EXPECT_EQ (p.parameterState.state.getProperty ("note").toString(),
               juce::String (juce::CharPointer_UTF8 ("a & b <\xc3\xa9\xf0\x9f\x98\x80> \"q\" '")));
    EXPECT_EQ (p.parameterState.state.getProperty ("raw").toString(), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9<>")));
}

TEST (PluginStateRestore, NestingUpToTheLimitIsTaken)
{
    std::string text = "<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"3\">";
    // Loops from 1 to 255 give 255 nested levels, 256 counting the root, and that is taken; the
    // 300-level case is refused.
    for (int i = 1; i < 256; ++i)
        text += "<a>";
    for (int i = 1; i < 256; ++i)
        text += "</a>";
    text += "</PARAMETERS>";

    QuorvaneAudioProcessor p;
    restore (p, chunkAround (text));
    EXPECT_EQ (p.hissLearn.count, 3);
}

TEST (PluginStateRestore, SoundBinaryAttributesAreDecodedAndWrittenBack)
{
    // The value tree decodes "base64:" attributes into blocks of the declared size; a
    // size its characters can fill is taken (forged sizes are refused above).
    const auto chunk = chunkAround ("<?xml version=\"1.0\"?> <PARAMETERS hissLearnCount=\"2\" base64:fine=\"3.AAAA\">"
                                    "<EXTRA base64:child=\"0.\"/></PARAMETERS>");
    QuorvaneAudioProcessor p;
    restore (p, chunk);
    EXPECT_EQ (p.hissLearn.count, 2);

    const auto& state = p.parameterState.state;
    ASSERT_NE (state.getProperty ("fine").getBinaryData(), nullptr);
    EXPECT_EQ (state.getProperty ("fine").getBinaryData()->getSize(), 3u);

    const auto saved = textOf (save (p));
    EXPECT_NE (saved.find ("base64:fine=\"3.AAAA\""), std::string::npos) << saved;
    EXPECT_NE (saved.find ("<EXTRA base64:child=\"0.\"/>"), std::string::npos) << saved;
}

// The reader takes these safely, and a chunk that passes the tag test is taken.
TEST (PluginStateRestore, TakesWhatTheFrameworksReaderReadsSafely)
{
    struct Case { const char* name; std::string text; const char* note; };
    const std::vector<Case> cases = {
        { "unknown entity in text", "<PARAMETERS hissLearnCount=\"1\" note=\"n\">&bogus;</PARAMETERS>", "n" },
        { "unknown entity in a value", "<PARAMETERS hissLearnCount=\"1\" note=\"a&bogus;b\"/>", "abogusb" },
        { "unquoted value ends the attributes", "<PARAMETERS hissLearnCount=\"1\" note=\"n\" other=1 ignored=\"x\"/>", "n" },
        { "form feed between attributes", "<PARAMETERS\fhissLearnCount=\"1\"\fnote=\"n\"/>", "n" },
        { "space after the opening bracket", "< PARAMETERS hissLearnCount=\"1\" note=\"n\"/>", "n" },
        { "harmless document type", "<!DOCTYPE PARAMETERS><PARAMETERS hissLearnCount=\"1\" note=\"n\"/>", "n" },
        { "external document type", "<!DOCTYPE PARAMETERS SYSTEM \"x.dtd\"><PARAMETERS hissLearnCount=\"1\" note=\"&e;\"/>", "e" },
        { "references in any case", "<PARAMETERS hissLearnCount=\"1\" note=\"&AMP;&Lt;&#65;&#x42;\"/>", "&<AB" },
        { "many references within bounds", "<PARAMETERS hissLearnCount=\"1\" note=\"" + [] { std::string t; for (int i = 0; i < 500; ++i) t += "&amp;"; return t; }()
                                           + "\"/>", nullptr },
        { "text as long as a chunk that is taken can be", [] {
              const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS hissLearnCount=\"1\" note=\"n\" pad=\"", tail = "\"/>";
              // Exactly the longest text that is taken: maxChunkTextBytes less savedStateRoom.
              return head + std::string ((size_t) (PluginState::maxChunkTextBytes - PluginState::savedStateRoom) - head.size() - tail.size(), 'x') + tail;
          }(), "n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvaneAudioProcessor p;
        const auto generation = p.noiseSuppressor.noiseProfileGeneration.load();
        restore (p, chunkAround (c.text));
        // An accepted chunk raises the generation, just as the round-trip test showed.
        EXPECT_EQ (p.noiseSuppressor.noiseProfileGeneration.load(), generation + 1);
        EXPECT_EQ (p.hissLearn.count, 1);
        if (c.note != nullptr)
        {
            EXPECT_EQ (p.parameterState.state.getProperty ("note").toString(), juce::String (c.note));
        }
    }
}

// The size limits are part of what a host may hand back: a chunk that one build took must
// be taken by the next, and a state saved after a restore must restore again. The text
// may be up to 64 KB long (65536 bytes) and what a save writes back of its tree (all
// but the plug-in's own keys and parameter values) up to 56 KB (57344 bytes), leaving
// 8 KB for what a save adds.
TEST (PluginStateRestore, TextUpTo64KBWhoseTreeSavesWithin56KBIsTaken)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS hissLearnCount=\"1\" pad=\"";
    const std::string tail = "\"/>";
    // A value padded to a given total: it is written back as it came, so the tree saves
    // into the same length.
    const auto padded = [&] (size_t total) { return head + std::string (total - head.size() - tail.size(), 'x') + tail; };
    // A comment padded to a given total: the tree drops it, so it saves small.
    const auto commented = [&] (size_t total) {
        const std::string root = "<PARAMETERS hissLearnCount=\"1\"/>";
        // 7 is the length of the comment delimiters, "<!--" plus "-->".
        return "<!--" + std::string (total - root.size() - 7, 'x') + "-->" + root;
    };

    // The tree above with a parameter's child whose value, all zeros, is the number the
    // parameter takes: the value-tree state keeps such a text, so a save writes it back
    // as it came. Up to 32 characters it counts as a value the save writes itself.
    const auto withLongValue = [&] (size_t total, size_t valueLength) {
        const auto text = padded (total);
        return text.substr (0, text.size() - tail.size()) + "\"><PARAM id=\"tailLength\" value=\""
             + std::string (valueLength, '0') + "\"/></PARAMETERS>";
    };

    struct Case { const char* name; std::string text; bool taken; };
    const std::vector<Case> cases = {
        { "tree of 57344 bytes", padded (57344), true },
        { "tree of 57344 bytes and a value of 32 characters", withLongValue (57363, 32), true },
        { "tree of 57344 bytes and a value of 33 characters", withLongValue (57363, 33), false },
        // The hiss-learn key (19 bytes) is the plug-in's own: a save writes its own value.
        { "tree of 57363 bytes", padded (57363), true },
        { "tree of 57364 bytes", padded (57364), false },
        { "text of 65536 bytes saving small", commented (65536), true },
        { "text of 65537 bytes saving small", commented (65537), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvaneAudioProcessor p;
        restore (p, chunkAround (c.text));
        EXPECT_EQ (p.hissLearn.count, c.taken ? 1 : 0);

        QuorvaneAudioProcessor again;
        // Whatever one restore took, its save must be taken again, and a refused one must stay
        // refused.
        restore (again, save (p));
        EXPECT_EQ (again.hissLearn.count, c.taken ? 1 : 0) << "the state saved after the restore";
    }
    EXPECT_EQ (padded (57344).size(), 57344u);
    EXPECT_EQ (commented (65536).size(), 65536u);
}

// "nan" is no value a parameter can take: the parameter takes its default, as for a
// child without a value, and the host is never handed a parameter that is not a number.
TEST (PluginStateRestore, ParameterValueThatIsNotANumberGivesTheDefault)
{
    for (const char* text : { "nan", "-NaN", " nan(1)" })
    {
        SCOPED_TRACE (text);
        const auto chunk = editedChunk ([text] (juce::XmlElement& x)
        {
            // Every parameter's value is replaced, so each must fall back to its own default.
            for (const char* id : parameterIds)
                x.getChildByAttribute ("id", id)->setAttribute ("value", text);
        });
        auto p = makeConfiguredProcessor();
        restore (*p, chunk);
        for (const char* id : parameterIds)
        {
            auto* param = p->parameterState.getParameter (id);
            EXPECT_EQ (param->getValue(), param->getDefaultValue()) << id;
        }
        // The saved gate value is its default in its own units, not a NaN.
        EXPECT_EQ (xmlOf (save (*p))->getChildByAttribute ("id", "gate")->getDoubleAttribute ("value"),
                   (double) p->parameterState.getParameterRange ("gate").convertFrom0to1 (p->parameterState.getParameter ("gate")->getDefaultValue()));
    }
}

TEST (PluginStateRestore, ParameterValueWithAnOverlongExponentIsReadAsItsLimit)
{
    const auto chunk = editedChunk ([] (juce::XmlElement& x)
    {
        // An overflowing exponent reads as the range end, 1000 ms; the underflowing one reads as
        // 0.
        x.getChildByAttribute ("id", "tailLength")->setAttribute ("value", "1e99999999999");
        x.getChildByAttribute ("id", "gate")->setAttribute ("value", "5e-99999999999");
    });
    QuorvaneAudioProcessor p;
    restore (p, chunk);
    EXPECT_EQ (parameter (p, "tailLength"), 1000.0f);
    EXPECT_EQ (parameter (p, "gate"), 0.0f);
}
