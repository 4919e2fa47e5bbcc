#pragma once

#include "core/clap/ClapEditor.h"
#include "core/clap/ClapExtensions.h"
#include "core/clap/ClapMessageLoop.h"
#include "core/clap/ClapParameters.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <thread>
#include <vector>

namespace oxlade
{
class OxladeEQProcessor;
}

namespace oxlade::clap
{
/** The one plug-in descriptor of the module. */
const clap_plugin_descriptor_t& pluginDescriptor();

/** One CLAP plug-in instance: the host's view of one OxladeEQProcessor.

    Threads, as CLAP names them: every call is made on the host's main thread except process(),
    reset(), start/stop_processing and, while active, params.flush() (the audio thread). The
    processor is thread-safe for the rest: JUCE's message thread (on Linux JUCE's own thread, or
    the host's main thread while an editor is driven by the host's timer) runs its deferred work.

    Parameters: events from the host are applied at their sample offsets (the block is split
    there) on the audio thread, or in flush() while not processing; they are never sent back.
    Changes made inside the plug-in (the editor's gestures, write-backs such as Unity > Clip)
    are collected without locks and sent to the host as output events at the next process() or
    flush().

    What only the main thread may tell the host (the project changed, parameter texts changed)
    is done at once when the change is made there, else asked for with request_callback and done
    in on_main_thread.

    Silence: process() returns CLAP_PROCESS_SLEEP once the chain sleeps and the input has been
    silent for longer than the latency (the host may stop calling until input or events come),
    and marks constant output channels in constant_mask. */
class ClapPlugin : private juce::AudioProcessorListener
{
public:
    ClapPlugin (const clap_host_t* host);
    ~ClapPlugin() override;

    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }
    static ClapPlugin* from (const clap_plugin_t* p) noexcept { return static_cast<ClapPlugin*> (p->plugin_data); }
    /** The processor behind the instance (after init). */
    OxladeEQProcessor& getProcessor() const noexcept { return *processor; }

private:
    //==============================================================================
    // clap_plugin
    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    void reset();
    clap_process_status process (const clap_process_t& process);
    const void* getExtension (const char* id) const;

    template <typename Sample>
    void processRange (clap_audio_buffer_t& output, uint32_t start, uint32_t end) noexcept;
    template <typename Sample>
    static void copyInput (const clap_audio_buffer_t& input, clap_audio_buffer_t& output, uint32_t channels, uint32_t start, uint32_t end) noexcept;
    /** Applies one host event (parameter values; everything else is ignored). */
    void applyEvent (const clap_event_header_t& event) noexcept;
    /** Sends the changes made inside the plug-in since the last call. */
    void sendOutgoingEvents (const clap_output_events_t* out) noexcept;

    //==============================================================================
    // extensions
    uint32_t audioPortCount (bool isInput) const noexcept;
    bool audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept;
    bool audioPortsConfigInfo (uint32_t index, clap_audio_ports_config_t& config) const noexcept;
    bool selectAudioPortsConfig (clap_id id) noexcept;

    bool parameterInfo (uint32_t index, clap_param_info_t& info) const;
    bool parameterValue (clap_id id, double& value) const noexcept;
    bool valueToText (clap_id id, double value, char* display, uint32_t size) const;
    bool textToValue (clap_id id, const char* display, double& value) const;
    void flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    bool saveState (const clap_ostream_t& stream);
    bool loadState (const clap_istream_t& stream);

    uint32_t latency() const noexcept;
    uint32_t tail() const noexcept;
    bool setRenderMode (clap_plugin_render_mode mode) noexcept;

    bool guiIsApiSupported (const char* api, bool floating) const noexcept;
    bool guiCreate (const char* api, bool floating);
    void guiDestroy();
    bool guiSetScale (double scale);
    bool guiGetSize (uint32_t& width, uint32_t& height);
    bool guiCanResize();
    bool guiAdjustSize (uint32_t& width, uint32_t& height);
    bool guiSetSize (uint32_t width, uint32_t height);
    bool guiSetParent (const clap_window_t& window);
    bool guiShow (bool shown);
    void onTimer (clap_id timerId);

