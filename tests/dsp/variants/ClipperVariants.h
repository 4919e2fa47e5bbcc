#pragma once

// The clipper's block loop is cloned per instruction set and the loader picks one clone for this
// processor. The test build compiles the clipper once more per clone target, each copy in a
// namespace of its own and without cloning, so every clone's code can be run and compared
// whichever one the loader would pick. (Nothing in this header may name the clipper's own
// namespace: the variant builds rename it.)

#include <string>

namespace clipper_variants
{
/** Loads the fit document into a clipper of the variant, selects the mode (0 Practical,
    1 Accurate), clips the channels in place through the block loop and stores the two
    gain-reduction slots it raised. Returns false when the document does not load. */
using ClipBlock = bool (*) (const std::string& fit, int mode, float* const* channels, int numChannels, int numSamples, float reduction[2]);

bool clipBlockBaseline (const std::string& fit, int mode, float* const* channels, int numChannels, int numSamples, float reduction[2]);
bool clipBlockX86_64_v4 (const std::string& fit, int mode, float* const* channels, int numChannels, int numSamples, float reduction[2]);
} // namespace clipper_variants
