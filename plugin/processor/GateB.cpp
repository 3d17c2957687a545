#include "QuorvaneAudioProcessor.h"
#include "FloatMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    using namespace gateBDesign;

    inline float powerToDb (float power) noexcept
    {
        return 10.0f * floatmath::log10 (std::max (power, detectorFloorPower));
    }

    // Margins of the shortcuts that skip a logarithm. A margin only decides whether a value
    // is taken the short way or formed exactly, never what it is, so any margin wider than
    // the rounding it covers gives the same output as these (the power margins are
    // surelyBelowFactor and surelyAboveFactor, shared with Gate C).
    // A loud level lies this far over the top of the presence window.
    constexpr float loudAboveWindowDb = 0.01f;
    // levelLowerBound stays this far under the level's own rounding.
    constexpr double lowerBoundMarginDb = 0.01;
    // 10 log10 2: the decibels of a doubling of power.
    constexpr double dbPerDoubling = 3.0102999566398120;

    // c(tau) for a time constant given as a single-precision number of seconds.
    inline float coefficientForSingle (float tauSeconds, double sampleRate) noexcept
    {
        return timeConstantCoefficient (static_cast<double> (tauSeconds), sampleRate);
    }
}

float gateBThresholdDb (float amount) noexcept
{
    return thresholdSpanDb * std::clamp (amount, 0.0f, 1.0f) - thresholdBaseDb + thresholdTrimDb;
}

float gateBSlope (float amount) noexcept
{
    return amount * slopePerAmount + slopeAtZero;
}

float clampDb (float levelDb, float thresholdDb, float slope) noexcept
{
    return std::clamp ((levelDb - thresholdDb) * slope, levelFloorDb, 0.0f);
}

