#pragma once

#include "core/clap/ClapExtensions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

namespace oxlade::clap
{
/** The numeric ID a VST3 host sees for a parameter ID string. JUCE's VST3 client (built without
    JUCE_FORCE_USE_LEGACY_PARAM_IDS, with JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS on, the
    defaults) takes juce::String::hashCode of the ID and clears the top bit. Using the same IDs
    lets a session tool map a VST3 session's automation onto the CLAP plug-in. */
clap_id vst3ParameterId (const juce::String& parameterId) noexcept;

/** One host parameter of the CLAP plug-in: a parameter of the processor, its CLAP ID and how its
    CLAP ("plain") values map onto the parameter's normalised value.
    - Switches and choices are stepped: plain values are the indices 0 .. steps - 1 (a host's
      fractional value is truncated, as CLAP defines for stepped parameters).
    - Every other parameter is continuous, and its plain value is the normalised value itself
      (0 to 1), the value a VST3 host automates: the stepped frequency and gain ranges are not
      linear in Hz or dB, so any other plain scale would bend the host's automation lines. */
struct ClapParameter
{
    juce::RangedAudioParameter* parameter = nullptr;
    int index = 0; ///< in the processor's parameter list (the host order)
    clap_id id = 0;
    int steps = 0; ///< 0 for a continuous parameter
    clap_param_info_flags flags = 0;

    double toPlain (float normalised) const noexcept;
    float toNormalised (double plain) const noexcept;
    void fillInfo (clap_param_info_t& info) const;
};

/** Every parameter of a processor in host order, found by CLAP ID without allocating. */
class ClapParameterTable
{
public:
    /** The processor's parameters, all of them RangedAudioParameters (the parameter set). */
    explicit ClapParameterTable (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                 const juce::AudioProcessorParameter* bypass);

    size_t size() const noexcept { return entries.size(); }
    const ClapParameter& operator[] (size_t i) const noexcept { return entries[i]; }

    /** The entry with this ID, or nullptr. A non-null cookie (one we handed out) is used as is. */
    const ClapParameter* find (clap_id id, const void* cookie = nullptr) const noexcept;

private:
    std::vector<ClapParameter> entries;
    std::vector<std::pair<clap_id, size_t>> byId; // sorted by ID
};
} // namespace oxlade::clap
