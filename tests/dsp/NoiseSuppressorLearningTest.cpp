#include "NoiseSuppressorTestSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>

using namespace suppressortest;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    void toggleLearning (NoiseSuppressor& ns) { ns.learnRequest.store (true); }

    bool bitEqual (const NoiseProfile& a, const std::array<float, noiseProfileBins>& b)
    {
        return std::memcmp (a.data(), b.data(), sizeof (float) * noiseProfileBins) == 0;
    }
}

// Ending a run before its first frame: nothing is learned, whatever was installed stays.
TEST (NoiseSuppressorLearning, EndingBeforeTheFirstFrameKeepsThePreviousProfile)
{
    for (const bool hadProfile : { false, true })
    {
        SCOPED_TRACE (hadProfile ? "with an installed profile" : "without a profile");
        PreparedSuppressor s;
        auto& ns = s.ns();
        if (hadProfile)
            ns.writePendingProfile (flatProfile (3.0f), true, 1.0f);

        auto noise = std::make_shared<WhiteNoise> (1u, 0.1f);
        s.run (64, 64, 0.0f, noiseOnBoth (noise)); // installs the profile, if any
        const NoiseProfile before = ns.activeProfile;
        const int generationBefore = ns.noiseProfileGeneration.load();

        toggleLearning (ns);
        s.run (1023, 64, 0.0f, noiseOnBoth (noise));
        EXPECT_TRUE (ns.learning.load());
        EXPECT_EQ (ns.learnFrameCount, 0);
        EXPECT_FALSE (ns.firstLearnFrameDone);

        toggleLearning (ns);
        s.run (64, 64, 0.0f, noiseOnBoth (noise));
        EXPECT_FALSE (ns.learning.load());
        EXPECT_EQ (ns.learnProgress.load(), hadProfile ? 1.0f : 0.0f);
        EXPECT_EQ (ns.activeReady, hadProfile);
        EXPECT_EQ (ns.pendingReady.load(), hadProfile);
        EXPECT_EQ (ns.activeProfile, before);
        EXPECT_EQ (ns.noiseProfileGeneration.load(), generationBefore);
    }
}

// 1024 samples in blocks of 64: one frame, taken at the end of the 16th sub-block from
// exactly the samples that arrived after the start, and the profile is that frame.
TEST (NoiseSuppressorLearning, ExactlyOneFrameBecomesTheProfile)
{
    PreparedSuppressor s;
    auto& ns = s.ns();

    // Stereo, different channels, so the mono mix matters: a sine centred on bin 32 at
    // amplitude 0.5 in the mix, plus a small offset and some noise.
    WhiteNoise noise (7u, 0.01f);
    std::vector<float> mono;
    auto fill = [&] (juce::AudioBuffer<float>& b, int first)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = static_cast<double> (first + i);
            const auto sine = static_cast<float> (0.5 * std::sin (2.0 * pi * 32.0 * t / 1024.0 + 0.3));
            const float left = 2.0f * sine + 0.02f;
            const float right = noise.next();
            b.setSample (0, i, left);
            b.setSample (1, i, right);
            mono.push_back ((left + right) / 2.0f);
        }
    };

    // Something before the start must not end up in the frame.
    s.run (640, 64, 0.0f, fill);
    mono.clear();

    toggleLearning (ns);
    s.run (1024, 64, 0.0f, fill);
    ASSERT_EQ (ns.learnFrameCount, 1);
    EXPECT_TRUE (ns.firstLearnFrameDone);
    const auto frame = ns.binPower;

    toggleLearning (ns);
    juce::AudioBuffer<float> empty (2, 0);
    s.runBlock (empty, 0.0f);

    EXPECT_FALSE (ns.learning.load());
    EXPECT_TRUE (ns.pendingReady.load());
    EXPECT_TRUE (ns.activeReady);
    EXPECT_EQ (ns.learnProgress.load(), 1.0f);
    EXPECT_TRUE (bitEqual (ns.pendingProfile, frame));
    EXPECT_TRUE (bitEqual (ns.activeProfile, frame));
    EXPECT_EQ (ns.appliedGeneration, ns.noiseProfileGeneration.load());

    // The frame is the power spectrum of the Hann-windowed last 1024 mono samples.
    ASSERT_EQ (mono.size(), 1024u);
    for (const int k : { 0, 1, 16, 31, 32, 33, 100, 511, 512 })
    {
        std::complex<double> sum;
        for (int i = 0; i < 1024; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / 1023.0);
            sum += std::polar (w * mono[(size_t) i], -2.0 * pi * k * i / 1024.0);
        }
        const double expected = std::norm (sum);
        EXPECT_NEAR (frame[(size_t) k], expected, 1e-3 * expected + 1e-3) << "bin " << k;
    }
    // A sine of amplitude A on a bin gives about (255.75 A)^2.
    EXPECT_NEAR (frame[32], std::pow (255.75 * 0.5, 2.0), 0.01 * std::pow (255.75 * 0.5, 2.0));
}

