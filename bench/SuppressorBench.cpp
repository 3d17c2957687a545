// The noise suppressor's own cost on the audio thread at 48 kHz stereo, without the rest
// of the frame: idle (a new instance's setting), suppressing (512- and 64-sample blocks),
// learning, both at once, and the FIR stage's two halves on their own. The whole chain
// with the suppressor on is FullChain_SuppressorActive.

#include "ChainBenchFixture.h"

#include <array>
#include <cmath>

using namespace quorvane_bench;

namespace
{
    constexpr double suppressorRate = 48000.0;

    std::unique_ptr<QuorvaneAudioProcessor> preparedProcessor (float hiss)
    {
        initialiseFramework();
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        setRawValue (*p, ParameterIds::hiss, hiss);
        p->setRateAndBufferSizeDetails (suppressorRate, benchBlockSize);
        p->prepareToPlay (suppressorRate, benchBlockSize);
        return p;
    }

    // A profile near the signal's hiss, so the subtraction has real work to do.
    void installNoiseProfile (NoiseSuppressor& ns)
    {
        NoiseProfile profile;
        // Gaussian hiss of 0.003 through the Hann window: about sum (w^2) x variance.
        profile.fill (384.0f * (0.003f * 0.003f));
        ns.writePendingProfile (profile, true, 1.0f);
        ns.installPendingProfile();
    }

    enum class Mode { idle, suppressing, learning, learningWhileSuppressing };

    // The suppressor as the block frame drives it.
    void runSuppressor (benchmark::State& state, Mode mode)
    {
        const int blockSize = static_cast<int> (state.range (0));
        const float hiss = mode == Mode::learning || mode == Mode::idle ? 0.0f : 1.0f;
        auto p = preparedProcessor (hiss);
        auto& ns = p->noiseSuppressor;
        if (mode == Mode::suppressing || mode == Mode::learningWhileSuppressing)
            installNoiseProfile (ns);
        if (mode == Mode::learning || mode == Mode::learningWhileSuppressing)
            ns.learnRequest.store (true);

        const auto& signal = speechOverHiss (suppressorRate);
        juce::AudioBuffer<float> block (benchChannels, blockSize);
        int position = 0;
        const juce::ScopedNoDenormals noDenormals; // as on the audio thread
        for (auto _ : state)
        {
            nextBlock (signal, block, position);
            ns.handleLearnRequest();
            ns.installPendingProfile();
            ns.processSuppressor (block, benchChannels, blockSize, hiss);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        addRealTimeFactor (state, blockSize, suppressorRate);
    }

    // A new instance's suppressor: amount 0, no profile, not learning. It only keeps its
    // histories running, which every block of a default instance pays for.
    void BM_SuppressorIdle (benchmark::State& state) { runSuppressor (state, Mode::idle); }
    void BM_SuppressorActive (benchmark::State& state) { runSuppressor (state, Mode::suppressing); }
    void BM_SuppressorLearning (benchmark::State& state) { runSuppressor (state, Mode::learning); }
    void BM_SuppressorLearningWhileActive (benchmark::State& state) { runSuppressor (state, Mode::learningWhileSuppressing); }

    // The whole processBlock with the suppressor on, in 64-sample blocks (the 512-sample
    // case is FullChain_SuppressorActive).
    void BM_ProcessBlockSuppressorActive (benchmark::State& state)
    {
        const int blockSize = static_cast<int> (state.range (0));
        auto p = preparedProcessor (1.0f);
        installNoiseProfile (p->noiseSuppressor);
        const auto& signal = speechOverHiss (suppressorRate);
        juce::AudioBuffer<float> block (benchChannels, blockSize);
        juce::MidiBuffer midi;
        int position = 0;
        const juce::ScopedNoDenormals noDenormals; // as on the audio thread
        for (auto _ : state)
        {
            nextBlock (signal, block, position);
            p->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        addRealTimeFactor (state, blockSize, suppressorRate);
    }

    // One minimum-phase design (three 512-point transforms, logs and exponentials).
    void BM_MinimumPhaseDesign (benchmark::State& state)
    {
        auto p = preparedProcessor (1.0f);
        auto& ns = p->noiseSuppressor;
        std::array<float, noiseProfileBins> gains {};
        for (size_t k = 0; k < gains.size(); ++k)
            gains[k] = 0.0316f + 0.9684f * static_cast<float> (0.5 + 0.5 * std::cos (static_cast<double> (k) * 0.05));
        const juce::ScopedNoDenormals noDenormals; // as on the audio thread
        for (auto _ : state)
        {
            ns.designMinimumPhaseFir (gains.data());
            benchmark::DoNotOptimize (ns.currentFir.data());
        }
    }

    // One 64-sample sub-block through the crossfaded FIR pair, both channels.
    void BM_FilterSubBlock (benchmark::State& state)
    {
        auto p = preparedProcessor (1.0f);
        auto& ns = p->noiseSuppressor;
        std::array<float, noiseProfileBins> gains {};
        gains.fill (0.5f);
        ns.designMinimumPhaseFir (gains.data());
        const auto& signal = speechOverHiss (suppressorRate);
        juce::AudioBuffer<float> block (benchChannels, NoiseSuppressor::subBlockSize);
        int position = 0;
        const juce::ScopedNoDenormals noDenormals; // as on the audio thread
        for (auto _ : state)
        {
            nextBlock (signal, block, position);
            ns.filterSubBlock (block, benchChannels, 0, NoiseSuppressor::subBlockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        addRealTimeFactor (state, NoiseSuppressor::subBlockSize, suppressorRate);
    }
}

BENCHMARK (BM_SuppressorIdle)->Arg (512)->Arg (64);
BENCHMARK (BM_SuppressorActive)->Arg (512)->Arg (64);
BENCHMARK (BM_SuppressorLearning)->Arg (512)->Arg (64);
BENCHMARK (BM_SuppressorLearningWhileActive)->Arg (512);
BENCHMARK (BM_ProcessBlockSuppressorActive)->Arg (64);
BENCHMARK (BM_MinimumPhaseDesign);
BENCHMARK (BM_FilterSubBlock);

// The transforms on their own, as the suppressor calls them once per active sub-block.
namespace
{
    void BM_TransformRealMagnitudes1024 (benchmark::State& state)
    {
        FourierTransform transform (10);
        alignas (64) std::array<float, 2048> frame {};
        const auto& signal = speechOverHiss (suppressorRate);
        const juce::ScopedNoDenormals noDenormals; // as on the audio thread
        for (auto _ : state)
        {
            std::copy (signal.getReadPointer (0), signal.getReadPointer (0) + 1024, frame.begin());
            transform.performFrequencyOnlyForwardTransform (frame.data(), true);
            benchmark::DoNotOptimize (frame.data());
        }
    }

    void BM_TransformCepstrum512 (benchmark::State& state)
    {
        FourierTransform transform (9);
        alignas (64) std::array<std::complex<float>, 512> a {}, b {};
        const auto& signal = speechOverHiss (suppressorRate);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = { signal.getSample (0, (int) i), 0.0f };
        // The design's three transforms: a conjugate-symmetric inverse, a real forward and
        // another conjugate-symmetric inverse.
        const juce::ScopedNoDenormals noDenormals; // as on the audio thread
        for (auto _ : state)
        {
            transform.performHermitianInverse (a.data(), b.data());
            transform.performRealForward (b.data(), a.data());
            transform.performHermitianInverse (a.data(), b.data());
            benchmark::DoNotOptimize (b.data());
        }
    }
}

BENCHMARK (BM_TransformRealMagnitudes1024);
BENCHMARK (BM_TransformCepstrum512);
