#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace quorvane_test;

// The Windows module and the native build must sound the same. This render, with every
// stage working (a learned noise profile subtracted at full amount, all three gates,
// the tail, and a new profile being learned meanwhile), is written by one build and
// compared by the other: scripts/windows/run-tests.sh runs the native program with
// QUORVANE_RENDER_WRITE=<file> and then the Windows one under Wine with
// QUORVANE_RENDER_COMPARE=<file>. Without either variable the test checks that two
// renders in one process agree bit for bit, which the comparison across builds rests on.
//
// The two builds compile the same code with the same compiler version, run the same
// FFTW version with the same codelets (so the same plans), and take every exponential,
// logarithm, sine and cosine from our own correctly rounded float functions instead of
// their C libraries. Nothing is left that may round differently, so the comparison asks
// for the very same bits: any difference at all means a build computes something else.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int channels = 2;
    constexpr int learnBlocks = 48;   // about half a second of hiss only
    constexpr int renderBlocks = 282; // about three seconds of bursts, pauses and hiss

    // A signal made with additions and multiplications alone, so both builds feed the
    // plug-in the very same samples whatever their C libraries' sin and exp do.
    class FixtureSignal
    {
    public:
        // Uniform in [-1, 1), from a 32-bit linear congruential generator.
        float noise() noexcept
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (static_cast<double> (state) / 2147483648.0 - 1.0);
        }

        // A tone at 220 Hz with its 2nd to 5th harmonics, stepped by rotation.
        float tone() noexcept
        {
            double sum = 0.0;
            for (int h = 0; h < harmonics; ++h)
            {
                const double re = cosines[h] * stepCos[h] - sines[h] * stepSin[h];
                const double im = sines[h] * stepCos[h] + cosines[h] * stepSin[h];
                cosines[h] = re;
                sines[h] = im;
                sum += sines[h] / (h + 1);
            }
            return static_cast<float> (sum);
        }

        FixtureSignal()
        {
            // cos and sin of 2 pi h 220 / 48000 for h = 1..5, as constants: no library call.
            const double c[harmonics] = { 0.9995853681937397, 0.9983418166140283, 0.9962703764929413,
                                          0.9933727656003964, 0.9896513868196702 };
            const double s[harmonics] = { 0.02879395236826347, 0.057564026959567284, 0.08628636579792337,
                                          0.11493715049286661, 0.14349262199117932 };
            for (int h = 0; h < harmonics; ++h)
            {
                stepCos[h] = c[h];
                stepSin[h] = s[h];
                cosines[h] = 1.0;
                sines[h] = 0.0;
            }
        }

    private:
        static constexpr int harmonics = 5;
        std::uint32_t state = 12345u;
        double stepCos[harmonics], stepSin[harmonics], cosines[harmonics], sines[harmonics];
    };

    // Hiss at -40 dBFS; from sample `burstsFrom` on, the tone at -12 dBFS in bursts of
    // 0.5 s with 0.25 s pauses. Both channels, the right one slightly different.
    void fillBlock (FixtureSignal& signal, juce::AudioBuffer<float>& block, long long firstSample, long long burstsFrom)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const long long n = firstSample + i;
            const float tone = signal.tone();
            const bool burst = n >= burstsFrom && ((n - burstsFrom) % 36000) < 24000;
            for (int ch = 0; ch < channels; ++ch)
            {
                const float hiss = 0.01f * signal.noise();
                block.setSample (ch, i, hiss + (burst ? (ch == 0 ? 0.25f : 0.2f) * tone : 0.0f));
            }
        }
    }

    // The samples of the render, channel after channel block by block.
    std::vector<float> renderEverythingOn()
    {
        QuorvaneAudioProcessor p;
        prepare (p, rate, blockSize, channels);
        FixtureSignal signal;
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        out.reserve ((size_t) (learnBlocks + renderBlocks) * blockSize * channels);
        long long position = 0;
        const long long burstsFrom = (long long) learnBlocks * blockSize;

        const auto runBlock = [&] {
            fillBlock (signal, block, position, burstsFrom);
            p.processBlock (block, midi);
            for (int ch = 0; ch < channels; ++ch)
                out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + blockSize);
            position += blockSize;
        };

        p.requestNoiseProfileLearnToggle();
        for (int b = 0; b < learnBlocks; ++b)
            runBlock();
        p.requestNoiseProfileLearnToggle();
        runBlock();

        setRaw (p, ParameterIds::hiss, 1.0f);
        setRaw (p, ParameterIds::decimator, 0.5f);
        setRaw (p, ParameterIds::gate, 0.5f);
        setRaw (p, ParameterIds::tight, 0.5f);
        setRaw (p, ParameterIds::tail, 1.0f);
        setRaw (p, ParameterIds::tailLength, 200.0f);
        // A second profile is learned while the first one is subtracted.
        p.requestNoiseProfileLearnToggle();
        for (int b = 1; b < renderBlocks; ++b)
            runBlock();

        if (! p.isNoiseProfileReady() || ! p.isLearningNoiseProfile())
            ADD_FAILURE() << "the render did not have a learned profile and a learning run";
        return out;
    }

    const char* variable (const char* name)
    {
        const char* v = std::getenv (name);
        return v != nullptr && *v != '\0' ? v : nullptr;
    }

    double toDecibels (double v) { return v > 0.0 ? 20.0 * std::log10 (v) : -HUGE_VAL; }
}

