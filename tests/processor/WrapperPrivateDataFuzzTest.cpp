// Mutated private blocks against the check the wrapper makes before the framework's
// value-tree reader sees them. Whenever the check lets a block through, the reader,
// given an exact-size copy, must take precisely the bytes the check walked and build a
// tree no larger than its input and inside the check's limits; every tree the framework
// writes within those limits must pass. Mutations come from a fixed seed and a bounded
// count, so a failure reproduces. Run under the address sanitizer (scripts/test.d), a
// read past the copy's end by either side stops the program.

#include "WrapperPrivateData.h"
#include "PrivateDataTrees.h"

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
    using WrapperPrivateData::maxEntries;
    using WrapperPrivateData::maxNestingDepth;

    constexpr std::uint32_t seed = 0x0b1ad5ed;

    using Bytes = std::vector<std::uint8_t>;

    class Random
    {
    public:
        explicit Random (std::uint32_t s) : rng (s) {}

        int below (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
        bool oneIn (int n) { return below (n) == 0; }
        std::uint32_t bits() { return (std::uint32_t) rng(); }

    private:
        std::mt19937 rng;
    };

    Bytes bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        const auto* data = static_cast<const std::uint8_t*> (out.getData());
        return Bytes (data, data + out.getDataSize());
    }

    // The vector's storage is exactly the bytes' size, so that a read past them is one
    // the address sanitizer sees.
    bool readable (const Bytes& exact) { return WrapperPrivateData::isReadable (exact.data(), exact.size()); }

    //==============================================================================
    // Random trees of the kind the framework writes, within the check's limits.
    class TreeMaker
    {
    public:
        explicit TreeMaker (Random& r) : random (r) {}

        juce::ValueTree tree()
        {
            entriesLeft = 1 + random.below (maxEntries);
            return tree (0);
        }

    private:
        Random& random;
        int entriesLeft = 0;

        bool takeEntry()
        {
            if (entriesLeft == 0)
                return false;
            --entriesLeft;
            return true;
        }

        // Names and strings across the UTF-8 lengths, from one byte to four.
        // Names stay short and mostly repeat: the framework keeps every name it has seen
        // in one sorted pool, which would otherwise grow by thousands.
        juce::String text (int minLength, int maxExtra)
        {
            static constexpr juce::juce_wchar samples[] = { 'a', 'Z', '_', ' ', '7', 0xe9, 0x3b1, 0x7ff, 0x800, 0x20ac, 0xfffd, 0x10000, 0x1f50a, 0x10ffff };
            juce::String s;
            const int length = minLength + random.below (maxExtra + 1);
            for (int i = 0; i < length; ++i)
                s += juce::String::charToString (samples[random.below ((int) std::size (samples))]);
            return s;
        }

        juce::var value (int depth)
        {
            switch (random.below (depth < maxNestingDepth ? 10 : 9))
            {
                case 0: return (int) random.bits();
                case 1: return (juce::int64) (((std::uint64_t) random.bits() << 32) | random.bits());
                case 2: return true;
                case 3: return false;
                case 4:
                {
                    // Finite only: the framework's var comparison takes infinity as unequal to itself.
                    static constexpr double special[] = { 0.0, -0.0, 1.0e308, -4.9e-324, 0.1, std::numeric_limits<double>::max() };
                    const double magnitude = special[random.below ((int) std::size (special))];
                    return magnitude * (random.oneIn (2) ? 1.0 : -1.0);
                }
                case 5: return text (0, random.oneIn (8) ? 300 : 12);
                case 6:
                {
                    // Never empty: the framework compares two empty blocks with a memcmp of
                    // null pointers, which the undefined-behaviour sanitizer stops at.
                    juce::MemoryBlock block ((size_t) (1 + random.below (random.oneIn (8) ? 2000 : 16)));
                    for (size_t i = 0; i < block.getSize(); ++i)
                        block[i] = (char) random.below (256);
                    return block;
                }
                case 7: return {};
                case 8: return (int) random.below (3) - 1;
                default:
                {
                    juce::Array<juce::var> elements;
                    for (int n = random.below (6); n > 0 && takeEntry(); --n)
                        elements.add (value (depth + 1));
                    return elements;
                }
            }
        }

        // A property at `depth` holds arrays one level deeper, as a child does.
        juce::ValueTree tree (int depth)
        {
            juce::ValueTree t (text (1, 1));
            for (int n = random.below (random.oneIn (8) ? 60 : 5); n > 0 && takeEntry(); --n)
                t.setProperty (text (1, random.oneIn (50) ? 40 : 1), value (depth), nullptr);
            if (depth < maxNestingDepth)
                for (int n = random.below (depth < 3 ? 5 : 3); n > 0 && takeEntry(); --n)
                    t.appendChild (tree (depth + 1), nullptr);
            return t;
        }
    };

    //==============================================================================
    // What the reader made of a block: how far it read and how much it built.
    struct Reading
    {
        juce::ValueTree tree;
        size_t consumed = 0;
        size_t entries = 0;      // properties, children and array elements
        size_t payloadBytes = 0; // text and binary data held
        int depth = 0;
    };

    void measure (const juce::var& v, int depth, Reading& r)
    {
        if (const auto* elements = v.getArray())
        {
            r.depth = std::max (r.depth, depth);
            r.entries += (size_t) elements->size();
            for (const auto& element : *elements)
                measure (element, depth + 1, r);
        }
        else if (const auto* block = v.getBinaryData())
            r.payloadBytes += block->getSize();
        else if (v.isString())
            r.payloadBytes += v.toString().getNumBytesAsUTF8();
    }

    void measure (const juce::ValueTree& t, int depth, Reading& r)
    {
        r.depth = std::max (r.depth, depth);
        r.entries += (size_t) (t.getNumProperties() + t.getNumChildren());
        for (int i = 0; i < t.getNumProperties(); ++i)
            measure (t[t.getPropertyName (i)], depth + 1, r);
        for (const auto& child : t)
            measure (child, depth + 1, r);
    }

    Reading frameworkRead (const Bytes& exact)
    {
        juce::MemoryInputStream in (exact.data(), exact.size(), false);
        Reading r;
        r.tree = juce::ValueTree::readFromStream (in);
        r.consumed = (size_t) in.getPosition();
        if (r.tree.isValid())
            measure (r.tree, 0, r);
        return r;
    }

    // The walk stops where the reader does: the bytes it took pass and one fewer do not.
    // (A walk cut short follows the same path until it runs out, and when every count and
    // declared size it met is what the reader took, each of them fits in a cut at the
    // reader's end; so the shortest passing length is where the walk ends.)
    ::testing::AssertionResult walkEndsWhereReaderDoes (const Bytes& bytes, size_t consumed)
    {
        if (consumed == 0)
            return ::testing::AssertionFailure() << "the reader took nothing";
        const Bytes taken (bytes.begin(), bytes.begin() + (std::ptrdiff_t) consumed);
        if (! readable (taken))
            return ::testing::AssertionFailure() << "the check walked past the " << consumed << " bytes the reader took";
        const Bytes shorter (taken.begin(), taken.end() - 1);
        if (readable (shorter))
            return ::testing::AssertionFailure() << "the reader took " << consumed << " bytes, more than the check walked";
        return ::testing::AssertionSuccess();
    }

    // What must hold for a block the check lets through.
    void expectSafeToRead (const Bytes& bytes, const std::string& where)
    {
        const auto r = frameworkRead (bytes);
        ASSERT_TRUE (r.tree.isValid()) << where;
        EXPECT_TRUE (walkEndsWhereReaderDoes (bytes, r.consumed)) << where;
        EXPECT_LE (r.entries, bytes.size()) << where;
        EXPECT_LE (r.payloadBytes, bytes.size()) << where;
        EXPECT_LE (r.entries, (size_t) maxEntries) << where;
        EXPECT_LE (r.depth, maxNestingDepth) << where;
    }

    //==============================================================================
    // The mutations, each counted apart so that the refusals can be told by kind.
    enum Kind { bitFlip, randomByte, insertBytes, removeBytes, hostileCount, truncate, duplicateRun, numByteKinds,
                grownTree = numByteKinds, numKinds };
    constexpr const char* kindNames[numKinds] = { "bit flip", "random byte", "inserted bytes", "removed bytes",
                                                  "hostile count", "truncation", "duplicated run", "grown, unedited" };

    // The reader's compressed int: a head byte (sign, number of bytes) then the magnitude,
    // little-endian. Widths past four and a negative zero are written as they come.
    Bytes compressed (std::uint32_t magnitude, bool negative, int width)
    {
        Bytes out { (std::uint8_t) ((negative ? 0x80 : 0) | width) };
        for (int i = 0; i < width; ++i)
            out.push_back ((std::uint8_t) (i < 4 ? magnitude >> (8 * i) : 0));
        return out;
    }

    int minimalWidth (std::uint32_t v)
    {
        int width = 0;
        for (; v != 0; v >>= 8)
            ++width;
        return width;
    }

    class Mutator
    {
    public:
        explicit Mutator (Random& r) : random (r) {}

        Kind mutate (Bytes& data)
        {
            if (data.empty())
                data.push_back ((std::uint8_t) random.below (256));

            const auto kind = (Kind) random.below (numByteKinds);
            const auto at = (size_t) random.below ((int) data.size());
            const auto offset = (std::ptrdiff_t) at;

            switch (kind)
            {
                case bitFlip: data[at] ^= (std::uint8_t) (1 << random.below (8)); break;
                case randomByte: data[at] = (std::uint8_t) random.below (256); break;
                case insertBytes:
                {
                    const auto count = (size_t) (1 + random.below (8)); // drawn before the byte on every compiler
                    data.insert (data.begin() + offset, count, (std::uint8_t) random.below (256));
                    break;
                }
                case removeBytes:
                    data.erase (data.begin() + offset, data.begin() + (std::ptrdiff_t) std::min (data.size(), at + 1 + (size_t) random.below (8)));
                    break;
                case hostileCount: replaceCount (data); break;
                case truncate: data.resize (at); break;
                case duplicateRun:
                {
                    const auto end = std::min (data.size(), at + 1 + (size_t) random.below (random.oneIn (4) ? 2000 : 64));
                    const Bytes run (data.begin() + offset, data.begin() + (std::ptrdiff_t) end);
                    for (int copies = 1 + (random.oneIn (4) ? random.below (40) : 0); copies > 0; --copies)
                        data.insert (data.begin() + (std::ptrdiff_t) end, run.begin(), run.end());
                    break;
                }
                case grownTree:
                case numKinds: break;
            }
            return kind;
        }

    private:
        Random& random;

        // Counts and value sizes are compressed ints, whose head byte is a small number:
        // one of those is rewritten, or a new one put in where there is none.
        void replaceCount (Bytes& data)
        {
            std::vector<size_t> heads;
            for (size_t i = 0; i < data.size(); ++i)
                if ((data[i] & 0x7f) <= 4)
                    heads.push_back (i);

            size_t at = (size_t) random.below ((int) data.size());
            size_t oldLength = 0;
            std::uint32_t oldMagnitude = 0;
            if (! heads.empty())
            {
                at = heads[(size_t) random.below ((int) heads.size())];
                oldLength = std::min (data.size() - at, (size_t) 1 + (data[at] & 0x7f));
                for (size_t i = 1; i < oldLength && i <= 4; ++i)
                    oldMagnitude |= (std::uint32_t) data[at + i] << (8 * (i - 1));
            }

            // A third of the time the same number in another form (negative, wider than
            // it needs, wider than the reader takes), where the check and the reader could
            // part ways; otherwise a number meant to make the reader allocate or loop.
            const auto left = (std::uint32_t) (data.size() - at);
            const std::uint32_t magnitudes[] = { oldMagnitude, 0, 1, 2, 127, 255, 256, 65535, 0x7fffffff, 0x80000000, 0xffffffff,
                                                 (std::uint32_t) maxEntries, (std::uint32_t) maxEntries + 1,
                                                 left, left + 1, left * 2, random.bits() };
            const auto magnitude = random.oneIn (3) ? oldMagnitude : magnitudes[random.below ((int) std::size (magnitudes))];
            const bool negative = random.oneIn (4);
            const int width = random.oneIn (6) ? 5 + random.below (3) : std::max (minimalWidth (magnitude), random.below (5));

            const auto replacement = compressed (magnitude, negative, width);
            data.erase (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + oldLength));
            data.insert (data.begin() + (std::ptrdiff_t) at, replacement.begin(), replacement.end());
        }
    };

    //==============================================================================
    juce::ValueTree wrapperBlock (bool bypass) { return juce::ValueTree ("JUCEPrivateData", { { "Bypass", bypass } }); }

    juce::ValueTree everyKindOfValue()
    {
        juce::ValueTree root ("JUCEPrivateData", {
            { "Bypass", true },
            { "int", -7 },
            { "int64", -((juce::int64) 1 << 40) },
            { "double", 2.5 },
            { "text", juce::String (juce::CharPointer_UTF8 ("\xc3\xbc\xe2\x82\xac\xf0\x9f\x94\x8a")) },
            { "binary", juce::MemoryBlock ("\x01\x00\xff\x05", 4) },
            { "array", juce::Array<juce::var> { 1, "x", juce::Array<juce::var> { false, juce::var() } } },
            { "void", juce::var() },
        });
        root.appendChild (juce::ValueTree ("child", { { "n", 1 } }), nullptr);
        return root;
    }

    // One sub-tree copied until the block nears the entry limit: many properties on the
    // root and many children, each with properties and an array of its own.
    juce::ValueTree crowded()
    {
        juce::ValueTree root ("JUCEPrivateData", { { "Bypass", false } });
        const juce::ValueTree sub ("sub", { { "a", juce::Array<juce::var> { 1, 2 } }, { "s", "text" } });
        for (int i = 0; i < maxEntries / 3; ++i)
            root.setProperty ("p" + juce::String (i), i, nullptr);
        constexpr int entriesPerSub = 5; // itself, two properties, two elements
        while (root.getNumProperties() + (root.getNumChildren() + 1) * entriesPerSub <= maxEntries)
            root.appendChild (sub.createCopy(), nullptr);
        return root;
    }

    // Children, then an array, at the deepest nesting the check allows.
    juce::ValueTree deep()
    {
        auto root = private_data_trees::nestedChildren (maxNestingDepth - 1);
        auto at = root;
        while (at.getNumChildren() > 0)
            at = at.getChild (0);
        at.setProperty ("list", juce::Array<juce::var> { 1 }, nullptr);
        return root;
    }

    // A tree the framework writes, made large: one of its nodes gets copies of one of
    // its children, many more properties, or a copy of itself at the bottom of its
    // first line of children (twice as deep). Some stay inside the limits, most do not.
    juce::ValueTree grown (juce::ValueTree tree, Random& random)
    {
        auto node = tree;
        while (node.getNumChildren() > 0 && ! random.oneIn (3))
            node = node.getChild (random.below (node.getNumChildren()));

        switch (random.below (3))
        {
            case 0:
                if (node.getNumChildren() > 0)
                {
                    const auto sub = node.getChild (random.below (node.getNumChildren()));
                    for (int n = 1 + random.below (60); n > 0; --n)
                        node.appendChild (sub.createCopy(), nullptr);
                    break;
                }
                [[fallthrough]];
            case 1:
            {
                const auto value = node.getNumProperties() > 0 ? node[node.getPropertyName (0)] : juce::var (1);
                for (int n = 1 + random.below (150); n > 0; --n)
                    node.setProperty ("d" + juce::String (n), value, nullptr);
                break;
            }
            default:
            {
                const auto copy = node.createCopy();
                auto bottom = node;
                while (bottom.getNumChildren() > 0)
                    bottom = bottom.getChild (0);
                bottom.appendChild (copy, nullptr);
                break;
            }
        }
        return tree;
    }

    struct Outcomes
    {
        std::array<int, numKinds> tried {}, refused {};
        int wrapperTried = 0, wrapperRefused = 0; // edits of the wrapper's own block
        int total() const { int n = 0; for (auto t : tried) n += t; return n; }
        int totalRefused() const { int n = 0; for (auto r : refused) n += r; return n; }
    };
}

