#pragma once

#include <juce_core/juce_core.h>

// The one place where the plug-in asks the operating system for folders and the
// process number. Windows answers through the shell and the kernel; other systems
// through their nearest equivalents, so the same callers work everywhere.
namespace PlatformFolders
{
    // The Program Files folder (Windows: CSIDL_PROGRAM_FILES). An empty File when the
    // lookup fails; callers then build their paths from the empty base on purpose.
    // Other systems have no such folder and always give the empty File.
    juce::File programFilesFolder();

    // The folder VST3 hosts scan for this user's plug-ins: "Common Files/VST3" below
    // Program Files on Windows (from the empty base when that lookup fails), ~/.vst3
    // elsewhere.
    juce::File vst3PluginFolder();

    // The user's roaming application-data folder (Windows: CSIDL_APPDATA, not created
    // when missing; elsewhere the framework's user application-data folder, ~/.config
    // on Linux). An empty File when the lookup fails.
    juce::File roamingAppDataFolder();

    // The number of the running process (GetCurrentProcessId / getpid).
    juce::uint32 currentProcessId() noexcept;
}
