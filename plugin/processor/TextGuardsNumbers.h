#pragma once

#include <juce_core/juce_core.h>

// Numbers, read as the framework reads them wherever that is defined, without its
// undefined cases (see TextGuards.h).
namespace TextGuards
{
    // The framework's decimal reader gathers an exponent's digits in an int; past this
    // it overflows. Any exponent beyond the double range means infinity or zero anyway.
    inline constexpr juce::int64 maxDecimalExponent = 1000000000;

    // The leading decimal integer of a text (white space, an optional sign, digits) as the
    // framework reads it, but saturated to the int range instead of wrapping around.
    int leadingInteger (juce::String::CharPointerType text) noexcept;
    inline int leadingInteger (const juce::String& text) noexcept { return leadingInteger (text.getCharPointer()); }

    // True when the framework's decimal reader would overflow its exponent on this text
    // (an exponent beyond maxDecimalExponent). `meant` then receives what the reader gives
    // for exponents beyond the double range: an infinity, or zero, with the text's sign.
    bool decimalExponentOverflows (juce::String::CharPointerType text, double& meant) noexcept;

    // The framework's decimal reading of a text (String::getDoubleValue), safe for any text.
    double readDouble (const juce::String& text) noexcept;

    // juce::var conversions without the undefined cases: a text is read as above, a
    // double outside the int range saturates, NaN gives 0.
    int toInt (const juce::var& value) noexcept;
    double toDouble (const juce::var& value) noexcept;
    // A text is true when its leading integer is not zero or it is "true" or "yes"
    // (ignoring case and surrounding space), as the framework reads it.
    bool toBool (const juce::var& value) noexcept;

    // Rounds to the nearest float as IEEE 754 does (beyond the float range: an infinity),
    // without the undefined behaviour of converting an out-of-range double in C++.
    float narrowToFloat (double value) noexcept;
    // True when the value is finite and stays finite when rounded to a float.
    bool roundsToFiniteFloat (double value) noexcept;
}
