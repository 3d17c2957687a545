/*
 * Supplies the shared pieces of the chain benchmarks: a framework set-up made once, parameter
 * writes in raw units, the "rtf" counter, a synthetic speech-over-hiss signal cached per sample
 * rate, and a block reader that wraps around that signal. makeChainProcessor prepares a processor
 * and, for settings that need a noise profile, feeds whole blocks of the signal's first hiss-only
 * pause through processBlock between learn toggles. runChain then times consecutive blocks from
 * the start of the same cached signal. All callers share the signal cache, which a mutex guards.
 */
#include "ChainBenchFixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <random>

namespace quorvane_bench
{
    void initialiseFramework()
    {
        // A function-local static is built on the first call only, and it is never torn down here
        // because BenchMain ends the process with _Exit.
        static juce::ScopedJuceInitialiser_GUI juce;
    }

    void setRawValue (QuorvaneAudioProcessor& processor, const char* id, float raw)
    {
        auto* param = processor.parameterState.getParameter (id);
        // The parameter's own range maps raw to 0..1. The lookup result is used unchecked, so id
        // must name an existing parameter.
        param->setValueNotifyingHost (param->convertTo0to1 (raw));
    }

    void addRealTimeFactor (benchmark::State& state, int samplesPerIteration, double sampleRate)
    {
        // kIsIterationInvariantRate gives seconds of audio per second of time, and kInvert flips
        // it. At 48 kHz a 512-sample block is about 10.67 ms of audio, so 0.107 ms per iteration
        // reports 0.01.
        state.counters["rtf"] = benchmark::Counter (samplesPerIteration / sampleRate,
                                                    benchmark::Counter::kIsIterationInvariantRate
                                                        | benchmark::Counter::kInvert);
        state.counters["rate"] = sampleRate;
        state.SetItemsProcessed (state.iterations() * samplesPerIteration);
    }

    const juce::AudioBuffer<float>& speechOverHiss (double sampleRate)
    {
        static std::mutex mutex;
        // std::map nodes never move, so references returned earlier stay valid after later rates
        // are added.
        static std::map<double, juce::AudioBuffer<float>> signals;
        const std::lock_guard<std::mutex> lock (mutex);

        auto found = signals.find (sampleRate);
        if (found != signals.end())
            return found->second;

        // quarter is the number of samples in a quarter second, 12000 at 48 kHz. n is 8 s, 384000
        // samples, which holds exactly 750 blocks of 512.
        const int n = (int) sampleRate * 8;
        const int quarter = (int) (sampleRate / 4.0);
        juce::AudioBuffer<float> b (benchChannels, n);
        // The fixed seed gives the same hiss on every run.
        std::mt19937 rng (11);
        std::normal_distribution<float> hiss (0.0f, 0.003f);
        for (int i = 0; i < n; ++i)
        {
            // Every third quarter second is hiss only. At 48 kHz, i / 12000 == 2 covers samples
            // 24000 to 35999.
            const bool talking = (i / quarter) % 3 != 2;
            const double t = i / sampleRate;
            const float voice = talking ? (float) (0.2 * std::sin (2.0 * M_PI * 180.0 * t)
                                                   + 0.1 * std::sin (2.0 * M_PI * 360.0 * t)
                                                   + 0.05 * std::sin (2.0 * M_PI * 1250.0 * t))
                                        : 0.0f;
            // Both channels get the same voice, but the generator advances on each draw, so each
            // channel gets its own hiss.
            for (int ch = 0; ch < benchChannels; ++ch)
                b.setSample (ch, i, voice + hiss (rng));
        }
        return signals.emplace (sampleRate, std::move (b)).first->second;
    }

