// What a change of sample rate does to a noise profile, with the figures the README
// gives. The saved state keeps the profile's bins and not the rate they were learned at,
// so a session reopened at another rate subtracts each bin's noise at another frequency;
// a profile file keeps its rate and is converted when loaded, but to the rate the plug-in
// runs at then, which before the host's first prepare is 48 kHz.
//
// The noise is a white noise recorded at 48 kHz: played in a session at a higher rate it
// fills only the bins below 24 kHz, as any recording does, so a profile that is not
// moved to the new rate no longer lies on it. (A noise white at every rate would not
// show this: its power is the same in every bin at any rate.)

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace quorvane_test;

namespace
{
    constexpr double recordingRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int channels = 2;

    // The recording, independent in each channel, played at `rate`: made at 48 kHz and
    // resampled (windowed sinc), so above 24 kHz there is nothing. White, or with a shape:
    // through a one-pole low-pass at 48 kHz (about -3 dB at 2.2 kHz).
    class RecordedNoise
    {
    public:
        RecordedNoise (std::uint32_t seed, double rate, bool lowPassed)
            : rng (seed), ratio (recordingRate / rate), lowPassWeight (lowPassed ? 0.25f : 1.0f)
        {
        }

        void fill (juce::AudioBuffer<float>& block)
        {
            std::uniform_real_distribution<float> uniform (-0.1f, 0.1f);
            // The interpolator takes what it needs from the front of the source and
            // reports how much; a little more than that is always at hand.
            const int needed = (int) std::ceil (block.getNumSamples() * ratio) + 2;
            for (int ch = 0; ch < channels; ++ch)
            {
                auto& source = pending[ch];
                while ((int) source.size() < needed)
                {
                    recorded[ch] += lowPassWeight * (uniform (rng) - recorded[ch]);
                    source.push_back (recorded[ch]);
                }
                const int used = resamplers[ch].process (ratio, source.data(), block.getWritePointer (ch),
                                                         block.getNumSamples());
                source.erase (source.begin(), source.begin() + used);
            }
        }

    private:
        std::mt19937 rng;
        double ratio;
        float lowPassWeight;
        float recorded[channels] {};
        juce::WindowedSincInterpolator resamplers[channels];
        std::vector<float> pending[channels];
    };

    // A processor with the suppressor alone at full amount.
    std::unique_ptr<QuorvaneAudioProcessor> suppressorOnly()
    {
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        setAllAmountsOff (*p);
        setRaw (*p, ParameterIds::hiss, 1.0f);
        return p;
    }

    // Output and input power of `seconds` of noise through the processor.
    struct Powers
    {
        double in = 0.0, out = 0.0;
    };

    Powers play (QuorvaneAudioProcessor& p, RecordedNoise& noise, double seconds, double rate)
    {
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        Powers powers;
        const auto total = (int) std::lround (seconds * rate);
        for (int done = 0; done < total; done += blockSize)
        {
            noise.fill (block);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    powers.in += (double) block.getSample (ch, i) * block.getSample (ch, i);
            p.processBlock (block, midi);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    powers.out += (double) block.getSample (ch, i) * block.getSample (ch, i);
        }
        return powers;
    }

    // A processor prepared at `rate` that learned a profile from 2 s of the recording.
    std::unique_ptr<QuorvaneAudioProcessor> learnedAt (double rate, bool lowPassed)
    {
        auto p = suppressorOnly();
        prepare (*p, rate, blockSize, channels);
        RecordedNoise noise (11, rate, lowPassed);
        p->requestNoiseProfileLearnToggle();
        play (*p, noise, 2.0, rate);
        p->requestNoiseProfileLearnToggle();
        play (*p, noise, 0.1, rate);
        EXPECT_TRUE (p->isNoiseProfileReady());
        return p;
    }

    // How far the suppressor takes the recording down at `rate` (dB), once settled.
    double reductionDb (QuorvaneAudioProcessor& p, double rate, bool lowPassed)
    {
        EXPECT_TRUE (p.isNoiseProfileReady());
        RecordedNoise noise (23, rate, lowPassed);
        play (p, noise, 1.0, rate);
        const auto measured = play (p, noise, 2.0, rate);
        return 10.0 * std::log10 (measured.out / measured.in);
    }

