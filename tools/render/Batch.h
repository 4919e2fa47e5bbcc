#pragma once

#include "Renderer.h"

#include <functional>
#include <memory>
#include <vector>

namespace oxlade::render
{
/** One file of a batch: what is read and where its render goes. */
struct BatchItem
{
    juce::File input, output;
};

/** The outputs of a batch: DIR/<input file name without its extension>.wav for each input, in
    order. Throws RenderError when the folder does not exist or two inputs would write the same
    output (or an output would be its own input). */
std::vector<BatchItem> planBatch (const juce::Array<juce::File>& inputs, const juce::File& outDir);

/** Renders every item with its own processor, at most `jobs` at a time, each on a thread of its
    own. `makeProcessor` gives a processor set up with the batch's setting; it is called on the
    calling thread (the message thread), once per file, and the processors are destroyed there
    too. A file that fails is reported (on stderr) and leaves no output behind; the others still
    render, each exactly as a single render with the same options would. Shows one progress bar
    over the whole batch (when `showProgress`) and, unless options.quiet, a line per file and a
    summary. Returns the number of files that failed. */
int renderBatch (const std::vector<BatchItem>& items,
                 const RenderOptions& options,
                 int jobs,
                 bool showProgress,
                 const std::function<std::unique_ptr<OxladeEQProcessor>()>& makeProcessor);

/** The line a render prints about its output (and, with --measure, the level report after it). */
juce::String renderReport (const juce::File& outputFile,
                           const juce::AudioBuffer<float>& input,
                           const juce::AudioBuffer<float>& output,
                           double sampleRate,
                           int latencySamples,
                           const RenderOptions& options);
} // namespace oxlade::render
