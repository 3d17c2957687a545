// The suppressor's pass-through sub-blocks do as little as they can: they leave gains and
// FIRs alone while those already hold what a pass-through writes, feed the FIR histories
// a whole run of sub-blocks at a time, and move the analysis FIFO as a sliding window.
// None of that may show: here a plain transcription of the per-sub-block steps, which
// does every step every time, runs beside the real suppressor through idle stretches,
// learning, suppression, its fade-out, a clear and an import, in blocks of awkward
// sizes, and every output sample and every piece of state must match bit for bit.

#include "NoiseSuppressorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace suppressortest;
using namespace noiseSuppressorDesign;

namespace
{
    template <typename A, typename B>
    bool sameBits (const A& a, const B& b, size_t count)
    {
        return std::memcmp (&a[0], &b[0], count * sizeof (a[0])) == 0;
    }

    // Every step of a sub-block, every time, in the plain per-sample form. The FIR design
    // and the filtering are those of a second suppressor (the engine) driven one
    // sub-block at a time, so its histories and FIRs are the reference for the real one.
    struct Reference
    {
        explicit Reference (double rateToUse) : rate (rateToUse), engineHolder (rateToUse) {}

        NoiseSuppressor& engine() { return engineHolder.ns(); }

        void toggleLearning()
        {
            if (learning)
            {
                learning = false;
                return;
            }
            learning = true;
            accumulator.fill (0.0);
            frames = samples = hop = 0;
            firstFrameDone = false;
        }

        void process (juce::AudioBuffer<float>& b, int K, int n, float hiss, bool activeReady, const NoiseProfile& profile)
        {
            auto& eng = engine();
            const float a = juce::jlimit (0.0f, 1.0f, hiss);
            const float srFloat = static_cast<float> (rate);
            const int kLow = NoiseSuppressor::lowBinLimit (rate);

            for (int start = 0; start < n; start += 64)
            {
                const int m = std::min (64, n - start);

                float mono[64];
                for (int i = 0; i < m; ++i)
                {
                    float sum = 0.0f;
                    for (int ch = 0; ch < K; ++ch)
                        sum += b.getSample (ch, start + i);
                    mono[i] = sum / static_cast<float> (K);
                }

                for (int i = 0; i < m; ++i)
                {
                    float e = mono[i] * mono[i];
                    if (! std::isfinite (e))
                        e = 0.0f;
                    if (ringCount < ringLength)
                    {
                        ring[(size_t) ringPos] = e;
                        ringSum += static_cast<double> (e);
                        ++ringCount;
                    }
                    else
                    {
                        ringSum += static_cast<double> (e) - static_cast<double> (ring[(size_t) ringPos]);
                        ring[(size_t) ringPos] = e;
                    }
                    if (++ringPos >= ringLength)
                        ringPos = 0;
                }
                const float E = ringCount > 0 ? static_cast<float> (ringSum / static_cast<double> (ringCount)) : 0.0f;

                smoothedAmount += (a - smoothedAmount) * (1.0f - std::exp (-static_cast<float> (m) / (srFloat * amountTimeConstant)));
                if (std::abs (smoothedAmount - a) < amountSnapDistance)
                    smoothedAmount = a;
                const float s = smoothedAmount;

                std::memmove (fifo.data(), fifo.data() + m, (size_t) (1024 - m) * sizeof (float));
                std::memcpy (fifo.data() + (1024 - m), mono, (size_t) m * sizeof (float));

                const bool active = activeReady && (a > amountOffAtOrBelow || s > amountOffAtOrBelow);

                if (learning || active)
                {
                    alignas (64) std::array<float, 2048> frame {};
                    for (size_t i = 0; i < 1024; ++i)
                        frame[i] = fifo[i] * eng.analysisWindow[i];
                    fft.performFrequencyOnlyForwardTransform (frame.data(), true);
                    for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
                        power[k] = frame[k] * frame[k];
                }

                if (learning)
                {
                    samples += m;
                    if (! firstFrameDone)
                    {
                        if (samples >= 1024)
                        {
                            accumulate();
                            firstFrameDone = true;
                            hop = 0;
                        }
                    }
                    else
                    {
                        hop += m;
                        if (hop >= 512)
                        {
                            accumulate();
                            hop -= 512;
                        }
                    }
                }

                const auto updateOnsetLevel = [&] {
                    onsetLevel = onsetLevelValid ? onsetHistoryKeep * onsetLevel + onsetHistoryTake * E : E;
                    onsetLevelValid = true;
                };

                if (active)
                {
                    const auto curve = NoiseSuppressor::overSubtractionFor (s);
                    NoiseSuppressor::computeSubtractionGains (power.data(), profile.data(), curve.factor, rawGain.data());
                    std::array<float, noiseProfileBins> target {};
                    NoiseSuppressor::computeTargetGain (rawGain.data(), curve.floorGain, target.data());
                    double framePower = 0.0, profilePower = 0.0;
                    for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
                    {
                        framePower += static_cast<double> (power[k]);
                        profilePower += static_cast<double> (profile[k]);
                    }
                    const bool onset = isOnset (onsetLevelValid, E, onsetLevel, framePower, profilePower);
                    updateOnsetLevel();
                    if (onset)
                        target.fill (1.0f);
                    for (int k = 0; k < noiseProfileBins; ++k)
                    {
                        const float c = k <= kLow && target[(size_t) k] < smoothedGain[(size_t) k] ? slowFallCoefficient : gainCoefficient;
                        smoothedGain[(size_t) k] += c * (target[(size_t) k] - smoothedGain[(size_t) k]);
                    }
                    eng.designMinimumPhaseFir (smoothedGain.data());
                    eng.filterSubBlock (b, K, start, m);
                    ++activeSubBlocks;
                }
                else
                {
                    eng.feedDelayLines (b, K, start, m);
                    smoothedGain.fill (1.0f);
                    rawGain.fill (1.0f);
                    eng.resetFirToIdentity();
                    updateOnsetLevel();
                    ++passThroughSubBlocks;
                }
            }
        }

