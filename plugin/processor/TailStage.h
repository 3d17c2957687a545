#pragma once

#include "Levels.h"

#include <algorithm>
#include <cmath>

// The tail shapes the release of the composite gate gain: rises are followed at once;
// falls release with 2 ms down to -18 dB, then with the tail-length time constant.
struct TailStage
{
    // exp(-2.07232666015625): the gain of -18 dB.
    static constexpr float threshold = 0.12589253f;
    // Above the threshold the release has this time constant; below it the tail length's,
    // but never shorter than shortestTailSeconds.
    static constexpr double fastSeconds = 0.002;
    static constexpr float shortestTailSeconds = 0.001f;

    float fastCoefficient = 0.0f;
    float tailCoefficient = 0.0f;
    bool on = false;

    // tailMs is already limited to 0..tailLengthLongestMs (ParameterLayout.h) by the caller.
    static TailStage forBlock (bool tailOn, float tailMs, double sampleRate) noexcept
    {
        TailStage t;
        t.on = tailOn;
        t.fastCoefficient = timeConstantCoefficient (fastSeconds, sampleRate);
        const float tau = std::max (tailMs * 0.001f, shortestTailSeconds);
        t.tailCoefficient = timeConstantCoefficient (static_cast<double> (tau), sampleRate);
        return t;
    }

    // Returns the new tail gain for the composite gain g.
    float step (float tailGain, float g) const noexcept
    {
        if (! on || g >= tailGain)
            return g;
        const float c = tailGain > threshold ? fastCoefficient : tailCoefficient;
        return c * tailGain + (1.0f - c) * g;
    }
};
