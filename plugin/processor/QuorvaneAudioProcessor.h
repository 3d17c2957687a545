#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BlockFrame.h"
#include "GateA.h"
#include "GateB.h"
#include "GateC.h"
#include "Levels.h"
#include "NoiseSuppressor.h"
#include "ParameterLayout.h"
#include "TailStage.h"

#include <atomic>
#include <cstdint>

// A record the saved state carries for compatibility; nothing in the signal chain reads it.
struct HissLearnRecord
{
    float freq[3] {};
    float q[3] {};
    float depth[3] {};
    float peak[3] {};
    float noiseDb = -90.0f;
    std::int32_t count = 0;
};

class QuorvaneAudioProcessor : public juce::AudioProcessor
{
public:
    QuorvaneAudioProcessor();
    ~QuorvaneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Noise-profile operations for the editor (message thread).
    float getNoiseProfileProgress() const noexcept;
    bool isNoiseProfileReady() const noexcept;
    bool isLearningNoiseProfile() const noexcept;
    void clearNoiseProfile() noexcept;
    void requestNoiseProfileLearnToggle() noexcept;

    // Noise-profile JSON (message thread). Export is empty when no profile is ready;
    // import returns false with a user-facing message and then changes nothing.
    juce::String exportNoiseProfileJson() const;
    bool importNoiseProfileJson (const juce::String& text, juce::String& error);

    // Members in declaration order (construction order; destruction runs in reverse).
    juce::AudioProcessorValueTreeState parameterState;
    double currentSampleRate = blockFrame::rateBeforePrepare;

    // Gate B's state, as resetGateB leaves it.
    float gateBPeakPower = gateBDesign::detectorResetPower;
    float gateBRmsPower = gateBDesign::detectorResetPower;
    float gateBFastDb = levelFloorDb;
    float gateBSpringDb = levelFloorDb;
    float gateBSpringVelocity = 0.0f;
    float gateBModelLevelDb = levelFloorDb;
    float gateBSlowDb = levelFloorDb;
    float gateBSlowVelocity = 0.0f;
    float gateBPresenceSmoothed = 0.0f;
    float gateBPresenceSpring = 0.0f;
    float gateBPresenceVelocity = 0.0f;

    NoiseSuppressor noiseSuppressor;

    HissLearnRecord hissLearn;

    float gateCLevelPower = 0.0f;
    float gateCGain1Db = 0.0f;
    float gateCGain2Db = 0.0f;
    bool gateCOpen = false;
    float gateCHold1Db = 0.0f;
    float gateCHold2Db = 0.0f;

    float gateAHighPassX1 = 0.0f;
    float gateAHighPassY1 = 0.0f;
    float gateASmootherX1 = 0.0f;
    float gateASmootherY1 = 0.0f;
    float gateASplitX1[2] {};
    float gateASplitY1[2] {};
    float gateAEnvelope = 0.0f;
    float gateAGain = 1.0f;
    int gateASampleCounter = 0;

    float tailGain = 1.0f;

    // Written by the audio thread alone, polled by the editor: relaxed atomics, so the
    // editor never waits and never sees a torn value.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<bool> gateBActive { false };
    std::atomic<bool> gateCActive { false };
    std::atomic<bool> gateAActive { false };

    // Gate stages (GateA.cpp, GateB.cpp, GateC.cpp). Audio thread only.
    void processGateA (juce::AudioBuffer<float>& buffer, float amount) noexcept;
    void prepareGateCBlock (float amount) noexcept;
    void prepareGateBBlock (float amount) noexcept;
    // Each gate over `count` consecutive samples; any split of a signal into runs gives
    // the same results, down to runs of one sample.
    void updateGateCRun (const float* peaks, int count, float amount, float* gain1Db, float* gain2Db) noexcept;
    // With a follower given, it is stepped once per sample on the same peaks.
    void updateGateBRun (const float* rms, const float* peaks, int count, float amount, float* gainDb,
                         GateCLevelFollower* follower = nullptr) noexcept;
    // The end of a run of samples with Gate C off whose detector the caller advanced
    // itself (a GateCLevelFollower): the state updateGateCRun would leave.
    void settleGateCOff (float levelPower) noexcept;
    void resetGateA() noexcept;
    void resetGateB() noexcept;
    void resetGateC() noexcept;

private:
    // The per-sample stage of a block (Gate C, Gate B, their factors, the tail) on
    // channels 0..numChannels-1, in place: what the block frame needs back from it.
    struct PerSampleStageResult
    {
        bool gateBWasActive = false;
        bool gateCWasActive = false;
        float outputPeak = 0.0f;   // of the processed channels, non-finite samples as 0
    };
    PerSampleStageResult processPerSampleStage (juce::AudioBuffer<float>& buffer, int numChannels, float gateAmount,
                                                float tightAmount, const TailStage& tail) noexcept;

    // The value-tree state's atomics, looked up once so a block does no map search.
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* gateValue = nullptr;
    std::atomic<float>* hissValue = nullptr;
    std::atomic<float>* tightValue = nullptr;
    std::atomic<float>* decimatorValue = nullptr;
    std::atomic<float>* tailValue = nullptr;
    std::atomic<float>* tailLengthValue = nullptr;

    // Per-block constants of the per-sample gates, made by prepareGate?Block.
    GateBBlockCoefficients gateBBlock;
    GateCBlockCoefficients gateCBlock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessor)
};