    // The ways a profile reaches a session.
    enum class Arrival
    {
        learnedHere,          // learned in the session itself
        savedState,           // the session's saved state, reopened at the new rate
        fileBeforePrepare,    // the profile file, loaded before the host's first prepare
        fileAfterPrepare      // the profile file, loaded once the session runs at its rate
    };

    struct RateCase
    {
        const char* name;
        bool lowPassed;
        double learnedRate;
        Arrival arrival;
        double sessionRate;
        double expectedDb;  // the README's figure
    };

    std::unique_ptr<QuorvaneAudioProcessor> sessionFor (const RateCase& c)
    {
        auto learned = learnedAt (c.learnedRate, c.lowPassed);
        if (c.arrival == Arrival::learnedHere)
            return learned;

        auto session = suppressorOnly();
        juce::String error;
        switch (c.arrival)
        {
            case Arrival::savedState:
            {
                juce::MemoryBlock state;
                learned->getStateInformation (state);
                session->setStateInformation (state.getData(), (int) state.getSize());
                prepare (*session, c.sessionRate, blockSize, channels);
                break;
            }
            case Arrival::fileBeforePrepare:
                EXPECT_TRUE (session->importNoiseProfileJson (learned->exportNoiseProfileJson(), error)) << error;
                prepare (*session, c.sessionRate, blockSize, channels);
                break;
            case Arrival::fileAfterPrepare:
                prepare (*session, c.sessionRate, blockSize, channels);
                EXPECT_TRUE (session->importNoiseProfileJson (learned->exportNoiseProfileJson(), error)) << error;
                break;
            case Arrival::learnedHere:
                break;
        }
        return session;
    }

    class ProfileRateChange : public testing::TestWithParam<RateCase> {};
}

TEST_P (ProfileRateChange, ReductionOfTheRecordedNoise)
{
    const auto& c = GetParam();
    auto session = sessionFor (c);
    EXPECT_NEAR (reductionDb (*session, c.sessionRate, c.lowPassed), c.expectedDb, 0.3);
}

// White: a profile from 48 kHz at 96 kHz, reopened or loaded from its file, holds each
// bin's power where the same noise now puts twice as much, and takes the noise down by
// 9 dB less than one learned there. Low-passed: a file loaded before the first prepare
// is moved to 48 kHz's bins and then subtracted where 96 kHz puts them.
INSTANTIATE_TEST_SUITE_P (
    Readme, ProfileRateChange,
    testing::Values (RateCase { "LearnedAt48", false, 48000.0, Arrival::learnedHere, 48000.0, -25.4 },
                     RateCase { "LearnedAt96", false, 96000.0, Arrival::learnedHere, 96000.0, -25.3 },
                     RateCase { "StateFrom48ReopenedAt96", false, 48000.0, Arrival::savedState, 96000.0, -16.7 },
                     RateCase { "StateFrom48ReopenedAt192", false, 48000.0, Arrival::savedState, 192000.0, -9.9 },
                     RateCase { "FileFrom48LoadedAt96", false, 48000.0, Arrival::fileAfterPrepare, 96000.0, -16.0 },
                     RateCase { "FileFrom96LoadedAt96", false, 96000.0, Arrival::fileAfterPrepare, 96000.0, -25.3 },
                     RateCase { "LowPassedLearnedAt96", true, 96000.0, Arrival::learnedHere, 96000.0, -24.9 },
                     RateCase { "LowPassedFileFrom96LoadedAt96", true, 96000.0, Arrival::fileAfterPrepare, 96000.0, -24.9 },
                     RateCase { "LowPassedFileFrom96LoadedBeforePrepareAt96", true, 96000.0, Arrival::fileBeforePrepare,
                                96000.0, -27.2 }),
    [] (const testing::TestParamInfo<RateCase>& info) { return std::string (info.param.name); });
