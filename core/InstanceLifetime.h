#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace oxlade
{
/** Shared by an object and the tasks it hands to other threads (posted messages, a background
    fetch). A task runs its action only while the object is alive, and the object's end waits
    for an action that is running, so no task ever acts on an object another thread has just
    destroyed. Hosts may destroy an instance on a thread of their own while JUCE's message
    thread is about to deliver one of its messages. */
class InstanceLifetime
{
public:
    static std::shared_ptr<InstanceLifetime> create() { return std::make_shared<InstanceLifetime>(); }

    /** Runs `action` unless the object has ended; returns whether it ran. */
    template <typename Action>
    bool runIfAlive (Action&& action)
    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        if (!alive.load())
            return false;
        action();
        return true;
    }

    /** A quick look for long tasks that want to give up early; act only through runIfAlive. */
    bool isAlive() const noexcept { return alive.load(); }

    /** Called first by the object's destructor: waits for a running action, then no more run. */
    void end()
    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        alive.store (false);
    }

private:
    std::recursive_mutex mutex;
    std::atomic<bool> alive{ true };
};
} // namespace oxlade
