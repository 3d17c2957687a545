#include "TextGuardsUtf8.h"

#include <juce_core/juce_core.h>

namespace TextGuards
{
bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept
{
    // The smallest code point each sequence length may carry: anything below it is an
    // overlong form, which the framework decodes to a character the raw bytes hide.
    constexpr juce::uint32 smallestOfLength[] = { 0, 0x80, 0x800, 0x10000 };

    for (size_t i = 0; i < numBytes;)
    {
        const auto b = (juce::uint8) bytes[i];
        if (b == 0)
            break;

        const size_t extra = b < 0x80 ? 0 : (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : (b & 0xf8) == 0xf0 ? 3 : 4;
        if (extra == 4 || numBytes - i <= extra)
            return false;

        auto codePoint = (juce::uint32) (b & (0x7f >> extra));
        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = (juce::uint8) bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if (codePoint < smallestOfLength[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}
} // namespace TextGuards
