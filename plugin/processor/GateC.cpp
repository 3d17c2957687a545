#include "QuorvaneAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float gateCOffAmount = 0.0001f;

    constexpr float thresholdX[9] { 0.0f, 0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.95f, 1.0f };
    constexpr float thresholdDb[9] { -77.63f, -74.33f, -71.6506f, -62.8319f, -47.9781f,
                                     -31.7644f, -18.7488f, -14.33f, -9.68f };

    constexpr float floorX[10] { 0.0f, 0.1f, 0.195f, 0.25f, 0.3f, 0.35f, 0.4f, 0.5f, 0.75f, 1.0f };
    constexpr float floorDb[10] { -34.5f, -45.95f, -55.98f, -62.02f, -67.67f,
                                  -73.46f, -79.39f, -91.72f, -120.0f, -120.0f };

    constexpr float offsetX[5] { 0.1f, 0.25f, 0.5f, 0.75f, 0.9f };

    // Gains (dB) at the curve's knees.
    constexpr float kneeDGainDb = -0.0873f;
    constexpr float kneeFGainDb = -0.9151f;
    constexpr float referenceGainDb = -6.0206f;
    constexpr float kneeEGainDb = -20.0f;
    constexpr float kneeGGainDb = -40.0f;

    // The floor blend runs from -77 dB (none) to -79.5 dB (all floor).
    constexpr float blendStartDb = -77.0f;
    constexpr float blendWidthDb = 2.5f;

    // 10 * log10 of the detector's power reads 3.3068 dB low for the curve's levels.
    constexpr float levelOffsetDb = 3.3068f;
    constexpr float silentPower = 1e-14f;

    constexpr float holdFloorDb = 0.00001f;

    // Far above any real signal (+300 dB); a NaN counts as silence. Keeps a bad sample
    // from leaving the detector infinite or NaN for good.
    inline float boundedPower (float p) noexcept
    {
        if (p <= 1e30f)
            return p;
        return p > 1e30f ? 1e30f : 0.0f;
    }

    // Linear interpolation on the segment whose upper point is the first table point at
    // or above x; the end values outside the table.
    template <int N>
    float interpolate (float x, const float (&xs)[N], const float (&ys)[N]) noexcept
    {
        if (! (x > xs[0]))
            return ys[0];
        if (x >= xs[N - 1])
            return ys[N - 1];
        int k = 1;
        while (xs[k] < x)
            ++k;
        const float x0 = xs[k - 1], x1 = xs[k], y0 = ys[k - 1], y1 = ys[k];
        return (x - x0) / (x1 - x0) * (y1 - y0) + y0;
    }
}

float gateCThresholdDb (float x) noexcept { return interpolate (x, thresholdX, thresholdDb); }
float gateCFloorDb (float x) noexcept { return interpolate (x, floorX, floorDb); }
float interpolateTable5 (float x, const float (&table)[5]) noexcept { return interpolate (x, offsetX, table); }

float mapClamped (float level, float lo, float outLo, float hi, float outHi) noexcept
{
    const float t = std::clamp ((level - lo) / std::max (hi - lo, 0.000001f), 0.0f, 1.0f);
    return (outHi - outLo) * t + outLo;
}

GateCCurveShape gateCCurveShape (float x, bool open) noexcept
{
    const float threshold = gateCThresholdDb (x);
    GateCCurveShape s;
    s.reference = open ? threshold : interpolateTable5 (x, gateCShiftA) + threshold;
    const float e = interpolateTable5 (x, open ? gateCKneeEo : gateCKneeEc);
    const float f = interpolateTable5 (x, open ? gateCKneeFo : gateCKneeFc);
    const float d = interpolateTable5 (x, open ? gateCKneeDo : gateCKneeDc);
    s.kneeD = d + s.reference;
    s.kneeF = f + s.reference;
    s.kneeE = e + s.reference;
    s.kneeG = s.kneeE - 12.0f;
    return s;
}

float gateCCurveDb (float e, const GateCCurveShape& s) noexcept
{
    const float kneeD1 = s.kneeD + 1.0f;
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
    // 1.6 dB of gain per dB of level below the -40 dB knee.
    return std::max ((e - s.kneeG) * 1.6f - 40.0f, levelFloorDb);
}

float gateCCurveDb (float levelDb, float x, bool open) noexcept
{
    return gateCCurveDb (levelDb, gateCCurveShape (x, open));
}

float gateCBlendWithFloorDb (float v, float e, float floor) noexcept
{
    const float u = std::clamp ((blendStartDb - e) / blendWidthDb, 0.0f, 1.0f);
    const float s = (3.0f - (u + u)) * (u * u);
    return std::clamp ((floor - v) * s + v, levelFloorDb, 0.0f);
}

