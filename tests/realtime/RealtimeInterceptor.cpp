/*
 * Counts heap allocations, frees and lock or wait calls made by the current thread while a
 * ScopedArm is alive. Every global operator new and delete form goes through newOrThrow,
 * alignedNewOrThrow or release, which record into thread-local state and then call a platform raw
 * allocator. On glibc Linux builds without a sanitizer, the C allocation functions are replaced as
 * well and forward to glibc's __libc_ entry points. Pthread, semaphore, sleep and yield calls are
 * wrapped too: each is counted, then forwarded through dlsym(RTLD_NEXT). Arming resets the counts,
 * and each thread sees only its own.
 */
#include "RealtimeInterceptor.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
 // Builds with the address, thread or memory sanitizer skip the C-level replacements, so there
 // only the C++ operators are counted.
 #define QUORVANE_INTERPOSE_C 0
#elif defined(__linux__) && defined(__GLIBC__)
 #define QUORVANE_INTERPOSE_C 1
#else
 #define QUORVANE_INTERPOSE_C 0
#endif

#if QUORVANE_INTERPOSE_C
 #include <dlfcn.h>
 #include <pthread.h>
 #include <sched.h>
 #include <semaphore.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace
{
    // Trivially initialised, so reaching it needs no allocation and no TLS constructor.
    struct ThreadState
    {
        // Counting happens only while this is true; ScopedArm sets and clears it for its own
        // thread alone.
        bool armed;
        realtime_check::Counts counts;
    };

    // Zero-initialised, so armed starts false on every new thread until a ScopedArm is made there.
    thread_local ThreadState state {};

    inline void noteAllocation (std::size_t size) noexcept
    {
        if (state.armed)
        {
            // The post-increment makes only the first armed allocation record its size. For
            // example, sizes 32 then 64 leave allocations 2 and firstAllocationSize 32. Zero-size
            // requests count too.
            if (state.counts.allocations++ == 0)
                state.counts.firstAllocationSize = size;
        }
    }

    inline void noteDeallocation (void* p) noexcept
    {
        // A null pointer is not counted, matching free and delete doing nothing with null.
        if (state.armed && p != nullptr)
            ++state.counts.deallocations;
    }

    inline void noteLock() noexcept
    {
        if (state.armed)
            ++state.counts.locks;
    }
}

#if QUORVANE_INTERPOSE_C
extern "C"
{
    // Declares glibc's own entry points, so the replacements below reach the real allocator
    // instead of calling themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Going straight to __libc_malloc means an operator new allocation is counted once, in
    // newOrThrow, and not again by the malloc replacement.
    void* rawMalloc (std::size_t size) noexcept { return __libc_malloc (size); }
    void* rawAligned (std::size_t alignment, std::size_t size) noexcept { return __libc_memalign (alignment, size); }
    void rawFree (void* p) noexcept { __libc_free (p); }
}

