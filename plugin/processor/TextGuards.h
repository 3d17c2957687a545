#pragma once

#include <juce_core/juce_core.h>

// Checks and conversions for text that arrives from outside: a host's saved chunk or a
// noise-profile file. The framework's XML and JSON readers and its number conversions
// are fine for text they wrote themselves, but some inputs make them recurse without
// bound, read past the end of the text, allocate whatever a length field claims or
// overflow a signed integer. These functions find such input before it reaches them,
// and convert values without the undefined cases, so a hostile file is refused or read
// sensibly instead of crashing the host.
namespace TextGuards
{
    // Deeper than any text this plug-in writes (its state tree is two levels deep, a
    // noise profile two), far below what a 1 MB thread stack can hold in the readers.
    inline constexpr int maxNestingDepth = 256;

    // The framework's decimal reader gathers an exponent's digits in an int; past this
    // it overflows. Any exponent beyond the double range means infinity or zero anyway.
    inline constexpr juce::int64 maxDecimalExponent = 1000000000;

    //==============================================================================
    // Numbers, read as the framework reads them wherever that is defined.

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

    //==============================================================================
    // Text structure: what the framework's readers cannot take. Anything else they read
    // safely, and what they make of it is theirs to say.

    // True when the bytes are well-formed UTF-8 up to the first zero byte or the end:
    // the framework's UTF-8 decoding reads the continuation bytes a lead byte announces
    // without looking for the end of the data.
    bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept;

    // How much copying and searching the XML reader may do on one text, in characters:
    // far beyond what any sensible document needs, small enough to stay well under a
    // second. Its references and values can make it copy or search a long stretch of
    // the text again for every ampersand.
    inline constexpr juce::int64 maxXmlReaderWork = juce::int64 (1) << 28;

    // True when the framework's XML reader can be given this text: its elements nest at
    // most maxNestingDepth deep, it has no document type with an internal subset (whose
    // entity definitions the reader expands without bound), no reference whose name is
    // markup (the reader parses such a name as elements), no hexadecimal character
    // reference cut off by the end of the text (the reader steps past the end), and it
    // does not make the reader work beyond maxXmlReaderWork.
    bool isSafeXmlText (const juce::String& text);

    // True when the framework's JSON parser can be given this text: at most
    // maxNestingDepth levels of arrays and objects, no minus sign at the end, integers
    // within the signed 64-bit range and exponents within maxDecimalExponent. The parser
    // then either succeeds or reports its own error.
    bool isSafeJsonText (const juce::String& text);
}
