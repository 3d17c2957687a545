#include "PluginState.h"
#include "QuorvaneAudioProcessor.h"
#include "StateXmlWriter.h"
#include "TextGuards.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    // The four per-index hiss-learn fields with their keys and restore defaults. The
    // construction values of q and peak (0) are not these defaults: a fresh instance
    // saves 0 for all twelve.
    struct HissLearnBand
    {
        const char* prefix;
        float (HissLearnRecord::*field)[3];
        double restoreDefault;
    };

    constexpr HissLearnBand hissLearnBands[] = {
        { StateKeys::hissLearnFreq,  &HissLearnRecord::freq,  0.0 },
        { StateKeys::hissLearnQ,     &HissLearnRecord::q,     12.0 },
        { StateKeys::hissLearnDepth, &HissLearnRecord::depth, 0.0 },
        { StateKeys::hissLearnPeak,  &HissLearnRecord::peak,  -120.0 },
    };

    juce::Identifier bandKey (const HissLearnBand& band, int index)
    {
        return juce::String (band.prefix) + juce::String (index);
    }

    int clampCount (int count) noexcept { return juce::jlimit (0, 3, count); }

    // The value tree decodes an attribute named "base64:..." as a block of the size that
    // its text declares, allocated before a single character is read. A declared size
    // beyond what the characters can fill (or negative) can only come from a damaged or
    // forged chunk.
    bool binaryAttributeIsSound (const juce::String& text)
    {
        const auto dot = text.indexOfChar ('.');
        if (dot < 0)
            return true; // not decoded at all: kept as text

        const auto declared = TextGuards::leadingInteger (text.substring (0, dot));
        juce::int64 characters = 0;
        for (auto p = text.getCharPointer() + dot + 1; ! p.isEmpty(); ++p)
            if (juce::isPositiveAndBelow ((int) *p - 43, 80))
                ++characters;

        return declared >= 0 && (juce::int64) declared <= characters * 6 / 8;
    }

    // The element offers its attributes only by index, each lookup walking the list from
    // the start; a copy is taken apart from the front instead, one step per attribute.
    bool binaryAttributesAreSound (const juce::XmlElement& root)
    {
        juce::XmlElement copy (root);
        std::vector<juce::XmlElement*> pending { &copy };
        while (! pending.empty())
        {
            auto* element = pending.back();
            pending.pop_back();

            for (;;)
            {
                const auto name = element->getAttributeName (0);
                if (name.isEmpty())
                    break;
                if (name.startsWith ("base64:") && ! binaryAttributeIsSound (element->getAttributeValue (0)))
                    return false;
                element->removeAttribute (name);
            }

            for (auto* child : element->getChildIterator())
                pending.push_back (child);
        }
        return true;
    }

    // The chunk's text, checked before the framework's XML reader sees it: the reader
    // takes the header and the length exactly as here, but it trusts the text itself.
    std::unique_ptr<juce::XmlElement> readChunkXml (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != StateXmlWriter::chunkMagic)
            return {};

        const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
        if (length <= 0)
            return {};

        const auto textBytes = juce::jmin (sizeInBytes - 8, (int) length);
        if (textBytes > PluginState::maxChunkTextBytes || ! TextGuards::isValidUtf8 (bytes + 8, (size_t) textBytes))
            return {};

        const auto text = juce::String::fromUTF8 (bytes + 8, textBytes);
        if (! TextGuards::isSafeXmlText (text))
            return {};

        auto xml = juce::parseXML (text);
        if (xml != nullptr && text.contains ("base64:") && ! binaryAttributesAreSound (*xml))
            return {};
        return xml;
    }

    // The longest value text, in characters, that a restore leaves out of its count for a
    // parameter's child. A save writes the parameter's value there as the text of a
    // double (at most about 22 characters) unless the text already holds that value as a
    // float, in which case the text stays as it came: so a longer text is counted as
    // part of what the save writes back. Written, a character takes at most ten bytes
    // (a reference), which savedStateRoom allows for.
    constexpr int longestUncountedValueText = 32;

    // What a save writes back of a restored tree, less what it writes of its own: the
    // tree without the plug-in's root keys, without each parameter's child where that
    // is a plain child as the value-tree state makes one (an id and a value, nothing
    // more), and without the value of any other child a parameter is bound to. The
    // value-tree state binds a parameter to the last child whose "id" is the
    // parameter's, whatever its type; other children with that id are written back as
    // they came. A value text longer than longestUncountedValueText is counted with its
    // child. A save adds to this only the keys, the values and such plain children,
    // whose text is bounded (savedStateRoom); and what it leaves is the same after a
    // save and a restore, so a state a host saved after a restore restores again.
    juce::ValueTree treeLessWhatASaveWrites (const juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        static const juce::Identifier idKey ("id"), valueKey ("value"), plainChildType ("PARAM");

        auto rest = tree.createCopy();
        rest.removeProperty (StateKeys::noiseProfileReady, nullptr);
        rest.removeProperty (StateKeys::noiseProfileB64, nullptr);
        rest.removeProperty (StateKeys::hissLearnCount, nullptr);
        rest.removeProperty (StateKeys::hissLearnNoiseDb, nullptr);
        for (int index = 0; index < 3; ++index)
            for (const auto& band : hissLearnBands)
                rest.removeProperty (bandKey (band, index), nullptr);

        std::vector<juce::ValueTree> bound;
        for (auto* parameter : parameters)
        {
            const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
            if (withId == nullptr)
                continue;

            juce::ValueTree child;
            for (const auto& candidate : rest)
                if (candidate.getProperty (idKey).toString() == withId->paramID)
                    child = candidate;
            if (child.isValid())
                bound.push_back (child);
        }

        for (auto& child : bound)
        {
            const auto& value = child.getProperty (valueKey);
            if (value.isBinaryData() || value.toString().length() > longestUncountedValueText)
                continue;

            bool plain = child.hasType (plainChildType) && child.getNumChildren() == 0;
            for (int i = 0; plain && i < child.getNumProperties(); ++i)
                plain = child.getPropertyName (i) == idKey || child.getPropertyName (i) == valueKey;

            if (plain)
                rest.removeChild (child, nullptr);
            else
                child.removeProperty (valueKey, nullptr);
        }
        return rest;
    }

    // The value-tree state binds each parameter to the last child whose "id" is the
    // parameter's, whatever its type, and reads its "value" with the framework's decimal
    // reader, whose exponent arithmetic overflows on an absurdly long exponent. Such a
    // value is replaced by the number it stands for (an infinity or a zero), which the
    // parameter then clamps into its range as it would have. A "nan" would pass through
    // the clamp and give the host a parameter that is no number at all: it counts as no
    // value, and the parameter takes its default.
    void makeParameterValuesReadable (juce::ValueTree& tree)
    {
        static const juce::Identifier valueKey ("value");

        for (auto child : tree)
        {
            const auto& value = child.getProperty (valueKey);
            if (! value.isString())
                continue;

            const auto text = value.toString();
            double meant = 0.0;
            if (TextGuards::decimalExponentOverflows (text.getCharPointer(), meant))
                child.setProperty (valueKey, meant, nullptr);
            else if (std::isnan (text.getDoubleValue()))
                child.removeProperty (valueKey, nullptr);
        }
    }
}