extern "C"
{
    // These definitions replace the C library's for the whole program; each call is noted, then
    // forwarded unchanged.
    void* malloc (std::size_t size)
    {
        noteAllocation (size);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        // The recorded size is the product, while __libc_calloc still receives count and size
        // separately.
        noteAllocation (count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // A realloc is counted as one allocation whatever it does, including a null p or a shrink;
        // it never counts as a deallocation.
        noteAllocation (size);
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        noteDeallocation (p);
        __libc_free (p);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // Rejects an alignment that is not a power-of-two multiple of the pointer size before
        // counting anything. For example, 24 on a 64-bit target passes 24 % 8 but 24 & 23 is 16,
        // so it returns EINVAL. On failure *result is left untouched.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        noteAllocation (size);
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}

// Lock and wait entry points: counted, then forwarded to the next definition. The next
// definition is looked up on first use into a constant-initialised atomic: a function-
// local static would take a guard that may itself lock.
#define QUORVANE_FORWARD(ret, name, params, args)                                  \
    namespace { std::atomic<void*> next_##name { nullptr }; }                     \
    extern "C" ret name params                                                    \
    {                                                                             \
        using Fn = ret (*) params;                                                \
        void* fn_ = next_##name.load (std::memory_order_acquire);                   \
        if (fn_ == nullptr)                                                       \
        {                                                                         \
            fn_ = dlsym (RTLD_NEXT, #name);                                       \
            next_##name.store (fn_, std::memory_order_release);                   \
        }                                                                         \
        noteLock();                                                               \
        return reinterpret_cast<Fn> (fn_) args;                                   \
    }

// Every wrapper counts once per call, even a failed trylock or a zero sleep. Two threads making a
// first call together each look up the symbol and store it.
QUORVANE_FORWARD (int, pthread_mutex_lock, (pthread_mutex_t* m), (m))
QUORVANE_FORWARD (int, pthread_mutex_trylock, (pthread_mutex_t* m), (m))
QUORVANE_FORWARD (int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
QUORVANE_FORWARD (int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
QUORVANE_FORWARD (int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
QUORVANE_FORWARD (int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
QUORVANE_FORWARD (int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
QUORVANE_FORWARD (int, sem_wait, (sem_t* s), (s))
QUORVANE_FORWARD (int, nanosleep, (const struct timespec* a, struct timespec* b), (a, b))
QUORVANE_FORWARD (int, clock_nanosleep, (clockid_t c, int flags, const struct timespec* a, struct timespec* b), (c, flags, a, b))
QUORVANE_FORWARD (int, usleep, (useconds_t u), (u))
QUORVANE_FORWARD (int, sched_yield, (void), ())

#undef QUORVANE_FORWARD

#elif defined (_WIN32)

// Windows' C library has no posix_memalign, and its aligned blocks go back only through
// _aligned_free: every block of operator new comes from that family, so any form of
// delete can release any of them.
#include <malloc.h>

namespace
{
    void* rawMalloc (std::size_t size) noexcept { return _aligned_malloc (size, alignof (std::max_align_t)); }
    void* rawAligned (std::size_t alignment, std::size_t size) noexcept
    {
        // Alignments below max_align_t are raised to it. For example, 4 becomes
        // alignof(std::max_align_t), so rawFree's _aligned_free fits every block.
        return _aligned_malloc (size, alignment < alignof (std::max_align_t) ? alignof (std::max_align_t) : alignment);
    }
    void rawFree (void* p) noexcept { _aligned_free (p); }
}

#else

namespace
{
    // On other platforms no C functions are intercepted, so only the C++ operators are counted.
    void* rawMalloc (std::size_t size) noexcept { return std::malloc (size); }
    void* rawAligned (std::size_t alignment, std::size_t size) noexcept
    {
        void* p = nullptr;
        // posix_memalign requires at least pointer alignment, so 4 becomes 8 on a 64-bit target.
        // Any error yields null.
        return posix_memalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size) == 0 ? p : nullptr;
    }
    void rawFree (void* p) noexcept { std::free (p); }
}

#endif

namespace
{
    // The allocation is noted before the retry loop, so attempts repeated after a new-handler call
    // count once. A zero size asks for one byte so a unique non-null pointer comes back.
    void* newOrThrow (std::size_t size)
    {
        noteAllocation (size);
        for (;;)
        {
            if (void* p = rawMalloc (size == 0 ? 1 : size))
                return p;
            // Keeps retrying while a new handler is installed; with none, it throws bad_alloc.
            if (auto handler = std::get_new_handler())
                handler();
            else
                throw std::bad_alloc();
        }
    }

    void* alignedNewOrThrow (std::size_t size, std::align_val_t alignment)
    {
        // Unlike newOrThrow, the aligned path never calls the new handler; one failed attempt
        // throws.
        noteAllocation (size);
        if (void* p = rawAligned (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    // Serves every delete form, ignoring size and alignment, because rawFree releases blocks from
    // both rawMalloc and rawAligned on each platform.
    void release (void* p) noexcept
    {
        noteDeallocation (p);
        rawFree (p);
    }
}

void* operator new (std::size_t size) { return newOrThrow (size); }
void* operator new[] (std::size_t size) { return newOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Catches bad_alloc and anything a new handler throws, returning null; the request was still
    // counted.
    try { return newOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return newOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return alignedNewOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return alignedNewOrThrow (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return alignedNewOrThrow (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return alignedNewOrThrow (size, a); } catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

namespace realtime_check
{
    // True only for the glibc build without a sanitizer. Elsewhere C malloc calls go uncounted and
    // lock counts stay zero.
    bool interceptsCFunctions() noexcept { return QUORVANE_INTERPOSE_C != 0; }

    // Counts are reset before arming, so a scope starts from zero. A nested ScopedArm also wipes
    // the outer scope's counts.
    ScopedArm::ScopedArm() noexcept
    {
        state.counts = {};
        state.armed = true;
    }

    // Disarms the thread but keeps the counts. An inner scope ending disarms the thread even while
    // an outer one lives.
    ScopedArm::~ScopedArm() noexcept { state.armed = false; }

    // Returns a copy of the calling thread's counts, which are not necessarily those of the thread
    // that built this object.
    Counts ScopedArm::counts() const noexcept { return state.counts; }
}
