#pragma once

// Gate C: a shaped static curve with open/closed hysteresis and a level-dependent
// floor. State: the processor's gateC* members.

#include "Levels.h"
#include "ParameterLayout.h"

#include <algorithm>
#include <cmath>

// Gate C's design, each constant in the single-precision form its arithmetic uses. The
// gate and the plain reference in the tests both read these; the worked-figure tests
// carry their own numbers.
namespace gateCDesign
{
    // Threshold (dB) and the floor the second gain settles on in silence, by amount x;
    // linear between the points.
    inline constexpr float thresholdX[9] { 0.0f, 0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.95f, 1.0f };
    inline constexpr float thresholdDb[9] { -77.63f, -74.33f, -71.6506f, -62.8319f, -47.9781f,
                                            -31.7644f, -18.7488f, -14.33f, -9.68f };
    inline constexpr float floorX[10] { 0.0f, 0.1f, 0.195f, 0.25f, 0.3f, 0.35f, 0.4f, 0.5f, 0.75f, 1.0f };
    inline constexpr float floorDb[10] { -34.5f, -45.95f, -55.98f, -62.02f, -67.67f,
                                         -73.46f, -79.39f, -91.72f, -120.0f, -120.0f };
    // The amounts at which the offset tables below are given.
    inline constexpr float offsetX[5] { 0.1f, 0.25f, 0.5f, 0.75f, 0.9f };

    // Gains (dB) at the curve's knees; 0 dB from kneeD + kneeDWidthDb up, kneeG lies
    // kneeGBelowEDb under kneeE, and below kneeG the gain falls belowKneeGSlope dB per dB.
    inline constexpr float kneeDGainDb = -0.0873f;
    inline constexpr float kneeFGainDb = -0.9151f;
    inline constexpr float referenceGainDb = -6.0206f;
    inline constexpr float kneeEGainDb = -20.0f;
    inline constexpr float kneeGGainDb = -40.0f;
    inline constexpr float kneeDWidthDb = 1.0f;
    inline constexpr float kneeGBelowEDb = 12.0f;
    inline constexpr float belowKneeGSlope = 1.6f;
    // mapClamped never divides by a span narrower than this.
    inline constexpr float narrowestSpanDb = 0.000001f;

    // The floor blend runs from blendStartDb (none) down over blendWidthDb (all floor).
    inline constexpr float blendStartDb = -77.0f;
    inline constexpr float blendWidthDb = 2.5f;

    // The detector: 16 ms attack; 13.5 ms release, shortened by up to 3.7 ms as the amount
    // goes from releaseShapingFrom to 1 (the squared position). 10 * log10 of its power
    // reads levelOffsetDb low for the curve's levels; at or below silentPower the level is
    // the -120 dB floor.
    inline constexpr double attackSeconds = 0.016;
    inline constexpr float releaseMs = 13.5f;
    inline constexpr float releaseShorteningMs = 3.7f;
    inline constexpr float releaseShapingFrom = 0.5f;
    // The shaping's position runs from 0 at releaseShapingFrom to 1 at the top of the knob.
    inline constexpr float releaseShapingPerAmount = 2.0f;
    static_assert (releaseShapingPerAmount * (1.0f - releaseShapingFrom) == 1.0f);
    inline constexpr float levelOffsetDb = 3.3068f;
    inline constexpr float silentPower = 1e-14f;

    // The hold-over offsets of a close decay with 0.4 ms and drop to exactly 0 under
    // holdFloorDb, so a settled gate sits exactly on its curve.
    inline constexpr double holdDecaySeconds = 0.0004;
    inline constexpr float holdFloorDb = 0.00001f;
}

// Offset tables (dB) at gateCDesign::offsetX, read by interpolateTable5.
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

