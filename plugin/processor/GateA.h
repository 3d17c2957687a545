#pragma once

// Gate A: an envelope gate above a first-order 40 Hz split (the part below always
// passes). Its state lives in the processor as the gateA* members; its code is here
// and in GateA.cpp.

// Gate A's design, each constant in the single-precision form its arithmetic uses.
namespace gateADesign
{
    // Threshold (dB) = thresholdSpanDb * amount - thresholdBaseDb.
    inline constexpr float thresholdSpanDb = 80.0f;
    inline constexpr float thresholdBaseDb = 85.0f;

    // The detector hears twice the mono mix through a high-pass; the gain is smoothed by
    // a low-pass; below the split the signal always passes.
    inline constexpr float detectorMixGain = 2.0f;
    inline constexpr float detectorHighPassHz = 100.0f;
    inline constexpr float gainSmootherHz = 160.0f;
    inline constexpr float splitHz = 40.0f;

    // The envelope rises 90 % of the way to a steady level in riseSeconds and falls by
    // 20 dB in fallSeconds (factors 10^(-1 / (tau * rate))).
    inline constexpr float riseSeconds = 0.05f;
    inline constexpr float fallSeconds = 0.1f;

    // An envelope below this is dropped to exactly 0 on the next check, every
    // envelopeCheckInterval samples counted across blocks, so the lowest thresholds do
    // not keep a vanishing tail open forever.
    inline constexpr float envelopeFloor = 0.00001f;
    inline constexpr int envelopeCheckInterval = 32;
}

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
