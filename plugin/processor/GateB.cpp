#include "QuorvaneAudioProcessor.h"

// Placeholder until Gate B lands: passes everything.

float gateBThresholdDb (float amount) noexcept { return 36.07f * amount - 62.45f + 0.86f; }
float clampDb (float, float, float) noexcept { return 0.0f; }

void QuorvaneAudioProcessor::resetGateB() noexcept
{
    gateBPeakPower = gateBRmsPower = 1e-12f;
    gateBFastDb = gateBSpringDb = gateBModelLevelDb = gateBSlowDb = -120.0f;
    gateBSpringVelocity = gateBSlowVelocity = 0.0f;
    gateBPresenceSmoothed = gateBPresenceSpring = gateBPresenceVelocity = 0.0f;
}

void QuorvaneAudioProcessor::prepareGateBBlock (float) noexcept {}
float QuorvaneAudioProcessor::updateGateB (float, float, float) noexcept { return 0.0f; }
