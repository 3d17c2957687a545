/*
 * Reads facts from a module file without loading it. It converts wide strings to UTF-8, maps a
 * bundle folder to the module inside it, reads the version resource through the Windows version
 * API and searches the raw bytes for a text. readVersionResource loads the whole resource block
 * first. It then queries the fixed part, and the string table named by the first translation
 * entry.
 */
#include "ModuleFile.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace host
{
std::string narrow (const std::wstring& text)
{
    if (text.empty())
        return {};
    // The first call measures the UTF-8 length and the second writes into a string of that size.
    // Empty input returns before either call, because a zero length would make the conversion
    // fail.
    const int size = WideCharToMultiByte (CP_UTF8, 0, text.c_str(), (int) text.size(), nullptr, 0, nullptr, nullptr);
    std::string result ((size_t) size, '\0');
    WideCharToMultiByte (CP_UTF8, 0, text.c_str(), (int) text.size(), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring moduleFileOf (const std::wstring& bundleOrModule)
{
    const DWORD attributes = GetFileAttributesW (bundleOrModule.c_str());
    // A missing path or a plain file is returned unchanged. Only an existing directory is treated
    // as a bundle.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return bundleOrModule;

    std::wstring bundle = bundleOrModule;
    // Trailing separators are stripped, so both "C:\p\X.vst3\" and "C:\p\X.vst3" give
    // "C:\p\X.vst3\Contents\x86_64-win\X.vst3".
    while (! bundle.empty() && (bundle.back() == L'\\' || bundle.back() == L'/'))
        bundle.pop_back();
    const auto slash = bundle.find_last_of (L"\\/");
    const std::wstring name = slash == std::wstring::npos ? bundle : bundle.substr (slash + 1);
    return bundle + L"\\Contents\\x86_64-win\\" + name;
}

static std::string fixedVersionText (DWORD high, DWORD low)
{
    return std::to_string (HIWORD (high)) + "." + std::to_string (LOWORD (high)) + "."
         + std::to_string (HIWORD (low)) + "." + std::to_string (LOWORD (low));
}

VersionResource readVersionResource (const std::wstring& path)
{
    VersionResource result;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW (path.c_str(), &ignored);
    if (size == 0)
        return result;

    std::vector<unsigned char> block (size);
    if (! GetFileVersionInfoW (path.c_str(), 0, size, block.data()))
        return result;
    // found is true once the block is read, even when the fixed part or the strings below are
    // absent.
    result.found = true;

    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW (block.data(), L"\\", &value, &length) && length >= sizeof (VS_FIXEDFILEINFO))
    {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*> (value);
        result.fixedFileVersion = fixedVersionText (fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        result.fixedProductVersion = fixedVersionText (fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    }

    // The strings live under the block of the first language and code page listed.
    std::wstring table = L"040904E4";
    // Each translation entry is a language word and then a code-page word, printed as eight hex
    // digits to name the string table.
    if (VerQueryValueW (block.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4)
    {
        const auto* words = static_cast<const WORD*> (value);
        wchar_t text[16];
        swprintf (text, 16, L"%04x%04x", words[0], words[1]);
        table = text;
    }

    auto stringValue = [&] (const wchar_t* key) -> std::string
    {
        const std::wstring query = L"\\StringFileInfo\\" + table + L"\\" + key;
        void* text = nullptr;
        UINT chars = 0;
        // A missing string gives "<missing>" rather than an empty string, so a failed check can
        // show it apart from an empty value.
        if (! VerQueryValueW (block.data(), query.c_str(), &text, &chars) || text == nullptr)
            return "<missing>";
        return narrow (static_cast<const wchar_t*> (text));
    };

    result.fileVersion = stringValue (L"FileVersion");
    result.productVersion = stringValue (L"ProductVersion");
    result.companyName = stringValue (L"CompanyName");
    result.fileDescription = stringValue (L"FileDescription");
    result.productName = stringValue (L"ProductName");
    return result;
}

bool fileContains (const std::wstring& path, const std::string& text)
{
    // The whole file is read before searching, so a match that spans two 64 KiB chunks is still
    // found.
    FILE* file = _wfopen (path.c_str(), L"rb");
    if (file == nullptr)
        return false;
    std::string bytes;
    char chunk[65536];
    size_t count = 0;
    while ((count = fread (chunk, 1, sizeof (chunk), file)) > 0)
        bytes.append (chunk, count);
    fclose (file);
    return bytes.find (text) != std::string::npos;
}
} // namespace host
