#include "QuorvaneAudioProcessor.h"
#include "FloatMath.h"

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

namespace
{
    // The curve and the floor blend are taken on every sample with the gate on: inlined
    // there.
    inline float curveDb (float e, const GateCCurveShape& s) noexcept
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

    inline float blendWithFloorDb (float v, float e, float floor) noexcept
    {
        // Above the blend's start (-77 dB) u is 0 whatever the quotient: no division.
        const float u = e >= blendStartDb ? 0.0f : std::clamp ((blendStartDb - e) / blendWidthDb, 0.0f, 1.0f);
        const float s = (3.0f - (u + u)) * (u * u);
        return std::clamp ((floor - v) * s + v, levelFloorDb, 0.0f);
    }
}

float gateCCurveDb (float e, const GateCCurveShape& s) noexcept
{
    return curveDb (e, s);
}

float gateCCurveDb (float levelDb, float x, bool open) noexcept
{
    return gateCCurveDb (levelDb, gateCCurveShape (x, open));
}

float gateCBlendWithFloorDb (float v, float e, float floor) noexcept
{
    return blendWithFloorDb (v, e, floor);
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
    b.attackInput = 1.0f - b.attack;
    b.releaseInput = 1.0f - b.release;

    b.openingLevelDb = gateCOpeningLevelDb (amount);
    b.closingLevelDb = gateCClosingLevelDb (amount);
    b.floorDb = gateCFloorDb (amount);
    b.openShape = gateCCurveShape (amount, true);
    b.closedShape = gateCCurveShape (amount, false);

    const double offOpeningPower = std::pow (10.0, (static_cast<double> (gateCThresholdDb (0.0f))
                                                    - static_cast<double> (levelOffsetDb)) / 10.0);
    // Open at or above the opening level, 0 dB from kneeD + 1 of the open curve, and no
    // floor blend above -77 dB: one dB above the highest of the three.
    b.loudLevelDb = std::max ({ b.openShape.kneeD + 1.0f, blendStartDb, b.openingLevelDb }) + 1.0f;
    b.onPowerSurelyLoud = static_cast<float> (
        std::pow (10.0, (static_cast<double> (b.loudLevelDb) - static_cast<double> (levelOffsetDb)) / 10.0) * 1.001);

    b.offThresholdDb = gateCThresholdDb (0.0f);
    b.offPowerSurelyClosed = static_cast<float> (offOpeningPower * 0.999);
    b.offPowerSurelyOpen = static_cast<float> (offOpeningPower * 1.001);
}

namespace
{
    struct GateCState
    {
        float levelPower, gain1Db, gain2Db;
        bool open;
        float hold1Db, hold2Db;
    };

    inline float levelDbOf (float levelPower) noexcept
    {
        return levelPower <= silentPower ? levelFloorDb : 10.0f * floatmath::log10 (levelPower) + levelOffsetDb;
    }

    // With the gate off only the open flag needs the level, and only its side of the
    // threshold: away from the threshold a stand-in on the same side (0 dB or the -120 dB
    // floor) is given without a logarithm.
    inline float offLevelDb (float levelPower, const GateCBlockCoefficients& b) noexcept
    {
        if (levelPower < b.offPowerSurelyClosed)
            return levelFloorDb;
        if (levelPower > b.offPowerSurelyOpen)
            return 0.0f;
        return levelDbOf (levelPower);
    }

    // The level detector of one sample with the gate on: the level e in dB. A level
    // surely loud enough to hold the gate open at 0 dB is given as loudLevelDb, which has
    // the same outcome in every step, without a logarithm.
    inline float detectGateC (GateCState& s, float peak, const GateCBlockCoefficients& b) noexcept
    {
        s.levelPower = gateCNextLevelPower (s.levelPower, peak, b);

        if (s.levelPower > b.onPowerSurelyLoud)
            return b.loudLevelDb;
        return levelDbOf (s.levelPower);
    }

