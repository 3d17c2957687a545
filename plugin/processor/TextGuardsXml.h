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

    // The depths of a text's elements below the root's children, added together (the
    // root is 1 deep, its children 2, theirs 3 and so on), may come to at most this. The
    // value tree tells every node below one that gains or loses its parent, so building
    // the state's tree from the text, and freeing it again, costs each element as many
    // steps as it is deep: deep nesting with many elements below it takes time that
    // grows with the product. The root's children cost two steps each at most, and a
    // save adds children there only, so they are not counted: what a save writes after
    // a restore passes again. The budget lets the nesting limit be reached by a few
    // hundred elements, and costs at most twice what the children of a chunk at the size
    // limit cost.
    inline constexpr juce::int64 maxXmlElementDepthTotal = juce::int64 (1) << 16;

    // True when the framework's XML reader can be given this text: its elements nest at
    // most maxNestingDepth (TextGuards.h) deep, the depths of those below the root's
    // children add up to at most maxXmlElementDepthTotal, it has no document type with
    // an internal subset (whose entity definitions the reader expands without bound), no
    // reference whose name is markup (the reader parses such a name as elements), no
    // hexadecimal character reference cut off by the end of the text (the reader steps
    // past the end), and it does not make the reader search beyond maxXmlReaderSearch.
    bool isSafeXmlText (const juce::String& text);
}
