#include "TextGuardsXml.h"
#include "TextGuards.h"

#include <cstring>

namespace TextGuards
{
namespace
{
    using CharPointer = juce::String::CharPointerType;

    // Follows the framework's XML reader through the text, moving exactly as it moves
    // (white space, comments, processing instructions, quoted values, character
    // references, closing tags) but building nothing. It keeps three things the reader
    // does not: how deep the elements nest, how much the reader would search on the
    // way, and whether it meets one of the few inputs the reader cannot take.
    class XmlReaderWalk
    {
    public:
        explicit XmlReaderWalk (const juce::String& text)
            : input (text.getCharPointer()), end (text.getCharPointer().findTerminatingNull().getAddress()) {}

        bool isSafe()
        {
            if (input.isEmpty())
                return true;

            skipNextWhiteSpace();
            if (input.compareUpTo (juce::CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                const auto headerEnd = search ("?>");
                if (headerEnd < 0)
                    return safe;
                input += headerEnd + 2;
                skipNextWhiteSpace();
            }

            if (! skipDocumentType())
                return safe;

            if (readStartTag() == Tag::open)
                readContent();

            return safe;
        }

    private:
        enum class Tag { none, closed, open };

        // The document type's text, as the reader delimits it. Its entity definitions
        // live in a bracketed internal subset, which the reader expands recursively and
        // without bound; a declaration without one (a name, an external identifier) is
        // harmless. False when the reader would give up here.
        bool skipDocumentType()
        {
            if (input.compareUpTo (juce::CharPointer_ASCII ("<!DOCTYPE"), 9) != 0)
                return true;

            input += 9;
            for (int n = 1; n > 0;)
            {
                const auto c = readNextChar();
                if (outOfData)
                    return false;
                if (c == '[')
                    return refuse();
                n += c == '<' ? 1 : c == '>' ? -1 : 0;
            }
            return true;
        }

        Tag readStartTag()
        {
            skipNextWhiteSpace();
            if (outOfData || *input != '<')
                return Tag::none;

            ++input;
            auto endOfToken = findEndOfToken (input);
            if (endOfToken == input)
            {
                skipNextWhiteSpace();
                endOfToken = findEndOfToken (input);
                if (endOfToken == input)
                    return Tag::none;
            }
            input = endOfToken;

            while (safe)
            {
                skipNextWhiteSpace();
                const auto c = *input;

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    return Tag::closed;
                }
                if (c == '>')
                {
                    ++input;
                    return Tag::open;
                }
                if (! isIdentifierChar (c))
                    return Tag::closed;

                input = findEndOfToken (input);
                skipNextWhiteSpace();
                if (readNextChar() != '=')
                    return Tag::closed;

                skipNextWhiteSpace();
                if (*input != '"' && *input != '\'')
                    return Tag::closed;
                readQuotedString();
            }
            return Tag::closed;
        }

        // The children of every open element, with the nesting kept as a count instead
        // of the reader's recursion.
        void readContent()
        {
            int depth = 1;
            while (safe && depth > 0)
            {
                skipNextWhiteSpace();
                if (outOfData)
                {
                    --depth;
                    continue;
                }

                if (*input != '<')
                {
                    if (! readText())
                        --depth;
                    continue;
                }

                if (input[1] == '/')
                {
                    const auto closeTag = search (">");
                    if (closeTag >= 0)
                        input += closeTag + 1;
                    --depth;
                    continue;
                }

                if (input[1] == '!' && (input + 2).compareUpTo (juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;
                    const auto end = search ("]]>");
                    if (end < 0)
                    {
                        outOfData = true;
                        --depth;
                        continue;
                    }
                    input += end + 3;
                    continue;
                }

                switch (readStartTag())
                {
                    case Tag::none:   --depth; break;
                    case Tag::closed: countElement (depth + 1); break;
                    case Tag::open:
                        if (++depth > maxNestingDepth)
                            refuse();
                        countElement (depth);
                        break;
                }
            }
        }

        // A run of text up to the next tag; false where the reader ends the element.
        bool readText()
        {
            while (safe)
            {
                const auto c = *input;
                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        const auto closeComment = search ("-->");
                        if (closeComment < 0)
                        {
                            outOfData = true;
                            return false;
                        }
                        input += closeComment + 3;
                        continue;
                    }
                    return true;
                }
                if (c == 0)
                {
                    outOfData = true;
                    return false;
                }
                if (c == '&')
                {
                    // An unknown reference in text stands for its own name, and a name
                    // that starts with markup is read as elements: nesting that the
                    // text does not show.
                    if (const auto name = readEntity(); name.length() > 1 && name[0] == '<')
                        refuse();
                    continue;
                }
                while (*input != '<' && *input != '&' && *input != 0)
                    ++input;
            }
            return false;
        }

