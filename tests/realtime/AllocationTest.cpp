/*
 * Counts allocations, frees and locks on the audio path. A self-test first shows the interceptor
 * sees new and delete, the C allocation functions and locks, and only on the armed thread. A
 * parameterised suite then brings the processor to each combination of path, layout, block size,
 * gate and tail settings and noise-suppressor stage, and counts what six prepared blocks do under
 * a ScopedArm. All preparing, learning and buffer sizing happens before arming, so only the blocks
 * themselves are counted. A last test shows the block finishes while another thread holds the
 * callback lock.
 */
#include "ProcessorTestSupport.h"
#include "RealtimeInterceptor.h"
#include "ThreadingTests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace quorvane_test;
using realtime_check::ScopedArm;

namespace
{
    // Keeps the compiler from eliding the allocations the self-test makes on purpose.
    void* volatile sink = nullptr;
}

// The interceptor itself must see what it is meant to see, or every test below
// passes for the wrong reason.
THREADS_TEST (RealtimeInterceptor, SeesAllocationsAndLocksOfTheArmedThreadOnly)
{
    {
        // Counting covers only the lifetime of this arm.
        ScopedArm arm;
        sink = new int (3);
        delete static_cast<int*> (sink);
        sink = new float[17];
        delete[] static_cast<float*> (sink);
        // Read while still armed, so the frees above are included.
        const auto c = arm.counts();
        EXPECT_EQ (c.allocations, 2);
        EXPECT_EQ (c.deallocations, 2);
        // The first allocation is the new int, made before the new float[17].
        EXPECT_EQ (c.firstAllocationSize, sizeof (int));
    }

    // Skipped where the interceptor cannot hook the C functions; the counts would then stay at
    // zero.
    if (realtime_check::interceptsCFunctions())
    {
        ScopedArm arm;
        sink = std::malloc (100);
        sink = std::realloc (sink, 200);
        std::free (sink);
        sink = std::calloc (3, 4);
        std::free (sink);
        std::mutex mutex;
        mutex.lock();
        mutex.unlock();
        juce::CriticalSection section;
        section.enter();
        section.exit();
        const auto c = arm.counts();
        // malloc, realloc and calloc count as three allocations.
        EXPECT_EQ (c.allocations, 3);
        // One for the std::mutex and one for the CriticalSection.
        EXPECT_EQ (c.locks, 2);
    }

    {
        // Another thread's allocations are not counted.
        std::atomic<int> stage { 0 };
        // The spin holds the thread back until stage 1, which is stored only after the arm exists.
        // Its allocations therefore fall inside the armed span, but on an unarmed thread.
        std::thread other ([&] {
            while (stage.load() == 0) {}
            sink = new int (1);
            delete static_cast<int*> (sink);
            sink = std::malloc (10);
            std::free (sink);
            stage.store (2);
        });
        {
            ScopedArm arm;
            stage.store (1);
            // Waits until the other thread has done all its allocations.
            while (stage.load() != 2) {}
            EXPECT_EQ (arm.counts().allocations, 0);
        }
        // Joined after the arm ends, so the thread's teardown is not inside the armed span either.
        other.join();
    }
}

namespace
{
    // chain calls processBlock with the own bypass off, ownBypass sets the bypass parameter, and
    // hostBypass calls processBlockBypassed.
    enum class Path { chain, ownBypass, hostBypass };
    enum class Suppressor { off, learnStart, learning, learnEnd, active };

    struct AllocationCase
    {
        Path path;
        int channels;
        int blockSize;
        bool gatesAndTail;
        Suppressor suppressor;
    };

    // Used as the test name, so each case must give a distinct name made of letters, digits and
    // underscores.
    std::string caseName (const AllocationCase& c)
    {
        std::string s;
        s += c.path == Path::chain ? "chain" : c.path == Path::ownBypass ? "ownBypass" : "hostBypass";
        s += c.channels == 1 ? "_mono" : "_stereo";
        s += "_n" + std::to_string (c.blockSize);
        if (c.gatesAndTail)
            s += "_gatesTail";
        switch (c.suppressor)
        {
            case Suppressor::off: break;
            case Suppressor::learnStart: s += "_learnStart"; break;
            case Suppressor::learning: s += "_learning"; break;
            case Suppressor::learnEnd: s += "_learnEnd"; break;
            case Suppressor::active: s += "_suppressorActive"; break;
        }
        return s;
    }

