/*
 * Adapts a JUCE audio processor to the CLAP plug-in interface. The constructor and the static
 * extension tables fill CLAP's function tables with lambdas that recover the instance from the
 * plug-in pointer and call a member. init() must run first: it fetches the host's extensions,
 * builds the processor and its parameter table, and registers as the processor's listener.
 * process() splits each block at event times, applies host parameter values, and runs the
 * processor in place on the output buffer. Changes made inside the plug-in are recorded by the
 * listener callbacks in atomic per-parameter counters and sent to the host at the end of process()
 * or flush(), while HostChangeScope on the audio and main paths keeps the host's own changes from
 * being echoed back. Work that must run on the main thread (project-dirty marks, text rescans) is
 * queued in atomics and done in onMainThread().
 */
#include "core/clap/ClapPlugin.h"

#include "core/OxladeEQProcessor.h"

#include <algorithm>
#include <cstring>

namespace oxlade::clap
{
namespace
{
    /** What JUCE's VST3 client appends to the processor's state (its private-data section, empty
        for a processor with a bypass parameter of its own): 8 zero bytes, the section's length
        (0) as a little-endian 64-bit number, then the marker text. The CLAP state carries the same
        bytes, so a VST3 component state and a CLAP state are interchangeable. */
    constexpr char privateDataMarker[] = "JUCEPrivateData";
    // sizeof counts the terminating NUL, which the trailer leaves out, so the trailer is 8 + 8 +
    // 15 = 31 bytes.
    constexpr size_t markerLength = sizeof (privateDataMarker) - 1;

    // Writes the 8 zero bytes, then the zero section length, then the marker text without its NUL.
    // JUCE output streams write 64-bit integers little-endian, matching the layout described
    // above.
    void appendVst3Trailer (juce::MemoryBlock& state)
    {
        juce::MemoryOutputStream trailer;
        trailer.writeInt64 (0);
        trailer.writeInt64 (0);
        trailer.write (privateDataMarker, markerLength);
        state.append (trailer.getData(), trailer.getDataSize());
    }

    // Built from single bytes, so the result is the same on either host byte order and p needs no
    // alignment.
    uint32_t littleEndian32 (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    /** The length of the processor's part of a state: a complete binary XML document as
        juce::AudioProcessor::copyXmlToBinary writes it (the number 0x21324356, the text's length
        n, n bytes of text, a NUL), followed by nothing or by exactly the VST3 client's trailer.
        0 for anything else: empty, cut short anywhere (the XML parser would accept a document
        cut at the end of an element), or with bytes of another kind after it. */
    size_t processorStateSize (const juce::MemoryBlock& state) noexcept
    {
        // Worked example: with a text length n = 100 the document is 4 + 4 + 100 + 1 = 109 bytes.
        // A 109-byte state gives rest 0. A 140-byte state gives rest 31, which is accepted only if
        // the stored section length is 0. A 145-byte state needs a section length of 5.
        const auto size = state.getSize();
        const auto* bytes = static_cast<const uint8_t*> (state.getData());
        // Nine bytes is the smallest document: the two 32-bit header fields and the closing NUL.
        if (size < 9 || littleEndian32 (bytes) != 0x21324356u)
            return 0;
        // Computed in 64 bits, so a stored length near 2^32 cannot wrap to a small size.
        const uint64_t documentSize = 9u + (uint64_t) littleEndian32 (bytes + 4);
        // documentSize is at least 9, so the index is always inside the block once the size check
        // has passed.
        if (documentSize > size || bytes[documentSize - 1] != 0)
            return 0;

        const uint64_t rest = size - documentSize;
        if (rest == 0)
            return (size_t) documentSize;
        // Whatever follows the document must hold at least the 16 bytes and the marker, and the
        // marker must be the last bytes of the state.
        if (rest < 16 + markerLength || std::memcmp (bytes + size - markerLength, privateDataMarker, markerLength) != 0)
            return 0;
        uint64_t sectionSize = 0;
        // memcpy is used because this position need not be aligned. The field is stored
        // little-endian and is converted to native order next.
        std::memcpy (&sectionSize, bytes + size - markerLength - 8, 8);
        sectionSize = juce::ByteOrder::swapIfBigEndian (sectionSize);
        // Any private section sits between the document and the 16 fixed bytes, so its stated
        // length must account exactly for the bytes left over.
        return sectionSize == rest - 16 - markerLength ? (size_t) documentSize : 0;
    }

    /** Host streams may return fewer bytes than asked for; a state of ours is a few kilobytes,
        anything beyond this is not one. */
    constexpr int64_t maximumStateSize = 16 * 1024 * 1024;

    // Selects the pointer array that matches the sample type. Only float and double are defined,
    // so any other type fails at link time.
    template <typename Sample>
    Sample** channelPointers (clap_audio_buffer_t& buffer) noexcept;
    template <>
    float** channelPointers<float> (clap_audio_buffer_t& buffer) noexcept
    {
        return buffer.data32;
    }
    template <>
    double** channelPointers<double> (clap_audio_buffer_t& buffer) noexcept
    {
        return buffer.data64;
    }
} // namespace

//==============================================================================
ClapPlugin::ClapPlugin (const clap_host_t* h)
    : host (h)
{
    // Zeroing first leaves every function pointer that is not assigned below null. plugin_data
    // lets the captureless lambdas reach this object from the clap_plugin_t they are given.
    std::memset (&plugin, 0, sizeof (plugin));
    plugin.desc = &pluginDescriptor();
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p) { return from (p)->init(); };
    // Deleting runs the destructor, which closes the editor and releases the processor.
    plugin.destroy = [] (const clap_plugin_t* p) { delete from (p); };
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames) {
        return from (p)->activate (rate, minFrames, maxFrames);
    };
    plugin.deactivate = [] (const clap_plugin_t* p) { from (p)->deactivate(); };
    // Preparation happens entirely in activate(), so starting and stopping processing need no work
    // of their own.
    plugin.start_processing = [] (const clap_plugin_t*) { return true; };
    plugin.stop_processing = [] (const clap_plugin_t*) {};
    plugin.reset = [] (const clap_plugin_t* p) { from (p)->reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process) {
        // A null process structure is answered with an error instead of being dereferenced.
        return process != nullptr ? from (p)->process (*process) : CLAP_PROCESS_ERROR;
    };
    // A null id finds no extension instead of reaching strcmp.
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return id != nullptr ? from (p)->getExtension (id) : nullptr; };
    plugin.on_main_thread = [] (const clap_plugin_t* p) { from (p)->onMainThread(); };
}

