#pragma once

#include "core/AnalyserRing.h"
#include "core/ChainSettings.h"
#include "core/StructuralFade.h"
#include "core/TailLength.h"
#include "dsp/AsymTanhClipper.h"
#include "dsp/AutoGainMeasurement.h"
#include "dsp/EQEngine.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/LevelMeter.h"
#include "dsp/RationalResampler.h"
#include "dsp/Realtime.h"
#include "dsp/UtilityStages.h"
#include "modelling/Waveshaper.h"

#include <array>
#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <memory>
#include <vector>

namespace oxlade
{
class WaveNetEngine;

/** The left and right neural engines of one model variant (either may be missing). */
struct ModelSet
{
    std::unique_ptr<WaveNetEngine> left, right;
};

/** Where the chain publishes what the editor shows: meters, gain reduction, analyser rings. */
struct ChainTaps
{
    LevelMeterState* inputMeter = nullptr;
    LevelMeterState* outputMeter = nullptr;
    ClipperGainReduction* clipperGainReduction = nullptr;
    AnalyserRing* analyserPre = nullptr;
    AnalyserRing* analyserPost = nullptr;
};

/** The stages juce::dsp::Oversampling<float> builds for a factor of 2^order with half-band
    polyphase IIR filters at maximum quality: JUCE's own design from JUCE's parameters (a narrower
    transition for the first stage, 10 dB more rejection for each further one), so the chain's
    oversamplers compute what JUCE's would. Allocates. */
std::vector<HalfBandOversampler::Stage> designOversamplerStages (int order);

/** The signal chain of one instance, in single precision, at the host rate outside the
    converters:

    input tap, input gain, input meter, M/S encode, analyser (pre), FLTR, EQ, analyser (post),
    [up-conversion, oversampling, modelling, clip gain and clipper, back down], M/S decode,
    DC blocker, unity compensation, output tap, output trim, output meter, fade, polarity.

    It owns every stage. It reads the controls only from the ChainSettings it is handed with each
    block; structural selections (M/S, engine, oversampling, FLTR, clipper mode, EQ switches)
    change only at the bottom of its 5 ms fade. Audio thread only, apart from prepare(). */
class Chain
{
public:
    explicit Chain (ChainTaps taps);
    ~Chain();

    /** Fixes the rates, the converters, the oversamplers, the latency and every buffer for blocks
        of up to maxBlock samples, creates the neural engines on the first call, and starts every
        stage afresh from `settings`. */
    void prepare (double hostRate, int maxBlock, const ChainSettings& settings);
    /** Starts again from cleared states with `settings` in force and no fade under way (as after
        a bypass, when the chain has not run). */
    void reset (const ChainSettings& settings) noexcept;
    /** Clears the filter states kept between blocks (the host stopped). */
    void releaseResources() noexcept;

    /** Runs the chain over numSamples samples of 1 or 2 channels, in place, in pieces of at most
        the prepared block size. When `fadeTrace` is given, the fade's gain of every sample is
        written there. Returns the number of samples after which the fade reached its bottom in
        this call, or -1. */
    int process (float* const* channels, int numChannels, int numSamples, const ChainSettings& settings, float* fadeTrace = nullptr) noexcept OXLADE_NONBLOCKING;

    /** Asks for a structural fade (served after a fade under way has ended). */
    void requestRestart() noexcept { restartPending = true; }
    /** Asks for a fade at whose bottom every stage also forgets what it holds of the signal so
        far (the host's reset: no tail of the earlier audio comes out afterwards). */
    void requestClear() noexcept
    {
        clearPending = true;
        restartPending = true;
    }
    bool isRestartPending() const noexcept { return restartPending; }
    /** No fade under way or due, every gain at unity and settled, the EQ at rest and out, nothing
        modelling, no oversampler delay, polarity upright. */
    bool isAtRest() const noexcept;
    /** After the pass-through stood in for the chain: the DC blocker, the one stage that was not
        at rest, carries on from the last input sample of each channel. */
    void continueFrom (const std::array<double, 2>& lastInput, int numChannels) noexcept;

    /** Feeds both meters with a block that bypasses the chain (the double-precision pass-through). */
    void meterPassThrough (const float* ch0, const float* ch1, int n) noexcept
    {
        LevelMeterState::updatePair (*taps.inputMeter, ch0, ch1, *taps.outputMeter, ch0, ch1, n);
    }

