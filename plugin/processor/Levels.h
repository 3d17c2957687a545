#pragma once

#include "FloatMath.h"
#include <cmath>

// Levels are handled in dB with a floor of -120 dB, a gain of 10^(-120 / 20).
inline constexpr float levelFloorDb = -120.0f;
inline constexpr float levelFloorGain = 0.000001f;

// A detector's power is kept at or below this, far above any real signal (+300 dB), and
// a NaN counts as silence: a bad sample then cannot leave a detector infinite or NaN for
// good.
inline constexpr float powerCeiling = 1e30f;

// A power this much below (or above) a bound lies surely below (or above) it, whatever
// the rounding of the level in dB formed from it: 0.1 %, about 0.004 dB, far beyond that
// rounding. The gates use these to skip a logarithm whose outcome is certain.
inline constexpr double surelyBelowFactor = 0.999;
inline constexpr double surelyAboveFactor = 1.001;

inline float boundedPower (float p) noexcept
{
    if (p <= powerCeiling)
        return p;
    return p > powerCeiling ? powerCeiling : 0.0f;
}

// ln 10 / 20 rounded to single precision: dB to gain is exp (dB times this). The gates
// and the frame rely on this exact form.
inline constexpr float dbToGainExponentScale = 0.115129255f;

// dB to gain, 0 at or below the floor.
inline float dbToGain (float db) noexcept
{
    if (db <= levelFloorDb)
        return 0.0f;
    return floatmath::exp (db * dbToGainExponentScale);
}

// Per-sample smoothing coefficient for a time constant of tau seconds:
// tau * sampleRate in double, rounded to single, then the division and the
// exponential in single precision.
inline float timeConstantCoefficient (double tauSeconds, double sampleRate) noexcept
{
    const auto samples = static_cast<float> (tauSeconds * sampleRate);
    return floatmath::exp (-1.0f / samples);
}
