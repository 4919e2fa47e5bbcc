#pragma once

#include "dsp/EQEngine.h"

#include <array>
#include <cstdint>

namespace oxlade
{
/** The equaliser's structural switches: EQ in, link and shelf/bell. They only ever change at the
    bottom of a fade. */
struct EqStructure
{
    std::array<bool, 2> eqOn{ true, true };
    bool stereoLink = true;
    std::array<bool, 2> lowShelf{ true, true }, highShelf{ true, true };

    bool operator== (const EqStructure& o) const noexcept
    {
        return eqOn == o.eqOn && stereoLink == o.stereoLink && lowShelf == o.lowShelf && highShelf == o.highShelf;
    }
    bool operator!= (const EqStructure& o) const noexcept { return !(*this == o); }
};

/** What the line stage reads besides the drive amount. */
struct LineStageSettings
{
    double expansionPercent = 0.0, lecfKnob = 0.0;
    bool driveMuted = false, expansionMuted = false, lecfMuted = false;
};

/** Everything the chain reads from the controls, taken once per host block from the raw parameter
    values, the gain targets and the mute flags. A plain value: the chain never sees where it came
    from. */
struct ChainSettings
{
    // Gain targets (linear).
    float inputGain = 1.0f, unityGain = 1.0f, outputGain = 1.0f, clipperDriveGain = 1.0f;

    // Line stage: "drive" / 100 and the rest.
    double drive = 0.0;
    LineStageSettings lineStage;

    // The equaliser: its switches and every value a band design reads.
    EqStructure eqStructure;
    BandParameterValues bands;

    // Structural selections: they take effect at the bottom of a fade.
    bool msStereo = false;
    int mode = 0, hybridMode = 0, oversample = 0, clipperMode = 0;
    bool fltr = false;

    bool polarity = false;

    /** Counts slot switches, preset loads and restores; a move starts a fade. */
    uint32_t presetGeneration = 0;
    /** A wholesale change is being applied on another thread right now (or began while these
        settings were read): the chain stays silent at the bottom of a fade until it is done. */
    bool wholesalePending = false;

    // Analyser feed (what the editor asked for).
    bool analyserFeed = false;
    int analyserChannelMode = 2;
};
} // namespace oxlade
