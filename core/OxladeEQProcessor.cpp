#include "core/OxladeEQProcessor.h"
#include "core/StateSanitise.h"
#include "core/UpdateCheck.h"

#include "core/DeferredWork.h"
#include "core/GestureUndo.h"
#include "dsp/Decibels.h"

namespace oxlade
{
//==============================================================================
const juce::StringArray& OxladeEQProcessor::listenedParameterIDs()
{
    static const juce::StringArray ids{
        "stepFreq", "stepGain", "presetAB", "mode", "hybridMode", "oversample", "fltr", "styleA", "lfStep", "lfGain", "lfShelf", "lmfFreq", "lmfGain", "hmfFreq", "hmfGain", "hfStep", "hfGain", "hfShelf", "eqOn", "inputTrim", "outputTrim", "unityGain", "unityToClip", "refCal", "contQ", "lmfQ", "hmfQ", "clipper", "clipperDrive", "stereoLink", "msStereoMode", "analogExpansion", "lfStepB", "lfGainB", "lfShelfB", "lmfFreqB", "lmfGainB", "lmfQB", "hmfFreqB", "hmfGainB", "hmfQB", "hfStepB", "hfGainB", "hfShelfB", "eqOnB"
    };
    return ids;
}

OxladeEQProcessor::OxladeEQProcessor (InstanceOptions options)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    // The parameter set records no undo of its own: every value it is given would enter the
    // history, host automation included. Finished change gestures are recorded instead.
    , parameters (*this, nullptr, parameterStateType, createParameterLayout (stepFreqEnabled, stepGainEnabled))
{
    gestureRecorder = std::make_unique<GestureUndoRecorder> (*this, undoManager);
    for (auto& flag : bandGainBypassed)
        flag.store (false);

    clipperDriveParameter = parameters.getParameter (ParamID::clipperDrive);
    lmfQParameter = parameters.getParameter (ParamID::lmfQ);
    hmfQParameter = parameters.getParameter (ParamID::hmfQ);

    // The update check starts from the message loop once this instance exists; a queued task
    // of an instance that is already gone finds its alive flag cleared and does nothing.
    if (options.updateCheck)
        juce::MessageManager::callAsync ([this, guard = lifetime] { guard->runIfAlive ([this] { startUpdateCheck(); }); });

    for (const auto& id : listenedParameterIDs())
        parameters.addParameterListener (id, this);
    if (juce::MessageManager::existsAndIsCurrentThread())
        DeferredWork::noteMessageThread();
    DeferredWork::add (lifetime, [this] {
        if (pendingUpdates.load() != 0)
            runDeferredWork();
        // A host may have given a parameter a value that is not a number (any format's wrapper
        // passes it on): it becomes the default, and the host is told.
        if (hasNotANumberValue (parameters))
        {
            const juce::ScopedLock sl (stateLock);
            repairNotANumberValues (parameters);
            recomputeAllGainTargets();
            updateAllBands();
        }
    });

    stepFreqEnabled.store (isOn (ParamID::stepFreq));
    stepGainEnabled.store (isOn (ParamID::stepGain));

    if (options.userDefault)
        applyUserDefaultAtConstruction();
    applyRememberedUiSettings();

    const juce::ScopedLock sl (stateLock);
    reportedStateDigest = nonParameterStateDigest();
}

OxladeEQProcessor::~OxladeEQProcessor()
{
    // Waits for a queued task or a poll of the deferred work that is running now (hosts may
    // destroy an instance on their own thread while JUCE's message thread is busy with it); none
    // runs after this.
    lifetime->end();
    // An update check under way stops now rather than when its server is done with it.
    updatecheck::cancelFetchesOf (*lifetime);
    for (auto& t : backgroundThreads)
        if (t.joinable())
            t.join();
    for (const auto& id : listenedParameterIDs())
        parameters.removeParameterListener (id, this);
    const juce::ScopedLock sl (stateLock);
}

juce::AudioProcessorParameter* OxladeEQProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParamID::bypass);
}

