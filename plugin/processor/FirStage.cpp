#include "NoiseSuppressor.h"

#include <algorithm>
#include <cmath>

// The filtering half of the suppressor: a 128-tap minimum-phase FIR whose magnitude
// response is the smoothed per-bin gain, designed by the real-cepstrum method on the
// 512-point grid. Minimum phase puts the response at the front, so the stage adds no
// fixed delay and the plug-in reports no latency.

namespace
{
    constexpr int historyMask = NoiseSuppressor::firLength - 1;

    // -140 dB: keeps the log spectrum finite for a gain of 0.
    constexpr float minGain = 1e-7f;
}

float NoiseSuppressor::crossfadeWeight (int sampleIndex, int subBlockLength) noexcept
{
    const float u = subBlockLength > 1 ? static_cast<float> (sampleIndex) / static_cast<float> (subBlockLength - 1)
                                       : 1.0f;
    return (3.0f - 2.0f * u) * (u * u);
}

void NoiseSuppressor::designMinimumPhaseFir (const float* gains)
{
    constexpr int N = cepstrumSize;
    constexpr int half = N / 2;
    auto& A = cepstrumWorkA;
    auto& B = cepstrumWorkB;

    previousFir = currentFir;

    // Bins 0, 2, ..., 512 of the 1024-point grid are the 257 non-negative frequencies of
    // the 512-point one; mirror them into an even, real log spectrum.
    for (int q = 0; q <= half; ++q)
        A[(size_t) q] = { std::log (std::max (gains[2 * q], minGain)), 0.0f };
    for (int q = half + 1; q < N; ++q)
        A[(size_t) q] = A[(size_t) (N - q)];

    // Real cepstrum.
    cepstrumFft.perform (A.data(), B.data(), true);

    // Fold into a causal cepstrum: the minimum-phase one with the same magnitude.
    A[0] = { B[0].real(), 0.0f };
    for (int q = 1; q < half; ++q)
        A[(size_t) q] = { 2.0f * B[(size_t) q].real(), 0.0f };
    A[(size_t) half] = { B[(size_t) half].real(), 0.0f };
    for (int q = half + 1; q < N; ++q)
        A[(size_t) q] = { 0.0f, 0.0f };

    cepstrumFft.perform (A.data(), B.data(), false);

    for (size_t q = 0; q < (size_t) N; ++q)
        A[q] = std::exp (B[q]);

    cepstrumFft.perform (A.data(), B.data(), true);

    // Keep the first 128 taps, tapered so the truncation does not ring.
    for (size_t i = 0; i < (size_t) firLength; ++i)
        currentFir[i] = B[i].real() * firFade[i];
}

void NoiseSuppressor::filterSubBlock (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples)
{
    const int K = std::min (numChannels, maxChannels);
    float* channels[maxChannels] = { K > 0 ? buffer.getWritePointer (0) : nullptr,
                                     K > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        const float w = crossfadeWeight (i, numSamples);

        for (int ch = 0; ch < K; ++ch)
        {
            float* line = delayLine[ch];
            int& index = delayWriteIndex[ch];
            index = (index - 1) & historyMask;
            line[index] = channels[ch][startSample + i];

            // The entry at (index + j) is the input j samples ago: two plain convolutions,
            // each summed from tap 0 upward.
            float yOld = 0.0f;
            float yNew = 0.0f;
            for (int j = 0; j < firLength; ++j)
            {
                const float x = line[(index + j) & historyMask];
                yOld += previousFir[(size_t) j] * x;
                yNew += currentFir[(size_t) j] * x;
            }

            channels[ch][startSample + i] = (1.0f - w) * yOld + w * yNew;
        }
    }
}

void NoiseSuppressor::feedDelayLines (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples)
{
    const int K = std::min (numChannels, maxChannels);

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < K; ++ch)
        {
            int& index = delayWriteIndex[ch];
            index = (index - 1) & historyMask;
            delayLine[ch][index] = buffer.getReadPointer (ch)[startSample + i];
        }
    }
}

void NoiseSuppressor::resetFirToIdentity()
{
    currentFir.fill (0.0f);
    previousFir.fill (0.0f);
    currentFir[0] = previousFir[0] = 1.0f;
}
