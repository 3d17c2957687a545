#include "QuorvaneAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float detectorFloorPower = 1e-30f;   // -300 dB
    constexpr float presenceEpsilon = 0.001f;
    constexpr float modelCeilingDb = 24.0f;

    // Far above any real signal (+300 dB); a NaN counts as silence. Keeps a bad sample
    // from leaving a detector infinite or NaN for good.
    inline float boundedPower (float p) noexcept
    {
        if (p <= 1e30f)
            return p;
        return p > 1e30f ? 1e30f : 0.0f;
    }

    inline float powerToDb (float power) noexcept
    {
        return 10.0f * std::log10 (std::max (power, detectorFloorPower));
    }

    // c(tau) for a time constant given as a single-precision number of seconds.
    inline float coefficientForSingle (float tauSeconds, double sampleRate) noexcept
    {
        return timeConstantCoefficient (static_cast<double> (tauSeconds), sampleRate);
    }
}

float gateBThresholdDb (float amount) noexcept
{
    return 36.07f * std::clamp (amount, 0.0f, 1.0f) - 62.45f + 0.86f;
}

float gateBSlope (float amount) noexcept
{
    return amount * 0.0395f + 0.9358f;
}

float clampDb (float levelDb, float thresholdDb, float slope) noexcept
{
    return std::clamp ((levelDb - thresholdDb) * slope, levelFloorDb, 0.0f);
}

void QuorvaneAudioProcessor::resetGateB() noexcept
{
    gateBPeakPower = gateBRmsPower = 1e-12f;
    gateBFastDb = gateBSpringDb = gateBModelLevelDb = gateBSlowDb = -120.0f;
    gateBSpringVelocity = gateBSlowVelocity = 0.0f;
    gateBPresenceSmoothed = gateBPresenceSpring = gateBPresenceVelocity = 0.0f;
}

void QuorvaneAudioProcessor::prepareGateBBlock (float amount) noexcept
{
    auto& b = gateBBlock;
    const double sr = currentSampleRate;
    b.prepared = true;
    b.amount = amount;
    b.sampleRate = sr;

    b.thresholdDb = gateBThresholdDb (amount);
    b.slope = gateBSlope (amount);
    b.windowLowDb = b.thresholdDb - 6.0f;
    b.sampleRateF = static_cast<float> (sr);
    b.modelFallDb = 1600.0f / b.sampleRateF;

    b.attack = timeConstantCoefficient (0.00005, sr);
    b.rmsRelease = timeConstantCoefficient (0.004, sr);
    b.peakRelease = timeConstantCoefficient (0.00075, sr);
    b.fastDefault = coefficientForSingle (0.0045f, sr);
    b.fastShortest = coefficientForSingle (0.0018f, sr);
    b.presenceFollow = coefficientForSingle (0.07f, sr);
    b.presenceDecay = coefficientForSingle (0.04f, sr);
}

