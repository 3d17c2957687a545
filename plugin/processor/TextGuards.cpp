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
    // The framework's reader multiplies the exponent by ten per digit in an int.
    constexpr juce::int64 exponentLimit = 1000000000;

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
        if (exponent > exponentLimit)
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
namespace
{
    // Offset of the first byte that does not belong to a complete UTF-8 sequence, or the
    // offset of the first zero byte (or numBytes) when there is none.
    size_t findUtf8Fault (const char* bytes, size_t numBytes, bool& valid) noexcept
    {
        size_t i = 0;
        while (i < numBytes)
        {
            const auto b = (juce::uint8) bytes[i];
            if (b == 0)
                break;

            if (b < 0x80)
            {
                ++i;
                continue;
            }

            const int extra = (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : (b & 0xf8) == 0xf0 ? 3 : -1;
            if (extra < 0 || numBytes - i <= (size_t) extra)
            {
                valid = false;
                return i;
            }

            for (int k = 1; k <= extra; ++k)
            {
                if (((juce::uint8) bytes[i + (size_t) k] & 0xc0) != 0x80)
                {
                    valid = false;
                    return i;
                }
            }

            i += (size_t) extra + 1;
        }

        valid = true;
        return i;
    }
}

bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept
{
    bool valid = true;
    findUtf8Fault (bytes, numBytes, valid);
    return valid;
}

//==============================================================================
namespace
{
    // Walks the XML text's UTF-8 bytes up to the first zero, where the reader stops.
    // Every character with a meaning in the markup is ASCII, and the bytes of a
    // multi-byte character are all above 127, so looking at bytes is looking at
    // characters, without a copy of a text that may be large.
    class XmlCursor
    {
    public:
        explicit XmlCursor (const juce::String& text)
            : bytes (text.toRawUTF8()), size (text.getNumBytesAsUTF8())
        {
        }

        juce::juce_wchar at (size_t offset = 0) const noexcept
        {
            return index + offset < size ? (juce::juce_wchar) (juce::uint8) bytes[index + offset] : 0;
        }

        bool startsWith (const char* ascii) const noexcept
        {
            for (size_t k = 0; ascii[k] != 0; ++k)
                if (at (k) != (juce::juce_wchar) (juce::uint8) ascii[k])
                    return false;
            return true;
        }

        // Moves past the next occurrence of the ASCII terminator; false when there is none.
        bool skipPast (const char* terminator) noexcept
        {
            for (; index < size; ++index)
            {
                if (startsWith (terminator))
                {
                    index += std::strlen (terminator);
                    return true;
                }
            }
            return false;
        }

        void skipSpace() noexcept
        {
            while (isSpace (at()))
                ++index;
        }

        bool skipName() noexcept
        {
            if (! isNameChar (at()))
                return false;
            while (isNameChar (at()))
                ++index;
            return true;
        }

        // One character reference after '&': the five named ones (in any case, as the
        // reader accepts them) or a decimal or hexadecimal one the reader can take.
        bool skipReference() noexcept
        {
            ++index;
            for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = std::strlen (name);
                bool same = true;
                for (size_t k = 0; k < length && same; ++k)
                {
                    const auto c = at (k);
                    const auto lower = (juce::juce_wchar) name[k];
                    same = c == lower || (lower >= 'a' && lower <= 'z' && c == lower - ('a' - 'A'));
                }
                if (same)
                {
                    index += length;
                    return true;
                }
            }

            if (at() != '#')
                return false;
            ++index;

            const bool hex = at() == 'x' || at() == 'X';
            if (hex)
                ++index;

            const size_t maxDigits = hex ? 8 : 12;
            size_t digits = 0;
            while (digits <= maxDigits && (hex ? juce::CharacterFunctions::getHexDigitValue (at()) >= 0
                                               : (at() >= '0' && at() <= '9')))
            {
                ++index;
                ++digits;
            }

            if (digits == 0 || digits > maxDigits || at() != ';')
                return false;
            ++index;
            return true;
        }

