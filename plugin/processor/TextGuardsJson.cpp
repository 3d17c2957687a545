#include "TextGuardsJson.h"
#include "TextGuards.h"

#include <cstring>
#include <limits>
#include <vector>

namespace TextGuards
{
namespace
{
    using CharPointer = juce::String::CharPointerType;

    // Walks the JSON text as far as strings, brackets, colons and numbers go: enough to
    // find the inputs that make the framework's parser recurse out of stack, step past
    // the end of the text, overflow its number arithmetic or spend long on a crowd of
    // members. Everything else is left to the parser, which reports its own errors.
    class JsonHazardScan
    {
    public:
        explicit JsonHazardScan (const juce::String& text) : cur (text.getCharPointer()) {}

        // The digits of each exponent too long for the parser, in the text's bytes.
        struct Run
        {
            const char* start;
            const char* end;
        };
        std::vector<Run> longExponents;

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
                else if (c == '[' || c == '{' || c == ':')
                {
                    if (++entries > maxJsonEntries || (c != ':' && ++depth > maxNestingDepth))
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

            // An exponent beyond maxDecimalExponent means zero or infinity, and so does
            // maxDecimalExponent itself, which the reader's int holds: its digits are
            // written over the run's last ones, zeros before them, so the text keeps its
            // length and the parser's positions stay true.
            const auto digits = cur.getAddress();
            juce::int64 exponent = 0;
            for (; isDigit (*cur); ++cur)
                exponent = juce::jmin (exponent * 10 + (juce::int64) (*cur - '0'), maxDecimalExponent + 1);

            if (exponent > maxDecimalExponent)
                longExponents.push_back ({ digits, cur.getAddress() });
            return true;
        }

        CharPointer cur;
        int entries = 0;
    };
}

std::optional<juce::String> readableJsonText (const juce::String& text)
{
    JsonHazardScan scan (text);
    if (! scan.isSafe())
        return {};
    if (scan.longExponents.empty())
        return text;

    const auto limit = juce::String (maxDecimalExponent);
    juce::MemoryOutputStream out;
    const char* done = text.toRawUTF8();
    for (const auto& run : scan.longExponents)
    {
        out.write (done, (size_t) (run.start - done));
        const auto length = (size_t) (run.end - run.start);
        out.writeRepeatedByte ('0', length - (size_t) limit.length());
        out << limit;
        done = run.end;
    }
    out.write (done, std::strlen (done));
    return out.toUTF8();
}
} // namespace TextGuards
