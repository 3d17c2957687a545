// The chunk writer against the framework's own: the same bytes as
// copyXmlToBinary (createXml) for trees that exercise every rule of the framework's
// writer: escaping, binary values, repeated names, nesting and value types.

#include "StateXmlWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
    juce::MemoryBlock frameworksChunk (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    juce::MemoryBlock writersChunk (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block ("stale contents", 14);
        StateXmlWriter::writeChunk (tree, block);
        return block;
    }

    juce::String everyCharacterUpTo (int last)
    {
        juce::String text;
        for (int c = 1; c <= last; ++c)
            text << juce::String::charToString ((juce::juce_wchar) c);
        return text + juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80\xe2\x82\xac"));
    }
}

TEST (StateXmlWriter, WritesTheFrameworksBytes)
{
    const juce::Identifier id ("id"), value ("value");

    struct Case { const char* name; std::function<juce::ValueTree()> make; };
    const std::vector<Case> cases = {
        { "empty root", [] { return juce::ValueTree ("PARAMETERS"); } },
        { "value types", [] {
              juce::ValueTree t ("PARAMETERS");
              t.setProperty ("b", true, nullptr);
              t.setProperty ("i", -7, nullptr);
              t.setProperty ("l", (juce::int64) 1 << 40, nullptr);
              t.setProperty ("d", 0.1, nullptr);
              t.setProperty ("big", -1.0e300, nullptr);
              t.setProperty ("s", "text", nullptr);
              t.setProperty ("empty", juce::var(), nullptr);
              return t; } },
        { "every character in a value", [] {
              juce::ValueTree t ("PARAMETERS");
              t.setProperty ("all", everyCharacterUpTo (0x17f), nullptr);
              return t; } },
        { "binary values", [] {
              juce::ValueTree t ("PARAMETERS");
              t.setProperty ("blob", juce::var (juce::MemoryBlock ("\x01\x02\xff", 3)), nullptr);
              t.setProperty ("none", juce::var (juce::MemoryBlock()), nullptr);
              return t; } },
        { "nested children in order", [&] {
              juce::ValueTree t ("PARAMETERS");
              for (int i = 0; i < 5; ++i)
              {
                  juce::ValueTree child ("PARAM");
                  child.setProperty (id, "p" + juce::String (i), nullptr);
                  child.setProperty (value, i * 0.5, nullptr);
                  if (i == 2)
                      child.appendChild (juce::ValueTree ("INNER").setProperty ("x", "<&>", nullptr), nullptr);
                  t.appendChild (child, nullptr);
              }
              return t; } },
        { "many properties", [] {
              juce::ValueTree t ("PARAMETERS");
              for (int i = 0; i < 200; ++i)
                  t.setProperty ("k" + juce::String (i), i, nullptr);
              return t; } },
    };

    for (const auto& c : cases)
    {
        const auto tree = c.make();
        EXPECT_EQ (writersChunk (tree), frameworksChunk (tree)) << c.name << "\n"
            << writersChunk (tree).toString() << "\n" << frameworksChunk (tree).toString();
    }
}

// A chunk may repeat an attribute, and a binary value's attribute may share its name
// with a text attribute. The tree reads the first value of a name, so that is the value
// written, once, in the name's first place (the framework would write the last value,
// and its chunk would restore into another state). Few and many attributes take
// different ways to find repeats.
TEST (StateXmlWriter, RepeatedNamesAreWrittenOnceWithTheValueTheTreeReads)
{
    for (const int extra : { 0, 40 })
    {
        std::string text = "<?xml version=\"1.0\"?> <PARAMETERS a=\"1\" base64:c=\"2.AAA\" b=\"2\" a=\"3\"";
        std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS a=\"1\" base64:c=\"2.AAA\" b=\"2\"";
        for (int i = 0; i < extra; ++i)
        {
            text += " k" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
            expected += " k" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        }
        text += " base64:c=\"text\" b=\"4\"><PARAM id=\"x\" id=\"y\"/></PARAMETERS>";
        expected += "><PARAM id=\"x\"/></PARAMETERS>";

        const auto tree = juce::ValueTree::fromXml (text);
        ASSERT_TRUE (tree.isValid());
        EXPECT_EQ (tree.getProperty ("a").toString(), "1");

        const auto chunk = writersChunk (tree);
        EXPECT_EQ (std::string (static_cast<const char*> (chunk.getData()) + 8, chunk.getSize() - 9), expected) << extra;
    }
}
