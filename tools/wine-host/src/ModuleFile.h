#pragma once

// What the host learns from the module file itself, before loading it: the version
// resource (as Windows' version API reads it) and whether a text occurs in the
// binary (to tell whether an optional part of the plug-in is built in).

#include <string>

namespace host
{
struct VersionResource
{
    bool found = false;
    std::string fileVersion;     // StringFileInfo "FileVersion"
    std::string productVersion;  // StringFileInfo "ProductVersion"
    std::string companyName;
    std::string fileDescription;
    std::string productName;
    std::string fixedFileVersion;    // VS_FIXEDFILEINFO, as "a.b.c.d"
    std::string fixedProductVersion;
};

VersionResource readVersionResource (const std::wstring& path);

bool fileContains (const std::wstring& path, const std::string& text);

// The Windows bundle layout: <name>.vst3/Contents/x86_64-win/<name>.vst3. A path to
// the bundle folder gives the module inside it; a path to a file stays as it is.
std::wstring moduleFileOf (const std::wstring& bundleOrModule);

std::string narrow (const std::wstring& text);
} // namespace host