ClapPlugin::~ClapPlugin()
{
    // The editor goes first because it refers to the processor. The listener is removed before the
    // processor is destroyed so no callback reaches a half-torn-down object. releaseResources runs
    // only to pair with an activation that is still open.
    guiDestroy();
    if (processor != nullptr)
    {
        processor->removeListener (this);
        if (active)
            processor->releaseResources();
        processor.reset();
    }
    // The message loop is destroyed last, after everything made since it was created.
    messageLoop.reset();
}

bool ClapPlugin::init()
{
    // Each pointer is null when the host lacks that extension, and the code that uses one tests it
    // before calling.
    hostParams = hostExtension<clap_host_params_t> (CLAP_EXT_PARAMS);
    hostLatency = hostExtension<clap_host_latency_t> (CLAP_EXT_LATENCY);
    hostTail = hostExtension<clap_host_tail_t> (CLAP_EXT_TAIL);
    hostGui = hostExtension<clap_host_gui_t> (CLAP_EXT_GUI);
    hostTimers = hostExtension<clap_host_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    hostState = hostExtension<clap_host_state_t> (CLAP_EXT_STATE);
    hostThreadCheck = hostExtension<clap_host_thread_check_t> (CLAP_EXT_THREAD_CHECK);

    // The message loop is created before the processor and outlives it, since the destructor
    // resets it last.
    messageLoop = std::make_unique<InstanceMessageLoop>();
    processor = std::make_unique<OxladeEQProcessor>();
    parameters = std::make_unique<ClapParameterTable> (processor->getParameters(), processor->getBypassParameter());
    // One slot per table entry. The listener callbacks use the processor's parameter index as the
    // slot index, bounded by the table size.
    outgoing = std::make_unique<Outgoing[]> (parameters->size());
    const auto& all = processor->getParameters();
    // Records the processor indices of the two step-flag parameters so that
    // audioProcessorParameterChanged can recognise them by index alone.
    for (int i = 0; i < all.size(); ++i)
        if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (all[i]))
        {
            if (withId->paramID == ParamID::stepFreq)
                stepFlagIndex[0] = i;
            else if (withId->paramID == ParamID::stepGain)
                stepFlagIndex[1] = i;
        }
    // Registered last, once the outgoing slots exist, because every callback writes into them.
    processor->addListener (this);
    // init fails when the table is empty.
    return parameters->size() > 0;
}

const void* ClapPlugin::getExtension (const char* id) const
{
    struct Entry
    {
        const char* id;
        const void* extension;
    };
    // Static because the extension structures are static members, the same for every instance. A
    // lookup is a linear strcmp scan.
    static const Entry extensions[] = {
        { CLAP_EXT_AUDIO_PORTS, &audioPortsExtension },
        { CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfigExtension },
        { CLAP_EXT_PARAMS, &paramsExtension },
        { CLAP_EXT_STATE, &stateExtension },
        { CLAP_EXT_LATENCY, &latencyExtension },
        { CLAP_EXT_TAIL, &tailExtension },
        { CLAP_EXT_RENDER, &renderExtension },
        { CLAP_EXT_GUI, &guiExtension },
        { CLAP_EXT_TIMER_SUPPORT, &timerExtension },
    };
    for (const auto& e : extensions)
        if (std::strcmp (e.id, id) == 0)
            return e.extension;
    return nullptr;
}

//==============================================================================
bool ClapPlugin::activate (double rate, uint32_t, uint32_t maxFrames)
{
    // The !(rate > 0.0) form also refuses NaN. Activation is also refused before init(), when
    // already active, or with zero maximum frames. The minimum frame count is not used.
    if (processor == nullptr || active || !(rate > 0.0) || maxFrames == 0)
        return false;
    {
        // While activating is set, a latency change reported by prepareToPlay does not make
        // audioProcessorChanged request a restart.
        const juce::ScopedValueSetter<bool> scope (activating, true);
        processor->setPlayConfigDetails ((int) channels, (int) channels, rate, (int) maxFrames);
        processor->prepareToPlay (rate, (int) maxFrames);
    }
    sampleRate = rate;
    active = true;

    // The latency follows the rate and is settled at activation: the host hears of a change
    // now and reads the new figure from latency().
    const auto latencyNow = (uint32_t) juce::jmax (0, processor->getLatencySamples());
    // The host is told only when the figure differs from the one given at the last activation.
    if (latencyNow != latencyReportedAtActivation)
    {
        latencyReportedAtActivation = latencyNow;
        if (hostLatency != nullptr && hostLatency->changed != nullptr)
            hostLatency->changed (host);
    }
    // The tail is measured again at the new rate and becomes the baseline for reportTailChange.
    // The silence count restarts, so sleeping needs fresh silence.
    reportedTail = tail();
    tailMayHaveChanged = false;
    silentInputFrames = 0;
    return true;
}

