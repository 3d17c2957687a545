/*
 * These tests drive the processor's noise-profile controls through real processBlock calls: the
 * learn toggle, clearing, and writing a pending profile. The fixture prepares the processor at 48
 * kHz with 512-sample blocks and feeds it seeded low-level noise. A request made from the editor
 * side only takes effect when a block runs without bypass. So each test makes requests, processes
 * blocks, and then checks the processor's getters and the suppressor's active and pending profile
 * state.
 */
#include "QuorvaneAudioProcessor.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <random>

// The processor's five noise-profile operations, as the editor uses them, against the
// real block frame.
namespace
{
    class NoiseProfileOperations : public testing::Test
    {
    protected:
        // The processor is prepared before any block runs, and at 48000 Hz a total of 48000
        // samples is one second.
        void SetUp() override { processor.prepareToPlay (48000.0, 512); }

        void setParameter (const char* id, float value)
        {
            quorvane_test::setRaw (processor, id, value);
        }

        // The total is split into blocks, and the last one may be short: 48000 samples in blocks
        // of 512 make 93 full blocks plus one of 384 samples.
        void processSamples (int total, int blockSize = 512)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            for (int done = 0; done < total; done += blockSize)
            {
                const int n = std::min (blockSize, total - done);
                // With avoidReallocating true, the buffer keeps its allocation when it shrinks for
                // a short final block.
                buffer.setSize (2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, 0.05f * (static_cast<float> (rng()) / 2147483648.0f - 0.5f));
                processor.processBlock (buffer, midi);
            }
        }

        void processEmptyBlock()
        {
            juce::AudioBuffer<float> buffer (2, 0);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }

        QuorvaneAudioProcessor processor;
        // The fixed seed gives every run the same noise.
        std::minstd_rand rng { 77u };
    };
}

TEST_F (NoiseProfileOperations, LearnLockAndClear)
{
    EXPECT_EQ (processor.getNoiseProfileProgress(), 0.0f);
    EXPECT_FALSE (processor.isNoiseProfileReady());
    EXPECT_FALSE (processor.isLearningNoiseProfile());

    processor.requestNoiseProfileLearnToggle();
    EXPECT_FALSE (processor.isLearningNoiseProfile()); // taken by the next block
    processSamples (512);
    EXPECT_TRUE (processor.isLearningNoiseProfile());
    EXPECT_GT (processor.getNoiseProfileProgress(), 0.0f);
    EXPECT_LT (processor.getNoiseProfileProgress(), 1.0f);

    // After another second of learning, progress sits at its cap of 1.0 while the run is still
    // going.
    processSamples (48000);
    EXPECT_EQ (processor.getNoiseProfileProgress(), 1.0f);
    EXPECT_FALSE (processor.isNoiseProfileReady()); // not before the run ends

    // The second toggle ends the run, and the block that takes it publishes the profile as ready
    // and installs it as active.
    processor.requestNoiseProfileLearnToggle();
    processSamples (512);
    EXPECT_FALSE (processor.isLearningNoiseProfile());
    EXPECT_TRUE (processor.isNoiseProfileReady());
    EXPECT_EQ (processor.getNoiseProfileProgress(), 1.0f);
    EXPECT_TRUE (processor.noiseSuppressor.activeReady);
    EXPECT_TRUE (processor.noiseSuppressor.readPendingProfile().ready);

    // Clearing raises the generation by exactly one and zeroes the pending values, but the active
    // profile only drops on the next block.
    const int generation = processor.noiseSuppressor.noiseProfileGeneration.load();
    processor.clearNoiseProfile();
    EXPECT_FALSE (processor.isNoiseProfileReady());
    EXPECT_EQ (processor.getNoiseProfileProgress(), 0.0f);
    EXPECT_FALSE (processor.isLearningNoiseProfile());
    EXPECT_EQ (processor.noiseSuppressor.noiseProfileGeneration.load(), generation + 1);
    const auto snapshot = processor.noiseSuppressor.readPendingProfile();
    EXPECT_FALSE (snapshot.ready);
    // ASSERT stops the loop at the first non-zero bin.
    for (const float v : snapshot.values)
        ASSERT_EQ (v, 0.0f);

    processSamples (512);
    EXPECT_FALSE (processor.noiseSuppressor.activeReady);
}

TEST_F (NoiseProfileOperations, ClearWhileLearningStopsTheRun)
{
    processor.requestNoiseProfileLearnToggle();
    processSamples (4096);
    ASSERT_TRUE (processor.isLearningNoiseProfile());

    processor.clearNoiseProfile();
    EXPECT_FALSE (processor.isLearningNoiseProfile());
    processSamples (4096);
    EXPECT_FALSE (processor.isLearningNoiseProfile());
    EXPECT_FALSE (processor.isNoiseProfileReady());
    EXPECT_EQ (processor.getNoiseProfileProgress(), 0.0f);
    EXPECT_FALSE (processor.noiseSuppressor.activeReady);
}

