// The three gates' cost on the audio thread, alone and through processBlock with the
// tail on, at 48 kHz stereo in 512-sample blocks. "rtf" is the real-time factor: CPU
// time spent per second of audio (0.01 means 1 % of one core).

#include "QuorvaneAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
    constexpr double benchRate = 48000.0;
    constexpr int benchBlock = 512;
    constexpr int benchChannels = 2;

    // The value-tree state and its parameters need the framework's message manager.
    void ensureJuceInitialised()
    {
        static juce::ScopedJuceInitialiser_GUI juce;
    }

    void setParameter (QuorvaneAudioProcessor& p, const char* id, float raw)
    {
        auto* param = p.parameterState.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (raw));
    }

    // Ten seconds of programme-like material: tone bursts at levels from loud to below
    // every threshold, with silent gaps, over a little noise, so every gate opens,
    // closes and holds over.
    const juce::AudioBuffer<float>& benchSignal()
    {
        static const juce::AudioBuffer<float> signal = [] {
            const int n = (int) benchRate * 10;
            juce::AudioBuffer<float> b (benchChannels, n);
            std::mt19937 rng (7);
            std::uniform_real_distribution<float> noise (-0.0003f, 0.0003f);
            const float levels[] = { 0.5f, 0.05f, 0.0f, 0.005f, 0.2f, 0.0005f, 0.0f, 0.02f };
            for (int i = 0; i < n; ++i)
            {
                const float level = levels[(i / 7200) % 8];
                for (int ch = 0; ch < benchChannels; ++ch)
                    b.setSample (ch, i, level * (float) std::sin (2.0 * M_PI * 220.0 * i / benchRate + ch) + noise (rng));
            }
            return b;
        }();
        return signal;
    }

    void addRealTimeFactor (benchmark::State& state, int samplesPerIteration)
    {
        state.counters["rtf"] = benchmark::Counter (samplesPerIteration / benchRate,
                                                    benchmark::Counter::kIsIterationInvariantRate
                                                        | benchmark::Counter::kInvert);
        state.SetItemsProcessed (state.iterations() * samplesPerIteration);
    }

    std::unique_ptr<QuorvaneAudioProcessor> gatesProcessor (float decimator, float gate, float tight, bool tail)
    {
        ensureJuceInitialised();
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        setParameter (*p, ParameterIds::decimator, decimator);
        setParameter (*p, ParameterIds::gate, gate);
        setParameter (*p, ParameterIds::tight, tight);
        setParameter (*p, ParameterIds::hiss, 0.0f);
        setParameter (*p, ParameterIds::tail, tail ? 1.0f : 0.0f);
        setParameter (*p, ParameterIds::tailLength, 85.0f);
        setParameter (*p, ParameterIds::bypass, 0.0f);
        p->setRateAndBufferSizeDetails (benchRate, benchBlock);
        p->prepareToPlay (benchRate, benchBlock);
        return p;
    }

    // Copies the next block of the signal into the buffer.
    void nextBlock (juce::AudioBuffer<float>& block, int& position)
    {
        const auto& signal = benchSignal();
        if (position + benchBlock > signal.getNumSamples())
            position = 0;
        for (int ch = 0; ch < benchChannels; ++ch)
            block.copyFrom (ch, 0, signal, ch, position, benchBlock);
        position += benchBlock;
    }

    void processBlockWithGates (benchmark::State& state, float decimator, float gate, float tight, bool tail)
    {
        auto p = gatesProcessor (decimator, gate, tight, tail);
        juce::AudioBuffer<float> block (benchChannels, benchBlock);
        juce::MidiBuffer midi;
        int position = 0;
        for (auto _ : state)
        {
            nextBlock (block, position);
            p->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        addRealTimeFactor (state, benchBlock);
    }
}

static void ProcessBlock_AllGatesAndTail (benchmark::State& state)
{
    processBlockWithGates (state, 0.5f, 0.35f, 0.5f, true);
}
BENCHMARK (ProcessBlock_AllGatesAndTail);

// The frame with every gate amount at 0: the per-sample gates still run their detectors.
static void ProcessBlock_GatesAtZero (benchmark::State& state)
{
    processBlockWithGates (state, 0.0f, 0.0f, 0.0f, false);
}
BENCHMARK (ProcessBlock_GatesAtZero);

static void GateA_Block (benchmark::State& state)
{
    auto p = gatesProcessor (0.5f, 0.0f, 0.0f, false);
    juce::AudioBuffer<float> block (benchChannels, benchBlock);
    int position = 0;
    for (auto _ : state)
    {
        nextBlock (block, position);
        p->processGateA (block, 0.5f);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    addRealTimeFactor (state, benchBlock);
}
BENCHMARK (GateA_Block);

// Gate C then Gate B over one block of peaks, as the per-sample loop calls them.
static void GateCThenGateB_Block (benchmark::State& state)
{
    auto p = gatesProcessor (0.0f, 0.35f, 0.5f, false);
    juce::AudioBuffer<float> block (benchChannels, benchBlock);
    int position = 0;
    for (auto _ : state)
    {
        nextBlock (block, position);
        p->prepareGateCBlock (0.5f);
        p->prepareGateBBlock (0.35f);
        const float* left = block.getReadPointer (0);
        const float* right = block.getReadPointer (1);
        float sum = 0.0f;
        for (int i = 0; i < benchBlock; ++i)
        {
            const float peak = std::max (std::abs (left[i]), std::abs (right[i]));
            p->updateGateC (peak, 0.5f);
            const float y = dbToGain (p->gateCGain1Db) * peak;
            sum += p->updateGateB (y, y, 0.35f);
        }
        benchmark::DoNotOptimize (sum);
    }
    addRealTimeFactor (state, benchBlock);
}
BENCHMARK (GateCThenGateB_Block);
