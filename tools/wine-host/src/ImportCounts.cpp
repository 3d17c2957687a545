/*
 * Counts the calls a loaded module makes to chosen C runtime and kernel functions. It rewrites the
 * module's import address table so that each listed import points at a counting function, which
 * forwards to the original. countModuleImports walks the import descriptors, saves each original
 * address in its real* variable and patches the slot. The forwards call through those variables on
 * every call. Counting is tied to one thread: ScopedImportCounting zeroes the shared counters and
 * records its thread id, and calls from other threads forward without being counted.
 * countModuleImports must run before the module makes any counted call.
 */
#include "ImportCounts.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace host
{
namespace
{
    // Holds the counting thread's id while a ScopedImportCounting lives, and 0 after its
    // destructor runs.
    std::atomic<DWORD> countedThread { 0 };
    std::atomic<long> allocations { 0 }, frees { 0 }, lockEntries { 0 }, waits { 0 };

    // Every forward calls this on each call, so a thread that is not counted pays only one relaxed
    // load.
    bool counting() noexcept { return countedThread.load (std::memory_order_relaxed) == GetCurrentThreadId(); }

    void note (std::atomic<long>& counter) noexcept
    {
        if (counting())
            counter.fetch_add (1, std::memory_order_relaxed);
    }

    // The real functions, as the module's import slots held them before.
    void* realMalloc = nullptr;
    void* realCalloc = nullptr;
    void* realRealloc = nullptr;
    void* realFree = nullptr;
    void* realAlignedMalloc = nullptr;
    void* realAlignedFree = nullptr;
    void* realEnterCriticalSection = nullptr;
    void* realTryEnterCriticalSection = nullptr;
    void* realWaitForSingleObject = nullptr;
    void* realWaitForMultipleObjects = nullptr;
    void* realSleep = nullptr;

    // Turns a stored void* back into a typed function pointer by copying its bytes. The
    // static_assert ensures both have the same size.
    template <typename Function>
    Function as (void* address) noexcept
    {
        Function function;
        static_assert (sizeof (function) == sizeof (address));
        std::memcpy (&function, &address, sizeof (function));
        return function;
    }

    // Each forward counts first and then calls the real function, so a call counts even when the
    // real function fails.
    void* __cdecl countedMalloc (size_t size)
    {
        note (allocations);
        return as<void* (__cdecl*) (size_t)> (realMalloc) (size);
    }

    void* __cdecl countedCalloc (size_t count, size_t size)
    {
        note (allocations);
        return as<void* (__cdecl*) (size_t, size_t)> (realCalloc) (count, size);
    }

    // realloc counts as one allocation whatever its arguments, including a null block.
    void* __cdecl countedRealloc (void* block, size_t size)
    {
        note (allocations);
        return as<void* (__cdecl*) (void*, size_t)> (realRealloc) (block, size);
    }

    void* __cdecl countedAlignedMalloc (size_t size, size_t alignment)
    {
        note (allocations);
        return as<void* (__cdecl*) (size_t, size_t)> (realAlignedMalloc) (size, alignment);
    }

    // Freeing a null block is not counted but is still forwarded to the real free.
    void __cdecl countedFree (void* block)
    {
        if (block != nullptr)
            note (frees);
        as<void (__cdecl*) (void*)> (realFree) (block);
    }

    void __cdecl countedAlignedFree (void* block)
    {
        if (block != nullptr)
            note (frees);
        as<void (__cdecl*) (void*)> (realAlignedFree) (block);
    }

    void WINAPI countedEnterCriticalSection (LPCRITICAL_SECTION section)
    {
        note (lockEntries);
        as<void (WINAPI*) (LPCRITICAL_SECTION)> (realEnterCriticalSection) (section);
    }

    BOOL WINAPI countedTryEnterCriticalSection (LPCRITICAL_SECTION section)
    {
        note (lockEntries);
        return as<BOOL (WINAPI*) (LPCRITICAL_SECTION)> (realTryEnterCriticalSection) (section);
    }

    DWORD WINAPI countedWaitForSingleObject (HANDLE handle, DWORD ms)
    {
        note (waits);
        return as<DWORD (WINAPI*) (HANDLE, DWORD)> (realWaitForSingleObject) (handle, ms);
    }

    DWORD WINAPI countedWaitForMultipleObjects (DWORD count, const HANDLE* handles, BOOL all, DWORD ms)
    {
        note (waits);
        return as<DWORD (WINAPI*) (DWORD, const HANDLE*, BOOL, DWORD)> (realWaitForMultipleObjects) (count, handles, all, ms);
    }

    void WINAPI countedSleep (DWORD ms)
    {
        note (waits);
        as<void (WINAPI*) (DWORD)> (realSleep) (ms);
    }

    // library and name identify an import. counted is the forward's address. real points at the
    // variable that receives the original. allocation marks the entries whose absence is reported
    // as missing.
    struct Replacement
    {
        const char* library;
        const char* name;
        void* counted;
        void** real;
        bool allocation;
    };

    // The function pointer's bytes are copied into a void*, which avoids a direct cast from a
    // function pointer to a data pointer.
    template <typename Function>
    Replacement replace (const char* library, const char* name, Function counted, void*& real, bool allocation)
    {
        void* address = nullptr;
        std::memcpy (&address, &counted, sizeof (address));
        return { library, name, address, &real, allocation };
    }

    // The order here fixes the index that found[] uses in countModuleImports.
    const Replacement replacements[] = {
        replace ("msvcrt.dll", "malloc", countedMalloc, realMalloc, true),
        replace ("msvcrt.dll", "calloc", countedCalloc, realCalloc, true),
        replace ("msvcrt.dll", "realloc", countedRealloc, realRealloc, true),
        replace ("msvcrt.dll", "free", countedFree, realFree, true),
        replace ("msvcrt.dll", "_aligned_malloc", countedAlignedMalloc, realAlignedMalloc, true),
        replace ("msvcrt.dll", "_aligned_free", countedAlignedFree, realAlignedFree, true),
        replace ("kernel32.dll", "EnterCriticalSection", countedEnterCriticalSection, realEnterCriticalSection, false),
        replace ("kernel32.dll", "TryEnterCriticalSection", countedTryEnterCriticalSection, realTryEnterCriticalSection, false),
        replace ("kernel32.dll", "WaitForSingleObject", countedWaitForSingleObject, realWaitForSingleObject, false),
        replace ("kernel32.dll", "WaitForMultipleObjects", countedWaitForMultipleObjects, realWaitForMultipleObjects, false),
        replace ("kernel32.dll", "Sleep", countedSleep, realSleep, false),
    };

    // The import table may sit on read-only pages. The slot's page is made writable for the store,
    // and its previous protection is then put back.
    void writeSlot (ULONG_PTR& slot, void* value)
    {
        DWORD previous = 0;
        VirtualProtect (&slot, sizeof (slot), PAGE_READWRITE, &previous);
        slot = reinterpret_cast<ULONG_PTR> (value);
        VirtualProtect (&slot, sizeof (slot), previous, &previous);
    }
}

int countModuleImports (HMODULE module, std::string& missing)
{
    // module must be the base address of a mapped image, as an HMODULE is. e_lfanew leads from the
    // DOS header to the NT headers, which hold the import directory.
    auto* const base = reinterpret_cast<const BYTE*> (module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];

    int replaced = 0;
    bool found[std::size (replacements)] {};
    // A module with no import directory replaces nothing, so every allocation function is then
    // reported missing.
    if (directory.VirtualAddress != 0)
    {
        for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + directory.VirtualAddress); d->Name != 0; ++d)
        {
            const char* library = reinterpret_cast<const char*> (base + d->Name);
            // Names are read from the lookup table when there is one, because the loader
            // overwrites FirstThunk entries with function addresses.
            const auto namesAt = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
            const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*> (base + namesAt);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*> (const_cast<BYTE*> (base) + d->FirstThunk);

            for (; names->u1.AddressOfData != 0; ++names, ++slots)
            {
                // An import by ordinal has no name to compare, so it is left alone.
                if (IMAGE_SNAP_BY_ORDINAL (names->u1.Ordinal))
                    continue;
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData);
                for (size_t r = 0; r < std::size (replacements); ++r)
                {
                    const auto& replacement = replacements[r];
                    // Library names are compared without regard to case, as Windows treats them.
                    // Function names must match exactly.
                    if (_stricmp (library, replacement.library) != 0
                        || std::strcmp (reinterpret_cast<const char*> (byName->Name), replacement.name) != 0)
                        continue;
                    // Only the first original is kept. A slot met again, through a second
                    // descriptor or a second call, may already hold the forward, and saving that
                    // would make the forward call itself.
                    if (*replacement.real == nullptr)
                        *replacement.real = reinterpret_cast<void*> (slots->u1.Function);
                    writeSlot (slots->u1.Function, replacement.counted);
                    found[r] = true;
                    // replaced counts slots, so a function imported through two descriptors adds
                    // two.
                    ++replaced;
                }
            }
        }
    }

    missing.clear();
    // Only allocation entries are listed. For example, a module that imports only malloc and free
    // gives "calloc, realloc, _aligned_malloc, _aligned_free".
    for (size_t r = 0; r < std::size (replacements); ++r)
        if (replacements[r].allocation && ! found[r])
            missing += (missing.empty() ? "" : ", ") + std::string (replacements[r].name);
    return replaced;
}

ScopedImportCounting::ScopedImportCounting()
{
    // The counters are zeroed before the thread id is stored. A new scope therefore resets the
    // totals of any scope still open and takes over counting.
    allocations = frees = lockEntries = waits = 0;
    countedThread.store (GetCurrentThreadId());
}

// With the id back at 0, no thread matches and counting stops.
ScopedImportCounting::~ScopedImportCounting() { countedThread.store (0); }

ImportCounts ScopedImportCounting::counts() const
{
    return { allocations.load(), frees.load(), lockEntries.load(), waits.load() };
}
} // namespace host
