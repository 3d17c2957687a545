#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Trees of the shape the wrapper's private block holds, shared by the table and the
// fuzz tests of its check.
namespace private_data_trees
{
    // A root with children nested `levels` deep below it.
    inline juce::ValueTree nestedChildren (int levels)
    {
        juce::ValueTree root ("JUCEPrivateData");
        auto at = root;
        for (int i = 0; i < levels; ++i)
        {
            juce::ValueTree child ("level");
            at.appendChild (child, nullptr);
            at = child;
        }
        return root;
    }
}
