/*
 * Looks embedded documents up by name and decodes, once per process, the waveshaper tables, the
 * fitted clipper and the four line-stage models from them. Each accessor builds its value in a
 * lambda that initialises a function-local static. A missing document leaves its part at the
 * default or empty.
 */
#include "core/Resources.h"

#include "dsp/AsymTanhClipper.h"
#include "modelling/WaveNetEngine.h"
#include "modelling/Waveshaper.h"

#include <array>

#if OXLADE_HAS_RESOURCES
#include "OxladeBinary.h"
#endif

namespace oxlade
{
EmbeddedResource getEmbeddedResource (const char* resourceName) noexcept
{
#if OXLADE_HAS_RESOURCES
    int size = 0;
    // A null pointer or a negative size from the lookup falls through to the empty resource, so
    // callers only need to test data.
    if (const char* data = OxladeBinary::getNamedResource (resourceName, size); data != nullptr && size >= 0)
        return { data, (std::size_t) size };
#else
    (void) resourceName;
#endif
    return {};
}

// Function-local statics: the first caller decodes, concurrent first callers wait for it, and
// nothing is written afterwards.

const WaveshaperTablePair& sharedWaveshaperTables()
{
    static const WaveshaperTablePair tables = [] {
        WaveshaperTablePair pair;
        // The two channels are loaded independently, so a missing left document still leaves the
        // right table in place.
        if (auto r = getEmbeddedResource ("LineIn_L_lut_json"); r.data != nullptr)
            loadWaveshaperTable (pair, r.data, r.size, 0);
        if (auto r = getEmbeddedResource ("LineIn_R_lut_json"); r.data != nullptr)
            loadWaveshaperTable (pair, r.data, r.size, 1);
        return pair;
    }();
    return tables;
}

const AsymTanhClipper& fittedClipper()
{
    static const AsymTanhClipper clipper = [] {
        AsymTanhClipper c;
        if (auto r = getEmbeddedResource ("clipper_fit_asym_json"); r.data != nullptr)
            c.loadFromJson (r.data, r.size);
        return c;
    }();
    return clipper;
}

std::shared_ptr<const WaveNetModel> sharedLineStageModel (int set, int side)
{
    using Models = std::array<std::array<std::shared_ptr<const WaveNetModel>, 2>, 2>;
    static const Models models = [] {
        static constexpr const char* names[2][2] = { { "wavenet_line_small_l_json", "wavenet_line_small_r_json" },
                                                     { "wavenet_line_small_boost_l_json", "wavenet_line_small_boost_r_json" } };
        Models m;
        // Each of the four set and side pairs is parsed on its own, so one rejected document
        // leaves only its own slot null.
        for (std::size_t s = 0; s < 2; ++s)
            for (std::size_t d = 0; d < 2; ++d)
                if (const auto r = getEmbeddedResource (names[s][d]); r.data != nullptr)
                    m[s][d] = WaveNetModel::parse (r.data, r.size);
        return m;
    }();
    // The decode runs before the range check, so even an out-of-range call triggers it once; set 2
    // or side -1 then returns nullptr.
    if (set < 0 || set > 1 || side < 0 || side > 1)
        return nullptr;
    return models[(std::size_t) set][(std::size_t) side];
}
} // namespace oxlade