TEST (CrossBuildRender, EverythingOnMatchesTheOtherBuild)
{
    const auto render = renderEverythingOn();

    // The render must exercise the chain: a signal that is loud in the bursts and
    // suppressed in the pauses, not silence.
    const float peak = std::abs (*std::max_element (render.begin(), render.end(),
                                                    [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    ASSERT_TRUE (std::isfinite (peak));
    ASSERT_GT (peak, 0.1f);

    const char* writeTo = variable ("QUORVANE_RENDER_WRITE");
    const char* compareWith = variable ("QUORVANE_RENDER_COMPARE");

    if (writeTo != nullptr)
    {
        std::ofstream file (writeTo, std::ios::binary);
        file.write (reinterpret_cast<const char*> (render.data()), (std::streamsize) (render.size() * sizeof (float)));
        ASSERT_TRUE (file.good()) << "could not write " << writeTo;
        std::printf ("cross-build render: %zu samples written to %s\n", render.size(), writeTo);
    }

    std::vector<float> other;
    if (compareWith != nullptr)
    {
        std::ifstream file (compareWith, std::ios::binary);
        ASSERT_TRUE (file.good()) << "could not read " << compareWith;
        other.resize (render.size() + 1);
        file.read (reinterpret_cast<char*> (other.data()), (std::streamsize) (other.size() * sizeof (float)));
        ASSERT_EQ ((size_t) file.gcount(), render.size() * sizeof (float)) << "the other build's render has another length";
        other.resize (render.size());
    }
    else if (writeTo == nullptr)
    {
        other = renderEverythingOn();
    }
    else
    {
        return;
    }

    double largest = 0.0;
    size_t differing = 0, worst = 0;
    for (size_t i = 0; i < render.size(); ++i)
    {
        const double d = std::abs ((double) render[i] - (double) other[i]);
        // A NaN on either side counts as the largest difference there is.
        if (d > largest || std::isnan (d))
        {
            largest = std::isnan (d) ? HUGE_VAL : d;
            worst = i;
        }
        differing += bitsOf (render[i]) != bitsOf (other[i]) ? 1 : 0;
    }
    const size_t perBlock = (size_t) blockSize * channels;
    std::printf ("cross-build render (%s): %zu samples, %zu differ, largest difference %.3g (%.1f dBFS)"
                 " in block %zu, channel %zu, where the sample is %.6g\n",
                 compareWith != nullptr ? "against the other build" : "two renders in one process",
                 render.size(), differing, largest, toDecibels (largest),
                 worst / perBlock, (worst % perBlock) / (size_t) blockSize, (double) render[worst]);

    if (compareWith == nullptr)
    {
        EXPECT_EQ (differing, 0u) << "two renders in one process differ, first worst at sample " << worst;
    }
    else
    {
        EXPECT_EQ (differing, 0u) << "worst at sample " << worst << ": " << render[worst] << " here, "
                                  << other[worst] << " in the other build";
    }
}