void ClapPlugin::deactivate()
{
    // Ignored when inactive, so releaseResources always pairs with an earlier prepareToPlay.
    if (!active)
        return;
    processor->releaseResources();
    active = false;
}

void ClapPlugin::reset()
{
    if (processor != nullptr)
        processor->reset();
}

//==============================================================================
template <typename Sample>
void ClapPlugin::copyInput (const clap_audio_buffer_t& input, clap_audio_buffer_t& output, uint32_t count, uint32_t start, uint32_t end) noexcept
{
    // Fills the output range [start, end) of each processed channel, preferring 64-bit input when
    // it exists and converting precision as needed. When the host passes the same buffer for input
    // and output, the pointers are equal and the copy is skipped.
    auto** out = channelPointers<Sample> (output);
    for (uint32_t ch = 0; ch < count; ++ch)
    {
        Sample* dest = out[ch] + start;
        // A host may give fewer input channels than output channels: the others are silence.
        if (ch >= input.channel_count)
            std::fill (dest, dest + (end - start), Sample (0));
        else if (input.data64 != nullptr && input.data64[ch] != nullptr)
        {
            const double* src = input.data64[ch] + start;
            if ((const void*) src != (const void*) dest)
                for (uint32_t i = 0; i < end - start; ++i)
                    dest[i] = (Sample) src[i];
        }
        else if (input.data32 != nullptr && input.data32[ch] != nullptr)
        {
            const float* src = input.data32[ch] + start;
            if ((const void*) src != (const void*) dest)
                for (uint32_t i = 0; i < end - start; ++i)
                    dest[i] = (Sample) src[i];
        }
        else
        {
            std::fill (dest, dest + (end - start), Sample (0));
        }
    }
}

template <typename Sample>
void ClapPlugin::processRange (clap_audio_buffer_t& output, uint32_t start, uint32_t end) noexcept
{
    // The cached AudioBuffer matching the sample type is chosen at compile time. setDataToReferTo
    // points it at host memory with an offset of start, so processBlock sees only this slice and
    // nothing is allocated.
    auto& view = [this]() -> juce::AudioBuffer<Sample>& {
        if constexpr (std::is_same_v<Sample, float>)
            return view32;
        else
            return view64;
    }();
    view.setDataToReferTo (channelPointers<Sample> (output), (int) juce::jmin (channels, output.channel_count), (int) start, (int) (end - start));
    // noMidi supplies an empty MIDI buffer; the processor only sees audio here.
    processor->processBlock (view, noMidi);
}

clap_process_status ClapPlugin::process (const clap_process_t& p)
{
    // Without activation or an output port there is nothing to process into.
    if (!active || p.audio_outputs_count == 0 || p.audio_outputs == nullptr)
        return CLAP_PROCESS_ERROR;

    // For the whole call, changes count as made on the audio path. Listener callbacks raised here
    // therefore do not request a flush, because sendOutgoingEvents runs at the end of this call.
    const HostChangeScope hostChanges (audioPath, noParameter);
    auto& output = p.audio_outputs[0];
    // Cleared here and rebuilt from the processed output by silenceStatus.
    output.constant_mask = 0;
    const bool doublePrecision = output.data64 != nullptr;
    const uint32_t count = juce::jmin (channels, output.channel_count);
    const uint32_t frames = p.frames_count;

    // Used when the host gives no input port. Its channel count of 0 makes copyInput write zeros
    // and inputIsSilent return true.
    static const clap_audio_buffer_t silence{};
    const auto& input = (p.audio_inputs_count > 0 && p.audio_inputs != nullptr) ? p.audio_inputs[0] : silence;
    // Read before the block is processed (in place, the output overwrites it).
    if (inputIsSilent (input, count, frames))
        silentInputFrames += frames;
    else
        silentInputFrames = 0;

    // The host's events are sorted by time: the block is split at every time that has one, the
    // events due there applied first.
    const uint32_t eventCount = p.in_events != nullptr ? p.in_events->size (p.in_events) : 0;
    uint32_t position = 0, next = 0;
    // Trace with 256 frames and events at 0, 100, 100 and 300: the event at 0 is applied and
    // [0,100) is processed; both events at 100 are applied and [100,256) is processed. The event
    // at 300 is then applied after the audio, because the outer loop keeps running while events
    // remain.
    while (position < frames || next < eventCount)
    {
        while (next < eventCount)
        {
            const auto* event = p.in_events->get (p.in_events, next);
            if (event == nullptr)
            {
                ++next;
                continue;
            }
            // An event stamped earlier than the current position is applied at once. Once position
            // reaches frames, every remaining event is applied.
            if (event->time > position && position < frames)
                break;
            applyEvent (*event);
            ++next;
        }
        if (position >= frames)
            break;

        uint32_t end = frames;
        if (next < eventCount)
            if (const auto* event = p.in_events->get (p.in_events, next))
                end = juce::jlimit (position + 1, frames, event->time);

        if (doublePrecision)
        {
            copyInput<double> (input, output, count, position, end);
            processRange<double> (output, position, end);
        }
        else
        {
            copyInput<float> (input, output, count, position, end);
            processRange<float> (output, position, end);
        }
        position = end;
    }

    // Changes collected during the block go out first, then any tail change, then the status
    // derived from the output.
    sendOutgoingEvents (p.out_events);
    reportTailChange();
    return doublePrecision ? silenceStatus<double> (output, count, frames) : silenceStatus<float> (output, count, frames);
}

