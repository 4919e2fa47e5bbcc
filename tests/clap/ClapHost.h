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
    void addValue (uint32_t time, clap_id param, double value, void* cookie = nullptr);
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
    const clap_output_events_t* output() noexcept { return &list; }

private:
    clap_output_events_t list{ this, &push };
    static bool push (const clap_output_events_t*, const clap_event_header_t*);
};

/** The host side: a clap_host_t with the params, latency, state, gui, thread-check and (unless
    left out) timer-support extensions. Counters are atomic: plug-ins may call the thread-safe
    functions from any thread. */
class TestHost
{
public:
    explicit TestHost (bool offerTimerSupport = true);
    TestHost (const TestHost&) = delete;
    TestHost& operator= (const TestHost&) = delete;

    const clap_host_t* clapHost() const noexcept { return &host; }

    std::atomic<int> rescans{ 0 }, flushRequests{ 0 }, latencyChanges{ 0 }, restartRequests{ 0 }, processRequests{ 0 },
        callbackRequests{ 0 }, dirtyMarks{ 0 }, resizeHintChanges{ 0 }, tailChanges{ 0 };
    std::atomic<uint32_t> lastRescanFlags{ 0 };

    struct ResizeRequest
    {
        uint32_t width, height;
    };
    std::vector<ResizeRequest> resizeRequests() const;

    /** Timers the plug-in registered: id and period. */
    std::map<clap_id, uint32_t> timers() const;
    /** Calls the plug-in's on_timer for every registered timer (the host's main thread). */
    void fireTimers (const clap_plugin_t* plugin) const;

    /** The thread the plug-in must treat as the main thread, and the audio thread while one is
        marked (process() running). */
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread{};

private:
    static const TestHost& from (const clap_host_t* h) { return *static_cast<const TestHost*> (h->host_data); }
    static TestHost& fromMutable (const clap_host_t* h) { return *static_cast<TestHost*> (h->host_data); }
    static const void* getExtension (const clap_host_t*, const char* id);

    clap_host_t host;
    bool offerTimers;
    mutable std::mutex mutex;
    std::vector<ResizeRequest> resizes;
    std::map<clap_id, uint32_t> registeredTimers;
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

private:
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
