#pragma once

// Gate B: a downward gate whose gain is the larger of a fast RMS-driven path and a
// slow path driven by a modelled level. State: the processor's gateB* members.

// Threshold shown on the GATE B knob: -61.59 dB at 0, -48.9655 at 0.35, -25.52 at 1.
float gateBThresholdDb (float amount) noexcept;

// The static law: (level - threshold) * slope, clamped to -120..0 dB.
float clampDb (float levelDb, float thresholdDb, float slope) noexcept;

// Coefficients that depend only on the rate and the amount, made once per block.
struct GateBBlockCoefficients
{
};