bool ClapPlugin::inputIsSilent (const clap_audio_buffer_t& input, uint32_t count, uint32_t frames) noexcept
{
    // Only the channels that are processed are checked. A channel with no data pointer counts as
    // silent.
    for (uint32_t ch = 0; ch < count && ch < input.channel_count; ++ch)
    {
        // A channel the host marks constant holds its first sample throughout.
        const uint32_t n = (ch < 64 && (input.constant_mask & (uint64_t (1) << ch)) != 0) ? juce::jmin (frames, 1u) : frames;
        if (input.data64 != nullptr && input.data64[ch] != nullptr)
        {
            for (uint32_t i = 0; i < n; ++i)
                if (input.data64[ch][i] != 0.0)
                    return false;
        }
        else if (input.data32 != nullptr && input.data32[ch] != nullptr)
        {
            for (uint32_t i = 0; i < n; ++i)
                if (input.data32[ch][i] != 0.0f)
                    return false;
        }
    }
    return true;
}

template <typename Sample>
clap_process_status ClapPlugin::silenceStatus (clap_audio_buffer_t& output, uint32_t count, uint32_t frames) noexcept
{
    // A channel whose samples all equal its first sample gets its constant bit. Only 64 bits
    // exist, so only the first 64 channels are checked.
    auto** out = channelPointers<Sample> (output);
    bool allZero = true;
    for (uint32_t ch = 0; ch < count && ch < 64; ++ch)
    {
        if (frames == 0)
            break;
        const Sample* x = out[ch];
        const Sample first = x[0];
        uint32_t i = 1;
        while (i < frames && x[i] == first)
            ++i;
        if (i == frames)
            output.constant_mask |= uint64_t (1) << ch;
        allZero = allZero && i == frames && first == Sample (0);
    }
    // Asleep, with the input silent for longer than the latency (what a bypass or pass-through
    // still hands back): every further block of silence without events comes out as zeros.
    const bool sleeping = frames > 0 && allZero && processor->isChainAsleep() && silentInputFrames > (uint64_t) latency();
    return sleeping ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::reportTailChange() noexcept
{
    // The tail follows the settings, whoever changed them.
    if (!tailMayHaveChanged.exchange (false) || hostTail == nullptr || hostTail->changed == nullptr)
        return;
    if (const auto t = tail(); t != reportedTail)
    {
        reportedTail = t;
        hostTail->changed (host);
    }
}

void ClapPlugin::applyEvent (const clap_event_header_t& event) noexcept
{
    // Only core parameter-value events are applied; gestures, notes and every other event type are
    // ignored.
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE)
        return;
    // The cast is valid because the header's space and type were checked above.
    const auto& change = reinterpret_cast<const clap_event_param_value_t&> (event);
    // Per-note, per-key, per-channel and per-port values do not apply to these parameters.
    if (change.note_id != -1 || change.key != -1 || change.channel != -1 || change.port_index != -1)
        return;
    if (const auto* entry = parameters->find (change.param_id, change.cookie))
    {
        const float normalised = entry->toNormalised (change.value);
        // An unchanged value is skipped, so no listener callback is raised. While the value is
        // set, the audio path covers this index, so the callback sees a host change and does not
        // send it back.
        if (entry->parameter->getValue() != normalised)
        {
            audioPath.parameter.store (entry->index);
            entry->parameter->setValueNotifyingHost (normalised);
            audioPath.parameter.store (noParameter);
        }
    }
}

