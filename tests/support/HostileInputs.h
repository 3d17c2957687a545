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

    // Unknown references filling one value: the framework's reader looks each name up
    // as an entity first, and appends the name to the value, whose text grows by no more
    // than the name each time and so is copied whole for every one of them. Names of
    // four characters cost the most (measured against &bogus; and names of one to seven).
    inline std::string unknownReferencesInAValue (size_t size)
    {
        return fill (size, xmlHead + "<PARAMETERS v=\"", "\"/>", [] (int) { return std::string ("&abcd;"); });
    }

    // Elements nested as deep as the reader is given them, each carrying an attribute,
    // then as many empty elements at the bottom as fit: the value tree's cost for every
    // element grows with its depth.
    inline std::string deepNesting (size_t size, size_t leaves = std::string::npos)
    {
        std::string head = xmlHead + "<PARAMETERS>", tail = "</PARAMETERS>";
        for (int i = 1; i < TextGuards::maxNestingDepth; ++i)
        {
            head += "<a v=\"" + std::to_string (i) + "\">";
            tail = "</a>" + tail;
        }
        return fill (size, head, tail, [leaves] (int i) { return (size_t) i < leaves ? std::string ("<b/>") : std::string ("<!---->"); });
    }

    // The same with as many elements at the bottom as the budget for the elements'
    // depths lets through, the rest of the size filled with comments.
    inline std::string deepNestingWithinBudget (size_t size)
    {
        const auto depth = (juce::int64) TextGuards::maxNestingDepth;
        const auto chain = depth * (depth + 1) / 2 - 3; // the elements 3 to depth deep
        return deepNesting (size, (size_t) ((TextGuards::maxXmlElementDepthTotal - chain) / (depth + 1)));
    }

    // As many small "base64:" attributes as fit: the value tree decodes each into a
    // block of its own, and a save encodes each again.
    inline std::string manyBinaryAttributes (size_t size)
    {
        return fill (size, xmlHead + "<PARAMETERS", "/>", [] (int i) { return " base64:b" + std::to_string (i) + "=\"3.AAAA\""; });
    }

    // Character references for the highest code point filling one value: the reader
    // decodes each, and a save writes each out again as a reference.
    inline std::string manyCharacterReferences (size_t size)
    {
        return fill (size, xmlHead + "<PARAMETERS v=\"", "\"/>", [] (int) { return std::string ("&#x10FFFF;"); });
    }

    // Attributes with names hundreds of characters long, each new to the framework's
    // table of names.
    inline std::string longAttributeNames (size_t size)
    {
        return fill (size, xmlHead + "<PARAMETERS", "/>", [] (int i) { return " " + std::string (500, 'n') + std::to_string (i) + "=\"\""; });
    }

    // "PARAM" children with ids, each with attributes: the value-tree state searches the
    // children for every parameter's id.
    inline std::string manyParameterChildren (size_t size)
    {
        return fill (size, xmlHead + "<PARAMETERS>", "</PARAMETERS>", [] (int i) { return "<PARAM id=\"p" + std::to_string (i) + "\" value=\"1\"/>"; });
    }

    // One parameter's value written out as long as fits, standing for the number the
    // parameter already holds: the value-tree state keeps such a text as it came instead
    // of writing its own, so a save writes it back whole.
    inline std::string longParameterValue (size_t size)
    {
        const std::string head = xmlHead + "<PARAMETERS><PARAM id=\"tailLength\" value=\"0", tail = "\"/></PARAMETERS>";
        return head + std::string (size - head.size() - tail.size(), '0') + tail;
    }

    // One parameter's child repeated as often as fits: the value-tree state binds the
    // parameter to the last of them and writes its value there.
    inline std::string repeatedParameterChild (size_t size)
    {
        return fill (size, xmlHead + "<PARAMETERS>", "</PARAMETERS>", [] (int) { return std::string ("<PARAM id=\"gate\"/>"); });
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

    // Arrays nested as deep as the parser is given them, the innermost one full of numbers.
    inline std::string deepJsonArrays (size_t size)
    {
        std::string head = "{\"power\":", tail = "}";
        for (int i = 1; i < TextGuards::maxNestingDepth; ++i)
        {
            head += "[";
            tail = "]" + tail;
        }
        return fill (size, head + "0", tail, [] (int) { return std::string (",7"); });
    }

    // One string of escapes filling the file: simple ones, \u escapes and surrogate pairs.
    inline std::string escapedJsonString (size_t size)
    {
        return fill (size, "{\"format\":\"", "\"}", [] (int i)
        {
            static const char* const escapes[] = { "\\n", "\\\"", "\\u00e9", "\\ud83d\\ude00", "\\uFFFF" };
            return std::string (escapes[i % 5]);
        });
    }

    // Numbers whose exponents are too long for the framework's decimal reader, each
    // shortened before the parser sees the text.
    inline std::string longJsonExponents (size_t size)
    {
        return fill (size, "{\"power\":[0", "]}", [] (int i) { return std::string (i % 2 == 0 ? ",1e99999999999" : ",-2.5E-0000000000123456789"); });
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
                 { "unended references before text", unendedReferencesBeforeText (size) },
                 { "deep nesting", deepNestingWithinBudget (size) },
                 { "many binary attributes", manyBinaryAttributes (size) },
                 { "many character references", manyCharacterReferences (size) },
                 { "long attribute names", longAttributeNames (size) },
                 { "many parameter children", manyParameterChildren (size) } };
    }

    inline std::vector<Input> profileTexts (size_t size)
    {
        return { { "many object members", manyJsonKeys (size) },
                 { "many array numbers", manyJsonNumbers (size) },
                 { "many array strings", manyJsonStrings (size) },
                 { "deeply nested arrays", deepJsonArrays (size) },
                 { "one string of escapes", escapedJsonString (size) },
                 { "many long exponents", longJsonExponents (size) } };
    }
}