// Frames follow every 512 samples after the first one, and the profile is their mean.
TEST (NoiseSuppressorLearning, LaterFramesEvery512SamplesAreAveraged)
{
    PreparedSuppressor s;
    auto& ns = s.ns();
    auto noise = std::make_shared<WhiteNoise> (3u, 0.2f);

    toggleLearning (ns);
    std::vector<std::array<float, noiseProfileBins>> frames;
    int lastCount = 0;
    s.run (1024 + 3 * 512, 64, 0.0f, noiseOnBoth (noise), [&] (const juce::AudioBuffer<float>&, int)
    {
        if (ns.learnFrameCount != lastCount)
        {
            frames.push_back (ns.binPower);
            lastCount = ns.learnFrameCount;
        }
    });
    ASSERT_EQ (frames.size(), 4u);

    toggleLearning (ns);
    s.run (64, 64, 0.0f, noiseOnBoth (noise));
    for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
    {
        double sum = 0.0;
        for (const auto& f : frames)
            sum += f[k];
        ASSERT_EQ (ns.pendingProfile[k], static_cast<float> (sum / 4.0)) << "bin " << k;
    }
}

// The hop advances by whole sub-blocks, so odd block sizes still take about one frame
// per 512 samples.
TEST (NoiseSuppressorLearning, FrameCountWithOddBlockSizes)
{
    struct Case { int blockSize; int samples; int frames; };
    for (const auto c : { Case { 64, 1023, 0 }, Case { 64, 1024, 1 }, Case { 64, 1535, 1 }, Case { 64, 1536, 2 },
                          Case { 100, 1100, 1 }, Case { 512, 1024, 1 }, Case { 512, 4096, 7 }, Case { 1, 1024, 1 } })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << c.blockSize << ", " << c.samples << " samples");
        PreparedSuppressor s;
        auto noise = std::make_shared<WhiteNoise> (5u, 0.1f);
        s.ns().learnRequest.store (true);
        s.run (c.samples, c.blockSize, 0.0f, noiseOnBoth (noise));
        EXPECT_EQ (s.ns().learnFrameCount, c.frames);
    }
}

TEST (NoiseSuppressorLearning, DigitalSilenceLearnsAnAllZeroReadyProfileThatSubtractsNothing)
{
    PreparedSuppressor s;
    auto& ns = s.ns();
    toggleLearning (ns);
    s.run (4096, 256, 0.0f, silence());
    toggleLearning (ns);
    s.run (64, 64, 0.0f, silence());

    EXPECT_TRUE (ns.pendingReady.load());
    EXPECT_TRUE (ns.activeReady);
    for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
    {
        ASSERT_EQ (ns.pendingProfile[k], 0.0f);
        ASSERT_EQ (ns.activeProfile[k], 0.0f);
    }

    // Suppression is active but every gain stays at 1: the output is the input through
    // a unit impulse tapered to 0.99996.
    auto noise = std::make_shared<WhiteNoise> (11u, 0.5f);
    std::vector<float> in, out;
    s.run (48000, 512, 1.0f, [&] (juce::AudioBuffer<float>& b, int first)
    {
        noiseOnBoth (noise) (b, first);
        for (int i = 0; i < b.getNumSamples(); ++i)
            in.push_back (b.getSample (0, i));
    }, [&] (const juce::AudioBuffer<float>& b, int)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            out.push_back (b.getSample (0, i));
        for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
        {
            ASSERT_EQ (ns.rawGain[k], 1.0f);
            ASSERT_EQ (ns.smoothedGain[k], 1.0f);
        }
    });
    EXPECT_GT (ns.smoothedAmount, 0.99f);
    // The first sub-block fades in from the unit impulse of the pass-through before it.
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float tolerance = 1e-6f + (i < 64 ? 5e-5f * std::abs (in[i]) : 0.0f);
        ASSERT_NEAR (out[i], in[i] * ns.firFade[0], tolerance) << "sample " << i;
    }
}

TEST (NoiseSuppressorLearning, ProgressBarIsFullAfterNineTenthsOfASecond)
{
    PreparedSuppressor s;
    auto& ns = s.ns();
    toggleLearning (ns);
    s.run (43136, 64, 0.0f, silence());
    EXPECT_EQ (ns.learnProgress.load(), 43136.0f / 43200.0f);
    s.run (64, 64, 0.0f, silence());
    EXPECT_EQ (ns.learnProgress.load(), 1.0f);
    // Learning goes on after the bar is full.
    s.run (48000, 64, 0.0f, silence());
    EXPECT_TRUE (ns.learning.load());
    EXPECT_EQ (ns.learnProgress.load(), 1.0f);
}

TEST (NoiseSuppressorLearning, ProgressLengthFollowsTheRate)
{
    struct Case { double rate; int samples; };
    for (const auto c : { Case { 48000.0, 43200 }, Case { 44100.0, 39690 }, Case { 8000.0, 7200 },
                          Case { 96000.0, 86400 }, Case { 1000.0, 1024 }, Case { 11025.0, 9922 } })
        EXPECT_EQ (NoiseSuppressor::learnProgressSamples (c.rate), c.samples) << c.rate;
}

