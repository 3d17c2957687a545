#pragma once

// Gate B: a downward gate whose gain is the larger of a fast RMS-driven path and a
// slow path driven by a modelled level. State: the processor's gateB* members.

#include "Levels.h"

// Gate B's design, each constant written in the single-precision form its arithmetic
// uses. The gate and its plain reference in the tests both read these; the worked-figure
// tests carry their own numbers.
namespace gateBDesign
{
    // Threshold (dB) = thresholdSpanDb * amount - thresholdBaseDb + thresholdTrimDb,
    // evaluated in that order; slope = amount * slopePerAmount + slopeAtZero.
    inline constexpr float thresholdSpanDb = 36.07f;
    inline constexpr float thresholdBaseDb = 62.45f;
    inline constexpr float thresholdTrimDb = 0.86f;
    inline constexpr float slopePerAmount = 0.0395f;
    inline constexpr float slopeAtZero = 0.9358f;

    // The detectors: smoothed squares of the RMS and peak inputs. Their levels never fall
    // under -300 dB; the reset power is -120 dB.
    inline constexpr float detectorResetPower = 1e-12f;
    inline constexpr float detectorFloorPower = 1e-30f;
    inline constexpr double detectorAttackSeconds = 0.00005;
    inline constexpr double rmsReleaseSeconds = 0.004;
    inline constexpr double peakReleaseSeconds = 0.00075;

    // Fast smoother of the target: 4.5 ms, quicker by 6 % per dB of a rise beyond 16 dB,
    // never under 1.8 ms. The times are single-precision values widened to double.
    inline constexpr float fastSeconds = 0.0045f;
    inline constexpr float fastShortestSeconds = 0.0018f;
    inline constexpr float fastRiseKneeDb = 16.0f;
    inline constexpr float fastRiseSpeedUpPerDb = 0.06f;

    // Fast-path spring, 24 rad/s: well damped on the way down, bouncy on the way up.
    // Damping terms are ratio * 2 * natural frequency, folded from the left.
    inline constexpr float fastSpringRadiansPerSecond = 24.0f;
    inline constexpr float fastSpringStiffness = fastSpringRadiansPerSecond * fastSpringRadiansPerSecond;
    inline constexpr float fastSpringDampingRatioDown = 2.0f;
    inline constexpr float fastSpringDampingRatioUp = 0.55f;
    inline constexpr float fastSpringDampingDown = fastSpringDampingRatioDown * 2.0f * fastSpringRadiansPerSecond;
    inline constexpr float fastSpringDampingUp = fastSpringDampingRatioUp * 2.0f * fastSpringRadiansPerSecond;

    // Fast path = smootherWeight * smoother - springWeight * spring. The spring's weight
    // is 1.4 - 1 in single precision (0.39999998), not the float nearest 0.4.
    inline constexpr float fastPathSmootherWeight = 1.4f;
    inline constexpr float fastPathSpringWeight = fastPathSmootherWeight - 1.0f;

    // Presence of a level in the window thr - 6 .. thr + 6 dB: counts above the epsilon.
    inline constexpr float presenceWindowBelowDb = 6.0f;
    inline constexpr float presenceWindowWidthDb = 12.0f;
    inline constexpr float presenceEpsilon = 0.001f;
    // The presence follower (70 ms) and the decay of the whole model (40 ms), single-
    // precision values widened to double.
    inline constexpr float presenceFollowSeconds = 0.07f;
    inline constexpr float presenceDecaySeconds = 0.04f;
    // Presence spring: 40 rad/s, damping ratio 0.27.
    inline constexpr float presenceSpringRadiansPerSecond = 40.0f;
    inline constexpr float presenceSpringStiffness = presenceSpringRadiansPerSecond * presenceSpringRadiansPerSecond;
    inline constexpr float presenceSpringDamping = 0.27f * 2.0f * presenceSpringRadiansPerSecond;

