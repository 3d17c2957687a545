#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "BlockFrame.h"
#include "FirDesignMath.h"
#include "FirKernels.h"
#include "FourierTransforms.h"
#include "SimdLevel.h"

#include <array>
#include <atomic>
#include <complex>

// One learned noise profile: the mean power of bins 0..512 of a 1024-point
// Hann-windowed transform of the mono mix.
inline constexpr int noiseProfileBins = 513;
using NoiseProfile = std::array<float, noiseProfileBins>;

// The suppressor's design constants; the suppressor and the plain reference in the tests
// both read these, while the worked-figure tests carry their own numbers.
namespace noiseSuppressorDesign
{
    // The amount's smoothing time constant, in seconds; within this distance of the knob
    // the smoothed amount lands on it.
    inline constexpr float amountTimeConstant = 0.025f;
    inline constexpr float amountSnapDistance = 0.00001f;

    // Bin powers, profile sums and gains are kept off zero before a division or a log.
    inline constexpr float minPower = 1e-30f;
    inline constexpr float minEnergy = 1e-20f;

    // An onset: the 9 ms energy jumps by more than 9 dB over its smoothed history, and
    // the frame carries more than 12 dB more power than the profile. The history keeps
    // onsetHistoryKeep of itself and takes onsetHistoryTake of each new energy.
    inline constexpr float onsetJumpDb = 9.0f;
    inline constexpr float onsetOverProfileDb = 12.0f;
    inline constexpr float onsetHistoryKeep = 0.7f;
    inline constexpr float onsetHistoryTake = 0.3f;

    // Gain smoothing per sub-block: low bins fall slowly (no pumping of bass notes),
    // everything else moves at the same pace both ways.
    inline constexpr float slowFallCoefficient = 0.08f;
    inline constexpr float gainCoefficient = 0.25f;

    // The amount's over-subtraction curve, straight between its points: at amounts 1/3,
    // 2/3 and 1 the profile is taken this many times, and the gains' floor sits this
    // far down (from 0 and 0 dB at amount 0).
    inline constexpr float curveFactors[] = { 1.0f, 1.5f, 2.5f };
    inline constexpr float curveFloorsDb[] = { -12.0f, -20.0f, -30.0f };

    // Bins whose frequency lies below this are the slowly falling low bins.
    inline constexpr double slowBinsBelowHz = 150.0;

    // The learning progress bar's length, in seconds of audio.
    inline constexpr double learnProgressSeconds = 0.9;

    // The onset's energy is summed over this long a window, of at least
    // minEnergyRingLength samples (the ring's capacity bounds it from above).
    inline constexpr float energyWindowSeconds = 0.009f;
    inline constexpr float minEnergyRingLength = 128.0f;
}

// The spectral noise suppressor: learns a noise profile on request and subtracts it
// through a 128-tap minimum-phase FIR designed afresh for every 64-sample sub-block.
//
// Threads: the audio thread runs reset (from prepareToPlay), handleLearnRequest,
// installPendingProfile and processSuppressor. The pending profile, its ready flag,
// the learning flag and the progress are also written from other threads (clear,
// JSON import, state restore) through writePendingProfile / clearPendingProfile and
// read through readPendingProfile; two atomics order the hand-over. Those writers and
// readers also hold a small reader/writer spin lock, so a saved profile is never half
// of one write and half of another; the audio thread only ever tries that lock and,
// finding it taken, does its part (a learn toggle, a hand-over, a progress update) a
// block later.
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

    // Pure pieces of the suppression arithmetic, shared by processSuppressor and the tests.
    struct OverSubtraction
    {
        float factor = 0.0f;    // F: how many times the profile's power is subtracted
        float floorDb = 0.0f;   // the lowest gain T may take, in dB
        float floorGain = 1.0f; // the same as a gain factor
    };
    // F and the floor for a smoothed amount s: continuous, piecewise linear in s.
    static OverSubtraction overSubtractionFor (float smoothedAmountValue) noexcept;
    // Power subtraction gain of one bin: sqrt (max (p - F * profile, 0) / p).
    static float subtractionGain (float power, float profilePower, float factor) noexcept;
    // subtractionGain for all 513 bins, four at a time where the processor can: the same
    // operations on each bin, so the same results.
    static void computeSubtractionGains (const float* power, const float* profile, float factor, float* gains) noexcept;
    // T from rawGain: the mean of each bin and its two neighbours (edges clamped), held
    // between floorGain and 1.
    static void computeTargetGain (const float* raw, float floorGain, float* target) noexcept;
    // The onset rule, in two halves: the 9 ms energy E jumped by more than 9 dB over its
    // smoothed history, and the frame's power (summed over the bins) is more than 12 dB
    // above the profile's. The frame and profile sums are only needed when the energy has
    // jumped, which is rare.
    static bool energyJumped (bool historyValid, float energy, float history) noexcept;
    static bool frameAboveProfile (double framePower, double profilePower) noexcept;
    // kLow: the first bin at or above 150 Hz. Gains of bins 0..kLow fall slowly and rise fast.
    static int lowBinLimit (double sampleRate) noexcept;
    // Bar length of the learning progress: 0.9 s of audio, at least one frame's worth.
    static int learnProgressSamples (double sampleRate) noexcept;
    // Weight of the new FIR at sample i of an m-sample sub-block: a smoothstep from 0 to 1.
    static float crossfadeWeight (int sampleIndex, int subBlockLength) noexcept;

    // Fields, in declaration order.
    double suppressorSampleRate = blockFrame::rateBeforePrepare;
    int suppressorChannels = 2;
    FourierTransform analysisFft { fftOrder };
    FourierTransform cepstrumFft { cepstrumOrder };
    std::array<float, fftSize> analysisWindow {};

    // The last 1024 mono samples, oldest first (inputFifo[0] is the oldest). They sit in a
    // window that slides through a buffer twice as long: adding samples moves the window
    // instead of the samples, which are copied back to the front of the buffer only once
    // per 1024 samples instead of shifting the whole history every sub-block.
    class AnalysisFifo
    {
    public:
        static constexpr int length = fftSize;

        float operator[] (size_t i) const noexcept { return buffer[start + i]; }
        const float* data() const noexcept { return buffer.data() + start; }
        static constexpr size_t size() noexcept { return (size_t) length; }

        // Every sample 0.
        void clear() noexcept;
        // Drops the oldest count samples (1..64) and returns where the count newest go,
        // which the caller then writes.
        float* append (int count) noexcept;

    private:
        std::array<float, 2 * length> buffer {};
        int start = 0;
    };
    AnalysisFifo inputFifo;
    // Aligned so the transform engine runs on it in place of a copy.
    alignas (64) std::array<float, 2 * fftSize> analysisFrame {};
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
    // The FIR stage's inner loop for the processor's instruction set, chosen here on the
    // constructing thread, since looking it up is no work for the audio thread.
    fir_kernels::Kernel firKernel = fir_kernels::forLevel (chosenSimdLevel());
    // The FIR design's logarithms and complex exponentials over runs of bins, likewise.
    fir_design_math::Forms designMath = fir_design_math::forLevel (chosenSimdLevel());
    alignas (64) std::array<std::complex<float>, cepstrumSize> cepstrumWorkA {};
    alignas (64) std::array<std::complex<float>, cepstrumSize> cepstrumWorkB {};
    std::array<float, maxEnergyRingLength> energyRing {};
    double energyRingSum = 0.0;
    int energyRingLength = 432;
    int energyRingPos = 0;
    int energyRingCount = 0;
    float onsetLevel = 0.0f;
    bool onsetLevelValid = false;
    float smoothedAmount = 0.0f;

