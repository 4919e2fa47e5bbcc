/*
 * Loads a CLAP module, creates plug-in instances from its factory and drives them as a host would,
 * while checking every call in either direction against the thread it is allowed on. ClapModule
 * opens the shared library, resolves and initialises clap_entry and fetches the plug-in factory;
 * Instance creates a plug-in from that factory for a TestHost and looks up its extensions once.
 * The TestHost's clap_host_t carries host_data pointing back at it, so static callbacks reach its
 * counters, and Instance marks the calling thread as the audio thread through AudioThreadScope
 * around audio-thread calls. EventList and OutputEventList back the CLAP event interfaces with
 * vectors reached through their ctx pointers. Instances call into the module's library, so the
 * ClapModule must outlive them.
 */
#include "tests/clap/ClapHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace oxlade::test::clap
{
//==============================================================================
ClapModule::ClapModule (const std::string& path)
{
#if defined(_WIN32)
    handle = (void*) LoadLibraryA (path.c_str());
    // On each failure path factory stays null, so isLoaded() is false and error holds the reason.
    if (handle == nullptr)
    {
        error = "LoadLibrary failed for " + path;
        return;
    }
    entry = reinterpret_cast<const clap_plugin_entry_t*> (GetProcAddress ((HMODULE) handle, "clap_entry"));
#else
    // RTLD_NOW resolves every symbol at load, so a missing one fails here; RTLD_LOCAL keeps the
    // module's symbols out of the global lookup scope.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror() returns the most recent loader error or null, hence the fallback text.
        const char* message = dlerror();
        error = message != nullptr ? message : "dlopen failed";
        return;
    }
    entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
#endif
    if (entry == nullptr)
    {
        error = "no clap_entry in " + path;
        return;
    }
    // Short-circuiting means init() runs only for a compatible version; initialised is set only
    // after it succeeds, so the destructor calls deinit() only to match a successful init().
    if (!clap_version_is_compatible (entry->clap_version) || !entry->init (path.c_str()))
    {
        error = "clap_entry refused to initialise";
        return;
    }
    initialised = true;
    // A missing factory still leaves the entry initialised, so deinit() runs on destruction even
    // though isLoaded() is false.
    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
        error = "no plug-in factory";
}

ClapModule::~ClapModule()
{
    // deinit() lives in the library, so it must run before the library is unloaded below.
    if (initialised)
        entry->deinit();
    if (handle != nullptr)
    {
#if defined(_WIN32)
        FreeLibrary ((HMODULE) handle);
#elif defined(__SANITIZE_ADDRESS__)
        // Under LeakSanitizer the module stays loaded: unloading it unloads the libraries only it
        // uses (freetype, curl and theirs), whose caches live in their globals and would then be
        // reported as leaks of unknown modules.
#else
        dlclose (handle);
#endif
    }
}

//==============================================================================
void EventList::addValue (uint32_t time, clap_id param, double value, void* cookie, uint16_t space)
{
    // Value-initialised, so every field not set below is zero; the header sets size, time, space
    // and type, with flags 0.
    clap_event_param_value_t e{};
    e.header = { sizeof (e), time, space, CLAP_EVENT_PARAM_VALUE, 0 };
    e.param_id = param;
    e.cookie = cookie;
    e.note_id = -1;
    // In CLAP, -1 in note_id, port, channel and key is the wildcard, so the value applies to the
    // whole parameter.
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    // Kept in time order (stable for equal times), as a host hands them over.
    const auto at = std::upper_bound (events.begin(), events.end(), time, [] (uint32_t t, const auto& other) { return t < other.header.time; });
    // upper_bound finds the first event with a later time, so an event goes after those with the
    // same time: adding times 5, 2, 5 gives 2, then the first 5, then the second.
    events.insert (at, e);
}

uint32_t EventList::sizeOf (const clap_input_events_t* l)
{
    // ctx is the EventList itself, set where list is initialised, which is how these static C
    // callbacks reach the vector.
    return (uint32_t) static_cast<const EventList*> (l->ctx)->events.size();
}

const clap_event_header_t* EventList::get (const clap_input_events_t* l, uint32_t index)
{
    const auto& events = static_cast<const EventList*> (l->ctx)->events;
    // An index out of range yields nullptr rather than reading past the vector.
    return index < events.size() ? &events[index].header : nullptr;
}

