#include "core/Chain.h"

#include "core/Resources.h"
#include "dsp/OversamplingPlan.h"
#include "modelling/WaveNetEngine.h"

#include <cmath>
#include <cstring>

namespace oxlade
{
namespace
{
    constexpr double smoothingSeconds = 0.005;
    // Gain and frequency changes of the EQ bands glide over this time.
    constexpr double eqGlideSeconds = 0.010;
    // Polarity turns through zero in this time.
    constexpr double polaritySeconds = 0.005;

    int stepsFor (double seconds, double rate) noexcept
    {
        return std::max (1, (int) (rate * seconds));
    }

    /** True when nothing a band's design reads differs between two value sets. */
    bool sameBandInputs (int band, const BandParameterValues& a, const BandParameterValues& b) noexcept
    {
        const auto k = (size_t) band;
        auto sameSet = [k] (const EQChannelParameters& x, const EQChannelParameters& y) {
            return x.frequencyHz[k] == y.frequencyHz[k] && x.gainDb[k] == y.gainDb[k] && x.q[k] == y.q[k]
                   && x.lowShelf == y.lowShelf && x.highShelf == y.highShelf;
        };
        return sameSet (a.channelA, b.channelA) && sameSet (a.channelB, b.channelB) && a.style == b.style
               && a.continuousQ == b.continuousQ && a.stereoLink == b.stereoLink
               && a.analogExpansionPercent == b.analogExpansionPercent && a.expansionBypassed == b.expansionBypassed
               && a.bandGainBypassed[k] == b.bandGainBypassed[k];
    }

    /** True when nothing the chain reads differs between two snapshots (the analyser feed aside). */
    bool sameSettings (const ChainSettings& a, const ChainSettings& b) noexcept
    {
        for (int band = 0; band < numEQBands; ++band)
            if (!sameBandInputs (band, a.bands, b.bands))
                return false;
        const auto& x = a.lineStage;
        const auto& y = b.lineStage;
        return a.inputGain == b.inputGain && a.unityGain == b.unityGain && a.outputGain == b.outputGain
               && a.clipperDriveGain == b.clipperDriveGain && a.drive == b.drive && x.expansionPercent == y.expansionPercent
               && x.lecfKnob == y.lecfKnob && x.driveMuted == y.driveMuted && x.expansionMuted == y.expansionMuted
               && x.lecfMuted == y.lecfMuted && a.eqStructure == b.eqStructure && a.msStereo == b.msStereo && a.mode == b.mode
               && a.hybridMode == b.hybridMode && a.oversample == b.oversample && a.clipperMode == b.clipperMode
               && a.fltr == b.fltr && a.polarity == b.polarity && a.presetGeneration == b.presetGeneration
               && a.wholesalePending == b.wholesalePending;
    }

    bool isDigitalSilence (const float* const* ch, int numChannels, int n) noexcept
    {
        // The bits without the sign (+0 and -0 are both silence), in runs of 64 that vectorise;
        // programme leaves after the first.
        for (int c = 0; c < numChannels; ++c)
            for (int start = 0; start < n; start += 64)
            {
                uint32_t bits = 0;
                for (int i = start, end = std::min (n, start + 64); i < end; ++i)
                {
                    uint32_t u;
                    std::memcpy (&u, ch[c] + i, sizeof (u));
                    bits |= u & 0x7fffffffu;
                }
                if (bits != 0)
                    return false;
            }
        return true;
    }
} // namespace

std::vector<HalfBandOversampler::Stage> designOversamplerStages (int order)
{
    using Design = juce::dsp::FilterDesign<float>;
    auto take = [] (const Design::IIRPolyphaseAllpassStructure& structure, std::vector<float>& out) {
        for (int i = 0; i < structure.directPath.size(); ++i)
            out.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            out.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    };
    std::vector<HalfBandOversampler::Stage> stages ((size_t) order);
    for (int n = 0; n < order; ++n)
    {
        const float widthUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float widthDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        take (Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (widthUp, -90.0f + 10.0f * (float) n), stages[(size_t) n].up);
        take (Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (widthDown, -75.0f + 10.0f * (float) n), stages[(size_t) n].down);
    }
    return stages;
}

//==============================================================================
void AnalyserRing::copyLatest (float* dest, int k) const noexcept
{
    k = juce::jlimit (0, size, k);
    int pos = ((writeIndex.load (std::memory_order_acquire) - k) % size + size) % size;
    for (int i = 0; i < k; ++i)
    {
        dest[i] = samples[(size_t) pos].load (std::memory_order_relaxed);
        pos = (pos + 1) % size;
    }
}

void AnalyserRing::push (const float* c0, const float* c1, int mode, int n) noexcept
{
    int w = writeIndex.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        samples[(size_t) w].store (mode == 1 ? c1[i] : (mode == 2 ? 0.5f * (c0[i] + c1[i]) : c0[i]), std::memory_order_relaxed);
        w = (w + 1) % size;
    }
    writeIndex.store (w, std::memory_order_release);
}