    //==============================================================================
    // juce::AudioProcessorListener: changes made inside the plug-in.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    /** True for a change the host is making right now: the parameter it is setting, or any
        parameter while a state it gave is loaded. Write-backs these changes cause at once (on
        the same thread, when it is JUCE's message thread) are the plug-in's own. */
    bool isHostsOwnChange (int parameterIndex) const noexcept;
    /** Marks a change made inside the plug-in for the next process() or flush(). */
    template <typename Mark>
    void notePluginChange (int parameterIndex, Mark&& mark) noexcept;
    void requestFlush() const noexcept;
    /** Work for the host's main thread: now when on it, else at the next on_main_thread. */
    void onMainThread();
    void requestMainThreadWork() noexcept;
    bool isHostMainThread() const noexcept;
    /** Reports a changed tail to the host (audio thread). */
    void reportTailChange() noexcept;
    /** Tells the host whether the block just processed leaves the plug-in asleep. */
    static bool inputIsSilent (const clap_audio_buffer_t& input, uint32_t count, uint32_t frames) noexcept;
    template <typename Sample>
    clap_process_status silenceStatus (clap_audio_buffer_t& output, uint32_t count, uint32_t frames) noexcept;

    template <typename Extension>
    const Extension* hostExtension (const char* id) const noexcept
    {
        return host->get_extension != nullptr ? static_cast<const Extension*> (host->get_extension (host, id)) : nullptr;
    }

    static const clap_plugin_audio_ports_t audioPortsExtension;
    static const clap_plugin_audio_ports_config_t audioPortsConfigExtension;
    static const clap_plugin_params_t paramsExtension;
    static const clap_plugin_state_t stateExtension;
    static const clap_plugin_latency_t latencyExtension;
    static const clap_plugin_tail_t tailExtension;
    static const clap_plugin_render_t renderExtension;
    static const clap_plugin_gui_t guiExtension;
    static const clap_plugin_timer_support_t timerExtension;

    //==============================================================================
    clap_plugin_t plugin;
    const clap_host_t* host;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_tail_t* hostTail = nullptr;
    uint32_t reportedTail = 0; // the tail the host last heard of (audio thread)
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    /** Main-thread work asked for on other threads: project changes to report, and a rescan of
        the parameters' texts (the step flags change how band values read). */
    std::atomic<int> dirtyMarksPending{ 0 };
    std::atomic<bool> textRescanPending{ false };
    std::atomic<bool> tailMayHaveChanged{ false };
    /** Consecutive input frames of digital silence up to the end of the last block (audio
        thread), and the indices of the step flags. */
    uint64_t silentInputFrames = 0;
    int stepFlagIndex[2] = { -1, -1 };

    // JUCE first (constructed before and destroyed after everything that uses it).
    std::unique_ptr<InstanceMessageLoop> messageLoop;
    std::unique_ptr<OxladeEQProcessor> processor;
    std::unique_ptr<ClapParameterTable> parameters;

    /** Changes made inside the plug-in, per parameter: gestures counted (they alternate, begin
        first), and a flag for a value to send. Written on any thread but the audio thread, read
        by process() or flush(), which never run at the same time. */
    struct Outgoing
    {
        std::atomic<uint32_t> begins{ 0 }, ends{ 0 };
        std::atomic<bool> valueChanged{ false };
        uint32_t sentBegins = 0, sentEnds = 0;
    };
    std::unique_ptr<Outgoing[]> outgoing;
    /** A host call making changes right now: its thread, and the parameter it is setting
        (allParameters while a state is loaded, noParameter between events). Changes the host
        makes are not sent back. One per call path, so calls on different threads never see or
        clear each other's: the audio path (process() and flush(), which never run at the same
        time) and the main path (state load). */
    static constexpr int noParameter = -2, allParameters = -1;
    struct HostChange
    {
        std::atomic<std::thread::id> thread{};
        std::atomic<int> parameter{ noParameter };
        bool isOnThisThread() const noexcept { return thread.load() == std::this_thread::get_id(); }
        bool covers (int parameterIndex) const noexcept
        {
            if (!isOnThisThread())
                return false;
            const int setting = parameter.load();
            return setting == allParameters || setting == parameterIndex;
        }
    };
    /** Marks the calling thread as making host changes on one path for the scope's life. */
    struct HostChangeScope
    {
        HostChange& change;
        HostChangeScope (HostChange& c, int parameter) noexcept
            : change (c)
        {
            change.parameter.store (parameter);
            change.thread.store (std::this_thread::get_id());
        }
        ~HostChangeScope()
        {
            change.thread.store (std::thread::id());
            change.parameter.store (noParameter);
        }
    };
    HostChange audioPath, mainPath;

    juce::AudioBuffer<float> view32;
    juce::AudioBuffer<double> view64;
    juce::MidiBuffer noMidi;
    uint32_t channels = 2; // the selected port configuration: 2 (stereo) or 1 (mono)
    std::atomic<bool> active{ false };
    bool activating = false;
    double sampleRate = 0.0;
    uint32_t latencyReportedAtActivation = 0;

    // Editor (main thread).
    std::unique_ptr<HostDrivenMessageLoop> hostDrivenLoop;
    std::unique_ptr<ClapEditorWindow> editorWindow;
    clap_id timerId = CLAP_INVALID_ID;
    double guiScale = 1.0;

    JUCE_DECLARE_NON_COPYABLE (ClapPlugin)
};
} // namespace oxlade::clap
