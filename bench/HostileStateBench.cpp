// The costliest saved chunks and profile files that pass the size limits: how long a
// restore and the save after it take, and how long a profile import takes. Each is
// timed on one processor, again and again, as a host restoring a project would.

#include "ChainBenchFixture.h"
#include "NoiseProfileJson.h"
#include "PluginState.h"

#include "../tests/support/HostileInputs.h"

namespace
{
    juce::MemoryBlock chunkAround (const std::string& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return block;
    }

    const hostile_inputs::Input& chunkInput (int index)
    {
        // The largest chunks that are taken: within the limit, with room for a save's own keys.
        static const auto inputs = hostile_inputs::chunkTexts ((size_t) (PluginState::maxChunkTextBytes - PluginState::savedStateRoom));
        return inputs[(size_t) index];
    }

    const hostile_inputs::Input& profileInput (int index)
    {
        static const auto inputs = hostile_inputs::profileTexts ((size_t) NoiseProfileJson::maxFileBytes);
        return inputs[(size_t) index];
    }

    void restoreHostileChunk (benchmark::State& state)
    {
        quorvane_bench::initialiseFramework();
        const auto& input = chunkInput ((int) state.range (0));
        const auto chunk = chunkAround (input.text);
        QuorvaneAudioProcessor processor;

        for (auto _ : state)
            processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

        state.SetLabel (input.name);
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) chunk.getSize());
    }

    void saveAfterHostileChunk (benchmark::State& state)
    {
        quorvane_bench::initialiseFramework();
        const auto& input = chunkInput ((int) state.range (0));
        const auto chunk = chunkAround (input.text);
        QuorvaneAudioProcessor processor;
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

        juce::MemoryBlock saved;
        for (auto _ : state)
            processor.getStateInformation (saved);

        state.SetLabel (input.name);
        state.counters["savedBytes"] = (double) saved.getSize();
    }

    void importHostileProfile (benchmark::State& state)
    {
        quorvane_bench::initialiseFramework();
        const auto& input = profileInput ((int) state.range (0));
        const juce::String text (input.text);
        QuorvaneAudioProcessor processor;

        juce::String error;
        for (auto _ : state)
            benchmark::DoNotOptimize (processor.importNoiseProfileJson (text, error));

        state.SetLabel (input.name);
    }
}

BENCHMARK (restoreHostileChunk)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (saveAfterHostileChunk)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (importHostileProfile)->DenseRange (0, 1)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", quorvane_bench::smallestOf);
