/*
 * Builds the host-facing parameter list of the CLAP plug-in. Each ranged processor parameter gets
 * an entry holding its VST3-compatible ID, its flags and the mapping between CLAP plain values and
 * normalised values. A separate vector of (ID, entry index) pairs, sorted by ID, lets find
 * binary-search without allocating. The cookie that fillInfo hands out offers a quicker route to
 * the same entry.
 */
#include "core/clap/ClapParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace oxlade::clap
{
clap_id vst3ParameterId (const juce::String& parameterId) noexcept
{
    // hashCode is signed; the mask clears the top bit of the unsigned result.
    return (clap_id) parameterId.hashCode() & 0x7fffffffu;
}

double ClapParameter::toPlain (float normalised) const noexcept
{
    // With five steps, normalised 0.5 becomes 0.5 × 4 = 2.
    if (steps > 1)
        return std::round ((double) normalised * (steps - 1));
    return (double) normalised;
}

float ClapParameter::toNormalised (double plain) const noexcept
{
    if (!std::isfinite (plain))
        plain = 0.0;
    if (steps > 1)
    {
        // Fractions are truncated and values out of range are clamped: plain 2.7 with five steps
        // gives 2, so 0.5. Plain -1 gives 0, and NaN was already made 0.
        const auto step = std::clamp ((int) std::clamp (plain, 0.0, (double) (steps - 1)), 0, steps - 1);
        return (float) step / (float) (steps - 1);
    }
    return (float) std::clamp (plain, 0.0, 1.0);
}

void ClapParameter::fillInfo (clap_param_info_t& info) const
{
    std::memset (&info, 0, sizeof (info));
    info.id = id;
    info.flags = flags;
    // Points into entries, which is never changed after construction, so the cookie stays valid
    // for the table's life.
    info.cookie = const_cast<ClapParameter*> (this);
    // One character is kept back for the terminator.
    parameter->getName (CLAP_NAME_SIZE - 1).copyToUTF8 (info.name, CLAP_NAME_SIZE);
    info.min_value = 0.0;
    info.max_value = steps > 1 ? (double) (steps - 1) : 1.0;
    info.default_value = toPlain (parameter->getDefaultValue());
}

ClapParameterTable::ClapParameterTable (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                        const juce::AudioProcessorParameter* bypass)
{
    entries.reserve ((size_t) parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
    {
        // Entries that are not ranged parameters are skipped, but i still counts them, so index
        // keeps each parameter's position in the processor's list.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        jassert (ranged != nullptr);
        if (ranged == nullptr)
            continue;

        ClapParameter entry;
        entry.parameter = ranged;
        entry.index = i;
        entry.id = vst3ParameterId (ranged->getParameterID());
        entry.flags = ranged->isAutomatable() ? (clap_param_info_flags) CLAP_PARAM_IS_AUTOMATABLE : 0u;
        if (ranged->isDiscrete())
        {
            entry.steps = ranged->getNumSteps();
            entry.flags |= CLAP_PARAM_IS_STEPPED;
            if (!ranged->isBoolean())
                entry.flags |= CLAP_PARAM_IS_ENUM;
        }
        // The bypass is marked stepped even when the parameter does not report itself as discrete.
        if (ranged == bypass)
            entry.flags |= CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED;
        entries.push_back (entry);
    }

    for (size_t i = 0; i < entries.size(); ++i)
        byId.emplace_back (entries[i].id, i);
    std::sort (byId.begin(), byId.end());
    // Two IDs hashing alike would make one parameter unreachable.
    jassert (std::adjacent_find (byId.begin(), byId.end(), [] (auto& a, auto& b) { return a.first == b.first; }) == byId.end());
}

const ClapParameter* ClapParameterTable::find (clap_id id, const void* cookie) const noexcept
{
    if (cookie != nullptr)
    {
        const auto* entry = static_cast<const ClapParameter*> (cookie);
        // A cookie is used only when it lies inside entries and carries the same ID. Any other
        // cookie falls back to the search.
        if (entry >= entries.data() && entry < entries.data() + entries.size() && entry->id == id)
            return entry;
    }
    // (id, 0) is the smallest pair with this ID, so lower_bound lands on its entry if there is
    // one.
    const auto it = std::lower_bound (byId.begin(), byId.end(), std::make_pair (id, (size_t) 0));
    if (it == byId.end() || it->first != id)
        return nullptr;
    return &entries[it->second];
}
} // namespace oxlade::clap