bool OutputEventList::push (const clap_output_events_t* l, const clap_event_header_t* header)
{
    auto& self = *static_cast<OutputEventList*> (l->ctx);
    // A null header, a non-core event space or refuse set all return false, telling the plug-in
    // the push failed, and nothing is recorded.
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || self.refuse)
        return false;
    OutputEvent e;
    e.type = header->type;
    e.time = header->time;
    // The size is checked before the cast so a shorter event is never read past its end; other
    // types keep param CLAP_INVALID_ID and value 0.
    if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof (clap_event_param_value_t))
    {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*> (header);
        e.param = v->param_id;
        e.value = v->value;
    }
    else if ((header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header->type == CLAP_EVENT_PARAM_GESTURE_END)
             && header->size >= sizeof (clap_event_param_gesture_t))
    {
        e.param = reinterpret_cast<const clap_event_param_gesture_t*> (header)->param_id;
    }
    // Only the copied fields are kept, not the plug-in's header pointer.
    self.events.push_back (e);
    return true;
}

//==============================================================================
TestHost::TestHost (bool offerTimerSupport)
    : offerTimers (offerTimerSupport)
{
    // Zeroing the struct leaves every function pointer not assigned here null.
    std::memset (&host, 0, sizeof (host));
    host.clap_version = CLAP_VERSION;
    // Static callbacks find this TestHost through host_data, so its address must stay fixed;
    // copying is deleted for this reason.
    host.host_data = this;
    host.name = "Oxlade test host";
    host.vendor = "Harlund";
    host.url = "https://harlund.audio";
    host.version = "1";
    host.get_extension = &getExtension;
    // Captureless lambdas convert to the plain function pointers the C struct needs.
    host.request_restart = [] (const clap_host_t* h) {
        hostCall (h, "clap_host.request_restart", ThreadRule::anyThread);
        ++fromMutable (h).restartRequests;
    };
    host.request_process = [] (const clap_host_t* h) {
        hostCall (h, "clap_host.request_process", ThreadRule::anyThread);
        ++fromMutable (h).processRequests;
    };
    host.request_callback = [] (const clap_host_t* h) {
        hostCall (h, "clap_host.request_callback", ThreadRule::anyThread);
        ++fromMutable (h).callbackRequests;
        // fireTimers() consumes this flag to call on_main_thread once.
        fromMutable (h).callbackPending = true;
    };
}

void TestHost::check (const char* side, const char* function, ThreadRule rule, bool record) const
{
    const auto self = std::this_thread::get_id();
    const bool onAudio = self == audioThread.load();
    // A main thread currently marked as the audio thread counts only as audio: inside
    // Instance::reset() on the test thread, audioThread equals mainThread, so onMain is false and
    // a mainThread-rule call there is a violation.
    const bool onMain = self == mainThread && !onAudio;
    // notAudioThread accepts the main thread and any unmarked thread; anyThread accepts every
    // thread.
    const bool allowed = rule == ThreadRule::mainThread       ? onMain
                         : rule == ThreadRule::audioThread    ? onAudio
                         : rule == ThreadRule::notAudioThread ? !onAudio
                                                              : true;
    // calls and violations are shared with plug-in threads, so they change only under the mutex.
    const std::lock_guard<std::mutex> lock (mutex);
    // Only host-side calls are recorded; calls to the plug-in are checked but not kept.
    if (record)
        calls.push_back ({ function, onMain, onAudio });
    if (!allowed)
        violations.push_back (std::string (side) + " function " + function + " called on "
                              + (onAudio ? "the audio thread" : onMain ? "the main thread"
                                                                       : "a thread that is neither main nor audio"));
}

std::vector<TestHost::HostCall> TestHost::hostCalls() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Returns a copy so the caller reads it without holding the lock.
    return calls;
}

int TestHost::callsTo (const std::string& function) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) std::count_if (calls.begin(), calls.end(), [&] (const HostCall& c) { return c.function == function; });
}

TestHost::~TestHost()
{
    // ADD_FAILURE adds a non-fatal failure to the running test; a test that breaks rules on
    // purpose clears them first.
    for (const auto& v : threadViolations())
        ADD_FAILURE() << "CLAP thread rule broken: " << v;
}

void TestHost::clearThreadViolations()
{
    const std::lock_guard<std::mutex> lock (mutex);
    violations.clear();
}

