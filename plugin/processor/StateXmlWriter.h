#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Writes a value tree as the framework's XML state chunk: the bytes that
// juce::AudioProcessor::copyXmlToBinary gives for juce::ValueTree::createXml, in time
// linear in the tree's size. One difference: of a repeated property name, the first
// value is written, which is the value the tree reads. The framework builds the element one attribute at a time,
// each time searching the attributes set so far for the same name, which takes minutes
// for a tree that a restored chunk gave a hundred thousand properties.
namespace StateXmlWriter
{
    // "VC2!" read as a little-endian 32-bit number: the framework's XML chunk magic, the
    // first four bytes of every chunk written and read.
    inline constexpr juce::uint32 chunkMagic = 0x21324356;

    void writeChunk (const juce::ValueTree& tree, juce::MemoryBlock& destData);
}
