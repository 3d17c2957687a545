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

    //==============================================================================
    // Numbers, read as the framework reads them wherever that is defined.

    // The leading decimal integer of a text (white space, an optional sign, digits) as the
    // framework reads it, but saturated to the int range instead of wrapping around.
    int leadingInteger (juce::String::CharPointerType text) noexcept;
    inline int leadingInteger (const juce::String& text) noexcept { return leadingInteger (text.getCharPointer()); }

    // True when the framework's decimal reader would overflow its exponent on this text
    // (an exponent of more than a billion). `meant` then receives what the reader gives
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
    // Text structure.

    // True when the bytes are well-formed UTF-8 up to the first zero byte or the end.
    bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept;

    // True when the framework's XML reader can be given this text without risk: plain
    // XML (elements, quoted attributes, the five named and numeric character references,
    // text, comments, CDATA, processing instructions), no document type declaration, at
    // most maxNestingDepth levels, and attribute values whose references cannot make the
    // reader's repeated appends quadratic. Only the text up to the end of the document
    // element is examined, as the reader ignores what follows it.
    bool isSafeXmlText (const juce::String& text);

    // The JSON reader, run over the text without building anything: empty when the
    // framework's JSON parser can be given the text (it then succeeds or reports its own
    // error), else a description of the problem in the parser's own form
    // ("line:column: error: message") for input that would make the parser recurse too
    // deeply, read past the end of the text or overflow its number arithmetic.
    juce::String findJsonHazard (const juce::String& text);
}
