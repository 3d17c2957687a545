#include "QuorvaneAudioProcessor.h"

// Placeholder until Gate A lands: off in every case.

float gateAThresholdDb (float amount) noexcept { return 80.0f * amount - 85.0f; }
OnePoleFilter onePoleHighPassCoefficients (double, float) noexcept { return {}; }
OnePoleFilter onePoleLowPassCoefficients (double, float) noexcept { return {}; }

float onePoleStep (float x, float& x1, float& y1, const OnePoleFilter& f) noexcept
{
    const float y = (f.a1 * y1 + f.b0 * x) + f.b1 * x1;
    x1 = x;
    y1 = y;
    return y;
}

void QuorvaneAudioProcessor::resetGateA() noexcept
{
    gateAHighPassX1 = gateAHighPassY1 = 0.0f;
    gateASmootherX1 = gateASmootherY1 = 0.0f;
    gateASplitX1[0] = gateASplitX1[1] = 0.0f;
    gateASplitY1[0] = gateASplitY1[1] = 0.0f;
    gateAEnvelope = 0.0f;
    gateAGain = 1.0f;
    gateASampleCounter = 0;
}

void QuorvaneAudioProcessor::processGateA (juce::AudioBuffer<float>&, float) noexcept {}