    // The modelled level lies this far above the RMS level:
    // ((smoothedDb * smoothed + baseDb) - springDb * spring) + velocityDb * (velocity / 40).
    inline constexpr float modelLiftSmoothedDb = 88.905f;
    inline constexpr float modelLiftBaseDb = 29.445f;
    inline constexpr float modelLiftSpringDb = 61.308f;
    inline constexpr float modelLiftVelocityDb = 86.673f;
    inline constexpr float modelCeilingDb = 24.0f;
    // Without presence the modelled level falls toward the RMS level at most this fast.
    inline constexpr float modelFallDbPerSecond = 1600.0f;

    // Slow-path spring, 150 rad/s, overdamped on the way down so it never undershoots.
    inline constexpr float slowSpringRadiansPerSecond = 150.0f;
    inline constexpr float slowSpringStiffness = slowSpringRadiansPerSecond * slowSpringRadiansPerSecond;
    inline constexpr float slowSpringDampingRatioDown = 1.3f;
    inline constexpr float slowSpringDampingRatioUp = 1.0f;
    inline constexpr float slowSpringDampingDown = slowSpringDampingRatioDown * 2.0f * slowSpringRadiansPerSecond;
    inline constexpr float slowSpringDampingUp = slowSpringDampingRatioUp * 2.0f * slowSpringRadiansPerSecond;
}

// Threshold shown on the GATE B knob: -61.59 dB at 0, -48.9655 at 0.35, -25.52 at 1.
float gateBThresholdDb (float amount) noexcept;

// Slope of the static law: 0.9358 at 0, 0.949625 at 0.35, 0.9753 at 1.
float gateBSlope (float amount) noexcept;

// The static law: (level - threshold) * slope, clamped to -120..0 dB.
float clampDb (float levelDb, float thresholdDb, float slope) noexcept;

// Everything that depends only on the rate and the amount, made once per block.
struct GateBBlockCoefficients
{
    bool prepared = false;
    float amount = 0.0f;
    double sampleRate = 0.0;

    float thresholdDb = 0.0f;
    float slope = 0.0f;
    float windowLowDb = 0.0f;     // threshold - 6 dB: bottom of the presence window
    float sampleRateF = 0.0f;     // the rate in single precision, for the per-second terms
    float modelFallDb = 0.0f;     // the modelled level's fastest fall, per sample

    // c (tau) for the time constants of gateBDesign.
    float attack = 0.0f;          // both detectors
    float rmsRelease = 0.0f;
    float peakRelease = 0.0f;
    float fastDefault = 0.0f;     // falls, and rises up to the knee
    float fastShortest = 0.0f;    // the floor for large rises
    float presenceFollow = 0.0f;
    float presenceDecay = 0.0f;
    // 1 - c for the coefficients above, as the smoothers use them.
    float attackGain = 0.0f;
    float rmsReleaseGain = 0.0f;
    float peakReleaseGain = 0.0f;
    float fastDefaultGain = 0.0f;
    float presenceFollowGain = 0.0f;
    float presenceDecayGain = 0.0f;
    // The RMS level's presence in the window is above its epsilon exactly when the
    // level lies at least this far above the window's bottom.
    float presentAboveWindowDb = 0.0f;

    // Peak powers below the first bound sit surely under the presence window (q = 0),
    // above the second surely over it (q = 1): the peak level's logarithm is then not
    // needed. The bounds keep a margin of 0.1 % (0.004 dB), far beyond the rounding of
    // the level, so the skipped cases are exactly those with that answer.
    float peakPowerSurelyBelowWindow = 0.0f;
    float peakPowerSurelyAboveWindow = 0.0f;
    // The RMS level of a power at or below the -300 dB floor.
    float floorLevelDb = 0.0f;
    // RMS powers above rmsPowerSurelyLoud give a level above loudLevelDb (0.01 dB over
    // the top of the presence window, with the same 0.1 % margin): the static law is
    // then 0 dB and qr is 1 whatever the exact level, and the modelled level is usually
    // clamped to its ceiling, so the level's logarithm is only formed when it is not.
    float rmsPowerSurelyLoud = 0.0f;
    float loudLevelDb = 0.0f;
};
