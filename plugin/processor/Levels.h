#pragma once

#include "FloatMath.h"
#include <cmath>

// Levels are handled in dB with a floor of -120 dB.
inline constexpr float levelFloorDb = -120.0f;

// dB to gain, 0 at or below the floor. 0.115129255 is ln 10 / 20 rounded to single
// precision; the gates and the frame rely on this exact form.
inline float dbToGain (float db) noexcept
{
    if (db <= levelFloorDb)
        return 0.0f;
    return floatmath::exp (db * 0.115129255f);
}

// Per-sample smoothing coefficient for a time constant of tau seconds:
// tau * sampleRate in double, rounded to single, then the division and the
// exponential in single precision.
inline float timeConstantCoefficient (double tauSeconds, double sampleRate) noexcept
{
    const auto samples = static_cast<float> (tauSeconds * sampleRate);
    return floatmath::exp (-1.0f / samples);
}
