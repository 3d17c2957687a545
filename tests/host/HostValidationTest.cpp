// What a strict plug-in validator does to the built bundle, through the framework's VST3
// hosting: instances opened and closed many times, processing at every rate and at
// small and large blocks in both layouts, state saved twice and restored, parameters
// changed from another thread while audio runs, the editor opened and closed while audio
// runs, layouts switched and the rate changed between preparations.

#include "HostStateChunks.h"
#include "HostedPlugin.h"
#include "ThreadingTests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane_host;

namespace juce
{
    // The framework's own step of its message loop (the program runs no modal loops).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // Runs the message thread's loop for a while: the editor's timer, the hosted view's
    // events and the framework's parameter hand-over to the edit controller.
    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Noise under tone bursts at several levels with stretches of digital silence
    // (40 ms segments), the same at any rate.
    juce::AudioBuffer<float> programme (int channels, int samples, double rate, std::uint32_t seed = 7u)
    {
        juce::AudioBuffer<float> b (channels, samples);
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
        const float levels[] = { 0.6f, 0.0f, -1.0f, 0.2f, 0.9f, -1.0f };
        const int segment = std::max (1, (int) std::lround (0.04 * rate));
        for (int i = 0; i < samples; ++i)
        {
            const float level = levels[(i / segment) % 6];
            for (int ch = 0; ch < channels; ++ch)
            {
                const float n = noise (rng);
                b.setSample (ch, i, level < 0.0f ? 0.0f : n + level * (float) std::sin (2.0 * M_PI * 440.0 * i / rate + ch));
            }
        }
        return b;
    }

    ::testing::AssertionResult finiteAndNormal (const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float v = b.getSample (ch, i);
                if (! std::isfinite (v))
                    return ::testing::AssertionFailure() << "non-finite sample " << v << " at channel " << ch << " index " << i;
                if (std::fpclassify (v) == FP_SUBNORMAL)
                    return ::testing::AssertionFailure() << "denormal at channel " << ch << " index " << i;
            }
        return ::testing::AssertionSuccess();
    }

    float peakOf (const juce::AudioBuffer<float>& b)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            peak = std::max (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
        return peak;
    }

    bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        return a.getSize() == b.getSize() && std::memcmp (a.getData(), b.getData(), a.getSize()) == 0;
    }

    // The host state with the plug-in chunk's attributes edited and the trailer kept.
    juce::MemoryBlock withChunkAttributes (const juce::MemoryBlock& hostState, const juce::StringPairArray& attributes)
    {
        const auto component = componentStateOf (hostState);
        const auto chunk = editedChunk (component, [&] (juce::XmlElement& xml) {
            for (const auto& key : attributes.getAllKeys())
                xml.setAttribute (key, attributes[key]);
        });
        return withComponentState (hostState, withChunk (component, chunk));
    }

    void giveProfile (HostedPlugin& plugin)
    {
        juce::StringPairArray attributes;
        attributes.set ("noiseProfileReady", "1");
        // A flat profile near the power of the programme's noise floor.
        attributes.set ("noiseProfileB64", profileText ([] (int) { return 0.05f; }));
        plugin.setState (withChunkAttributes (plugin.getState(), attributes));
    }

    void everyStageOn (HostedPlugin& plugin)
    {
        plugin.setRaw ("gate", 0.5f);
        plugin.setRaw ("tight", 0.5f);
        plugin.setRaw ("decimator", 0.5f);
        plugin.setRaw ("hiss", 1.0f);
        plugin.setRaw ("tail", 1.0f);
        plugin.setRaw ("tailLength", 200.0f);
    }

    std::unique_ptr<HostedPlugin> load (double rate = 48000.0, int block = 512)
    {
        try
        {
            return std::make_unique<HostedPlugin> (rate, block);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
            return {};
        }
    }

    // Audio on a thread of its own, as a host's audio callback, until stopped.
    class AudioThread
    {
    public:
        AudioThread (HostedPlugin& p, int channels, double rate)
            : plugin (p), input (programme (channels, (int) rate, rate))
        {
            worker = std::thread ([this, channels] {
                juce::AudioBuffer<float> block (channels, 512);
                int position = 0;
                while (! stop.load())
                {
                    for (int ch = 0; ch < channels; ++ch)
                        block.copyFrom (ch, 0, input, ch, position, 512);
                    position = (position + 512) % (input.getNumSamples() - 512);
                    plugin.process (block);
                    if (! finiteAndNormal (block))
                        broken.store (true);
                    blocks.fetch_add (1);
                }
            });
        }

        ~AudioThread() { join(); }

        void join()
        {
            stop.store (true);
            if (worker.joinable())
                worker.join();
        }

        // Lets at least this many more blocks run, pumping the message loop meanwhile.
        void waitForBlocks (int count)
        {
            const int target = blocks.load() + count;
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (blocks.load() < target && juce::Time::getMillisecondCounter() < deadline)
                pumpMessages (5);
        }

        int blocksDone() const { return blocks.load(); }
        bool sawBrokenOutput() const { return broken.load(); }

    private:
        HostedPlugin& plugin;
        juce::AudioBuffer<float> input;
        std::atomic<bool> stop { false }, broken { false };
        std::atomic<int> blocks { 0 };
        std::thread worker;
    };

    class HostWindow : public juce::DocumentWindow
    {
    public:
        explicit HostWindow (juce::AudioProcessorEditor& editor)
            : juce::DocumentWindow ("Quorvane validation", juce::Colours::black, 0, true)
        {
            setUsingNativeTitleBar (false);
            setContentNonOwned (&editor, true);
            setVisible (true);
        }

        ~HostWindow() override { clearContentComponent(); }
    };
}