TEST_F (NoiseProfileOperations, TwoClicksBeforeABlockAreOneToggle)
{
    processor.requestNoiseProfileLearnToggle();
    // Two toggles made before any block count as one request, so learning starts rather than
    // starting and stopping.
    processor.requestNoiseProfileLearnToggle();
    processSamples (512);
    EXPECT_TRUE (processor.isLearningNoiseProfile());
    // A block without a new request does not toggle again.
    processSamples (512);
    EXPECT_TRUE (processor.isLearningNoiseProfile());
}

// Under the plug-in's own bypass nothing is taken: the request waits for the first
// block without it, and so does a new profile.
TEST_F (NoiseProfileOperations, BypassHoldsTheRequestAndTheHandOver)
{
    setParameter (ParameterIds::bypass, 1.0f);
    processor.requestNoiseProfileLearnToggle();
    // The lambda builds a profile with every bin set to 1.0 and writes it as ready while bypass is
    // on.
    processor.noiseSuppressor.writePendingProfile ([] { NoiseProfile p; p.fill (1.0f); return p; }(), true, 1.0f);
    processSamples (4096);
    EXPECT_FALSE (processor.isLearningNoiseProfile());
    EXPECT_FALSE (processor.noiseSuppressor.activeReady);
    EXPECT_TRUE (processor.noiseSuppressor.learnRequest.load());

    setParameter (ParameterIds::bypass, 0.0f);
    // A single 64-sample block after bypass is switched off takes both the learn request and the
    // pending profile.
    processSamples (64, 64);
    EXPECT_TRUE (processor.isLearningNoiseProfile());
    EXPECT_TRUE (processor.noiseSuppressor.activeReady);
}

// The host's bypass freezes the same way.
TEST_F (NoiseProfileOperations, HostBypassTakesNothing)
{
    processor.requestNoiseProfileLearnToggle();
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // The host-bypass path leaves the learn request flag set for a later block.
    processor.processBlockBypassed (buffer, midi);
    EXPECT_FALSE (processor.isLearningNoiseProfile());
    EXPECT_TRUE (processor.noiseSuppressor.learnRequest.load());
}

// A block of no samples still takes the request and installs a new profile.
TEST_F (NoiseProfileOperations, EmptyBlockTakesTheRequestAndTheProfile)
{
    processor.requestNoiseProfileLearnToggle();
    processor.noiseSuppressor.writePendingProfile ([] { NoiseProfile p; p.fill (2.0f); return p; }(), true, 1.0f);
    processEmptyBlock();
    EXPECT_TRUE (processor.isLearningNoiseProfile());
    EXPECT_TRUE (processor.noiseSuppressor.activeReady);
    EXPECT_EQ (processor.noiseSuppressor.activeProfile[0], 2.0f);
    // The request was taken, but the empty block gave the learning run no samples to count.
    EXPECT_EQ (processor.noiseSuppressor.learnSampleCount, 0);
}

// Import and restore write through the writer's rule: the values, the ready flag and
// the progress, then the counter; the next block installs them.
TEST_F (NoiseProfileOperations, WrittenProfilesReachTheAudioThread)
{
    NoiseProfile p;
    for (size_t k = 0; k < p.size(); ++k)
        p[k] = static_cast<float> (k);
    p[7] = -3.0f; // never stored negative

    const int generation = processor.noiseSuppressor.noiseProfileGeneration.load();
    processor.noiseSuppressor.writePendingProfile (p, true, 1.0f);
    EXPECT_EQ (processor.noiseSuppressor.noiseProfileGeneration.load(), generation + 1);
    EXPECT_TRUE (processor.isNoiseProfileReady());
    EXPECT_EQ (processor.getNoiseProfileProgress(), 1.0f);

    const auto snapshot = processor.noiseSuppressor.readPendingProfile();
    EXPECT_TRUE (snapshot.ready);
    // Bin 7 was written as -3 and reads back as 0.
    EXPECT_EQ (snapshot.values[7], 0.0f);
    // Bin 512 keeps its index value, so the profile has more than 512 bins.
    EXPECT_EQ (snapshot.values[512], 512.0f);

    // One short block is enough for the audio thread to copy the values and record the generation
    // it applied.
    processSamples (64, 64);
    EXPECT_EQ (processor.noiseSuppressor.activeProfile, snapshot.values);
    EXPECT_TRUE (processor.noiseSuppressor.activeReady);
    EXPECT_EQ (processor.noiseSuppressor.appliedGeneration, generation + 1);
}
