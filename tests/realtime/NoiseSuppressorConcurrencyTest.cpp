#include "../dsp/NoiseSuppressorTestSupport.h"
#include "ThreadingTests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

// The profile hand-over under load: an audio thread processes blocks (suppressing and
// learning) while a message thread toggles learning, clears and imports profiles, a host
// thread restores profiles, and a third thread saves (reads) the profile over and over.
//
// Every profile the writers store is recognisable: all 513 values equal 1e6 + tag, with
// a ready flag that follows from the tag. A learned profile is the only one whose values
// differ from bin to bin (all positive and far below 1e6); a cleared one is all zero and
// not ready. Any other snapshot is a torn profile or a flag that does not belong to it.
//
// Built into the thread-sanitizer stage as well (tests named *Concurrency*).

using namespace suppressortest;

namespace
{
    constexpr float tagBase = 1.0e6f;

    bool readyForTag (int tag) { return tag % 3 != 0; }

    NoiseProfile taggedProfile (int tag) { return flatProfile (tagBase + static_cast<float> (tag)); }

    enum class Kind { cleared, tagged, learned, torn };

    Kind classify (const NoiseSuppressor::ProfileSnapshot& s)
    {
        const float first = s.values[0];
        const bool allEqual = std::all_of (s.values.begin(), s.values.end(), [first] (float v) { return v == first; });
        if (allEqual)
        {
            if (first == 0.0f)
                return s.ready ? Kind::torn : Kind::cleared;
            if (first >= tagBase)
            {
                const int tag = static_cast<int> (first - tagBase);
                return s.ready == readyForTag (tag) ? Kind::tagged : Kind::torn;
            }
            return Kind::torn;
        }
        const bool plausibleLearned = std::all_of (s.values.begin(), s.values.end(), [] (float v) { return v > 0.0f && v < 1000.0f; });
        return plausibleLearned && s.ready ? Kind::learned : Kind::torn;
    }

    struct Counters
    {
        std::atomic<int> torn { 0 };
        std::atomic<int> cleared { 0 };
        std::atomic<int> tagged { 0 };
        std::atomic<int> learned { 0 };
        std::atomic<int> checkpoints { 0 };
        std::atomic<int> checkpointFailures { 0 };
        std::atomic<int> slowestCheckpoint { 0 };
        std::atomic<int> nonFiniteOutput { 0 };
        std::atomic<long> blocks { 0 };

        void count (Kind k)
        {
            switch (k)
            {
                case Kind::cleared: ++cleared; break;
                case Kind::tagged:  ++tagged; break;
                case Kind::learned: ++learned; break;
                case Kind::torn:    ++torn; break;
            }
        }
    };
}