// createEditor is defined with the editor (editor/OxladeEQEditor.cpp): core never includes the
// editor's headers.

bool OxladeEQProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void OxladeEQProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Every target from the parameters as they are now, then the chain from them.
    recomputeAllGainTargets();
    const auto settings = readChainSettings();
    signalPath.prepare (sampleRate, maximumExpectedSamplesPerBlock, settings, readHostSwitches());
    setLatencySamples (chain().getLatencySamples());
    const int slot = 1 - tailSetupSlot.load();
    tailSetups[(size_t) slot] = chain().getTailSetup();
    tailSetupSlot.store (slot);

    // The curve view's records at the new rate.
    applyingDirectly.store (true);
    for (const char* id : { ParamID::lfStep, ParamID::lmfFreq, ParamID::hmfFreq, ParamID::hfStep, ParamID::eqOn, ParamID::eqOnB })
        parameterChanged (id, value (id));
    applyingDirectly.store (false);

    resetRequested.store (false);
    clearRequested.store (false);
    prepared.store (true);
}

double OxladeEQProcessor::getTailLengthSeconds() const
{
    const TailSetup setup = tailSetups[(size_t) tailSetupSlot.load()];
    return computeTailSeconds (readChainSettings(), setup);
}

void OxladeEQProcessor::releaseResources()
{
    liveChain().releaseResources();
}

//==============================================================================
void OxladeEQProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) OXLADE_NONBLOCKING
{
    processHostBlock (buffer);
}

void OxladeEQProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) OXLADE_NONBLOCKING
{
    processHostBlock (buffer);
}

template <typename Sample>
void OxladeEQProcessor::processHostBlock (juce::AudioBuffer<Sample>& buffer) noexcept OXLADE_NONBLOCKING
{
    juce::ScopedNoDenormals noDenormals;
    // Parameter changes on this thread from now on only set flags (deferToMessageThread).
    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    echoFilter.blockStarted();
    const auto startTicks = juce::Time::getHighResolutionTicks();

    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();
    // Before the first prepareToPlay nothing is sized: the audio passes through untouched.
    if (numChannels == 0 || numSamples == 0 || !prepared.load())
    {
        if (raw.bypass->load() > 0.5f)
            cpuLoad.store (0.0f);
        return;
    }

    // A change that asks for a fade has its value in place before it asks.
    const bool clear = clearRequested.exchange (false);
    const bool restart = resetRequested.exchange (false);
    const auto settings = readChainSettings();
    auto switches = readHostSwitches();
    switches.restartRequested = restart;
    switches.clearRequested = clear;
    Sample* io[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    if (!signalPath.process (io, numChannels, numSamples, settings, switches))
    {
        cpuLoad.store (0.0f);
        return;
    }

    if (const double rate = chain().getHostSampleRate(); rate > 0.0)
    {
        const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        const double duration = numSamples / rate;
        cpuLoad.store ((float) (0.9 * cpuLoad.load() + 0.1 * (duration > 0.0 ? elapsed / duration : 0.0)));
    }
}

//==============================================================================
AutoGainResult OxladeEQProcessor::finishAutoMeasurement()
{
    // Ref Cal's offset is saved with the state, not as a parameter.
    const ReportedEdit edit (*this);
    const auto result = liveChain().getAutoGain().finish();
    switch (result.action)
    {
        case AutoGainResult::Action::setInputOffset:
            if (isOn (ParamID::refCal))
            {
                refCalInDb.store ((float) result.gainDb);
                recomputeInputGainTarget();
            }
            else
            {
                setParameterValue (ParamID::inputTrim, (float) result.gainDb);
            }
            if (result.startAutoOutputAfterApplying)
                liveChain().getAutoGain().startAutoOutput();
            break;
        case AutoGainResult::Action::setOutputTrim:
            setParameterValue (ParamID::outputTrim, (float) result.gainDb);
            break;
        case AutoGainResult::Action::none:
            break;
    }
    return result;
}
} // namespace oxlade

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new oxlade::OxladeEQProcessor();
}
