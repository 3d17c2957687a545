#pragma once

// What every benchmark of the plug-in shares: the framework set-up, raw parameter
// writes, the real-time factor counter, a test signal at any rate, and processors put
// into the settings a user runs. "rtf" is CPU time per second of audio: 0.01 means
// 1 % of one core.

#include "QuorvaneAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace quorvane_bench
{
    inline constexpr int benchChannels = 2;
    inline constexpr int benchBlockSize = 512;

    // The value-tree state and its parameters need the framework's message manager.
    void initialiseFramework();

    // Writes a parameter by its raw (unnormalised) value, as a host's automation would.
    void setRawValue (QuorvaneAudioProcessor& processor, const char* id, float raw);

    // Adds the "rtf" counter (CPU seconds per second of audio) and the sample rate.
    void addRealTimeFactor (benchmark::State& state, int samplesPerIteration, double sampleRate);

    // The smallest of the repetitions, reported beside mean and median: on a shared
    // machine another tenant only ever adds time, so the least is the steadiest figure.
    double smallestOf (const std::vector<double>& values);

    // Eight seconds of speech-like bursts of harmonics over steady hiss, with pauses in
    // which only the hiss remains (the third quarter-second of every 0.75 s), so the
    // suppressor and the gates all have work to do. Made once per rate.
    const juce::AudioBuffer<float>& speechOverHiss (double sampleRate);

    // Copies the next numSamples of the signal into block (wrapping at its end).
    void nextBlock (const juce::AudioBuffer<float>& signal, juce::AudioBuffer<float>& block, int& position);

    enum class ChainSetting
    {
        defaults,           // a new instance: Gate B at 0.35, Gate C's detector running
        allGatesAndTail,    // Gates A, B and C at 0.5, tail on at 200 ms; no suppressor
        suppressorActive,   // defaults plus a learned hiss profile subtracted at full amount
        suppressorLearning, // defaults while a noise profile is being learned
        everything,         // all gates and tail, the suppressor subtracting, and learning
        ownBypass           // the plug-in's own bypass parameter on
    };

    // A processor prepared at the rate in 512-sample blocks, with a noise profile learned
    // from a pause of the signal where the setting needs one.
    std::unique_ptr<QuorvaneAudioProcessor> makeChainProcessor (ChainSetting setting, double sampleRate);

    // Times processBlock over consecutive 512-sample stereo blocks of the signal.
    void runChain (benchmark::State& state, ChainSetting setting, double sampleRate);
}