std::vector<std::string> TestHost::threadViolations() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return violations;
}

const void* TestHost::getExtension (const clap_host_t* h, const char* id)
{
    // These tables are static and shared by every TestHost; each function finds its host through
    // the clap_host_t it is given.
    static const clap_host_params_t params = {
        [] (const clap_host_t* h2, clap_param_rescan_flags flags) {
            hostCall (h2, "clap_host_params.rescan", ThreadRule::mainThread);
            ++fromMutable (h2).rescans;
            fromMutable (h2).lastRescanFlags = flags;
            // lastRescanFlags keeps only the latest call while rescanFlagsSeen ORs all of them: a
            // rescan of VALUES then one of INFO leaves last INFO and seen VALUES|INFO.
            fromMutable (h2).rescanFlagsSeen |= flags;
        },
        [] (const clap_host_t* h2, clap_id, clap_param_clear_flags) { hostCall (h2, "clap_host_params.clear", ThreadRule::mainThread); },
        [] (const clap_host_t* h2) {
            hostCall (h2, "clap_host_params.request_flush", ThreadRule::notAudioThread);
            ++fromMutable (h2).flushRequests;
        },
    };
    static const clap_host_latency_t latency = { [] (const clap_host_t* h2) {
        hostCall (h2, "clap_host_latency.changed", ThreadRule::mainThread);
        ++fromMutable (h2).latencyChanges;
    } };
    static const clap_host_tail_t tail = { [] (const clap_host_t* h2) {
        hostCall (h2, "clap_host_tail.changed", ThreadRule::audioThread);
        ++fromMutable (h2).tailChanges;
    } };
    static const clap_host_state_t state = { [] (const clap_host_t* h2) {
        hostCall (h2, "clap_host_state.mark_dirty", ThreadRule::mainThread);
        ++fromMutable (h2).dirtyMarks;
    } };
    static const clap_host_gui_t gui = {
        [] (const clap_host_t* h2) {
            hostCall (h2, "clap_host_gui.resize_hints_changed", ThreadRule::anyThread);
            ++fromMutable (h2).resizeHintChanges;
        },
        [] (const clap_host_t* h2, uint32_t width, uint32_t height) {
            hostCall (h2, "clap_host_gui.request_resize", ThreadRule::anyThread);
            auto& self = fromMutable (h2);
            // resizes is a plain vector, so it is appended under the mutex.
            const std::lock_guard<std::mutex> lock (self.mutex);
            self.resizes.push_back ({ width, height });
            // The answer follows acceptResizes; request_show and request_hide below always return
            // false.
            return self.acceptResizes.load();
        },
        [] (const clap_host_t* h2) {
            hostCall (h2, "clap_host_gui.request_show", ThreadRule::anyThread);
            return false;
        },
        [] (const clap_host_t* h2) {
            hostCall (h2, "clap_host_gui.request_hide", ThreadRule::anyThread);
            return false;
        },
        [] (const clap_host_t* h2, bool) { hostCall (h2, "clap_host_gui.closed", ThreadRule::anyThread); },
    };
    static const clap_host_thread_check_t threadCheck = {
        [] (const clap_host_t* h2) { return std::this_thread::get_id() == from (h2).mainThread; },
        [] (const clap_host_t* h2) { return std::this_thread::get_id() == from (h2).audioThread.load(); },
    };
    static const clap_host_timer_support_t timerSupport = {
        [] (const clap_host_t* h2, uint32_t period, clap_id* timerId) {
            hostCall (h2, "clap_host_timer_support.register_timer", ThreadRule::mainThread);
            auto& self = fromMutable (h2);
            // A null out-pointer is refused before an id is taken, though the call is still
            // recorded.
            if (timerId == nullptr)
                return false;
            const std::lock_guard<std::mutex> lock (self.mutex);
            *timerId = self.nextTimer++;
            self.registeredTimers[*timerId] = period;
            return true;
        },
        [] (const clap_host_t* h2, clap_id timerId) {
            hostCall (h2, "clap_host_timer_support.unregister_timer", ThreadRule::mainThread);
            auto& self = fromMutable (h2);
            const std::lock_guard<std::mutex> lock (self.mutex);
            // True only when the id was registered; an unknown or repeated id returns false.
            return self.registeredTimers.erase (timerId) == 1;
        },
    };

    // A null id returns nullptr before strcmp can read it.
    if (id == nullptr)
        return nullptr;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latency;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp (id, CLAP_EXT_TAIL) == 0)
        return &tail;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &gui;
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
        return &threadCheck;
    // Timer support is offered only when the constructor allowed it, so a plug-in can be tested
    // without it.
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 && from (h).offerTimers)
        return &timerSupport;
    return nullptr;
}

