#pragma once

// Shared by the suppressor's tests: a suppressor prepared exactly as the host prepares
// the plug-in, the calls the block frame makes, and deterministic test signals.

#include "QuorvaneAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace suppressortest
{
    // The whole onset rule: both of its halves, as the suppressor asks them in turn.
    inline bool isOnset (bool historyValid, float energy, float history, double framePower, double profilePower)
    {
        return NoiseSuppressor::energyJumped (historyValid, energy, history)
               && NoiseSuppressor::frameAboveProfile (framePower, profilePower);
    }

    // A processor prepared at the given rate; the tests drive its suppressor directly, the
    // way the block frame does, so the gates play no part.
    struct PreparedSuppressor
    {
        explicit PreparedSuppressor (double rate = 48000.0, int blockSize = 512)
        {
            processor = std::make_unique<QuorvaneAudioProcessor>();
            processor->prepareToPlay (rate, blockSize);
        }

        NoiseSuppressor& ns() { return processor->noiseSuppressor; }

        // What every block without bypass does with the suppressor.
        void runBlock (juce::AudioBuffer<float>& buffer, float hiss)
        {
            auto& s = ns();
            s.handleLearnRequest();
            s.installPendingProfile();
            const int K = std::min (buffer.getNumChannels(), s.suppressorChannels);
            if (K > 0 && buffer.getNumSamples() > 0)
                s.processSuppressor (buffer, K, buffer.getNumSamples(), hiss);
        }

        // Runs `total` samples through in blocks of `blockSize`, each block filled by
        // `fill` (given the buffer and the index of its first sample), and hands every
        // processed block to `inspect` when one is given.
        void run (int total, int blockSize, float hiss,
                  const std::function<void (juce::AudioBuffer<float>&, int)>& fill,
                  const std::function<void (const juce::AudioBuffer<float>&, int)>& inspect = {})
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int done = 0; done < total;)
            {
                const int n = std::min (blockSize, total - done);
                buffer.setSize (2, n, false, false, true);
                fill (buffer, done);
                runBlock (buffer, hiss);
                if (inspect)
                    inspect (buffer, done);
                done += n;
            }
        }

        std::unique_ptr<QuorvaneAudioProcessor> processor;
    };

    // Uniform white noise in [-amplitude, amplitude), the same sequence on every run.
    class WhiteNoise
    {
    public:
        explicit WhiteNoise (std::uint32_t seed, float amplitudeToUse) : engine (seed), amplitude (amplitudeToUse) {}

        float next()
        {
            const double u = static_cast<double> (engine()) / 4294967296.0;
            return static_cast<float> ((2.0 * u - 1.0) * amplitude);
        }

    private:
        std::mt19937 engine;
        float amplitude;
    };

    inline std::function<void (juce::AudioBuffer<float>&, int)> silence()
    {
        return [] (juce::AudioBuffer<float>& b, int) { b.clear(); };
    }

    // The same noise on both channels (the mono mix is then that noise).
    inline std::function<void (juce::AudioBuffer<float>&, int)> noiseOnBoth (std::shared_ptr<WhiteNoise> noise)
    {
        return [noise] (juce::AudioBuffer<float>& b, int)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float v = noise->next();
                b.setSample (0, i, v);
                b.setSample (1, i, v);
            }
        };
    }

    inline float rms (const std::vector<float>& x, size_t from = 0)
    {
        double sum = 0.0;
        for (size_t i = from; i < x.size(); ++i)
            sum += static_cast<double> (x[i]) * x[i];
        return static_cast<float> (std::sqrt (sum / static_cast<double> (x.size() - from)));
    }

    inline float toDb (float ratio) { return 20.0f * std::log10 (ratio); }

    // A profile whose every bin holds `value`.
    inline NoiseProfile flatProfile (float value)
    {
        NoiseProfile p;
        p.fill (value);
        return p;
    }
}
