#pragma once

// The costliest inputs a saved chunk's text or a profile file can be within their size
// limits, for the benchmarks that time them and the tests that bound their time and
// memory. Each fills the given number of bytes as nearly as its pattern allows.

#include "TextGuards.h"

#include <string>
#include <vector>

namespace hostile_inputs
{
    inline const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    // Repeats item(i) between head and tail while the whole stays within size.
    template <typename Item>
    std::string fill (size_t size, const std::string& head, const std::string& tail, Item&& item)
    {
        std::string text = head;
        for (int i = 0;; ++i)
        {
            const auto next = item (i);
            if (text.size() + next.size() + tail.size() > size)
                break;
            text += next;
        }
        return text + tail;
    }

    // The root carries as many distinct attributes as fit: the framework's element keeps
    // them in a list that it searches for every name it sets.
    inline std::string manyAttributes (size_t size)
    {
        return fill (size, xmlHead + "<PARAMETERS", "/>", [] (int i) { return " a" + std::to_string (i) + "=\"\""; });
    }

    // As many empty children as fit: every one becomes an element and a tree node.
    inline std::string manyChildren (size_t size)
    {
        return fill (size, xmlHead + "<PARAMETERS>", "</PARAMETERS>", [] (int) { return std::string ("<a/>"); });
    }

    // One attribute value as long as fits.
    inline std::string oneHugeAttribute (size_t size)
    {
        const std::string head = xmlHead + "<PARAMETERS big=\"", tail = "\"/>";
        return head + std::string (size - head.size() - tail.size(), 'x') + tail;
    }

    // Nothing but ampersands in an element's text: the framework's reader searches the
    // rest of the text for the semicolon that ends each of them.
    inline std::string unendedReferences (size_t size)
    {
        const std::string head = xmlHead + "<PARAMETERS>", tail = "</PARAMETERS>";
        return head + std::string (size - head.size() - tail.size(), '&') + tail;
    }

    // As many ampersands as the XML walk lets through to the reader, then text: the
    // reader searches all the rest of the text for a semicolon after each of them.
    inline std::string unendedReferencesBeforeText (size_t size)
    {
        const auto ampersands = (size_t) (TextGuards::maxXmlReaderSearch / (juce::int64) size);
        const std::string head = xmlHead + "<PARAMETERS>" + std::string (ampersands, '&'), tail = "</PARAMETERS>";
        return head + std::string (size - head.size() - tail.size(), 'x') + tail;
    }

    // Unknown references filling one value: the framework's reader copies the value so
    // far for each of them, and looks each name up as an entity first.
    inline std::string unknownReferencesInAValue (size_t size)
    {
        return fill (size, xmlHead + "<PARAMETERS v=\"", "\"/>", [] (int) { return std::string ("&bogus;"); });
    }

    // A profile-file object with as many members as fit: the framework's object searches
    // its members for every one it adds.
    inline std::string manyJsonKeys (size_t size)
    {
        return fill (size, "{\"format\":\"Quorvane Noise Profile\"", "}", [] (int i) { return ",\"k" + std::to_string (i) + "\":0"; });
    }

    // A profile-file array with as many numbers as fit.
    inline std::string manyJsonNumbers (size_t size)
    {
        return fill (size, "{\"power\":[0", "]}", [] (int) { return std::string (",1.5e-3"); });
    }

    // A profile-file array with as many empty strings as fit: a value made for each.
    inline std::string manyJsonStrings (size_t size)
    {
        return fill (size, "{\"power\":[\"\"", "]}", [] (int) { return std::string (",\"\""); });
    }

    struct Input
    {
        const char* name;
        std::string text;
    };

    inline std::vector<Input> chunkTexts (size_t size)
    {
        return { { "many attributes", manyAttributes (size) },
                 { "many children", manyChildren (size) },
                 { "one huge attribute", oneHugeAttribute (size) },
                 { "unended references", unendedReferences (size) },
                 { "unknown references in a value", unknownReferencesInAValue (size) },
                 { "unended references before text", unendedReferencesBeforeText (size) } };
    }

    inline std::vector<Input> profileTexts (size_t size)
    {
        return { { "many object members", manyJsonKeys (size) },
                 { "many array numbers", manyJsonNumbers (size) },
                 { "many array strings", manyJsonStrings (size) } };
    }
}
