#include "TextGuardsUtf8.h"

#include <juce_core/juce_core.h>

namespace TextGuards
{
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
} // namespace TextGuards
