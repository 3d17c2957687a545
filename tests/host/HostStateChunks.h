#pragma once

// The saved state as a host stores it: the framework's host hands out its own XML with
// the component state as base-64 text in an "IComponent" element, and the component
// state is the plug-in's chunk (magic, length L, L bytes, a terminating 0) followed by
// the wrapper's trailer ending in "JUCEPrivateData". These take those layers apart and
// put them back together, so tests can edit the chunk and keep the trailer.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace quorvane_host
{
    inline juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());
        return component;
    }

    inline juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* element = xml->getChildByName ("IComponent");
        element->deleteAllTextElements();
        element->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    // The size of the plug-in's chunk at the start of a component state, at most the
    // state's own size; 0 when the state is too short to hold one.
    inline size_t chunkSizeOf (const juce::MemoryBlock& component)
    {
        if (component.getSize() < 9)
            return 0;
        const auto declared = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4) + 9;
        return std::min (declared, component.getSize());
    }

    inline std::unique_ptr<juce::XmlElement> chunkXmlOf (const juce::MemoryBlock& component)
    {
        return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) chunkSizeOf (component));
    }

    // The component state with the chunk replaced and the wrapper's trailer kept.
    inline juce::MemoryBlock withChunk (const juce::MemoryBlock& component, const juce::MemoryBlock& chunk)
    {
        const auto oldChunk = chunkSizeOf (component);
        juce::MemoryBlock result (chunk);
        result.append (static_cast<const char*> (component.getData()) + oldChunk, component.getSize() - oldChunk);
        return result;
    }

    // The component's chunk after an edit of its XML.
    inline juce::MemoryBlock editedChunk (const juce::MemoryBlock& component, const std::function<void (juce::XmlElement&)>& edit)
    {
        auto xml = chunkXmlOf (component);
        edit (*xml);
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
        return chunk;
    }

    // A noise profile, 513 bin powers, as the framework's base-64 text of their
    // little-endian bytes.
    inline juce::String profileText (const std::function<float (int)>& powerOfBin)
    {
        juce::MemoryBlock block (2052, true);
        for (int k = 0; k < 513; ++k)
        {
            const float v = powerOfBin (k);
            juce::uint32 bits = 0;
            std::memcpy (&bits, &v, 4);
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (static_cast<char*> (block.getData()) + 4 * k, &bits, 4);
        }
        return block.toBase64Encoding();
    }
}
