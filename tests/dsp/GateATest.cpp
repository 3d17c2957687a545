#include "QuorvaneAudioProcessor.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    using quorvane_test::preparedProcessor;

    // +a, -a, +a, ...: the detector's 100 Hz high-pass passes it with gain 1 and the
    // 40 Hz split takes none of it, so the output is the smoothed gain times the input.
    void fillNyquist (juce::AudioBuffer<float>& b, float amplitude)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, (i % 2 == 0) ? amplitude : -amplitude);
    }

    void fillSine (juce::AudioBuffer<float>& b, float amplitude, double frequency, int start = 0)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, amplitude * (float) std::sin (2.0 * M_PI * frequency * (start + i) / rate + 0.7 * ch));
    }

    float linearThreshold (float amount)
    {
        return std::pow (10.0f, gateAThresholdDb (amount) / 20.0f);
    }

    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    bool stateIsReset (const QuorvaneAudioProcessor& p)
    {
        return p.gateAHighPassX1 == 0.0f && p.gateAHighPassY1 == 0.0f && p.gateASmootherX1 == 0.0f
               && p.gateASmootherY1 == 0.0f && p.gateASplitX1[0] == 0.0f && p.gateASplitX1[1] == 0.0f
               && p.gateASplitY1[0] == 0.0f && p.gateASplitY1[1] == 0.0f && p.gateAEnvelope == 0.0f
               && p.gateAGain == 1.0f && p.gateASampleCounter == 0;
    }

    // |H(e^jw)| of a first-order section.
    double magnitudeAt (const OnePoleFilter& f, double frequency, double sampleRate)
    {
        const std::complex<double> zInv = std::polar (1.0, -2.0 * M_PI * frequency / sampleRate);
        return std::abs (((double) f.b0 + (double) f.b1 * zInv) / (1.0 - (double) f.a1 * zInv));
    }
}

