#pragma once

// A small CLAP host for tests, written against the same CLAP headers as the plug-in and nothing
// else (no JUCE): loads a .clap module (dlopen / LoadLibrary), creates instances through its
// factory and drives them the way a host does. Its own extensions record what the plug-in asks
// of the host.

#include "core/clap/ClapExtensions.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace oxlade::test::clap
{
/** A loaded module: its entry (initialised) and plug-in factory. */
class ClapModule
{
public:
    explicit ClapModule (const std::string& path);
    ~ClapModule();
    ClapModule (const ClapModule&) = delete;
    ClapModule& operator= (const ClapModule&) = delete;

    bool isLoaded() const noexcept { return factory != nullptr; }
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    std::string error;

private:
    void* handle = nullptr;
    bool initialised = false;
};

/** Input events for one process() or flush() call, in time order. */
class EventList
{
public:
    void addValue (uint32_t time, clap_id param, double value, void* cookie = nullptr, uint16_t space = CLAP_CORE_EVENT_SPACE_ID);
    void clear() { events.clear(); }
    size_t size() const noexcept { return events.size(); }
    const clap_input_events_t* input() const noexcept { return &list; }

private:
    std::vector<clap_event_param_value_t> events;
    clap_input_events_t list{ const_cast<EventList*> (this), &sizeOf, &get };
    static uint32_t sizeOf (const clap_input_events_t*);
    static const clap_event_header_t* get (const clap_input_events_t*, uint32_t);
};

/** Output events a plug-in pushed, copied. */
struct OutputEvent
{
    uint16_t type = 0;
    uint32_t time = 0;
    clap_id param = CLAP_INVALID_ID;
    double value = 0.0;
};

class OutputEventList
{
public:
    std::vector<OutputEvent> events;
    /** A full queue: every push is refused. */
    bool refuse = false;
    const clap_output_events_t* output() noexcept { return &list; }

private:
    clap_output_events_t list{ this, &push };
    static bool push (const clap_output_events_t*, const clap_event_header_t*);
};

/** The threads a CLAP function may be called on, as the headers mark them. */
enum class ThreadRule
{
    mainThread,     // [main-thread]
    audioThread,    // [audio-thread]
    notAudioThread, // [thread-safe, !audio-thread]
    anyThread,      // [thread-safe]
};

/** The host side: a clap_host_t with the params, latency, state, gui, thread-check and (unless
    left out) timer-support extensions. Counters are atomic: plug-ins may call the thread-safe
    functions from any thread.

    Every call in either direction is checked against the thread the headers give it: the
    plug-in's calls to the host here, the host's own calls to the plug-in by Instance. A call on
    the wrong thread is a violation (threadViolations(); the host fails the running test on each
    one left when it is destroyed). The main thread is mainThread while it is not marked as the
    audio thread; the audio thread is the one thread marked as such (audioThread) while it makes
    a call the headers reserve for it. */
class TestHost
{
public:
    explicit TestHost (bool offerTimerSupport = true);
    /** Fails the running test for every thread violation left (clearThreadViolations()). */
    ~TestHost();
    TestHost (const TestHost&) = delete;
    TestHost& operator= (const TestHost&) = delete;

    const clap_host_t* clapHost() const noexcept { return &host; }

    std::atomic<int> rescans{ 0 }, flushRequests{ 0 }, latencyChanges{ 0 }, restartRequests{ 0 }, processRequests{ 0 },
        callbackRequests{ 0 }, dirtyMarks{ 0 }, resizeHintChanges{ 0 }, tailChanges{ 0 };
    std::atomic<uint32_t> lastRescanFlags{ 0 }, rescanFlagsSeen{ 0 };
    /** What request_resize answers (a host may refuse a size). */
    std::atomic<bool> acceptResizes{ true };

    struct ResizeRequest
    {
        uint32_t width, height;
    };
    std::vector<ResizeRequest> resizeRequests() const;

    /** Timers the plug-in registered: id and period. */
    std::map<clap_id, uint32_t> timers() const;
    /** One turn of the host's main loop: on_main_thread when the plug-in asked for a callback,
        then on_timer for every registered timer. */
    void fireTimers (const clap_plugin_t* plugin);

    /** The thread the plug-in must treat as the main thread, and the audio thread while one is
        marked (process() running). */
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread{};

    /** One call the plug-in made to the host, on the thread it was made on. */
    struct HostCall
    {
        std::string function;
        bool onMainThread, onAudioThread;
    };
    std::vector<HostCall> hostCalls() const;
    /** How many calls the plug-in made to this host function ("clap_host_state.mark_dirty"). */
    int callsTo (const std::string& function) const;
    /** Calls made on a thread the headers do not allow for them, described. */
    std::vector<std::string> threadViolations() const;
    /** Checks the calling thread for a call the host makes to the plug-in. */
    void checkPluginCall (const char* function, ThreadRule rule) const { check ("plug-in", function, rule, false); }
    /** Forgets the violations seen so far (for a test that makes some on purpose). */
    void clearThreadViolations();

private:
    static const TestHost& from (const clap_host_t* h) { return *static_cast<const TestHost*> (h->host_data); }
    static TestHost& fromMutable (const clap_host_t* h) { return *static_cast<TestHost*> (h->host_data); }
    static const void* getExtension (const clap_host_t*, const char* id);
    /** Records a call to the host (or checks one to the plug-in) against its thread rule. */
    void check (const char* side, const char* function, ThreadRule rule, bool record) const;
    static void hostCall (const clap_host_t* h, const char* function, ThreadRule rule) { from (h).check ("host", function, rule, true); }

    clap_host_t host;
    bool offerTimers;
    mutable std::mutex mutex;
    std::vector<ResizeRequest> resizes;
    mutable std::vector<HostCall> calls;
    mutable std::vector<std::string> violations;
    std::map<clap_id, uint32_t> registeredTimers;
    std::atomic<bool> callbackPending{ false };
    clap_id nextTimer = 1;
};

/** One plug-in instance with typed access to its extensions. */
class Instance
{
public:
    Instance (const ClapModule& module, TestHost& host, const char* pluginId = nullptr);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool isValid() const noexcept { return plugin != nullptr; }
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_tail_t* tail = nullptr;
    const clap_plugin_render_t* render = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_audio_ports_config_t* audioPortsConfig = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;

    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();
    /** reset(), on the audio thread (the calling thread, marked as it while processing stops). */
    void reset();
    bool isActive() const noexcept { return active; }

    // Parameters.
    uint32_t parameterCount() const;
    clap_param_info_t parameterInfo (uint32_t index) const;
    /** The ID of the parameter with this display name (CLAP_INVALID_ID when none). */
    clap_id parameterId (const std::string& name) const;
    double value (clap_id id) const;
    std::string text (clap_id id, double value) const;
    bool valueForText (clap_id id, const std::string& text, double& value) const;
    void flush (const EventList* in, OutputEventList* out);

    // State.
    bool save (std::vector<uint8_t>& bytes) const;
    /** Loads from a stream that hands out at most `chunk` bytes per read. */
    bool load (const std::vector<uint8_t>& bytes, size_t chunk = 4096) const;

    /** Processes `frames` samples of every channel (`channels` of them, each `frames` long) with
        the plug-in, 32- or 64-bit, in place (the output buffers are the input's) or out of place. */
    template <typename Sample>
    clap_process_status process (std::vector<std::vector<Sample>>& io, uint32_t start, uint32_t frames, bool inPlace, const EventList* events = nullptr, OutputEventList* out = nullptr);
    /** One process() call with buffers the caller made (start_processing first when needed). */
    clap_process_status processBuffers (const clap_audio_buffer_t& input, clap_audio_buffer_t& output, uint32_t frames, const EventList* events = nullptr, OutputEventList* out = nullptr);

    /** The constant_mask process() gives the input, and the one the plug-in set on its output. */
    uint64_t inputConstantMask = 0, outputConstantMask = 0;

private:
    /** Marks the calling thread as the audio thread for one call to the plug-in. */
    struct AudioThreadScope
    {
        TestHost& host;
        std::thread::id previous;
        explicit AudioThreadScope (TestHost& h)
            : host (h)
            , previous (h.audioThread.exchange (std::this_thread::get_id()))
        {
        }
        ~AudioThreadScope() { host.audioThread.store (previous); }
    };
    void onMainThread (const char* function) const { host.checkPluginCall (function, ThreadRule::mainThread); }

    TestHost& host;
    bool active = false, processing = false;
    int64_t steadyTime = 0;
};

/** The host's numeric ID of a parameter ID string as a VST3 host sees it: 31-based hash of its
    characters (UTF-16 units of ASCII text), top bit cleared. Written here independently of JUCE. */
clap_id vst3Id (const std::string& parameterId);

/** Saved state bytes as text, for messages. */
std::string describe (const std::vector<uint8_t>& bytes);

/** Path of the module given to the test (environment OXLADE_CLAP, else the compiled default). */
std::string modulePath();
} // namespace oxlade::test::clap
