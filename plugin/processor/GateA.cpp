/*
 * Implements Gate A sample by sample: twice the channels' mono mix goes through a one-pole
 * high-pass into a peak envelope with separate rise and fall factors, and the envelope's ratio to
 * the threshold becomes a gain, smoothed by a one-pole low-pass. Each channel is then split by a
 * one-pole low-pass, and only the part above the split is scaled. Filter memories, envelope, gain
 * and check counter persist in the processor across blocks; resetGateA returns them to silence and
 * unity gain.
 */
#include "QuorvaneAudioProcessor.h"
#include "FloatMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    using namespace gateADesign;

    // Far beyond any real signal (+200 dB). A non-finite or absurd sample is kept out of
    // the filter memories, which would otherwise carry it into every later block.
    constexpr float sampleLimit = 1.0e10f;

    // Every comparison with NaN is false, so NaN fails each test and ends as 0; infinities clip to
    // plus or minus sampleLimit.
    inline float boundedSample (float v) noexcept
    {
        if (v >= -sampleLimit && v <= sampleLimit)
            return v;
        if (v > 0.0f)
            return sampleLimit;
        if (v < 0.0f)
            return -sampleLimit;
        return 0.0f; // NaN
    }

    // 10^(-1 / (tau * sr)): tau is a single-precision constant widened to double, the
    // product is rounded to single precision, the rest stays in single precision.
    inline float envelopeFactor (float tauSeconds, double sampleRate) noexcept
    {
        // At 48 kHz a tau of 0.05 s gives 2400 samples and a factor 10^(-1/2400), about 0.99904.
        const auto samples = static_cast<float> (static_cast<double> (tauSeconds) * sampleRate);
        return floatmath::exp10 (-1.0f / samples);
    }
}

float gateAThresholdDb (float amount) noexcept
{
    // Amount is clamped to 0..1 first; 0.5 gives 80 * 0.5 - 85 = -45 dB.
    return thresholdSpanDb * std::clamp (amount, 0.0f, 1.0f) - thresholdBaseDb;
}

OnePoleFilter onePoleHighPassCoefficients (double sampleRate, float cutoffHz) noexcept
{
    // Bilinear transform without prewarping, k = 2 sr and w = 2 pi fc: at 48 kHz and 100 Hz, k
    // 96000 and w about 628.3 give b0 about 0.99350 and a1 about 0.98700, and b1 = -b0 puts a zero
    // at DC.
    const double k = 2.0 * sampleRate;
    const double w = twoPi * static_cast<double> (cutoffHz);
    const double n = 1.0 / (k + w);
    OnePoleFilter f;
    f.b0 = static_cast<float> (k * n);
    f.b1 = -f.b0;
    f.a1 = static_cast<float> ((k - w) * n);
    return f;
}

OnePoleFilter onePoleLowPassCoefficients (double sampleRate, float cutoffHz) noexcept
{
    const double k = 2.0 * sampleRate;
    const double w = twoPi * static_cast<double> (cutoffHz);
    const double n = 1.0 / (k + w);
    OnePoleFilter f;
    // Same pole as the high-pass; b0 = b1 gives unity gain at DC, since (b0 + b1) / (1 - a1) = 2w
    // / 2w = 1.
    f.b0 = static_cast<float> (w * n);
    f.b1 = f.b0;
    f.a1 = static_cast<float> ((k - w) * n);
    return f;
}

float onePoleStep (float x, float& x1, float& y1, const OnePoleFilter& f) noexcept
{
    // The grouping fixes the rounding order of the float sums; the memories keep this input and
    // output for the next call.
    const float y = (f.a1 * y1 + f.b0 * x) + f.b1 * x1;
    x1 = x;
    y1 = y;
    return y;
}

void QuorvaneAudioProcessor::resetGateA() noexcept
{
    gateAHighPassX1 = gateAHighPassY1 = 0.0f;
    gateASmootherX1 = gateASmootherY1 = 0.0f;
    gateASplitX1[0] = gateASplitX1[1] = 0.0f;
    gateASplitY1[0] = gateASplitY1[1] = 0.0f;
    gateAEnvelope = 0.0f;
    gateAGain = 1.0f;
    gateASampleCounter = 0;
}

void QuorvaneAudioProcessor::processGateA (juce::AudioBuffer<float>& buffer, float amount) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    if (numChannels <= 0 || numSamples <= 0)
        return;

    // At or below the off amount the buffer passes untouched and all state is cleared, so the gate
    // restarts from silence when turned up again.
    if (amount <= amountOffAtOrBelow)
    {
        resetGateA();
        return;
    }

    const double sr = currentSampleRate;
    // The threshold as a linear amplitude: -45 dB gives 10^(-2.25), about 0.00562.
    const float threshold = floatmath::exp10 (gateAThresholdDb (amount) / 20.0f);
    const OnePoleFilter detector = onePoleHighPassCoefficients (sr, detectorHighPassHz);
    const OnePoleFilter smoother = onePoleLowPassCoefficients (sr, gainSmootherHz);
    const OnePoleFilter split = onePoleLowPassCoefficients (sr, splitHz);
    const float rise = envelopeFactor (riseSeconds, sr);
    const float fall = envelopeFactor (fallSeconds, sr);
    const float oneMinusRise = 1.0f - rise;
    const float channelCount = static_cast<float> (numChannels);

    // Channels beyond the second are left as they are; for mono the second pointer stays null and
    // is never read, since both channel loops stop at numChannels.
    float* channels[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][i];
        // Twice the mono mix: the detector sits 6 dB above either channel of a
        // centred signal.
        const float x = boundedSample (sum / channelCount * detectorMixGain);

        // The envelope rises toward the rectified detector output by the fraction oneMinusRise per
        // sample and otherwise decays by the fall factor.
        const float y = std::abs (onePoleStep (x, gateAHighPassX1, gateAHighPassY1, detector));
        if (y >= gateAEnvelope)
            gateAEnvelope = (y - gateAEnvelope) * oneMinusRise + gateAEnvelope;
        else
            gateAEnvelope = fall * gateAEnvelope;

        // Below the threshold the gain is the linear ratio: an envelope of 0.00178 against 0.00562
        // (10 dB under) gives about 0.316, i.e. -10 dB.
        const float g = gateAEnvelope >= threshold ? 1.0f : std::clamp (gateAEnvelope / threshold, 0.0f, 1.0f);
        const float s = onePoleStep (g, gateASmootherX1, gateASmootherY1, smoother);
        gateAGain = s;

        for (int c = 0; c < numChannels; ++c)
        {
            const float v = channels[c][i];
            // The low band comes from the bounded input; only v - low is scaled, and low is added
            // back, so the band below splitHz passes at unity.
            const float low = onePoleStep (boundedSample (v), gateASplitX1[c], gateASplitY1[c], split);
            channels[c][i] = (v - low) * s + low;
        }

        if (++gateASampleCounter >= envelopeCheckInterval)
        {
            gateASampleCounter = 0;
            if (gateAEnvelope < envelopeFloor)
                gateAEnvelope = 0.0f;
        }
    }
}