        void accumulate()
        {
            for (const float p : power)
                if (! std::isfinite (p))
                    return;
            for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
                accumulator[k] += static_cast<double> (power[k]);
            ++frames;
        }

        double rate;
        PreparedSuppressor engineHolder;
        FourierTransform fft { NoiseSuppressor::fftOrder };
        int ringLength = 0;
        std::array<float, 1024> fifo {};
        std::array<float, 2048> ring {};
        double ringSum = 0.0;
        int ringPos = 0, ringCount = 0;
        float onsetLevel = 0.0f;
        bool onsetLevelValid = false;
        float smoothedAmount = 0.0f;
        std::array<float, noiseProfileBins> smoothedGain = flatProfile (1.0f);
        std::array<float, noiseProfileBins> rawGain = flatProfile (1.0f);
        std::array<float, noiseProfileBins> power {};
        bool learning = false;
        std::array<double, noiseProfileBins> accumulator {};
        int frames = 0, samples = 0, hop = 0;
        bool firstFrameDone = false;
        int activeSubBlocks = 0, passThroughSubBlocks = 0;
    };

    void expectSameState (NoiseSuppressor& ns, Reference& ref, int K)
    {
        auto& eng = ref.engine();
        std::array<float, 1024> fifo {};
        for (size_t i = 0; i < fifo.size(); ++i)
            fifo[i] = ns.inputFifo[i];
        EXPECT_TRUE (sameBits (fifo, ref.fifo, 1024)) << "analysis FIFO";
        EXPECT_TRUE (sameBits (ns.energyRing, ref.ring, (size_t) ref.ringLength)) << "energy ring";
        EXPECT_TRUE (sameBits (&ns.energyRingSum, &ref.ringSum, 1)) << "energy sum";
        EXPECT_EQ (ns.energyRingPos, ref.ringPos);
        EXPECT_EQ (ns.energyRingCount, ref.ringCount);
        EXPECT_TRUE (sameBits (&ns.onsetLevel, &ref.onsetLevel, 1)) << "onset level";
        EXPECT_EQ (ns.onsetLevelValid, ref.onsetLevelValid);
        EXPECT_TRUE (sameBits (&ns.smoothedAmount, &ref.smoothedAmount, 1)) << "smoothed amount";
        EXPECT_TRUE (sameBits (ns.smoothedGain, ref.smoothedGain, noiseProfileBins)) << "smoothedGain";
        EXPECT_TRUE (sameBits (ns.rawGain, ref.rawGain, noiseProfileBins)) << "rawGain";
        EXPECT_TRUE (sameBits (ns.binPower, ref.power, noiseProfileBins)) << "binPower";
        EXPECT_TRUE (sameBits (ns.currentFir, eng.currentFir, NoiseSuppressor::firLength)) << "currentFir";
        EXPECT_TRUE (sameBits (ns.previousFir, eng.previousFir, NoiseSuppressor::firLength)) << "previousFir";
        for (int ch = 0; ch < K; ++ch)
        {
            EXPECT_EQ (ns.delayWriteIndex[ch], eng.delayWriteIndex[ch]) << "channel " << ch;
            EXPECT_TRUE (sameBits (ns.delayLine[ch], eng.delayLine[ch], NoiseSuppressor::firLength)) << "channel " << ch;
        }
        EXPECT_EQ (ns.learning.load(), ref.learning);
        EXPECT_EQ (ns.learnFrameCount, ref.frames);
        EXPECT_EQ (ns.learnSampleCount, ref.samples);
        EXPECT_EQ (ns.learnHopCount, ref.hop);
        EXPECT_TRUE (sameBits (ns.learnAccumulator, ref.accumulator, noiseProfileBins)) << "accumulator";
    }

