// The check the wrapper makes before giving its private block to the framework's
// value-tree reader: every tree the framework writes passes and reads back the same,
// and blocks that would send the reader outside its data, into huge allocations, long
// loops or deep recursion are refused.

#include "WrapperPrivateData.h"
#include "PrivateDataTrees.h"

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace
{
    juce::MemoryBlock written (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    bool readable (const juce::MemoryBlock& block) { return WrapperPrivateData::isReadable (block.getData(), block.getSize()); }
    // A copy of exactly the bytes' size, so that a read past them is one the address
    // sanitizer sees (a string's own buffer has a zero after its end).
    bool readable (const std::string& bytes)
    {
        const std::vector<char> exact (bytes.begin(), bytes.end());
        return WrapperPrivateData::isReadable (exact.data(), exact.size());
    }

    using private_data_trees::nestedChildren;

    // Arrays nested `levels` deep in one property.
    juce::ValueTree nestedArrays (int levels)
    {
        juce::var value (1);
        for (int i = 0; i < levels; ++i)
            value = juce::Array<juce::var> { value };
        return juce::ValueTree ("JUCEPrivateData", { { "list", value } });
    }

    // A root holding `properties` properties and `children` children, nothing else.
    juce::ValueTree wide (int properties, int children)
    {
        juce::ValueTree root ("JUCEPrivateData");
        for (int i = 0; i < properties; ++i)
            root.setProperty ("p" + juce::String (i), i, nullptr);
        for (int i = 0; i < children; ++i)
            root.appendChild (juce::ValueTree ("c"), nullptr);
        return root;
    }

    juce::ValueTree everyKindOfValue()
    {
        juce::MemoryBlock binary ("\0\x01\xff", 3);
        juce::ValueTree root ("JUCEPrivateData", {
            { "Bypass", true },
            { "off", false },
            { "int", -123456 },
            { "int64", (juce::int64) 1 << 40 },
            { "double", 0.1 },
            { "text", juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f \xe2\x82\xac")) },
            { "empty", juce::String() },
            { "binary", binary },
            { "array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, juce::var() } } },
            { "void", juce::var() },
        });
        root.appendChild (juce::ValueTree ("child", { { "x", 1 } }), nullptr);
        return root;
    }
}

TEST (WrapperPrivateData, TreesTheFrameworkWritesPassAndReadBackTheSame)
{
    using WrapperPrivateData::maxEntries;
    using WrapperPrivateData::maxNestingDepth;

    const struct { const char* name; juce::ValueTree tree; } trees[] = {
        { "the wrapper's own, bypass on", juce::ValueTree ("JUCEPrivateData", { { "Bypass", true } }) },
        { "the wrapper's own, bypass off", juce::ValueTree ("JUCEPrivateData", { { "Bypass", false } }) },
        { "every kind of value", everyKindOfValue() },
        { "children at the deepest nesting", nestedChildren (maxNestingDepth) },
        { "arrays at the deepest nesting", nestedArrays (maxNestingDepth) },
        { "the most properties", wide (maxEntries, 0) },
        { "the most entries", wide (maxEntries / 2, maxEntries / 2) },
    };

    for (const auto& t : trees)
    {
        SCOPED_TRACE (t.name);
        const auto block = written (t.tree);
        EXPECT_TRUE (readable (block));
        EXPECT_TRUE (juce::ValueTree::readFromData (block.getData(), block.getSize()).isEquivalentTo (t.tree));

        // The reader ignores what follows the tree.
        auto followed = block;
        followed.append ("\0\x7f", 2);
        EXPECT_TRUE (readable (followed));

        // Every cut leaves a count, a value or a text unfinished.
        for (size_t length = 0; length < block.getSize(); ++length)
            ASSERT_FALSE (WrapperPrivateData::isReadable (block.getData(), length)) << length << " bytes";
    }
}

TEST (WrapperPrivateData, BlocksBeyondTheLimitsOrTheirOwnBytesAreRefused)
{
    using namespace std::string_literals;
    using WrapperPrivateData::maxEntries;
    using WrapperPrivateData::maxNestingDepth;

    const auto root = "JUCEPrivateData\0"s;
    const auto bypassOff = "\x01\x01" "Bypass\0" "\x01\x01\x03"s; // one property: Bypass false
    const auto noChildren = "\0"s;

    // The pieces the forged blocks are made of, put together as the framework does.
    const auto wellFormed = root + bypassOff + noChildren;
    ASSERT_TRUE (readable (wellFormed));
    EXPECT_TRUE (juce::ValueTree::readFromData (wellFormed.data(), wellFormed.size())
                     .isEquivalentTo (juce::ValueTree ("JUCEPrivateData", { { "Bypass", false } })));

    const struct { const char* name; std::string bytes; } forged[] = {
        { "nothing", ""s },
        { "an empty type", "\0\0\0"s },
        { "a type without its end", "JUCEPrivateData"s },
        { "a property count of 2^31 - 1", root + "\x04\xff\xff\xff\x7f" "Bypass\0\x01\x01\x03" + noChildren },
        { "a child count of 2^31 - 1", root + bypassOff + "\x04\xff\xff\xff\x7f" "c\0\0\0"s },
        { "a child count one past the bytes left", root + bypassOff + "\x01\x05" "c\0\0\0"s },
        // The reader stops at a negative count; the walk would go on and part ways with it.
        { "a negative property count", root + "\x81\x01" "Bypass\0\x01\x01\x03"s + noChildren },
        // The reader takes a count wider than four bytes as 0 and reads none of its bytes.
        { "a count five bytes wide", root + bypassOff + "\x05\0\0\0\0\0"s },
        { "a count above the int range", root + bypassOff + "\x04\0\0\0\x80"s },
        { "an empty property name", root + "\x01\x01\0\x01\x01\x03"s + noChildren },
        { "a property name cut in a two-byte character", root + "\x01\x01" "Bypas\xc3\0\x01\x01\x03"s + noChildren },
        { "a string value cut in a three-byte character", root + "\x01\x01" "t\0\x01\x03\x05" "a\xe2"s + noChildren },
        { "a string value longer than the bytes left", root + "\x01\x01" "t\0\x04\xff\xff\xff\x7f\x05" "abc"s },
        { "binary data of 2 GB", root + "\x01\x01" "b\0\x04\xff\xff\xff\x7f\x08\0\0"s },
        { "an int declaring nine bytes", root + "\x01\x01" "i\0\x01\x09\x01\0\0\0\0\0\0\0\0"s + noChildren },
        { "a bool declaring a byte", root + "\x01\x01" "b\0\x01\x02\x02\0"s + noChildren },
        { "an array of 2^31 - 1 elements", root + "\x01\x01" "a\0\x01\x06\x07\x04\xff\xff\xff\x7f"s + noChildren },
        // One void element: a count and one zero byte, three bytes after the marker.
        { "an array smaller than it declares", root + "\x01\x01" "a\0\x01\x05\x07\x01\x01\0\0"s + noChildren },
        { "an array larger than it declares", root + "\x01\x01" "a\0\x01\x03\x07\x01\x01\0"s + noChildren },
    };

    for (const auto& f : forged)
        EXPECT_FALSE (readable (f.bytes)) << f.name;

    EXPECT_FALSE (readable (written (nestedChildren (maxNestingDepth + 1)))) << "children one level too deep";
    EXPECT_FALSE (readable (written (nestedArrays (maxNestingDepth + 1)))) << "arrays one level too deep";
    EXPECT_FALSE (readable (written (wide (maxEntries + 1, 0)))) << "one property too many";
    EXPECT_FALSE (readable (written (wide (maxEntries / 2, maxEntries / 2 + 1)))) << "one entry too many";
    EXPECT_FALSE (WrapperPrivateData::isReadable (nullptr, 0));
}

TEST (WrapperPrivateData, ABypassTextTheFrameworkWouldNegatePastTheIntRangeIsRefused)
{
    // The framework reads a text's integer in an unsigned int and negates it as an int:
    // for a value that wraps to 2^31 after a minus sign that negation is undefined.
    struct Case { const char* text; bool readable; };
    const Case cases[] = {
        { "-2147483648", false },
        { " \t-2147483648", false },
        { "-6442450944", false },   // 2^31 + 2^32: the same after wrapping
        { "-2147483648 and more", false },
        { "-2147483647", true },
        { "2147483648", true },     // no negation
        { "-4294967296", true },    // wraps to 0
        { "-21474836480", true },
        { "true", true },
        { "", true },
    };

    for (const auto& c : cases)
    {
        const juce::ValueTree tree ("JUCEPrivateData", { { "Bypass", juce::String (c.text) } });
        EXPECT_EQ (readable (written (tree)), c.readable) << '"' << c.text << '"';
    }
}
