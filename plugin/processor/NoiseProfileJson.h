#pragma once

#include <juce_core/juce_core.h>

#include "NoiseSuppressor.h"

// The noise-profile file format: one JSON object with the members format, version,
// fftSize, sampleRate and power (513 mean powers), written in that order.
namespace NoiseProfileJson
{
    inline constexpr const char* formatName = "Quorvane Noise Profile";

    // Numbers carry at most this many decimals (at least 11 significant digits, more
    // than a float needs to come back bit for bit).
    inline constexpr int maxDecimalPlaces = 15;

    // A double as the file writes it: exponent notation with 15 decimals at magnitudes
    // of 1e6 and above or 1e-5 and below, else up to 15 decimals without trailing zeros
    // (one kept after the point). Non-finite values have no JSON form and give "null".
    juce::String formatDouble (double value);

    // The multi-line layout: two spaces per level, CRLF line breaks, no break at the end.
    juce::String toText (const juce::var& document);

    // Moves a profile made at fileRate onto the bins of processorRate by linear
    // interpolation; bins above the file's highest bin become 0. Rates less than 0.5 Hz
    // apart count as equal and copy the profile unchanged (the result is then false).
    bool convertRate (const NoiseProfile& fileProfile, double fileRate, double processorRate, NoiseProfile& result);
}
