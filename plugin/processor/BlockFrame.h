#pragma once

// Constants of the block frame that the editor's view of the gates depends on.
namespace blockFrame
{
    // Each meter keeps this share of its last value per block (0.89999998 in single
    // precision) unless the new block's peak is higher.
    inline constexpr float meterDecay = 0.9f;
    // Gate B or Gate C counts as active on a sample whose gain lies below this (dB).
    inline constexpr float gateActiveBelowDb = -0.25f;
    // Gate A counts as active when the gain it left at the end of the block is below this.
    inline constexpr float gateAActiveBelowGain = 0.98f;
}
