// The whole chain's cost per block at 48 kHz stereo in 512-sample blocks, in the
// settings a user runs: the defaults, everything on with a learned noise profile being
// subtracted, learning a profile, and the plug-in's own bypass. "rtf" is the real-time
// factor: CPU time spent per second of audio (0.01 means 1 % of one core).

#include "QuorvaneAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
    constexpr double chainRate = 48000.0;
    constexpr int chainBlock = 512;
    constexpr int chainChannels = 2;

    void initialiseFramework()
    {
        static juce::ScopedJuceInitialiser_GUI juce;
    }

    void setRawValue (QuorvaneAudioProcessor& p, const char* id, float raw)
    {
        auto* param = p.parameterState.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (raw));
    }

    // Speech-like bursts of harmonics over steady hiss, with pauses where only the hiss
    // remains: the suppressor and the gates all have work to do.
    const juce::AudioBuffer<float>& chainSignal()
    {
        static const juce::AudioBuffer<float> signal = [] {
            const int n = (int) chainRate * 8;
            juce::AudioBuffer<float> b (chainChannels, n);
            std::mt19937 rng (11);
            std::normal_distribution<float> hiss (0.0f, 0.003f);
            for (int i = 0; i < n; ++i)
            {
                const bool talking = (i / 12000) % 3 != 2;
                const double t = i / chainRate;
                const float voice = talking ? (float) (0.2 * std::sin (2.0 * M_PI * 180.0 * t)
                                                       + 0.1 * std::sin (2.0 * M_PI * 360.0 * t)
                                                       + 0.05 * std::sin (2.0 * M_PI * 1250.0 * t))
                                            : 0.0f;
                for (int ch = 0; ch < chainChannels; ++ch)
                    b.setSample (ch, i, voice + hiss (rng));
            }
            return b;
        }();
        return signal;
    }

    enum class Setting { defaults, everythingOnWithProfile, learning, ownBypass };

    std::unique_ptr<QuorvaneAudioProcessor> makeProcessor (Setting setting)
    {
        initialiseFramework();
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        p->setRateAndBufferSizeDetails (chainRate, chainBlock);
        p->prepareToPlay (chainRate, chainBlock);

        juce::MidiBuffer midi;
        const auto run = [&] (int samples) {
            juce::AudioBuffer<float> b (chainChannels, chainBlock);
            for (int done = 0; done < samples; done += chainBlock)
            {
                for (int ch = 0; ch < chainChannels; ++ch)
                    b.copyFrom (ch, 0, chainSignal(), ch, 24000 + done % 12000, chainBlock);
                p->processBlock (b, midi);
            }
        };

        switch (setting)
        {
            case Setting::defaults:
                break;
            case Setting::everythingOnWithProfile:
                // Learn the hiss from a pause, then subtract it with every stage on.
                p->requestNoiseProfileLearnToggle();
                run (11 * chainBlock);
                p->requestNoiseProfileLearnToggle();
                run (chainBlock);
                setRawValue (*p, ParameterIds::hiss, 1.0f);
                setRawValue (*p, ParameterIds::gate, 0.5f);
                setRawValue (*p, ParameterIds::tight, 0.5f);
                setRawValue (*p, ParameterIds::decimator, 0.5f);
                setRawValue (*p, ParameterIds::tail, 1.0f);
                setRawValue (*p, ParameterIds::tailLength, 200.0f);
                break;
            case Setting::learning:
                p->requestNoiseProfileLearnToggle();
                run (chainBlock);
                break;
            case Setting::ownBypass:
                setRawValue (*p, ParameterIds::bypass, 1.0f);
                break;
        }
        return p;
    }

    void processChain (benchmark::State& state, Setting setting)
    {
        auto p = makeProcessor (setting);
        juce::AudioBuffer<float> block (chainChannels, chainBlock);
        juce::MidiBuffer midi;
        const auto& signal = chainSignal();
        int position = 0;

        for (auto _ : state)
        {
            if (position + chainBlock > signal.getNumSamples())
                position = 0;
            for (int ch = 0; ch < chainChannels; ++ch)
                block.copyFrom (ch, 0, signal, ch, position, chainBlock);
            position += chainBlock;

            p->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();

            // A learning run would end on its own only by a toggle; keep it going.
            if (setting == Setting::learning && ! p->isLearningNoiseProfile())
                p->requestNoiseProfileLearnToggle();
        }

        state.counters["rtf"] = benchmark::Counter (chainBlock / chainRate,
                                                    benchmark::Counter::kIsIterationInvariantRate
                                                        | benchmark::Counter::kInvert);
        state.SetItemsProcessed (state.iterations() * chainBlock);
    }
}

static void FullChain_Defaults (benchmark::State& state) { processChain (state, Setting::defaults); }
static void FullChain_EverythingOnWithProfile (benchmark::State& state) { processChain (state, Setting::everythingOnWithProfile); }
static void FullChain_Learning (benchmark::State& state) { processChain (state, Setting::learning); }
static void FullChain_OwnBypass (benchmark::State& state) { processChain (state, Setting::ownBypass); }

BENCHMARK (FullChain_Defaults);
BENCHMARK (FullChain_EverythingOnWithProfile);
BENCHMARK (FullChain_Learning);
BENCHMARK (FullChain_OwnBypass);
