// The wrapper's private block at the end of a saved state (the host bypass, as a binary
// value tree) comes from the host's data like the rest. Forged blocks, each loaded in a
// child process with bounded memory and CPU time: the load must finish, the block be
// passed over (the bypass stays as it was) and the plug-in's own state still be read.

#if defined(__linux__)

#include "HostStateChunks.h"
#include "HostedPlugin.h"

#include "../support/LimitedChild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvane_host;

namespace
{
    constexpr const char* caseVariable = "QUORVANE_PRIVATE_DATA_CASE";
    constexpr const char* hiddenTest = "HostState.DISABLED_OnePrivateDataCaseInThisProcess";

    // Loading the plug-in state takes milliseconds; the sanitizers make it many times slower.
    const limited_child::Limits limits { rlim_t (1) << 30, limited_child::underSanitizer ? 60u : 10u, std::chrono::seconds (180) };

    constexpr size_t identifierSize = 15, wordSize = 8;
    constexpr juce::uint32 largestCount = 0x7fffffff;

    // The binary value-tree format the wrapper writes: compressed ints, zero-ended texts.
    struct Bytes
    {
        std::string data;

        Bytes& text (const char* t) { data.append (t, std::strlen (t) + 1); return *this; }
        Bytes& raw (std::initializer_list<int> bytes) { for (auto b : bytes) data.push_back ((char) b); return *this; }
        Bytes& bytes (const juce::MemoryBlock& b) { data.append (static_cast<const char*> (b.getData()), b.getSize()); return *this; }

        Bytes& count (juce::uint32 n)
        {
            juce::MemoryOutputStream out;
            out.writeCompressedInt ((int) n);
            return bytes (out.getMemoryBlock());
        }

        Bytes& int64 (juce::int64 n)
        {
            juce::MemoryOutputStream out;
            out.writeInt64 (n);
            return bytes (out.getMemoryBlock());
        }

        juce::MemoryBlock block() const { return { data.data(), data.size() }; }
    };

    // The start every forged block shares: the wrapper's tree type and "Bypass" off, so a
    // block that is read anyway turns the bypass off.
    Bytes bypassOffThen (juce::uint32 numProperties)
    {
        Bytes b;
        b.text ("JUCEPrivateData").count (numProperties).text ("Bypass").raw ({ 1, 1, 3 });
        return b;
    }

    juce::MemoryBlock manyChildren()
    {
        auto b = bypassOffThen (1);
        return b.count (largestCount).text ("a").raw ({ 0, 0 }).block();
    }

    juce::MemoryBlock manyArrayElements()
    {
        auto b = bypassOffThen (2);
        b.text ("list").raw ({ 1, 6, 7 }).raw ({ 4, 0xff, 0xff, 0xff, 0x7f });
        return b.raw ({ 0 }).block();
    }

    juce::MemoryBlock manyProperties()
    {
        return bypassOffThen (largestCount).raw ({ 0 }).block();
    }

    juce::MemoryBlock hugeBinary()
    {
        auto b = bypassOffThen (2);
        return b.text ("data").raw ({ 4, 0xff, 0xff, 0xff, 0x7f, 8, 0, 0 }).block();
    }

    // Far deeper than the stack of any thread can follow.
    constexpr int deepLevels = 1000000;

    juce::MemoryBlock deepChildren()
    {
        auto b = bypassOffThen (1);
        b.count (1);
        for (int i = 1; i < deepLevels; ++i)
            b.text ("a").raw ({ 0, 1, 1 });
        return b.text ("a").raw ({ 0, 0 }).block();
    }

    // Arrays each holding the next; every level's size counts all the levels inside it.
    juce::MemoryBlock deepArrays()
    {
        std::vector<juce::uint32> sizes (deepLevels);
        juce::uint32 inner = 1; // the innermost value: a void, one zero byte
        for (int i = deepLevels; --i >= 0;)
        {
            sizes[(size_t) i] = 1 + 2 + inner; // marker, element count, the element
            juce::MemoryOutputStream countBytes;
            countBytes.writeCompressedInt ((int) sizes[(size_t) i]);
            inner = (juce::uint32) countBytes.getDataSize() + sizes[(size_t) i];
        }
        auto b = bypassOffThen (2);
        b.text ("list");
        for (auto size : sizes)
            b.count (size).raw ({ 7 }).count (1);
        return b.raw ({ 0, 0 }).block();
    }