    // Hiss with bursts of a loud tone (onsets), and one NaN and one infinite sample early on.
    float signalAt (WhiteNoise& noise, int index, int channel)
    {
        if (index == 700 && channel == 0)
            return std::numeric_limits<float>::quiet_NaN();
        if (index == 901 && channel == 1)
            return std::numeric_limits<float>::infinity();
        const bool burst = (index / 2500) % 3 == 1;
        const float tone = burst ? 0.3f * std::sin (0.05f * static_cast<float> (index)) : 0.0f;
        return tone + noise.next() * (channel == 0 ? 0.01f : 0.02f);
    }

    struct Stage
    {
        const char* name;
        int samples;
        float hiss;
        std::function<void (NoiseSuppressor&, Reference&)> atStart;
    };
}

TEST (NoiseSuppressorPassThrough, EveryStateMatchesAPlainTranscriptionBitForBit)
{
    const auto toggle = [] (NoiseSuppressor& ns, Reference& ref) {
        ns.learnRequest.store (true);
        ref.toggleLearning();
    };
    const std::vector<Stage> stages {
        { "idle, no profile", 4000, 0.0f, {} },
        { "amount up, still no profile", 1500, 1.0f, {} },
        { "learning", 7000, 1.0f, toggle },
        { "suppressing the learned profile", 4000, 1.0f, toggle },
        { "amount down: fading out into pass-through", 16000, 0.0f, {} },
        { "idle with a profile", 3000, 0.0f, {} },
        { "learning while suppressing", 4000, 0.5f, toggle },
        { "suppressing again", 2000, 0.5f, toggle },
        { "cleared: pass-through at once", 3000, 0.5f, [] (NoiseSuppressor& ns, Reference&) { ns.clearPendingProfile(); } },
        { "imported profile", 3000, 1.0f,
          [] (NoiseSuppressor& ns, Reference&) { ns.writePendingProfile (flatProfile (0.02f), true, 1.0f); } },
        { "idle after the import", 2500, 0.0f, {} },
    };

    struct Setting
    {
        double rate;
        int channels;
        std::vector<int> blockSizes;
    };
    const Setting settings[] {
        { 48000.0, 2, { 512, 7, 300, 64, 1000, 1, 129, 4096, 63, 65 } },
        { 48000.0, 2, { 512 } },
        { 48000.0, 1, { 333, 64, 2, 1500 } },
        { 8000.0, 2, { 160, 17, 2048 } },
    };

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (testing::Message() << setting.rate << " Hz, " << setting.channels << " channel(s), first block "
                                         << setting.blockSizes.front());
        PreparedSuppressor real (setting.rate);
        Reference ref (setting.rate);
        auto& ns = real.ns();
        ref.ringLength = ns.energyRingLength;
        WhiteNoise noise (17u, 1.0f);

        int index = 0;
        size_t blockIndex = 0;
        for (const auto& stage : stages)
        {
            SCOPED_TRACE (stage.name);
            if (stage.atStart)
                stage.atStart (ns, ref);
            for (int done = 0; done < stage.samples;)
            {
                const int n = std::min (setting.blockSizes[blockIndex++ % setting.blockSizes.size()], stage.samples - done);
                juce::AudioBuffer<float> buffer (setting.channels, n);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < setting.channels; ++ch)
                        buffer.setSample (ch, i, signalAt (noise, index + i, ch));
                juce::AudioBuffer<float> expected;
                expected.makeCopyOf (buffer);

                real.runBlock (buffer, stage.hiss);
                // The hand-over and the learn toggle are not what is compared here: the
                // reference takes the profile as the real one installed it.
                ref.process (expected, setting.channels, n, stage.hiss, ns.activeReady, ns.activeProfile);

                for (int ch = 0; ch < setting.channels; ++ch)
                    ASSERT_EQ (0, std::memcmp (buffer.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) n))
                        << "output of channel " << ch << " in the block from sample " << index;
                expectSameState (ns, ref, setting.channels);
                if (testing::Test::HasFailure())
                    FAIL() << "state differs after the block from sample " << index << " (" << n << " samples)";
                index += n;
                done += n;
            }
        }
        // Both kinds of sub-block ran, and suppression really changed the signal.
        EXPECT_GT (ref.activeSubBlocks, 200);
        EXPECT_GT (ref.passThroughSubBlocks, 200);
    }
}

