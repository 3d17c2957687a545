#pragma once

#include <cstddef>

// The framework's VST3 wrapper keeps a private block at the end of the saved state (the
// host bypass, as a binary value tree) and reads it back with a value-tree reader that
// trusts what it finds: a count of children it reserves room for at once, a count of
// array elements it adds one by one even when the data has ended, a binary length it
// allocates before reading, and nesting it follows by recursion. A few forged bytes are
// enough for gigabytes, billions of steps or a stack overflow. The wrapper asks this
// check first and passes over a block that fails it, as it does when a state has none.
namespace WrapperPrivateData
{
    // The wrapper's own block is one tree holding one property. The limits leave room
    // for what another version of the framework might add, and keep the reader far
    // from deep recursion and from the quadratic cost of its property and name lookups.
    inline constexpr int maxNestingDepth = 16;
    inline constexpr int maxEntries = 256; // properties, children and array elements together

    // True when the value-tree reader can be given these bytes: the walk it would make
    // stays inside them, every count it meets fits in the bytes that follow, every
    // value's declared size is what the reader takes for it, the text it decodes is
    // well-formed UTF-8, it nests at most maxNestingDepth deep and meets at most
    // maxEntries entries.
    bool isReadable (const void* data, size_t numBytes) noexcept;
}
