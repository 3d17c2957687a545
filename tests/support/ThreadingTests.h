#pragma once

// Tests that drive several threads at once are written with THREADS_TEST (or
// THREADS_TEST_F) instead of TEST. The mark, not the test's name, gives the test the
// CTest label "threads" (tests/CMakeLists.txt asks the program with
// --list-threading-tests), and the thread-sanitizer stage runs that label. The
// in-process programs also fail when a test without the mark starts a thread
// (ThreadStarts.cpp counts every start), so a threading test written with TEST cannot
// slip past the stage. The windowed programs do without that check: the framework
// starts threads of its own there (timers) in ordinary tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace threadingtests
{
    // "Suite.Name" of every marked test, as CTest knows it.
    inline std::vector<std::string>& markedTests()
    {
        static std::vector<std::string> names;
        return names;
    }

    // RUN_ALL_TESTS, then a failure for every test that started a thread unmarked.
    int runAllTestsRequiringTheMark();

    inline bool mark (const char* suite, const char* name)
    {
        markedTests().push_back (std::string (suite) + "." + name);
        return true;
    }

    // Handles --list-threading-tests: prints the marked tests of this program, one a
    // line, and tells main to stop. Every mark must name a registered test.
    inline bool listWhenAsked (int argc, char** argv, int& exitCode)
    {
        bool asked = false;
        for (int i = 1; i < argc; ++i)
            asked = asked || std::string (argv[i]) == "--list-threading-tests";
        if (! asked)
            return false;

        std::vector<std::string> registered;
        const auto& unit = *::testing::UnitTest::GetInstance();
        for (int s = 0; s < unit.total_test_suite_count(); ++s)
        {
            const auto& suite = *unit.GetTestSuite (s);
            for (int t = 0; t < suite.total_test_count(); ++t)
                registered.push_back (std::string (suite.name()) + "." + suite.GetTestInfo (t)->name());
        }

        exitCode = 0;
        for (const auto& name : markedTests())
        {
            if (std::find (registered.begin(), registered.end(), name) == registered.end())
            {
                std::fprintf (stderr, "marked threading test %s is not registered\n", name.c_str());
                exitCode = 1;
            }
            else
            {
                std::printf ("%s\n", name.c_str());
            }
        }
        return true;
    }
}

#define QUORVANE_THREADS_MARK(suite, name) \
    [[maybe_unused]] static const bool threadsTestMark_##suite##_##name = ::threadingtests::mark (#suite, #name)

#define THREADS_TEST(suite, name) \
    QUORVANE_THREADS_MARK (suite, name); \
    TEST (suite, name)

#define THREADS_TEST_F(fixture, name) \
    QUORVANE_THREADS_MARK (fixture, name); \
    TEST_F (fixture, name)