THREADS_TEST (NoiseSuppressorConcurrency, SavesAreNeverTornAndTheLastWriteIsInstalled)
{
    PreparedSuppressor prepared;
    auto& processor = *prepared.processor;
    auto& ns = prepared.ns();
    Counters counters;

    std::atomic<bool> stop { false };
    std::atomic<bool> pauseHost { false };
    std::atomic<bool> hostPaused { false };

    // Checkpoint: the message thread has quietened every writer, cleared, and written one
    // last profile; the audio thread must have it installed within two blocks.
    std::atomic<bool> checkpointArmed { false };
    std::atomic<int> checkpointTag { 0 };

    std::thread audio ([&]
    {
        WhiteNoise noise (101u, 0.05f);
        juce::AudioBuffer<float> buffer (2, 512);
        int armedBlocks = 0;
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, noise.next());
            prepared.runBlock (buffer, 1.0f);
            ++counters.blocks;

            for (int i = 0; i < 512; i += 97)
                if (! std::isfinite (buffer.getSample (0, i)))
                    ++counters.nonFiniteOutput;

            // The block in which the checkpoint was armed may have installed before the
            // last write; the next one installs it unless its one attempt at the shared
            // lock met a reader's exchange at the same instant, so a few blocks of grace.
            if (checkpointArmed.load (std::memory_order_acquire))
            {
                ++armedBlocks;
                const int tag = checkpointTag.load();
                const bool ok = ns.activeProfile == taggedProfile (tag) && ns.activeReady == readyForTag (tag)
                                && ! ns.learning.load();
                if ((ok && armedBlocks >= 2) || armedBlocks >= 8)
                {
                    if (! ok)
                        ++counters.checkpointFailures;
                    counters.slowestCheckpoint.store (std::max (counters.slowestCheckpoint.load(), armedBlocks));
                    ++counters.checkpoints;
                    armedBlocks = 0;
                    checkpointArmed.store (false, std::memory_order_release);
                }
            }
        }
    });

    // Message thread: learn toggles, clears, imports, and now and then a checkpoint. It
    // paces itself by the audio thread's blocks, so learning runs last long enough to
    // take frames however fast or slow (sanitizer) the build is.
    std::thread message ([&]
    {
        std::mt19937 rng (202u);
        int tag = 1;
        auto waitBlocks = [&] (long count)
        {
            const long target = counters.blocks.load() + count;
            while (counters.blocks.load() < target)
                std::this_thread::sleep_for (std::chrono::microseconds (50));
        };
        for (int op = 0; op < 600; ++op)
        {
            switch (rng() % 4)
            {
                case 0:
                case 1: processor.requestNoiseProfileLearnToggle(); break;
                case 2: processor.clearNoiseProfile(); break;
                default:
                    tag += 2;
                    ns.writePendingProfile (taggedProfile (tag), readyForTag (tag), readyForTag (tag) ? 1.0f : 0.0f);
                    break;
            }
            waitBlocks (static_cast<long> (rng() % 4));
            std::this_thread::sleep_for (std::chrono::microseconds (rng() % 200));

            if (op % 50 == 49)
            {
                pauseHost.store (true);
                while (! hostPaused.load())
                    std::this_thread::yield();

                processor.clearNoiseProfile();
                tag += 2;
                ns.writePendingProfile (taggedProfile (tag), readyForTag (tag), 1.0f);
                checkpointTag.store (tag);
                checkpointArmed.store (true, std::memory_order_release);
                while (checkpointArmed.load (std::memory_order_acquire))
                    std::this_thread::yield();

                pauseHost.store (false);
                while (hostPaused.load())
                    std::this_thread::yield();
            }
        }

        // The random walk above seldom leaves a learned profile pending for long (restores
        // overwrite it within a couple of milliseconds), so on a loaded machine the savers
        // may never have caught one. One last learning run with the restores paused makes
        // sure the race with a learned snapshot is exercised.
        pauseHost.store (true);
        while (! hostPaused.load())
            std::this_thread::yield();
        if (ns.learning.load())
        {
            processor.requestNoiseProfileLearnToggle();
            while (ns.learning.load())
                waitBlocks (1);
        }
        processor.requestNoiseProfileLearnToggle();
        while (! ns.learning.load())
            waitBlocks (1);
        waitBlocks (8);
        processor.requestNoiseProfileLearnToggle();
        for (int waited = 0; counters.learned.load() == 0 && waited < 4000; ++waited)
            waitBlocks (1);
        pauseHost.store (false);
        stop.store (true);
    });

    // Host thread: state restores.
    std::thread host ([&]
    {
        std::mt19937 rng (303u);
        int tag = 0;
        while (! stop.load())
        {
            if (pauseHost.load())
            {
                hostPaused.store (true);
                while (pauseHost.load() && ! stop.load())
                    std::this_thread::yield();
                hostPaused.store (false);
                continue;
            }
            tag += 2;
            ns.writePendingProfile (taggedProfile (tag), readyForTag (tag), 1.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (rng() % 2000));
        }
    });

    // Saves and exports, plus the editor's polling.
    std::thread saver ([&]
    {
        while (! stop.load())
        {
            counters.count (classify (ns.readPendingProfile()));
            const float progress = processor.getNoiseProfileProgress();
            if (! (progress >= 0.0f && progress <= 1.0f))
                ++counters.torn;
            (void) processor.isNoiseProfileReady();
            (void) processor.isLearningNoiseProfile();
            std::this_thread::yield();
        }
    });

    message.join();
    host.join();
    saver.join();
    audio.join();

    std::printf ("[ figures  ] %ld blocks, %d checkpoints (slowest %d blocks), snapshots: %d cleared, %d imported, %d learned\n",
                 counters.blocks.load(), counters.checkpoints.load(), counters.slowestCheckpoint.load(),
                 counters.cleared.load(), counters.tagged.load(), counters.learned.load());

    EXPECT_EQ (counters.torn.load(), 0);
    EXPECT_EQ (counters.checkpointFailures.load(), 0);
    EXPECT_EQ (counters.nonFiniteOutput.load(), 0);
    EXPECT_EQ (counters.checkpoints.load(), 12);
    EXPECT_GT (counters.tagged.load(), 0);
    EXPECT_GT (counters.cleared.load(), 0);
    EXPECT_GT (counters.learned.load(), 0) << "no learned profile was ever seen; the race was not exercised";

    // Quiet again: whatever was written last is what the audio thread now uses.
    processor.clearNoiseProfile();
    ns.writePendingProfile (taggedProfile (9), false, 0.0f);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    prepared.runBlock (buffer, 1.0f);
    EXPECT_EQ (ns.activeProfile, taggedProfile (9));
    EXPECT_FALSE (ns.activeReady);
}

// The audio thread's end of a learning run never waits for a writer: while another
// thread holds the profile, the request stays pending and is taken a block later.
THREADS_TEST (NoiseSuppressorConcurrency, EndOfLearningIsDeferredNotBlocked)
{
    PreparedSuppressor prepared;
    auto& ns = prepared.ns();
    auto noise = std::make_shared<WhiteNoise> (404u, 0.05f);

    ns.learnRequest.store (true);
    prepared.run (4096, 512, 0.0f, noiseOnBoth (noise));
    ASSERT_TRUE (ns.learning.load());

    // A writer that never finishes while the audio thread keeps running blocks.
    std::atomic<bool> holding { false };
    std::atomic<bool> release { false };
    std::atomic<long> blocksWhileHeld { 0 };
    std::thread reader ([&]
    {
        // readPendingProfile holds the lock for a moment only; a loop of them keeps it
        // taken most of the time, which is the worst case for the audio thread.
        holding.store (true);
        while (! release.load())
            (void) ns.readPendingProfile();
    });
    while (! holding.load())
        std::this_thread::yield();

    ns.learnRequest.store (true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (200);
    while (std::chrono::steady_clock::now() < until && ns.learning.load())
    {
        prepared.run (512, 512, 0.0f, noiseOnBoth (noise));
        ++blocksWhileHeld;
    }
    release.store (true);
    reader.join();

    // Either it got through between two reads, or it is still pending; never lost.
    if (ns.learning.load())
    {
        EXPECT_TRUE (ns.learnRequest.load());
        prepared.run (512, 512, 0.0f, noiseOnBoth (noise));
    }
    EXPECT_FALSE (ns.learning.load());
    EXPECT_TRUE (ns.pendingReady.load());
    EXPECT_TRUE (ns.activeReady);
    EXPECT_EQ (ns.activeProfile, ns.readPendingProfile().values);
    EXPECT_GT (blocksWhileHeld.load(), 0);
}