void ClapPlugin::sendOutgoingEvents (const clap_output_events_t* out) noexcept
{
    if (out == nullptr || out->try_push == nullptr)
        return;

    // For each parameter, the counters written by the listener callbacks (begins, ends,
    // valueChanged) are compared with sentBegins and sentEnds, which only this method updates.
    for (size_t i = 0; i < parameters->size(); ++i)
    {
        auto& state = outgoing[i];
        const auto& entry = (*parameters)[i];
        // Ends first: a gesture's end is never counted before its begin.
        const uint32_t ends = state.ends.load(), begins = state.begins.load();
        bool valueChanged = state.valueChanged.exchange (false);

        auto pushGesture = [&] (uint16_t type) {
            clap_event_param_gesture_t gesture{};
            // Time 0 places the event at the start of the block; the flags are 0.
            gesture.header = { sizeof (gesture), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            gesture.param_id = entry.id;
            return out->try_push (out, &gesture.header);
        };
        auto pushValue = [&] {
            clap_event_param_value_t value{};
            value.header = { sizeof (value), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            value.param_id = entry.id;
            value.cookie = const_cast<ClapParameter*> (&entry);
            value.note_id = -1;
            value.port_index = value.channel = value.key = -1;
            // The value is read when it is pushed, so several changes since the last call produce
            // one event carrying the latest value.
            value.value = entry.toPlain (entry.parameter->getValue());
            if (!out->try_push (out, &value.header))
                return false;
            valueChanged = false;
            return true;
        };

        // Gestures alternate: begin, (values), end, begin, ... What the host's queue refused is
        // not counted as sent: it goes out with the next call.
        while (true)
        {
            // Example: begins 2, ends 1, nothing sent yet. Push begin (sentBegins 1), then any
            // pending value and end (sentEnds 1), then begin (sentBegins 2). That gesture stays
            // open because sentEnds equals ends, and the loop stops.
            const bool open = state.sentBegins != state.sentEnds;
            if (!open && state.sentBegins != begins)
            {
                if (!pushGesture (CLAP_EVENT_PARAM_GESTURE_BEGIN))
                    break;
                ++state.sentBegins;
            }
            else if (open && state.sentEnds != ends)
            {
                // A pending value is pushed before the end so that it lands inside the gesture. A
                // refusal of either stops this parameter until the next call.
                if ((valueChanged && !pushValue()) || !pushGesture (CLAP_EVENT_PARAM_GESTURE_END))
                    break;
                ++state.sentEnds;
            }
            else
            {
                break;
            }
        }
        // A value the queue refused is flagged again so the next call retries it.
        if (valueChanged && !pushValue())
            state.valueChanged.store (true);
    }
}

//==============================================================================
// Changes made inside the plug-in.
bool ClapPlugin::isHostsOwnChange (int parameterIndex) const noexcept
{
    // A change counts as the host's when the audio path (host events) or the main path (a state
    // load) covers the index.
    return audioPath.covers (parameterIndex) || mainPath.covers (parameterIndex);
}

template <typename Mark>
void ClapPlugin::notePluginChange (int parameterIndex, Mark&& mark) noexcept
{
    // Negative or out-of-range indices and the host's own changes record nothing.
    if (parameterIndex < 0 || (size_t) parameterIndex >= parameters->size() || isHostsOwnChange (parameterIndex))
        return;
    // mark may run on any thread that changes a parameter; the slot's counters are atomics read by
    // sendOutgoingEvents.
    mark (outgoing[(size_t) parameterIndex]);
    // Inside process() or flush() the change goes out when the call ends; otherwise the host is
    // asked for a call (never from the audio thread, which is always inside process()).
    if (!audioPath.isOnThisThread())
        requestFlush();
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    // Any setting may change the tail, so every change flags it for reportTailChange.
    tailMayHaveChanged = true;
    // The step flags change how the band values read.
    if (index == stepFlagIndex[0] || index == stepFlagIndex[1])
    {
        textRescanPending = true;
        requestMainThreadWork();
    }
    // Only the fact of a change is recorded; the value itself is read when the event is sent.
    notePluginChange (index, [] (Outgoing& state) { state.valueChanged.store (true); });
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    notePluginChange (index, [] (Outgoing& state) { ++state.begins; });
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    notePluginChange (index, [] (Outgoing& state) {
        // An end without a begin (not something the editor does) would break the alternation.
        if (state.ends.load() < state.begins.load())
            ++state.ends;
    });
}

void ClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    tailMayHaveChanged = true;
    // The latency may change only while deactivated: a change reported while active (not from
    // our own activation) restarts the plug-in, and activate() reports the new figure.
    if (details.latencyChanged && active && !activating)
        host->request_restart (host);

    // A change of the saved state that no parameter shows: the project is modified, unless the
    // change is a state the host itself is loading.
    if (details.nonParameterStateChanged && !mainPath.isOnThisThread() && hostState != nullptr && hostState->mark_dirty != nullptr)
    {
        ++dirtyMarksPending;
        requestMainThreadWork();
    }
}

bool ClapPlugin::isHostMainThread() const noexcept
{
    // Without the thread-check extension and both of its functions this returns false, so work
    // always goes through request_callback.
    return hostThreadCheck != nullptr && hostThreadCheck->is_main_thread != nullptr && hostThreadCheck->is_audio_thread != nullptr
           && hostThreadCheck->is_main_thread (host) && !hostThreadCheck->is_audio_thread (host);
}

void ClapPlugin::requestMainThreadWork() noexcept
{
    // A state load finishes its own work when it ends.
    if (mainPath.isOnThisThread())
        return;
    // On the host's main thread the work is done at once; otherwise the host is asked to call
    // on_main_thread.
    if (isHostMainThread())
        onMainThread();
    else if (host->request_callback != nullptr)
        host->request_callback (host);
}

void ClapPlugin::onMainThread()
{
    // exchange(0) takes all pending marks at once, so each is sent only once. hostState was
    // checked when each mark was counted.
    for (int marks = dirtyMarksPending.exchange (0); marks > 0; --marks)
        hostState->mark_dirty (host);
    if (textRescanPending.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_TEXT);
}

void ClapPlugin::requestFlush() const noexcept
{
    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

//==============================================================================
// Audio ports: one main input and one main output, stereo or (selected by the host) mono.
uint32_t ClapPlugin::audioPortCount (bool) const noexcept
{
    // One port in each direction.
    return 1;
}

bool ClapPlugin::audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept
{
    if (index != 0)
        return false;
    std::memset (&info, 0, sizeof (info));
    // The in-place pairs name each other: the input pairs with output id 1 and the output with
    // input id 0, which lets the host pass one buffer for both. copyInput's pointer check handles
    // that case.
    info.id = isInput ? 0 : 1;
    // The memset has already zeroed the last byte, so the name stays terminated.
    std::strncpy (info.name, isInput ? "Input" : "Output", sizeof (info.name) - 1);
    info.flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
    info.channel_count = channels;
    info.port_type = channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info.in_place_pair = isInput ? 1 : 0;
    return true;
}

bool ClapPlugin::audioPortsConfigInfo (uint32_t index, clap_audio_ports_config_t& config) const noexcept
{
    // Two configurations: index 0 is stereo and index 1 is mono. Each config id equals its channel
    // count, so selectAudioPortsConfig stores the id directly in channels.
    if (index > 1)
        return false;
    const uint32_t count = index == 0 ? 2 : 1;
    std::memset (&config, 0, sizeof (config));
    config.id = count; // the channel count
    std::strncpy (config.name, count == 2 ? "Stereo" : "Mono", sizeof (config.name) - 1);
    config.input_port_count = config.output_port_count = 1;
    config.has_main_input = config.has_main_output = true;
    config.main_input_channel_count = config.main_output_channel_count = count;
    config.main_input_port_type = config.main_output_port_type = count == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
    return true;
}

bool ClapPlugin::selectAudioPortsConfig (clap_id id) noexcept
{
    // The channel count may change only while inactive, because activate() passes it to the
    // processor.
    if (active || (id != 1 && id != 2))
        return false;
    channels = id;
    return true;
}

//==============================================================================
// Parameters.
bool ClapPlugin::parameterInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= parameters->size())
        return false;
    (*parameters)[index].fillInfo (info);
    return true;
}

