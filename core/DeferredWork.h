#pragma once

#include "core/InstanceLifetime.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

namespace oxlade
{
/** Runs, on the message thread, the work that parameter changes on other threads leave behind.

    A change made on the audio thread (host automation) must not wake the message thread: posting
    a message takes the message queue's lock and makes a system call. So such a change only sets
    bits in an atomic mask, and one timer per process, on the message thread, polls every
    registered instance about every 20 ms and lets it collect them. The audio thread never waits
    for anything and nothing it asked for is lost. */
namespace DeferredWork
{
    /** Polls `collect` on the message thread from now on, for as long as `lifetime` is alive.
        Any thread; never the audio thread. */
    void add (std::shared_ptr<InstanceLifetime> lifetime, std::function<void()> collect);

    /** The polling interval. */
    constexpr int intervalMs = 20;

    /** The message thread as last seen (every poll runs there), or null before it is known.
        Lock-free, unlike JUCE's own test, which takes a mutex. */
    juce::Thread::ThreadID messageThread() noexcept;
    /** Records the calling thread as the message thread: whoever makes a thread the message
        thread may say so at once instead of waiting for the next poll. */
    void noteMessageThread() noexcept;
} // namespace DeferredWork
} // namespace oxlade
