#include "QuorvaneAudioProcessor.h"
#include "TailStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    // All exponent bits set: an infinity or a NaN. Tested on the bits, so no
    // floating-point mode can fold the test away.
    inline bool isNonFinite (float v) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        return (bits & 0x7f800000u) == 0x7f800000u;
    }

    bool channelHasNonFinite (const float* samples, int numSamples) noexcept
    {
        unsigned found = 0;
        for (int i = 0; i < numSamples; ++i)
            found |= isNonFinite (samples[i]) ? 1u : 0u;
        return found != 0;
    }

    // A NaN or an infinity that reached the stages would stay in their running values
    // (detector powers, the 9 ms energy sum, the onset level, Gate A's envelope, the FIR
    // history) and cost the output or the onset detection until the next prepareToPlay.
    // Such a sample is taken as silence instead; finite samples are not touched.
    void silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (! channelHasNonFinite (buffer.getReadPointer (ch), numSamples))
                continue;
            float* samples = buffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                if (isNonFinite (samples[i]))
                    samples[i] = 0.0f;
        }
    }

    // The largest magnitude over channels 0..numChannels-1 of the block; 0 for a buffer
    // marked clear (getMagnitude's own rule). A non-finite sample counts as silence, so a
    // meter never holds a NaN or an infinity (which the 0.9 decay would keep for good).
    float blockPeak (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        float peak = 0.0f;
        if (numSamples <= 0)
            return peak;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* samples = buffer.getReadPointer (ch);
            if (channelHasNonFinite (samples, numSamples))
            {
                // getMagnitude's vector min/max gives no defined answer for a NaN.
                for (int i = 0; i < numSamples; ++i)
                    if (! isNonFinite (samples[i]))
                        peak = std::max (peak, std::abs (samples[i]));
            }
            else
            {
                peak = std::max (peak, buffer.getMagnitude (ch, 0, numSamples));
            }
        }
        return peak;
    }

    // The peak of a block already cleared of non-finite samples: no second scan for them.
    float finiteBlockPeak (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        float peak = 0.0f;
        if (numSamples <= 0)
            return peak;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, buffer.getMagnitude (ch, 0, numSamples));
        return peak;
    }

    // dbToGain with its most common argument, 0 dB (an open gate), taken without the
    // exponential: exp (0) is exactly 1.
    inline float gainOfDb (float db) noexcept
    {
        return db == 0.0f ? 1.0f : dbToGain (db);
    }

    // 0.9 in single precision is 0.89999998.
    constexpr float meterDecay = 0.9f;
    constexpr float activityThresholdDb = -0.25f;
    constexpr float amountOff = 0.0001f;
}

void QuorvaneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // A rate below 8000 Hz, or one that is not a finite number, is taken as 8000.
    const double r = (std::isfinite (sampleRate) && sampleRate > 8000.0) ? sampleRate : 8000.0;
    currentSampleRate = r;

    auto& ns = noiseSuppressor;
    ns.suppressorSampleRate = r;
    ns.suppressorChannels = juce::jlimit (1, 2, getTotalNumInputChannels());

    // 9 ms of samples, rounded half to even: 432 at 48 kHz, 397 at 44.1 kHz.
    const float ringSamples = std::nearbyint (static_cast<float> (r) * 0.009f);
    ns.energyRingLength = static_cast<int> (juce::jlimit (128.0f, 2048.0f, ringSamples));

    // Symmetric Hann window, 0 at both ends.
    for (int i = 0; i < NoiseSuppressor::fftSize; ++i)
        ns.analysisWindow[(size_t) i] = 0.5f - std::cos (static_cast<float> (i) * 6.2831855f / 1023.0f) * 0.5f;

    // Falling half of a 256-point Hann window: 0.99996 at tap 0, 0 at tap 127.
    for (int i = 0; i < NoiseSuppressor::firLength; ++i)
        ns.firFade[(size_t) i] = 0.5f - std::cos (static_cast<float> (i + 128) * 6.2831855f / 255.0f) * 0.5f;

    ns.reset();
    ns.installPendingProfile();

    resetGateB();
    resetGateC();
    resetGateA();
    tailGain = 1.0f;
}

void QuorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // The host's bypass: the audio passes, and neither the chain nor the meters move.
}

void QuorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int C = std::min (buffer.getNumChannels(), 2);

    for (int ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, n);

    if (bypassValue->load (std::memory_order_relaxed) >= 0.5f)
    {
        const float p = blockPeak (buffer, C, n);
        inputPeak.store (p, std::memory_order_relaxed);
        outputPeak.store (p, std::memory_order_relaxed);
        gateAActive.store (false, std::memory_order_relaxed);
        gateBActive.store (false, std::memory_order_relaxed);
        gateCActive.store (false, std::memory_order_relaxed);
        return;
    }

    // From here on every stage and the input meter see a non-finite sample as 0.
    silenceNonFiniteSamples (buffer, C, n);

    const float gateAmount = gateValue->load (std::memory_order_relaxed);
    const float hissAmount = hissValue->load (std::memory_order_relaxed);
    const float tightAmount = tightValue->load (std::memory_order_relaxed);
    const float decimatorAmount = decimatorValue->load (std::memory_order_relaxed);
    const bool tailOn = tailValue->load (std::memory_order_relaxed) >= 0.5f;
    const float tailLengthMs = tailLengthValue->load (std::memory_order_relaxed);
    const float tailMs = tailLengthMs < 0.0f ? 0.0f : std::min (tailLengthMs, 1000.0f);

    inputPeak.store (std::max (inputPeak.load (std::memory_order_relaxed) * meterDecay, finiteBlockPeak (buffer, C, n)),
                     std::memory_order_relaxed);

    const int K = std::min (buffer.getNumChannels(), noiseSuppressor.suppressorChannels);
    noiseSuppressor.handleLearnRequest();
    noiseSuppressor.installPendingProfile();
    if (K > 0 && n > 0)
        noiseSuppressor.processSuppressor (buffer, K, n, hissAmount);

    processGateA (buffer, decimatorAmount);
    const bool gateAIsActive = n > 0 && gateAGain < 0.98f;

    prepareGateCBlock (tightAmount);
    prepareGateBBlock (gateAmount);
    const TailStage tail = TailStage::forBlock (tailOn, tailMs, currentSampleRate);
    const bool gateCOn = tightAmount > amountOff;
    const bool gateBOn = gateAmount > amountOff;

    float* channels[2] = { C > 0 ? buffer.getWritePointer (0) : nullptr,
                           C > 1 ? buffer.getWritePointer (1) : nullptr };
    bool gateBWasActive = false;
    bool gateCWasActive = false;

    // The per-sample stage, taken a stretch of samples at a time: Gate C does not depend
    // on Gate B, nor either gate on the tail, so each runs over the whole stretch in
    // turn (keeping its state in registers) before the next one. Every sample still
    // goes through exactly the steps below, in this order.
    constexpr int stretch = 64;
    float levelF[stretch], gain1Db[stretch], gain2Db[stretch], d1s[stretch], zs[stretch];
    float rmsIn[stretch], peakIn[stretch], gainBDb[stretch];

    for (int start = 0; start < n; start += stretch)
    {
        const int m = std::min (stretch, n - start);

        // x_ch and f: the largest magnitude among the sample's channels.
        for (int i = 0; i < m; ++i)
        {
            float f = 0.0f;
            for (int ch = 0; ch < C; ++ch)
                f = std::max (f, std::abs (channels[ch][start + i]));
            levelF[i] = f;
        }

        updateGateCRun (levelF, m, tightAmount, gain1Db, gain2Db);

        // Gate B hears the signal after Gate C's first gain.
        for (int i = 0; i < m; ++i)
        {
            const float g1 = gain1Db[i];
            const float g2 = gain2Db[i];
            const float d1 = gainOfDb (g1);
            d1s[i] = d1;
            zs[i] = gainOfDb (g2 - g1);

            float peak = 0.0f;
            float sumSquares = 0.0f;
            for (int ch = 0; ch < C; ++ch)
            {
                const float y = d1 * channels[ch][start + i];
                peak = std::max (peak, std::abs (y));
                sumSquares += y * y;
            }
            rmsIn[i] = std::sqrt (sumSquares / static_cast<float> (std::max (C, 1)));
            peakIn[i] = peak;

            gateCWasActive = gateCWasActive || (gateCOn && (g1 < activityThresholdDb || g2 - g1 < activityThresholdDb));
        }

        updateGateBRun (rmsIn, peakIn, m, gateAmount, gainBDb);

        for (int i = 0; i < m; ++i)
        {
            const float gB = gainBDb[i];
            const float b = gateBOn ? gainOfDb (gB) : 1.0f;
            gateBWasActive = gateBWasActive || (gateBOn && gB < activityThresholdDb);

            const float G = (b * d1s[i]) * zs[i];
            tailGain = tail.step (tailGain, G);

            for (int ch = 0; ch < C; ++ch)
                channels[ch][start + i] *= tailGain;
        }
    }

    gateBActive.store (gateBWasActive, std::memory_order_relaxed);
    gateCActive.store (gateCWasActive, std::memory_order_relaxed);
    gateAActive.store (gateAIsActive, std::memory_order_relaxed);

    outputPeak.store (std::max (outputPeak.load (std::memory_order_relaxed) * meterDecay, blockPeak (buffer, C, n)),
                      std::memory_order_relaxed);
}