bool ClapPlugin::parameterValue (clap_id id, double& value) const noexcept
{
    const auto* entry = parameters->find (id);
    if (entry == nullptr)
        return false;
    // The processor stores normalised values; the host sees plain ones.
    value = entry->toPlain (entry->parameter->getValue());
    return true;
}

bool ClapPlugin::valueToText (clap_id id, double value, char* display, uint32_t size) const
{
    const auto* entry = parameters->find (id);
    if (entry == nullptr || display == nullptr || size == 0)
        return false;
    // getText is limited to size - 1 characters, and copyToUTF8 writes at most size bytes
    // including the terminator.
    const auto text = entry->parameter->getText (entry->toNormalised (value), (int) size - 1);
    text.copyToUTF8 (display, size);
    return true;
}

bool ClapPlugin::textToValue (clap_id id, const char* display, double& value) const
{
    const auto* entry = parameters->find (id);
    if (entry == nullptr || display == nullptr)
        return false;
    // Surrounding spaces are trimmed, and empty text is refused instead of being parsed into some
    // value.
    const auto text = juce::String::fromUTF8 (display).trim();
    if (text.isEmpty())
        return false;
    value = entry->toPlain (entry->parameter->getValueForText (text));
    return true;
}

void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    // Same scope as process(): events applied here are not echoed back, and plug-in changes raised
    // during the call go out through out at its end.
    const HostChangeScope hostChanges (audioPath, noParameter);
    const uint32_t count = in != nullptr ? in->size (in) : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const auto* event = in->get (in, i))
            applyEvent (*event);
    sendOutgoingEvents (out);
}

//==============================================================================
// State: the bytes of the VST3 component state.
bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    if (stream.write == nullptr)
        return false;
    juce::MemoryBlock state;
    // An empty processor state is reported as a failed save.
    processor->getStateInformation (state);
    if (state.getSize() == 0)
        return false;
    appendVst3Trailer (state);

    const auto* bytes = static_cast<const char*> (state.getData());
    uint64_t written = 0;
    // The host may accept fewer bytes than offered, so writing repeats. A result of zero or less
    // fails the save instead of looping forever.
    while (written < state.getSize())
    {
        const auto n = stream.write (&stream, bytes + written, state.getSize() - written);
        if (n <= 0)
            return false;
        written += (uint64_t) n;
    }
    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    if (stream.read == nullptr)
        return false;
    juce::MemoryBlock state;
    // Reads 16 KiB at a time until the host returns 0. A negative result or a total past
    // maximumStateSize fails the load.
    char chunk[16384];
    while (true)
    {
        const auto n = stream.read (&stream, chunk, sizeof (chunk));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        state.append (chunk, (size_t) n);
        if ((int64_t) state.getSize() > maximumStateSize)
            return false;
    }

    // Only the document goes to the processor. For example, a VST3 state carrying the 31-byte
    // trailer is passed without those bytes.
    const auto size = processorStateSize (state);
    if (size == 0)
        return false;

    // The values a state brings are the host's doing: they are not sent back as changes, and
    // do not mark the project modified.
    bool restored = false;
    {
        // Every parameter counts as the host's change during the restore, so nothing is echoed or
        // flushed. Non-parameter changes do not mark the project dirty, and main-thread requests
        // return early.
        const HostChangeScope hostChanges (mainPath, allParameters);
        restored = processor->restoreState (state.getData(), (int) size);
    }
    // Set even on failure, since the restore may have changed some settings before it failed.
    tailMayHaveChanged = true;
    if (!restored)
        return false;

    // The values changed, and the step flags they bring may change how they read.
    const bool texts = textRescanPending.exchange (false);
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, (clap_param_rescan_flags) CLAP_PARAM_RESCAN_VALUES | (texts ? (clap_param_rescan_flags) CLAP_PARAM_RESCAN_TEXT : 0u));
    return true;
}