    /** Asleep on silence: the input has been digital silence for longer than the tail, the output
        below -150 dBFS for sleepQuietSeconds and nothing is moving, so the stages do not run and
        the output is exact zeros. The first block with a sample that is not zero, a changed
        setting, a restart or a reset wakes the chain, and that block runs as it would have. */
    bool isAsleep() const noexcept { return asleep; }
    static constexpr double sleepQuietSeconds = 0.1;
    /** Lets the chain sleep (the default) or keeps it running through silence (a reference that
        never sleeps, for comparisons). */
    void setSleepAllowed (bool allowed) noexcept { sleepAllowed.store (allowed, std::memory_order_relaxed); }
    static constexpr float sleepFloor = 3.1622776e-8f; // -150 dBFS
    /** What the tail of these settings depends on besides the controls (fixed by prepare()). */
    TailSetup getTailSetup() const noexcept;

    /** The silence a restart needs while the converters and oversampler refill. */
    int refillHoldSamples() const noexcept;
    int getLatencySamples() const noexcept { return reportedLatency; }

    // The stages the rest of the plug-in reaches.
    EQEngine& getEqEngine() noexcept { return eq; }
    const EQEngine& getEqEngine() const noexcept { return eq; }
    const FltrBandPass& getFltr() const noexcept { return fltr; }
    AutoGainMeasurement& getAutoGain() noexcept { return autoGain; }
    const AutoGainMeasurement& getAutoGain() const noexcept { return autoGain; }
    const AsymTanhClipper& getClipper() const noexcept { return clipper; }
    const WaveshaperTablePair& getWaveshaperTables() const noexcept { return waveshaperTables; }
    bool hasModelEngine (int set, bool right) const noexcept;

    // Set-up and state, for tests and the editor.
    double getHostSampleRate() const noexcept { return hostSampleRate; }
    double getProcessingSampleRate() const noexcept { return processingSampleRate; }
    bool isResampling() const noexcept { return resampling; }
    int getRateMultiple() const noexcept { return rateMultiple; }
    int getOversamplerChoice() const noexcept { return oversamplerChoice; }
    double getRateAfterOversampling() const noexcept { return processingSampleRate * oversamplingFactor; }
    int getDilationScale() const noexcept { return dilationScale; }
    const StructuralFade& getFade() const noexcept { return fade; }
    bool isMsActive() const noexcept { return msActive; }
    int getClipperModeIndex() const noexcept { return clipperModeIndex; }
    double getDcBlockerCoefficient() const noexcept { return dcBlocker.getCoefficient(); }
    bool wasWaveNetActiveLastBlock() const noexcept { return wavenetActiveLastBlock; }
    bool wasLecfActiveLastBlock() const noexcept { return lecfActiveLastBlock; }
    double getLecfCornerHz() const noexcept { return lecfCornerHz.load(); }
    int getRunCount() const noexcept { return runCount; }

private:
    // One piece of at most maxBlockSize samples, stage by stage.
    bool processPiece (float* const* ch, int numChannels, int n, const ChainSettings& s, float* fadeTrace) noexcept OXLADE_NONBLOCKING;

    void updateEq (const ChainSettings& s, bool holding) noexcept;
    void latchEq (const ChainSettings& s) noexcept;
    void encodeMidSide (float* const* ch, int n) noexcept;
    void decodeMidSide (float* const* ch, int n) noexcept;
    void runFltr (float* const* ch, int numChannels, int n) noexcept;
    void runNonlinearSection (float* const* ch, int numChannels, int n, const ChainSettings& s, bool holding) noexcept;
    bool updateLecf (const ChainSettings& s, bool neural, bool standard, bool holding) noexcept;
    void runModellingStage (float* const* ch, int numChannels, int n, bool neural, bool standard, bool lecfActive, double expansion) noexcept;
    void runNeural (float* const* ch, int numChannels, int n, int set, bool lecfActive) noexcept;
    void runClipperStage (float* const* ch, int numChannels, int n, const ChainSettings& s, bool holding) noexcept;
    void applySmoothedGain (SmoothedGain& smoother, float target, float* const* ch, int numChannels, int n) noexcept;
    void applyPolarity (float* const* ch, int numChannels, int n, bool invert) noexcept;