TEST (GateA, ThresholdAcrossTheKnob)
{
    struct Case { float amount; float db; };
    const Case cases[] = {
        { 0.0f, -85.0f }, { 0.001f, -84.92f }, { 0.35f, -57.0f }, { 0.5f, -45.0f },
        { 1.0f, -5.0f },  { -0.5f, -85.0f },   { 1.5f, -5.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (gateAThresholdDb (c.amount), c.db) << "amount " << c.amount;
}

TEST (GateA, FilterCoefficientsHaveTheirCornerAndPassband)
{
    struct Case { double sampleRate; float cutoff; };
    const Case cases[] = { { 48000.0, 100.0f }, { 48000.0, 160.0f }, { 48000.0, 40.0f },
                           { 44100.0, 40.0f },  { 8000.0, 160.0f },  { 192000.0, 100.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, cutoff " << c.cutoff);
        // The bilinear transform without pre-warping puts the -3 dB point where the
        // analogue corner maps to.
        const double corner = c.sampleRate / M_PI * std::atan (M_PI * c.cutoff / c.sampleRate);

        const auto hp = onePoleHighPassCoefficients (c.sampleRate, c.cutoff);
        EXPECT_EQ (hp.b1, -hp.b0);
        EXPECT_NEAR (magnitudeAt (hp, c.sampleRate / 2.0, c.sampleRate), 1.0, 1e-5);
        EXPECT_NEAR (magnitudeAt (hp, corner, c.sampleRate), std::sqrt (0.5), 1e-4);
        EXPECT_LT (magnitudeAt (hp, 0.0, c.sampleRate), 1e-6);

        const auto lp = onePoleLowPassCoefficients (c.sampleRate, c.cutoff);
        EXPECT_EQ (lp.b1, lp.b0);
        EXPECT_EQ (lp.a1, hp.a1);
        EXPECT_NEAR (magnitudeAt (lp, 0.0, c.sampleRate), 1.0, 1e-4);
        EXPECT_NEAR (magnitudeAt (lp, corner, c.sampleRate), std::sqrt (0.5), 1e-4);
        EXPECT_LT (magnitudeAt (lp, c.sampleRate / 2.0, c.sampleRate), 1e-6);
    }

    // The single-precision values at 48 kHz and 40 Hz: w / (K + w) and (K - w) / (K + w).
    const auto split = onePoleLowPassCoefficients (48000.0, 40.0f);
    const double w = 6.283185307179586 * 40.0;
    EXPECT_EQ (split.b0, (float) (w / (96000.0 + w)));
    EXPECT_EQ (split.a1, (float) ((96000.0 - w) / (96000.0 + w)));
}

TEST (GateA, OnePoleStepAddsInItsOrderAndShiftsTheMemory)
{
    const OnePoleFilter f { 0.25f, -0.5f, 0.75f };
    float x1 = 2.0f, y1 = 4.0f;
    EXPECT_EQ (onePoleStep (8.0f, x1, y1, f), (0.75f * 4.0f + 0.25f * 8.0f) + -0.5f * 2.0f);
    EXPECT_EQ (x1, 8.0f);
    EXPECT_EQ (y1, 4.0f);
}

TEST (GateA, OffPassesBitForBitAndResetsItsState)
{
    for (const float offAmount : { 0.0f, 0.0001f })
    {
        SCOPED_TRACE (offAmount);
        auto p = preparedProcessor();
        juce::AudioBuffer<float> warmUp (2, 4800);
        fillSine (warmUp, 0.01f, 440.0);
        p->processGateA (warmUp, 0.6f);
        ASSERT_FALSE (stateIsReset (*p));

        juce::AudioBuffer<float> block (2, 512), original (2, 512);
        fillSine (block, 0.3f, 1000.0, 4800);
        original.makeCopyOf (block);
        p->processGateA (block, offAmount);
        EXPECT_TRUE (sameBits (block, original));
        EXPECT_TRUE (stateIsReset (*p));
    }

    // The next step of the knob is on, with the lowest threshold: a quiet signal is
    // muted above the split as the gate starts from a zero gain.
    auto p = preparedProcessor();
    juce::AudioBuffer<float> block (2, 512), original (2, 512);
    fillSine (block, 0.3f, 1000.0);
    original.makeCopyOf (block);
    p->processGateA (block, 0.001f);
    EXPECT_FALSE (sameBits (block, original));
}

TEST (GateA, EmptyBufferChangesNothing)
{
    auto p = preparedProcessor();
    juce::AudioBuffer<float> warmUp (2, 2000);
    fillSine (warmUp, 0.01f, 440.0);
    p->processGateA (warmUp, 0.6f);
    const float envelope = p->gateAEnvelope, gain = p->gateAGain, split = p->gateASplitY1[1];
    const int counter = p->gateASampleCounter;

    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 64);
    p->processGateA (noSamples, 0.0f);   // even "off" does not reset on an empty block
    p->processGateA (noChannels, 0.6f);
    EXPECT_EQ (p->gateAEnvelope, envelope);
    EXPECT_EQ (p->gateAGain, gain);
    EXPECT_EQ (p->gateASplitY1[1], split);
    EXPECT_EQ (p->gateASampleCounter, counter);
}

TEST (GateA, ClosedGatePassesEachChannelsFortyHertzLowPass)
{
    // Opposite channels cancel in the mono mix: the detector hears nothing, the envelope
    // and the smoothed gain stay at exactly 0, and only the split's low band is left.
    auto p = preparedProcessor();
    const int n = 9600;
    juce::AudioBuffer<float> buffer (2, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * i / rate)
                        + 0.4f * (float) std::sin (2.0 * M_PI * 20.0 * i / rate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, -v);
    }
    juce::AudioBuffer<float> input;
    input.makeCopyOf (buffer);
    p->processGateA (buffer, 1.0f);
    EXPECT_EQ (p->gateAGain, 0.0f);

    const auto split = onePoleLowPassCoefficients (rate, 40.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        float x1 = 0.0f, y1 = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float expected = onePoleStep (input.getSample (ch, i), x1, y1, split);
            ASSERT_EQ (buffer.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
        }
    }

    // What is left is the 20 Hz part (about -1 dB through a 40 Hz first-order low-pass);
    // the 1 kHz part is down by about 28 dB.
    float peak = 0.0f;
    for (int i = n / 2; i < n; ++i)
        peak = std::max (peak, std::abs (buffer.getSample (0, i)));
    EXPECT_NEAR (peak, 0.4f * 0.894f + 0.02f, 0.03f);
}

TEST (GateA, SettledDcPassesUnchanged)
{
    auto p = preparedProcessor();
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 250; ++block)   // about 2.7 s
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch == 0 ? 0.25f : -0.125f, 512);
        p->processGateA (buffer, 0.5f);
    }
    // The high-pass took the DC away from the detector, so the gate is shut...
    EXPECT_EQ (p->gateAEnvelope, 0.0f);
    EXPECT_LT (p->gateAGain, 1e-6f);
    // ...but the split's low band carries DC in full.
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_NEAR (buffer.getSample (0, i), 0.25f, 0.25f * 2e-4f);
        ASSERT_NEAR (buffer.getSample (1, i), -0.125f, 0.125f * 2e-4f);
    }
}

