// The costliest chunks and profile files, at and past their size limits, each read in a
// child process with a bound on its address space and its CPU time. A change that lets
// such input take the framework's quadratic paths or its unbounded allocations then
// fails here, instead of stalling or exhausting the machine that runs the tests.
//
// The child is this test program itself, started again on one hidden test with the
// case's number in its environment. Linux only: fork, exec and resource limits.

#if defined(__linux__)

#include "NoiseProfileJson.h"
#include "PluginState.h"
#include "PluginStateTestSupport.h"
#include "TestFolders.h"

#include "../support/HostileInputs.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace state_test;

namespace
{
    constexpr const char* caseVariable = "QUORVANE_HOSTILE_CASE";

    // What the reading may add to the child's address space once its input is built.
    constexpr rlim_t memoryBudget = rlim_t (256) << 20;
    // CPU seconds a case may add once its input is built (every case takes milliseconds;
    // the sanitizers make the code many times slower), and the wall-clock time the parent
    // waits on a shared machine.
   #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr rlim_t cpuSecondsPerCase = 10;
   #else
    constexpr rlim_t cpuSecondsPerCase = 1;
   #endif
    constexpr auto wallClockPerCase = std::chrono::seconds (60);

    // The largest chunk that is taken leaves room for what a save adds.
    const size_t chunkCap = (size_t) (PluginState::maxChunkTextBytes - PluginState::savedStateRoom);
    const size_t fileCap = (size_t) NoiseProfileJson::maxFileBytes;

    enum class Kind { chunk, profileFile };

    struct Case
    {
        const char* name;
        Kind kind;
        bool taken; // a chunk: taken or refused; a file: read whole or refused unread
        std::string (*make)();
    };

    // The sizes past the limits are the ones that were measured to take seconds or
    // gigabytes before the limits existed.
    const Case cases[] = {
        { "chunk: many attributes at the limit", Kind::chunk, true, [] { return hostile_inputs::manyAttributes (chunkCap); } },
        { "chunk: many children at the limit", Kind::chunk, true, [] { return hostile_inputs::manyChildren (chunkCap); } },
        { "chunk: one attribute at the limit", Kind::chunk, true, [] { return hostile_inputs::oneHugeAttribute (chunkCap); } },
        { "chunk: many attributes at the reading limit", Kind::chunk, false,
          [] { return hostile_inputs::manyAttributes ((size_t) PluginState::maxChunkTextBytes); } },
        { "chunk: unended references at the limit", Kind::chunk, false, [] { return hostile_inputs::unendedReferences (chunkCap); } },
        { "chunk: 100 000 attributes", Kind::chunk, false, [] { return hostile_inputs::manyAttributes (1100000); } },
        { "chunk: 5 million children", Kind::chunk, false, [] { return hostile_inputs::manyChildren (20 << 20); } },
        { "chunk: one 100 MB attribute", Kind::chunk, false, [] { return hostile_inputs::oneHugeAttribute (100 << 20); } },
        { "file: many members at the limit", Kind::profileFile, true, [] { return hostile_inputs::manyJsonKeys (fileCap); } },
        { "file: many numbers at the limit", Kind::profileFile, true, [] { return hostile_inputs::manyJsonNumbers (fileCap); } },
        { "file: 100 000 members", Kind::profileFile, false, [] { return hostile_inputs::manyJsonKeys (1100000); } },
        { "file: 40 MB of numbers", Kind::profileFile, false, [] { return hostile_inputs::manyJsonNumbers (40 << 20); } },
    };

    // The sanitizers reserve terabytes of address space up front; under them only the
    // time is bounded.
   #if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    rlim_t currentAddressSpace()
    {
        std::ifstream statm ("/proc/self/statm");
        rlim_t pages = 0;
        statm >> pages;
        return pages * (rlim_t) sysconf (_SC_PAGESIZE);
    }
   #endif

