#include "QuorvaneAudioProcessor.h"
#include "BlockFrame.h"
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

    // Gate B's inputs for a stretch of samples: its peak (the largest magnitude among the
    // channels) and its RMS (the root of the mean of the squares, summed from 0 up,
    // channel 0 first). With gateCFactor given, each channel is first multiplied by it:
    // Gate B hears the signal after Gate C's first gain. meanScale is 1 / channels, which
    // for 1 or 2 channels scales exactly as the division would.
    void gateBInputs (const float* channel0, const float* channel1, int numChannels, int count,
                      const float* gateCFactor, float meanScale, float* peak, float* rms) noexcept
    {
        if (numChannels == 0)
        {
            std::fill (peak, peak + count, 0.0f);
            std::fill (rms, rms + count, 0.0f);
            return;
        }
        forEachSample (count, [&] (auto lanes, int i) {
            using T = decltype (lanes);
            T y0 = loadAs<T> (channel0 + i);
            if (gateCFactor != nullptr)
                y0 = loadAs<T> (gateCFactor + i) * y0;
            if (numChannels > 1)
            {
                T y1 = loadAs<T> (channel1 + i);
                if (gateCFactor != nullptr)
                    y1 = loadAs<T> (gateCFactor + i) * y1;
                storeTo (peak + i, largerOf (largerOf (T {}, magnitudeOf (y0)), magnitudeOf (y1)));
                storeTo (rms + i, squareRootOf (((T {} + y0 * y0) + y1 * y1) * meanScale));
            }
            else
            {
                storeTo (peak + i, largerOf (T {}, magnitudeOf (y0)));
                storeTo (rms + i, squareRootOf ((T {} + y0 * y0) * meanScale));
            }
        });
    }

    // Gate C's input for a stretch of samples: the largest magnitude among the channels.
    void gateCInput (const float* channel0, const float* channel1, int numChannels, int count, float* peak) noexcept
    {
        if (numChannels == 0)
        {
            std::fill (peak, peak + count, 0.0f);
            return;
        }
        forEachSample (count, [&] (auto lanes, int i) {
            using T = decltype (lanes);
            T largest = largerOf (T {}, magnitudeOf (loadAs<T> (channel0 + i)));
            if (numChannels > 1)
                largest = largerOf (largest, magnitudeOf (loadAs<T> (channel1 + i)));
            storeTo (peak + i, largest);
        });
    }

    // Scales a channel's stretch by the gains and adds the result to its output peak.
    void applyGains (float* samples, const float* gains, int count, FinitePeak& outputFound) noexcept
    {
        forEachSampleInGroups (count, [&] (auto lanes, int i, int group) {
            using T = decltype (lanes);
            const T y = loadAs<T> (samples + i) * loadAs<T> (gains + i);
            storeTo (samples + i, y);
            if constexpr (std::is_same_v<T, float>)
                outputFound.add (y);
            else
                outputFound.add (y, group);
        });
    }

    // The per-sample stage runs over stretches of at most this many samples.
    constexpr int stretch = 128;

    // Gate C's two factors over a stretch, from its gains g1 and g2 (dB): gain (g1) and
    // gain (g2 - g1), which together make gain (g2).
    struct GateCFactors
    {
        float stepDb[stretch];
        float first[stretch];
        float second[stretch];
        GainOfDb gainOfFirst, gainOfSecond;

        // Whether either factor lies below the activity bound on any sample.
        bool run (const float* gain1Db, const float* gain2Db, int count) noexcept
        {
            forEachSample (count, [&] (auto lanes, int i) {
                using T = decltype (lanes);
                storeTo (stepDb + i, loadAs<T> (gain2Db + i) - loadAs<T> (gain1Db + i));
            });
            gainOfFirst.run (gain1Db, count, first);
            gainOfSecond.run (stepDb, count, second);
            return anyBelow (gain1Db, count, blockFrame::gateActiveBelowDb)
                   || anyBelow (stepDb, count, blockFrame::gateActiveBelowDb);
        }
    };

    // The combined gain: (Gate B's factor times Gate C's first) times Gate C's second.
    void combineGains (const float* gateB, const float* gateCFirst, const float* gateCSecond, int count,
                       float* gains) noexcept
    {
        forEachSample (count, [&] (auto lanes, int i) {
            using T = decltype (lanes);
            storeTo (gains + i, (loadAs<T> (gateB + i) * loadAs<T> (gateCFirst + i)) * loadAs<T> (gateCSecond + i));
        });
    }

    // The tail turns the combined gains into the gains applied, in place; without it the
    // gains are the combined ones. Returns the tail's gain after the last sample.
    float applyTail (const TailStage& tail, float tailGain, float* gains, int count) noexcept
    {
        if (tail.on)
        {
            float gain = tailGain;
            for (int i = 0; i < count; ++i)
            {
                gain = tail.step (gain, gains[i]);
                gains[i] = gain;
            }
        }
        return gains[count - 1];
    }

    // The suppressor's rate-dependent settings and windows, then its reset and the
    // hand-over of a profile waiting for it.
    void prepareSuppressor (NoiseSuppressor& suppressor, double rate, int channels)
    {
        using namespace noiseSuppressorDesign;
        suppressor.suppressorSampleRate = rate;
        suppressor.suppressorChannels = channels;

        // 9 ms of samples, rounded half to even: 432 at 48 kHz, 397 at 44.1 kHz; never
        // more than the ring holds.
        const float ringSamples = std::nearbyint (static_cast<float> (rate) * energyWindowSeconds);
        suppressor.energyRingLength = static_cast<int> (
            juce::jlimit (minEnergyRingLength, static_cast<float> (NoiseSuppressor::maxEnergyRingLength), ringSamples));

        // 2 pi in single precision, as both windows use it.
        constexpr float twoPi = 6.2831855f;

        // Symmetric Hann window over the analysis frame, 0 at both ends.
        constexpr int frame = NoiseSuppressor::fftSize;
        for (int i = 0; i < frame; ++i)
            suppressor.analysisWindow[(size_t) i] =
                0.5f - floatmath::cos (static_cast<float> (i) * twoPi / static_cast<float> (frame - 1)) * 0.5f;

        // Falling half of a Hann window twice the FIR's length: 0.99996 at tap 0, 0 at the
        // last tap.
        constexpr int taps = NoiseSuppressor::firLength;
        for (int i = 0; i < taps; ++i)
            suppressor.firFade[(size_t) i] =
                0.5f - floatmath::cos (static_cast<float> (i + taps) * twoPi / static_cast<float> (2 * taps - 1)) * 0.5f;

        suppressor.reset();
        suppressor.installPendingProfile();
    }
}

void QuorvaneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    const bool usable = std::isfinite (sampleRate) && sampleRate > blockFrame::lowestSampleRate;
    const double rate = usable ? sampleRate : blockFrame::lowestSampleRate;
    currentSampleRate = rate;

    prepareSuppressor (noiseSuppressor, rate, juce::jlimit (1, 2, getTotalNumInputChannels()));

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

    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), 2);

    for (int ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (bypassValue->load (std::memory_order_relaxed) >= 0.5f)
    {
        const float peak = scanBlockPeak (buffer, numChannels, numSamples, false);
        inputPeak.store (peak, std::memory_order_relaxed);
        outputPeak.store (peak, std::memory_order_relaxed);
        gateAActive.store (false, std::memory_order_relaxed);
        gateBActive.store (false, std::memory_order_relaxed);
        gateCActive.store (false, std::memory_order_relaxed);
        return;
    }

    // From here on every stage and the input meter see a non-finite sample as 0.
    const float blockInputPeak = scanBlockPeak (buffer, numChannels, numSamples, true);

    const float gateAmount = gateValue->load (std::memory_order_relaxed);
    const float hissAmount = hissValue->load (std::memory_order_relaxed);
    const float tightAmount = tightValue->load (std::memory_order_relaxed);
    const float decimatorAmount = decimatorValue->load (std::memory_order_relaxed);
    const bool tailOn = tailValue->load (std::memory_order_relaxed) >= 0.5f;
    const float tailLengthMs = tailLengthValue->load (std::memory_order_relaxed);
    const float tailMs = tailLengthMs < 0.0f ? 0.0f : std::min (tailLengthMs, tailLengthLongestMs);

    inputPeak.store (std::max (inputPeak.load (std::memory_order_relaxed) * blockFrame::meterDecay, blockInputPeak),
                     std::memory_order_relaxed);

    const int suppressorChannelCount = std::min (buffer.getNumChannels(), noiseSuppressor.suppressorChannels);
    noiseSuppressor.handleLearnRequest();
    noiseSuppressor.installPendingProfile();
    if (suppressorChannelCount > 0 && numSamples > 0)
        noiseSuppressor.processSuppressor (buffer, suppressorChannelCount, numSamples, hissAmount);

    processGateA (buffer, decimatorAmount);
    const bool gateAIsActive = numSamples > 0 && gateAGain < blockFrame::gateAActiveBelowGain;

    const auto perSample = processPerSampleStage (buffer, numChannels, gateAmount, tightAmount,
                                                  TailStage::forBlock (tailOn, tailMs, currentSampleRate));

    gateBActive.store (perSample.gateBWasActive, std::memory_order_relaxed);
    gateCActive.store (perSample.gateCWasActive, std::memory_order_relaxed);
    gateAActive.store (gateAIsActive, std::memory_order_relaxed);
    outputPeak.store (std::max (outputPeak.load (std::memory_order_relaxed) * blockFrame::meterDecay, perSample.outputPeak),
                      std::memory_order_relaxed);
}