TEST (HostValidation, InstancesOpenAndCloseManyTimes)
{
    // One after another, every second one prepared and processing before it closes.
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        if (i % 2 == 1)
        {
            plugin->prepare (48000.0, 512, i % 4 == 1 ? 2 : 1);
            auto b = programme (i % 4 == 1 ? 2 : 1, 4096, 48000.0);
            plugin->process (b);
            EXPECT_TRUE (finiteAndNormal (b));
        }
    }

    // Several alive at once, each with its own state, closed in another order.
    std::vector<std::unique_ptr<HostedPlugin>> open;
    for (int i = 0; i < 6; ++i)
    {
        open.push_back (load());
        ASSERT_NE (open.back(), nullptr);
        open.back()->prepare (44100.0, 256);
        open.back()->setNormalised ("gate", (float) i / 10.0f);
    }
    for (int i = 0; i < 6; ++i)
    {
        auto b = programme (2, 2048, 44100.0, (std::uint32_t) i);
        open[(size_t) i]->process (b);
        EXPECT_TRUE (finiteAndNormal (b));
        EXPECT_FLOAT_EQ (open[(size_t) i]->getNormalised ("gate"), (float) i / 10.0f) << "instances share nothing";
    }
    for (size_t i : { 3u, 0u, 5u, 1u, 4u, 2u })
        open[i].reset();
}

TEST (HostValidation, EveryRateAndBlockSizeGivesFiniteOutputInBothLayouts)
{
    for (int channels : { 1, 2 })
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        plugin->prepare (48000.0, 512, channels);
        giveProfile (*plugin);
        everyStageOn (*plugin);

        for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
            for (int block : { 1, 64, 512, 4096 })
            {
                SCOPED_TRACE (testing::Message() << channels << " channels, " << rate << " Hz, blocks of " << block);
                plugin->prepare (rate, block, channels);
                ASSERT_EQ (plugin->instance().getTotalNumInputChannels(), channels);
                // A tenth of a second, at least two blocks.
                auto b = programme (channels, std::max ((int) (0.1 * rate), 2 * block), rate);
                plugin->process (b);
                ASSERT_TRUE (finiteAndNormal (b));
                // The loud bursts come through the whole hosted chain.
                EXPECT_GT (peakOf (b), 0.2f);
                EXPECT_LT (peakOf (b), 2.0f);
            }
    }
}

TEST (HostValidation, StateSavedTwiceIsIdenticalAndRestoreThenSaveGivesTheSameBytes)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepare (48000.0, 512);

    // A fresh instance, then one with every parameter moved, a profile and some audio.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        if (round == 1)
        {
            giveProfile (*plugin);
            everyStageOn (*plugin);
            plugin->setRaw ("tailLength", 333.0f);
            auto b = programme (2, 48000, 48000.0);
            plugin->process (b);
        }

        const auto first = plugin->getState();
        const auto second = plugin->getState();
        ASSERT_GT (first.getSize(), 0u);
        EXPECT_TRUE (sameBytes (first, second)) << "two saves in a row differ";

        plugin->setState (first);
        const auto afterRestore = plugin->getState();
        EXPECT_TRUE (sameBytes (first, afterRestore)) << "restore then save changed the bytes";

        // And into a fresh instance.
        auto other = load();
        ASSERT_NE (other, nullptr);
        other->setState (first);
        EXPECT_TRUE (sameBytes (first, other->getState())) << "a fresh instance saves the restored state differently";
    }
}

