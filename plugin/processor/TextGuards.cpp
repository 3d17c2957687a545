#include "TextGuards.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace TextGuards
{
//==============================================================================
int leadingInteger (juce::String::CharPointerType s) noexcept
{
    // The framework reads a UTF-8 text's integer with atoi, whose result is undefined
    // once the number leaves the int range (in practice it wraps: "4294969348" reads as
    // 2052, which is not what the text says).
    constexpr juce::int64 beyondIntRange = (juce::int64) std::numeric_limits<int>::max() + 1;

    auto isCSpace = [] (juce::juce_wchar c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (isCSpace (*s))
        ++s;

    const bool negative = *s == '-';
    if (negative || *s == '+')
        ++s;

    juce::int64 value = 0;
    for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
        value = std::min (value * 10 + (juce::int64) (c - '0'), beyondIntRange);

    if (negative)
        return (int) -value;
    return (int) std::min (value, beyondIntRange - 1);
}

bool decimalExponentOverflows (juce::String::CharPointerType t, double& meant) noexcept
{
    t = t.findEndOfWhitespace();
    bool negative = false;
    if (*t == '-')
    {
        negative = true;
        ++t;
    }
    else if (*t == '+')
    {
        ++t;
    }

    bool anyDigit = false, point = false;
    for (;;)
    {
        const auto c = *t;
        if (c >= '0' && c <= '9')
            anyDigit = true;
        else if (c == '.' && ! point)
            point = true;
        else
            break;
        ++t;
    }

    // Without a digit the reader gives 0 before it looks for an exponent.
    if (! anyDigit || (*t != 'e' && *t != 'E'))
        return false;

    ++t;
    bool negativeExponent = false;
    if (*t == '-')
    {
        negativeExponent = true;
        ++t;
    }
    else if (*t == '+')
    {
        ++t;
    }

    juce::int64 exponent = 0;
    for (auto c = *t; c >= '0' && c <= '9'; c = *++t)
    {
        exponent = exponent * 10 + (juce::int64) (c - '0');
        if (exponent > maxDecimalExponent)
        {
            constexpr auto inf = std::numeric_limits<double>::infinity();
            meant = negativeExponent ? (negative ? -0.0 : 0.0) : (negative ? -inf : inf);
            return true;
        }
    }

    return false;
}

double readDouble (const juce::String& text) noexcept
{
    double meant = 0.0;
    if (decimalExponentOverflows (text.getCharPointer(), meant))
        return meant;
    return text.getDoubleValue();
}

int toInt (const juce::var& value) noexcept
{
    if (value.isString())
        return leadingInteger (value.toString());

    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        if (std::isnan (d))
            return 0;
        if (d >= 2147483648.0)
            return std::numeric_limits<int>::max();
        if (d <= -2147483649.0)
            return std::numeric_limits<int>::min();
        return (int) d;
    }

    if (value.isInt64())
        return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max(),
                                                static_cast<juce::int64> (value));

    return static_cast<int> (value);
}

double toDouble (const juce::var& value) noexcept
{
    if (value.isString())
        return readDouble (value.toString());
    return static_cast<double> (value);
}

bool toBool (const juce::var& value) noexcept
{
    if (value.isString())
    {
        const auto text = value.toString();
        const auto trimmed = text.trim();
        return leadingInteger (text) != 0
            || trimmed.equalsIgnoreCase ("true")
            || trimmed.equalsIgnoreCase ("yes");
    }
    return static_cast<bool> (value);
}

namespace
{
    // Halfway between the largest float and 2^128: from here on IEEE rounding gives infinity.
    constexpr double floatOverflowThreshold = 0x1.ffffffp+127;
}

float narrowToFloat (double value) noexcept
{
    if (std::isnan (value))
        return std::numeric_limits<float>::quiet_NaN();
    if (std::abs (value) >= floatOverflowThreshold)
        return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    if (std::abs (value) > (double) std::numeric_limits<float>::max())
        return value > 0.0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return (float) value;
}

bool roundsToFiniteFloat (double value) noexcept
{
    return std::isfinite (value) && std::abs (value) < floatOverflowThreshold;
}