QuorvaneAudioProcessor::PerSampleStageResult QuorvaneAudioProcessor::processPerSampleStage (
    juce::AudioBuffer<float>& buffer, int numChannels, float gateAmount, float tightAmount, const TailStage& tail) noexcept
{
    const int numSamples = buffer.getNumSamples();
    prepareGateCBlock (tightAmount);
    prepareGateBBlock (gateAmount);
    const bool gateCOn = tightAmount > amountOffAtOrBelow;
    const bool gateBOn = gateAmount > amountOffAtOrBelow;

    float* channels[2] = { numChannels > 0 ? buffer.getWritePointer (0) : nullptr,
                           numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    PerSampleStageResult result;
    GateCFactors gateCFactors;
    GainOfDb gainOfGateB;
    FinitePeak outputFound[2];

    // The stage is taken a stretch of samples at a time: Gate C does not depend on Gate B,
    // nor either gate on the tail, so each runs over the whole stretch in turn (keeping its
    // state in registers) before the next one, and the steps that are independent from
    // sample to sample run over the stretch side by side. Every sample still goes through
    // exactly the steps below, in this order.
    //
    // Gate C gives two gains in dB, g1 and g2; its factors are gain (g1) and gain (g2 - g1),
    // so together they make gain (g2). Gate B hears the signal after the first. The
    // combined gain is (Gate B's factor times Gate C's first) times Gate C's second.
    //
    // With Gate C off its gains are 0 dB on every sample, so both its factors are exactly
    // 1: Gate B hears the input itself, and the combined gain is Gate B's factor. Nothing
    // then waits on Gate C's detector, whose steps each wait on the one before; they run
    // inside Gate B's loop, which mostly waits on its own springs.
    float gateCPeak[stretch], gateCGain1Db[stretch], gateCGain2Db[stretch];
    float gateBRms[stretch], gateBPeak[stretch], gateBGainDb[stretch], gateBFactor[stretch], gains[stretch];
    const float meanScale = numChannels > 1 ? 0.5f : 1.0f;
    GateCLevelFollower gateCOffDetector { gateCLevelPower, &gateCBlock };

    for (int start = 0; start < numSamples; start += stretch)
    {
        const int count = std::min (stretch, numSamples - start);
        const float* channel0 = numChannels > 0 ? channels[0] + start : nullptr;
        const float* channel1 = numChannels > 1 ? channels[1] + start : nullptr;

        if (gateCOn)
        {
            gateCInput (channel0, channel1, numChannels, count, gateCPeak);
            updateGateCRun (gateCPeak, count, tightAmount, gateCGain1Db, gateCGain2Db);
            const bool active = gateCFactors.run (gateCGain1Db, gateCGain2Db, count);
            result.gateCWasActive = result.gateCWasActive || active;
        }

        gateBInputs (channel0, channel1, numChannels, count, gateCOn ? gateCFactors.first : nullptr, meanScale,
                     gateBPeak, gateBRms);
        updateGateBRun (gateBRms, gateBPeak, count, gateAmount, gateBGainDb, gateCOn ? nullptr : &gateCOffDetector);

        // Gate B's factor: 1 while the gate is off.
        if (gateBOn)
        {
            gainOfGateB.run (gateBGainDb, count, gateBFactor);
            result.gateBWasActive = result.gateBWasActive || anyBelow (gateBGainDb, count, blockFrame::gateActiveBelowDb);
        }
        else
        {
            std::fill (gateBFactor, gateBFactor + count, 1.0f);
        }

        if (gateCOn)
            combineGains (gateBFactor, gateCFactors.first, gateCFactors.second, count, gains);
        else
            std::copy (gateBFactor, gateBFactor + count, gains);
        tailGain = applyTail (tail, tailGain, gains, count);

        for (int ch = 0; ch < numChannels; ++ch)
            applyGains (channels[ch] + start, gains, count, outputFound[ch]);
    }

    if (! gateCOn && numSamples > 0)
        settleGateCOff (gateCOffDetector.levelPower);

    for (int ch = 0; ch < numChannels && numSamples > 0; ++ch)
        result.outputPeak = std::max (result.outputPeak, outputFound[ch].peak());
    return result;
}
