// quorvane_platform_check: runs the plug-in's own folder and process-number code
// (linked from the shared-code library, exactly as the module ships it) on Windows or
// under Wine, and compares every answer with what the shell and the kernel say when
// asked directly here. The module's dialogs and its diagnostic log start from these
// answers, and a host cannot see them from outside the module.
//
// Prints one line per check and closes with "N passed, N failed"; the exit code is
// non-zero when any check failed.

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include "platform/PlatformFolders.h"
#include "editor/ProfileFileActions.h"
#include "editor_view_log/EditorViewLog.h"

#include <cstdio>
#include <string>

namespace
{
    int passed = 0;
    int failed = 0;

    std::string narrow (const std::wstring& text)
    {
        if (text.empty())
            return {};

        const int size = WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0, nullptr, nullptr);
        std::string result ((size_t) size, '\0');
        WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), result.data(), size, nullptr, nullptr);
        return result;
    }

    std::wstring wide (const juce::File& file)
    {
        return file.getFullPathName().toWideCharPointer();
    }

    void check (bool ok, const std::string& name, const std::string& detail)
    {
        if (ok)
        {
            ++passed;
            std::printf ("ok   - %s: %s\n", name.c_str(), detail.c_str());
        }
        else
        {
            ++failed;
            std::printf ("FAIL - %s: %s\n", name.c_str(), detail.c_str());
        }
        std::fflush (stdout);
    }

    void checkSamePath (const std::wstring& actual, const std::wstring& expected, const std::string& name)
    {
        if (actual == expected)
            check (true, name, "\"" + narrow (actual) + "\"");
        else
            check (false, name, "got \"" + narrow (actual) + "\", expected \"" + narrow (expected) + "\"");
    }

    // Asked the way the plug-in is meant to ask: no owner window, nothing created.
    // An empty text when the shell cannot name the folder.
    std::wstring shellFolder (int csidl)
    {
        WCHAR path[MAX_PATH + 1] = {};

        if (SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE) == 0)
            return {};

        return path;
    }

    bool runningUnderWine()
    {
        const auto ntdll = GetModuleHandleW (L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
    }
}

int main()
{
    const auto programFiles = shellFolder (CSIDL_PROGRAM_FILES);
    const auto appData = shellFolder (CSIDL_APPDATA);
    const auto underWine = runningUnderWine();

    std::printf ("process id: %lu\n", (unsigned long) GetCurrentProcessId());
    std::printf ("CSIDL_PROGRAM_FILES: \"%s\"\n", narrow (programFiles).c_str());
    std::printf ("CSIDL_APPDATA: \"%s\"\n", narrow (appData).c_str());
    std::printf ("running under Wine: %s\n", underWine ? "yes" : "no");
    std::fflush (stdout);

    // Every comparison below would pass trivially, and tell nothing, if the shell had
    // no answer on this machine.
    check (! programFiles.empty(), "the shell names the Program Files folder", "\"" + narrow (programFiles) + "\"");
    check (! appData.empty(), "the shell names the roaming application-data folder", "\"" + narrow (appData) + "\"");

    checkSamePath (wide (PlatformFolders::programFilesFolder()), programFiles,
                   "programFilesFolder is CSIDL_PROGRAM_FILES");
    checkSamePath (wide (PlatformFolders::vst3PluginFolder()), programFiles + L"\\Common Files\\VST3",
                   "vst3PluginFolder is Program Files\\Common Files\\VST3");

    const auto profileFolder = wide (ProfileFileActions::defaultProfileFolder());
    checkSamePath (profileFolder, programFiles + L"\\Common Files\\VST3\\QV",
                   "defaultProfileFolder is Program Files\\Common Files\\VST3\\QV");

    // What the load and save dialogs are opened on.
    checkSamePath (wide (ProfileFileActions::loadChooserSettings().initialFileOrDirectory), profileFolder,
                   "the load dialog starts in the default profile folder");
    checkSamePath (wide (ProfileFileActions::saveChooserSettings().initialFileOrDirectory),
                   profileFolder + L"\\Quorvane Noise Profile.json",
                   "the save dialog proposes \"Quorvane Noise Profile.json\" in the default profile folder");

    if (underWine)
    {
        const std::wstring wineFolder = L"C:\\Program Files\\Common Files\\VST3\\QV";
        check (profileFolder.compare (0, wineFolder.size(), wineFolder) == 0,
               "under Wine the default profile folder lies below C:\\Program Files\\Common Files\\VST3\\QV",
               "\"" + narrow (profileFolder) + "\"");
    }
    else
    {
        std::printf ("skip - the Wine path of the default profile folder: not running under Wine\n");
    }

    checkSamePath (wide (PlatformFolders::roamingAppDataFolder()), appData,
                   "roamingAppDataFolder is CSIDL_APPDATA");

    const auto pid = GetCurrentProcessId();
    const auto pluginPid = PlatformFolders::currentProcessId();
    check (pluginPid == (juce::uint32) pid, "currentProcessId is GetCurrentProcessId",
           std::to_string (pluginPid) + (pluginPid == (juce::uint32) pid ? "" : ", expected " + std::to_string (pid)));

    checkSamePath (wide (editorViewLogFile()),
                   appData + L"\\Kestrelway\\logs\\proxy_" + std::to_wstring (pid) + L".log",
                   "the diagnostic log is Kestrelway\\logs\\proxy_<pid>.log in the application-data folder");

    std::printf ("%d passed, %d failed\n", passed, failed);
    std::fflush (stdout);
    return failed == 0 ? 0 : 1;
}