        static bool isSpace (juce::juce_wchar c) noexcept
        {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n';
        }

        // The reader's name characters, ASCII only.
        static bool isNameChar (juce::juce_wchar c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';
        }

        size_t index = 0;

    private:
        const char* bytes;
        size_t size;
    };

    enum class StartTag { invalid, empty, open };

    StartTag readStartTag (XmlCursor& c)
    {
        // The reader appends an attribute value piece by piece at every reference, and
        // every append walks the whole value so far.
        constexpr juce::int64 appendBudget = juce::int64 (1) << 26;

        ++c.index; // '<'
        if (! c.skipName())
            return StartTag::invalid;

        for (;;)
        {
            c.skipSpace();
            if (c.at() == '/' && c.at (1) == '>')
            {
                c.index += 2;
                return StartTag::empty;
            }
            if (c.at() == '>')
            {
                ++c.index;
                return StartTag::open;
            }
            if (! c.skipName())
                return StartTag::invalid;

            c.skipSpace();
            if (c.at() != '=')
                return StartTag::invalid;
            ++c.index;
            c.skipSpace();

            const auto quote = c.at();
            if (quote != '"' && quote != '\'')
                return StartTag::invalid;
            ++c.index;

            const auto valueStart = c.index;
            juce::int64 references = 0;
            for (;;)
            {
                const auto ch = c.at();
                if (ch == 0)
                    return StartTag::invalid;
                if (ch == quote)
                    break;
                if (ch == '&')
                {
                    if (! c.skipReference())
                        return StartTag::invalid;
                    ++references;
                    continue;
                }
                ++c.index;
            }

            if (references * (juce::int64) (c.index - valueStart) > appendBudget)
                return StartTag::invalid;
            ++c.index; // closing quote
        }
    }
}

bool isSafeXmlText (const juce::String& text)
{
    XmlCursor c (text);

    // Before the document element: space, comments and processing instructions (the
    // declaration among them). A document type declaration is not accepted: the
    // reader's entity expansion can recurse and loop without end.
    for (;;)
    {
        c.skipSpace();
        if (c.startsWith ("<!--"))
        {
            c.index += 4;
            if (! c.skipPast ("-->"))
                return false;
            continue;
        }
        if (c.startsWith ("<?"))
        {
            c.index += 2;
            if (! c.skipPast ("?>"))
                return false;
            continue;
        }
        break;
    }

    if (c.at() != '<')
        return false;

    switch (readStartTag (c))
    {
        case StartTag::invalid: return false;
        case StartTag::empty:   return true;
        case StartTag::open:    break;
    }

    int depth = 1;
    while (depth > 0)
    {
        const auto ch = c.at();
        if (ch == 0)
            return false;

        if (ch == '&')
        {
            if (! c.skipReference())
                return false;
            continue;
        }

        if (ch != '<')
        {
            ++c.index;
            continue;
        }

        if (c.at (1) == '/')
        {
            c.index += 2;
            if (! c.skipName())
                return false;
            c.skipSpace();
            if (c.at() != '>')
                return false;
            ++c.index;
            --depth;
            continue;
        }

        if (c.startsWith ("<!--"))
        {
            c.index += 4;
            if (! c.skipPast ("-->"))
                return false;
            continue;
        }

        if (c.startsWith ("<![CDATA["))
        {
            c.index += 9;
            if (! c.skipPast ("]]>"))
                return false;
            continue;
        }

        if (c.at (1) == '?')
        {
            c.index += 2;
            if (! c.skipPast ("?>"))
                return false;
            continue;
        }

        switch (readStartTag (c))
        {
            case StartTag::invalid: return false;
            case StartTag::empty:   break;
            case StartTag::open:
                if (++depth > maxNestingDepth)
                    return false;
                break;
        }
    }

    return true;
}

//==============================================================================
namespace
{
    using CharPointer = juce::String::CharPointerType;

