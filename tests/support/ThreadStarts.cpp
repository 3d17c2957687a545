#include "ThreadingTests.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#if defined (__linux__)
 #include <atomic>
 #include <dlfcn.h>
 #include <pthread.h>

namespace
{
    // Constant-initialised, so threads started before main are counted as well.
    std::atomic<long> threadsStartedSoFar { 0 };
    std::atomic<void*> nextPthreadCreate { nullptr };

    long threadsStarted() noexcept { return threadsStartedSoFar.load (std::memory_order_relaxed); }
}

// Every thread of the program (std::thread, std::async, the framework's own) starts here:
// it is counted, then started by the next definition, the C library's or a sanitizer's.
extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*), void* argument)
{
    using Fn = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    void* next = nextPthreadCreate.load (std::memory_order_acquire);
    if (next == nullptr)
    {
        next = dlsym (RTLD_NEXT, "pthread_create");
        nextPthreadCreate.store (next, std::memory_order_release);
    }
    threadsStartedSoFar.fetch_add (1, std::memory_order_relaxed);
    return reinterpret_cast<Fn> (next) (thread, attributes, start, argument);
}
#else
namespace
{
    // Elsewhere thread starts are not counted and the check below never fires.
    long threadsStarted() noexcept { return 0; }
}
#endif

namespace
{
    // Notes every test that starts a thread without the THREADS_TEST mark.
    class UnmarkedThreadStarts : public ::testing::EmptyTestEventListener
    {
    public:
        std::vector<std::string> offenders;

    private:
        long before = 0;

        void OnTestStart (const ::testing::TestInfo&) override { before = threadsStarted(); }

        void OnTestEnd (const ::testing::TestInfo& info) override
        {
            if (threadsStarted() == before)
                return;
            const std::string name = std::string (info.test_suite_name()) + "." + info.name();
            const auto& marked = threadingtests::markedTests();
            if (std::find (marked.begin(), marked.end(), name) == marked.end())
                offenders.push_back (name);
        }
    };
}

int threadingtests::runAllTestsRequiringTheMark()
{
    auto* check = new UnmarkedThreadStarts;
    ::testing::UnitTest::GetInstance()->listeners().Append (check); // owned by the listeners
    const int result = RUN_ALL_TESTS();
    for (const auto& name : check->offenders)
        std::fprintf (stderr, "%s starts threads but is not written with THREADS_TEST, so the thread-sanitizer stage "
                              "would not run it\n", name.c_str());
    return check->offenders.empty() ? result : 1;
}
