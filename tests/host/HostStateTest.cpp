// The saved state as a host stores it: the framework's host hands out its own XML with
// the component state (the plug-in's chunk followed by the wrapper's trailer ending in
// "JUCEPrivateData") as base-64 text in an "IComponent" element.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace quorvane_host;

namespace
{
    juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());
        return component;
    }

    juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* element = xml->getChildByName ("IComponent");
        element->deleteAllTextElements();
        element->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    // The plug-in's chunk at the start of a component state: magic, length L, L bytes, 0.
    size_t chunkSizeOf (const juce::MemoryBlock& component)
    {
        if (component.getSize() < 9)
            return 0;
        return (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4) + 9;
    }

    std::unique_ptr<juce::XmlElement> chunkXmlOf (const juce::MemoryBlock& component)
    {
        return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) chunkSizeOf (component));
    }

    // The component state with the chunk replaced and the wrapper's trailer kept.
    juce::MemoryBlock withChunk (const juce::MemoryBlock& component, const juce::MemoryBlock& chunk)
    {
        const auto oldChunk = chunkSizeOf (component);
        juce::MemoryBlock result (chunk);
        result.append (static_cast<const char*> (component.getData()) + oldChunk, component.getSize() - oldChunk);
        return result;
    }

    juce::MemoryBlock editedChunk (const juce::MemoryBlock& component, const std::function<void (juce::XmlElement&)>& edit)
    {
        auto xml = chunkXmlOf (component);
        edit (*xml);
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
        return chunk;
    }

    // A profile that differs in every bin, as the framework's base-64 text of its bytes.
    juce::String profileText()
    {
        juce::MemoryBlock block (2052, true);
        for (int k = 0; k < 513; ++k)
        {
            const float v = 1.0e-3f * (float) (k * k + 1);
            juce::uint32 bits = 0;
            std::memcpy (&bits, &v, 4);
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (static_cast<char*> (block.getData()) + 4 * k, &bits, 4);
        }
        return block.toBase64Encoding();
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
    const auto text = profileText();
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