    void limitThisProcess()
    {
       #if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
        const rlimit memory { currentAddressSpace() + memoryBudget, currentAddressSpace() + memoryBudget };
        ASSERT_EQ (setrlimit (RLIMIT_AS, &memory), 0);
       #endif
        // The limit counts the process's whole CPU time, so it starts from what is spent.
        rusage used {};
        getrusage (RUSAGE_SELF, &used);
        const auto spent = (rlim_t) (used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
        const rlimit cpu { spent + cpuSecondsPerCase, spent + cpuSecondsPerCase + 1 };
        ASSERT_EQ (setrlimit (RLIMIT_CPU, &cpu), 0);
    }

    void readChunk (const Case& c, const std::string& text)
    {
        const auto chunk = chunkAround (text);
        auto p = makeConfiguredProcessor();
        const auto generation = p->noiseSuppressor.noiseProfileGeneration.load();

        limitThisProcess();
        p->setStateInformation (chunk.getData(), (int) chunk.getSize());
        const auto saved = save (*p);

        EXPECT_EQ (p->noiseSuppressor.noiseProfileGeneration.load(), generation + (c.taken ? 1 : 0));
        if (! c.taken)
        {
            EXPECT_EQ (saved.getSize(), save (*makeConfiguredProcessor()).getSize());
        }
    }

    void readProfileFile (const Case& c, const std::string& text)
    {
        const auto folder = makeUniqueTempFolder ("quorvane-hostile");
        folder.createDirectory();
        const auto file = folder.getChildFile ("profile.json");
        file.replaceWithData (text.data(), text.size());

        QuorvaneAudioProcessor p;
        limitThisProcess();
        const auto read = NoiseProfileJson::readFileText (file);
        juce::String error;
        EXPECT_FALSE (p.importNoiseProfileJson (read, error));
        folder.deleteRecursively();

        if (c.taken)
            EXPECT_EQ (read.getNumBytesAsUTF8(), text.size());
        else
            EXPECT_EQ (error, "This is not a supported Quorvane Noise Profile.");
    }

    // Starts this program on the hidden test for case `index`; the exit status, or the
    // signal that ended it, describes how the case went.
    std::string runCaseInChild (size_t index)
    {
        std::vector<std::string> environment;
        for (auto** e = environ; *e != nullptr; ++e)
            environment.emplace_back (*e);
        environment.push_back (std::string (caseVariable) + "=" + std::to_string (index));

        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        std::string self = "/proc/self/exe", filter = "--gtest_filter=HostileInputLimits.DISABLED_OneCaseInThisProcess",
                    disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = { self.data(), filter.data(), disabled.data(), nullptr };

        // The child's output is kept aside and shown only when the case fails.
        const auto outputFile = makeUniqueTempFolder ("quorvane-hostile-output").withFileExtension ("txt");
        const std::string outputPath = outputFile.getFullPathName().toStdString();

        const auto child = fork();
        if (child == 0)
        {
            const int fd = open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
            {
                dup2 (fd, STDOUT_FILENO);
                dup2 (fd, STDERR_FILENO);
            }
            execve ("/proc/self/exe", argv, envp.data());
            _exit (127);
        }
        if (child < 0)
            return "fork failed";

        const auto deadline = std::chrono::steady_clock::now() + wallClockPerCase;
        int status = 0;
        while (waitpid (child, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill (child, SIGKILL);
                waitpid (child, &status, 0);
                outputFile.deleteFile();
                return "still running after " + std::to_string (wallClockPerCase.count()) + " s";
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        std::string outcome;
        if (WIFSIGNALED (status))
            outcome = WTERMSIG (status) == SIGXCPU ? "out of CPU time" : "ended by signal " + std::to_string (WTERMSIG (status));
        else if (WEXITSTATUS (status) != 0)
            outcome = "failed with status " + std::to_string (WEXITSTATUS (status)) + "; its output:\n"
                    + outputFile.loadFileAsString().getLastCharacters (4000).toStdString();
        outputFile.deleteFile();
        return outcome;
    }
}

TEST (HostileInputLimits, EveryCaseEndsWithinItsTimeAndMemory)
{
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (runCaseInChild (i), "") << cases[i].name;
}

// Run only in the child started above.
TEST (HostileInputLimits, DISABLED_OneCaseInThisProcess)
{
    const char* index = std::getenv (caseVariable);
    ASSERT_NE (index, nullptr);
    const auto& c = cases[(size_t) std::atoi (index)];
    SCOPED_TRACE (c.name);

    const auto text = c.make();
    if (c.kind == Kind::chunk)
        readChunk (c, text);
    else
        readProfileFile (c, text);
}

#endif