//==============================================================================
juce::String PluginState::profileToBase64 (const NoiseProfile& profile)
{
    juce::MemoryBlock block ((size_t) profileBytes);
    auto* bytes = static_cast<char*> (block.getData());

    for (size_t k = 0; k < profile.size(); ++k)
    {
        juce::uint32 bits = 0;
        std::memcpy (&bits, &profile[k], sizeof bits);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (bytes + 4 * k, &bits, sizeof bits);
    }

    return block.toBase64Encoding();
}

bool PluginState::profileFromBase64 (const juce::String& text, NoiseProfile& profile)
{
    // The count before the full stop is the block's size, and the framework allocates
    // it before decoding: only the profile's own size is worth decoding at all.
    const auto dot = text.indexOfChar ('.');
    if (dot < 0 || TextGuards::leadingInteger (text.substring (0, dot)) != profileBytes)
        return false;

    // Characters past the 2736th that the decoder counts land beyond the block and are
    // ignored; cutting them off keeps its bit position from overflowing on a huge text.
    constexpr int charactersNeeded = (profileBytes * 8 + 5) / 6;
    int counted = 0, cut = dot + 1;
    for (auto p = text.getCharPointer() + cut; ! p.isEmpty() && counted < charactersNeeded; ++p, ++cut)
        if (juce::isPositiveAndBelow ((int) *p - 43, 80))
            ++counted;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text.substring (0, cut)) || block.getSize() != (size_t) profileBytes)
        return false;

    const auto* bytes = static_cast<const char*> (block.getData());
    for (size_t k = 0; k < profile.size(); ++k)
    {
        juce::uint32 bits = 0;
        std::memcpy (&bits, bytes + 4 * k, sizeof bits);
        bits = juce::ByteOrder::swapIfBigEndian (bits);

        float v = 0.0f;
        std::memcpy (&v, &bits, sizeof v);
        profile[k] = v > 0.0f ? v : 0.0f;
    }

    return true;
}