TEST (GateA, SteadyEnvelopeSetsTheGainByItsDistanceBelowTheThreshold)
{
    struct Case { int channels; float amount; float envelopeOverThreshold; float gain; };
    const Case cases[] = {
        // The detector hears twice the mono mix, for mono and for identical stereo alike.
        { 1, 0.5f, 0.5f, 0.5f },  { 2, 0.5f, 0.5f, 0.5f },  { 2, 0.3f, 0.5f, 0.5f },
        { 2, 0.9f, 0.25f, 0.25f }, { 2, 0.5f, 2.0f, 1.0f },   { 1, 0.25f, 1.5f, 1.0f },
    };
    // (Steady levels only: from a zero envelope, a detector level under about -70 dB
    // cannot climb past the 0.00001 floor within one 32-sample check.)
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channel(s), amount " << c.amount << ", envelope x"
                                         << c.envelopeOverThreshold);
        auto p = preparedProcessor();
        const float amplitude = linearThreshold (c.amount) * c.envelopeOverThreshold / 2.0f;
        juce::AudioBuffer<float> buffer (c.channels, 512);
        for (int block = 0; block < 100; ++block)
        {
            fillNyquist (buffer, amplitude);
            p->processGateA (buffer, c.amount);
        }
        EXPECT_NEAR (p->gateAGain, c.gain, 1e-3f);
        EXPECT_EQ (p->gateAGain < 0.98f, c.gain < 0.98f);
        // Nothing of a Nyquist-rate signal is in the low band, so the output is the
        // gain times the input.
        EXPECT_NEAR (buffer.getSample (0, 511), -amplitude * c.gain, amplitude * 2e-3f);
    }
}

TEST (GateA, EnvelopeRisesNinetyPercentInFiftyMillisecondsAndFallsTwentyDecibelsInAHundred)
{
    // A Nyquist-rate tone reaches the envelope whole (the high-pass passes it with gain
    // 1), so the envelope climbs toward twice its amplitude and, once it stops, decays
    // from where it was.
    auto p = preparedProcessor();
    juce::AudioBuffer<float> buffer (1, 1);
    int sample = 0;
    auto step = [&] (float v) {
        buffer.setSample (0, 0, v);
        p->processGateA (buffer, 0.5f);
        ++sample;
    };
    const float amplitude = 0.1f;
    int reachedNinetyPercent = -1;
    while (sample < 9600)
    {
        step ((sample % 2 == 0) ? amplitude : -amplitude);
        if (reachedNinetyPercent < 0 && p->gateAEnvelope >= 0.9f * 2.0f * amplitude)
            reachedNinetyPercent = sample;
    }
    EXPECT_NEAR (reachedNinetyPercent, 0.05 * rate, 3.0);

    const float settled = p->gateAEnvelope;
    ASSERT_NEAR (settled, 2.0f * amplitude, 2.0f * amplitude * 1e-3f);
    int fell = 0;
    while (p->gateAEnvelope > settled / 10.0f && fell < 48000)
    {
        step (0.0f);
        ++fell;
    }
    EXPECT_NEAR (fell, 0.1 * rate, 2.0);
}

