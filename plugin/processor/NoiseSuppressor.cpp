#include "NoiseSuppressor.h"

// Placeholder bodies: the suppressor passes audio through until its own work lands.

NoiseSuppressor::NoiseSuppressor() { reset(); }
NoiseSuppressor::~NoiseSuppressor() = default;

void NoiseSuppressor::reset()
{
    inputFifo.fill (0.0f);
    analysisFrame.fill (0.0f);
    binPower.fill (0.0f);
    appliedGeneration = 0;
    smoothedGain.fill (1.0f);
    rawGain.fill (1.0f);
    resetFirToIdentity();
    for (auto& line : delayLine)
        std::fill (std::begin (line), std::end (line), 0.0f);
    delayWriteIndex[0] = delayWriteIndex[1] = 0;
    energyRing.fill (0.0f);
    energyRingSum = 0.0;
    energyRingPos = 0;
    energyRingCount = 0;
    onsetLevel = 0.0f;
    onsetLevelValid = false;
    smoothedAmount = 0.0f;
}

void NoiseSuppressor::installPendingProfile()
{
    const int g = noiseProfileGeneration.load (std::memory_order_acquire);
    if (g != appliedGeneration)
    {
        activeReady = pendingReady.load (std::memory_order_relaxed);
        activeProfile = pendingProfile;
        appliedGeneration = g;
    }
}

void NoiseSuppressor::handleLearnRequest() { learnRequest.exchange (false); }
void NoiseSuppressor::processSuppressor (juce::AudioBuffer<float>&, int, int, float) {}
void NoiseSuppressor::accumulateLearnFrame() {}

void NoiseSuppressor::writePendingProfile (const NoiseProfile& profile, bool ready, float progress)
{
    pendingProfile = profile;
    pendingReady.store (ready, std::memory_order_relaxed);
    learnProgress.store (progress, std::memory_order_relaxed);
    noiseProfileGeneration.fetch_add (1);
}

void NoiseSuppressor::clearPendingProfile()
{
    learnRequest.store (false, std::memory_order_release);
    learning.store (false, std::memory_order_relaxed);
    pendingProfile.fill (0.0f);
    pendingReady.store (false, std::memory_order_relaxed);
    learnProgress.store (0.0f, std::memory_order_relaxed);
    noiseProfileGeneration.fetch_add (1);
}

NoiseSuppressor::ProfileSnapshot NoiseSuppressor::readPendingProfile() const
{
    return { pendingProfile, pendingReady.load (std::memory_order_relaxed) };
}
