// The saved state as a host stores it, through the framework's host XML and the
// wrapper's trailer.

#include "HostStateChunks.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace quorvane_host;

namespace
{
    // A profile that differs in every bin.
    juce::String distinctProfileText()
    {
        return quorvane_host::profileText ([] (int k) { return 1.0e-3f * (float) (k * k + 1); });
    }

    juce::MemoryBlock chunkAround (const std::string& text)
    {
        juce::MemoryBlock block;
        const auto magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
        block.append (&magic, 4);
        block.append (&length, 4);
        block.append (text.data(), text.size());
        block.append ("", 1);
        return block;
    }

    std::unique_ptr<HostedPlugin> load()
    {
        try
        {
            auto plugin = std::make_unique<HostedPlugin>();
            plugin->prepare (48000.0, 512);
            return plugin;
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
            return {};
        }
    }
}

TEST (HostState, ComponentStateIsTheChunkFollowedByTheWrappersTrailer)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const auto component = componentStateOf (plugin->getState());
    ASSERT_GT (component.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (component.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");

    const auto chunkSize = chunkSizeOf (component);
    ASSERT_LT (chunkSize, component.getSize());
    EXPECT_EQ (bytes[chunkSize - 1], 0);
    EXPECT_EQ (std::string (bytes + component.getSize() - 15, 15), "JUCEPrivateData");

    const auto xml = chunkXmlOf (component);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getStringAttribute ("noiseProfileReady"), "0");
    EXPECT_EQ (xml->getStringAttribute ("noiseProfileB64"), "2052." + juce::String::repeatedString (".", 2736));
}

TEST (HostState, SavedStateRestoresIntoAFreshInstance)
{
    auto source = load();
    ASSERT_NE (source, nullptr);

    source->setRaw ("gate", 0.8f);
    source->setRaw ("hiss", 0.6f);
    source->setRaw ("tight", 0.25f);
    source->setRaw ("decimator", 0.125f);
    source->setRaw ("tail", 1.0f);
    source->setRaw ("tailLength", 420.0f);
    auto* hostBypass = source->parameterByName ("Bypass", 1);
    ASSERT_NE (hostBypass, nullptr);
    hostBypass->setValueNotifyingHost (1.0f);

    // A host cannot learn a profile without audio and the editor; it gets one into the
    // instance the way a project does, through a state that carries it.
    const auto state = source->getState();
    const auto component = componentStateOf (state);
    const auto text = distinctProfileText();
    source->setState (withComponentState (state, withChunk (component, editedChunk (component, [&] (juce::XmlElement& x)
    {
        x.setAttribute ("noiseProfileReady", "1");
        x.setAttribute ("noiseProfileB64", text);
        x.setAttribute ("hissLearnCount", "2");
    }))));

    // Save from the source, restore into a fresh instance.
    const auto saved = source->getState();
    const auto savedChunk = chunkXmlOf (componentStateOf (saved));
    ASSERT_NE (savedChunk, nullptr);
    EXPECT_EQ (savedChunk->getStringAttribute ("noiseProfileReady"), "1");
    EXPECT_EQ (savedChunk->getStringAttribute ("noiseProfileB64"), text);
    EXPECT_EQ (savedChunk->getStringAttribute ("hissLearnCount"), "2");

    auto target = load();
    ASSERT_NE (target, nullptr);
    target->setState (saved);

    for (const char* id : parameterIds)
        EXPECT_EQ (target->getNormalised (id), source->getNormalised (id)) << id;
    EXPECT_EQ (target->getText ("tailLength"), source->getText ("tailLength"));
    EXPECT_EQ (target->parameterByName ("Bypass", 1)->getValue(), 1.0f) << "the wrapper's trailer";

    const auto restored = chunkXmlOf (componentStateOf (target->getState()));
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getStringAttribute ("noiseProfileReady"), "1");
    EXPECT_EQ (restored->getStringAttribute ("noiseProfileB64"), text);
    EXPECT_EQ (restored->getStringAttribute ("hissLearnCount"), "2");
}

TEST (HostState, HostileComponentStateLeavesTheInstanceAsItWas)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setRaw ("tailLength", 420.0f);

    const auto state = plugin->getState();
    const auto component = componentStateOf (state);

    std::string deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    deep += "</PARAMETERS>";

    for (const auto& chunk : { chunkAround (deep), chunkAround ("not xml"), juce::MemoryBlock ("VC2!\0\0\0\x80xyz", 12) })
    {
        plugin->setState (withComponentState (state, withChunk (component, chunk)));
        EXPECT_EQ (plugin->getText ("tailLength"), "420") ;
        EXPECT_EQ (componentStateOf (plugin->getState()), component);
    }
}