//==============================================================================
Chain::Chain (ChainTaps t)
    : taps (t)
    , clipper (fittedClipper())
    , waveshaperTables (sharedWaveshaperTables())
{
    jassert (taps.inputMeter != nullptr && taps.outputMeter != nullptr && taps.clipperGainReduction != nullptr
             && taps.analyserPre != nullptr && taps.analyserPost != nullptr);
}

Chain::~Chain() = default;

bool Chain::hasModelEngine (int set, bool right) const noexcept
{
    const auto& s = modelSets[(size_t) juce::jlimit (0, 1, set)];
    return (right ? s.right : s.left) != nullptr;
}

//==============================================================================
void Chain::prepare (double sr, int n, const ChainSettings& s)
{
    n = juce::jmax (1, n);
    hostSampleRate = sr;
    maxBlockSize = n;

    eq.prepare (sr, n, 2);
    fltr.prepare (sr, 2);
    fltrOnLastBlock = false;
    dcBlocker.prepare (sr);

    const auto plan = planHostRate (sr, n);
    resampling = plan.resampling;
    rateMultiple = plan.rateMultiple;
    processingSampleRate = plan.processingSampleRate;
    maxResampledBlock = plan.maxResampledBlock;
    reportedLatency = plan.reportedLatency;

    if (resampling)
    {
        upConverter.configure (160, 147, 32, 90.0, 2, n);
        downConverter.configure (147, 160, 32, 90.0, 2, maxResampledBlock, 112, 2);
        convertedBuffer.setSize (2, maxResampledBlock);
        convertedBuffer.clear();
    }

    // Room for four-times oversampling of the largest block at the processing rate.
    const int b = resampling ? juce::jmax (1, maxResampledBlock) : n;
    const auto workSize = (size_t) (4 * b + 16);
    gainRamp.assign ((size_t) n, 0.0f);
    driveRamp.assign (workSize, 0.0);
    expansionRamp.assign (workSize, 0.0);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        modelInput[ch].assign (workSize, 0.0f);
        modelOutput[ch].assign (workSize, 0.0f);
    }
    for (auto& m : meteredInput)
        m.assign ((size_t) n, 0.0f);
    secondChannelScratch.setSize (1, juce::jmax (n, b) + 16);
    secondChannelScratch.clear();

    for (auto& f : lecf)
    {
        f.prepare (processingSampleRate);
        f.reset();
    }
    lecfActiveLastBlock = false;

    oversampler2x.prepare (designOversamplerStages (1), b);
    oversampler4x.prepare (designOversamplerStages (2), b);
    for (int order : { 1, 2 })
        oversamplerLatency[(size_t) order - 1] = juce::dsp::Oversampling<float> (2, (size_t) order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false).getLatencyInSamples();

    createEngines();
    prepareEngines (b);

    autoGain.prepare (sr);
    taps.inputMeter->prepare (sr);
    taps.outputMeter->prepare (sr);

    for (auto* g : { &inputGainSmoother, &unityGainSmoother, &outputGainSmoother })
        g->reset (sr, smoothingSeconds);
    inputGainSmoother.setCurrentAndTargetValue (s.inputGain);
    outputGainSmoother.setCurrentAndTargetValue (s.outputGain);
    unityGainSmoother.setCurrentAndTargetValue (s.unityGain);

    eq.setGlideLength (stepsFor (eqGlideSeconds, sr));
    latchEq (s);
    presetGenerationSeen = s.presetGeneration;

    readStructuralSelections (s);
    applyOversampling();
    resetRateAfterOversamplingSmoothers (s);
    polarityGain.snap (s.polarity ? -1.0 : 1.0);

    restartPending = false;
    fade.prepare (sr, n);
    forgetSilence();
}

void Chain::reset (const ChainSettings& s) noexcept
{
    structuralReinitialise (s);
    // The chain has not run: whatever its stages hold is stale.
    clearStates (true);
    polarityGain.snap (s.polarity ? -1.0 : 1.0);
    restartPending = false;
    clearPending = false;
    fade.reset();
    forgetSilence();
}

void Chain::clearStates (bool resamplers) noexcept
{
    for (auto& f : lecf)
        f.reset();
    resetAllEngines();
    dcBlocker.reset();
    // The converters and the oversampler remember only a few milliseconds, which the refill hold
    // flushes; restarted, they would add a transient of their own. After a pause they restart.
    if (resamplers)
    {
        resetOversamplers();
        if (resampling)
        {
            upConverter.reset();
            downConverter.reset();
        }
    }
    eq.clearLiveStates();
    fltr.reset();
    fltrOnLastBlock = false;
    wavenetActiveLastBlock = lecfActiveLastBlock = modellingLastBlock = false;
}

void Chain::releaseResources() noexcept
{
    forgetSilence();
    eq.reset();
    fltr.reset();
    resetAllEngines();
    resetOversamplers();
}

