#pragma once

#include <cstdint>

// Constants and tables of the single-precision elementary functions in FloatMath.cpp.
// Written by tools/math-check/generate_tables.py: every double is the correctly
// rounded value of its definition, so both builds start from the same bits.
namespace quorvane::floatmath::tables
{
// 64 / ln 2 and 64 log2(10): a 29-bit head (times a float, exact in a double) and the
// rounded rest.
extern const double expScaleHigh, expScaleLow;
extern const double exp10ScaleHigh, exp10ScaleLow;
extern const double ln2Over64;
// ln 2 with a 40-bit head (times an exponent, exact) and the rounded rest.
extern const double ln2High, ln2Low;
extern const double inverseLn10;
// 128 / pi as two 29-bit heads and a rounded rest; pi / 128 rounded.
extern const double turnScaleHigh, turnScaleMiddle, turnScaleLow;
extern const double piOver128;
// pi / 128 as two 40-bit heads (times a whole number up to 2^13, exact) and a rounded
// rest, and 128 / pi rounded: the reduction of a double argument.
extern const double piOver128High, piOver128Middle, piOver128Low;
extern const double turnScale;

// 2^(j/64), j = 0..63.
extern const double exp2Sixtyfourths[64];

// For a mantissa in [1 + i/128, 1 + (i+1)/128): a 20-bit reciprocal c of the interval's
// centre (mantissa times c is exact in a double) and -ln c as a head and a tail.
struct LogEntry
{
    double reciprocal, minusLogHigh, minusLogLow;
};
extern const LogEntry logEntries[128];

// sin(2 pi i / 256); the quarter points are exact.
extern const double sineOf256ths[256];

// The binary digits of 1/pi, 64 to a word; word 0 is the 64 zero bits before the point.
extern const std::uint64_t inversePiBits[6];
}
