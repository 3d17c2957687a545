#pragma once

// Loops over samples that do not depend on one another, four samples at a time and then
// one at a time for the rest, and the meters' peak of finite samples taken that way.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// SSE2 is part of every x86-64 processor: no run-time check, and every x86-64 compiler
// (GCC, Clang, MSVC) takes these intrinsics without extra flags.
#include <emmintrin.h>

namespace sample_lanes
{
    // The frame's loops that are independent from sample to sample run four samples at a
    // time, then one at a time for the rest. Each lane's arithmetic is an ordinary IEEE
    // single-precision operation (addps, mulps, sqrtps, ...), the same one the scalar form
    // does, so the results are the same bits. The operators a lambda generic over float
    // and Floats4 needs are defined below, with a float on either side taken as four equal
    // lanes.
    struct Ints4;

    struct Floats4
    {
        __m128 v;

        Floats4() noexcept : v (_mm_setzero_ps()) {}
        explicit Floats4 (__m128 lanes) noexcept : v (lanes) {}
        explicit Floats4 (float each) noexcept : v (_mm_set1_ps (each)) {}

        float operator[] (int lane) const noexcept
        {
            float values[4];
            _mm_storeu_ps (values, v);
            return values[lane];
        }
    };

    // Lanes of 0 or all ones (-1), as comparisons give them.
    struct Ints4
    {
        __m128i v;

        Ints4() noexcept : v (_mm_setzero_si128()) {}
        explicit Ints4 (__m128i lanes) noexcept : v (lanes) {}

        static Ints4 allOnes() noexcept { return Ints4 (_mm_set1_epi32 (-1)); }

        std::int32_t operator[] (int lane) const noexcept
        {
            std::int32_t values[4];
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (values), v);
            return values[lane];
        }

        Ints4& operator&= (Ints4 other) noexcept { v = _mm_and_si128 (v, other.v); return *this; }
        Ints4& operator|= (Ints4 other) noexcept { v = _mm_or_si128 (v, other.v); return *this; }
    };

    inline Floats4 operator+ (Floats4 a, Floats4 b) noexcept { return Floats4 (_mm_add_ps (a.v, b.v)); }
    inline Floats4 operator- (Floats4 a, Floats4 b) noexcept { return Floats4 (_mm_sub_ps (a.v, b.v)); }
    inline Floats4 operator* (Floats4 a, Floats4 b) noexcept { return Floats4 (_mm_mul_ps (a.v, b.v)); }
    inline Floats4 operator+ (Floats4 a, float b) noexcept { return a + Floats4 (b); }
    inline Floats4 operator- (Floats4 a, float b) noexcept { return a - Floats4 (b); }
    inline Floats4 operator* (Floats4 a, float b) noexcept { return a * Floats4 (b); }
    inline Floats4 operator+ (float a, Floats4 b) noexcept { return Floats4 (a) + b; }
    inline Floats4 operator- (float a, Floats4 b) noexcept { return Floats4 (a) - b; }
    inline Floats4 operator* (float a, Floats4 b) noexcept { return Floats4 (a) * b; }

    inline Ints4 operator== (Floats4 a, Floats4 b) noexcept { return Ints4 (_mm_castps_si128 (_mm_cmpeq_ps (a.v, b.v))); }
    inline Ints4 operator< (Floats4 a, Floats4 b) noexcept { return Ints4 (_mm_castps_si128 (_mm_cmplt_ps (a.v, b.v))); }
    inline Ints4 operator== (Floats4 a, float b) noexcept { return a == Floats4 (b); }
    inline Ints4 operator< (Floats4 a, float b) noexcept { return a < Floats4 (b); }

    inline Ints4 operator& (Ints4 a, Ints4 b) noexcept { return a &= b; }
    inline Ints4 operator| (Ints4 a, Ints4 b) noexcept { return a |= b; }

    // The lanes of v where mask is all ones, 0 elsewhere.
    inline Floats4 keptWhere (Ints4 mask, Floats4 v) noexcept { return Floats4 (_mm_and_ps (_mm_castsi128_ps (mask.v), v.v)); }

    constexpr int laneCount = 4;

    template <typename T> inline T loadAs (const float* p) noexcept;
    template <> inline float loadAs<float> (const float* p) noexcept { return *p; }
    template <> inline Floats4 loadAs<Floats4> (const float* p) noexcept { return Floats4 (_mm_loadu_ps (p)); }

    inline void storeTo (float* p, float v) noexcept { *p = v; }
    inline void storeTo (float* p, Floats4 v) noexcept { _mm_storeu_ps (p, v.v); }

    inline float magnitudeOf (float v) noexcept { return std::abs (v); }
    inline Floats4 magnitudeOf (Floats4 v) noexcept
    {
        return Floats4 (_mm_and_ps (v.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))));
    }

    // std::max's own rule, (a < b) ? b : a, lane by lane: maxps (b, a) gives b where
    // b > a, else a, which is the same choice for NaNs and signed zeros too.
    inline float largerOf (float a, float b) noexcept { return std::max (a, b); }
    inline Floats4 largerOf (Floats4 a, Floats4 b) noexcept { return Floats4 (_mm_max_ps (b.v, a.v)); }

    inline float squareRootOf (float v) noexcept { return std::sqrt (v); }
    inline Floats4 squareRootOf (Floats4 v) noexcept { return Floats4 (_mm_sqrt_ps (v.v)); }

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
        Ints4 allFinite[4] { Ints4::allOnes(), Ints4::allOnes(), Ints4::allOnes(), Ints4::allOnes() };
        float largestOne = 0.0f;
        bool allFiniteOne = true;

        void add (Floats4 v, int group) noexcept
        {
            const Floats4 magnitude = magnitudeOf (v);
            const Ints4 finite = magnitude < std::numeric_limits<float>::infinity(); // false for a NaN
            largest[group] = largerOf (largest[group], keptWhere (finite, magnitude));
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