    // Silence.
    void sleepThrough (float* const* ch, int numChannels, int n, const ChainSettings& s) noexcept;
    void wake() noexcept;
    void considerSleep (float* const* ch, int numChannels, int n, bool silentInput, const ChainSettings& s) noexcept;
    bool isSettled() const noexcept;
    void forgetSilence() noexcept;

    void structuralReinitialise (const ChainSettings& s) noexcept;
    void readStructuralSelections (const ChainSettings& s) noexcept;
    void applyOversampling() noexcept;
    void resetRateAfterOversamplingSmoothers (const ChainSettings& s) noexcept;
    void resetAllEngines() noexcept;
    void resetOversamplers() noexcept;
    /** Every stage forgets the signal so far; the converters and oversampler too when `resamplers`. */
    void clearStates (bool resamplers) noexcept;
    void createEngines();
    void prepareEngines (int largestBlock);
    /** The oversampler of the current choice (nullptr at x1) and its latency in input samples. */
    HalfBandOversampler* activeOversampler() noexcept;
    float activeOversamplerLatency() const noexcept;

    ChainTaps taps;

    // Set-up.
    double hostSampleRate = 48000.0;
    int maxBlockSize = 512;
    bool resampling = false;
    int rateMultiple = 1;
    double processingSampleRate = 48000.0;
    int maxResampledBlock = 0;
    int reportedLatency = 0;

    // Structural selections (changed by prepare and at the bottom of a fade only).
    bool msActive = false;
    int modeIndex = 0, hybridModeIndex = 0, oversampleIndex = 0;
    int oversamplerChoice = 0, oversamplingFactor = 1, dilationScale = 1;
    bool fltrOn = false;
    int clipperModeIndex = 0;
    bool clipperBypassed = true;

    // What the previous block did.
    bool wavenetActiveLastBlock = false, fltrOnLastBlock = false, lecfActiveLastBlock = false, modellingLastBlock = false;
    std::atomic<double> lecfCornerHz{ 0.0 };
    int runCount = 0;

    // Transitions.
    std::atomic<bool> restartPending{ false };
    bool clearPending = false;
    uint32_t presetGenerationSeen = 0;
    StructuralFade fade;

    // Every gain and amount moves along the raised cosine over 5 ms.
    SmoothedGain inputGainSmoother, unityGainSmoother, outputGainSmoother;
    SmoothedGain clipperDriveSmoother, driveEnableSmoother, expansionEnableSmoother; // at the rate after oversampling
    RaisedCosineRamp driveAmount;                                                    // "drive" / 100, at the rate after oversampling
    RaisedCosineRamp polarityGain;                                                   // +1 or -1, at the host rate

    // The line stage's settings and the EQ as last taken (held while a fade-out is due or under way).
    LineStageSettings liveLineStage;
    EqStructure liveEqStructure;
    BandParameterValues liveBandValues;

    // Stages.
    EQEngine eq;
    FltrBandPass fltr;
    std::array<LowEndCleanFilter, 2> lecf;
    DcBlocker dcBlocker;
    AsymTanhClipper clipper;
    const WaveshaperTablePair& waveshaperTables; // shared by every instance, read-only
    std::array<ModelSet, 2> modelSets;
    HalfBandOversampler oversampler2x, oversampler4x; // juce::dsp::Oversampling's half-band IIR stages
    std::array<float, 2> oversamplerLatency{};        // of oversampler2x, oversampler4x, as JUCE reports it
    RationalResampler upConverter, downConverter;
    AutoGainMeasurement autoGain;

    // Silence: samples of silent input and of output below the floor so far, the settings the
    // tail was computed for and the tail in host samples, what sleeping has skipped.
    bool asleep = false;
    std::atomic<bool> sleepAllowed{ true };
    int64_t silentInputSamples = 0, quietOutputSamples = 0;
    ChainSettings tailSettings, sleepSettings;
    bool tailKnown = false;
    int64_t tailSamples = 0;
    int64_t sleptEngineFrames = 0;
    int analyserZerosToPush = 0;

    // Buffers sized in prepare.
    std::vector<float> gainRamp;
    std::vector<double> driveRamp, expansionRamp;
    juce::AudioBuffer<float> convertedBuffer, secondChannelScratch;
    std::array<std::vector<float>, 2> modelInput, modelOutput;
    std::array<std::vector<float>, 2> meteredInput; // the block as the input meter sees it
};
} // namespace oxlade