    void PrintTo (const AllocationCase& c, std::ostream* os) { *os << caseName (c); }

    // 2 layouts × 9 sizes × 9 variants give 162 cases. Size 0 is an empty call, and 63, 64 and 65
    // sit on either side of 64.
    std::vector<AllocationCase> allocationCases()
    {
        std::vector<AllocationCase> cases;
        const int sizes[] = { 0, 1, 7, 63, 64, 65, 512, 1000, 4096 };
        for (int channels : { 1, 2 })
            for (int n : sizes)
            {
                cases.push_back ({ Path::ownBypass, channels, n, true, Suppressor::active });
                cases.push_back ({ Path::hostBypass, channels, n, true, Suppressor::active });
                cases.push_back ({ Path::chain, channels, n, false, Suppressor::off });
                cases.push_back ({ Path::chain, channels, n, true, Suppressor::off });
                cases.push_back ({ Path::chain, channels, n, true, Suppressor::learnStart });
                cases.push_back ({ Path::chain, channels, n, true, Suppressor::learning });
                cases.push_back ({ Path::chain, channels, n, true, Suppressor::learnEnd });
                cases.push_back ({ Path::chain, channels, n, false, Suppressor::active });
                cases.push_back ({ Path::chain, channels, n, true, Suppressor::active });
            }
        return cases;
    }

    class AllocationTest : public ::testing::TestWithParam<AllocationCase>
    {
    protected:
        static constexpr double rate = 48000.0;

        // Runs the chain over noise long enough to fill several analysis frames.
        void runUnarmed (int samples)
        {
            // The buffer takes the processor's input channel count, so it always matches the
            // prepared layout.
            juce::AudioBuffer<float> b (processor.getTotalNumInputChannels(), samples);
            fillNoise (b, 0.05f, 99u);
            processInBlocks (processor, b, 512);
        }

        void setUpCase (const AllocationCase& c)
        {
            // 4096 is the largest size in the case list, so no block exceeds what was prepared.
            prepare (processor, rate, 4096, c.channels);
            setAllAmountsOff (processor);
            if (c.gatesAndTail)
            {
                setRaw (processor, ParameterIds::gate, 0.8f);
                setRaw (processor, ParameterIds::tight, 0.7f);
                setRaw (processor, ParameterIds::decimator, 0.6f);
                setRaw (processor, ParameterIds::tail, 1.0f);
                setRaw (processor, ParameterIds::tailLength, 400.0f);
            }

            // Each stage is reached by real processing. learnStart only requests learning,
            // learning runs 3000 samples into it, and learnEnd stops after 6000. active learns
            // over 24000 samples, stops, and runs 512 more so that the stop takes effect, then
            // turns hiss up.
            switch (c.suppressor)
            {
                case Suppressor::off:
                    break;
                case Suppressor::learnStart:
                    processor.requestNoiseProfileLearnToggle();
                    break;
                case Suppressor::learning:
                    processor.requestNoiseProfileLearnToggle();
                    runUnarmed (3000);
                    break;
                case Suppressor::learnEnd:
                    processor.requestNoiseProfileLearnToggle();
                    runUnarmed (6000);
                    processor.requestNoiseProfileLearnToggle();
                    break;
                case Suppressor::active:
                    processor.requestNoiseProfileLearnToggle();
                    runUnarmed (24000);
                    processor.requestNoiseProfileLearnToggle();
                    runUnarmed (512);
                    setRaw (processor, ParameterIds::hiss, 1.0f);
                    break;
            }

            // Set after the suppressor setup, so the profile was learned with the chain running.
            if (c.path == Path::ownBypass)
                setRaw (processor, ParameterIds::bypass, 1.0f);

            // Loud and quiet blocks, so the gates open, close and release while armed.
            for (int k = 0; k < blocksPerCase; ++k)
            {
                // setSize may allocate, which is why the buffers are sized here and not in the
                // armed loop.
                blocks[k].setSize (c.channels, c.blockSize);
                fillNoise (blocks[k], 0.02f, 1000u + (unsigned) k);
                // Even blocks get a 0.9 sine on every third sample, while odd blocks stay at 0.02
                // noise, so the level alternates loud and quiet.
                if (k % 2 == 0)
                    for (int ch = 0; ch < c.channels; ++ch)
                        for (int i = 0; i < c.blockSize; i += 3)
                            blocks[k].setSample (ch, i, 0.9f * (float) std::sin (0.05 * i));
            }
        }

