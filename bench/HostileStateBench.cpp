// The costliest saved chunks and profile files that pass the size limits: how long a
// restore and the save after it take, and how long a profile import takes. Each is
// timed on one processor, again and again, as a host restoring a project would.

#include "ChainBenchFixture.h"
#include "NoiseProfileJson.h"
#include "PluginState.h"
#include "TextGuards.h"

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

    // A host restores a project once: the framework keeps every attribute name in a
    // table shared by the whole process, and a name met before costs little. Each round
    // here takes names of its own, so it pays what a first restore pays. The table lets
    // go of unused names only every 30 s, so rounds run back to back would time a table
    // swollen by their own names: one round per repetition.
    void restoreChunkOfNewNames (benchmark::State& state)
    {
        quorvane_bench::initialiseFramework();
        const auto size = (size_t) (PluginState::maxChunkTextBytes - PluginState::savedStateRoom);
        const bool longNames = state.range (0) != 0;
        QuorvaneAudioProcessor processor;

        for (int round = 0; state.KeepRunning(); ++round)
        {
            state.PauseTiming();
            const auto prefix = (longNames ? std::string (500, 'n') : std::string ("r")) + std::to_string (round) + "a";
            const auto chunk = chunkAround (hostile_inputs::fill (size, hostile_inputs::xmlHead + "<PARAMETERS", "/>",
                                                                  [&] (int i) { return " " + prefix + std::to_string (i) + "=\"\""; }));
            state.ResumeTiming();

            processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        }
        state.SetLabel (longNames ? "long names" : "short names");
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

    // As many members as the entry limit leaves beside the profile's own, their values
    // filling the file. The framework keeps every member name it meets in a table that
    // it searches and inserts into, and a name met before is cheap: each round takes
    // names of its own, so every round pays what a first import pays.
    void importProfileFullOfMembers (benchmark::State& state)
    {
        quorvane_bench::initialiseFramework();
        constexpr int members = TextGuards::maxJsonEntries - 7;
        const auto valueLength = (size_t) NoiseProfileJson::maxFileBytes / (size_t) members - 16;
        QuorvaneAudioProcessor processor;

        juce::String error;
        for (int round = 0; state.KeepRunning(); ++round)
        {
            state.PauseTiming();
            std::string text = "{\"format\":\"Quorvane Noise Profile\"";
            for (int i = 0; i < members; ++i)
                text += ",\"" + std::to_string (round) + "k" + std::to_string (i) + "\":\"" + std::string (valueLength, 'x') + "\"";
            const juce::String json (text + "}");
            state.ResumeTiming();

            benchmark::DoNotOptimize (processor.importNoiseProfileJson (json, error));
        }
        state.SetLabel (error.toStdString());
    }
}

BENCHMARK (restoreHostileChunk)->DenseRange (0, 10)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (saveAfterHostileChunk)->DenseRange (0, 10)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (restoreChunkOfNewNames)->DenseRange (0, 1)->Iterations (1)->Repetitions (5)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (importHostileProfile)->DenseRange (0, 5)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (importProfileFullOfMembers)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", quorvane_bench::smallestOf);