//==============================================================================
void QuorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A copy: a save never changes the live tree (beyond the framework's flush of
    // changed parameter values into it).
    auto state = parameterState.copyState();

    // One whole profile with its matching ready flag.
    const auto pending = noiseSuppressor.readPendingProfile();

    state.setProperty (StateKeys::noiseProfileReady, pending.ready, nullptr);
    state.setProperty (StateKeys::noiseProfileB64, PluginState::profileToBase64 (pending.values), nullptr);
    state.setProperty (StateKeys::hissLearnCount, clampCount (hissLearn.count), nullptr);
    state.setProperty (StateKeys::hissLearnNoiseDb, (double) hissLearn.noiseDb, nullptr);

    for (int index = 0; index < 3; ++index)
        for (const auto& band : hissLearnBands)
            state.setProperty (bandKey (band, index), (double) (hissLearn.*band.field)[index], nullptr);

    StateXmlWriter::writeChunk (state, destData);
}

void QuorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readChunkXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameterState.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    makeParameterValuesReadable (tree);

    // The writer spells out what the reader decoded (a character of a value can take ten
    // bytes as a reference), so a chunk within the limit may save into one beyond it:
    // what a save writes back of the chunk must leave room for what it adds.
    juce::MemoryBlock rewritten;
    StateXmlWriter::writeChunk (treeLessWhatASaveWrites (tree, getParameters()), rewritten);
    if ((juce::int64) rewritten.getSize() - 9 > PluginState::maxChunkTextBytes - PluginState::savedStateRoom)
        return;

    parameterState.replaceState (tree);

    NoiseProfile profile {};
    const bool accepted = TextGuards::toBool (tree.getProperty (StateKeys::noiseProfileReady, false))
                       && PluginState::profileFromBase64 (tree.getProperty (StateKeys::noiseProfileB64, juce::String()).toString(),
                                                          profile);
    if (! accepted)
        profile.fill (0.0f);

    // Values, then the ready flag and progress, then the generation counter: the audio
    // thread picks the profile (or its absence) up at its next hand-over.
    noiseSuppressor.writePendingProfile (profile, accepted, accepted ? 1.0f : 0.0f);

    hissLearn.count = clampCount (TextGuards::toInt (tree.getProperty (StateKeys::hissLearnCount, 0)));
    hissLearn.noiseDb = TextGuards::narrowToFloat (TextGuards::toDouble (tree.getProperty (StateKeys::hissLearnNoiseDb, (double) HissLearnRecord{}.noiseDb)));

    for (int index = 0; index < 3; ++index)
        for (const auto& band : hissLearnBands)
            (hissLearn.*band.field)[index] = TextGuards::narrowToFloat (
                TextGuards::toDouble (tree.getProperty (bandKey (band, index), band.restoreDefault)));
}
