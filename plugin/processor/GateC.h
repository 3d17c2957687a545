#pragma once

// Gate C: a shaped static curve with open/closed hysteresis and a level-dependent
// floor. State: the processor's gateC* members.

// Threshold shown on the GATE C knob (-77.63 dB at 0, -9.68 dB at 1).
float gateCThresholdDb (float x) noexcept;
float gateCFloorDb (float x) noexcept;
float interpolateTable5 (float x, const float (&table)[5]) noexcept;
float mapClamped (float level, float lo, float outLo, float hi, float outHi) noexcept;
float gateCCurveDb (float levelDb, float x, bool open) noexcept;
float gateCCurveWithFloorDb (float levelDb, float x, bool open) noexcept;

// Coefficients that depend only on the rate and the amount, made once per block.
struct GateCBlockCoefficients
{
};
