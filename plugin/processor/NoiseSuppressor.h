#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <complex>

// One learned noise profile: the mean power of bins 0..512 of a 1024-point
// Hann-windowed transform of the mono mix.
inline constexpr int noiseProfileBins = 513;
using NoiseProfile = std::array<float, noiseProfileBins>;

// The spectral noise suppressor: learns a noise profile on request and subtracts it
// through a 128-tap minimum-phase FIR designed afresh for every 64-sample sub-block.
//
// Threads: the audio thread runs reset (from prepareToPlay), handleLearnRequest,
// installPendingProfile and processSuppressor. The pending profile, its ready flag,
// the learning flag and the progress are also written from other threads (clear,
// JSON import, state restore) through writePendingProfile / clearPendingProfile and
// read through readPendingProfile; two atomics order the hand-over.
class NoiseSuppressor
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int cepstrumOrder = 9;
    static constexpr int cepstrumSize = 1 << cepstrumOrder;
    static constexpr int firLength = 128;
    static constexpr int subBlockSize = 64;
    static constexpr int maxChannels = 2;
    static constexpr int maxEnergyRingLength = 2048;

    NoiseSuppressor();
    ~NoiseSuppressor();

    // Audio thread (reset and the hand-over also from prepareToPlay).
    void reset();
    void installPendingProfile();
    void handleLearnRequest();
    void processSuppressor (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float hissAmount);
    void accumulateLearnFrame();

    // FIR stage (defined in FirStage.cpp).
    void designMinimumPhaseFir (const float* gains);
    void filterSubBlock (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples);
    void feedDelayLines (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples);
    void resetFirToIdentity();

    // Writers of the pending profile other than the audio thread (JSON import, state
    // restore) go through this; it follows the writer's rule: values, then the ready
    // flag and progress, then the generation counter.
    void writePendingProfile (const NoiseProfile& profile, bool ready, float progress);
    // The clear of the profile menu: stops learning and empties the pending profile.
    void clearPendingProfile();

    struct ProfileSnapshot
    {
        NoiseProfile values {};
        bool ready = false;
    };
    // A whole profile with its matching ready flag, for state save and JSON export.
    ProfileSnapshot readPendingProfile() const;

    // Fields, in declaration order.
    double suppressorSampleRate = 48000.0;
    int suppressorChannels = 2;
    juce::dsp::FFT analysisFft { fftOrder };
    juce::dsp::FFT cepstrumFft { cepstrumOrder };
    std::array<float, fftSize> analysisWindow {};
    std::array<float, fftSize> inputFifo {};
    std::array<float, 2 * fftSize> analysisFrame {};
    std::array<float, noiseProfileBins> binPower {};
    NoiseProfile activeProfile {};
    NoiseProfile pendingProfile {};
    std::atomic<bool> pendingReady { false };
    bool activeReady = false;
    std::atomic<int> noiseProfileGeneration { 1 };
    int appliedGeneration = 0;
    std::atomic<bool> learnRequest { false };
    std::atomic<bool> learning { false };
    std::atomic<float> learnProgress { 0.0f };
    std::array<double, noiseProfileBins> learnAccumulator {};
    int learnFrameCount = 0;
    int learnSampleCount = 0;
    int learnHopCount = 0;
    bool firstLearnFrameDone = false;
    std::array<float, noiseProfileBins> smoothedGain {};
    std::array<float, noiseProfileBins> rawGain {};
    std::array<float, firLength> currentFir {};
    std::array<float, firLength> previousFir {};
    std::array<float, firLength> firFade {};
    float delayLine[maxChannels][firLength] {};
    int delayWriteIndex[maxChannels] {};
    std::array<std::complex<float>, cepstrumSize> cepstrumWorkA {};
    std::array<std::complex<float>, cepstrumSize> cepstrumWorkB {};
    std::array<float, maxEnergyRingLength> energyRing {};
    double energyRingSum = 0.0;
    int energyRingLength = 432;
    int energyRingPos = 0;
    int energyRingCount = 0;
    float onsetLevel = 0.0f;
    bool onsetLevelValid = false;
    float smoothedAmount = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (NoiseSuppressor)
};
