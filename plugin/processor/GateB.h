#pragma once

// Gate B: a downward gate whose gain is the larger of a fast RMS-driven path and a
// slow path driven by a modelled level. State: the processor's gateB* members.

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
    float modelFallDb = 0.0f;     // 1600 dB per second, per sample

    float attack = 0.0f;          // 50 us, both detectors
    float rmsRelease = 0.0f;      // 4 ms
    float peakRelease = 0.0f;     // 0.75 ms
    float fastDefault = 0.0f;     // 4.5 ms: falls and rises up to 16 dB
    float fastShortest = 0.0f;    // 1.8 ms: the floor for large rises
    float presenceFollow = 0.0f;  // 70 ms
    float presenceDecay = 0.0f;   // 40 ms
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
