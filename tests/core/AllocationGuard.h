#pragma once

#include <atomic>
#include <cstddef>

namespace oxlade::test
{
/** Counts heap allocations and blocking mutex locks made by the current thread while an
    instance is alive. The test binary replaces the global operator new and delete, and wraps
    pthread_mutex_lock (which JUCE's CriticalSection and std::mutex use), to feed it. A try-lock
    is not counted: it never waits. */
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

    /** Allocations made by this thread since construction. */
    std::size_t count() const;
    /** Blocking mutex locks taken by this thread since construction. */
    std::size_t locks() const;

private:
    std::size_t startCount, startLocks;
};

/** False in sanitizer builds, where the sanitizer owns operator new. */
bool allocationCountingAvailable();
} // namespace oxlade::test
