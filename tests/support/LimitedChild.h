#pragma once

// Runs one case of a test in a child process with a bound on its address space and its
// CPU time, so input that makes the code under test allocate gigabytes or loop for
// minutes fails a test instead of exhausting the machine that runs it. The child is the
// running test program itself, started again on one hidden test with the case's number
// in its environment. Linux only: fork, exec and resource limits.

#if defined(__linux__)

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace limited_child
{
   #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    inline constexpr bool underSanitizer = true;
   #else
    inline constexpr bool underSanitizer = false;
   #endif

    struct Limits
    {
        rlim_t memoryBytes;         // what the case may add to the address space
        rlim_t cpuSeconds;          // what the case may add to the CPU time spent so far
        std::chrono::seconds wallClock; // how long the parent waits on a shared machine
    };

    inline rlim_t currentAddressSpace()
    {
        std::ifstream statm ("/proc/self/statm");
        rlim_t pages = 0;
        statm >> pages;
        return pages * (rlim_t) sysconf (_SC_PAGESIZE);
    }

    // Called in the child once its input is built. The sanitizers reserve terabytes of
    // address space up front, so under them the address space is left alone (the parent
    // caps the sanitizer's largest allocation instead). False when a limit was refused.
    inline bool limitThisProcess (const Limits& limits)
    {
        if (! underSanitizer)
        {
            const auto bound = currentAddressSpace() + limits.memoryBytes;
            const rlimit memory { bound, bound };
            if (setrlimit (RLIMIT_AS, &memory) != 0)
                return false;
        }
        // The limit counts the process's whole CPU time, so it starts from what is spent.
        rusage used {};
        getrusage (RUSAGE_SELF, &used);
        const auto spent = (rlim_t) (used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
        const rlimit cpu { spent + limits.cpuSeconds, spent + limits.cpuSeconds + 1 };
        return setrlimit (RLIMIT_CPU, &cpu) == 0;
    }

    // Starts this program on `hiddenTest` with caseVariable=index in its environment; ""
    // when the child ends well, otherwise how it ended (with its output when it failed).
    inline std::string runCase (const std::string& hiddenTest, const char* caseVariable, size_t index, const Limits& limits)
    {
        std::vector<std::string> environment;
        for (auto** e = environ; *e != nullptr; ++e)
            if (! (underSanitizer && juce::String (*e).startsWith ("ASAN_OPTIONS=")))
                environment.emplace_back (*e);
        environment.push_back (std::string (caseVariable) + "=" + std::to_string (index));
        if (underSanitizer)
        {
            // A single allocation beyond the case's memory ends the child with a report.
            const auto* inherited = std::getenv ("ASAN_OPTIONS");
            environment.push_back (std::string ("ASAN_OPTIONS=") + (inherited != nullptr ? inherited : "")
                                   + ":max_allocation_size_mb=" + std::to_string (limits.memoryBytes >> 20));
        }

        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        std::string self = "/proc/self/exe", filter = "--gtest_filter=" + hiddenTest, disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = { self.data(), filter.data(), disabled.data(), nullptr };

        // The child's output is kept aside and shown only when the case fails.
        const auto outputFile = juce::File::createTempFile ("txt");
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

        const auto deadline = std::chrono::steady_clock::now() + limits.wallClock;
        int status = 0;
        while (waitpid (child, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill (child, SIGKILL);
                waitpid (child, &status, 0);
                outputFile.deleteFile();
                return "still running after " + std::to_string (limits.wallClock.count()) + " s";
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        std::string outcome;
        const auto output = outputFile.loadFileAsString().getLastCharacters (4000).toStdString();
        if (WIFSIGNALED (status))
            outcome = (WTERMSIG (status) == SIGXCPU ? std::string ("out of CPU time") : "ended by signal " + std::to_string (WTERMSIG (status)))
                    + "; its output:\n" + output;
        else if (WEXITSTATUS (status) != 0)
            outcome = "failed with status " + std::to_string (WEXITSTATUS (status)) + "; its output:\n" + output;
        outputFile.deleteFile();
        return outcome;
    }
}

#endif
