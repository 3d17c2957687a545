#pragma once

// Loops over samples that do not depend on one another, four samples at a time and then
// one at a time for the rest, and the meters' peak of finite samples taken that way.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define QUORVANE_SSE_LANES 1
#endif

namespace sample_lanes
{
    // The frame's loops that are independent from sample to sample run four samples at a
    // time, then one at a time for the rest. The compiler's vector extension keeps each
    // lane's arithmetic an ordinary IEEE single-precision operation, the same one the
    // scalar form does, so the results are the same bits.
    typedef float Floats4 __attribute__ ((vector_size (16)));
    typedef std::int32_t Ints4 __attribute__ ((vector_size (16)));
    constexpr int laneCount = 4;

    template <typename T> inline T loadAs (const float* p) noexcept
    {
        T v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    template <typename T> inline void storeTo (float* p, T v) noexcept { std::memcpy (p, &v, sizeof v); }

    inline float magnitudeOf (float v) noexcept { return std::abs (v); }
    inline Floats4 magnitudeOf (Floats4 v) noexcept { return (Floats4) ((Ints4) v & 0x7fffffff); }

    // std::max's own rule, (a < b) ? b : a, lane by lane.
    inline float largerOf (float a, float b) noexcept { return std::max (a, b); }
    inline Floats4 largerOf (Floats4 a, Floats4 b) noexcept { return a < b ? b : a; }

    inline float squareRootOf (float v) noexcept { return std::sqrt (v); }
    inline Floats4 squareRootOf (Floats4 v) noexcept
    {
#if QUORVANE_SSE_LANES
        return (Floats4) _mm_sqrt_ps ((__m128) v);
#else
        return Floats4 { std::sqrt (v[0]), std::sqrt (v[1]), std::sqrt (v[2]), std::sqrt (v[3]) };
#endif
    }
    // body (lanes, i) handles the samples from i on, as many as lanes holds: Floats4 for
    // whole groups of four, float for the rest.
    template <typename Body>
    inline void forEachSample (int count, Body&& body) noexcept
    {
        int i = 0;
        for (; i + laneCount <= count; i += laneCount)
            body (Floats4 {}, i);
        for (; i < count; ++i)
            body (0.0f, i);
    }

    // The largest magnitude among the finite samples seen. An infinity or a NaN counts as
    // silence, so a meter never holds one (the 0.9 decay would keep it for good). The
    // magnitudes kept are finite and not negative, so taking the larger is exact.
    struct FinitePeak
    {
        // Four groups of four lanes, filled in turn, so no step waits on the one before.
        Floats4 largest[4] {};
        Ints4 allFinite[4] { ~Ints4 {}, ~Ints4 {}, ~Ints4 {}, ~Ints4 {} };
        float largestOne = 0.0f;
        bool allFiniteOne = true;

        void add (Floats4 v, int group) noexcept
        {
            const Floats4 magnitude = magnitudeOf (v);
            const Ints4 finite = magnitude < std::numeric_limits<float>::infinity(); // false for a NaN
            largest[group] = largerOf (largest[group], (Floats4) ((Ints4) magnitude & finite));
            allFinite[group] &= finite;
        }

        void add (float v) noexcept
        {
            const float magnitude = std::abs (v);
            const bool finite = magnitude < std::numeric_limits<float>::infinity();
            largestOne = std::max (largestOne, finite ? magnitude : 0.0f);
            allFiniteOne = allFiniteOne && finite;
        }

        bool sawNonFinite() const noexcept
        {
            std::int32_t all = allFiniteOne ? -1 : 0;
            for (const auto& group : allFinite)
                for (int lane = 0; lane < laneCount; ++lane)
                    all &= group[lane];
            return all == 0;
        }

        float peak() const noexcept
        {
            float p = largestOne;
            for (const auto& group : largest)
                for (int lane = 0; lane < laneCount; ++lane)
                    p = std::max (p, group[lane]);
            return p;
        }
    };

    // body (lanes, i, group) for every sample as forEachSample does, with groups of four
    // numbered 0..3 in turn (for FinitePeak).
    template <typename Body>
    inline void forEachSampleInGroups (int count, Body&& body) noexcept
    {
        int i = 0;
        for (; i + 4 * laneCount <= count; i += 4 * laneCount)
        {
            body (Floats4 {}, i, 0);
            body (Floats4 {}, i + laneCount, 1);
            body (Floats4 {}, i + 2 * laneCount, 2);
            body (Floats4 {}, i + 3 * laneCount, 3);
        }
        for (; i + laneCount <= count; i += laneCount)
            body (Floats4 {}, i, 0);
        for (; i < count; ++i)
            body (0.0f, i, 0);
    }
}