void Chain::createEngines()
{
    // The weights are the process's shared copy; each engine holds only its running state.
    for (int set = 0; set < 2; ++set)
        for (int side = 0; side < 2; ++side)
        {
            auto& slot = side == 0 ? modelSets[(size_t) set].left : modelSets[(size_t) set].right;
            if (slot != nullptr)
                continue;
            auto engine = std::make_unique<WaveNetCPU>();
            if (engine->setModel (sharedLineStageModel (set, side)))
                slot = std::move (engine);
        }
}

void Chain::prepareEngines (int largestBlock)
{
    // The largest dilation any "oversample" choice reaches at this rate: the engines need no room
    // beyond it.
    const int maxScale = planOversampling (2, rateMultiple, processingSampleRate).totalMultiple;
    for (auto& set : modelSets)
        for (auto* e : { set.left.get(), set.right.get() })
            if (e != nullptr)
            {
                e->prepare (processingSampleRate, 4 * largestBlock, maxScale);
                e->setDilationScale (rateMultiple);
                e->setSampleRate (processingSampleRate);
                e->reset();
            }
}

void Chain::resetAllEngines() noexcept
{
    for (auto& set : modelSets)
        for (auto* e : { set.left.get(), set.right.get() })
            if (e != nullptr)
                e->reset();
}

void Chain::resetOversamplers() noexcept
{
    oversampler2x.reset();
    oversampler4x.reset();
}

HalfBandOversampler* Chain::activeOversampler() noexcept
{
    return oversamplerChoice == 1 ? &oversampler2x : (oversamplerChoice == 2 ? &oversampler4x : nullptr);
}

float Chain::activeOversamplerLatency() const noexcept
{
    return oversamplerChoice == 1 || oversamplerChoice == 2 ? oversamplerLatency[(size_t) oversamplerChoice - 1] : 0.0f;
}

void Chain::readStructuralSelections (const ChainSettings& s) noexcept
{
    msActive = s.msStereo;
    modeIndex = s.mode;
    hybridModeIndex = s.hybridMode;
    oversampleIndex = s.oversample;
    fltrOn = s.fltr;
    clipperModeIndex = s.clipperMode;
    clipperBypassed = clipper.applyChoice (clipperModeIndex);
}

void Chain::applyOversampling() noexcept
{
    const auto plan = planOversampling (oversampleIndex, rateMultiple, processingSampleRate);
    oversamplingFactor = plan.factor;
    oversamplerChoice = plan.oversamplerChoice;
    dilationScale = plan.totalMultiple;
    for (auto& set : modelSets)
        for (auto* e : { set.left.get(), set.right.get() })
            if (e != nullptr)
            {
                e->setDilationScale (plan.totalMultiple);
                e->setSampleRate (plan.rateAfterOversampling);
            }
}

void Chain::resetRateAfterOversamplingSmoothers (const ChainSettings& s) noexcept
{
    const double rate = getRateAfterOversampling();
    liveLineStage = s.lineStage;
    clipperDriveSmoother.reset (rate, smoothingSeconds);
    clipperDriveSmoother.setCurrentAndTargetValue (s.clipperDriveGain);
    driveEnableSmoother.reset (rate, smoothingSeconds);
    driveEnableSmoother.setCurrentAndTargetValue (liveLineStage.driveMuted ? 0.0f : 1.0f);
    expansionEnableSmoother.reset (rate, smoothingSeconds);
    expansionEnableSmoother.setCurrentAndTargetValue (liveLineStage.expansionMuted ? 0.0f : 1.0f);
    driveAmount.snap (s.drive);
}

void Chain::structuralReinitialise (const ChainSettings& s) noexcept
{
    const bool wasMidSide = msActive;
    const int wasMode = modeIndex, wasHybridMode = hybridModeIndex, wasOversampler = oversamplerChoice;
    readStructuralSelections (s);
    applyOversampling();

    // Only what the switch makes stale starts again from zero: an oversampler taken into use, and
    // the line stage (engines and low-end clean filter) when its input changes domain, rate or
    // model. Everything else runs on, its state that of the stream it goes on filtering: a restart
    // from zero would add a transient of its own under the fade-in (the DC blocker's an offset of
    // (1 - C) / w of the signal, decaying at 2 Hz; a converter's a new resampling phase; an
    // oversampler's the ringing of its start). What the stages still hold of the old setting has
    // left them when the hold below ends.
    const bool newOversampler = oversamplerChoice != wasOversampler;
    if (newOversampler)
        resetOversamplers();
    if (newOversampler || msActive != wasMidSide || modeIndex != wasMode || hybridModeIndex != wasHybridMode)
    {
        for (auto& f : lecf)
            f.reset();
        resetAllEngines();
    }
    resetRateAfterOversamplingSmoothers (s);

    // Everything that waited for the bottom of the fade lands now, without glides: the output is
    // silent until the fade-in.
    latchEq (s);
    inputGainSmoother.setCurrentAndTargetValue (s.inputGain);
    unityGainSmoother.setCurrentAndTargetValue (s.unityGain);
    outputGainSmoother.setCurrentAndTargetValue (s.outputGain);
}