// The analysis FIFO wraps its window once per 1024 samples; whatever the phase at which
// that happens, it holds the last 1024 mono samples, oldest first.
TEST (NoiseSuppressorPassThrough, AnalysisFifoHoldsTheLastSamplesAcrossItsWraps)
{
    NoiseSuppressor::AnalysisFifo fifo;
    fifo.clear();
    std::vector<float> all (1024, 0.0f);
    float next = 1.0f;
    for (int round = 0; round < 300; ++round)
    {
        const int count = 1 + (round * 37) % 64;
        float* place = fifo.append (count);
        for (int i = 0; i < count; ++i)
        {
            place[i] = next;
            all.push_back (next);
            next += 1.0f;
        }
        for (size_t i = 0; i < 1024; ++i)
            ASSERT_EQ (fifo[i], all[all.size() - 1024 + i]) << "round " << round << ", sample " << i;
        ASSERT_EQ (fifo.data()[0], fifo[0]);
    }
}

// A run of pass-through samples longer than the history keeps only its last 128: the
// same histories as feeding it sample by sample.
TEST (NoiseSuppressorPassThrough, FeedingALongRunEqualsFeedingItInPieces)
{
    for (const int length : { 1, 127, 128, 129, 200, 255, 256, 300, 4097 })
    {
        SCOPED_TRACE (length);
        PreparedSuppressor whole, pieces;
        juce::AudioBuffer<float> buffer (2, length);
        WhiteNoise noise (3u, 1.0f);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, noise.next());
        // Start from a position other than 0.
        whole.ns().feedDelayLines (buffer, 2, 0, 5);
        pieces.ns().feedDelayLines (buffer, 2, 0, 5);

        whole.ns().feedDelayLines (buffer, 2, 0, length);
        for (int i = 0; i < length; ++i)
            pieces.ns().feedDelayLines (buffer, 2, i, 1);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (whole.ns().delayWriteIndex[ch], pieces.ns().delayWriteIndex[ch]);
            EXPECT_TRUE (sameBits (whole.ns().delayLine[ch], pieces.ns().delayLine[ch], NoiseSuppressor::firLength));
        }
    }
}

// A design made from outside the block (as the FIR stage's own callers may) still gives
// way to unit impulses at the next pass-through sub-block.
TEST (NoiseSuppressorPassThrough, PassThroughRestoresUnitImpulsesAfterADesignFromOutside)
{
    PreparedSuppressor s;
    auto& ns = s.ns();
    s.run (512, 512, 0.0f, silence());

    const auto half = flatProfile (0.5f);
    ns.designMinimumPhaseFir (half.data());
    ns.designMinimumPhaseFir (half.data());
    ASSERT_NE (ns.previousFir[0], 1.0f);

    s.run (64, 64, 0.0f, silence());
    std::array<float, NoiseSuppressor::firLength> impulse {};
    impulse[0] = 1.0f;
    EXPECT_EQ (ns.currentFir, impulse);
    EXPECT_EQ (ns.previousFir, impulse);
    EXPECT_EQ (ns.smoothedGain, flatProfile (1.0f));
    EXPECT_EQ (ns.rawGain, flatProfile (1.0f));
}

