/*
 * Asks the operating system for folders and the process number: on Windows through the shell's
 * special-folder lookup and the kernel, elsewhere through the framework's special locations and
 * getpid. The VST3 folder is built on the Program Files lookup on Windows, so a failed lookup
 * there carries into it.
 */
#include "PlatformFolders.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <shlobj.h>
#else
 #include <unistd.h>
#endif

namespace PlatformFolders
{
   #if JUCE_WINDOWS
    namespace
    {
        // SHGetSpecialFolderPathW with no owner window and without creating the folder;
        // a zero result means the shell could not name it.
        juce::File shellFolder (int csidl)
        {
            // Zero-filled and one wider than MAX_PATH, so the text read back always ends at a
            // terminator.
            WCHAR path[MAX_PATH + 1] = {};

            if (SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE) == 0)
                return {};

            // Reads the WCHAR buffer as UTF-16 text up to its first zero.
            return juce::File (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (path))));
        }
    }

    juce::File programFilesFolder()   { return shellFolder (CSIDL_PROGRAM_FILES); }
    juce::File roamingAppDataFolder() { return shellFolder (CSIDL_APPDATA); }

    juce::File vst3PluginFolder()
    {
        return programFilesFolder().getChildFile ("Common Files").getChildFile ("VST3");
    }

    juce::uint32 currentProcessId() noexcept
    {
        return static_cast<juce::uint32> (GetCurrentProcessId());
    }
   #else
    // Always the empty File here, the same value a failed Windows lookup gives.
    juce::File programFilesFolder() { return {}; }

    juce::File roamingAppDataFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    juce::File vst3PluginFolder()
    {
        // Per-user and independent of programFilesFolder, unlike the Windows branch.
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
    }

    juce::uint32 currentProcessId() noexcept
    {
        return static_cast<juce::uint32> (getpid());
    }
   #endif
}