        void readQuotedString()
        {
            const auto quote = readNextChar();
            while (safe && ! outOfData)
            {
                const auto c = readNextChar();
                if (c == quote)
                    return;
                if (c == '&')
                {
                    --input;
                    readEntity();
                }
            }
        }

        // Moves past a reference as the reader does; gives the name of an unknown one.
        juce::String readEntity()
        {
            ++input;

            for (auto* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int) std::strlen (known);
                if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (known), length) == 0)
                {
                    input += length;
                    return {};
                }
            }

            if (*input == '#')
            {
                ++input;
                if (*input == 'x' || *input == 'X')
                {
                    ++input;
                    for (int numChars = 0; input[0] != ';'; ++input)
                        if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                            break;

                    // The reader steps over the character that ended the digits, even
                    // when it is the end of the text.
                    if (*input == 0)
                        refuse();
                    else
                        ++input;
                }
                else if (input[0] >= '0' && input[0] <= '9')
                {
                    for (int numChars = 0;; ++input)
                    {
                        if (input[0] == 0)
                            return {};
                        if (input[0] == ';' || ++numChars > 12)
                            break;
                    }
                    ++input;
                }
                return {};
            }

            const auto closingSemiColon = search (";");
            if (closingSemiColon < 0)
            {
                outOfData = true;
                return {};
            }

            const auto name = juce::String (input, (size_t) closingSemiColon);
            input += closingSemiColon + 1;
            return name;
        }

        void skipNextWhiteSpace()
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();
                if (input.isEmpty())
                {
                    outOfData = true;
                    return;
                }

                if (*input == '<' && input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto closeComment = search ("-->");
                    if (closeComment < 0)
                    {
                        outOfData = true;
                        return;
                    }
                    input += closeComment + 3;
                    continue;
                }

                if (*input == '<' && input[1] == '?')
                {
                    input += 2;
                    const auto closeBracket = search ("?>");
                    if (closeBracket < 0)
                    {
                        outOfData = true;
                        return;
                    }
                    input += closeBracket + 2;
                    continue;
                }

                return;
            }
        }

        juce::juce_wchar readNextChar()
        {
            const auto c = input.getAndAdvance();
            if (c == 0)
            {
                outOfData = true;
                --input;
            }
            return c;
        }

        // The reader's own search, with the characters it passes counted (as bytes where
        // it searches to the end in vain). A run of ampersands without a semicolon makes
        // the reader search for one again and again; the walk remembers where the first
        // search failed instead, since the input only moves forward.
        int search (const char* ascii)
        {
            const bool semicolon = std::strcmp (ascii, ";") == 0;
            if (! (semicolon && noSemicolonAfter != nullptr && input.getAddress() >= noSemicolonAfter))
            {
                if (const auto found = input.indexOf (juce::CharPointer_ASCII (ascii)); found >= 0)
                {
                    spendSearching (found);
                    return found;
                }
                if (semicolon)
                    noSemicolonAfter = input.getAddress();
            }

            spendSearching (end - input.getAddress());
            return -1;
        }

        void countElement (int depth)
        {
            if (depth <= 2)
                return;
            depthTotal += depth;
            if (depthTotal > maxXmlElementDepthTotal)
                refuse();
        }

        void spendSearching (juce::int64 characters)
        {
            searched += characters;
            if (searched > maxXmlReaderSearch)
                refuse();
        }

        bool refuse()
        {
            safe = false;
            return false;
        }

        static bool isIdentifierChar (juce::juce_wchar c) noexcept
        {
            if (c < 128)
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || c == '_' || c == '-' || c == ':' || c == '.';
            return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
        }

        static CharPointer findEndOfToken (CharPointer p) noexcept
        {
            while (isIdentifierChar (*p))
                ++p;
            return p;
        }

        CharPointer input;
        const char* const end;
        const char* noSemicolonAfter = nullptr;
        bool outOfData = false, safe = true;
        juce::int64 searched = 0, depthTotal = 0;
    };
}

bool isSafeXmlText (const juce::String& text)
{
    return XmlReaderWalk (text).isSafe();
}
} // namespace TextGuards
