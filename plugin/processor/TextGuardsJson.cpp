#include "TextGuardsJson.h"
#include "TextGuards.h"

#include <limits>

namespace TextGuards
{
namespace
{
    using CharPointer = juce::String::CharPointerType;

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
