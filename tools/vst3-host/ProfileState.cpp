#include "ProfileState.h"

#include <cstdint>
#include <cstring>

namespace hosted
{
namespace
{
// The saved chunk: a 4-byte magic, the XML text's length (32 bits, little-endian),
// the text, a zero byte; the wrapper's own trailer follows it.
constexpr char chunkMagic[4] = { 'V', 'C', '2', '!' };
constexpr size_t chunkHeaderBytes = 8;

uint32_t readLittleEndian32 (const char* bytes)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | (uint8_t) bytes[i];
    return value;
}

void writeLittleEndian32 (std::vector<char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xffu));
}

// Replaces the value of attribute `name` in `xml`; false when it is not there.
bool replaceAttribute (std::string& xml, const std::string& name, const std::string& value)
{
    const std::string opening = " " + name + "=\"";
    const auto start = xml.find (opening);
    if (start == std::string::npos)
        return false;
    const auto valueStart = start + opening.size();
    const auto valueEnd = xml.find ('"', valueStart);
    if (valueEnd == std::string::npos)
        return false;
    xml.replace (valueStart, valueEnd - valueStart, value);
    return true;
}
} // namespace

std::string frameworkBase64 (const void* data, size_t size)
{
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto* bytes = static_cast<const uint8_t*> (data);
    std::string text = std::to_string (size) + ".";
    const size_t characters = (size * 8 + 5) / 6;
    for (size_t i = 0; i < characters; ++i)
    {
        int value = 0;
        for (int bit = 0; bit < 6; ++bit)
        {
            const size_t at = i * 6 + (size_t) bit;
            if (at / 8 < size && ((bytes[at / 8] >> (at % 8)) & 1) != 0)
                value |= 1 << bit;
        }
        text += alphabet[value];
    }
    return text;
}

std::vector<char> stateWithNoiseProfile (const std::vector<char>& saved, const std::vector<float>& profile)
{
    if (profile.size() != (size_t) noiseProfileBins || saved.size() < chunkHeaderBytes
        || std::memcmp (saved.data(), chunkMagic, sizeof (chunkMagic)) != 0)
        return {};
    const size_t xmlBytes = readLittleEndian32 (saved.data() + 4);
    if (chunkHeaderBytes + xmlBytes + 1 > saved.size())
        return {};

    std::string xml (saved.data() + chunkHeaderBytes, xmlBytes);
    // The profile block is the memory image of the float array, little-endian as
    // both platforms measured here are.
    if (! replaceAttribute (xml, "noiseProfileReady", "1")
        || ! replaceAttribute (xml, "noiseProfileB64", frameworkBase64 (profile.data(), profile.size() * sizeof (float))))
        return {};

    std::vector<char> state (chunkMagic, chunkMagic + sizeof (chunkMagic));
    writeLittleEndian32 (state, (uint32_t) xml.size());
    state.insert (state.end(), xml.begin(), xml.end());
    state.push_back (0);
    state.insert (state.end(), saved.begin() + (std::ptrdiff_t) (chunkHeaderBytes + xmlBytes + 1), saved.end());
    return state;
}
} // namespace hosted
