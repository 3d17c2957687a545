#pragma once

// Small helpers for in-process tests that drive QuorvaneAudioProcessor directly.

#include "QuorvaneAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace quorvane_test
{
    // A processor prepared at the given rate with the constructor's stereo layout.
    inline std::unique_ptr<QuorvaneAudioProcessor> preparedProcessor (double sampleRate = 48000.0)
    {
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        p->prepareToPlay (sampleRate, 512);
        return p;
    }

    // Sets a parameter the way a host does: through its normalised value, so the step
    // snapping and the skew apply and the value-tree state's raw atomic follows.
    inline void setRaw (QuorvaneAudioProcessor& p, const char* id, float rawValue)
    {
        auto* param = p.parameterState.getParameter (id);
        if (param == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        param->setValueNotifyingHost (param->convertTo0to1 (rawValue));
    }

    // An ID the processor does not know (a renamed one, say) fails the test that asked
    // for it instead of bringing the whole test program down.
    inline float getRaw (const QuorvaneAudioProcessor& p, const char* id)
    {
        const auto* value = p.parameterState.getRawParameterValue (id);
        if (value == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return value->load();
    }

    // Every amount off, tail off, own bypass off: the chain should then be transparent.
    inline void setAllAmountsOff (QuorvaneAudioProcessor& p)
    {
        setRaw (p, ParameterIds::gate, 0.0f);
        setRaw (p, ParameterIds::hiss, 0.0f);
        setRaw (p, ParameterIds::tight, 0.0f);
        setRaw (p, ParameterIds::decimator, 0.0f);
        setRaw (p, ParameterIds::tail, 0.0f);
        setRaw (p, ParameterIds::bypass, 0.0f);
    }

    // Asks for a mono or stereo layout (both are accepted) and prepares.
    inline void prepare (QuorvaneAudioProcessor& p, double rate, int block, int channels = 2)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! p.setBusesLayout (layout))
            throw std::runtime_error ("layout refused");
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    inline void fillSine (juce::AudioBuffer<float>& b, float amplitude, float frequency, double rate, int startIndex = 0)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency
                                                                  * (startIndex + i) / rate + 0.3 * ch));
    }

    inline void fillNoise (juce::AudioBuffer<float>& b, float amplitude, std::uint32_t seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, dist (rng));
    }

    inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    inline std::uint32_t bitsOf (float v)
    {
        std::uint32_t u;
        std::memcpy (&u, &v, sizeof u);
        return u;
    }

    // Processes a whole signal in blocks of the given size, in place.
    inline void processInBlocks (QuorvaneAudioProcessor& p, juce::AudioBuffer<float>& signal, int blockSize)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            p.processBlock (view, midi);
        }
    }
}
