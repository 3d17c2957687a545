#pragma once

#include <juce_core/juce_core.h>

#include "NoiseSuppressor.h"

// Keys of the saved state's root attributes, next to the parameter IDs of the
// "PARAM" children. Like the parameter IDs they are what hosts keep in their projects:
// a renamed key loses the stored profile and the hiss-learn values.
namespace StateKeys
{
    inline constexpr const char* noiseProfileReady = "noiseProfileReady";
    inline constexpr const char* noiseProfileB64   = "noiseProfileB64";
    inline constexpr const char* hissLearnCount    = "hissLearnCount";
    inline constexpr const char* hissLearnNoiseDb  = "hissLearnNoiseDb";

    // Per-index keys: the prefix followed by the index as one decimal digit.
    inline constexpr const char* hissLearnFreq  = "hissLearnFreq";
    inline constexpr const char* hissLearnQ     = "hissLearnQ";
    inline constexpr const char* hissLearnDepth = "hissLearnDepth";
    inline constexpr const char* hissLearnPeak  = "hissLearnPeak";
}

namespace PluginState
{
    // The most text a chunk may carry to be read at all: the plug-in's own chunk is about
    // 3.5 KB. Past this, a chunk is refused like one that does not parse, before it is
    // parsed. The framework spends about a microsecond and a few hundred bytes on every
    // element and attribute it reads, so a forged chunk at this size still restores and
    // saves in milliseconds.
    inline constexpr int maxChunkTextBytes = 64 * 1024;

    // What a save may add to a restored tree: the sixteen root keys with the profile's
    // text and a child with its value for every parameter (about 3.7 KB), with room to
    // spare. A chunk is taken only when what a save writes back of its tree, with this
    // much more, stays within maxChunkTextBytes, so that what a host saves after a
    // restore restores again.
    inline constexpr int savedStateRoom = 8 * 1024;

    // The profile's memory image: 513 little-endian float32 values.
    inline constexpr int profileBytes = noiseProfileBins * 4;

    // The framework's base-64 text of the profile's memory image ("2052." and 2736 characters).
    juce::String profileToBase64 (const NoiseProfile& profile);

    // Reads a stored profile text: true with the 513 values when it decodes to exactly the
    // profile's size. Negative values, negative zero and NaN come back as +0.
    bool profileFromBase64 (const juce::String& text, NoiseProfile& profile);
}
