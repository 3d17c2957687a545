// The gates' own cost on the audio thread at 48 kHz stereo in 512-sample blocks, without
// the rest of the frame: Gate A's block pass, and Gate C then Gate B as the per-sample
// loop calls them. The whole chain with every gate on is FullChain_AllGatesAndTail.

#include "ChainBenchFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quorvane_bench;

namespace
{
    constexpr double gatesRate = 48000.0;

    std::unique_ptr<QuorvaneAudioProcessor> gatesProcessor (float decimator, float gate, float tight)
    {
        initialiseFramework();
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        setRawValue (*p, ParameterIds::decimator, decimator);
        setRawValue (*p, ParameterIds::gate, gate);
        setRawValue (*p, ParameterIds::tight, tight);
        p->setRateAndBufferSizeDetails (gatesRate, benchBlockSize);
        p->prepareToPlay (gatesRate, benchBlockSize);
        return p;
    }
}

static void GateA_Block (benchmark::State& state)
{
    auto p = gatesProcessor (0.5f, 0.0f, 0.0f);
    const auto& signal = speechOverHiss (gatesRate);
    juce::AudioBuffer<float> block (benchChannels, benchBlockSize);
    int position = 0;
    const juce::ScopedNoDenormals noDenormals; // as on the audio thread
    for (auto _ : state)
    {
        nextBlock (signal, block, position);
        p->processGateA (block, 0.5f);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    addRealTimeFactor (state, benchBlockSize, gatesRate);
}
BENCHMARK (GateA_Block);

// Gate C then Gate B over one block of peaks, as the per-sample loop calls them.
static void GateCThenGateB_Block (benchmark::State& state)
{
    auto p = gatesProcessor (0.0f, 0.35f, 0.5f);
    const auto& signal = speechOverHiss (gatesRate);
    juce::AudioBuffer<float> block (benchChannels, benchBlockSize);
    int position = 0;
    const juce::ScopedNoDenormals noDenormals; // as on the audio thread
    for (auto _ : state)
    {
        nextBlock (signal, block, position);
        p->prepareGateCBlock (0.5f);
        p->prepareGateBBlock (0.35f);
        const float* left = block.getReadPointer (0);
        const float* right = block.getReadPointer (1);
        float sum = 0.0f;
        for (int i = 0; i < benchBlockSize; ++i)
        {
            const float peak = std::max (std::abs (left[i]), std::abs (right[i]));
            float gain1Db, gain2Db;
            p->updateGateCRun (&peak, 1, 0.5f, &gain1Db, &gain2Db);
            const float y = dbToGain (p->gateCGain1Db) * peak;
            float gainDb;
            p->updateGateBRun (&y, &y, 1, 0.35f, &gainDb);
            sum += gainDb;
        }
        benchmark::DoNotOptimize (sum);
    }
    addRealTimeFactor (state, benchBlockSize, gatesRate);
}
BENCHMARK (GateCThenGateB_Block);

// Gate B and Gate C over a block as the frame runs them (one call per gate per stretch),
// on the levels of the signal's first channel.
static void GateBRun_Block (benchmark::State& state)
{
    auto p = gatesProcessor (0.0f, 0.35f, 0.0f);
    const auto& signal = speechOverHiss (gatesRate);
    std::vector<float> levels ((size_t) signal.getNumSamples());
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = std::abs (signal.getSample (0, (int) i));
    float gains[benchBlockSize];
    size_t position = 0;
    const juce::ScopedNoDenormals noDenormals; // as on the audio thread
    for (auto _ : state)
    {
        if (position + benchBlockSize > levels.size())
            position = 0;
        p->updateGateBRun (levels.data() + position, levels.data() + position, benchBlockSize, 0.35f, gains);
        position += benchBlockSize;
        benchmark::DoNotOptimize (gains);
    }
    addRealTimeFactor (state, benchBlockSize, gatesRate);
}
BENCHMARK (GateBRun_Block);

static void GateCRun_Block (benchmark::State& state)
{
    const float amount = static_cast<float> (state.range (0)) / 100.0f;
    auto p = gatesProcessor (0.0f, 0.0f, amount);
    const auto& signal = speechOverHiss (gatesRate);
    std::vector<float> levels ((size_t) signal.getNumSamples());
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = std::abs (signal.getSample (0, (int) i));
    float gain1[benchBlockSize], gain2[benchBlockSize];
    size_t position = 0;
    const juce::ScopedNoDenormals noDenormals; // as on the audio thread
    for (auto _ : state)
    {
        if (position + benchBlockSize > levels.size())
            position = 0;
        p->updateGateCRun (levels.data() + position, benchBlockSize, amount, gain1, gain2);
        position += benchBlockSize;
        benchmark::DoNotOptimize (gain1);
        benchmark::DoNotOptimize (gain2);
    }
    addRealTimeFactor (state, benchBlockSize, gatesRate);
}
BENCHMARK (GateCRun_Block)->Arg (0)->Arg (50);
