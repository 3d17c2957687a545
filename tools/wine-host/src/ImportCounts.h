#pragma once

// What a loaded module asks of the C runtime and the kernel on one thread, counted
// where a Windows module makes those calls: its import table. The module carries its
// own C++ runtime (linked in statically), so replacing the allocation functions in
// the host would not see it; every allocation it makes still ends in an import of
// the C runtime's malloc family, and every lock or wait in one of the kernel's.

#include <windows.h>

#include <string>

namespace host
{
struct ImportCounts
{
    long allocations = 0;   // malloc, calloc, realloc, _aligned_malloc
    long frees = 0;         // free, _aligned_free of a block
    long lockEntries = 0;   // EnterCriticalSection, TryEnterCriticalSection
    long waits = 0;         // WaitForSingleObject, WaitForMultipleObjects, Sleep
};

// Points the module's imports of those functions at counting forwards to the real
// ones. Returns the number of import slots replaced; `missing` names the allocation
// functions the module was not found to import (a count that could not see them).
int countModuleImports (HMODULE module, std::string& missing);

// Counts the calls the calling thread makes through the replaced imports while the
// object lives.
class ScopedImportCounting
{
public:
    ScopedImportCounting();
    ~ScopedImportCounting();

    ScopedImportCounting (const ScopedImportCounting&) = delete;
    ScopedImportCounting& operator= (const ScopedImportCounting&) = delete;

    ImportCounts counts() const;
};
} // namespace host
