#include "NoiseSuppressor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// The filtering half of the suppressor: a 128-tap minimum-phase FIR whose magnitude
// response is the smoothed per-bin gain, designed by the real-cepstrum method on the
// 512-point grid. Minimum phase puts the response at the front, so the stage adds no
// fixed delay and the plug-in reports no latency.

namespace
{
    constexpr int historyMask = NoiseSuppressor::firLength - 1;

    // -140 dB: keeps the log spectrum finite for a gain of 0.
    constexpr float minGain = 1e-7f;

    constexpr int firLength = NoiseSuppressor::firLength;
    constexpr int chunkLength = NoiseSuppressor::subBlockSize;
    static_assert (chunkLength % fir_kernels::outputsMultiple == 0, "the kernels take whole passes of outputs");
}

namespace
{
    // Writes count samples into a circular history whose write position moves backwards:
    // sample i goes to position index - 1 - i (wrapping from 0 to 127), and index ends at
    // the position of the last one. Done as reversed runs between the wraps.
    void writeHistory (float* line, int& index, const float* samples, int count) noexcept
    {
        int position = index;
        for (int done = 0; done < count;)
        {
            if (position == 0)
                position = firLength;
            const int run = std::min (count - done, position);
            std::reverse_copy (samples + done, samples + done + run, line + (position - run));
            position -= run;
            done += run;
        }
        index = position & historyMask;
    }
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

    passThroughStateHeld = false;
    previousFir = currentFir;

    // Bins 0, 2, ..., 512 of the 1024-point grid are the 257 non-negative frequencies of
    // the 512-point one: the non-negative half of an even, real log spectrum.
    // Their logarithms are taken again only when one of the gains has moved.
    bool moved = false;
    for (int q = 0; q <= half; ++q)
    {
        const float g = std::max (gains[2 * q], minGain);
        moved = moved || ! (g == designLogInput[(size_t) q]);
        designLogInput[(size_t) q] = g;
    }
    if (moved)
        designMath.logarithms (designLogInput.data(), designLogValue.data(), half + 1);
    for (int q = 0; q <= half; ++q)
        A[(size_t) q] = { designLogValue[(size_t) q], 0.0f };

    // Real cepstrum. The even, real spectrum is conjugate-symmetric: its inverse is real,
    // and the transform of that kind reads only bins 0..256, so the mirrored half
    // (A[q] = A[512 - q]) is never written.
    cepstrumFft.performHermitianInverse (A.data(), B.data());

    // Fold into a causal cepstrum: the minimum-phase one with the same magnitude.
    A[0] = { B[0].real(), 0.0f };
    for (int q = 1; q < half; ++q)
        A[(size_t) q] = { 2.0f * B[(size_t) q].real(), 0.0f };
    A[(size_t) half] = { B[(size_t) half].real(), 0.0f };
    for (int q = half + 1; q < N; ++q)
        A[(size_t) q] = { 0.0f, 0.0f };

    // A is real, so B is conjugate-symmetric (B[N - q] = conj B[q], exactly, as the
    // transform of a real input writes it), and so is its exponential: e^conj(z) =
    // conj e^z, which holds for the library's exponential bit for bit (the tests check
    // it). The exponentials of bins 0..256 therefore give all of A.
    cepstrumFft.performRealForward (A.data(), B.data());

    static_assert (sizeof (std::complex<float>) == 2 * sizeof (float), "interleaved (re, im) pairs");
    designMath.complexExponentials (reinterpret_cast<const float*> (B.data()), reinterpret_cast<float*> (A.data()), half + 1);

    // The minimum-phase response: the inverse of a conjugate-symmetric spectrum is real.
    // It reads bins 0..256 only; the upper half of A (the conjugates of the lower) is
    // never written.
    cepstrumFft.performHermitianInverse (A.data(), B.data());

    // Keep the first 128 taps, tapered so the truncation does not ring.
    for (size_t i = 0; i < (size_t) firLength; ++i)
        currentFir[i] = B[i].real() * firFade[i];
}

void NoiseSuppressor::filterSubBlock (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples)
{
    const int channelCount = std::min (numChannels, maxChannels);

    // A sub-block is at most 64 samples; longer calls are taken 64 at a time, with the
    // crossfade still spanning the whole call.
    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkLength)
    {
        const int count = std::min (chunkLength, numSamples - chunkStart);

        float weights[chunkLength];
        for (int i = 0; i < count; ++i)
            weights[i] = crossfadeWeight (chunkStart + i, numSamples);

        for (int ch = 0; ch < channelCount; ++ch)
        {
            float* samples = buffer.getWritePointer (ch) + startSample + chunkStart;
            float* line = delayLine[ch];
            int& index = delayWriteIndex[ch];

            // The circular history laid out straight: the 127 inputs before the chunk,
            // oldest first (line[index] is the newest), then the chunk's own inputs.
            alignas (64) float history[firLength - 1 + chunkLength];
            {
                // line[index + a] (a = 0..126, wrapping at 128) goes to history[126 - a]:
                // two reversed runs, before and after the wrap.
                const int beforeWrap = std::min (firLength - 1, firLength - index);
                std::reverse_copy (line + index, line + index + beforeWrap, history + (firLength - 1 - beforeWrap));
                std::reverse_copy (line, line + (firLength - 1 - beforeWrap), history);
            }
            std::copy (samples, samples + count, history + (firLength - 1));
            std::fill (history + (firLength - 1) + count, std::end (history), 0.0f);

            alignas (64) float yOld[chunkLength];
            alignas (64) float yNew[chunkLength];
            firKernel (history, previousFir.data(), currentFir.data(), firLength, chunkLength, yOld, yNew);

            writeHistory (line, index, history + (firLength - 1), count);

            for (int i = 0; i < count; ++i)
            {
                const float w = weights[i];
                samples[i] = (1.0f - w) * yOld[i] + w * yNew[i];
            }
        }
    }
}

void NoiseSuppressor::feedDelayLines (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples)
{
    const int channelCount = std::min (numChannels, maxChannels);

    // Of a run longer than the history only its last 128 samples stay; the earlier ones
    // would be overwritten, so only the write position moves past them.
    const int skipped = std::max (0, numSamples - firLength);
    for (int ch = 0; ch < channelCount; ++ch)
    {
        int& index = delayWriteIndex[ch];
        index = (index - skipped % firLength + firLength) & historyMask;
        writeHistory (delayLine[ch], index, buffer.getReadPointer (ch) + startSample + skipped, numSamples - skipped);
    }
}

void NoiseSuppressor::resetFirToIdentity()
{
    currentFir.fill (0.0f);
    previousFir.fill (0.0f);
    currentFir[0] = previousFir[0] = 1.0f;
}
