#pragma once

#include <cstdint>

// The constants of the float functions' evaluation that their four-bins-at-once form
// (FirDesignMathAvx2.cpp) shares with FloatMath.cpp.
namespace quorvane::floatmath::evaluation
{
// Every evaluation is a double within 2^-46 (relative) of the true value: in units of the
// double's last place, at most this many.
inline constexpr std::uint64_t errorUlps = 128;

// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 in magnitude to an
// integer (ties to even) in the default rounding mode.
inline constexpr double integerShifter = 0x1.8p52;

// log takes ln(1 + r) directly, r = x - 1, for x in [1 - 2^-7, 1 + 2^-7), where the
// table form would cancel. As float bit patterns, the first inside and the first above.
inline constexpr std::uint32_t nearOneFromBits = 0x3f7e0000u;
inline constexpr std::uint32_t nearOneToBits = 0x3f810000u;

// sin and cos reduce |x| below pi / 256 not at all, and from 2^17 on with Payne-Hanek's
// method; in between with three products. As float bit patterns.
inline constexpr std::uint32_t unreducedBelowBits = 0x3c490fdbu;
inline constexpr std::uint32_t payneHanekFromBits = 0x48000000u;
}