//==============================================================================
uint32_t ClapPlugin::latency() const noexcept
{
    // A negative processor latency is reported as 0.
    return processor != nullptr ? (uint32_t) juce::jmax (0, processor->getLatencySamples()) : 0;
}

uint32_t ClapPlugin::tail() const noexcept
{
    // sampleRate is set only by activate(), so before the first activation the tail is 0. The
    // comparison form also rejects NaN.
    if (processor == nullptr || !(sampleRate > 0.0))
        return 0;
    // Partial samples round up: 0.00001 s at 48000 Hz is 0.48, which becomes 1. Negative lengths
    // give 0, and huge or infinite lengths are capped at INT32_MAX.
    const double samples = std::ceil (processor->getTailLengthSeconds() * sampleRate);
    return samples >= (double) INT32_MAX ? (uint32_t) INT32_MAX : (uint32_t) juce::jmax (0.0, samples);
}

bool ClapPlugin::setRenderMode (clap_plugin_render_mode mode) noexcept
{
    // Any render mode other than realtime and offline is refused.
    if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE)
        return false;
    processor->setNonRealtime (mode == CLAP_RENDER_OFFLINE);
    return true;
}

//==============================================================================
// Editor.
namespace
{
#if JUCE_WINDOWS
    // Only one window API is offered per platform, and only as an embedded (non-floating) window.
    constexpr const char* platformWindowApi = CLAP_WINDOW_API_WIN32;
#else
    constexpr const char* platformWindowApi = CLAP_WINDOW_API_X11;
#endif
    constexpr uint32_t editorTimerPeriodMs = 15;
} // namespace

bool ClapPlugin::guiIsApiSupported (const char* api, bool floating) const noexcept
{
    return api != nullptr && !floating && std::strcmp (api, platformWindowApi) == 0;
}

bool ClapPlugin::guiCreate (const char* api, bool floating)
{
    // At most one editor exists at a time.
    if (!guiIsApiSupported (api, floating) || editorWindow != nullptr)
        return false;

    // With a timer from the host, its main thread runs JUCE's messages while the editor is open
    // (paints, timers, input); without one JUCE's own message thread goes on doing it.
    if (HostDrivenMessageLoop::needed() && hostTimers != nullptr && hostTimers->register_timer != nullptr)
    {
        clap_id id = CLAP_INVALID_ID;
        if (hostTimers->register_timer (host, editorTimerPeriodMs, &id))
        {
            timerId = id;
            hostDrivenLoop = std::make_unique<HostDrivenMessageLoop>();
        }
    }

    // The editor is built and changed with the JUCE message manager locked, as in every gui call
    // below.
    const juce::MessageManagerLock lock;
    // Returns false when the host has no gui extension or no request_resize.
    auto resize = [this] (uint32_t width, uint32_t height) {
        return hostGui != nullptr && hostGui->request_resize != nullptr && hostGui->request_resize (host, width, height);
    };
    editorWindow = std::make_unique<ClapEditorWindow> (*processor, resize);
    // Applies a scale the host set before the editor existed.
    editorWindow->setHostScale (guiScale);
    return true;
}

void ClapPlugin::guiDestroy()
{
    if (editorWindow != nullptr)
    {
        const juce::MessageManagerLock lock;
        editorWindow.reset();
    }
    // A second call finds no editor and an invalid timer id, so it does nothing more. The
    // destructor relies on this.
    if (timerId != CLAP_INVALID_ID && hostTimers != nullptr && hostTimers->unregister_timer != nullptr)
        hostTimers->unregister_timer (host, timerId);
    timerId = CLAP_INVALID_ID;
    hostDrivenLoop.reset();
}

bool ClapPlugin::guiSetScale (double scale)
{
    // Non-positive, NaN and infinite scales are refused.
    if (!(scale > 0.0) || !std::isfinite (scale))
        return false;
    // Kept even without an editor, so guiCreate can apply it later.
    guiScale = scale;
    if (editorWindow != nullptr)
    {
        const juce::MessageManagerLock lock;
        editorWindow->setHostScale (scale);
    }
    return true;
}

bool ClapPlugin::guiGetSize (uint32_t& width, uint32_t& height)
{
    if (editorWindow == nullptr)
        return false;
    const juce::MessageManagerLock lock;
    editorWindow->getHostSize (width, height);
    // A zero width or height is reported as failure.
    return width > 0 && height > 0;
}

bool ClapPlugin::guiCanResize()
{
    if (editorWindow == nullptr)
        return false;
    const juce::MessageManagerLock lock;
    return editorWindow->isResizable();
}

bool ClapPlugin::guiAdjustSize (uint32_t& width, uint32_t& height)
{
    if (editorWindow == nullptr)
        return false;
    const juce::MessageManagerLock lock;
    editorWindow->adjustHostSize (width, height);
    return true;
}

bool ClapPlugin::guiSetSize (uint32_t width, uint32_t height)
{
    if (editorWindow == nullptr)
        return false;
    const juce::MessageManagerLock lock;
    editorWindow->setHostSize (width, height);
    return true;
}