std::vector<TestHost::ResizeRequest> TestHost::resizeRequests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return resizes;
}

std::map<clap_id, uint32_t> TestHost::timers() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return registeredTimers;
}

void TestHost::fireTimers (const clap_plugin_t* plugin)
{
    // exchange clears the flag atomically, so a request made during on_main_thread stays pending
    // for the next turn.
    if (callbackPending.exchange (false))
    {
        checkPluginCall ("clap_plugin.on_main_thread", ThreadRule::mainThread);
        plugin->on_main_thread (plugin);
    }
    const auto* support = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
    if (support == nullptr)
        return;
    // Every registered timer fires once per turn, whatever its period; timers() copies the map, so
    // on_timer may register or unregister timers without invalidating the loop or relocking the
    // mutex this thread would otherwise hold.
    for (const auto& [id, period] : timers())
    {
        checkPluginCall ("clap_plugin_timer_support.on_timer", ThreadRule::mainThread);
        support->on_timer (plugin, id);
    }
}

//==============================================================================
Instance::Instance (const ClapModule& module, TestHost& h, const char* pluginId)
    : host (h)
{
    // Every early return leaves plugin null, so isValid() is false and the destructor does
    // nothing.
    if (!module.isLoaded())
        return;
    // With no id given, the factory's first descriptor is used.
    if (pluginId == nullptr)
    {
        const auto* descriptor = module.factory->get_plugin_descriptor (module.factory, 0);
        if (descriptor == nullptr)
            return;
        pluginId = descriptor->id;
    }
    plugin = module.factory->create_plugin (module.factory, host.clapHost(), pluginId);
    if (plugin == nullptr)
        return;
    if (!plugin->init (plugin))
    {
        plugin->destroy (plugin);
        plugin = nullptr;
        return;
    }
    // An extension the plug-in lacks stays null; the accessors below that test params or state
    // return a failure value in that case.
    auto ext = [this] (const char* id) { return plugin->get_extension (plugin, id); };
    params = static_cast<const clap_plugin_params_t*> (ext (CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*> (ext (CLAP_EXT_STATE));
    latency = static_cast<const clap_plugin_latency_t*> (ext (CLAP_EXT_LATENCY));
    tail = static_cast<const clap_plugin_tail_t*> (ext (CLAP_EXT_TAIL));
    render = static_cast<const clap_plugin_render_t*> (ext (CLAP_EXT_RENDER));
    audioPorts = static_cast<const clap_plugin_audio_ports_t*> (ext (CLAP_EXT_AUDIO_PORTS));
    audioPortsConfig = static_cast<const clap_plugin_audio_ports_config_t*> (ext (CLAP_EXT_AUDIO_PORTS_CONFIG));
    gui = static_cast<const clap_plugin_gui_t*> (ext (CLAP_EXT_GUI));
    timerSupport = static_cast<const clap_plugin_timer_support_t*> (ext (CLAP_EXT_TIMER_SUPPORT));
}

Instance::~Instance()
{
    if (plugin == nullptr)
        return;
    // deactivate() also stops processing when needed, so destroy() always sees an inactive
    // plug-in.
    deactivate();
    plugin->destroy (plugin);
}

bool Instance::activate (double sampleRate, uint32_t maxFrames)
{
    // Activating again deactivates first; the minimum frame count passed is 1, so activate(48000,
    // 512) allows 1 to 512 frames.
    if (active)
        deactivate();
    onMainThread ("clap_plugin.activate");
    active = plugin->activate (plugin, sampleRate, 1, maxFrames);
    if (active)
        processing = false;
    return active;
}

void Instance::deactivate()
{
    if (!active)
        return;
    // stop_processing is called only when start_processing succeeded.
    if (processing)
    {
        // The last audio-thread call, on the thread that stops: processing has ended.
        const AudioThreadScope audio (host);
        host.checkPluginCall ("clap_plugin.stop_processing", ThreadRule::audioThread);
        plugin->stop_processing (plugin);
    }
    processing = false;
    onMainThread ("clap_plugin.deactivate");
    plugin->deactivate (plugin);
    active = false;
}

void Instance::reset()
{
    const AudioThreadScope audio (host);
    host.checkPluginCall ("clap_plugin.reset", ThreadRule::audioThread);
    plugin->reset (plugin);
}

uint32_t Instance::parameterCount() const
{
    // Without a params extension the count is 0.
    return params != nullptr ? params->count (plugin) : 0;
}

clap_param_info_t Instance::parameterInfo (uint32_t index) const
{
    clap_param_info_t info{};
    info.id = CLAP_INVALID_ID;
    onMainThread ("clap_plugin_params.get_info");
    if (params == nullptr || !params->get_info (plugin, index, &info))
        info.id = CLAP_INVALID_ID;
    return info;
}

clap_id Instance::parameterId (const std::string& name) const
{
    // Linear scan, re-reading the count each step; with duplicate names the first match wins.
    for (uint32_t i = 0; i < parameterCount(); ++i)
    {
        const auto info = parameterInfo (i);
        if (name == info.name)
            return info.id;
    }
    return CLAP_INVALID_ID;
}

double Instance::value (clap_id id) const
{
    double v = -1.0;
    onMainThread ("clap_plugin_params.get_value");
    // Returns -1.0 when there is no params extension or get_value fails.
    if (params == nullptr || !params->get_value (plugin, id, &v))
        return -1.0;
    return v;
}

std::string Instance::text (clap_id id, double v) const
{
    // Zeroed and passed with its size, so a plug-in that writes nothing still leaves an empty
    // string.
    char display[256] = {};
    onMainThread ("clap_plugin_params.value_to_text");
    if (params == nullptr || !params->value_to_text (plugin, id, v, display, sizeof (display)))
        return "<no text>";
    return display;
}

bool Instance::valueForText (clap_id id, const std::string& t, double& v) const
{
    onMainThread ("clap_plugin_params.text_to_value");
    return params != nullptr && params->text_to_value (plugin, id, t.c_str(), &v);
}

void Instance::flush (const EventList* in, OutputEventList* out)
{
    // The static empty list stands in for no input; discard collects output events and drops them
    // on return.
    static EventList none;
    OutputEventList discard;
    // While active, the call is checked as audio-thread, but no thread is marked here, so from an
    // unmarked thread it counts as a violation.
    host.checkPluginCall ("clap_plugin_params.flush", active ? ThreadRule::audioThread : ThreadRule::mainThread);
    params->flush (plugin, (in != nullptr ? in : &none)->input(), (out != nullptr ? out : &discard)->output());
}

bool Instance::save (std::vector<uint8_t>& bytes) const
{
    // Cleared first so bytes holds only this save.
    bytes.clear();
    onMainThread ("clap_plugin_state.save");
    clap_ostream_t stream{ &bytes, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                              auto& out = *static_cast<std::vector<uint8_t>*> (s->ctx);
                              const auto* p = static_cast<const uint8_t*> (data);
                              // Takes at most 1000 bytes a call, as a host's stream may.
                              const auto n = std::min<uint64_t> (size, 1000);
                              out.insert (out.end(), p, p + n);
                              // Returning fewer bytes than offered tells the plug-in to write the
                              // rest: a 2500-byte write is taken as 1000, and the remaining 1500
                              // need further calls.
                              return (int64_t) n;
                          } };
    return state != nullptr && state->save (plugin, &stream);
}

bool Instance::load (const std::vector<uint8_t>& bytes, size_t chunk) const
{
    struct Reader
    {
        const std::vector<uint8_t>& data;
        size_t position, chunk;
    } reader{ bytes, 0, std::max<size_t> (1, chunk) };
    clap_istream_t stream{ &reader, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                              auto& r = *static_cast<Reader*> (s->ctx);
                              // The smallest of request, chunk and remaining bytes: 10 bytes with
                              // chunk 4 reads as 4, 4, 2, then 0, which marks the end of the
                              // stream.
                              const auto n = std::min<uint64_t> ({ size, (uint64_t) r.chunk, (uint64_t) (r.data.size() - r.position) });
                              if (n > 0)
                                  std::memcpy (buffer, r.data.data() + r.position, (size_t) n);
                              r.position += (size_t) n;
                              return (int64_t) n;
                          } };
    onMainThread ("clap_plugin_state.load");
    return state != nullptr && state->load (plugin, &stream);
}

