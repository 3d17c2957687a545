#pragma once

// Gate B written out plainly, one sample at a time, every coefficient formed where it is
// used: what the processor runs must give these bits whatever it skips or reorders.

#include "FloatMath.h"
#include <algorithm>
#include <cmath>

namespace quorvane_test
{
    struct PlainGateB
    {
        double sr;
        float peakPower = 1e-12f, rmsPower = 1e-12f, fast = -120.0f, spring = -120.0f, springVelocity = 0.0f,
              model = -120.0f, slow = -120.0f, slowVelocity = 0.0f, smoothed = 0.0f, presence = 0.0f,
              presenceVelocity = 0.0f;

        float c (double tau) const { return floatmath::exp (-1.0f / static_cast<float> (tau * sr)); }
        static float bounded (float p) { return p <= 1e30f ? p : (p > 1e30f ? 1e30f : 0.0f); }

        float update (float rms, float peak, float g)
        {
            const float srf = static_cast<float> (sr);
            const float thr = 36.07f * std::clamp (g, 0.0f, 1.0f) - 62.45f + 0.86f;
            const float k = g * 0.0395f + 0.9358f;
            const auto law = [&] (float level) { return std::clamp ((level - thr) * k, -120.0f, 0.0f); };

            const float x = bounded (rms * rms);
            const float c1 = x > rmsPower ? c (0.00005) : c (0.004);
            rmsPower = c1 * rmsPower + (1.0f - c1) * x;
            const float L = 10.0f * floatmath::log10 (std::max (rmsPower, 1e-30f));

            const float t1 = law (L);
            const float d = t1 - fast;
            const float rise = std::max (std::max (d, 0.0f) - 16.0f, 0.0f);
            const float tau = std::max (0.0045f / (1.0f + 0.06f * rise), 0.0018f);
            fast = fast + d * (1.0f - c (static_cast<double> (tau)));

            const float e1 = t1 - spring;
            const float ratio1 = e1 < 0.0f ? 2.0f : 0.55f;
            springVelocity += (576.0f * e1 - ratio1 * 2.0f * 24.0f * springVelocity) / srf;
            spring += springVelocity / srf;
            const float ah = std::clamp (1.4f * fast - 0.39999998f * spring, -120.0f, 0.0f);

            const float y = bounded (peak * peak);
            const float c2 = y > peakPower ? c (0.00005) : c (0.00075);
            peakPower = c2 * peakPower + (1.0f - c2) * y;
            const float Lp = 10.0f * floatmath::log10 (std::max (peakPower, 1e-30f));

            const float q = std::clamp ((Lp - (thr - 6.0f)) / 12.0f, 0.0f, 1.0f);
            const float qr = std::clamp ((L - (thr - 6.0f)) / 12.0f, 0.0f, 1.0f);
            if (q > 0.001f)
            {
                smoothed += (q - smoothed) * (1.0f - c (static_cast<double> (0.07f)));
                presenceVelocity += ((q - presence) * 1600.0f - 21.6f * presenceVelocity) / srf;
                presence += presenceVelocity / srf;
            }
            else if (qr <= 0.001f)
            {
                const float decay = c (static_cast<double> (0.04f));
                smoothed = smoothed + (0.0f - smoothed) * (1.0f - decay);
                presence = presence + (0.0f - presence) * (1.0f - decay);
                presenceVelocity = presenceVelocity + (0.0f - presenceVelocity) * (1.0f - decay);
            }

            if (qr > 0.001f)
                model = std::clamp (((88.905f * smoothed + 29.445f) - 61.308f * presence)
                                        + 86.673f * (presenceVelocity / 40.0f) + L,
                                    -120.0f, 24.0f);
            else if (model > L)
                model = std::max (model - 1600.0f / srf, L);
            else
                model = L;

            const float e2 = law (model) - slow;
            const float ratio2 = e2 < 0.0f ? 1.3f : 1.0f;
            slowVelocity += (22500.0f * e2 - ratio2 * 2.0f * 150.0f * slowVelocity) / srf;
            slow = std::clamp (slow + slowVelocity / srf, -120.0f, 0.0f);
            return std::max (slow, ah);
        }
    };
}