    void nextBlock (const juce::AudioBuffer<float>& signal, juce::AudioBuffer<float>& block, int& position)
    {
        const int n = block.getNumSamples();
        // A block that would run past the end restarts at 0 rather than being split across the
        // end.
        if (position + n > signal.getNumSamples())
            position = 0;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, signal, ch % signal.getNumChannels(), position, n);
        position += n;
    }

    std::unique_ptr<QuorvaneAudioProcessor> makeChainProcessor (ChainSetting setting, double sampleRate)
    {
        initialiseFramework();
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        p->setRateAndBufferSizeDetails (sampleRate, benchBlockSize);
        p->prepareToPlay (sampleRate, benchBlockSize);

        const auto& signal = speechOverHiss (sampleRate);
        // This is the start of the first pause, 24000 at 48 kHz.
        const int pauseStart = 2 * (int) (sampleRate / 4.0);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (benchChannels, benchBlockSize);
        // Runs whole blocks of the first pause (hiss only), for learning a profile.
        const auto runPause = [&] (int blocks) {
            // Each call starts again at the pause. 11 blocks are 5632 samples, which stays inside
            // the 12000-sample pause at 48 kHz.
            int position = pauseStart;
            for (int b = 0; b < blocks; ++b)
            {
                nextBlock (signal, block, position);
                p->processBlock (block, midi);
            }
        };
        const auto learnHissProfile = [&] {
            p->requestNoiseProfileLearnToggle();
            runPause (11);
            p->requestNoiseProfileLearnToggle();
            runPause (1);
        };
        const auto allGatesAndTail = [&] {
            setRawValue (*p, ParameterIds::decimator, 0.5f);
            setRawValue (*p, ParameterIds::gate, 0.5f);
            setRawValue (*p, ParameterIds::tight, 0.5f);
            setRawValue (*p, ParameterIds::tail, 1.0f);
            setRawValue (*p, ParameterIds::tailLength, 200.0f);
        };

        switch (setting)
        {
            case ChainSetting::defaults:
                break;
            case ChainSetting::allGatesAndTail:
                allGatesAndTail();
                break;
            case ChainSetting::suppressorActive:
                learnHissProfile();
                setRawValue (*p, ParameterIds::hiss, 1.0f);
                break;
            case ChainSetting::suppressorLearning:
                // The learning run is left on, with one block processed.
                p->requestNoiseProfileLearnToggle();
                runPause (1);
                break;
            case ChainSetting::everything:
                learnHissProfile();
                setRawValue (*p, ParameterIds::hiss, 1.0f);
                allGatesAndTail();
                // This starts a new learning run after the learned profile is already subtracting.
                p->requestNoiseProfileLearnToggle();
                runPause (1);
                break;
            case ChainSetting::ownBypass:
                setRawValue (*p, ParameterIds::bypass, 1.0f);
                break;
        }
        return p;
    }

    void runChain (benchmark::State& state, ChainSetting setting, double sampleRate)
    {
        auto p = makeChainProcessor (setting, sampleRate);
        // These are the settings that leave learning on when the processor is handed back.
        const bool keepLearning = setting == ChainSetting::suppressorLearning || setting == ChainSetting::everything;
        const auto& signal = speechOverHiss (sampleRate);
        juce::AudioBuffer<float> block (benchChannels, benchBlockSize);
        juce::MidiBuffer midi;
        int position = 0;

        // Timed blocks start at sample 0, so they cover speech and pauses alike.
        for (auto _ : state)
        {
            nextBlock (signal, block, position);
            p->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();

            // A learning run ends only by a toggle; this keeps it going.
            if (keepLearning && ! p->isLearningNoiseProfile())
                p->requestNoiseProfileLearnToggle();
        }

        // This error is reported if learning was off once the loop finished.
        if (keepLearning && ! p->isLearningNoiseProfile())
            state.SkipWithError ("the learning run did not keep going");
        addRealTimeFactor (state, benchBlockSize, sampleRate);
    }

    double smallestOf (const std::vector<double>& values)
    {
        // An empty list gives 0.0 instead of dereferencing end().
        return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
    }
}
