// The noise suppressor's cost on the audio thread at 48 kHz stereo: suppressing (512- and
// 64-sample blocks), learning, both at once, and the FIR stage's two halves on their
// own. "rtf" is the real-time factor: CPU time spent per second of audio (0.01 means
// 1 % of one core).

#include "QuorvaneAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
    constexpr double suppressorRate = 48000.0;
    constexpr int suppressorChannelCount = 2;

    void initialiseJuceOnce()
    {
        static juce::ScopedJuceInitialiser_GUI juce;
    }

    // Five seconds of steady noise with a tone over it that comes and goes.
    const juce::AudioBuffer<float>& suppressorSignal()
    {
        static const juce::AudioBuffer<float> signal = [] {
            const int n = static_cast<int> (suppressorRate) * 5;
            juce::AudioBuffer<float> b (suppressorChannelCount, n);
            std::mt19937 rng (11);
            std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
            for (int i = 0; i < n; ++i)
            {
                const float tone = ((i / 12000) % 2 == 0) ? 0.3f : 0.0f;
                for (int ch = 0; ch < suppressorChannelCount; ++ch)
                    b.setSample (ch, i, tone * static_cast<float> (std::sin (2.0 * M_PI * 440.0 * i / suppressorRate)) + noise (rng));
            }
            return b;
        }();
        return signal;
    }

    void nextSuppressorBlock (juce::AudioBuffer<float>& block, int& position)
    {
        const auto& signal = suppressorSignal();
        const int n = block.getNumSamples();
        if (position + n > signal.getNumSamples())
            position = 0;
        for (int ch = 0; ch < suppressorChannelCount; ++ch)
            block.copyFrom (ch, 0, signal, ch, position, n);
        position += n;
    }

    void addSuppressorRealTimeFactor (benchmark::State& state, int samplesPerIteration)
    {
        state.counters["rtf"] = benchmark::Counter (samplesPerIteration / suppressorRate,
                                                    benchmark::Counter::kIsIterationInvariantRate
                                                        | benchmark::Counter::kInvert);
        state.SetItemsProcessed (state.iterations() * samplesPerIteration);
    }

    std::unique_ptr<QuorvaneAudioProcessor> preparedProcessor (float hiss)
    {
        initialiseJuceOnce();
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        auto* param = p->parameterState.getParameter (ParameterIds::hiss);
        param->setValueNotifyingHost (param->convertTo0to1 (hiss));
        p->setRateAndBufferSizeDetails (suppressorRate, 512);
        p->prepareToPlay (suppressorRate, 512);
        return p;
    }

    // A profile of the signal's noise, so the subtraction has real work to do.
    void installNoiseProfile (NoiseSuppressor& ns)
    {
        NoiseProfile profile;
        // Uniform noise of +-0.01 through the Hann window: about sum (w^2) x variance.
        profile.fill (384.0f * (0.01f * 0.01f / 3.0f));
        ns.writePendingProfile (profile, true, 1.0f);
        ns.installPendingProfile();
    }

    enum class Mode { suppressing, learning, learningWhileSuppressing };

    // The suppressor as the block frame drives it.
    void runSuppressor (benchmark::State& state, Mode mode)
    {
        const int blockSize = static_cast<int> (state.range (0));
        auto p = preparedProcessor (mode == Mode::learning ? 0.0f : 1.0f);
        auto& ns = p->noiseSuppressor;
        if (mode != Mode::learning)
            installNoiseProfile (ns);
        if (mode != Mode::suppressing)
            ns.learnRequest.store (true);

        juce::AudioBuffer<float> block (suppressorChannelCount, blockSize);
        int position = 0;
        const float hiss = mode == Mode::learning ? 0.0f : 1.0f;
        for (auto _ : state)
        {
            nextSuppressorBlock (block, position);
            ns.handleLearnRequest();
            ns.installPendingProfile();
            ns.processSuppressor (block, suppressorChannelCount, blockSize, hiss);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        addSuppressorRealTimeFactor (state, blockSize);
    }

    void BM_SuppressorActive (benchmark::State& state) { runSuppressor (state, Mode::suppressing); }
    void BM_SuppressorLearning (benchmark::State& state) { runSuppressor (state, Mode::learning); }
    void BM_SuppressorLearningWhileActive (benchmark::State& state) { runSuppressor (state, Mode::learningWhileSuppressing); }

    // The whole processBlock with only the suppressor switched on.
    void BM_ProcessBlockSuppressorActive (benchmark::State& state)
    {
        const int blockSize = static_cast<int> (state.range (0));
        auto p = preparedProcessor (1.0f);
        installNoiseProfile (p->noiseSuppressor);
        juce::AudioBuffer<float> block (suppressorChannelCount, blockSize);
        juce::MidiBuffer midi;
        int position = 0;
        for (auto _ : state)
        {
            nextSuppressorBlock (block, position);
            p->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        addSuppressorRealTimeFactor (state, blockSize);
    }

    // One minimum-phase design (three 512-point transforms, logs and exponentials).
    void BM_MinimumPhaseDesign (benchmark::State& state)
    {
        auto p = preparedProcessor (1.0f);
        auto& ns = p->noiseSuppressor;
        std::array<float, noiseProfileBins> gains {};
        for (size_t k = 0; k < gains.size(); ++k)
            gains[k] = 0.0316f + 0.9684f * static_cast<float> (0.5 + 0.5 * std::cos (static_cast<double> (k) * 0.05));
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
        juce::AudioBuffer<float> block (suppressorChannelCount, NoiseSuppressor::subBlockSize);
        int position = 0;
        for (auto _ : state)
        {
            nextSuppressorBlock (block, position);
            ns.filterSubBlock (block, suppressorChannelCount, 0, NoiseSuppressor::subBlockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        addSuppressorRealTimeFactor (state, NoiseSuppressor::subBlockSize);
    }
}

BENCHMARK (BM_SuppressorActive)->Arg (512)->Arg (64);
BENCHMARK (BM_SuppressorLearning)->Arg (512)->Arg (64);
BENCHMARK (BM_SuppressorLearningWhileActive)->Arg (512);
BENCHMARK (BM_ProcessBlockSuppressorActive)->Arg (512)->Arg (64);
BENCHMARK (BM_MinimumPhaseDesign);
BENCHMARK (BM_FilterSubBlock);
