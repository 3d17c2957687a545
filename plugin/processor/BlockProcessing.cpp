#include "QuorvaneAudioProcessor.h"
#include "FloatMath.h"
#include "SampleLanes.h"
#include "TailStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
    using namespace sample_lanes;

    // The largest magnitude over channels 0..numChannels-1 of the block, non-finite samples
    // counting as silence; 0 for a buffer marked clear (getMagnitude's own rule). With
    // silence set, the non-finite samples are also overwritten with 0: a NaN or an
    // infinity that reached the stages would stay in their running values (detector
    // powers, the 9 ms energy sum, the onset level, Gate A's envelope, the FIR history)
    // and cost the output or the onset detection until the next prepareToPlay. Finite
    // samples are not touched, and the peak is that of the block as the stages see it.
    float scanBlockPeak (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool silence) noexcept
    {
        float peak = 0.0f;
        if (numSamples <= 0)
            return peak;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* samples = buffer.getReadPointer (ch);
            FinitePeak found;
            forEachSampleInGroups (numSamples, [&] (auto lanes, int i, int group) {
                using T = decltype (lanes);
                if constexpr (std::is_same_v<T, float>)
                    found.add (samples[i]);
                else
                    found.add (loadAs<T> (samples + i), group);
            });
            peak = std::max (peak, found.peak());
            if (silence && found.sawNonFinite())
            {
                float* writable = buffer.getWritePointer (ch);
                for (int i = 0; i < numSamples; ++i)
                {
                    std::uint32_t bits;
                    std::memcpy (&bits, writable + i, sizeof bits);
                    if ((bits & 0x7f800000u) == 0x7f800000u)
                        writable[i] = 0.0f;
                }
            }
        }
        return buffer.hasBeenCleared() ? 0.0f : peak;
    }

    // dbToGain that remembers its last argument: a gate at rest repeats its gain from
    // sample to sample, and an open one sits at 0 dB (exp (0) is exactly 1), so most
    // samples need no exponential. The same argument always gives the same gain.
    struct GainOfDb
    {
        float lastDb = 0.0f;
        float lastGain = 1.0f;

        float operator() (float db) noexcept
        {
            if (db != lastDb)
            {
                lastDb = db;
                lastGain = dbToGain (db);
            }
            return lastGain;
        }

        // gains[i] = gain of db[i]; a group of samples that all repeat the last argument
        // takes the last gain at once.
        void run (const float* db, int count, float* gains) noexcept
        {
            forEachSample (count, [&] (auto lanes, int i) {
                using T = decltype (lanes);
                if constexpr (std::is_same_v<T, float>)
                {
                    gains[i] = (*this) (db[i]);
                }
                else
                {
                    const auto repeats = loadAs<T> (db + i) == lastDb;
                    bool all = true;
                    for (int lane = 0; lane < (int) (sizeof (T) / sizeof (float)); ++lane)
                        all = all && repeats[lane] != 0;
                    if (all)
                        storeTo (gains + i, lastGain - T {});
                    else
                        for (int lane = 0; lane < (int) (sizeof (T) / sizeof (float)); ++lane)
                            gains[i + lane] = (*this) (db[i + lane]);
                }
            });
        }
    };

    // Whether any of the values lies below the bound.
    bool anyBelow (const float* values, int count, float bound) noexcept
    {
        Ints4 below4 {};
        bool below1 = false;
        forEachSample (count, [&] (auto lanes, int i) {
            using T = decltype (lanes);
            const T v = loadAs<T> (values + i);
            if constexpr (std::is_same_v<T, float>)
                below1 = below1 || v < bound;
            else
                below4 |= v < bound;
        });
        return below1 || (below4[0] | below4[1] | below4[2] | below4[3]) != 0;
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
        ns.analysisWindow[(size_t) i] = 0.5f - floatmath::cos (static_cast<float> (i) * 6.2831855f / 1023.0f) * 0.5f;

    // Falling half of a 256-point Hann window: 0.99996 at tap 0, 0 at tap 127.
    for (int i = 0; i < NoiseSuppressor::firLength; ++i)
        ns.firFade[(size_t) i] = 0.5f - floatmath::cos (static_cast<float> (i + 128) * 6.2831855f / 255.0f) * 0.5f;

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
        const float p = scanBlockPeak (buffer, C, n, false);
        inputPeak.store (p, std::memory_order_relaxed);
        outputPeak.store (p, std::memory_order_relaxed);
        gateAActive.store (false, std::memory_order_relaxed);
        gateBActive.store (false, std::memory_order_relaxed);
        gateCActive.store (false, std::memory_order_relaxed);
        return;
    }

    // From here on every stage and the input meter see a non-finite sample as 0.
    const float blockInputPeak = scanBlockPeak (buffer, C, n, true);

    const float gateAmount = gateValue->load (std::memory_order_relaxed);
    const float hissAmount = hissValue->load (std::memory_order_relaxed);
    const float tightAmount = tightValue->load (std::memory_order_relaxed);
    const float decimatorAmount = decimatorValue->load (std::memory_order_relaxed);
    const bool tailOn = tailValue->load (std::memory_order_relaxed) >= 0.5f;
    const float tailLengthMs = tailLengthValue->load (std::memory_order_relaxed);
    const float tailMs = tailLengthMs < 0.0f ? 0.0f : std::min (tailLengthMs, 1000.0f);

    inputPeak.store (std::max (inputPeak.load (std::memory_order_relaxed) * meterDecay, blockInputPeak),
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
    GainOfDb gainOfGateC1, gainOfGateC2, gainOfGateB;
    FinitePeak outputFound[2];

    // The per-sample stage, taken a stretch of samples at a time: Gate C does not depend
    // on Gate B, nor either gate on the tail, so each runs over the whole stretch in
    // turn (keeping its state in registers) before the next one, and the steps that are
    // independent from sample to sample run over the stretch side by side. Every sample
    // still goes through exactly the steps below, in this order.
    //
    // With Gate C off its gains are 0 dB on every sample, so d1 = z = 1 exactly: Gate B
    // hears x itself (its peak is f), and G is b. Nothing then waits on Gate C's detector,
    // whose steps each wait on the one before; they run inside Gate B's loop, which
    // mostly waits on its own springs.
    constexpr int stretch = 128;
    float levelF[stretch], gain1Db[stretch], gain2Db[stretch], gainDiffDb[stretch], d1s[stretch], zs[stretch];
    float rmsIn[stretch], peakIn[stretch], gainBDb[stretch], bs[stretch], gains[stretch];
    // The mean of the squares over the channels: dividing by 1 or by 2 is exact scaling,
    // as multiplying by 1 or 0.5 is (the same exact value, rounded the same way).
    const float meanScale = C > 1 ? 0.5f : 1.0f;
    GateCLevelFollower gateCOffDetector { gateCLevelPower, &gateCBlock };

    for (int start = 0; start < n; start += stretch)
    {
        const int m = std::min (stretch, n - start);
        const float* x0 = C > 0 ? channels[0] + start : nullptr;
        const float* x1 = C > 1 ? channels[1] + start : nullptr;

        // f: the largest magnitude among the sample's channels (Gate C's input); Gate B's
        // input y_ch = d1 x_ch, its peak and its rms (the sum of the squares from 0 up,
        // channel 0 first).
        if (gateCOn)
        {
            if (C > 1)
                forEachSample (m, [&] (auto lanes, int i) {
                    using T = decltype (lanes);
                    const T f = largerOf (largerOf (T {}, magnitudeOf (loadAs<T> (x0 + i))), magnitudeOf (loadAs<T> (x1 + i)));
                    storeTo (levelF + i, f);
                });
            else if (C > 0)
                forEachSample (m, [&] (auto lanes, int i) {
                    using T = decltype (lanes);
                    storeTo (levelF + i, largerOf (T {}, magnitudeOf (loadAs<T> (x0 + i))));
                });
            else
                std::fill (levelF, levelF + m, 0.0f);

            updateGateCRun (levelF, m, tightAmount, gain1Db, gain2Db);

            // d1 = gain (g1), z = gain (g2 - g1).
            forEachSample (m, [&] (auto lanes, int i) {
                using T = decltype (lanes);
                storeTo (gainDiffDb + i, loadAs<T> (gain2Db + i) - loadAs<T> (gain1Db + i));
            });
            gainOfGateC1.run (gain1Db, m, d1s);
            gainOfGateC2.run (gainDiffDb, m, zs);
            gateCWasActive = gateCWasActive || anyBelow (gain1Db, m, activityThresholdDb)
                          || anyBelow (gainDiffDb, m, activityThresholdDb);

            if (C > 1)
                forEachSample (m, [&] (auto lanes, int i) {
                    using T = decltype (lanes);
                    const T d1 = loadAs<T> (d1s + i);
                    const T y0 = d1 * loadAs<T> (x0 + i);
                    const T y1 = d1 * loadAs<T> (x1 + i);
                    storeTo (peakIn + i, largerOf (largerOf (T {}, magnitudeOf (y0)), magnitudeOf (y1)));
                    storeTo (rmsIn + i, squareRootOf (((T {} + y0 * y0) + y1 * y1) * meanScale));
                });
            else if (C > 0)
                forEachSample (m, [&] (auto lanes, int i) {
                    using T = decltype (lanes);
                    const T y0 = loadAs<T> (d1s + i) * loadAs<T> (x0 + i);
                    storeTo (peakIn + i, largerOf (T {}, magnitudeOf (y0)));
                    storeTo (rmsIn + i, squareRootOf ((T {} + y0 * y0) * meanScale));
                });
        }
        else
        {
            if (C > 1)
                forEachSample (m, [&] (auto lanes, int i) {
                    using T = decltype (lanes);
                    const T v0 = loadAs<T> (x0 + i);
                    const T v1 = loadAs<T> (x1 + i);
                    storeTo (peakIn + i, largerOf (largerOf (T {}, magnitudeOf (v0)), magnitudeOf (v1)));
                    storeTo (rmsIn + i, squareRootOf (((T {} + v0 * v0) + v1 * v1) * meanScale));
                });
            else if (C > 0)
                forEachSample (m, [&] (auto lanes, int i) {
                    using T = decltype (lanes);
                    const T v0 = loadAs<T> (x0 + i);
                    storeTo (peakIn + i, largerOf (T {}, magnitudeOf (v0)));
                    storeTo (rmsIn + i, squareRootOf ((T {} + v0 * v0) * meanScale));
                });
        }
        if (C == 0)
        {
            std::fill (peakIn, peakIn + m, 0.0f);
            std::fill (rmsIn, rmsIn + m, 0.0f);
        }

        updateGateBRun (rmsIn, peakIn, m, gateAmount, gainBDb, gateCOn ? nullptr : &gateCOffDetector);

        // Gate B's factor b: 1 while the gate is off.
        if (gateBOn)
        {
            gainOfGateB.run (gainBDb, m, bs);
            gateBWasActive = gateBWasActive || anyBelow (gainBDb, m, activityThresholdDb);
        }
        else
        {
            std::fill (bs, bs + m, 1.0f);
        }

        // G = (b d1) z.
        if (gateCOn)
            forEachSample (m, [&] (auto lanes, int i) {
                using T = decltype (lanes);
                storeTo (gains + i, (loadAs<T> (bs + i) * loadAs<T> (d1s + i)) * loadAs<T> (zs + i));
            });
        else
            std::copy (bs, bs + m, gains);

        // The tail turns G into the gain applied; without it the gain is G itself.
        if (tail.on)
        {
            float g = tailGain;
            for (int i = 0; i < m; ++i)
            {
                g = tail.step (g, gains[i]);
                gains[i] = g;
            }
        }
        tailGain = gains[m - 1];

        // Every channel: x_ch times the gain, with the output meter's peak on the way.
        for (int ch = 0; ch < C; ++ch)
        {
            float* x = channels[ch] + start;
            FinitePeak& found = outputFound[ch];
            forEachSampleInGroups (m, [&] (auto lanes, int i, int group) {
                using T = decltype (lanes);
                const T y = loadAs<T> (x + i) * loadAs<T> (gains + i);
                storeTo (x + i, y);
                if constexpr (std::is_same_v<T, float>)
                    found.add (y);
                else
                    found.add (y, group);
            });
        }
    }

    if (! gateCOn && n > 0)
        settleGateCOff (gateCOffDetector.levelPower);

    gateBActive.store (gateBWasActive, std::memory_order_relaxed);
    gateCActive.store (gateCWasActive, std::memory_order_relaxed);
    gateAActive.store (gateAIsActive, std::memory_order_relaxed);

    float blockOutputPeak = 0.0f;
    for (int ch = 0; ch < C && n > 0; ++ch)
        blockOutputPeak = std::max (blockOutputPeak, outputFound[ch].peak());
    outputPeak.store (std::max (outputPeak.load (std::memory_order_relaxed) * meterDecay, blockOutputPeak),
                      std::memory_order_relaxed);
}
