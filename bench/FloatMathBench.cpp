// The project's float functions beside the C library's: per call on one argument
// (latency of a dependent chain) and over an array of 1024 arguments (throughput),
// on arguments of the ranges the processor uses. log and log10 read powers and gains,
// exp and exp10 levels in dB and time constants, sin and cos the window and cepstrum
// phases, the large ones Payne-Hanek's range. Then the FIR design's runs of them, 257 at
// a time, in the plain form and in the one this processor gets.

#include "FirDesignMath.h"
#include "FloatBits.h"
#include "FloatMath.h"
#include "SimdLevel.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace
{
    constexpr std::size_t arrayLength = 1024;

    std::array<float, arrayLength> arguments (float low, float high)
    {
        std::array<float, arrayLength> a {};
        std::uint32_t state = 12345u;
        for (auto& v : a)
        {
            state = state * 1664525u + 1013904223u;
            v = low + (high - low) * static_cast<float> (state >> 8) * 0x1p-24f;
        }
        return a;
    }

    using FloatFunction = float (*) (float);

    void throughput (benchmark::State& state, FloatFunction function, float low, float high)
    {
        const auto in = arguments (low, high);
        std::array<float, arrayLength> out {};
        for (auto _ : state)
        {
            for (std::size_t i = 0; i < arrayLength; ++i)
                out[i] = function (in[i]);
            benchmark::DoNotOptimize (out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (arrayLength));
    }

    // Each call's argument depends on the previous result, so calls cannot overlap.
    void latency (benchmark::State& state, FloatFunction function, float low, float high)
    {
        const auto in = arguments (low, high);
        float carry = 0.0f;
        std::size_t i = 0;
        for (auto _ : state)
        {
            carry = function (in[i] + carry * 0.0f);
            i = (i + 1) & (arrayLength - 1);
        }
        benchmark::DoNotOptimize (carry);
    }

    float oursExp (float x) { return floatmath::exp (x); }
    float oursExp10 (float x) { return floatmath::exp10 (x); }
    float oursLog (float x) { return floatmath::log (x); }
    float oursLog10 (float x) { return floatmath::log10 (x); }
    float oursSin (float x) { return floatreference::sine (x); }
    float oursCos (float x) { return floatmath::cos (x); }
    float libcExp (float x) { return std::exp (x); }
    float libcExp10 (float x) { return std::pow (10.0f, x); }
    float libcLog (float x) { return std::log (x); }
    float libcLog10 (float x) { return std::log10 (x); }
    float libcSin (float x) { return std::sin (x); }
    float libcCos (float x) { return std::cos (x); }

    // Both sides are called through a pointer, so neither is inlined into the loop.
    const bool registered = [] {
        struct Case
        {
            const char* name;
            FloatFunction ours, libc;
            float low, high;
        };
        const Case cases[] = {
            { "FloatExp", oursExp, libcExp, -20.0f, 5.0f },
            { "FloatExp10", oursExp10, libcExp10, -6.0f, 2.0f },
            { "FloatLog", oursLog, libcLog, 1e-6f, 100.0f },
            { "FloatLog10", oursLog10, libcLog10, 1e-12f, 10.0f },
            { "FloatSin", oursSin, libcSin, -7.0f, 7.0f },
            { "FloatCos", oursCos, libcCos, -7.0f, 7.0f },
            { "FloatSinLarge", oursSin, libcSin, 1e6f, 1e30f },
        };
        for (const auto& c : cases)
            for (const auto& [side, function] : { std::pair { "Ours", c.ours }, std::pair { "Libc", c.libc } })
            {
                const std::string name = std::string (c.name) + "_" + side;
                benchmark::RegisterBenchmark ((name + "/Array1024").c_str(), [c, function = function] (benchmark::State& s) {
                    throughput (s, function, c.low, c.high);
                });
                benchmark::RegisterBenchmark ((name + "/Chained").c_str(), [c, function = function] (benchmark::State& s) {
                    latency (s, function, c.low, c.high);
                });
            }
        return true;
    }();

    // 257 bins as the design meets them: gains over -140..0 dB, and the complex
    // exponentials of a log-magnitude real part and a phase of a few radians.
    constexpr int designBins = 257;

    void designLogarithms (benchmark::State& state, fir_design_math::Logarithms logarithms)
    {
        const auto decibels = arguments (-140.0f, 0.0f);
        std::array<float, designBins> in {}, out {};
        for (int i = 0; i < designBins; ++i)
            in[(size_t) i] = floatmath::exp10 (decibels[(size_t) i] / 20.0f);
        for (auto _ : state)
        {
            logarithms (in.data(), out.data(), designBins);
            benchmark::DoNotOptimize (out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed (state.iterations() * designBins);
    }

    void designComplexExponentials (benchmark::State& state, fir_design_math::ComplexExponentials exponentials)
    {
        const auto re = arguments (-8.0f, 2.0f);
        const auto im = arguments (-4.0f, 4.0f);
        std::array<float, 2 * designBins> in {}, out {};
        for (int i = 0; i < designBins; ++i)
        {
            in[(size_t) (2 * i)] = re[(size_t) i];
            in[(size_t) (2 * i + 1)] = im[(size_t) (arrayLength - 1 - (size_t) i)];
        }
        for (auto _ : state)
        {
            exponentials (in.data(), out.data(), designBins);
            benchmark::DoNotOptimize (out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed (state.iterations() * designBins);
    }

    const bool designRegistered = [] {
        for (const SimdLevel level : { SimdLevel::plain, chosenSimdLevel() })
        {
            const auto forms = fir_design_math::forLevel (level);
            const std::string suffix = std::string ("_") + simdLevelName (level) + "/257";
            benchmark::RegisterBenchmark (("FirDesignLogarithms" + suffix).c_str(),
                                          [forms] (benchmark::State& s) { designLogarithms (s, forms.logarithms); });
            benchmark::RegisterBenchmark (("FirDesignComplexExponentials" + suffix).c_str(), [forms] (benchmark::State& s) {
                designComplexExponentials (s, forms.complexExponentials);
            });
            if (level == chosenSimdLevel())
                break; // plain is the chosen level itself
        }
        return true;
    }();
}