TEST (GateA, DetectorAndGainSmootherRespondWithTheirCorners)
{
    // A DC step reaches the detector as a jump that the 100 Hz high-pass lets die away
    // with a time constant of 1 / (2 pi 100 Hz), 1.59 ms or 76.4 samples.
    {
        auto p = preparedProcessor();
        juce::AudioBuffer<float> buffer (1, 1);
        buffer.setSample (0, 0, 0.25f);
        p->processGateA (buffer, 0.5f);
        const float jump = p->gateAHighPassY1;
        ASSERT_GT (jump, 0.49f);
        int samples = 0;
        while (p->gateAHighPassY1 > jump / (float) M_E && samples < 4800)
        {
            buffer.setSample (0, 0, 0.25f);
            p->processGateA (buffer, 0.5f);
            ++samples;
        }
        EXPECT_NEAR (samples, 77, 1);
    }

    // A loud tone opens a fresh gate on its first sample (the envelope is past the lowest
    // threshold at once), so the smoothed gain is the 160 Hz low-pass's step response: it
    // is 98 % of the way (no longer active) ln 50 / (2 pi 160 Hz) = 3.89 ms in, on the
    // sample 187 samples after the first.
    {
        auto p = preparedProcessor();
        juce::AudioBuffer<float> buffer (1, 1);
        int sample = -1;
        do
        {
            ++sample;
            buffer.setSample (0, 0, (sample % 2 == 0) ? 0.5f : -0.5f);
            p->processGateA (buffer, 0.001f);
            if (sample == 0)
            {
                EXPECT_LT (p->gateAGain, 0.02f);
            }
        } while (p->gateAGain < 0.98f && sample < 4800);
        EXPECT_NEAR (sample, 187, 2);
    }
}

TEST (GateA, EnvelopeFloorIsCheckedEveryThirtySecondSampleAcrossBlocks)
{
    // At the lowest threshold (about 0.000057) a decaying envelope passes under 0.00001
    // while the raw gain is still about 0.18; the next check, on a multiple of 32 samples
    // counted across blocks of one sample, drops it to exactly 0. Silence ahead of the
    // signal moves the count's phase against the same decay (it leaves the envelope at
    // 0), so a check every 16 samples would drop it early in at least one phase.
    for (const int lead : { 0, 8, 16, 24 })
    {
        SCOPED_TRACE (testing::Message() << lead << " samples of silence first");
        auto p = preparedProcessor();
        const float amount = 0.001f;
        juce::AudioBuffer<float> buffer (1, 1);
        int total = 0;
        auto step = [&] (float v) {
            buffer.setSample (0, 0, v);
            p->processGateA (buffer, amount);
            ++total;
        };
        for (int i = 0; i < lead; ++i)
            step (0.0f);
        ASSERT_EQ (p->gateAEnvelope, 0.0f);
        for (int i = 0; i < 4800; ++i)
            step ((i % 2 == 0) ? 0.001f : -0.001f);

        // The last sample whose envelope was still at or above the floor, and the first at 0.
        int lastAtFloor = -1, zeroAt = -1;
        float before = p->gateAEnvelope;
        for (int i = 0; i < 48000 && zeroAt < 0; ++i)
        {
            step (0.0f);
            if (p->gateAEnvelope == 0.0f)
                zeroAt = total;
            else
            {
                before = p->gateAEnvelope;
                if (before >= 0.00001f)
                    lastAtFloor = total;
            }
        }
        ASSERT_GT (lastAtFloor, 0);
        ASSERT_GT (zeroAt, 0);
        // Dropped on the first multiple of 32 after it went under the floor, not before.
        EXPECT_EQ (zeroAt, (lastAtFloor / 32 + 1) * 32);
        // Between the crossing and the check the envelope sat under the floor, not yet 0.
        if (zeroAt > lastAtFloor + 1)
        {
            EXPECT_LT (before, 0.00001f);
        }
        EXPECT_GT (before / linearThreshold (amount), 0.15f);
    }
}