float QuorvaneAudioProcessor::updateGateB (float rms, float peak, float amount) noexcept
{
    if (! gateBBlock.prepared || amount != gateBBlock.amount || currentSampleRate != gateBBlock.sampleRate)
        prepareGateBBlock (amount);
    const auto& b = gateBBlock;
    const float sr = b.sampleRateF;
    const float thr = b.thresholdDb;
    const float k = b.slope;

    // RMS detector.
    const float x = boundedPower (rms * rms);
    const float cRms = x > gateBRmsPower ? b.attack : b.rmsRelease;
    gateBRmsPower = cRms * gateBRmsPower + (1.0f - cRms) * x;
    const float level = powerToDb (gateBRmsPower);

    const float target = clampDb (level, thr, k);

    // Fast smoother: 4.5 ms, quicker for rises of more than 16 dB, never under 1.8 ms.
    const float d = target - gateBFastDb;
    const float rise = std::max (std::max (d, 0.0f) - 16.0f, 0.0f);
    float cFast = b.fastDefault;
    if (rise > 0.0f)
    {
        const float tau = std::max (0.0045f / (1.0f + 0.06f * rise), 0.0018f);
        cFast = tau == 0.0018f ? b.fastShortest : coefficientForSingle (tau, currentSampleRate);
    }
    gateBFastDb = gateBFastDb + d * (1.0f - cFast);

    // Fast-path spring, 24 rad/s: well damped on the way down, bouncy on the way up.
    const float e1 = target - gateBSpringDb;
    const float ratio1 = e1 < 0.0f ? 2.0f : 0.55f;
    const float acceleration1 = 576.0f * e1 - ratio1 * 2.0f * 24.0f * gateBSpringVelocity;
    gateBSpringVelocity += acceleration1 / sr;
    gateBSpringDb += gateBSpringVelocity / sr;

    // 0.39999998 is 1.4 - 1 in single precision, not the float nearest 0.4.
    const float fastPath = std::clamp (1.4f * gateBFastDb - 0.39999998f * gateBSpringDb, levelFloorDb, 0.0f);

    // Peak detector.
    const float y = boundedPower (peak * peak);
    const float cPeak = y > gateBPeakPower ? b.attack : b.peakRelease;
    gateBPeakPower = cPeak * gateBPeakPower + (1.0f - cPeak) * y;
    const float peakLevel = powerToDb (gateBPeakPower);

    // Presence: where the peak and the RMS level sit in the +-6 dB window around the
    // threshold.
    const float q = std::clamp ((peakLevel - b.windowLowDb) / 12.0f, 0.0f, 1.0f);
    const float qr = std::clamp ((level - b.windowLowDb) / 12.0f, 0.0f, 1.0f);

    if (q > presenceEpsilon)
    {
        gateBPresenceSmoothed += (q - gateBPresenceSmoothed) * (1.0f - b.presenceFollow);
        // 40 rad/s, damping ratio 0.27.
        gateBPresenceVelocity += ((q - gateBPresenceSpring) * 1600.0f - 21.6f * gateBPresenceVelocity) / sr;
        gateBPresenceSpring += gateBPresenceVelocity / sr;
    }
    else if (qr <= presenceEpsilon)
    {
        const float decay = 1.0f - b.presenceDecay;
        gateBPresenceSmoothed = gateBPresenceSmoothed + (0.0f - gateBPresenceSmoothed) * decay;
        gateBPresenceSpring = gateBPresenceSpring + (0.0f - gateBPresenceSpring) * decay;
        gateBPresenceVelocity = gateBPresenceVelocity + (0.0f - gateBPresenceVelocity) * decay;
    }

    if (qr > presenceEpsilon)
    {
        const float model = ((88.905f * gateBPresenceSmoothed + 29.445f) - 61.308f * gateBPresenceSpring)
                            + 86.673f * (gateBPresenceVelocity / 40.0f) + level;
        gateBModelLevelDb = std::clamp (model, levelFloorDb, modelCeilingDb);
    }
    else if (gateBModelLevelDb > level)
    {
        // Falls toward the RMS level at no more than 1600 dB per second.
        gateBModelLevelDb = std::max (gateBModelLevelDb - b.modelFallDb, level);
    }
    else
    {
        gateBModelLevelDb = level;
    }

    // Slow-path spring, 150 rad/s, overdamped on the way down so it never undershoots.
    const float target2 = clampDb (gateBModelLevelDb, thr, k);
    const float e2 = target2 - gateBSlowDb;
    const float ratio2 = e2 < 0.0f ? 1.3f : 1.0f;
    const float acceleration2 = 22500.0f * e2 - ratio2 * 2.0f * 150.0f * gateBSlowVelocity;
    gateBSlowVelocity += acceleration2 / sr;
    gateBSlowDb = std::clamp (gateBSlowDb + gateBSlowVelocity / sr, levelFloorDb, 0.0f);

    return std::max (gateBSlowDb, fastPath);
}
