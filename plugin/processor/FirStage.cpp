#include "NoiseSuppressor.h"

// Placeholder bodies until the FIR stage lands.

void NoiseSuppressor::designMinimumPhaseFir (const float*) {}
void NoiseSuppressor::filterSubBlock (juce::AudioBuffer<float>&, int, int, int) {}
void NoiseSuppressor::feedDelayLines (juce::AudioBuffer<float>&, int, int, int) {}

void NoiseSuppressor::resetFirToIdentity()
{
    currentFir.fill (0.0f);
    previousFir.fill (0.0f);
    currentFir[0] = previousFir[0] = 1.0f;
}
