#pragma once

#include <juce_core/juce_core.h>

#include "BlockFrame.h"
#include "NoiseSuppressor.h"

// The noise-profile file format: one JSON object with the members format, version,
// fftSize, sampleRate and power (513 mean powers), written in that order.
namespace NoiseProfileJson
{
    inline constexpr const char* formatName = "Quorvane Noise Profile";

    // Numbers carry at most this many decimals (at least 11 significant digits, more
    // than a float needs to come back bit for bit).
    inline constexpr int maxDecimalPlaces = 15;

    // The sample rates a file may name: from the lowest rate the processor runs at to
    // the highest a host offers.
    inline constexpr double lowestFileRate = blockFrame::lowestSampleRate;
    inline constexpr double highestFileRate = 384000.0;

    // A double as the file writes it: exponent notation with 15 decimals at magnitudes
    // of 1e6 and above or 1e-5 and below, else up to 15 decimals without trailing zeros
    // (one kept after the point). Non-finite values have no JSON form and give "null".
    juce::String formatDouble (double value);

    // The multi-line layout: two spaces per level, CRLF line breaks, no break at the end.
    juce::String toText (const juce::var& document);

    // The most a profile file may hold to be read at all: a file the plug-in writes is at
    // most about 15 KB. The framework's JSON reader takes time that grows with the
    // square of an object's member count, and memory many times the text's size.
    inline constexpr juce::int64 maxFileBytes = 128 * 1024;

    // A profile file's text as the framework reads a text file (UTF-16 after its
    // byte-order mark, else UTF-8), or empty when the file is missing, unreadable,
    // empty, not a file of its own (a named pipe, a device, a folder), larger than
    // maxFileBytes or not well-formed UTF-8: the import refuses empty text as not a
    // profile. Only the size allows is ever read, and a read never waits on a pipe.
    juce::String readFileText (const juce::File& file);

    // Moves a profile made at fileRate onto the bins of processorRate by linear
    // interpolation; bins above the file's highest bin become 0. Rates less than 0.5 Hz
    // apart count as equal and copy the profile unchanged (the result is then false).
    bool convertRate (const NoiseProfile& fileProfile, double fileRate, double processorRate, NoiseProfile& result);
}