int Chain::refillHoldSamples() const noexcept
{
    // After the switch the converters' output mixes the signal before and after it, and the
    // restarted oversampler rings, for about their filter length. The fade-in waits that long so
    // it only ever raises the settled new signal.
    int hold = resampling ? 2 * reportedLatency : 0;
    if (oversamplerChoice != 0)
        hold += 8 * (int) std::ceil (activeOversamplerLatency());
    return hold;
}

bool Chain::isAtRest() const noexcept
{
    auto atUnity = [] (const SmoothedGain& v) { return !v.isSmoothing() && v.getCurrentValue() == 1.0f; };
    return !restartPending && fade.getDirection() == 0 && !autoGain.isMeasuring() && oversamplerChoice == 0
           && atUnity (inputGainSmoother) && atUnity (unityGainSmoother) && atUnity (outputGainSmoother)
           && atUnity (clipperDriveSmoother) && !eq.isLiveActive() && !eq.isLiveMoving() && !modellingLastBlock
           && !polarityGain.isMoving() && polarityGain.getCurrent() == 1.0;
}

void Chain::continueFrom (const std::array<double, 2>& lastInput, int numChannels) noexcept
{
    for (int c = 0; c < juce::jmin (2, numChannels); ++c)
        dcBlocker.continueFrom (c, lastInput[(size_t) c]);
}

//==============================================================================
// The equaliser as the audio thread runs it: designed here from the band values of the settings,
// so automation lands in the block it arrives in; structural EQ switches (EQ in, shelf/bell, link)
// are latched and only change at the bottom of a fade.

void Chain::latchEq (const ChainSettings& s) noexcept
{
    liveEqStructure = s.eqStructure;
    liveBandValues = s.bands;
    for (int band = 0; band < numEQBands; ++band)
        eq.setLiveBand (band, designBandPair (band, liveBandValues, eq.getSampleRate()), false);
    eq.setLiveEqOn (liveEqStructure.eqOn[0], liveEqStructure.eqOn[1]);
}

void Chain::updateEq (const ChainSettings& s, bool holding) noexcept
{
    // A structural EQ switch is only ever heard through the fade. So is a slot switch or preset
    // load: its generation count moves before the first parameter does, so the fade starts even
    // if this block sees only part of the new state.
    if (s.eqStructure != liveEqStructure)
        restartPending = true;
    if (s.presetGeneration != presetGenerationSeen)
    {
        presetGenerationSeen = s.presetGeneration;
        restartPending = true;
    }
    if (holding || restartPending)
        return; // everything waits for the bottom of the fade

    const bool silent = fade.isHolding();
    for (int band = 0; band < numEQBands; ++band)
        if (!sameBandInputs (band, s.bands, liveBandValues))
            eq.setLiveBand (band, designBandPair (band, s.bands, eq.getSampleRate()), !silent);
    liveBandValues = s.bands;
}

//==============================================================================
int Chain::process (float* const* channels, int numChannels, int numSamples, const ChainSettings& s, float* fadeTrace) noexcept OXLADE_NONBLOCKING
{
    const bool silentInput = isDigitalSilence (channels, juce::jmin (2, numChannels), numSamples);
    if (asleep)
    {
        // Anything the chain would do differently from going on with the silence wakes it.
        if (silentInput && !restartPending && !autoGain.isMeasuring() && sameSettings (s, sleepSettings))
        {
            sleepThrough (channels, numChannels, numSamples, s);
            return -1;
        }
        wake();
    }

    int bottomAt = -1;
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int n = juce::jmin (maxBlockSize, numSamples - start);
        float* piece[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
        if (processPiece (piece, numChannels, n, s, fadeTrace != nullptr ? fadeTrace + start : nullptr))
            bottomAt = start + n;
    }
    considerSleep (channels, numChannels, numSamples, silentInput, s);
    return bottomAt;
}

//==============================================================================
// Sleeping through silence. Asleep, no stage runs. Stage by stage, against a chain that never
// slept:
// - gains, ramps, glides, fades, polarity: exact. They are settled before the chain sleeps, and a
//   setting that changes while it sleeps wakes it, so every change runs as it would have;
// - equaliser, FLTR, low-end clean filter, oversampler, DC blocker: within the bound. They keep the
//   state they had when the chain fell asleep, where going on with the silence would have let it
//   decay further; the difference after waking is what was left of that decay, under the output's
//   level when the chain fell asleep (below -150 dBFS) through the stages after them. The tests
//   measure it against -140 dBFS (at most one rounding step of a sample above 0.5);
// - converters: their resampling phase and FIFO fill exactly (skipSteadyUp/Down), their histories
//   the steady value they had reached (within the bound, as the filters);
// - neural engines: the level detectors exactly (advanceSilence on waking); the layer histories
//   hold the response to the silence, settled after one receptive field (the tail is longer), but
//   computed at the level of the moment the chain fell asleep: within the bound;
// - meters (closed form of the same ballistics) and the analyser (fed zeros until it is empty): as
//   fed with zeros; the chain that never slept feeds them its output below -150 dBFS.