TEST (NoiseSuppressorLearning, TwoRequestsBetweenBlocksCountAsOne)
{
    PreparedSuppressor s;
    auto& ns = s.ns();
    toggleLearning (ns);
    toggleLearning (ns);
    s.run (64, 64, 0.0f, silence());
    EXPECT_TRUE (ns.learning.load());
    EXPECT_FALSE (ns.learnRequest.load());
    s.run (64, 64, 0.0f, silence());
    EXPECT_TRUE (ns.learning.load());
}

TEST (NoiseSuppressorLearning, ClearDuringLearningStopsWithoutInstallingAndTheNextRunStartsEmpty)
{
    PreparedSuppressor s;
    auto& ns = s.ns();
    auto noise = std::make_shared<WhiteNoise> (13u, 0.3f);

    toggleLearning (ns);
    s.run (4096, 64, 0.0f, noiseOnBoth (noise));
    ASSERT_GT (ns.learnFrameCount, 1);

    // A request that arrives with the clear is dropped by it.
    ns.learnRequest.store (true);
    ns.clearPendingProfile();
    EXPECT_FALSE (ns.learning.load());
    EXPECT_EQ (ns.learnProgress.load(), 0.0f);
    EXPECT_FALSE (ns.learnRequest.load());

    s.run (2048, 64, 0.0f, noiseOnBoth (noise));
    EXPECT_FALSE (ns.learning.load());
    EXPECT_FALSE (ns.activeReady);
    EXPECT_FALSE (ns.pendingReady.load());
    EXPECT_EQ (ns.learnProgress.load(), 0.0f);
    EXPECT_EQ (ns.activeProfile, flatProfile (0.0f));

    // A fresh run: the old frames are gone.
    toggleLearning (ns);
    s.run (1024, 64, 0.0f, silence());
    EXPECT_EQ (ns.learnFrameCount, 1);
    toggleLearning (ns);
    s.run (64, 64, 0.0f, silence());
    EXPECT_TRUE (ns.activeReady);
    EXPECT_EQ (ns.activeProfile, flatProfile (0.0f));
}

// A profile installed before a run keeps being subtracted while the next one is learned,
// and the frames are taken from the input before suppression.
TEST (NoiseSuppressorLearning, LearningWhileSuppressingLearnsTheUnsuppressedInput)
{
    PreparedSuppressor a, b;
    a.ns().writePendingProfile (flatProfile (1.0f), true, 1.0f);

    for (auto* s : { &a, &b })
    {
        auto noise = std::make_shared<WhiteNoise> (17u, 0.2f);
        s->ns().learnRequest.store (true);
        s->run (8192, 128, 1.0f, noiseOnBoth (noise));
        s->ns().learnRequest.store (true);
        s->run (64, 64, 1.0f, silence());
    }
    EXPECT_EQ (a.ns().pendingProfile, b.ns().pendingProfile);
    EXPECT_GT (a.ns().pendingProfile[100], 2.0f);
}

// prepareToPlay resets the signal state but neither the learning run nor the profiles.
TEST (NoiseSuppressorLearning, PrepareKeepsTheRunAndTheProfiles)
{
    PreparedSuppressor s;
    auto& ns = s.ns();
    ns.writePendingProfile (flatProfile (2.0f), true, 1.0f);
    toggleLearning (ns);
    auto noise = std::make_shared<WhiteNoise> (19u, 0.3f);
    s.run (2048, 64, 1.0f, noiseOnBoth (noise));
    const int frames = ns.learnFrameCount;
    ASSERT_GT (frames, 0);

    s.processor->prepareToPlay (44100.0, 256);
    EXPECT_TRUE (ns.learning.load());
    EXPECT_EQ (ns.learnFrameCount, frames);
    EXPECT_TRUE (ns.activeReady);
    EXPECT_EQ (ns.activeProfile, flatProfile (2.0f));
    EXPECT_EQ (ns.appliedGeneration, ns.noiseProfileGeneration.load());
    EXPECT_EQ (ns.smoothedAmount, 0.0f);
    EXPECT_EQ (ns.energyRingCount, 0);
}

// Learning goes on until it is ended, for hours if need be: the sample count saturates
// instead of overflowing, and the bar stays full.
TEST (NoiseSuppressorLearning, VeryLongRunsDoNotOverflowTheSampleCount)
{
    PreparedSuppressor s;
    auto& ns = s.ns();
    toggleLearning (ns);
    s.run (2048, 64, 0.0f, silence());
    const int frames = ns.learnFrameCount;
    ns.learnSampleCount = std::numeric_limits<int>::max() - 100;
    s.run (1024, 64, 0.0f, silence());
    EXPECT_EQ (ns.learnSampleCount, std::numeric_limits<int>::max());
    EXPECT_EQ (ns.learnProgress.load(), 1.0f);
    EXPECT_EQ (ns.learnFrameCount, frames + 2);
}
