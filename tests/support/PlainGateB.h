/*
 * Computes, per call to update, a gain in dB from one sample's RMS and peak plus a gate amount g,
 * with every filter's state kept in the struct's fields between calls. The RMS level passes
 * through a clamped linear law to a target, which a smoother and a spring follow. The peak level,
 * against a window under the threshold, drives a presence measure. That measure lifts a model
 * level, which a slower spring follows through the same law. sr must be set before the first
 * update, and the samples must arrive in order.
 */
#pragma once

// Gate B written out plainly, one sample at a time, every coefficient formed where it is
// used from the gate's named design constants: what the processor runs must give these
// bits whatever it skips or reorders.

#include "GateB.h"
#include "Levels.h"

#include "FloatMath.h"
#include <algorithm>
#include <cmath>

namespace quorvane_test
{
    struct PlainGateB
    {
        // Sample rate in Hz; every time constant and spring step divides by it.
        double sr;
        float peakPower = gateBDesign::detectorResetPower, rmsPower = gateBDesign::detectorResetPower,
              fast = levelFloorDb, spring = levelFloorDb, springVelocity = 0.0f, model = levelFloorDb,
              slow = levelFloorDb, slowVelocity = 0.0f, smoothed = 0.0f, presence = 0.0f, presenceVelocity = 0.0f;

        // One-pole coefficient for a time constant in seconds: for example, tau 0.01 s at sr 48000
        // gives exp(-1/480), about 0.99792.
        float c (double tau) const { return floatmath::exp (-1.0f / static_cast<float> (tau * sr)); }

        float update (float rms, float peak, float g)
        {
            using namespace gateBDesign;
            const float srf = static_cast<float> (sr);
            const float thr = thresholdSpanDb * std::clamp (g, 0.0f, 1.0f) - thresholdBaseDb + thresholdTrimDb;
            const float k = g * slopePerAmount + slopeAtZero;
            // Maps a level in dB to a gain between levelFloorDb and 0 dB; a level equal to thr
            // maps to exactly 0 dB.
            const auto law = [&] (float level) { return std::clamp ((level - thr) * k, levelFloorDb, 0.0f); };

            const float x = boundedPower (rms * rms);
            // The attack time applies while the new power exceeds the held power, the release time
            // otherwise.
            const float c1 = x > rmsPower ? c (detectorAttackSeconds) : c (rmsReleaseSeconds);
            rmsPower = c1 * rmsPower + (1.0f - c1) * x;
            const float L = 10.0f * floatmath::log10 (std::max (rmsPower, detectorFloorPower));

            const float t1 = law (L);
            const float d = t1 - fast;
            const float rise = std::max (std::max (d, 0.0f) - fastRiseKneeDb, 0.0f);
            // Only a rising target beyond fastRiseKneeDb shortens the smoother's time constant,
            // and never below fastShortestSeconds.
            const float tau = std::max (fastSeconds / (1.0f + fastRiseSpeedUpPerDb * rise), fastShortestSeconds);
            fast = fast + d * (1.0f - c (static_cast<double> (tau)));

            const float e1 = t1 - spring;
            const float ratio1 = e1 < 0.0f ? fastSpringDampingRatioDown : fastSpringDampingRatioUp;
            // The velocity is updated first and the position then uses the new velocity. The
            // damping ratio is chosen by whether the target lies below or above the spring.
            springVelocity += (fastSpringRadiansPerSecond * fastSpringRadiansPerSecond * e1
                               - ratio1 * 2.0f * fastSpringRadiansPerSecond * springVelocity)
                              / srf;
            spring += springVelocity / srf;
            const float ah = std::clamp (fastPathSmootherWeight * fast - fastPathSpringWeight * spring, levelFloorDb, 0.0f);

            const float y = boundedPower (peak * peak);
            const float c2 = y > peakPower ? c (detectorAttackSeconds) : c (peakReleaseSeconds);
            peakPower = c2 * peakPower + (1.0f - c2) * y;
            const float Lp = 10.0f * floatmath::log10 (std::max (peakPower, detectorFloorPower));

            const float windowLow = thr - presenceWindowBelowDb;
            const float q = std::clamp ((Lp - windowLow) / presenceWindowWidthDb, 0.0f, 1.0f);
            const float qr = std::clamp ((L - windowLow) / presenceWindowWidthDb, 0.0f, 1.0f);
            // Presence follows only while the peak is inside the window. It holds when only the
            // RMS is inside, and it decays toward zero when both are at or below presenceEpsilon.
            if (q > presenceEpsilon)
            {
                smoothed += (q - smoothed) * (1.0f - c (static_cast<double> (presenceFollowSeconds)));
                presenceVelocity += ((q - presence) * (presenceSpringRadiansPerSecond * presenceSpringRadiansPerSecond)
                                     - presenceSpringDamping * presenceVelocity)
                                    / srf;
                presence += presenceVelocity / srf;
            }
            else if (qr <= presenceEpsilon)
            {
                const float decay = c (static_cast<double> (presenceDecaySeconds));
                smoothed = smoothed + (0.0f - smoothed) * (1.0f - decay);
                presence = presence + (0.0f - presence) * (1.0f - decay);
                presenceVelocity = presenceVelocity + (0.0f - presenceVelocity) * (1.0f - decay);
            }

            // While the RMS is in the window, the model is the level lifted by presence terms and
            // capped at modelCeilingDb. Otherwise it falls at modelFallDbPerSecond but never below
            // L, or jumps up to L.
            if (qr > presenceEpsilon)
                model = std::clamp (((modelLiftSmoothedDb * smoothed + modelLiftBaseDb) - modelLiftSpringDb * presence)
                                        + modelLiftVelocityDb * (presenceVelocity / presenceSpringRadiansPerSecond) + L,
                                    levelFloorDb, modelCeilingDb);
            else if (model > L)
                model = std::max (model - modelFallDbPerSecond / srf, L);
            else
                model = L;

            const float e2 = law (model) - slow;
            const float ratio2 = e2 < 0.0f ? slowSpringDampingRatioDown : slowSpringDampingRatioUp;
            slowVelocity += (slowSpringRadiansPerSecond * slowSpringRadiansPerSecond * e2
                             - ratio2 * 2.0f * slowSpringRadiansPerSecond * slowVelocity)
                            / srf;
            slow = std::clamp (slow + slowVelocity / srf, levelFloorDb, 0.0f);
            // The output is the higher gain of the slow path and the fast path.
            return std::max (slow, ah);
        }
    };
}