private:
    // Guards pendingProfile, pendingReady and the learning state changes between the
    // audio thread and the other writers and readers: a reader/writer spin lock. Writers
    // (clear, import, restore; the audio thread's start and end of learning and its
    // progress) hold it alone, readers (save, export; the audio thread's hand-over) share
    // it, so saves never hold up the hand-over. Other threads take it by spinning (no one
    // holds it for longer than a 513-value copy); the audio thread only ever tries it and,
    // finding it taken, does its part a block (or sub-block) later.
    bool tryLockPending() const noexcept;
    void lockPending() const noexcept;
    void unlockPending() const noexcept;
    bool tryLockPendingShared() const noexcept;
    void lockPendingShared() const noexcept;
    void unlockPendingShared() const noexcept;

    // The Hann-windowed transform of the FIFO's frame, as bin powers into binPower.
    void analyseFrame() noexcept;

    void endLearning() noexcept;
    void startLearning() noexcept;
    void updateLearnProgress() noexcept;
    // A sub-block of count samples while learning: the progress, and the frames that go
    // into the accumulator.
    void advanceLearning (int count) noexcept;

    // A sub-block with the suppressor active, at smoothed amount `smoothed` and 9 ms
    // energy `energy`: the gains, the onset rule and the FIR that filterSubBlock runs.
    // kLow is lowBinLimit's answer once found (-1 until then).
    void designSuppression (float smoothed, float energy, int& kLow);
    // The onset rule's slow history of the 9 ms energy, after each sub-block, whether the
    // suppressor ran on it or not.
    void followOnsetLevel (float energy) noexcept;

    // -1: a writer holds it; 0: free; n > 0: n readers hold it.
    mutable std::atomic<int> pendingLock { 0 };

    // The FIR design's logarithms and their inputs: while no gain has moved since the last
    // design (all settled, say), they are kept without a new call. NaN inputs never match,
    // so the first design computes them all.
    std::array<float, cepstrumSize / 2 + 1> designLogInput;
    std::array<float, cepstrumSize / 2 + 1> designLogValue {};

    // The last sub-block would have analysed its frame but nothing read it yet.
    bool analysisPending = false;

    // smoothedGain and rawGain are 1 in every bin and both FIRs unit impulses: what a
    // pass-through sub-block writes, so while it holds, pass-through sub-blocks write
    // nothing. Every writer of those arrays here clears it (the suppression steps and
    // designMinimumPhaseFir) or sets it along with the values (reset, pass-through);
    // code that writes the public arrays directly, as tests may, must not then rely on a
    // pass-through sub-block to restore them.
    bool passThroughStateHeld = false;

    // The mono mix of one sub-block, written straight into the FIFO, and its squares into
    // the 9 ms energy ring; returns that energy, E.
    float mixIntoFifo (const float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE (NoiseSuppressor)
};
