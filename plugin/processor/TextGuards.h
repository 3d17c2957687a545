#pragma once

#include <juce_core/juce_core.h>

// Checks and conversions for text that arrives from outside: a host's saved chunk or a
// noise-profile file. The framework's XML and JSON readers and its number conversions
// are fine for text they wrote themselves, but some inputs make them recurse without
// bound, read past the end of the text, allocate whatever a length field claims or
// overflow a signed integer. These functions find such input before it reaches them,
// and convert values without the undefined cases, so a hostile file is refused or read
// sensibly instead of crashing the host.
//
// One file pair per concern, all in this namespace: numbers (TextGuardsNumbers), UTF-8
// (TextGuardsUtf8), the XML reader's walk (TextGuardsXml) and the JSON scan
// (TextGuardsJson). Including this header gives them all.
namespace TextGuards
{
    // Deeper than any text this plug-in writes (its state tree is two levels deep, a
    // noise profile two), far below what a 1 MB thread stack can hold in the readers.
    inline constexpr int maxNestingDepth = 256;
}

#include "TextGuardsNumbers.h"
#include "TextGuardsUtf8.h"
#include "TextGuardsXml.h"
#include "TextGuardsJson.h"