        static constexpr int blocksPerCase = 6;
        QuorvaneAudioProcessor processor;
        juce::AudioBuffer<float> blocks[blocksPerCase];
        juce::MidiBuffer midi;
    };
}

TEST_P (AllocationTest, AudioThreadNeitherAllocatesNorLocks)
{
    const auto c = GetParam();
    setUpCase (c);

    realtime_check::Counts counts;
    {
        // Only the block calls are armed; GetParam and the setup lie outside.
        ScopedArm arm;
        for (auto& block : blocks)
        {
            if (c.path == Path::hostBypass)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }
        // Taken inside the scope, while the arm still exists.
        counts = arm.counts();
    }

    EXPECT_EQ (counts.allocations, 0) << "first allocation of " << counts.firstAllocationSize << " bytes";
    EXPECT_EQ (counts.deallocations, 0);
    EXPECT_EQ (counts.locks, 0) << "a lock or a wait on the audio thread";

    // The case reached the state it names.
    if (c.path == Path::chain && c.blockSize > 0 && c.suppressor == Suppressor::learnStart)
    {
        EXPECT_TRUE (processor.isLearningNoiseProfile());
    }
    if (c.path == Path::chain && c.suppressor == Suppressor::learnEnd)
    {
        EXPECT_FALSE (processor.isLearningNoiseProfile());
    }
    // Checked on every path, bypassed ones included, so the bypass setting must not discard a
    // learned profile.
    if (c.suppressor == Suppressor::active)
    {
        EXPECT_TRUE (processor.isNoiseProfileReady());
    }
}

// The generator turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P (Paths, AllocationTest, ::testing::ValuesIn (allocationCases()),
                          [] (const ::testing::TestParamInfo<AllocationCase>& info) { return caseName (info.param); });

// The framework's wrapper calls processBlock while holding the processor's callback
// lock; the block itself must not depend on any other lock a host or the editor
// might hold. Here another thread holds the callback lock and the block must still finish.
THREADS_TEST (RealtimeLocks, BlockFinishesWhileAnotherThreadHoldsTheCallbackLock)
{
    QuorvaneAudioProcessor processor;
    prepare (processor, 48000.0, 512);
    setRaw (processor, ParameterIds::tail, 1.0f);
    juce::AudioBuffer<float> b (2, 512);
    fillNoise (b, 0.3f, 5u);
    juce::MidiBuffer midi;

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;

    // The holder takes the callback lock before signalling held, then keeps it until release is
    // set or 20 seconds pass.
    std::thread holder ([&] {
        const juce::ScopedLock sl (processor.getCallbackLock());
        std::unique_lock<std::mutex> lock (m);
        held = true;
        cv.notify_all();
        cv.wait_for (lock, std::chrono::seconds (20), [&] { return release; });
    });

    {
        std::unique_lock<std::mutex> lock (m);
        // The blocks must not start until the lock is really held, or the test proves nothing.
        cv.wait (lock, [&] { return held; });
    }

    // Runs the chain, the own bypass and the host bypass in turn, each while the callback lock is
    // taken elsewhere.
    auto done = std::async (std::launch::async, [&] {
        processor.processBlock (b, midi);
        setRaw (processor, ParameterIds::bypass, 1.0f);
        processor.processBlock (b, midi);
        processor.processBlockBypassed (b, midi);
    });
    // A block waiting on the callback lock would miss this 10-second bound, and finished would be
    // false.
    const bool finished = done.wait_for (std::chrono::seconds (10)) == std::future_status::ready;

    {
        // Set under the mutex so the holder's wait predicate cannot miss it.
        std::lock_guard<std::mutex> lock (m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    // Lets a late block finish, now that the lock is free, before processor and buffers go out of
    // scope.
    done.wait();
    EXPECT_TRUE (finished);
}
