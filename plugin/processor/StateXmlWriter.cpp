#include "StateXmlWriter.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{
    // The characters the framework's XML writer puts into an attribute value as they
    // are; every other one becomes a reference.
    bool isWrittenAsIs (juce::uint32 c) noexcept
    {
        if (c >= 128)
            return false;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        for (const char* p = " .,;:-()_+=?!$#@[]/|*%~{}'\\"; *p != 0; ++p)
            if ((juce::uint32) *p == c)
                return true;
        return false;
    }

    void writeAttributeValue (juce::OutputStream& out, const juce::String& text)
    {
        for (auto t = text.getCharPointer();;)
        {
            const auto c = (juce::uint32) t.getAndAdvance();
            if (c == 0)
                return;

            if (isWrittenAsIs (c))
            {
                out.writeByte ((char) c);
                continue;
            }

            switch (c)
            {
                case '&': out << "&amp;"; break;
                case '"': out << "&quot;"; break;
                case '>': out << "&gt;"; break;
                case '<': out << "&lt;"; break;
                default:  out << "&#" << (int) c << ';'; break;
            }
        }
    }

    struct Attribute
    {
        juce::String name, value;
    };

    // Beyond this many attributes, repeated names are found through a hash table.
    constexpr int attributesSearchedInPlace = 16;

    // The tree's own serial form hands out each element's properties in order, which
    // the tree itself only does by searching for every name again.
    class TreeStream
    {
    public:
        explicit TreeStream (const juce::ValueTree& tree)
        {
            juce::MemoryOutputStream out (serial, false);
            tree.writeToStream (out);
        }

        void writeRootElement (juce::OutputStream& out)
        {
            juce::MemoryInputStream in (serial, false);
            writeElement (in, out);
        }

    private:
        // The element's attributes as the framework sets them from the properties: a
        // binary value as base-64 text under "base64:" and its name, everything else as
        // its text. A name met again (a restored chunk may repeat an attribute) is
        // written once, with its first value: the one the tree reads for that name. The
        // framework writes the last value, and its chunk then restores differently.
        std::vector<Attribute> readAttributes (juce::InputStream& in)
        {
            const auto numProperties = juce::jmax (0, in.readCompressedInt());
            std::vector<Attribute> attributes;
            attributes.reserve ((size_t) numProperties);
            placeOf.clear();
            useTable = numProperties > attributesSearchedInPlace;

            for (int i = 0; i < numProperties; ++i)
            {
                Attribute attribute;
                const auto propertyName = in.readString();
                const auto value = juce::var::readFromStream (in);
                if (const auto* block = value.getBinaryData())
                {
                    attribute.name = "base64:" + propertyName;
                    attribute.value = block->toBase64Encoding();
                }
                else
                {
                    attribute.name = propertyName;
                    attribute.value = value.toString();
                }

                if (findPlace (attributes, attribute.name) == attributes.size())
                    attributes.push_back (std::move (attribute));
            }
            return attributes;
        }

        // The place of an attribute already set under this name, or the end.
        size_t findPlace (const std::vector<Attribute>& attributes, const juce::String& name)
        {
            if (useTable)
                return placeOf.emplace (name, attributes.size()).first->second;

            for (size_t i = 0; i < attributes.size(); ++i)
                if (attributes[i].name == name)
                    return i;
            return attributes.size();
        }

        void writeElement (juce::InputStream& in, juce::OutputStream& out)
        {
            const auto type = in.readString();
            out.writeByte ('<');
            out << type;

            for (const auto& attribute : readAttributes (in))
            {
                out.writeByte (' ');
                out << attribute.name;
                out.write ("=\"", 2);
                writeAttributeValue (out, attribute.value);
                out.writeByte ('"');
            }

            const auto numChildren = juce::jmax (0, in.readCompressedInt());
            if (numChildren == 0)
            {
                out.write ("/>", 2);
                return;
            }

            out.writeByte ('>');
            for (int i = 0; i < numChildren; ++i)
                writeElement (in, out);
            out.write ("</", 2);
            out << type;
            out.writeByte ('>');
        }

        juce::MemoryBlock serial;
        std::unordered_map<juce::String, size_t> placeOf;
        bool useTable = false;
    };
}

void StateXmlWriter::writeChunk (const juce::ValueTree& tree, juce::MemoryBlock& destData)
{
    {
        juce::MemoryOutputStream out (destData, false);
        out.writeInt (static_cast<int> (chunkMagic));
        out.writeInt (0);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
        TreeStream (tree).writeRootElement (out);
        out.writeByte (0);
    }

    // The length field counts the text alone: the block less header and zero byte.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) destData.getSize() - 9);
    std::memcpy (static_cast<char*> (destData.getData()) + 4, &length, sizeof length);
}