// The wrapper finds its private data by a size field just before "JUCEPrivateData" at
// the end of the component state. Forged sizes are refused before the wrapper reads
// anything at the place they point to: nothing of the instance changes.
TEST (HostState, ForgedTrailerSizeIsRefusedWithoutReadingOutsideTheData)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setRaw ("tailLength", 420.0f);
    plugin->parameterByName ("Bypass", 1)->setValueNotifyingHost (1.0f);

    const auto state = plugin->getState();
    const auto component = componentStateOf (state);
    constexpr size_t identifierSize = 15, wordSize = 8;
    ASSERT_GT (component.getSize(), chunkSizeOf (component) + identifierSize + 2 * wordSize);
    const auto sizeFieldAt = component.getSize() - identifierSize - wordSize;

    const juce::uint64 wholeState = component.getSize();
    const struct { const char* name; juce::uint64 size; } forged[] = {
        { "largest positive", 0x7fffffffffffffffull },
        { "negative one", 0xffffffffffffffffull },
        { "the whole state", wholeState },
        { "one byte past the zero word before the private data", wholeState - identifierSize - 2 * wordSize + 1 },
        { "just past the low 32 bits", 0x100000000ull + 8 },
        // A size of zero: no block is read, and the plug-in's chunk is the same.
        { "zero", 0 },
    };

    for (const auto& f : forged)
    {
        SCOPED_TRACE (f.name);
        auto bytes = component;
        const auto le = juce::ByteOrder::swapIfBigEndian (f.size);
        std::memcpy (static_cast<char*> (bytes.getData()) + sizeFieldAt, &le, sizeof le);

        plugin->setState (withComponentState (state, bytes));
        EXPECT_EQ (plugin->getText ("tailLength"), "420");
        EXPECT_EQ (plugin->parameterByName ("Bypass", 1)->getValue(), 1.0f);
        EXPECT_EQ (componentStateOf (plugin->getState()), component);
    }

    // The largest size inside the data: the block then starts at the chunk's text, which
    // the wrapper may read as a tree of its own (one without the bypass, which it then
    // switches off), and no room is left for the plug-in's chunk.
    {
        SCOPED_TRACE ("a size reaching exactly the start of the data");
        auto bytes = component;
        const auto le = juce::ByteOrder::swapIfBigEndian (wholeState - identifierSize - 2 * wordSize);
        std::memcpy (static_cast<char*> (bytes.getData()) + sizeFieldAt, &le, sizeof le);
        plugin->setState (withComponentState (state, bytes));
        EXPECT_EQ (plugin->getText ("tailLength"), "420");
        plugin->parameterByName ("Bypass", 1)->setValueNotifyingHost (1.0f);
        EXPECT_EQ (componentStateOf (plugin->getState()), component);
    }

    // A state too short to hold the trailer that its last bytes announce: the size field
    // overlaps the start of the data, or there is no room for the word before the block.
    for (size_t length = identifierSize + wordSize; length < identifierSize + 2 * wordSize; ++length)
    {
        for (const juce::uint64 size : { (juce::uint64) 0, (juce::uint64) 1, (juce::uint64) length })
        {
            SCOPED_TRACE ("a state of " + std::to_string (length) + " bytes declaring " + std::to_string (size));
            juce::MemoryBlock shortState (length - identifierSize - wordSize, true);
            const auto le = juce::ByteOrder::swapIfBigEndian (size);
            shortState.append (&le, sizeof le);
            shortState.append ("JUCEPrivateData", identifierSize);

            plugin->setState (withComponentState (state, shortState));
            EXPECT_EQ (plugin->getText ("tailLength"), "420");
            EXPECT_EQ (plugin->parameterByName ("Bypass", 1)->getValue(), 1.0f);
            EXPECT_EQ (componentStateOf (plugin->getState()), component);
        }
    }

    // A trailer whose size is right is still read: a state saved with bypass off
    // switches it off again.
    plugin->parameterByName ("Bypass", 1)->setValueNotifyingHost (0.0f);
    const auto bypassOff = plugin->getState();
    plugin->parameterByName ("Bypass", 1)->setValueNotifyingHost (1.0f);
    plugin->setState (bypassOff);
    EXPECT_EQ (plugin->parameterByName ("Bypass", 1)->getValue(), 0.0f);
}
