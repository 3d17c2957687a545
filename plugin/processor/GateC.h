#pragma once

// Gate C: a shaped static curve with open/closed hysteresis and a level-dependent
// floor. State: the processor's gateC* members.

// Offset tables (dB) at x = 0.1, 0.25, 0.5, 0.75, 0.9, read by interpolateTable5.
// A lifts the closed curve's reference level above the threshold; the others place
// the knees relative to the reference level, for the open (o) or closed (c) curve.
inline constexpr float gateCShiftA[5] { 1.0616f, 1.1679f, 1.1679f, 1.1679f, 1.1572f };
inline constexpr float gateCKneeEo[5] { -7.5225f, -13.175f, -12.1656f, -10.8056f, -9.2969f };
inline constexpr float gateCKneeEc[5] { -7.3844f, -13.1538f, -12.155f, -10.8056f, -9.2756f };
inline constexpr float gateCKneeFo[5] { 5.5994f, 5.4613f, 5.0788f, 4.5688f, 4.0588f };
inline constexpr float gateCKneeFc[5] { 5.5994f, 5.3231f, 4.9194f, 4.3775f, 3.8569f };
inline constexpr float gateCKneeDo[5] { 7.8094f, 7.5438f, 6.97f, 6.205f, 5.4931f };
inline constexpr float gateCKneeDc[5] { 7.3206f, 6.9806f, 6.4494f, 5.7375f, 5.0894f };

// Threshold shown on the GATE C knob (-77.63 dB at 0, -9.68 dB at 1).
float gateCThresholdDb (float x) noexcept;
// Level (dB) the second gain settles on in silence: -34.5 dB at 0, -120 dB from 0.75.
float gateCFloorDb (float x) noexcept;
float interpolateTable5 (float x, const float (&table)[5]) noexcept;
float mapClamped (float level, float lo, float outLo, float hi, float outHi) noexcept;
float gateCCurveDb (float levelDb, float x, bool open) noexcept;
float gateCCurveWithFloorDb (float levelDb, float x, bool open) noexcept;

// Where the static curve bends, for one amount and one hysteresis state. The curve
// runs linearly in dB through 0 dB at kneeD + 1, -0.0873 dB at kneeD, -0.9151 dB at
// kneeF, -6.0206 dB at reference, -20 dB at kneeE and -40 dB at kneeG.
struct GateCCurveShape
{
    float reference = 0.0f;
    float kneeD = 0.0f;
    float kneeF = 0.0f;
    float kneeE = 0.0f;
    float kneeG = 0.0f;
};

GateCCurveShape gateCCurveShape (float x, bool open) noexcept;
float gateCCurveDb (float levelDb, const GateCCurveShape& shape) noexcept;
// The curve value v blended toward the floor below -77 dB.
float gateCBlendWithFloorDb (float curveDb, float levelDb, float floorDb) noexcept;

// Levels of the hysteresis: a closed gate opens at or above the opening level (where
// the closed curve reaches -0.9151 dB), an open one closes at or below the closing
// level (where the open curve reaches -20 dB).
float gateCOpeningLevelDb (float x) noexcept;
float gateCClosingLevelDb (float x) noexcept;

// Everything that depends only on the rate and the amount, made once per block.
struct GateCBlockCoefficients
{
    bool prepared = false;
    float amount = 0.0f;
    double sampleRate = 0.0;

    float attack = 0.0f;      // 16 ms
    float release = 0.0f;     // 13.5 ms, shortened toward 9.8 ms above x = 0.5
    float attackInput = 0.0f;  // 1 - attack: the weight of the new input
    float releaseInput = 0.0f; // 1 - release
    float holdDecay = 0.0f;   // 0.4 ms
    float openingLevelDb = 0.0f;
    float closingLevelDb = 0.0f;
    float floorDb = 0.0f;
    GateCCurveShape openShape;
    GateCCurveShape closedShape;

    // With the gate off only the open flag follows the level (above the threshold at 0
    // or not). Detector powers below the first bound are surely under that threshold,
    // above the second surely over it, so the level's logarithm is only formed in
    // between; the 0.1 % margin (0.004 dB) is far beyond the rounding of the level.
    // With the gate on, a level above loudLevelDb leaves it open with both gains at 0 dB
    // whatever the exact level; detector powers above the bound (0.1 % over it) surely
    // give such a level, and loudLevelDb stands in for it without a logarithm.
    float loudLevelDb = 0.0f;
    float onPowerSurelyLoud = 0.0f;

    float offThresholdDb = 0.0f;
    float offPowerSurelyClosed = 0.0f;
    float offPowerSurelyOpen = 0.0f;
};

// Far above any real signal (+300 dB); a NaN counts as silence. Keeps a bad sample from
// leaving Gate C's detector infinite or NaN for good.
inline float gateCBoundedPower (float p) noexcept
{
    if (p <= 1e30f)
        return p;
    return p > 1e30f ? 1e30f : 0.0f;
}

// One step of Gate C's level detector (the smoothed square of the peak input), given the
// block's coefficients. Both candidates are formed and one is kept, so the next step
// waits on two operations rather than on the comparison.
inline float gateCNextLevelPower (float levelPower, float peak, const GateCBlockCoefficients& b) noexcept
{
    const float p = gateCBoundedPower (peak * peak);
    const float rising = b.attack * levelPower + b.attackInput * p;
    const float falling = b.release * levelPower + b.releaseInput * p;
    return p > levelPower ? rising : falling;
}

// Gate C's level detector on its own, as it runs while the gate is off: nothing waits on
// it then, so another loop over the same peak inputs can step it where it costs next to
// nothing (Gate B's loop does, waiting as it does on its springs).
struct GateCLevelFollower
{
    float levelPower = 0.0f;
    const GateCBlockCoefficients* coefficients = nullptr;

    void step (float peak) noexcept { levelPower = gateCNextLevelPower (levelPower, peak, *coefficients); }
};
