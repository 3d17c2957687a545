#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's two typefaces, Inter Regular and Inter Bold, made once per process from
// the font data compiled into the plug-in. Message thread.
juce::Typeface::Ptr getRegularTypeface();
juce::Typeface::Ptr getBoldTypeface();

// Every text of the editor gets its font from one of these: the typeface's own name
// and style at the given height (the framework's font height, in pixels of the
// drawing component's coordinates).
juce::Font makeRegularFont (float height);
juce::Font makeBoldFont (float height);
