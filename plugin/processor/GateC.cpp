#include "QuorvaneAudioProcessor.h"
#include "FloatMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    using namespace gateCDesign;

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
    const float t = std::clamp ((level - lo) / std::max (hi - lo, narrowestSpanDb), 0.0f, 1.0f);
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
    s.kneeG = s.kneeE - kneeGBelowEDb;
    return s;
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
    gateCBlock = gateCBlockCoefficients (amount, currentSampleRate);
}

GateCBlockCoefficients gateCBlockCoefficients (float amount, double sr) noexcept
{
    GateCBlockCoefficients b;
    b.prepared = true;
    b.amount = amount;
    b.sampleRate = sr;

    // Above the shaping's start the release shortens toward its shortest at x = 1.
    const float shaping = std::clamp ((amount - releaseShapingFrom) * releaseShapingPerAmount, 0.0f, 1.0f);
    const float shapedReleaseMs = releaseMs - releaseShorteningMs * shaping * shaping;
    b.attack = timeConstantCoefficient (attackSeconds, sr);
    b.release = timeConstantCoefficient (static_cast<double> (shapedReleaseMs) * 0.001, sr);
    b.holdDecay = timeConstantCoefficient (holdDecaySeconds, sr);
    b.attackInput = 1.0f - b.attack;
    b.releaseInput = 1.0f - b.release;

    b.openingLevelDb = gateCOpeningLevelDb (amount);
    b.closingLevelDb = gateCClosingLevelDb (amount);
    b.floorDb = gateCFloorDb (amount);
    b.openShape = gateCCurveShape (amount, true);
    b.closedShape = gateCCurveShape (amount, false);

    const double offOpeningPower = std::pow (10.0, (static_cast<double> (gateCThresholdDb (0.0f))
                                                    - static_cast<double> (levelOffsetDb)) / 10.0);
    // Open at or above the opening level, 0 dB from the top of the open curve's last
    // knee, and no floor blend above its start: one dB above the highest of the three.
    b.loudLevelDb = std::max ({ b.openShape.kneeD + kneeDWidthDb, blendStartDb, b.openingLevelDb }) + 1.0f;
    b.onPowerSurelyLoud = static_cast<float> (
        std::pow (10.0, (static_cast<double> (b.loudLevelDb) - static_cast<double> (levelOffsetDb)) / 10.0) * surelyAboveFactor);

    b.offThresholdDb = gateCThresholdDb (0.0f);
    b.offPowerSurelyClosed = static_cast<float> (offOpeningPower * surelyBelowFactor);
    b.offPowerSurelyOpen = static_cast<float> (offOpeningPower * surelyAboveFactor);
    return b;
}

namespace
{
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
}

void QuorvaneAudioProcessor::updateGateCRun (const float* peaks, int count, float amount, float* gain1Db, float* gain2Db) noexcept
{
    if (! gateCBlock.prepared || amount != gateCBlock.amount || currentSampleRate != gateCBlock.sampleRate)
        prepareGateCBlock (amount);
    const auto& b = gateCBlock;
    const bool off = amount <= amountOffAtOrBelow;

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
            gateCFollowLevel (s, levels[i], amount, b);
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