TailSetup Chain::getTailSetup() const noexcept
{
    TailSetup t;
    t.hostRate = hostSampleRate;
    t.processingRate = processingSampleRate;
    t.rateMultiple = rateMultiple;
    t.resampling = resampling;
    t.converterLatency = reportedLatency;
    t.oversamplerLatency[0] = (double) oversamplerLatency[0];
    t.oversamplerLatency[1] = (double) oversamplerLatency[1];
    if (auto* e = modelSets[0].left.get())
        t.receptiveField = 1 + (e->getReceptiveField() - 1) / juce::jmax (1, dilationScale);
    t.dcBlockerCoefficient = dcBlocker.getCoefficient();
    auto calibration = clipper;
    for (auto mode : { AsymTanhClipper::Mode::practical, AsymTanhClipper::Mode::accurate })
    {
        calibration.setMode (mode);
        t.clipperGain[(size_t) mode] = std::max (calibration.getScalePos(), calibration.getScaleNeg());
    }
    return t;
}

void Chain::forgetSilence() noexcept
{
    asleep = false;
    silentInputSamples = quietOutputSamples = 0;
    sleptEngineFrames = 0;
    tailKnown = false;
}

bool Chain::isSettled() const noexcept
{
    auto still = [] (const SmoothedGain& g) { return !g.isSmoothing(); };
    return !restartPending && fade.getDirection() == 0 && !fade.isHolding() && !autoGain.isMeasuring() && still (inputGainSmoother)
           && still (unityGainSmoother) && still (outputGainSmoother) && still (clipperDriveSmoother) && still (driveEnableSmoother)
           && still (expansionEnableSmoother) && !driveAmount.isMoving() && !polarityGain.isMoving() && !eq.isLiveMoving();
}

void Chain::considerSleep (float* const* ch, int numChannels, int n, bool silentInput, const ChainSettings& s) noexcept
{
    if (!silentInput)
    {
        silentInputSamples = quietOutputSamples = 0;
        return;
    }
    silentInputSamples += n;

    float peak = 0.0f;
    for (int c = 0; c < juce::jmin (2, numChannels); ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (ch[c], n);
        peak = juce::jmax (peak, range.getEnd(), -range.getStart());
    }
    quietOutputSamples = peak < sleepFloor ? quietOutputSamples + n : 0;
    if (quietOutputSamples < (int64_t) (sleepQuietSeconds * hostSampleRate) || s.wholesalePending || !isSettled()
        || !sleepAllowed.load (std::memory_order_relaxed))
        return;

    if (!tailKnown || !sameSettings (s, tailSettings))
    {
        tailSettings = s;
        tailSamples = (int64_t) std::ceil (computeTailSeconds (s, getTailSetup()) * hostSampleRate);
        tailKnown = true;
    }
    if (silentInputSamples <= tailSamples)
        return;

    asleep = true;
    sleepSettings = s;
    sleptEngineFrames = 0;
    analyserZerosToPush = AnalyserRing::size;
}

void Chain::sleepThrough (float* const* ch, int numChannels, int n, const ChainSettings& s) noexcept
{
    numChannels = juce::jmin (2, numChannels);
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clear (ch[c], n);
    const float* c1 = numChannels > 1 ? ch[1] : ch[0];
    taps.inputMeter->updateSilence (n);
    taps.outputMeter->updateSilence (n);
    if (s.analyserFeed && analyserZerosToPush > 0)
    {
        const int k = juce::jmin (n, analyserZerosToPush);
        const int mode = numChannels == 2 ? s.analyserChannelMode : 0;
        taps.analyserPre->push (ch[0], c1, mode, k);
        taps.analyserPost->push (ch[0], c1, mode, k);
        analyserZerosToPush -= k;
    }

    // The converters step on in the pieces process() would have used.
    for (int start = 0; start < n; start += maxBlockSize)
    {
        const int piece = juce::jmin (maxBlockSize, n - start);
        int frames = piece;
        if (resampling)
        {
            frames = upConverter.skipSteadyUp (piece);
            downConverter.skipSteadyDown (frames, piece);
        }
        sleptEngineFrames += (int64_t) frames * oversamplingFactor;
    }
}

void Chain::wake() noexcept
{
    asleep = false;
    for (auto& set : modelSets)
        for (auto* e : { set.left.get(), set.right.get() })
            if (e != nullptr)
                e->advanceSilence (sleptEngineFrames);
    sleptEngineFrames = 0;
}