clap_process_status Instance::processBuffers (const clap_audio_buffer_t& input, clap_audio_buffer_t& output, uint32_t frames, const EventList* events, OutputEventList* out)
{
    const AudioThreadScope audio (host);
    // start_processing runs on the first call after activation; if it returns false processing
    // stays false, it is tried again next call, and process() is still called.
    if (!processing)
    {
        host.checkPluginCall ("clap_plugin.start_processing", ThreadRule::audioThread);
        processing = plugin->start_processing (plugin);
    }
    static EventList none;
    OutputEventList discard;
    clap_process_t p{};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    // One audio port in each direction.
    p.audio_inputs_count = p.audio_outputs_count = 1;
    p.in_events = (events != nullptr ? events : &none)->input();
    p.out_events = (out != nullptr ? out : &discard)->output();

    host.checkPluginCall ("clap_plugin.process", ThreadRule::audioThread);
    const auto status = plugin->process (plugin, &p);
    // steadyTime advances by frames after every call, whatever the status.
    steadyTime += frames;
    return status;
}

template <typename Sample>
clap_process_status Instance::process (std::vector<std::vector<Sample>>& io, uint32_t start, uint32_t frames, bool inPlace, const EventList* events, OutputEventList* out)
{
    const auto channels = (uint32_t) io.size();
    std::vector<Sample*> inputs (channels), outputs (channels);
    std::vector<std::vector<Sample>> separate;
    for (uint32_t ch = 0; ch < channels; ++ch)
        inputs[ch] = io[ch].data() + start;
    if (inPlace)
    {
        // In place, both pointer arrays are identical, so the plug-in writes into io directly.
        outputs = inputs;
    }
    else
    {
        // Output buffers of their own, holding garbage the plug-in must overwrite.
        separate.assign (channels, std::vector<Sample> (frames, Sample (12345)));
        for (uint32_t ch = 0; ch < channels; ++ch)
            outputs[ch] = separate[ch].data();
    }

    clap_audio_buffer_t in{}, outBuffer{};
    in.channel_count = outBuffer.channel_count = channels;
    // 8-byte samples (double) use the 64-bit buffers, others the 32-bit ones.
    if constexpr (sizeof (Sample) == 8)
    {
        in.data64 = inputs.data();
        outBuffer.data64 = outputs.data();
    }
    else
    {
        in.data32 = inputs.data();
        outBuffer.data32 = outputs.data();
    }

    in.constant_mask = inputConstantMask;
    // All bits set beforehand, so a plug-in that never writes the mask reports every channel
    // constant.
    outBuffer.constant_mask = ~uint64_t (0); // the plug-in sets it
    const auto status = processBuffers (in, outBuffer, frames, events, out);
    outputConstantMask = outBuffer.constant_mask;

    if (!inPlace)
        for (uint32_t ch = 0; ch < channels; ++ch)
            std::copy (separate[ch].begin(), separate[ch].end(), io[ch].begin() + start);
    return status;
}

