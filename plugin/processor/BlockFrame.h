#pragma once

// Constants of the block frame: the rates it runs at, and what the editor's view of the
// gates depends on.
namespace blockFrame
{
    // The rate a processor runs at until the host first prepares it (a noise-profile file
    // loaded before then is converted to this rate).
    inline constexpr double rateBeforePrepare = 48000.0;
    // A rate below this, or one that is not a finite number, is taken as this.
    inline constexpr double lowestSampleRate = 8000.0;

    // Each meter keeps this share of its last value per block (0.89999998 in single
    // precision) unless the new block's peak is higher.
    inline constexpr float meterDecay = 0.9f;
    // Gate B or Gate C counts as active on a sample whose gain lies below this (dB).
    inline constexpr float gateActiveBelowDb = -0.25f;
    // Gate A counts as active when the gain it left at the end of the block is below this.
    inline constexpr float gateAActiveBelowGain = 0.98f;
}
