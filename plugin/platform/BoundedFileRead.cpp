#include "BoundedFileRead.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace BoundedFileRead
{
bool readWholeFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();
    bool complete = false;

   #if JUCE_WINDOWS
    // Pipes and devices have names of their own here (\\.\...), outside the folders a
    // file dialog offers, and report no size.
    const auto size = file.getSize();
    if (size <= 0 || size > maxBytes)
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    in.readIntoMemoryBlock (bytes, (juce::pointer_sized_int) maxBytes + 1);
    complete = in.getStatus().wasOk();
   #else
    // Opening a named pipe for reading waits for a writer unless the open is told not
    // to; what the name stands for is then asked of the open file itself.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info {};
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size > 0 && info.st_size <= maxBytes)
    {
        // One byte more than allowed: a file that grew since it was measured shows it.
        bytes.setSize ((size_t) maxBytes + 1);
        size_t total = 0;
        for (complete = true; total < bytes.getSize();)
        {
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                complete = false;
            if (n <= 0)
                break;
            total += (size_t) n;
        }
        bytes.setSize (total);
    }
    ::close (fd);
   #endif

    if (complete && bytes.getSize() > 0 && (juce::int64) bytes.getSize() <= maxBytes)
        return true;

    bytes.reset();
    return false;
}
}
