#pragma once

#include "core/EditorProperties.h"
#include "core/InstanceLifetime.h"
#include "core/Parameters.h"
#include "core/RawParameters.h"
#include "core/ReportEchoFilter.h"
#include "core/SignalPath.h"

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <thread>
#include <vector>

namespace oxlade
{
class GestureUndoRecorder;

/** What a new instance may do outside itself. A plug-in instance does both; tools that only
    process audio (the renderer) turn them off so they touch no user folder and no network. */
struct InstanceOptions
{
    /** Load "User Default.hlpd" from the preset folder, or create it there when missing. */
    bool userDefault = true;
    /** Start the daily update check (which writes its record under the data folder). */
    bool updateCheck = true;
};

/** One Oxlade plug-in instance as hosts and the editor see it: the host interface, the
    parameters and their mapping, state, A/B slots and presets. The audio itself runs through its
    SignalPath (the chain with bypass and the pass-through around it), which is handed the
    settings read from the parameters once per block. */
class OxladeEQProcessor : public juce::AudioProcessor,
                          public juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit OxladeEQProcessor (InstanceOptions options = {});
    ~OxladeEQProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Oxlade"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) OXLADE_NONBLOCKING override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) OXLADE_NONBLOCKING override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    /** How long the output takes to fall below -120 dBFS after a full-scale impulse with the
        current settings (computeTailSeconds); any thread. */
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    /** The host's reset: a fade, and every stage forgets the signal so far at its bottom. */
    void reset() override
    {
        clearRequested.store (true);
        resetRequested.store (true);
    }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts and validators expect the one program to have a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** setStateInformation, telling whether the data was a state of ours: false (and nothing
        changed) for anything else. For host interfaces that must answer (CLAP's state load). */
    bool restoreState (const void* data, int sizeInBytes);
    /** Tells the host, once, that the saved state changed in what its parameters do not carry
        (the single-control bypass flags, the calibration offset, the slot not in use, the slots'
        preset names, the editor settings), so it offers to save the project. Message thread, at
        the end of each edit a person makes; nothing is reported while that part of the state is
        as it was at the last report, the last restore or construction. */
    void noteStateEdited();
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Parameter-to-engine mapping.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    /** Does the work that changes on other threads left for the message thread (they only set
        bits in `pendingUpdates`; a process-wide poller calls this on the message thread). */
    void runDeferredWork();

    /** Re-runs the change handler of one parameter with its current value. */
    void refreshParameter (const juce::String& parameterID);

    /** Redesigns all four bands and re-applies both EQ-in states. */
    void updateAllBands();

    //==============================================================================
    // A/B comparison (message thread).
    void switchToSlot (bool slotB);
    void applySlotState (const juce::ValueTree& state);
    void copySlotAToB();
    void copySlotBToA();
    bool isSlotBActive() const noexcept { return activeSlot.load(); }
    /** A copy of a slot's stored state (invalid when never captured); any thread. */
    juce::ValueTree getSlotState (bool slotB) const;
    /** The preset name shown for a slot; any thread. */
    juce::String getSlotPresetName (bool slotB) const;

    /** Everything a person's action in the editor can change besides single parameters: the live
        parameters, both slots with their preset names and ids, the active slot and the bypass
        flags. Restoring one puts all of it back as one wholesale change (undo of an A/B switch
        or copy, a preset load, a bypass toggle). Message thread. */
    struct SessionState
    {
        juce::ValueTree live, slotA, slotB;
        juce::String nameA, nameB;
        int idA = 1, idB = 1, current = 1;
        bool slotBActive = false;
        uint32_t muteFlags = 0;
    };
    SessionState captureSession();
    void restoreSession (const SessionState&);
    /** While set, wholesale changes keep the undo history (they are undo steps themselves).
        Message thread only. */
    bool keepUndoHistory = false;

    /** Guards the live parameter state as a whole, the A/B slots, the preset bookkeeping and the
        deferred parameter work. Hosts restore and save state from threads of their own while
        the message loop (on Linux, a thread of its own as well) runs deferred work, so every
        operation that replaces or reads the state wholesale takes it. Recursive; never taken
        on the audio thread. */
    juce::CriticalSection& getStateLock() const noexcept { return stateLock; }

    //==============================================================================
    // Level measurement (message thread).
    void startAutoInput() { liveChain().getAutoGain().startAutoInput(); }
    void startAutoOutput() { liveChain().getAutoGain().startAutoOutput(); }
    void cancelAutoMeasurement() { liveChain().getAutoGain().cancel(); }
    /** Applies a finished Auto Input / Auto Output measurement (called by the editor's timer). */
    AutoGainResult finishAutoMeasurement();
    const AutoGainMeasurement& getAutoGainMeasurement() const noexcept { return chain().getAutoGain(); }

    //==============================================================================
    // Preset files (message thread).
    static juce::File presetFolder();
    /** Loads a preset file; returns false (changing nothing) when it is not a preset. */
    bool loadPresetFile (const juce::File& file, bool asUserDefault);
    void loadFactoryDefault();
    /** Loads preset `index` of the factory bank (core/FactoryPresets.h) as a preset file loads:
        "oversample", "presetAB" and "bypass" keep their values. False for an index not in it. */
    bool loadFactoryPreset (int index);
    bool saveUserDefault (bool showErrors);
    void savePresetWithDialog();
    /** The save dialog's work once a file is picked: the replace question, the write, its
        warnings, and the selector's name for the saved preset. */
    void savePresetTo (std::shared_ptr<const juce::XmlElement> snapshot, const juce::File& chosen);
    /** The load dialog's work once a file is picked: the load, and the selector's name for it. */
    bool loadPresetChosen (const juce::File& file);
    /** The active slot now holds the settings of this preset file: the selector names it. */
    void nameActiveSlotPreset (const juce::File& file);
    void loadPresetWithDialog();
    /** The preset selector's action for an item id and its text. */
    void selectPreset (int itemId, const juce::String& itemText);

    //==============================================================================
    // Editor settings remembered for new instances in the same process.
    void rememberUiSettings();

    /** Root of our application-data folders ("Harlund/Oxlade" lives under it). Tests and tools
        may point it elsewhere with the environment variable OXLADE_DATA_DIR. */
    static juce::File applicationDataRoot();

    //==============================================================================
    // Parameter system. The step flags come first: the ranges of the parameter set hold
    // references to them.
    std::atomic<bool> stepFreqEnabled{ true };
    std::atomic<bool> stepGainEnabled{ true };
    std::atomic<uint32_t> pendingUpdates{ 0 };
    std::atomic<bool> applyingDirectly{ false };
    /** True while the parameter state is being replaced wholesale (write-backs are suppressed). */
    std::atomic<bool> replacingState{ false };

    /** Undo history of the edits a person makes: one entry per finished change gesture (a knob
        turn, a click). Plain automation never enters it. Message thread only. */
    juce::UndoManager undoManager{ 30000, 30 };
    juce::AudioProcessorValueTreeState parameters;

    // Single-control bypass flags ("muteFlags").
    std::atomic<bool> driveBypassed{ false }, expansionBypassed{ false }, clipperDriveBypassed{ false }, lecfBypassed{ false };
    std::array<std::atomic<bool>, 8> bandGainBypassed{};

    // Values published to the editor.
    LevelMeterState inputMeter, outputMeter;
    ClipperGainReduction clipperGainReduction;
    std::atomic<float> cpuLoad{ 0.0f };
    AnalyserRing analyserFifoPre, analyserFifoPost;
    std::atomic<bool> analyserFeedEnabled{ false };
    std::atomic<int> analyserChannelMode{ 2 };

    // Editor properties saved with the host state.
    EditorProperties ui;
    std::atomic<float> refCalInDb{ 0.0f };

    // A/B slot and preset bookkeeping (under the state lock).
    juce::String slotPresetNameA, slotPresetNameB;
    // Preset-selector ids: written under the state lock, read by the editor without it.
    std::atomic<int> slotPresetIdA{ 1 }, slotPresetIdB{ 1 }, currentPresetId{ 1 };
    std::atomic<uint32_t> presetGeneration{ 0 };
    /** Wholesale changes (restore, slot switch or copy, preset load) being applied right now, on
        any thread; the audio thread stays silent at the bottom of its fade until none is. */
    std::atomic<int> wholesaleChanges{ 0 };
    /** Marks one wholesale change from construction to the end of the scope. */
    struct WholesaleChange
    {
        explicit WholesaleChange (OxladeEQProcessor& p)
            : owner (p)
        {
            ++owner.wholesaleChanges;
            ++owner.presetGeneration;
        }
        ~WholesaleChange() { --owner.wholesaleChanges; }
        OxladeEQProcessor& owner;
        JUCE_DECLARE_NON_COPYABLE (WholesaleChange)
    };
    std::atomic<bool> presetListChanged{ false };
    /** Reports a person's edit to the host (noteStateEdited) as the scope ends; declared before a
        scoped lock of the state, it reports once the lock is released. */
    struct ReportedEdit
    {
        explicit ReportedEdit (OxladeEQProcessor& p)
            : owner (p)
        {
        }
        ~ReportedEdit() { owner.noteStateEdited(); }
        OxladeEQProcessor& owner;
        JUCE_DECLARE_NON_COPYABLE (ReportedEdit)
    };

    // Update check results (message thread).
    bool updateAvailable = false;
    juce::String latestVersion, updateUrl;

    //==============================================================================
    // Processing set-up, readable by tests and the editor.
    const Chain& chain() const noexcept { return signalPath.getChain(); }
    double getHostSampleRate() const noexcept { return chain().getHostSampleRate(); }
    double getProcessingSampleRate() const noexcept { return chain().getProcessingSampleRate(); }
    bool isResampling() const noexcept { return chain().isResampling(); }
    int getRateMultiple() const noexcept { return chain().getRateMultiple(); }
    int getOversamplerChoice() const noexcept { return chain().getOversamplerChoice(); }
    double getRateAfterOversampling() const noexcept { return chain().getRateAfterOversampling(); }
    int getDilationScale() const noexcept { return chain().getDilationScale(); }
    /** A structural fade has been asked for and has not reached its bottom yet. */
    bool isResetRequested() const noexcept { return resetRequested.load() || chain().isRestartPending(); }
    int getFadeDirection() const noexcept { return chain().getFade().getDirection(); }
    float getFadeGain() const noexcept { return chain().getFade().getGain(); }
    bool isMsActive() const noexcept { return chain().isMsActive(); }
    int getClipperModeIndex() const noexcept { return chain().getClipperModeIndex(); }
    double getDcBlockerCoefficient() const noexcept { return chain().getDcBlockerCoefficient(); }
    float getInputGainTarget() const noexcept { return inputGainTarget.load(); }
    float getOutputGainTarget() const noexcept { return outputGainTarget.load(); }
    float getUnityGainTarget() const noexcept { return unityGainTarget.load(); }
    float getClipperDriveGainTarget() const noexcept { return clipperDriveGainTarget.load(); }
    bool wasWaveNetActiveLastBlock() const noexcept { return chain().wasWaveNetActiveLastBlock(); }
    bool wasLecfActiveLastBlock() const noexcept { return chain().wasLecfActiveLastBlock(); }
    double getLecfCornerHz() const noexcept { return chain().getLecfCornerHz(); }
    bool hasModelEngine (int set, bool right) const noexcept { return chain().hasModelEngine (set, right); }
    const WaveshaperTablePair& getWaveshaperTables() const noexcept { return chain().getWaveshaperTables(); }
    const AsymTanhClipper& getClipper() const noexcept { return chain().getClipper(); }

    /** The EQ as the curve view sees it (magnitude response of the current records). */
    const EQEngine& getEqEngine() const noexcept { return chain().getEqEngine(); }
    /** The FLTR band-pass design, for the curve view. */
    const FltrBandPass& getFltr() const noexcept { return chain().getFltr(); }

    /** The number of (sub-)blocks the chain has run since construction; lets tests see splitting. */
    int getChainRunCount() const noexcept { return chain().getRunCount(); }
    /** The chain sleeps through silence (audio thread: read after a block). */
    bool isChainAsleep() const noexcept { return chain().isAsleep(); }
    /** Keeps the chain running through silence when false (Chain::setSleepAllowed). */
    void setSleepAllowed (bool allowed) noexcept { liveChain().setSleepAllowed (allowed); }

    /** The 45 parameter IDs the processor listens to, in registration order. */
    static const juce::StringArray& listenedParameterIDs();

private:
    Chain& liveChain() noexcept { return signalPath.getChain(); }
    /** Everything the chain reads this block, from the raw parameter values and the targets. */
    ChainSettings readChainSettings() const noexcept;
    /** Bypass, and whether every control is where the chain would hand back its input. */
    SignalPath::HostSwitches readHostSwitches() const noexcept;
    BandParameterValues readLiveBandValues (const EqStructure& structure) const noexcept;
    template <typename Sample>
    void processHostBlock (juce::AudioBuffer<Sample>& buffer) noexcept OXLADE_NONBLOCKING;

    /** The state as getStateInformation saves it. Caller holds the state lock. */
    juce::ValueTree createStateTree();
    /** A digest of what the saved state holds beyond the host's parameters (see noteStateEdited).
        Caller holds the state lock. */
    juce::int64 nonParameterStateDigest();

    void startUpdateCheck();
    void applyUserDefaultAtConstruction();
    void applyRememberedUiSettings();

    // Parameter mapping helpers.
    bool isOn (const char* id) const noexcept;
    float value (const char* id) const noexcept;
    int choiceIndex (const char* id, int maxIndex) const noexcept;
    void setParameterValue (const char* id, float realValue);
    /** True when work of the given mask was handed to the message thread instead of being done now. */
    bool deferToMessageThread (uint32_t mask);
    /** Clears the undo history now on the message thread, or has it cleared there soon. */
    void clearUndoHistory();
    void updateBandFilters (int band);
    void setEqOn (bool on, int channel);
    BandParameterValues gatherBandValues() const;
    void recomputeInputGainTarget() noexcept;
    void recomputeClipperDriveTarget (float clipperDriveDb) noexcept;
    void unityToClipWriteBack();
    void continuousQInitialValues();
    /** Moves every band frequency (or gain) to the value its step flag now allows. */
    void snapSteppedValues (bool frequencies, bool asGesture);
    /** The value a linear float parameter reports once setParameterValue (id, realValue) has run:
        its range's rounding, worked out without touching the parameter. Any thread. */
    static float valueAfterSetting (const juce::RangedAudioParameter& parameter, float realValue) noexcept;
    /** The write-backs run on the message thread, whenever it gets to them; what they imply for
        the audio is applied at once, on the thread of the change, from the values they will write:
        the clip gain of the unity-to-clip write-back (see unityToClipPending) ... */
    void armUnityToClipWriteBack (float inputTrimDb) noexcept;
    /** ... and the continuous-Q initial values, which the audio thread hears until they are
        written (see contQInitial). */
    void armContinuousQInitialValues() noexcept;
    /** Replaces the live parameter state with `tree` (consumed). The protected parameters keep
        their current values (`presetABValue`, when 0 or 1, is what "presetAB" becomes instead),
        so the host sees each parameter move at most once. Then every engine setting is
        recomputed and a fade is requested. Caller holds the state lock. */
    void replaceParameterState (juce::ValueTree tree, const juce::StringArray& protectedIds, int presetABValue = -1);
    /** Recomputes every gain target from the parameters and flags. */
    void recomputeAllGainTargets() noexcept;

    uint32_t encodeMuteFlags() const noexcept;
    void decodeMuteFlags (uint32_t bits) noexcept;

    //==============================================================================
    // What the audio thread reads of the parameters.
    RawParameters raw{ parameters };
    std::atomic<bool> resetRequested{ false }, clearRequested{ false };
    // The thread that last processed a block: changes made on it never wait for anything.
    std::atomic<juce::Thread::ThreadID> audioThread{ nullptr };
    // Host echoes of the plug-in's own reports that would undo a wholesale change.
    ReportEchoFilter echoFilter{ *this, audioThread };
    // Gain targets, written by the parameter mapping on any thread, read once per block.
    std::atomic<float> inputGainTarget{ 1.0f }, outputGainTarget{ 1.0f }, unityGainTarget{ 1.0f }, clipperDriveGainTarget{ 1.0f };

    // The continuous-Q initial values of "lmfQ" and "hmfQ" taken when "contQ" went on: the values
    // the write-back will write, and the values the parameters will then hold. While `armed`, the
    // audio thread designs with the latter; the write-back disarms once it has written them, unless
    // "contQ" went on again meanwhile (the generation moved).
    struct ContinuousQInitial
    {
        std::array<std::atomic<float>, 2> written{}, held{};
        std::atomic<uint32_t> generation{ 0 };
        std::atomic<bool> armed{ false };
    } contQInitial;
    // The "clipperDrive" the unity-to-clip write-back will write; while `armed` the audio thread
    // holds to it, and the write-back disarms once it has written it (unless re-armed meanwhile).
    struct UnityToClipWriteBack
    {
        std::atomic<float> drive{ 0.0f };
        std::atomic<uint32_t> generation{ 0 };
        std::atomic<bool> armed{ false };
    } unityToClipPending;
    juce::RangedAudioParameter *clipperDriveParameter = nullptr, *lmfQParameter = nullptr, *hmfQParameter = nullptr;

    // The chain, with bypass and the pass-through around it; publishes into the values above.
    SignalPath signalPath{ ChainTaps{ &inputMeter, &outputMeter, &clipperGainReduction, &analyserFifoPre, &analyserFifoPost } };

    // A/B comparison (slot trees under the state lock; the flag is read by the listener on any thread).
    std::atomic<bool> activeSlot{ false };
    juce::ValueTree slotStateA, slotStateB;
    bool switchingSlots = false;
    mutable juce::CriticalSection stateLock;
    // nonParameterStateDigest as the host last knew it (under the state lock).
    juce::int64 reportedStateDigest = 0;
    // The chain's set-up as the tail needs it: prepareToPlay writes the slot not in use and then
    // points at it, so any thread reads a whole one without a lock.
    std::array<TailSetup, 2> tailSetups{};
    std::atomic<int> tailSetupSlot{ 0 };

    // Undo entries for finished change gestures.
    std::unique_ptr<GestureUndoRecorder> gestureRecorder;
    // Set once prepareToPlay has sized every buffer; blocks before that pass through untouched.
    std::atomic<bool> prepared{ false };

    // Update check: shared with the background thread and queued tasks.
    std::shared_ptr<InstanceLifetime> lifetime = InstanceLifetime::create();
    std::vector<std::thread> backgroundThreads;

    // The open save or load dialog of the preset buttons.
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OxladeEQProcessor)
};
} // namespace oxlade
