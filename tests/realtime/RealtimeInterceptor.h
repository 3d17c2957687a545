#pragma once

// Counts heap allocations and lock acquisitions made by the calling thread while armed.
// The replacements of the global allocation functions and of the lock entry points
// live in RealtimeInterceptor.cpp, which belongs to this test program alone.

#include <cstddef>

namespace realtime_check
{
    struct Counts
    {
        long allocations = 0;
        long deallocations = 0;
        long locks = 0;
        std::size_t firstAllocationSize = 0;
    };

    // True when malloc and the pthread locks are interposed too (not under sanitizers,
    // which own those symbols themselves); operator new and delete always are.
    bool interceptsCFunctions() noexcept;

    // While a guard lives, the thread that made it has its allocations and locks counted.
    class ScopedArm
    {
    public:
        ScopedArm() noexcept;
        ~ScopedArm() noexcept;
        Counts counts() const noexcept;

        ScopedArm (const ScopedArm&) = delete;
        ScopedArm& operator= (const ScopedArm&) = delete;
    };
}