// Explicit instantiations for float and double let the template body stay in this file.
template clap_process_status Instance::process<float> (std::vector<std::vector<float>>&, uint32_t, uint32_t, bool, const EventList*, OutputEventList*);
template clap_process_status Instance::process<double> (std::vector<std::vector<double>>&, uint32_t, uint32_t, bool, const EventList*, OutputEventList*);

//==============================================================================
clap_id vst3Id (const std::string& parameterId)
{
    // Unsigned arithmetic wraps modulo 2^32; for "ab": 97, then 31 × 97 + 98 = 3105; the mask then
    // clears the top bit.
    uint32_t hash = 0;
    for (const unsigned char c : parameterId)
        hash = 31u * hash + c;
    return hash & 0x7fffffffu;
}

std::string describe (const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (const auto b : bytes)
        text += (b >= 32 && b < 127) ? (char) b : '.';
    return text;
}

std::string modulePath()
{
    // A set but empty OXLADE_CLAP counts as unset.
    if (const char* path = std::getenv ("OXLADE_CLAP"); path != nullptr && *path != 0)
        return path;
#ifdef OXLADE_CLAP_MODULE
    // Without a compiled default, a bare file name is returned, resolved by the loader's own
    // search rules.
    return OXLADE_CLAP_MODULE;
#else
    return "Oxlade.clap";
#endif
}
} // namespace oxlade::test::clap