TEST (WrapperPrivateDataFuzz, RandomTreesTheFrameworkWritesPassAndReadBackTheSame)
{
    Random random (seed);
    TreeMaker maker (random);

    for (int round = 0; round < 1000; ++round)
    {
        const auto tree = maker.tree();
        const auto bytes = bytesOf (tree);
        ASSERT_TRUE (readable (bytes)) << "round " << round << ": " << bytes.size() << " bytes";

        const auto r = frameworkRead (bytes);
        ASSERT_TRUE (r.tree.isEquivalentTo (tree)) << "round " << round;
        EXPECT_EQ (r.consumed, bytes.size()) << "round " << round;
        ASSERT_NO_FATAL_FAILURE (expectSafeToRead (bytes, "round " + std::to_string (round)));
    }
}

TEST (WrapperPrivateDataFuzz, MutatedBlocksThatPassAreReadWithinTheirBytesAndLimits)
{
    Random random (seed + 1);
    TreeMaker maker (random);
    Mutator mutator (random);

    const std::vector<Bytes> fixedBases = { bytesOf (wrapperBlock (true)), bytesOf (wrapperBlock (false)),
                                            bytesOf (everyKindOfValue()), bytesOf (crowded()), bytesOf (deep()) };
    for (const auto& base : fixedBases)
        ASSERT_TRUE (readable (base)) << base.size() << " bytes";

    Outcomes outcomes;
    constexpr int rounds = 4000;

    for (int round = 0; round < rounds; ++round)
    {
        // The wrapper's own block half of the time; the richer ones, fresh random trees
        // and grown ones share the rest. A grown tree is tried as the framework writes it
        // half of the time.
        Bytes bytes;
        Kind kind = grownTree;
        int edits = 1 + (random.oneIn (3) ? random.below (3) : 0);
        if (round % 2 == 0)
            bytes = fixedBases[(size_t) (round / 2) % 2];
        else if (round % 4 == 1)
            bytes = fixedBases[2 + (size_t) (round / 4) % (fixedBases.size() - 2)];
        else if (round % 8 == 3)
            bytes = bytesOf (maker.tree());
        else
        {
            bytes = bytesOf (grown (maker.tree(), random));
            edits = random.below (2);
        }

        // The last edit's kind is the one the outcome is counted under.
        for (; edits > 0; --edits)
            kind = mutator.mutate (bytes);
        bytes.shrink_to_fit();
        ASSERT_EQ (bytes.capacity(), bytes.size());

        const bool wrapperOwn = round % 2 == 0;
        ++outcomes.tried[kind];
        outcomes.wrapperTried += wrapperOwn ? 1 : 0;
        if (! readable (bytes))
        {
            ++outcomes.refused[kind];
            outcomes.wrapperRefused += wrapperOwn ? 1 : 0;
            continue;
        }

        expectSafeToRead (bytes, "round " + std::to_string (round) + " (" + kindNames[kind] + ")");
        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "first failing round " << round;
            break;
        }
    }

    // How strict the check is, for whoever tunes it: the share of each kind refused.
    std::printf ("[ privfuzz ] %d mutated blocks, %d refused; of the wrapper's own block's edits %d of %d\n",
                 outcomes.total(), outcomes.totalRefused(), outcomes.wrapperRefused, outcomes.wrapperTried);
    for (int k = 0; k < numKinds; ++k)
        std::printf ("[ privfuzz ]   %-15s %4d of %4d refused\n", kindNames[k], outcomes.refused[(size_t) k], outcomes.tried[(size_t) k]);

    // Both outcomes must have been exercised for the test to mean anything.
    EXPECT_GT (outcomes.totalRefused(), rounds / 4);
    EXPECT_GT (outcomes.total() - outcomes.totalRefused(), rounds / 10);
}
