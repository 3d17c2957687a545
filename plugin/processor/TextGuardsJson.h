#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What the framework's JSON parser cannot take. Anything else it either parses or
// reports its own error for.
namespace TextGuards
{
    // Objects, arrays and object members one text may hold, all together: a noise profile
    // has seven. The parser searches an object's members for every one it adds, and
    // keeps every new member name in a table that it also searches and inserts into, so
    // a text full of them costs time that grows with the square of their count.
    inline constexpr int maxJsonEntries = 1024;

    // The text to give the framework's JSON parser in place of this one, or nothing when
    // the parser cannot take it: more than maxNestingDepth (TextGuards.h) levels of arrays
    // and objects, more than maxJsonEntries entries, a minus sign at the end, or an
    // integer beyond the signed 64-bit range (which the parser gathers with overflow,
    // even before a fraction). An exponent too long for the parser's int stands for zero
    // or infinity; it is shortened to one that means the same, and that is the only
    // change ever made to the text.
    std::optional<juce::String> readableJsonText (const juce::String& text);
}