bool Chain::processPiece (float* const* ch, int numChannels, int n, const ChainSettings& s, float* fadeTrace) noexcept OXLADE_NONBLOCKING
{
    numChannels = juce::jmin (2, numChannels);
    const float* c1 = numChannels > 1 ? ch[1] : ch[0];
    ++runCount;

    // While a fade-out is due or under way, every new setting waits for its bottom (state
    // restores, slot switches and presets replace many parameters at once).
    updateEq (s, fade.isFadingOut());
    const bool holding = restartPending || fade.isFadingOut();

    autoGain.processInputTap (ch[0], c1, n);
    applySmoothedGain (inputGainSmoother, holding ? inputGainSmoother.getTargetValue() : s.inputGain, ch, numChannels, n);
    // The input meter takes the block as it is here and reads it at the end beside the output
    // meter, so their recursions overlap.
    const bool meterInputLater = n <= (int) meteredInput[0].size();
    if (meterInputLater)
        for (int c = 0; c < numChannels; ++c)
            std::copy (ch[c], ch[c] + n, meteredInput[(size_t) c].begin());
    else
        taps.inputMeter->update (ch[0], c1, n);

    // A structural change starts its fade-out from idle only.
    if (restartPending)
        fade.beginFadeOut();

    const bool midSide = numChannels == 2 && msActive;
    if (midSide)
        encodeMidSide (ch, n);
    const int analyserMode = numChannels == 2 ? s.analyserChannelMode : 0;
    if (s.analyserFeed)
        taps.analyserPre->push (ch[0], c1, analyserMode, n);
    runFltr (ch, numChannels, n);
    eq.processLive (ch, numChannels, n);
    if (s.analyserFeed)
        taps.analyserPost->push (ch[0], c1, analyserMode, n);

    runNonlinearSection (ch, numChannels, n, s, holding);

    if (midSide)
        decodeMidSide (ch, n);
    dcBlocker.process (ch, numChannels, n);
    applySmoothedGain (unityGainSmoother, holding ? unityGainSmoother.getTargetValue() : s.unityGain, ch, numChannels, n);
    autoGain.processOutputTap (ch[0], c1, n);
    applySmoothedGain (outputGainSmoother, holding ? outputGainSmoother.getTargetValue() : s.outputGain, ch, numChannels, n);
    if (meterInputLater)
        LevelMeterState::updatePair (*taps.inputMeter, meteredInput[0].data(), numChannels > 1 ? meteredInput[1].data() : nullptr, *taps.outputMeter, ch[0], c1, n);
    else
        taps.outputMeter->update (ch[0], c1, n);

    bool reachedBottom = false;
    // A restore, slot switch or preset load still being applied on another thread: the fade stays
    // silent at its bottom until it is complete, so no half-applied setting fades in.
    if (fade.process (ch, numChannels, n, fadeTrace) && !s.wholesalePending)
    {
        structuralReinitialise (s);
        if (clearPending)
            clearStates (false);
        restartPending = false;
        clearPending = false;
        fade.beginFadeIn (refillHoldSamples());
        reachedBottom = true;
    }

    // Polarity comes after the output meter, so the meter does not change with it.
    applyPolarity (ch, numChannels, n, s.polarity);
    return reachedBottom;
}

void Chain::encodeMidSide (float* const* ch, int n) noexcept
{
    // Channel 0 carries the side, channel 1 the mid.
    for (int i = 0; i < n; ++i)
    {
        const float left = ch[0][i], right = ch[1][i];
        ch[0][i] = (left - right) * 0.5f;
        ch[1][i] = (left + right) * 0.5f;
    }
}

void Chain::decodeMidSide (float* const* ch, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float side = ch[0][i], mid = ch[1][i];
        ch[0][i] = mid + side;
        ch[1][i] = mid - side;
    }
}

void Chain::runFltr (float* const* ch, int numChannels, int n) noexcept
{
    if (fltrOn)
    {
        if (!fltrOnLastBlock)
            fltr.reset();
        fltr.process (ch, numChannels, n);
    }
    fltrOnLastBlock = fltrOn;
}

void Chain::applyPolarity (float* const* ch, int numChannels, int n, bool invert) noexcept
{
    // A switch turns the signal over through zero in 5 ms.
    const double target = invert ? -1.0 : 1.0;
    if (target != polarityGain.getTarget())
        polarityGain.rampTo (target, stepsFor (polaritySeconds, hostSampleRate));

    if (!polarityGain.isMoving())
    {
        if (polarityGain.getCurrent() < 0.0)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::negate (ch[c], ch[c], n);
        return;
    }
    const int len = juce::jmin (n, (int) gainRamp.size());
    for (int i = 0; i < len; ++i)
        gainRamp[(size_t) i] = (float) polarityGain.next();
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::multiply (ch[c], gainRamp.data(), len);
}