TEST (GateA, EnvelopeFloorKeepsAVeryQuietSignalFromOpeningAClosedGate)
{
    // The other side of the floor check: from a zero envelope, 32 samples of rise reach
    // about 3 % of the detector level, so below about -69.6 dB (detector level) the
    // envelope is reset before it reaches 0.00001, and the gate stays shut even above
    // a lower threshold. Just above that level it opens.
    struct Case { float detectorDb; bool opens; };
    const Case cases[] = { { -72.0f, false }, { -70.0f, false }, { -69.0f, true }, { -60.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.detectorDb);
        auto p = preparedProcessor();
        juce::AudioBuffer<float> buffer (1, 512);
        for (int block = 0; block < 40; ++block)
        {
            fillNyquist (buffer, std::pow (10.0f, c.detectorDb / 20.0f) / 2.0f);
            p->processGateA (buffer, 0.05f);   // threshold -81 dB
        }
        EXPECT_EQ (p->gateAGain > 0.98f, c.opens);
        EXPECT_EQ (p->gateAEnvelope > 0.0f, c.opens);
    }
}

TEST (GateA, BlockSizeDoesNotChangeTheResult)
{
    // Coefficients are per block but depend only on the rate and amount, and the floor
    // check counts across blocks: any split of the same signal gives the same samples.
    const int n = 24000;
    juce::AudioBuffer<float> reference (2, n);
    fillSine (reference, 0.002f, 300.0);
    for (int i = n / 3; i < n / 2; ++i)
        for (int ch = 0; ch < 2; ++ch)
            reference.setSample (ch, i, 0.0f);
    juce::AudioBuffer<float> input;
    input.makeCopyOf (reference);

    auto runInBlocks = [&] (int blockSize) {
        auto p = preparedProcessor();
        juce::AudioBuffer<float> signal;
        signal.makeCopyOf (input);
        for (int start = 0; start < n; start += blockSize)
        {
            const int len = std::min (blockSize, n - start);
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, len);
            p->processGateA (view, 0.3f);
        }
        return signal;
    };
    const auto whole = runInBlocks (n);
    for (const int blockSize : { 1, 7, 32, 512 })
        EXPECT_TRUE (sameBits (runInBlocks (blockSize), whole)) << "block size " << blockSize;
}

TEST (GateA, NonFiniteSamplesDoNotPoisonTheState)
{
    auto p = preparedProcessor();
    juce::AudioBuffer<float> buffer (2, 512);
    fillSine (buffer, 0.2f, 500.0);
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 200, std::numeric_limits<float>::infinity());
    buffer.setSample (0, 300, -std::numeric_limits<float>::infinity());
    buffer.setSample (1, 301, 3e38f);
    p->processGateA (buffer, 0.5f);

    for (int block = 0; block < 20; ++block)
    {
        fillSine (buffer, 0.2f, 500.0, 512 * (block + 1));
        p->processGateA (buffer, 0.5f);
    }
    for (const float v : { p->gateAHighPassX1, p->gateAHighPassY1, p->gateASmootherY1, p->gateASplitX1[0],
                           p->gateASplitY1[0], p->gateASplitY1[1], p->gateAEnvelope, p->gateAGain })
        EXPECT_TRUE (std::isfinite (v));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    EXPECT_NEAR (p->gateAGain, 1.0f, 0.02f);
}
