#pragma once

#include <cstddef>
#include <memory>

namespace oxlade
{
class AsymTanhClipper;
struct WaveNetModel;
struct WaveshaperTablePair;

/** The exact bytes of one embedded resource; data is null when there is no such resource. */
struct EmbeddedResource
{
    const char* data = nullptr;
    std::size_t size = 0;
};

/** Looks an embedded resource up by its name (file name with the dot replaced by an
    underscore, e.g. "clipper_fit_asym_json"). */
EmbeddedResource getEmbeddedResource (const char* resourceName) noexcept;

// The read-only data every instance runs with, decoded from the embedded documents once per
// process, on first use (from any thread), and shared by all instances from then on.

/** The Standard engine's tables ("LineIn_L_lut_json", "LineIn_R_lut_json"); a channel whose
    document is missing or rejected has no table. */
const WaveshaperTablePair& sharedWaveshaperTables();

/** A clipper with the fitted calibrations of "clipper_fit_asym_json" (its defaults when the
    document is missing or rejected), in Practical mode: instances copy it. */
const AsymTanhClipper& fittedClipper();

/** The line-stage model of a set (0 "Hybrid", 1 "Boost Hybrid") and side (0 left, 1 right);
    nullptr when its document is missing or rejected. */
std::shared_ptr<const WaveNetModel> sharedLineStageModel (int set, int side);
} // namespace oxlade