void Chain::applySmoothedGain (SmoothedGain& smoother, float target, float* const* ch, int numChannels, int n) noexcept
{
    smoother.setTargetValue (target);
    if (!smoother.isSmoothing())
    {
        const float g = smoother.getCurrentValue();
        if (g != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (ch[c], g, n);
        return;
    }

    // One ramp shared by all channels.
    const int len = juce::jmin (n, (int) gainRamp.size());
    for (int i = 0; i < len; ++i)
        gainRamp[(size_t) i] = smoother.getNextValue();
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::multiply (ch[c], gainRamp.data(), len);
}

//==============================================================================
bool Chain::updateLecf (const ChainSettings& s, bool neural, bool standard, bool holding) noexcept
{
    // Only evaluated when something nonlinear runs.
    const bool nonlinear = neural || standard || !clipperBypassed || clipperDriveSmoother.getCurrentValue() != 1.0f
                           || (holding ? clipperDriveSmoother.getTargetValue() : s.clipperDriveGain) != 1.0f;
    bool active = false;
    if (nonlinear)
    {
        const double l = liveLineStage.lecfKnob;
        active = l > 1e-4 && !liveLineStage.lecfMuted;
        if (active)
        {
            // The filter only runs inside the modelling stage: it starts from a cleared state when
            // it switches on, and also when the modelling starts again after a pause (the clipper
            // alone keeps it "active" without running it).
            if (!lecfActiveLastBlock || ((neural || standard) && !modellingLastBlock))
                for (auto& f : lecf)
                    f.reset();
            // The filter runs after the oversampler, so it is designed at that rate: the corner
            // stays where the knob says whatever the oversampling.
            const double corner = 20.0 * std::pow (25.0, juce::jlimit (0.0, 10.0, l) / 10.0);
            lecfCornerHz.store (corner);
            const auto coefficients = designLecfHighPass (corner, getRateAfterOversampling());
            for (auto& f : lecf)
                f.setCoefficients (coefficients);
        }
    }
    lecfActiveLastBlock = active;
    modellingLastBlock = neural || standard;
    return active;
}

void Chain::runNonlinearSection (float* const* ch, int numChannels, int n, const ChainSettings& s, bool holding) noexcept
{
    // Modelling decision. The drive amount moves in 5 ms ramps at the rate after oversampling.
    if (!holding && s.drive != driveAmount.getTarget())
    {
        // A neural engine that is not running starts from a cleared history: it runs with the wet
        // part at zero for one receptive field, then the drive ramps in from a settled model.
        int warmUp = 0;
        if (modeIndex == 1 && hybridModeIndex >= 1 && !wavenetActiveLastBlock && driveAmount.getCurrent() <= 0.0)
            if (auto* engine = modelSets[hybridModeIndex == 2 ? 1u : 0u].left.get())
                warmUp = engine->getReceptiveField();
        driveAmount.rampTo (s.drive, stepsFor (smoothingSeconds, getRateAfterOversampling()), warmUp);
    }
    const double drive = std::max (driveAmount.getCurrent(), driveAmount.getTarget());
    if (!holding)
        liveLineStage = s.lineStage;
    const double expansion = liveLineStage.expansionPercent / 100.0 * 0.5;
    driveEnableSmoother.setTargetValue (liveLineStage.driveMuted ? 0.0f : 1.0f);
    expansionEnableSmoother.setTargetValue (liveLineStage.expansionMuted ? 0.0f : 1.0f);
    const bool active = driveEnableSmoother.getCurrentValue() * drive > 1e-4 || driveEnableSmoother.getTargetValue() * drive > 1e-4;

    const bool neural = modeIndex == 1 && hybridModeIndex >= 1 && active;
    if (neural && !wavenetActiveLastBlock)
    {
        auto& set = modelSets[hybridModeIndex == 2 ? 1u : 0u];
        for (auto* e : { set.left.get(), set.right.get() })
            if (e != nullptr)
                e->reset();
    }
    const bool standard = modeIndex == 0 && active && waveshaperTables.hasAnyTable();
    wavenetActiveLastBlock = neural;

    const bool lecfActive = updateLecf (s, neural, standard, holding);

    // Up-conversion to the 48 kHz family runs in every block while it is needed, so the
    // converters' history stays continuous.
    float* work[2] = { ch[0], numChannels > 1 ? ch[1] : nullptr };
    int workLength = n;
    if (resampling)
    {
        const float* in[2] = { ch[0], numChannels > 1 ? ch[1] : ch[0] };
        float* out[2] = { convertedBuffer.getWritePointer (0), convertedBuffer.getWritePointer (1) };
        workLength = upConverter.processUp (in, n, out);
        work[0] = out[0];
        work[1] = numChannels > 1 ? out[1] : nullptr;
    }

    auto* oversampler = activeOversampler();
    float* up[2] = { work[0], work[1] };
    int upLength = workLength;
    if (oversampler != nullptr)
    {
        oversampler->processUp (work, numChannels, workLength);
        up[0] = oversampler->getUpChannel (0);
        up[1] = numChannels > 1 ? oversampler->getUpChannel (1) : nullptr;
        upLength = workLength * oversampler->getFactor();
    }

    if (neural || standard)
        runModellingStage (up, numChannels, upLength, neural, standard, lecfActive, expansion);
    else
        driveAmount.snap (driveAmount.getTarget()); // nothing is heard of a ramp while no engine runs

    runClipperStage (up, numChannels, upLength, s, holding);

    if (oversampler != nullptr)
        oversampler->processDown (work, numChannels, workLength);

    if (resampling)
    {
        const float* in[2] = { work[0], numChannels > 1 ? work[1] : work[0] };
        float* out[2] = { ch[0], numChannels > 1 ? ch[1] : secondChannelScratch.getWritePointer (0) };
        downConverter.processDown (in, workLength, out, n);
    }
}

void Chain::runModellingStage (float* const* ch, int numChannels, int n, bool neural, bool standard, bool lecfActive, double expansion) noexcept
{
    n = juce::jmin (n, (int) driveRamp.size());
    // At rest (the usual case) the ramps are constants; the per-sample path gives the same values.
    if (!driveEnableSmoother.isSmoothing() && !driveAmount.isMoving())
        std::fill (driveRamp.begin(), driveRamp.begin() + n, (double) driveEnableSmoother.getCurrentValue() * driveAmount.getCurrent());
    else
        for (int i = 0; i < n; ++i)
            driveRamp[(size_t) i] = driveEnableSmoother.getNextValue() * driveAmount.next();
    if (!expansionEnableSmoother.isSmoothing())
        std::fill (expansionRamp.begin(), expansionRamp.begin() + n, (double) expansionEnableSmoother.getCurrentValue() * expansion);
    else
        for (int i = 0; i < n; ++i)
            expansionRamp[(size_t) i] = expansionEnableSmoother.getNextValue() * expansion;

    if (neural)
    {
        runNeural (ch, numChannels, n, hybridModeIndex == 2 ? 1 : 0, lecfActive);
    }
    else if (standard)
    {
        if (!lecfActive)
        {
            processStandardStage (waveshaperTables, ch, numChannels, n, driveRamp.data(), expansionRamp.data());
            return;
        }
        // The filter runs a stretch ahead into unrounded table inputs (both channels' recursions
        // side by side), then the stretch is shaped.
        constexpr int stretch = 256;
        double tableInput[2][stretch];
        const int k = juce::jmin (numChannels, 2);
        for (int start = 0; start < n && k > 0; start += stretch)
        {
            const int m = juce::jmin (stretch, n - start);
            if (k == 2)
                LowEndCleanFilter::processPair (lecf[0], lecf[1], ch[0] + start, ch[1] + start, tableInput[0], tableInput[1], m);
            else
                lecf[0].process (ch[0] + start, tableInput[0], m);
            for (int c = 0; c < k; ++c)
                shapeStandardChannel (waveshaperTables, ch[c] + start, tableInput[c], m, c >= 1, driveRamp.data() + start, expansionRamp.data() + start);
        }
    }
}

void Chain::runNeural (float* const* ch, int numChannels, int n, int set, bool lecfActive) noexcept
{
    auto& models = modelSets[(size_t) set];
    if (models.left == nullptr || (numChannels == 2 && models.right == nullptr))
        return;

    const float* in[2] = { ch[0], numChannels > 1 ? ch[1] : nullptr };
    if (lecfActive)
    {
        if (numChannels == 2)
            LowEndCleanFilter::processPair (lecf[0], lecf[1], ch, modelInput[0].data(), modelInput[1].data(), n);
        else
            lecf[0].process (ch[0], modelInput[0].data(), n);
        for (int c = 0; c < numChannels; ++c)
            in[c] = modelInput[(size_t) c].data();
    }

    if (numChannels == 1)
        models.left->processMono (in[0], modelOutput[0].data(), n);
    else
        models.left->processStereo (in[0], in[1], modelOutput[0].data(), modelOutput[1].data(), n);

    // Dry plus depth times the model's difference signal: at zero depth nothing changes.
    for (int c = 0; c < numChannels; ++c)
    {
        const float* mi = in[c];
        const float* mo = modelOutput[(size_t) c].data();
        float* x = ch[c];
        for (int i = 0; i < n; ++i)
            x[i] = (float) (((double) mo[i] - (double) mi[i]) * driveRamp[(size_t) i] + (double) x[i]);
    }
}

void Chain::runClipperStage (float* const* ch, int numChannels, int n, const ChainSettings& s, bool holding) noexcept
{
    if (!holding)
        clipperDriveSmoother.setTargetValue (s.clipperDriveGain);
    if (clipperDriveSmoother.isSmoothing() || clipperDriveSmoother.getCurrentValue() != 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = clipperDriveSmoother.getNextValue();
            for (int c = 0; c < numChannels; ++c)
                ch[c][i] *= g;
        }
    }

    if (!clipperBypassed)
        clipper.process (ch, numChannels, n, *taps.clipperGainReduction);
}
} // namespace oxlade
