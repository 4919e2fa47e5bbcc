// Built once per clone target by the test build, with the clipper's namespace renamed and
// OXLADE_CLIPPER_VARIANT_FUNCTION naming the entry point (see ClipperVariants.h).

#include "ClipperVariants.h"

#include "dsp/AsymTanhClipper.h"

namespace clipper_variants
{
bool OXLADE_CLIPPER_VARIANT_FUNCTION (const std::string& fit, int mode, float* const* channels, int numChannels, int numSamples, float reduction[2])
{
    oxlade::AsymTanhClipper clipper;
    if (!clipper.loadFromJson (fit.data(), fit.size()))
        return false;
    clipper.setMode (mode == 0 ? oxlade::AsymTanhClipper::Mode::practical : oxlade::AsymTanhClipper::Mode::accurate);
    oxlade::ClipperGainReduction gr;
    clipper.process (channels, numChannels, numSamples, gr);
    reduction[0] = gr.slots[0].load();
    reduction[1] = gr.slots[1].load();
    return true;
}
} // namespace clipper_variants
