#include "QuorvaneAudioProcessor.h"

// Placeholder until Gate C lands: both gains 0 dB.

float gateCThresholdDb (float) noexcept { return -77.63f; }
float gateCFloorDb (float) noexcept { return -34.5f; }
float interpolateTable5 (float, const float (&table)[5]) noexcept { return table[0]; }
float mapClamped (float, float, float outLo, float, float) noexcept { return outLo; }
float gateCCurveDb (float, float, bool) noexcept { return 0.0f; }
float gateCCurveWithFloorDb (float, float, bool) noexcept { return 0.0f; }

void QuorvaneAudioProcessor::resetGateC() noexcept
{
    gateCLevelPower = 0.0f;
    gateCGain1Db = gateCGain2Db = 0.0f;
    gateCOpen = false;
    gateCHold1Db = gateCHold2Db = 0.0f;
}

void QuorvaneAudioProcessor::prepareGateCBlock (float) noexcept {}

void QuorvaneAudioProcessor::updateGateC (float, float) noexcept
{
    gateCGain1Db = gateCGain2Db = 0.0f;
}