// The curve's gain (dB) at level e. Taken on every sample with the gate on: inline.
inline float gateCCurveDb (float e, const GateCCurveShape& s) noexcept
{
    using namespace gateCDesign;
    const float kneeD1 = s.kneeD + kneeDWidthDb;
    if (e >= kneeD1)
        return 0.0f;
    if (e >= s.kneeD)
        return mapClamped (e, s.kneeD, kneeDGainDb, kneeD1, 0.0f);
    if (e >= s.kneeF)
        return mapClamped (e, s.kneeF, kneeFGainDb, s.kneeD, kneeDGainDb);
    if (e >= s.reference)
        return mapClamped (e, s.reference, referenceGainDb, s.kneeF, kneeFGainDb);
    if (e >= s.kneeE)
        return mapClamped (e, s.kneeE, kneeEGainDb, s.reference, referenceGainDb);
    if (e >= s.kneeG)
        return mapClamped (e, s.kneeG, kneeGGainDb, s.kneeE, kneeEGainDb);
    return std::max ((e - s.kneeG) * belowKneeGSlope + kneeGGainDb, levelFloorDb);
}

// The curve value v blended toward the floor below the blend's start, at level e.
inline float gateCBlendWithFloorDb (float v, float e, float floor) noexcept
{
    using namespace gateCDesign;
    // Above the blend's start u is 0 whatever the quotient: no division.
    const float u = e >= blendStartDb ? 0.0f : std::clamp ((blendStartDb - e) / blendWidthDb, 0.0f, 1.0f);
    const float s = (3.0f - (u + u)) * (u * u);
    return std::clamp ((floor - v) * s + v, levelFloorDb, 0.0f);
}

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

    float attack = 0.0f;
    float release = 0.0f;     // shortened toward its shortest at x = 1
    float attackInput = 0.0f;  // 1 - attack: the weight of the new input
    float releaseInput = 0.0f; // 1 - release
    float holdDecay = 0.0f;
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

// The block coefficients for an amount at a rate (what prepareGateCBlock makes).
GateCBlockCoefficients gateCBlockCoefficients (float amount, double sampleRate) noexcept;

// Gate C's state as one value, so a run of samples keeps it in registers.
struct GateCState
{
    float levelPower, gain1Db, gain2Db;
    bool open;
    float hold1Db, hold2Db;
};

// The steps of one sample after the level detector, given the level e in dB.
inline void gateCFollowLevel (GateCState& s, float e, float amount, const GateCBlockCoefficients& b) noexcept
{
    if (amount <= amountOffAtOrBelow)
    {
        // Off: the gains pass, but the open/closed state keeps following the level so
        // that switching the gate on continues from where the signal is.
        s.gain1Db = s.gain2Db = 0.0f;
        s.open = e > b.offThresholdDb;
        s.hold1Db = s.hold2Db = 0.0f;
        return;
    }

    const bool wasOpen = s.open;
    if (! wasOpen)
        s.open = e >= b.openingLevelDb;
    else
        s.open = ! (e <= b.closingLevelDb);

    const GateCCurveShape& shape = s.open ? b.openShape : b.closedShape;
    const float curve1 = gateCCurveDb (e, shape);
    const float curve2 = gateCBlendWithFloorDb (curve1, e, b.floorDb);

    if (wasOpen && ! s.open)
    {
        // Closing: both gains carry on from the open curve and relax onto the closed
        // one, so the close does not step.
        const float open1 = gateCCurveDb (e, b.openShape);
        s.hold1Db += open1 - curve1;
        s.hold2Db += gateCBlendWithFloorDb (open1, e, b.floorDb) - curve2;
    }

    s.gain1Db = std::clamp (curve1 + s.hold1Db, levelFloorDb, 0.0f);
    s.gain2Db = std::clamp (curve2 + s.hold2Db, levelFloorDb, 0.0f);

    s.hold1Db *= b.holdDecay;
    s.hold2Db *= b.holdDecay;
    if (std::abs (s.hold1Db) < gateCDesign::holdFloorDb)
        s.hold1Db = 0.0f;
    if (std::abs (s.hold2Db) < gateCDesign::holdFloorDb)
        s.hold2Db = 0.0f;
}

// One step of Gate C's level detector (the smoothed square of the peak input), given the
// block's coefficients. Both candidates are formed and one is kept, so the next step
// waits on two operations rather than on the comparison.
inline float gateCNextLevelPower (float levelPower, float peak, const GateCBlockCoefficients& b) noexcept
{
    const float p = boundedPower (peak * peak);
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
