#include "Fonts.h"

#include <BinaryData.h>

namespace
{
    juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    // The framework of this build has no font-options type; a font made from the
    // typeface with the height set is the same thing, and this is the one place that
    // knows it.
    juce::Font fontFor (const juce::Typeface::Ptr& typeface, float height)
    {
        if (typeface == nullptr)
            return juce::Font (height);

        return juce::Font (typeface).withHeight (height);
    }
}

juce::Typeface::Ptr getRegularTypeface()
{
    // A function-local static is made exactly once, even when first calls race.
    static const juce::Typeface::Ptr typeface = makeTypeface (BinaryData::InterRegular_ttf,
                                                              BinaryData::InterRegular_ttfSize);
    return typeface;
}

juce::Typeface::Ptr getBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = makeTypeface (BinaryData::InterBold_ttf,
                                                              BinaryData::InterBold_ttfSize);
    return typeface;
}

juce::Font makeRegularFont (float height)
{
    return fontFor (getRegularTypeface(), height);
}

juce::Font makeBoldFont (float height)
{
    return fontFor (getBoldTypeface(), height);
}
