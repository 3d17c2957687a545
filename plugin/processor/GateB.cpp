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

    // The window spans windowLowDb .. windowLowDb + 12 dB of 10 log10 (power).
    const double windowLowPower = std::pow (10.0, static_cast<double> (b.windowLowDb) / 10.0);
    const double windowHighPower = std::pow (10.0, (static_cast<double> (b.windowLowDb) + 12.0) / 10.0);
    b.peakPowerSurelyBelowWindow = static_cast<float> (windowLowPower * 0.999);
    b.peakPowerSurelyAboveWindow = static_cast<float> (windowHighPower * 1.001);
    b.floorLevelDb = powerToDb (detectorFloorPower);
    b.loudLevelDb = b.windowLowDb + 12.01f;
    b.rmsPowerSurelyLoud = static_cast<float> (std::pow (10.0, static_cast<double> (b.loudLevelDb) / 10.0) * 1.001);
}

namespace
{
    // Gate B's state as locals, so a run of samples keeps it in registers.
    struct GateBState
    {
        float peakPower, rmsPower, fastDb, springDb, springVelocity, modelLevelDb, slowDb, slowVelocity,
            presenceSmoothed, presenceSpring, presenceVelocity;
    };

    // What the two detectors give for one sample: the RMS level and the presence q of
    // the peak level. They depend only on the input and on their own previous values.
    struct GateBDetection
    {
        float level;  // loudLevelDb in place of the level when loud
        float q;
        float rmsPower;
        bool loud;
    };

    inline GateBDetection detectGateB (GateBState& s, float rms, float peak, const GateBBlockCoefficients& b) noexcept
    {
        // RMS detector.
        const float x = boundedPower (rms * rms);
        const float cRms = x > s.rmsPower ? b.attack : b.rmsRelease;
        s.rmsPower = cRms * s.rmsPower + (1.0f - cRms) * x;
        const bool loud = s.rmsPower > b.rmsPowerSurelyLoud;
        const float level = loud ? b.loudLevelDb
                                 : (s.rmsPower <= detectorFloorPower ? b.floorLevelDb : powerToDb (s.rmsPower));

        // Peak detector, and where the peak sits in the +-6 dB window around the
        // threshold. Most of the time the peak is clearly outside the window and its
        // level need not be formed.
        const float y = boundedPower (peak * peak);
        const float cPeak = y > s.peakPower ? b.attack : b.peakRelease;
        s.peakPower = cPeak * s.peakPower + (1.0f - cPeak) * y;
        float q;
        if (s.peakPower < b.peakPowerSurelyBelowWindow)
            q = 0.0f;
        else if (s.peakPower > b.peakPowerSurelyAboveWindow)
            q = 1.0f;
        else
            q = std::clamp ((powerToDb (s.peakPower) - b.windowLowDb) / 12.0f, 0.0f, 1.0f);

        return { level, q, s.rmsPower, loud };
    }

