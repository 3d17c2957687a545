#include "WrapperPrivateData.h"

#include "TextGuardsUtf8.h"

#include <cstdint>
#include <cstring>

namespace WrapperPrivateData
{
namespace
{
    // The value marker bytes of the framework's binary var format.
    enum Marker : std::uint8_t
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8
    };

    // Follows the bytes in the order the framework's reader takes them. Every step either
    // consumes at least one byte or fails, so the walk ends within numBytes steps.
    class Walk
    {
    public:
        Walk (const std::uint8_t* bytes, size_t numBytes) noexcept : next (bytes), left (numBytes) {}

        bool tree (int depth) noexcept
        {
            std::uint32_t numProperties = 0, numChildren = 0;

            if (depth > maxNestingDepth || ! text() || ! count (numProperties))
                return false;

            for (std::uint32_t i = 0; i < numProperties; ++i)
                if (! text() || ! value (depth))
                    return false;

            if (! count (numChildren))
                return false;

            for (std::uint32_t i = 0; i < numChildren; ++i)
                if (! tree (depth + 1))
                    return false;

            return true;
        }

    private:
        const std::uint8_t* next;
        size_t left;
        int entries = 0;

        bool take (size_t n) noexcept
        {
            if (n > left)
                return false;
            next += n;
            left -= n;
            return true;
        }

        // The reader's compressed int: a byte holding the sign and the number of
        // little-endian bytes that follow. The reader stops at a negative count and
        // takes one wider than four bytes as 0 without reading it; the walk would part
        // ways with it there, so both are refused, as are values beyond the int range.
        bool compressedInt (std::uint32_t& result) noexcept
        {
            if (left == 0)
                return false;

            const auto head = *next;
            const size_t width = head & 0x7fu;
            if ((head & 0x80u) != 0 || width > 4 || ! take (1) || width > left)
                return false;

            result = 0;
            for (size_t i = 0; i < width; ++i)
                result |= (std::uint32_t) next[i] << (8 * i);
            take (width);

            return result <= 0x7fffffffu;
        }

        // Every entry takes at least a byte: a count beyond the bytes left fails at once.
        bool count (std::uint32_t& result) noexcept
        {
            if (! compressedInt (result) || result > left || result > (std::uint32_t) (maxEntries - entries))
                return false;
            entries += (int) result;
            return true;
        }

        // A type or a property name: non-empty, ended by a zero byte inside the data.
        bool text() noexcept
        {
            const auto* end = static_cast<const std::uint8_t*> (std::memchr (next, 0, left));
            if (end == nullptr || end == next)
                return false;
            const auto length = (size_t) (end - next);
            return TextGuards::isValidUtf8 (reinterpret_cast<const char*> (next), length) && take (length + 1);
        }

        bool value (int depth) noexcept
        {
            std::uint32_t numBytes = 0;
            if (! compressedInt (numBytes) || numBytes > left)
                return false;
            if (numBytes == 0)
                return true;

            const auto marker = *next;
            take (1);
            const size_t body = numBytes - 1;

            switch (marker)
            {
                case markerInt:       return body == 4 && take (body);
                case markerBoolTrue:
                case markerBoolFalse: return body == 0;
                case markerDouble:
                case markerInt64:     return body == 8 && take (body);
                case markerString:    return TextGuards::isValidUtf8 (reinterpret_cast<const char*> (next), body)
                                             && ! negatesTheSmallestInt (next, body) && take (body);
                case markerArray:     return array (depth + 1, body);
                // Binary data and markers the reader does not know: it takes or skips the
                // declared bytes, which are inside the data.
                case markerBinary:
                default:              return take (body);
            }
        }

        // The wrapper reads its bypass property as a bool, and a text through the
        // framework's integer reading: the digits after a minus sign gathered in an
        // unsigned int, then negated as an int, which is undefined for the smallest int.
        // White space before the sign may be any character the framework counts as such;
        // every non-ASCII character is taken as one here, so no such text slips through.
        static bool negatesTheSmallestInt (const std::uint8_t* text, size_t length) noexcept
        {
            size_t i = 0;
            while (i < length && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13) || text[i] >= 0x80))
                ++i;

            if (i == length || text[i] != '-')
                return false;

            std::uint32_t digits = 0;
            for (++i; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
                digits = digits * 10u + (std::uint32_t) (text[i] - '0');

            return digits == 0x80000000u;
        }

        // The reader ignores an array's declared size and reads its elements; they must
        // take exactly that size, or the walk and the reader would part ways.
        bool array (int depth, size_t body) noexcept
        {
            if (depth > maxNestingDepth)
                return false;

            const auto before = left;
            std::uint32_t numElements = 0;
            if (! count (numElements))
                return false;

            for (std::uint32_t i = 0; i < numElements; ++i)
                if (! value (depth) || before - left > body)
                    return false;

            return before - left == body;
        }
    };
}

bool isReadable (const void* data, size_t numBytes) noexcept
{
    if (data == nullptr)
        return false;
    return Walk (static_cast<const std::uint8_t*> (data), numBytes).tree (0);
}
}