    // The steps after the level detector, given the level e in dB.
    inline void followGateC (GateCState& s, float e, float amount, const GateCBlockCoefficients& b) noexcept
    {
        if (amount <= gateCOffAmount)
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
        const float curve1 = curveDb (e, shape);
        const float curve2 = blendWithFloorDb (curve1, e, b.floorDb);

        if (wasOpen && ! s.open)
        {
            // Closing: both gains carry on from the open curve and relax onto the closed
            // one, so the close does not step.
            const float open1 = curveDb (e, b.openShape);
            s.hold1Db += open1 - curve1;
            s.hold2Db += blendWithFloorDb (open1, e, b.floorDb) - curve2;
        }

        s.gain1Db = std::clamp (curve1 + s.hold1Db, levelFloorDb, 0.0f);
        s.gain2Db = std::clamp (curve2 + s.hold2Db, levelFloorDb, 0.0f);

        s.hold1Db *= b.holdDecay;
        s.hold2Db *= b.holdDecay;
        if (std::abs (s.hold1Db) < holdFloorDb)
            s.hold1Db = 0.0f;
        if (std::abs (s.hold2Db) < holdFloorDb)
            s.hold2Db = 0.0f;
    }
}

void QuorvaneAudioProcessor::updateGateC (float peak, float amount) noexcept
{
    float gain1Db, gain2Db;
    updateGateCRun (&peak, 1, amount, &gain1Db, &gain2Db);
}

void QuorvaneAudioProcessor::updateGateCRun (const float* peaks, int count, float amount, float* gain1Db, float* gain2Db) noexcept
{
    if (! gateCBlock.prepared || amount != gateCBlock.amount || currentSampleRate != gateCBlock.sampleRate)
        prepareGateCBlock (amount);
    const auto& b = gateCBlock;
    const bool off = amount <= gateCOffAmount;

    if (off)
    {
        // Off, every sample leaves both gains at 0 dB and both hold-over offsets at 0, and
        // the open flag depends on that sample's level alone: only the detector has to run
        // through the samples, and only the last level decides the flag.
        std::fill (gain1Db, gain1Db + std::max (count, 0), 0.0f);
        std::fill (gain2Db, gain2Db + std::max (count, 0), 0.0f);
        if (count <= 0)
            return;
        float levelPower = gateCLevelPower;
        for (int i = 0; i < count; ++i)
            levelPower = gateCNextLevelPower (levelPower, peaks[i], b);
        settleGateCOff (levelPower);
        return;
    }

    GateCState s { gateCLevelPower, gateCGain1Db, gateCGain2Db, gateCOpen, gateCHold1Db, gateCHold2Db };

    // The detector (with its logarithm) runs ahead over a stretch of samples, then the
    // curve and the hysteresis follow over the same stretch; each value still goes
    // through the same operations in the same order as one call per sample.
    constexpr int stretch = 64;
    float levels[stretch];
    for (int start = 0; start < count; start += stretch)
    {
        const int m = std::min (stretch, count - start);
        for (int i = 0; i < m; ++i)
            levels[i] = detectGateC (s, peaks[start + i], b);
        for (int i = 0; i < m; ++i)
        {
            followGateC (s, levels[i], amount, b);
            gain1Db[start + i] = s.gain1Db;
            gain2Db[start + i] = s.gain2Db;
        }
    }

    gateCLevelPower = s.levelPower;
    gateCGain1Db = s.gain1Db;
    gateCGain2Db = s.gain2Db;
    gateCOpen = s.open;
    gateCHold1Db = s.hold1Db;
    gateCHold2Db = s.hold2Db;
}

void QuorvaneAudioProcessor::settleGateCOff (float levelPower) noexcept
{
    const auto& b = gateCBlock;
    gateCLevelPower = levelPower;
    gateCGain1Db = gateCGain2Db = 0.0f;
    gateCOpen = offLevelDb (levelPower, b) > b.offThresholdDb;
    gateCHold1Db = gateCHold2Db = 0.0f;
}

void QuorvaneAudioProcessor::applyGateCLevel (float e, float amount) noexcept
{
    if (! gateCBlock.prepared || amount != gateCBlock.amount || currentSampleRate != gateCBlock.sampleRate)
        prepareGateCBlock (amount);

    GateCState s { gateCLevelPower, gateCGain1Db, gateCGain2Db, gateCOpen, gateCHold1Db, gateCHold2Db };
    followGateC (s, e, amount, gateCBlock);
    gateCGain1Db = s.gain1Db;
    gateCGain2Db = s.gain2Db;
    gateCOpen = s.open;
    gateCHold1Db = s.hold1Db;
    gateCHold2Db = s.hold2Db;
}
