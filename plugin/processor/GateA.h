#pragma once

// Gate A: an envelope gate above a first-order 40 Hz split (the part below always
// passes). Its state lives in the processor as the gateA* members; its code is here
// and in GateA.cpp.

// Coefficients of a first-order bilinear-transform filter.
struct OnePoleFilter
{
    float b0 = 0.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
};

// Threshold shown on the GATE A knob and used by the gate: -85 dB at 0, -5 dB at 1.
float gateAThresholdDb (float amount) noexcept;

OnePoleFilter onePoleHighPassCoefficients (double sampleRate, float cutoffHz) noexcept;
OnePoleFilter onePoleLowPassCoefficients (double sampleRate, float cutoffHz) noexcept;

// One step of a first-order filter; updates the memory pair in place.
float onePoleStep (float x, float& x1, float& y1, const OnePoleFilter& f) noexcept;
