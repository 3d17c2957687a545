#pragma once

#include <juce_core/juce_core.h>

// What the framework's XML reader cannot take. Anything else it reads safely, and what
// it makes of it is its own to say.
namespace TextGuards
{
    // How much copying and searching the XML reader may do on one text, in characters:
    // far beyond what any sensible document needs, small enough to stay well under a
    // second. Its references and values can make it copy or search a long stretch of
    // the text again for every ampersand.
    inline constexpr juce::int64 maxXmlReaderWork = juce::int64 (1) << 28;

    // True when the framework's XML reader can be given this text: its elements nest at
    // most maxNestingDepth (TextGuards.h) deep, it has no document type with an internal
    // subset (whose entity definitions the reader expands without bound), no reference
    // whose name is markup (the reader parses such a name as elements), no hexadecimal
    // character reference cut off by the end of the text (the reader steps past the
    // end), and it does not make the reader work beyond maxXmlReaderWork.
    bool isSafeXmlText (const juce::String& text);
}
