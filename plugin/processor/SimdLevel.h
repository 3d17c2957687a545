#pragma once

// Which vector instruction set the DSP's hand-written kernels run with. Each set's
// kernels are compiled in translation units of their own with that set's compiler flags,
// and one of them is chosen when an object that uses them is constructed (on the message
// thread), never on the audio thread. Every level computes exactly the same bits: the
// kernels differ only in how many independent single-precision operations they issue at
// once, never in which operations or in what order.

#include <optional>
#include <string_view>

enum class SimdLevel
{
    plain,   // no vector instructions of our own (a processor other than x86-64)
    sse2,    // every x86-64 processor
    avx2,
    avx512   // AVX-512 Foundation
};

// The widest level that both the processor and the operating system support (the
// operating system must save the wider registers on a thread switch).
SimdLevel supportedSimdLevel() noexcept;

// The level the kernels use: the supported one, lowered to the level named by the
// environment variable QUORVANE_SIMD_LEVEL when it names a lower one. The cap lets the
// tests and the benchmarks run every level on one machine; it never raises the level.
SimdLevel chosenSimdLevel();

// "plain", "sse2", "avx2", "avx512".
const char* simdLevelName (SimdLevel level) noexcept;
std::optional<SimdLevel> simdLevelNamed (std::string_view name) noexcept;

// The environment variable's name, for the tests' messages.
inline constexpr const char* simdLevelVariable = "QUORVANE_SIMD_LEVEL";