    juce::MemoryBlock ownBlockOf (const juce::MemoryBlock& component)
    {
        const auto* bytes = static_cast<const char*> (component.getData());
        const auto size = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + component.getSize() - identifierSize - wordSize);
        return { bytes + component.getSize() - identifierSize - wordSize - size, size };
    }

    juce::MemoryBlock truncated (juce::MemoryBlock block, size_t cutBytes)
    {
        block.setSize (block.getSize() - cutBytes);
        return block;
    }

    // The component state with the wrapper's private block replaced.
    juce::MemoryBlock withPrivateBlock (const juce::MemoryBlock& component, const juce::MemoryBlock& block)
    {
        Bytes b;
        b.bytes ({ component.getData(), chunkSizeOf (component) });
        b.int64 (0).bytes (block).int64 ((juce::int64) block.getSize());
        b.data.append ("JUCEPrivateData", identifierSize);
        return b.block();
    }

    struct Case
    {
        const char* name;
        bool taken; // read, or passed over
        juce::MemoryBlock (*make) (const juce::MemoryBlock& ownBlock);
    };

    const Case cases[] = {
        { "the wrapper's own block", true, [] (const juce::MemoryBlock& own) { return own; } },
        { "2^31 - 1 children", false, [] (const juce::MemoryBlock&) { return manyChildren(); } },
        { "an array of 2^31 - 1 elements", false, [] (const juce::MemoryBlock&) { return manyArrayElements(); } },
        { "2^31 - 1 properties", false, [] (const juce::MemoryBlock&) { return manyProperties(); } },
        { "2 GB of binary data", false, [] (const juce::MemoryBlock&) { return hugeBinary(); } },
        { "children nested a million deep", false, [] (const juce::MemoryBlock&) { return deepChildren(); } },
        { "arrays nested a million deep", false, [] (const juce::MemoryBlock&) { return deepArrays(); } },
        { "the own block without its child count", false, [] (const juce::MemoryBlock& own) { return truncated (own, 1); } },
        { "the own block cut inside its property name", false, [] (const juce::MemoryBlock& own) { return truncated (own, 6); } },
    };
}

TEST (HostState, ForgedPrivateDataIsPassedOverAndTheChunkStillRead)
{
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (limited_child::runCase (hiddenTest, caseVariable, i, limits), "") << cases[i].name;
}

// Run only in the child started above.
TEST (HostState, DISABLED_OnePrivateDataCaseInThisProcess)
{
    const char* index = std::getenv (caseVariable);
    ASSERT_NE (index, nullptr);
    const auto& c = cases[(size_t) std::atoi (index)];
    SCOPED_TRACE (c.name);

    auto plugin = std::make_unique<HostedPlugin>();
    plugin->prepare (48000.0, 512);
    auto* bypass = plugin->parameterByName ("Bypass", 1);
    ASSERT_NE (bypass, nullptr);

    // A state saved with a tail length of its own and the bypass off...
    plugin->setRaw ("tailLength", 250.0f);
    bypass->setValueNotifyingHost (0.0f);
    const auto saved = plugin->getState();
    const auto component = componentStateOf (saved);
    ASSERT_EQ (ownBlockOf (component).getSize() + chunkSizeOf (component) + identifierSize + 2 * wordSize, component.getSize());

    // ... loaded, with its private block replaced, into the instance set otherwise.
    plugin->setRaw ("tailLength", 420.0f);
    bypass->setValueNotifyingHost (1.0f);
    const auto forged = withComponentState (saved, withPrivateBlock (component, c.make (ownBlockOf (component))));

    ASSERT_TRUE (limited_child::limitThisProcess (limits));
    plugin->setState (forged);

    EXPECT_EQ (plugin->getText ("tailLength"), "250");
    EXPECT_EQ (bypass->getValue(), c.taken ? 0.0f : 1.0f);
}

#endif