THREADS_TEST (HostValidation, ParametersSetFromAnotherThreadWhileAudioRunsOnAThird)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepare (48000.0, 512);
    giveProfile (*plugin);

    struct Final { const char* id; float normalised; float raw; };
    const Final finals[] = { { "gate", 0.25f, 0.25f }, { "hiss", 0.5f, 0.5f }, { "tight", 0.75f, 0.75f },
                             { "decimator", 0.125f, 0.125f }, { "tail", 1.0f, 1.0f },
                             { "tailLength", 0.5f, 150.0f }, { "bypass", 0.0f, 0.0f } };
    std::vector<juce::AudioProcessorParameter*> targets;
    for (const auto& f : finals)
        targets.push_back (&plugin->require (f.id));

    {
        AudioThread audio (*plugin, 2, 48000.0);
        std::atomic<bool> done { false };
        std::thread automation ([&] {
            std::mt19937 rng (11u);
            std::uniform_real_distribution<float> value (0.0f, 1.0f);
            for (int round = 0; round < 3000; ++round)
            {
                auto* p = targets[(size_t) round % targets.size()];
                // Bypass stays mostly off, so the chain keeps running.
                p->setValueNotifyingHost (p == targets.back() ? (round % 50 == 6 ? 1.0f : 0.0f) : value (rng));
                if (round % 16 == 0)
                    std::this_thread::yield();
            }
            for (size_t i = 0; i < targets.size(); ++i)
                targets[i]->setValueNotifyingHost (finals[i].normalised);
            done.store (true);
        });

        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (! done.load() && juce::Time::getMillisecondCounter() < deadline)
            pumpMessages (5);
        automation.join();
        // The last values reach the plug-in with the next blocks.
        audio.waitForBlocks (8);
        audio.join();
        EXPECT_GT (audio.blocksDone(), 8);
        EXPECT_FALSE (audio.sawBrokenOutput());
    }
    pumpMessages (50);

    for (size_t i = 0; i < targets.size(); ++i)
        EXPECT_EQ (targets[i]->getValue(), finals[i].normalised) << finals[i].id;

    // The plug-in itself holds them too: its saved chunk carries the raw values.
    auto chunk = chunkXmlOf (componentStateOf (plugin->getState()));
    ASSERT_NE (chunk, nullptr);
    for (const auto& f : finals)
    {
        auto* param = chunk->getChildByAttribute ("id", f.id);
        ASSERT_NE (param, nullptr) << f.id;
        EXPECT_FLOAT_EQ ((float) param->getDoubleAttribute ("value"), f.raw) << f.id;
    }
}

THREADS_TEST (HostValidation, EditorOpensAndClosesWhileAudioRuns)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepare (48000.0, 512);
    giveProfile (*plugin);
    everyStageOn (*plugin);

    AudioThread audio (*plugin, 2, 48000.0);
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->instance().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        {
            HostWindow window (*editor);
            // Long enough for several of the editor's timer ticks while blocks run.
            audio.waitForBlocks (20);
            pumpMessages (120);
            editor->setSize (1400, 1050);
            audio.waitForBlocks (5);
            // The framework's embedding component answers the view's window events
            // with a call posted back to itself that does not survive its deletion;
            // let those run out before the window closes, as a host's idle loop would.
            pumpMessages (300);
        }
        editor.reset();
        EXPECT_EQ (plugin->instance().getActiveEditor(), nullptr);
        audio.waitForBlocks (5);
    }
    audio.join();
    EXPECT_FALSE (audio.sawBrokenOutput());
}

TEST (HostValidation, LayoutsSwitchBetweenPreparations)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (int channels : { 2, 1, 2, 1, 1, 2 })
    {
        SCOPED_TRACE (channels);
        plugin->prepare (48000.0, 512, channels);
        ASSERT_EQ (plugin->instance().getTotalNumInputChannels(), channels);
        ASSERT_EQ (plugin->instance().getTotalNumOutputChannels(), channels);

        // Every amount off: the hosted chain gives back the input bit for bit, whichever
        // layout it was prepared with before.
        plugin->setAllAmountsOff();
        const auto input = programme (channels, 8192, 48000.0);
        juce::AudioBuffer<float> b;
        b.makeCopyOf (input);
        plugin->process (b);
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (std::memcmp (b.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * 8192), 0) << "channel " << ch;

        // With the gates on, the quiet stretches are taken down and the loud ones pass.
        plugin->setRaw ("gate", 0.5f);
        auto gated = programme (channels, 48000, 48000.0, 3u);
        plugin->process (gated);
        ASSERT_TRUE (finiteAndNormal (gated));
        EXPECT_GT (peakOf (gated), 0.3f);
    }
}

TEST (HostValidation, NewRateInTheMiddleOfARun)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepare (48000.0, 512);
    giveProfile (*plugin);
    everyStageOn (*plugin);

    auto first = programme (2, 24000, 48000.0);
    plugin->process (first);
    ASSERT_TRUE (finiteAndNormal (first));

    // As a host that changes its device rate while the plug-in stays active: a second
    // prepareToPlay with no releaseResources in between, then the next preparation
    // after a release, each followed straight away by more audio.
    for (double rate : { 96000.0, 22050.0, 192000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        if (rate == 22050.0 || rate == 44100.0)
            plugin->prepare (rate, 512);
        else
            plugin->instance().prepareToPlay (rate, 512);
        auto next = programme (2, (int) (0.25 * rate), rate, 5u);
        plugin->process (next);
        ASSERT_TRUE (finiteAndNormal (next));
        EXPECT_GT (peakOf (next), 0.2f);
    }
}