//==============================================================================
bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept
{
    for (size_t i = 0; i < numBytes;)
    {
        const auto b = (juce::uint8) bytes[i];
        if (b == 0)
            break;

        const size_t extra = b < 0x80 ? 0 : (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : (b & 0xf8) == 0xf0 ? 3 : 4;
        if (extra == 4 || numBytes - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
            if (((juce::uint8) bytes[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }
    return true;
}

//==============================================================================
namespace
{
    using CharPointer = juce::String::CharPointerType;

    // Follows the framework's XML reader through the text, moving exactly as it moves
    // (white space, comments, processing instructions, quoted values, character
    // references, closing tags) but building nothing. It keeps three things the reader
    // does not: how deep the elements nest, how much the reader would copy and search
    // on the way, and whether it meets one of the few inputs the reader cannot take.
    class XmlReaderWalk
    {
    public:
        explicit XmlReaderWalk (const juce::String& text) : input (text.getCharPointer()) {}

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
                    case Tag::closed: break;
                    case Tag::open:
                        if (++depth > maxNestingDepth)
                            refuse();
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
            // The reader appends each piece of the value to a string that it copies
            // whole on every append.
            juce::int64 length = 0;
            const auto quote = readNextChar();

            while (safe && ! outOfData)
            {
                const auto c = readNextChar();
                if (c == quote)
                    return;
                --input;

                if (c == '&')
                {
                    length += juce::jmax (1, readEntity().length());
                    spend (length);
                    continue;
                }

                for (auto start = input;;)
                {
                    const auto character = *input;
                    if (character == quote || character == '&')
                    {
                        length += input - start;
                        spend (length);
                        if (character == quote)
                        {
                            ++input;
                            return;
                        }
                        break;
                    }
                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }
                    ++input;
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

        // The reader's own search, with the characters it passes counted.
        int search (const char* ascii)
        {
            const auto found = input.indexOf (juce::CharPointer_ASCII (ascii));
            spend (found >= 0 ? found : (juce::int64) (input.findTerminatingNull().getAddress() - input.getAddress()));
            return found;
        }

        void spend (juce::int64 characters)
        {
            work += characters;
            if (work > maxXmlReaderWork)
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
        bool outOfData = false, safe = true;
        juce::int64 work = 0;
    };
}

bool isSafeXmlText (const juce::String& text)
{
    return XmlReaderWalk (text).isSafe();
}

//==============================================================================
namespace
{
    // Walks the JSON text as far as strings, brackets and numbers go: enough to find
    // the inputs that make the framework's parser recurse out of stack, step past the
    // end of the text or overflow its number arithmetic. Everything else is left to the
    // parser, which reports its own errors.
    class JsonHazardScan
    {
    public:
        explicit JsonHazardScan (const juce::String& text) : cur (text.getCharPointer()) {}

        bool isSafe()
        {
            int depth = 0;
            for (;;)
            {
                const auto c = *cur;
                if (c == 0)
                    return true;

                if (c == '"' || c == '\'')
                {
                    skipString (c);
                }
                else if (c == '[' || c == '{')
                {
                    if (++depth > maxNestingDepth)
                        return false;
                    ++cur;
                }
                else if (c == ']' || c == '}')
                {
                    --depth;
                    ++cur;
                }
                else if (c == '-')
                {
                    // The parser takes the character after a minus sign (and any white
                    // space) as the first digit without looking at it: at the end of the
                    // text that steps past it, and anything else counts with its code.
                    cur = (cur + 1).findEndOfWhitespace();
                    if (cur.isEmpty())
                        return false;
                    const auto first = (juce::int64) cur.getAndAdvance() - '0';
                    if (! skipNumber (first))
                        return false;
                }
                else if (isDigit (c))
                {
                    ++cur;
                    if (! skipNumber ((juce::int64) c - '0'))
                        return false;
                }
                else
                {
                    ++cur;
                }
            }
        }

    private:
        static bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

        void skipString (juce::juce_wchar quote)
        {
            for (++cur;;)
            {
                const auto c = *cur;
                if (c == 0)
                    return;
                ++cur;
                if (c == quote)
                    return;
                if (c == '\\' && ! cur.isEmpty())
                    ++cur;
            }
        }

        // The parser gathers the integer digits in a signed 64-bit number and, for a
        // fraction or an exponent, reads the number again with the framework's decimal
        // reader, which gathers the exponent in an int.
        bool skipNumber (juce::int64 value)
        {
            constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
            constexpr auto int64Min = std::numeric_limits<juce::int64>::min();

            for (; isDigit (*cur); ++cur)
            {
                const auto digit = (juce::int64) (*cur - '0');
                if (value > (int64Max - digit) / 10 || value < int64Min / 10)
                    return false;
                value = value * 10 + digit;
            }

            if (*cur == '.')
                for (++cur; isDigit (*cur); ++cur) {}

            if (*cur != 'e' && *cur != 'E')
                return true;

            ++cur;
            if (*cur == '+' || *cur == '-')
                ++cur;

            for (juce::int64 exponent = 0; isDigit (*cur); ++cur)
            {
                exponent = exponent * 10 + (juce::int64) (*cur - '0');
                if (exponent > maxDecimalExponent)
                    return false;
            }
            return true;
        }

        CharPointer cur;
    };
}

bool isSafeJsonText (const juce::String& text)
{
    return JsonHazardScan (text).isSafe();
}
} // namespace TextGuards