void QuorvaneAudioProcessor::resetGateB() noexcept
{
    gateBPeakPower = gateBRmsPower = detectorResetPower;
    gateBFastDb = gateBSpringDb = gateBModelLevelDb = gateBSlowDb = levelFloorDb;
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
    b.windowLowDb = b.thresholdDb - presenceWindowBelowDb;
    b.sampleRateF = static_cast<float> (sr);
    b.modelFallDb = modelFallDbPerSecond / b.sampleRateF;

    b.attack = timeConstantCoefficient (detectorAttackSeconds, sr);
    b.rmsRelease = timeConstantCoefficient (rmsReleaseSeconds, sr);
    b.peakRelease = timeConstantCoefficient (peakReleaseSeconds, sr);
    b.fastDefault = coefficientForSingle (fastSeconds, sr);
    b.fastShortest = coefficientForSingle (fastShortestSeconds, sr);
    b.presenceFollow = coefficientForSingle (presenceFollowSeconds, sr);
    b.presenceDecay = coefficientForSingle (presenceDecaySeconds, sr);
    b.attackGain = 1.0f - b.attack;
    b.rmsReleaseGain = 1.0f - b.rmsRelease;
    b.peakReleaseGain = 1.0f - b.peakRelease;
    b.fastDefaultGain = 1.0f - b.fastDefault;
    b.presenceFollowGain = 1.0f - b.presenceFollow;
    b.presenceDecayGain = 1.0f - b.presenceDecay;

    // qr = clamp ((level - windowLowDb) / width, 0, 1) is above the presence epsilon exactly
    // when the rounded quotient is, and the rounded quotient grows with the distance: find
    // the smallest distance that passes.
    float distance = presenceWindowWidthDb * presenceEpsilon;
    while (distance / presenceWindowWidthDb > presenceEpsilon)
        distance = std::nextafter (distance, 0.0f);
    while (! (distance / presenceWindowWidthDb > presenceEpsilon))
        distance = std::nextafter (distance, 1.0f);
    b.presentAboveWindowDb = distance;

    // The window spans windowLowDb .. windowLowDb + its width, in dB of 10 log10 (power).
    const double windowLowPower = std::pow (10.0, static_cast<double> (b.windowLowDb) / 10.0);
    const double windowHighPower = std::pow (10.0, (static_cast<double> (b.windowLowDb) + presenceWindowWidthDb) / 10.0);
    b.peakPowerSurelyBelowWindow = static_cast<float> (windowLowPower * surelyBelowFactor);
    b.peakPowerSurelyAboveWindow = static_cast<float> (windowHighPower * surelyAboveFactor);
    b.floorLevelDb = powerToDb (detectorFloorPower);
    b.loudLevelDb = b.windowLowDb + (presenceWindowWidthDb + loudAboveWindowDb);
    b.rmsPowerSurelyLoud = static_cast<float> (std::pow (10.0, static_cast<double> (b.loudLevelDb) / 10.0) * surelyAboveFactor);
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
        float level;          // a lower bound of the level (at least loudLevelDb) when loud
        float q;
        float rmsPower;
        float fastGain;       // 1 - c of the fast smoother, when fastGainGiven
        bool loud;
        bool fastGainGiven;
    };

    // std::clamp (x, lo, hi) for a value that seldom leaves the range: as branches, so the
    // common case adds nothing to the springs' chains of dependent operations.
    inline float clampSeldom (float x, float lo, float hi) noexcept
    {
        if (x < lo)
            x = lo;
        else if (hi < x)
            x = hi;
        return x;
    }

    // A level at most the one powerToDb gives, from the power's bits alone: a positive
    // normal float 2^e (1 + m) reads as the integer 2^23 (e + 127 + m), and log2 (1 + m)
    // is at least m. Its margin is far beyond the rounding of either side.
    inline float levelLowerBound (float power) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &power, sizeof bits);
        const double log2Below = static_cast<double> (bits) * 0x1p-23 - 127.0;
        return static_cast<float> (log2Below * dbPerDoubling - lowerBoundMarginDb);
    }

    // The detectors' smoothing: a common attack, a release of each detector's own.
    inline float nextRmsPower (float power, float x, const GateBBlockCoefficients& b) noexcept
    {
        return x > power ? b.attack * power + b.attackGain * x : b.rmsRelease * power + b.rmsReleaseGain * x;
    }

    inline float nextPeakPower (float power, float y, const GateBBlockCoefficients& b) noexcept
    {
        return y > power ? b.attack * power + b.attackGain * y : b.peakRelease * power + b.peakReleaseGain * y;
    }

    inline GateBDetection detectGateB (GateBState& s, float rms, float peak, const GateBBlockCoefficients& b) noexcept
    {
        // RMS detector.
        const float x = boundedPower (rms * rms);
        s.rmsPower = nextRmsPower (s.rmsPower, x, b);
        const bool loud = s.rmsPower > b.rmsPowerSurelyLoud;
        const float level = loud ? std::max (b.loudLevelDb, levelLowerBound (s.rmsPower))
                                 : (s.rmsPower <= detectorFloorPower ? b.floorLevelDb : powerToDb (s.rmsPower));

        // Peak detector, and where the peak sits in the presence window around the
        // threshold. Most of the time the peak is clearly outside the window and its
        // level need not be formed.
        const float y = boundedPower (peak * peak);
        s.peakPower = nextPeakPower (s.peakPower, y, b);
        float q;
        if (s.peakPower < b.peakPowerSurelyBelowWindow)
            q = 0.0f;
        else if (s.peakPower > b.peakPowerSurelyAboveWindow)
            q = 1.0f;
        else
            q = std::clamp ((powerToDb (s.peakPower) - b.windowLowDb) / presenceWindowWidthDb, 0.0f, 1.0f);

        return { level, q, s.rmsPower, 0.0f, loud, false };
    }

    // Everything after the detectors over samples i..m-1 of a stretch: the gains gB in dB.
    // The loop makes no library call, so its state stays in registers: a sample that
    // needs one (a fast-smoother coefficient for a large rise, or the exact level of a
    // loud sample whose modelled level might stay under its ceiling) is left undone and
    // its index returned; the caller supplies the value in its detection and resumes.
    // Returns m when the whole stretch is done.
    //
    // With runDetectors set, the loop also runs the detectors itself, from the raw inputs,
    // and stops at the first sample whose levels need a logarithm: a loud RMS level (given
    // as its lower bound) and a peak clearly outside the presence window need none. While
    // the signal stays loud, whole blocks then run in one loop without calls, where the
    // detectors' work hides beside the springs' chains. The build compiles this file
    // without SLP vectorisation (cmake/DspCodeGeneration.cmake), which would pack the
    // loop's state into vectors and unpack it again on every sample.
    template <bool runDetectors>
    int followGateB (GateBState& state, const GateBDetection* detected, const float* rms, const float* peaks,
                     float* gainDb, int i, int m, const GateBBlockCoefficients& b, GateCLevelFollower* follower) noexcept
    {
        const float sr = b.sampleRateF;
        const float threshold = b.thresholdDb;
        const float slope = b.slope;

        float fastDb = state.fastDb, springDb = state.springDb, springVelocity = state.springVelocity,
              modelLevelDb = state.modelLevelDb, slowDb = state.slowDb, slowVelocity = state.slowVelocity,
              presenceSmoothed = state.presenceSmoothed, presenceSpring = state.presenceSpring,
              presenceVelocity = state.presenceVelocity;

        float rmsPower = state.rmsPower, peakPower = state.peakPower;
        GateCLevelFollower alongside = follower != nullptr ? *follower : GateCLevelFollower {};

        for (; i < m; ++i)
        {
            GateBDetection detection;
            float newRmsPower = rmsPower, newPeakPower = peakPower;
            if constexpr (runDetectors)
            {
                newRmsPower = nextRmsPower (rmsPower, boundedPower (rms[i] * rms[i]), b);
                if (! (newRmsPower > b.rmsPowerSurelyLoud))
                    break;
                newPeakPower = nextPeakPower (peakPower, boundedPower (peaks[i] * peaks[i]), b);
                float q;
                if (newPeakPower < b.peakPowerSurelyBelowWindow)
                    q = 0.0f;
                else if (newPeakPower > b.peakPowerSurelyAboveWindow)
                    q = 1.0f;
                else
                    break;
                detection = { std::max (b.loudLevelDb, levelLowerBound (newRmsPower)), q, newRmsPower, 0.0f, true, false };
            }
            else
            {
                detection = detected[i];
            }
            const float level = detection.level;
            const float q = detection.q;

            const float target = clampDb (level, threshold, slope);

            // Fast smoother: quicker for rises beyond the knee (the rise beyond it is
            // positive exactly when d exceeds the knee).
            const float d = target - fastDb;
            float fastGain = b.fastDefaultGain;
            if (d > fastRiseKneeDb)
            {
                if (! detection.fastGainGiven)
                    break;
                fastGain = detection.fastGain;
            }

            // Presence of the RMS level in the window: qr > 0.001 exactly when the level's
            // distance above the window's bottom reaches presentAboveWindowDb.
            const bool rmsPresent = level - b.windowLowDb >= b.presentAboveWindowDb;

            // The presence model and the modelled level go first: a loud sample may turn
            // out to need its exact level, and the sample is then left before any of the
            // state has changed.
            float newSmoothed = presenceSmoothed, newPresenceSpring = presenceSpring,
                  newPresenceVelocity = presenceVelocity;
            if (q > presenceEpsilon)
            {
                newSmoothed = presenceSmoothed + (q - presenceSmoothed) * b.presenceFollowGain;
                newPresenceVelocity = presenceVelocity
                                      + ((q - presenceSpring) * presenceSpringStiffness - presenceSpringDamping * presenceVelocity) / sr;
                newPresenceSpring = presenceSpring + newPresenceVelocity / sr;
            }
            else if (! rmsPresent)
            {
                const float decay = b.presenceDecayGain;
                newSmoothed = presenceSmoothed + (0.0f - presenceSmoothed) * decay;
                newPresenceSpring = presenceSpring + (0.0f - presenceSpring) * decay;
                newPresenceVelocity = presenceVelocity + (0.0f - presenceVelocity) * decay;
            }

            if (rmsPresent)
            {
                const float lift = ((modelLiftSmoothedDb * newSmoothed + modelLiftBaseDb) - modelLiftSpringDb * newPresenceSpring)
                                   + modelLiftVelocityDb * (newPresenceVelocity / presenceSpringRadiansPerSecond);
                const float model = lift + level;
                // A loud level came as a lower bound of the true one: the sum is then at
                // most the true sum (rounding keeps the order), so when it already reaches
                // the ceiling the true one does too. Otherwise the true level is needed.
                if (detection.loud && ! (model >= modelCeilingDb))
                    break;
                modelLevelDb = std::clamp (model, levelFloorDb, modelCeilingDb);
            }
            else if (modelLevelDb > level)
            {
                // Falls toward the RMS level no faster than modelFallDbPerSecond.
                modelLevelDb = std::max (modelLevelDb - b.modelFallDb, level);
            }
            else
            {
                modelLevelDb = level;
            }
            presenceSmoothed = newSmoothed;
            presenceSpring = newPresenceSpring;
            presenceVelocity = newPresenceVelocity;

            fastDb = fastDb + d * fastGain;

            // Fast-path spring: well damped on the way down, bouncy on the way up.
            const float e1 = target - springDb;
            const float acceleration1 = fastSpringStiffness * e1
                                        - (e1 < 0.0f ? fastSpringDampingDown : fastSpringDampingUp) * springVelocity;
            springVelocity += acceleration1 / sr;
            springDb += springVelocity / sr;

            const float fastPath = std::clamp (fastPathSmootherWeight * fastDb - fastPathSpringWeight * springDb,
                                               levelFloorDb, 0.0f);

            // Slow-path spring, overdamped on the way down so it never undershoots.
            const float target2 = clampDb (modelLevelDb, threshold, slope);
            const float e2 = target2 - slowDb;
            const float acceleration2 = slowSpringStiffness * e2
                                        - (e2 < 0.0f ? slowSpringDampingDown : slowSpringDampingUp) * slowVelocity;
            slowVelocity += acceleration2 / sr;
            slowDb = clampSeldom (slowDb + slowVelocity / sr, levelFloorDb, 0.0f);

            gainDb[i] = std::max (slowDb, fastPath);
            rmsPower = newRmsPower;
            peakPower = newPeakPower;

            // Last, after every point where a sample may be left undone.
            if (follower != nullptr)
                alongside.step (peaks[i]);
        }

        if (follower != nullptr)
            *follower = alongside;

        if constexpr (runDetectors)
        {
            // A sample left undone has not moved the detectors either.
            state.rmsPower = rmsPower;
            state.peakPower = peakPower;
        }
        state.fastDb = fastDb;
        state.springDb = springDb;
        state.springVelocity = springVelocity;
        state.modelLevelDb = modelLevelDb;
        state.slowDb = slowDb;
        state.slowVelocity = slowVelocity;
        state.presenceSmoothed = presenceSmoothed;
        state.presenceSpring = presenceSpring;
        state.presenceVelocity = presenceVelocity;
        return i;
    }

    // What followGateB stopped for at a sample: the exact level of a loud sample (it is
    // at or above the threshold, so the target stays 0 dB and the presence stays in
    // force), and the fast smoother's coefficient of a large rise.
    inline void completeDetection (GateBDetection& detection, const GateBState& s, const GateBBlockCoefficients& b) noexcept
    {
        if (detection.loud)
        {
            detection.level = powerToDb (detection.rmsPower);
            detection.loud = false;
        }
        const float d = clampDb (detection.level, b.thresholdDb, b.slope) - s.fastDb;
        if (d > fastRiseKneeDb && ! detection.fastGainGiven)
        {
            const float rise = std::max (std::max (d, 0.0f) - fastRiseKneeDb, 0.0f);
            const float tau = std::max (fastSeconds / (1.0f + fastRiseSpeedUpPerDb * rise), fastShortestSeconds);
            const float cFast = tau == fastShortestSeconds ? b.fastShortest : coefficientForSingle (tau, b.sampleRate);
            detection.fastGain = 1.0f - cFast;
            detection.fastGainGiven = true;
        }
    }
}

void QuorvaneAudioProcessor::updateGateBRun (const float* rms, const float* peaks, int count, float amount, float* gainDb,
                                             GateCLevelFollower* follower) noexcept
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
    for (int start = 0; start < count;)
    {
        start = followGateB<true> (s, nullptr, rms, peaks, gainDb, start, count, b, follower);
        if (start == count)
            break;
        const int m = std::min (stretch, count - start);
        for (int i = 0; i < m; ++i)
            detected[i] = detectGateB (s, rms[start + i], peaks[start + i], b);
        for (int i = 0; (i = followGateB<false> (s, detected, nullptr, peaks + start, gainDb + start, i, m, b, follower)) < m;)
            completeDetection (detected[i], s, b);
        start += m;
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