    // Walks a JSON text exactly as the framework's JSON parser does, with the same
    // character primitives (so locale-dependent white space is judged alike), but keeps
    // its nesting on a heap stack instead of recursing and builds no values. It stops at
    // the first place where the parser would throw (the parser then reports that error
    // itself) or at the first place where the parser would go wrong.
    class JsonScan
    {
    public:
        explicit JsonScan (const juce::String& text) : start (text.getCharPointer()), cur (start) {}

        // Empty when the parser may be run on the text.
        juce::String run()
        {
            skipWhitespace();
            if (matchIf ('{'))
            {
                if (! open ('o'))
                    return hazard;
                next = Next::objectMember;
            }
            else if (matchIf ('['))
            {
                if (! open ('a'))
                    return hazard;
                next = Next::arrayItem;
            }
            else
            {
                return {};
            }

            for (;;)
            {
                switch (next)
                {
                    case Next::objectMember:
                    {
                        skipWhitespace();
                        const auto c = readChar();
                        if (c == '}')
                        {
                            close();
                            break;
                        }
                        bool empty = false;
                        if (c != '"' || ! scanString ('"', empty) || empty)
                            return {};
                        skipWhitespace();
                        if (readChar() != ':')
                            return {};
                        next = Next::value;
                        break;
                    }

                    case Next::objectAfter:
                        skipWhitespace();
                        if (matchIf (','))
                            next = Next::objectMember;
                        else if (matchIf ('}'))
                            close();
                        else
                            return {};
                        break;

                    case Next::arrayItem:
                        skipWhitespace();
                        if (matchIf (']'))
                            close();
                        else if (*cur == 0)
                            return {};
                        else
                            next = Next::value;
                        break;

                    case Next::arrayAfter:
                        skipWhitespace();
                        if (matchIf (','))
                            next = Next::arrayItem;
                        else if (matchIf (']'))
                            close();
                        else
                            return {};
                        break;

                    case Next::afterValue:
                        if (stack.empty())
                            return {};
                        next = stack.back() == 'o' ? Next::objectAfter : Next::arrayAfter;
                        break;

                    case Next::value:
                        if (! scanValue())
                            return hazard;
                        if (stopped)
                            return {};
                        break;
                }
            }
        }

    private:
        enum class Next { value, objectMember, objectAfter, arrayItem, arrayAfter, afterValue };

        // false: a hazard was found (in `hazard`); `stopped`: the parser throws here.
        bool scanValue()
        {
            skipWhitespace();
            const auto origin = cur;
            const auto c = readChar();

            switch (c)
            {
                case '{':
                    if (! open ('o'))
                        return false;
                    next = Next::objectMember;
                    return true;

                case '[':
                    if (! open ('a'))
                        return false;
                    next = Next::arrayItem;
                    return true;

                case '"':
                case '\'':
                {
                    bool empty = false;
                    stopped = ! scanString (c, empty);
                    next = Next::afterValue;
                    return true;
                }

                case '-':
                    skipWhitespace();
                    return scanNumber (true);

                case '0': case '1': case '2': case '3': case '4':
                case '5': case '6': case '7': case '8': case '9':
                    cur = origin;
                    return scanNumber (false);

                case 't': stopped = ! matchString ("rue");  next = Next::afterValue; return true;
                case 'f': stopped = ! matchString ("alse"); next = Next::afterValue; return true;
                case 'n': stopped = ! matchString ("ull");  next = Next::afterValue; return true;

                default:
                    stopped = true;
                    return true;
            }
        }