float gateCCurveWithFloorDb (float levelDb, float x, bool open) noexcept
{
    return gateCBlendWithFloorDb (gateCCurveDb (levelDb, x, open), levelDb, gateCFloorDb (x));
}

float gateCOpeningLevelDb (float x) noexcept
{
    return (gateCThresholdDb (x) + interpolateTable5 (x, gateCShiftA)) + interpolateTable5 (x, gateCKneeFc);
}

float gateCClosingLevelDb (float x) noexcept
{
    return interpolateTable5 (x, gateCKneeEo) + gateCThresholdDb (x);
}

void QuorvaneAudioProcessor::resetGateC() noexcept
{
    gateCLevelPower = 0.0f;
    gateCGain1Db = gateCGain2Db = 0.0f;
    gateCOpen = false;
    gateCHold1Db = gateCHold2Db = 0.0f;
}

void QuorvaneAudioProcessor::prepareGateCBlock (float amount) noexcept
{
    auto& b = gateCBlock;
    const double sr = currentSampleRate;
    b.prepared = true;
    b.amount = amount;
    b.sampleRate = sr;

    // Above x = 0.5 the release shortens from 13.5 ms toward 9.8 ms.
    const float shaping = std::clamp ((amount - 0.5f) * 2.0f, 0.0f, 1.0f);
    const float releaseMs = 13.5f - 3.7f * shaping * shaping;
    b.attack = timeConstantCoefficient (0.016, sr);
    b.release = timeConstantCoefficient (static_cast<double> (releaseMs) * 0.001, sr);
    b.holdDecay = timeConstantCoefficient (0.0004, sr);

    b.openingLevelDb = gateCOpeningLevelDb (amount);
    b.closingLevelDb = gateCClosingLevelDb (amount);
    b.floorDb = gateCFloorDb (amount);
    b.openShape = gateCCurveShape (amount, true);
    b.closedShape = gateCCurveShape (amount, false);
}

void QuorvaneAudioProcessor::updateGateC (float peak, float amount) noexcept
{
    if (! gateCBlock.prepared || amount != gateCBlock.amount || currentSampleRate != gateCBlock.sampleRate)
        prepareGateCBlock (amount);
    const auto& b = gateCBlock;

    const float p = boundedPower (peak * peak);
    const float c = p > gateCLevelPower ? b.attack : b.release;
    gateCLevelPower = c * gateCLevelPower + (1.0f - c) * p;

    const float e = gateCLevelPower <= silentPower ? levelFloorDb
                                                   : 10.0f * std::log10 (gateCLevelPower) + levelOffsetDb;
    applyGateCLevel (e, amount);
}

void QuorvaneAudioProcessor::applyGateCLevel (float e, float amount) noexcept
{
    if (! gateCBlock.prepared || amount != gateCBlock.amount || currentSampleRate != gateCBlock.sampleRate)
        prepareGateCBlock (amount);
    const auto& b = gateCBlock;

    if (amount <= gateCOffAmount)
    {
        // Off: the gains pass, but the open/closed state keeps following the level so
        // that switching the gate on continues from where the signal is.
        gateCGain1Db = gateCGain2Db = 0.0f;
        gateCOpen = e > gateCThresholdDb (0.0f);
        gateCHold1Db = gateCHold2Db = 0.0f;
        return;
    }

    const bool wasOpen = gateCOpen;
    if (! wasOpen)
        gateCOpen = e >= b.openingLevelDb;
    else
        gateCOpen = ! (e <= b.closingLevelDb);

    const GateCCurveShape& shape = gateCOpen ? b.openShape : b.closedShape;
    const float curve1 = gateCCurveDb (e, shape);
    const float curve2 = gateCBlendWithFloorDb (curve1, e, b.floorDb);

    if (wasOpen && ! gateCOpen)
    {
        // Closing: both gains carry on from the open curve and relax onto the closed
        // one, so the close does not step.
        const float open1 = gateCCurveDb (e, b.openShape);
        gateCHold1Db += open1 - curve1;
        gateCHold2Db += gateCBlendWithFloorDb (open1, e, b.floorDb) - curve2;
    }

    gateCGain1Db = std::clamp (curve1 + gateCHold1Db, levelFloorDb, 0.0f);
    gateCGain2Db = std::clamp (curve2 + gateCHold2Db, levelFloorDb, 0.0f);

    gateCHold1Db *= b.holdDecay;
    gateCHold2Db *= b.holdDecay;
    if (std::abs (gateCHold1Db) < holdFloorDb)
        gateCHold1Db = 0.0f;
    if (std::abs (gateCHold2Db) < holdFloorDb)
        gateCHold2Db = 0.0f;
}