    // Everything after the detectors, given their results: the gain gB in dB.
    inline float followGateB (GateBState& s, GateBDetection detected, const GateBBlockCoefficients& b) noexcept
    {
        const float sr = b.sampleRateF;
        const float thr = b.thresholdDb;
        const float k = b.slope;
        const float level = detected.level;
        const float q = detected.q;

        const float target = clampDb (level, thr, k);

        // Fast smoother: 4.5 ms, quicker for rises of more than 16 dB, never under 1.8 ms.
        const float d = target - s.fastDb;
        const float rise = std::max (std::max (d, 0.0f) - 16.0f, 0.0f);
        float cFast = b.fastDefault;
        if (rise > 0.0f)
        {
            const float tau = std::max (0.0045f / (1.0f + 0.06f * rise), 0.0018f);
            cFast = tau == 0.0018f ? b.fastShortest : coefficientForSingle (tau, b.sampleRate);
        }
        s.fastDb = s.fastDb + d * (1.0f - cFast);

        // Fast-path spring, 24 rad/s: well damped on the way down, bouncy on the way up.
        const float e1 = target - s.springDb;
        const float ratio1 = e1 < 0.0f ? 2.0f : 0.55f;
        const float acceleration1 = 576.0f * e1 - ratio1 * 2.0f * 24.0f * s.springVelocity;
        s.springVelocity += acceleration1 / sr;
        s.springDb += s.springVelocity / sr;

        // 0.39999998 is 1.4 - 1 in single precision, not the float nearest 0.4.
        const float fastPath = std::clamp (1.4f * s.fastDb - 0.39999998f * s.springDb, levelFloorDb, 0.0f);

        // Presence of the RMS level in the window.
        const float qr = std::clamp ((level - b.windowLowDb) / 12.0f, 0.0f, 1.0f);

        if (q > presenceEpsilon)
        {
            s.presenceSmoothed += (q - s.presenceSmoothed) * (1.0f - b.presenceFollow);
            // 40 rad/s, damping ratio 0.27.
            s.presenceVelocity += ((q - s.presenceSpring) * 1600.0f - 21.6f * s.presenceVelocity) / sr;
            s.presenceSpring += s.presenceVelocity / sr;
        }
        else if (qr <= presenceEpsilon)
        {
            const float decay = 1.0f - b.presenceDecay;
            s.presenceSmoothed = s.presenceSmoothed + (0.0f - s.presenceSmoothed) * decay;
            s.presenceSpring = s.presenceSpring + (0.0f - s.presenceSpring) * decay;
            s.presenceVelocity = s.presenceVelocity + (0.0f - s.presenceVelocity) * decay;
        }

        if (qr > presenceEpsilon)
        {
            const float lift = ((88.905f * s.presenceSmoothed + 29.445f) - 61.308f * s.presenceSpring)
                               + 86.673f * (s.presenceVelocity / 40.0f);
            float model = lift + level;
            // A loud level came as loudLevelDb, below the true one: the sum is then at
            // most the true sum (rounding keeps the order), so when it already reaches
            // the ceiling the true one does too. Otherwise the true level is needed.
            if (detected.loud && ! (model >= modelCeilingDb))
                model = lift + powerToDb (detected.rmsPower);
            s.modelLevelDb = std::clamp (model, levelFloorDb, modelCeilingDb);
        }
        else if (s.modelLevelDb > level)
        {
            // Falls toward the RMS level at no more than 1600 dB per second.
            s.modelLevelDb = std::max (s.modelLevelDb - b.modelFallDb, level);
        }
        else
        {
            s.modelLevelDb = level;
        }

        // Slow-path spring, 150 rad/s, overdamped on the way down so it never undershoots.
        const float target2 = clampDb (s.modelLevelDb, thr, k);
        const float e2 = target2 - s.slowDb;
        const float ratio2 = e2 < 0.0f ? 1.3f : 1.0f;
        const float acceleration2 = 22500.0f * e2 - ratio2 * 2.0f * 150.0f * s.slowVelocity;
        s.slowVelocity += acceleration2 / sr;
        s.slowDb = std::clamp (s.slowDb + s.slowVelocity / sr, levelFloorDb, 0.0f);

        return std::max (s.slowDb, fastPath);
    }
}

float QuorvaneAudioProcessor::updateGateB (float rms, float peak, float amount) noexcept
{
    float gainDb = 0.0f;
    updateGateBRun (&rms, &peak, 1, amount, &gainDb);
    return gainDb;
}

void QuorvaneAudioProcessor::updateGateBRun (const float* rms, const float* peaks, int count, float amount, float* gainDb) noexcept
{
    if (! gateBBlock.prepared || amount != gateBBlock.amount || currentSampleRate != gateBBlock.sampleRate)
        prepareGateBBlock (amount);
    const auto& b = gateBBlock;

    GateBState s { gateBPeakPower, gateBRmsPower, gateBFastDb, gateBSpringDb, gateBSpringVelocity, gateBModelLevelDb,
                   gateBSlowDb, gateBSlowVelocity, gateBPresenceSmoothed, gateBPresenceSpring, gateBPresenceVelocity };

    // The detectors (with their logarithms) run ahead over a stretch of samples, then the
    // smoothers and springs follow over the same stretch, with library calls only on rare
    // paths, so their state stays in registers. Each value still goes through the same
    // operations in the same order as with one call per sample.
    constexpr int stretch = 64;
    GateBDetection detected[stretch];
    for (int start = 0; start < count; start += stretch)
    {
        const int m = std::min (stretch, count - start);
        for (int i = 0; i < m; ++i)
            detected[i] = detectGateB (s, rms[start + i], peaks[start + i], b);
        for (int i = 0; i < m; ++i)
            gainDb[start + i] = followGateB (s, detected[i], b);
    }

    gateBPeakPower = s.peakPower;
    gateBRmsPower = s.rmsPower;
    gateBFastDb = s.fastDb;
    gateBSpringDb = s.springDb;
    gateBSpringVelocity = s.springVelocity;
    gateBModelLevelDb = s.modelLevelDb;
    gateBSlowDb = s.slowDb;
    gateBSlowVelocity = s.slowVelocity;
    gateBPresenceSmoothed = s.presenceSmoothed;
    gateBPresenceSpring = s.presenceSpring;
    gateBPresenceVelocity = s.presenceVelocity;
}