        bool scanNumber (bool isNegative)
        {
            const auto origin = cur;

            // The parser takes the character after a minus sign as a digit without looking
            // at it; at the end of the text that moves it past the terminating zero.
            if (*cur == 0)
                return fail ("Unexpected end of input in number", cur);

            juce::int64 value = (juce::int64) (cur.getAndAdvance() - '0');

            for (;;)
            {
                const auto lastPos = cur;
                const auto c = readChar();
                const auto digit = ((int) c) - '0';

                if (juce::isPositiveAndBelow (digit, 10))
                {
                    if (__builtin_mul_overflow (value, (juce::int64) 10, &value)
                        || __builtin_add_overflow (value, (juce::int64) digit, &value))
                        return fail ("Number has too many digits", origin);
                    continue;
                }

                if (c == 'e' || c == 'E' || c == '.')
                {
                    cur = origin;
                    double meant = 0.0;
                    if (decimalExponentOverflows (cur, meant))
                        return fail ("Exponent out of range", origin);
                    juce::CharacterFunctions::readDoubleValue (cur);
                    next = Next::afterValue;
                    return true;
                }

                if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
                {
                    cur = lastPos;
                    break;
                }

                stopped = true;
                return true;
            }

            if (isNegative && value == std::numeric_limits<juce::int64>::min())
                return fail ("Number has too many digits", origin);

            next = Next::afterValue;
            return true;
        }

        // false: the parser throws inside the string.
        bool scanString (juce::juce_wchar quote, bool& empty)
        {
            empty = true;
            for (;;)
            {
                auto c = readChar();
                if (c == quote)
                    return true;
                empty = false;

                if (c == '\\')
                {
                    c = readChar();
                    if (c == 'u')
                    {
                        c = 0;
                        for (int i = 4; --i >= 0;)
                        {
                            const auto digitValue = juce::CharacterFunctions::getHexDigitValue (readChar());
                            if (digitValue < 0)
                                return false;
                            c = (juce::juce_wchar) ((c << 4) + static_cast<juce::juce_wchar> (digitValue));
                        }
                    }
                }

                if (c == 0)
                    return false;
            }
        }

        bool open (char kind)
        {
            if ((int) stack.size() >= maxNestingDepth)
                return fail ("Nesting too deep", cur);
            stack.push_back (kind);
            return true;
        }

        void close()
        {
            stack.pop_back();
            next = Next::afterValue;
        }

        bool fail (const char* message, CharPointer location)
        {
            // Line and column counted as the parser counts them for its own errors.
            int line = 1, column = 1;
            for (auto i = start; i < location && ! i.isEmpty(); ++i)
            {
                ++column;
                if (*i == '\n')
                {
                    column = 1;
                    ++line;
                }
            }
            hazard = juce::String (line) + ":" + juce::String (column) + ": error: " + message;
            return false;
        }

        void skipWhitespace()  { cur = cur.findEndOfWhitespace(); }

        // As the parser's readChar, except that it stays on the terminating zero; every
        // read of the parser that meets the end of the text throws at once, bar the one
        // scanNumber checks for.
        juce::juce_wchar readChar()
        {
            if (*cur == 0)
                return 0;
            return cur.getAndAdvance();
        }

        bool matchIf (char c)
        {
            if (*cur == (juce::juce_wchar) c)
            {
                ++cur;
                return true;
            }
            return false;
        }

        bool matchString (const char* t)
        {
            while (*t != 0)
                if (! matchIf (*t++))
                    return false;
            return true;
        }

        CharPointer start, cur;
        std::vector<char> stack;
        Next next = Next::value;
        bool stopped = false;
        juce::String hazard;
    };
}

juce::String findJsonHazard (const juce::String& text)
{
    bool valid = true;
    const auto fault = findUtf8Fault (text.toRawUTF8(), text.getNumBytesAsUTF8(), valid);
    if (! valid)
    {
        // Counted over the well-formed text before the fault, as the parser counts.
        const auto before = juce::String::fromUTF8 (text.toRawUTF8(), (int) fault);
        int line = 1, column = 1;
        for (auto p = before.getCharPointer(); ! p.isEmpty(); ++p)
        {
            ++column;
            if (*p == '\n')
            {
                column = 1;
                ++line;
            }
        }
        return juce::String (line) + ":" + juce::String (column) + ": error: Malformed UTF-8 text";
    }

    return JsonScan (text).run();
}
} // namespace TextGuards
