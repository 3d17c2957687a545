#pragma once

#include <juce_core/juce_core.h>

// What the framework's JSON parser cannot take. Anything else it either parses or
// reports its own error for.
namespace TextGuards
{
    // True when the framework's JSON parser can be given this text: at most
    // maxNestingDepth (TextGuards.h) levels of arrays and objects, no minus sign at the
    // end, integers within the signed 64-bit range and exponents within
    // maxDecimalExponent (TextGuardsNumbers.h).
    bool isSafeJsonText (const juce::String& text);
}
