#pragma once

#include <juce_core/juce_core.h>

// What the framework's XML reader cannot take. Anything else it reads safely, and what
// it makes of it is its own to say.
namespace TextGuards
{
    // How far the XML reader may search on one text, in characters: far beyond what any
    // sensible document needs (its searches move it forward, so they add up to the
    // text's length), small enough that a chunk at the size limit stays within
    // milliseconds. Each ampersand in element text without a semicolon after it makes
    // the reader search the rest of the text for one, a step per character.
    inline constexpr juce::int64 maxXmlReaderSearch = juce::int64 (1) << 23;

    // True when the framework's XML reader can be given this text: its elements nest at
    // most maxNestingDepth (TextGuards.h) deep, it has no document type with an internal
    // subset (whose entity definitions the reader expands without bound), no reference
    // whose name is markup (the reader parses such a name as elements), no hexadecimal
    // character reference cut off by the end of the text (the reader steps past the
    // end), and it does not make the reader search beyond maxXmlReaderSearch.
    bool isSafeXmlText (const juce::String& text);
}
