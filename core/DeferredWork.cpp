#include "core/DeferredWork.h"

#include <algorithm>
#include <atomic>
#include <juce_events/juce_events.h>
#include <mutex>
#include <vector>

namespace oxlade
{
namespace
{
    std::atomic<juce::Thread::ThreadID> knownMessageThread{ nullptr };

    /** The process's one poller: a timer on the message thread, gone at JUCE's shutdown. */
    class Poller : private juce::Timer,
                   private juce::DeletedAtShutdown
    {
    public:
        ~Poller() override
        {
            stopTimer();
            clearSingletonInstance();
        }

        void add (std::shared_ptr<InstanceLifetime> lifetime, std::function<void()> collect)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                entries.push_back ({ std::move (lifetime), std::move (collect) });
            }
            if (!isTimerRunning())
                startTimer (DeferredWork::intervalMs);
        }

        JUCE_DECLARE_SINGLETON (Poller, false)

    private:
        struct Entry
        {
            std::shared_ptr<InstanceLifetime> lifetime;
            std::function<void()> collect;
        };

        void timerCallback() override
        {
            DeferredWork::noteMessageThread();
            // Instances come and go on other threads: poll a copy of the list, without the lock,
            // each through its lifetime (an instance being destroyed waits for its poll to end).
            {
                const std::lock_guard<std::mutex> lock (mutex);
                entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& e) { return !e.lifetime->isAlive(); }), entries.end());
                polling = entries;
            }
            for (auto& e : polling)
                e.lifetime->runIfAlive (e.collect);
            polling.clear();
        }

        std::mutex mutex;
        std::vector<Entry> entries;
        std::vector<Entry> polling; // message thread only
    };

    JUCE_IMPLEMENT_SINGLETON (Poller)
} // namespace

juce::Thread::ThreadID DeferredWork::messageThread() noexcept
{
    return knownMessageThread.load();
}

void DeferredWork::noteMessageThread() noexcept
{
    knownMessageThread.store (juce::Thread::getCurrentThreadId());
}

void DeferredWork::add (std::shared_ptr<InstanceLifetime> lifetime, std::function<void()> collect)
{
    if (auto* poller = Poller::getInstance())
        poller->add (std::move (lifetime), std::move (collect));
}
} // namespace oxlade
