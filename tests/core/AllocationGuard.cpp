/*
 * Counts, per thread, the heap allocations and blocking mutex locks made while any AllocationGuard
 * is alive on that thread, by replacing the global operator new and delete and by interposing
 * pthread_mutex_lock. The counters are thread_local and never reset: a guard records them when it
 * is built and reports the difference, and guardDepth decides whether anything is counted at all.
 * Address and realtime sanitizer builds drop the allocation replacements, and thread sanitizer
 * builds also drop the lock wrapper. allocationCountingAvailable reports whether the allocation
 * part was compiled in.
 */
#include "AllocationGuard.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// RealtimeSanitizer owns operator new and the lock functions in its builds, as the other
// sanitizers do; it reports what this harness would count.
#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define OXLADE_REALTIME_SANITIZER 1
#endif
#endif

namespace
{
thread_local std::size_t allocationsOnThisThread = 0;
thread_local std::size_t locksOnThisThread = 0;
thread_local int guardDepth = 0;

[[maybe_unused]] void* countedAlloc (std::size_t size)
{
    if (guardDepth > 0)
        ++allocationsOnThisThread;
    // malloc (0) may return null, which would be read as failure and throw, so a zero request asks
    // for one byte instead.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

[[maybe_unused]] void* countedAlignedAlloc (std::size_t size, std::align_val_t alignment)
{
    if (guardDepth > 0)
        ++allocationsOnThisThread;
    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 10 bytes at alignment 16 gives (10 + 15) / 16 * 16 = 16. Zero stays zero, which is why the
    // call asks for a instead.
    size = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc (a, size == 0 ? a : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(OXLADE_REALTIME_SANITIZER)
void* operator new (std::size_t size)
{
    return countedAlloc (size);
}
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms go through the same counting path and turn its bad_alloc into a null
    // result.
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
// Every block comes from malloc or aligned_alloc, and free releases both, so the sized and aligned
// deletes can ignore their extra arguments.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#define OXLADE_COUNTING_ALLOCATIONS 1
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(OXLADE_REALTIME_SANITIZER)
// Every blocking lock of the process passes through here (the sanitizers wrap it themselves).
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    // RTLD_NEXT finds the next definition after this one, the C library's lock. The static is
    // looked up once, on the first call.
    static const Lock next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    // Each call made while guarded is counted, whether or not it actually had to wait.
    if (guardDepth > 0)
        ++locksOnThisThread;
    return next (mutex);
}
#endif

namespace oxlade::test
{
AllocationGuard::AllocationGuard()
    : startCount (allocationsOnThisThread)
    , startLocks (locksOnThisThread)
{
    // A depth rather than a flag lets guards nest: counting goes on until the outermost guard on
    // this thread is destroyed.
    ++guardDepth;
}

AllocationGuard::~AllocationGuard() { --guardDepth; }

std::size_t AllocationGuard::count() const { return allocationsOnThisThread - startCount; }

std::size_t AllocationGuard::locks() const { return locksOnThisThread - startLocks; }

bool allocationCountingAvailable()
{
#ifdef OXLADE_COUNTING_ALLOCATIONS
    return true;
#else
    return false;
#endif
}
} // namespace oxlade::test
