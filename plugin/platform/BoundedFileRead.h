#pragma once

#include <juce_core/juce_core.h>

// Reading a whole file that comes from anywhere, bounded in size before a byte is read.
namespace BoundedFileRead
{
    // The file's bytes, when it is a file of its own (not a named pipe, a device or a
    // folder) holding between 1 and maxBytes bytes; false otherwise, with the block
    // empty. The kind and the size are taken from the file that is open, so a name
    // swapped for a pipe or a larger file between a look and the read cannot make the
    // read wait without end or run past maxBytes; a file that grows while it is read
    // reads as too large.
    bool readWholeFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);
}
