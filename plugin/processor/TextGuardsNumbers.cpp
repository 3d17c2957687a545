#include "TextGuardsNumbers.h"

#include <cmath>
#include <limits>

namespace TextGuards
{
namespace
{
    // An optional sign, as the framework's readers take it: true for a minus.
    bool skipSign (juce::String::CharPointerType& t) noexcept
    {
        // Only one sign is taken: in "+-5" the minus stays in place, so no digits follow.
        const bool negative = *t == '-';
        if (negative || *t == '+')
            ++t;
        return negative;
    }
}

int leadingInteger (juce::String::CharPointerType s) noexcept
{
    // The framework reads a UTF-8 text's integer with atoi, whose result is undefined
    // once the number leaves the int range (in practice it wraps: "4294969348" reads as
    // 2052, which is not what the text says).
    constexpr juce::int64 beyondIntRange = (juce::int64) std::numeric_limits<int>::max() + 1;

    // This is the C locale's isspace set: space, then tab through carriage return.
    auto isCSpace = [] (juce::juce_wchar c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (isCSpace (*s))
        ++s;

    const bool negative = skipSign (s);

    juce::int64 value = 0;
    // Capping at 2^31 keeps the int64 from overflowing however many digits follow; "4294969348"
    // stops at 2147483648.
    for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
        value = std::min (value * 10 + (juce::int64) (c - '0'), beyondIntRange);

    // -2^31 fits an int exactly, so "-9999999999" gives INT_MIN, while a positive value is held
    // one below the cap.
    if (negative)
        return (int) -value;
    return (int) std::min (value, beyondIntRange - 1);
}

bool decimalExponentOverflows (juce::String::CharPointerType t, double& meant) noexcept
{
    t = t.findEndOfWhitespace();
    const bool negative = skipSign (t);

    // Takes at most one point, so in "1.2.3e5" the second point ends the mantissa and no exponent
    // is seen.
    bool anyDigit = false, point = false;
    for (;;)
    {
        const auto c = *t;
        if (c >= '0' && c <= '9')
            anyDigit = true;
        else if (c == '.' && ! point)
            point = true;
        else
            break;
        ++t;
    }

    // Without a digit the reader gives 0 before it looks for an exponent.
    if (! anyDigit || (*t != 'e' && *t != 'E'))
        return false;

    ++t;
    const bool negativeExponent = skipSign (t);

    juce::int64 exponent = 0;
    for (auto c = *t; c >= '0' && c <= '9'; c = *++t)
    {
        exponent = exponent * 10 + (juce::int64) (c - '0');
        // Checking after each digit keeps the exponent below about 10^10, so the int64 never
        // overflows.
        if (exponent > maxDecimalExponent)
        {
            constexpr auto inf = std::numeric_limits<double>::infinity();
            // For example, "-5e-2000000000" gives -0.0 and "5e2000000000" gives +infinity.
            meant = negativeExponent ? (negative ? -0.0 : 0.0) : (negative ? -inf : inf);
            return true;
        }
    }

    return false;
}

double readDouble (const juce::String& text) noexcept
{
    double meant = 0.0;
    if (decimalExponentOverflows (text.getCharPointer(), meant))
        return meant;
    return text.getDoubleValue();
}

int toInt (const juce::var& value) noexcept
{
    if (value.isString())
        return leadingInteger (value.toString());

    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        if (std::isnan (d))
            return 0;
        if (d >= 2147483648.0)
            return std::numeric_limits<int>::max();
        // Values in (-2147483649, -2147483648] truncate toward zero to INT_MIN, so the saturation
        // bound sits one lower.
        if (d <= -2147483649.0)
            return std::numeric_limits<int>::min();
        return (int) d;
    }

    if (value.isInt64())
        return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max(),
                                                static_cast<juce::int64> (value));

    return static_cast<int> (value);
}

double toDouble (const juce::var& value) noexcept
{
    if (value.isString())
        return readDouble (value.toString());
    return static_cast<double> (value);
}

bool toBool (const juce::var& value) noexcept
{
    if (value.isString())
    {
        const auto text = value.toString();
        // leadingInteger gets the untrimmed text because it skips leading white space itself.
        const auto trimmed = text.trim();
        return leadingInteger (text) != 0
            || trimmed.equalsIgnoreCase ("true")
            || trimmed.equalsIgnoreCase ("yes");
    }
    return static_cast<bool> (value);
}

namespace
{
    // Halfway between the largest float and 2^128: from here on IEEE rounding gives infinity.
    constexpr double floatOverflowThreshold = 0x1.ffffffp+127;
}

float narrowToFloat (double value) noexcept
{
    if (std::isnan (value))
        return std::numeric_limits<float>::quiet_NaN();
    if (std::abs (value) >= floatOverflowThreshold)
        return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    // Between FLT_MAX and the threshold, rounding to nearest gives FLT_MAX rather than infinity.
    if (std::abs (value) > (double) std::numeric_limits<float>::max())
        return value > 0.0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return (float) value;
}

bool roundsToFiniteFloat (double value) noexcept
{
    return std::isfinite (value) && std::abs (value) < floatOverflowThreshold;
}
} // namespace TextGuards