bool ClapPlugin::guiSetParent (const clap_window_t& window)
{
    // The parent must use the same window API the editor was created for.
    if (editorWindow == nullptr || window.api == nullptr || std::strcmp (window.api, platformWindowApi) != 0)
        return false;
    const juce::MessageManagerLock lock;
#if JUCE_WINDOWS
    return editorWindow->attachToParent (window.win32);
#else
    // The X11 window id is passed as a pointer-sized value through uintptr_t.
    return editorWindow->attachToParent ((void*) (uintptr_t) window.x11);
#endif
}

bool ClapPlugin::guiShow (bool shown)
{
    if (editorWindow == nullptr)
        return false;
    const juce::MessageManagerLock lock;
    editorWindow->setShown (shown);
    return true;
}

void ClapPlugin::onTimer (clap_id id)
{
    // Other timer ids are ignored. Each tick runs pending JUCE messages on the host's thread.
    if (id == timerId && hostDrivenLoop != nullptr)
        hostDrivenLoop->dispatchPending();
}

//==============================================================================
// The extension tables.
const clap_plugin_audio_ports_t ClapPlugin::audioPortsExtension = {
    [] (const clap_plugin_t* p, bool isInput) { return from (p)->audioPortCount (isInput); },
    [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
        // Null output pointers are refused before they are dereferenced, here and in the tables
        // below.
        return info != nullptr && from (p)->audioPortInfo (index, isInput, *info);
    },
};

const clap_plugin_audio_ports_config_t ClapPlugin::audioPortsConfigExtension = {
    [] (const clap_plugin_t*) -> uint32_t { return 2; },
    [] (const clap_plugin_t* p, uint32_t index, clap_audio_ports_config_t* config) {
        return config != nullptr && from (p)->audioPortsConfigInfo (index, *config);
    },
    [] (const clap_plugin_t* p, clap_id id) { return from (p)->selectAudioPortsConfig (id); },
};

const clap_plugin_params_t ClapPlugin::paramsExtension = {
    [] (const clap_plugin_t* p) { return (uint32_t) from (p)->parameters->size(); },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) { return info != nullptr && from (p)->parameterInfo (index, *info); },
    [] (const clap_plugin_t* p, clap_id id, double* value) { return value != nullptr && from (p)->parameterValue (id, *value); },
    [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size) { return from (p)->valueToText (id, value, display, size); },
    [] (const clap_plugin_t* p, clap_id id, const char* display, double* value) {
        return value != nullptr && from (p)->textToValue (id, display, *value);
    },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) { from (p)->flush (in, out); },
};

const clap_plugin_state_t ClapPlugin::stateExtension = {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && from (p)->saveState (*stream); },
    [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && from (p)->loadState (*stream); },
};

const clap_plugin_latency_t ClapPlugin::latencyExtension = {
    [] (const clap_plugin_t* p) { return from (p)->latency(); },
};

const clap_plugin_tail_t ClapPlugin::tailExtension = {
    [] (const clap_plugin_t* p) { return from (p)->tail(); },
};

const clap_plugin_render_t ClapPlugin::renderExtension = {
    [] (const clap_plugin_t*) { return false; },
    [] (const clap_plugin_t* p, clap_plugin_render_mode mode) { return from (p)->setRenderMode (mode); },
};

const clap_plugin_gui_t ClapPlugin::guiExtension = {
    [] (const clap_plugin_t* p, const char* api, bool floating) { return from (p)->guiIsApiSupported (api, floating); },
    [] (const clap_plugin_t*, const char** api, bool* floating) {
        // Reports the platform's window API, embedded.
        if (api == nullptr || floating == nullptr)
            return false;
        *api = platformWindowApi;
        *floating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool floating) { return from (p)->guiCreate (api, floating); },
    [] (const clap_plugin_t* p) { from (p)->guiDestroy(); },
    [] (const clap_plugin_t* p, double scale) { return from (p)->guiSetScale (scale); },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
        return width != nullptr && height != nullptr && from (p)->guiGetSize (*width, *height);
    },
    [] (const clap_plugin_t* p) { return from (p)->guiCanResize(); },
    [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
        // Hints are given only when the editor can resize.
        if (hints == nullptr || !from (p)->guiCanResize())
            return false;
        // Both directions; the proportions depend on the editor's fold state, so the host learns
        // them from adjust_size.
        *hints = {};
        // The aspect ratio is left unset; adjust_size supplies the proportions.
        hints->can_resize_horizontally = hints->can_resize_vertically = true;
        return true;
    },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
        return width != nullptr && height != nullptr && from (p)->guiAdjustSize (*width, *height);
    },
    [] (const clap_plugin_t* p, uint32_t width, uint32_t height) { return from (p)->guiSetSize (width, height); },
    [] (const clap_plugin_t* p, const clap_window_t* window) { return window != nullptr && from (p)->guiSetParent (*window); },
    [] (const clap_plugin_t*, const clap_window_t*) { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p) { return from (p)->guiShow (true); },
    [] (const clap_plugin_t* p) { return from (p)->guiShow (false); },
};

const clap_plugin_timer_support_t ClapPlugin::timerExtension = {
    [] (const clap_plugin_t* p, clap_id id) { from (p)->onTimer (id); },
};
} // namespace oxlade::clap