// The 9 ms energy's running sum, taken in runs up to the ring's end, is the sample by
// sample sum bit for bit, on signals whose sums round in every way: a coarse grid of
// values (nothing rounds), noise with now and then a tiny sample (a far finer last
// place), a level swinging over decades (the sum crossing many powers of two), huge and
// subnormal squares, digital silence after a loud stretch (the sum coming back to about
// 0), and a sum that keeps crossing a power of two.
TEST (NoiseSuppressorPassThrough, EnergySumMatchesTheSampleBySampleSum)
{
    using Signal = std::function<float (int index, WhiteNoise& noise)>;
    const std::vector<std::pair<const char*, Signal>> signals {
        { "coarse grid", [] (int i, WhiteNoise&) { return static_cast<float> ((i * 37) % 201 - 100) / 128.0f; } },
        { "noise with tiny samples",
          [] (int i, WhiteNoise& n) { const float v = n.next() * 0.01f; return i % 97 == 0 ? v * 1e-6f : v; } },
        { "level over decades",
          [] (int i, WhiteNoise& n) { return n.next() * std::pow (10.0f, -3.0f * (0.5f + 0.5f * std::sin (0.002f * static_cast<float> (i)))); } },
        { "huge", [] (int i, WhiteNoise& n) { return n.next() * (i % 3000 < 1500 ? 1e18f : 1.0f); } },
        { "subnormal squares", [] (int, WhiteNoise& n) { return n.next() * 1e-22f; } },
        { "loud, then silence", [] (int i, WhiteNoise& n) { return i < 2000 ? n.next() : 0.0f; } },
        // Squares whose 432-sample sum hovers about 1, crossing that power of two back
        // and forth.
        { "sum hovering at a power of two", [] (int, WhiteNoise& n) { return 0.0544f * (1.0f + 0.05f * n.next()); } },
        // The same with a rare tiny sample, which leaves the sum with far finer bits than
        // the samples around it have.
        { "sum hovering at a power of two, rare tiny samples",
          [] (int i, WhiteNoise& n) { return 0.0544f * (1.0f + 0.05f * n.next()) * (i % 701 == 0 ? 3e-4f : 1.0f); } },
        { "quiet grid with a fine offset",
          [] (int i, WhiteNoise&) { return static_cast<float> (i % 64) * 0.25f + (i % 512 == 3 ? 0x1p-20f : 0.0f); } },
    };

    for (const auto& [name, signal] : signals)
        for (const int blockSize : { 64, 500 })
        {
            SCOPED_TRACE (testing::Message() << name << ", blocks of " << blockSize);
            PreparedSuppressor real;
            Reference ref (48000.0);
            ref.ringLength = real.ns().energyRingLength;
            WhiteNoise noise (23u, 1.0f);
            int index = 0;
            for (int block = 0; block < 9000 / blockSize; ++block)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                for (int i = 0; i < blockSize; ++i)
                {
                    const float v = signal (index + i, noise);
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, (i % 2 == 0 ? 0.5f : 1.0f) * v);
                }
                juce::AudioBuffer<float> expected;
                expected.makeCopyOf (buffer);
                real.runBlock (buffer, 0.0f);
                ref.process (expected, 2, blockSize, 0.0f, false, real.ns().activeProfile);

                ASSERT_TRUE (sameBits (&real.ns().energyRingSum, &ref.ringSum, 1))
                    << "after sample " << index + blockSize << ": " << real.ns().energyRingSum << " vs " << ref.ringSum;
                ASSERT_TRUE (sameBits (real.ns().energyRing, ref.ring, 2048));
                ASSERT_TRUE (sameBits (&real.ns().onsetLevel, &ref.onsetLevel, 1));
                index += blockSize;
            }
        }
}
