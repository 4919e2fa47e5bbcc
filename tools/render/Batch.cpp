/*
 * Renders a batch of files on worker threads and reports on each one from the calling thread.
 * planBatch maps each input to a WAV in the output folder and rejects collisions. renderBatch then
 * starts up to `jobs` threads; each renders one item with a processor made on the calling thread.
 * Meanwhile the calling thread waits on a condition variable, printing each finished item's report
 * and destroying its processor. Each worker writes only its own slots of `results` and `progress`,
 * and hands its index and processor back under `mutex`.
 */
#include "Batch.h"
#include "Console.h"

#include "modelling/WaveNetEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace oxlade::render
{
juce::String renderReport (const juce::File& outputFile,
                           const juce::AudioBuffer<float>& input,
                           const juce::AudioBuffer<float>& output,
                           double sampleRate,
                           int latencySamples,
                           const RenderOptions& options)
{
    juce::String text;
    // quiet drops only this summary; the --measure report below is appended either way.
    if (!options.quiet)
    {
        // Numbers only through formatted(): on Windows it formats wide, where %s reads a wide string.
        text << outputFile.getFullPathName() << ": "
             << juce::String::formatted ("%d ch, %.0f Hz, %.2f s, latency %d samples", output.getNumChannels(), sampleRate, output.getNumSamples() / sampleRate, latencySamples)
             << (options.compensateLatency ? " (compensated)" : "") << ", model kernel " << getKernelName (getBestKernel()) << " (stereo "
             << getStereoPathName (getStereoPath (getBestKernel())) << ")\n";
        // The short peak/RMS lines stand in for the full measurement report, so they appear only
        // when that report is not requested.
        if (!options.measureLevels)
        {
            const auto in = measure (input), out = measure (output);
            text << juce::String::formatted ("  input : peak %7.2f dBFS, RMS %7.2f dBFS\n", in.peakDb, in.rmsDb);
            text << juce::String::formatted ("  output: peak %7.2f dBFS, RMS %7.2f dBFS\n", out.peakDb, out.rmsDb);
        }
    }
    if (options.measureLevels)
        text << measurementReport (input, output, sampleRate);
    return text;
}

std::vector<BatchItem> planBatch (const juce::Array<juce::File>& inputs, const juce::File& outDir)
{
    if (!outDir.isDirectory())
        throw RenderError{ "output folder does not exist: " + outDir.getFullPathName() };

    std::vector<BatchItem> items;
    for (const auto& input : inputs)
    {
        // Only the name without its extension is kept, so a.flac and a.wav both map to DIR/a.wav
        // and the second is rejected below.
        const auto output = outDir.getChildFile (input.getFileNameWithoutExtension() + ".wav");
        // An input that is already a .wav inside DIR, such as DIR/take.wav, maps onto itself.
        if (output == input)
            throw RenderError{ "the output for " + input.getFullPathName() + " would replace the input itself (choose another --out-dir)" };
        // Each new output is compared with every earlier one, so the error names the earlier input
        // first.
        for (const auto& earlier : items)
            if (earlier.output == output)
                throw RenderError{ earlier.input.getFullPathName() + " and " + input.getFullPathName() + " would both render to "
                                   + output.getFullPathName() };
        items.push_back ({ input, output });
    }
    return items;
}

namespace
{
    // Filled only by the worker rendering that index, and read by the calling thread only after
    // the index comes back through finishedUnreported under the mutex.
    struct ItemResult
    {
        bool failed = false;
        juce::String text; // the report, or the error
    };

    void drawProgress (double fraction, int done, int total)
    {
        const int percent = (int) (100.0 * fraction);
        // Integer arithmetic: a fraction of 0.375 gives percent 37 and filled 37*40/100 = 14
        // marks.
        const int width = 40, filled = percent * width / 100;
        printError ("\r[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", width - filled) + "] "
                    + juce::String::formatted ("%3d%%  %d/%d files", percent, done, total));
    }

    void clearProgress()
    {
        // Blanks the bar and returns to the line start, so a report printed next begins on a clean
        // line.
        printError ("\r" + juce::String::repeatedString (" ", 70) + "\r");
    }
} // namespace

int renderBatch (const std::vector<BatchItem>& items,
                 const RenderOptions& options,
                 int jobs,
                 bool showProgress,
                 const std::function<std::unique_ptr<OxladeEQProcessor>()>& makeProcessor)
{
    const int total = (int) items.size();
    // Never more threads than files and at least one: total 3 with jobs 8 gives 3, and an empty
    // batch with jobs 0 gives 1.
    jobs = juce::jlimit (1, juce::jmax (1, total), jobs);
    const auto started = std::chrono::steady_clock::now();

    std::vector<ItemResult> results ((size_t) total);
    // At least one slot even for an empty batch. Each worker stores its own fraction, and the bar
    // reads all of them without the lock.
    std::unique_ptr<std::atomic<float>[]> progress (new std::atomic<float>[(size_t) juce::jmax (1, total)]);
    for (int i = 0; i < total; ++i)
        progress[(size_t) i].store (0.0f);

    // Shared with the workers, under `mutex`: how many run, and the finished files the calling
    // thread has yet to report (with the processors it is to destroy).
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::vector<int> finishedUnreported;
    std::vector<std::unique_ptr<OxladeEQProcessor>> spent;
    // juce::TemporaryFile draws its name from a process-wide generator: one file written at a time.
    std::mutex writeMutex;

    auto renderOne = [&] (int index, OxladeEQProcessor& processor) {
        const auto& item = items[(size_t) index];
        auto& result = results[(size_t) index];
        try
        {
            if (item.output.exists() && !options.overwrite)
                throw RenderError{ "output exists, not replacing it (use --overwrite): " + item.output.getFullPathName() };
            double sampleRate = 48000.0;
            const auto input = readAudioFile (item.input, sampleRate);
            // Kept at least 1 so the progress callback never divides by zero on an empty file.
            const int length = juce::jmax (1, input.getNumSamples());
            const auto output = processBuffer (
                processor,
                input,
                sampleRate,
                options.blockSize,
                options.compensateLatency,
                false,
                options.automation,
                [&] (int done) { progress[(size_t) index].store (juce::jmin (1.0f, (float) done / (float) length)); },
                options.doublePrecision);
            {
                const std::lock_guard<std::mutex> lock (writeMutex);
                writeWavFile (item.output, output, sampleRate, options.floatOutput, options.overwrite);
            }
            // The report is only built here; the calling thread prints it later, so lines from
            // files rendering in parallel never interleave.
            result.text = renderReport (item.output, input, output, sampleRate, processor.getLatencySamples(), options);
        }
        catch (const RenderError& e)
        {
            result.failed = true;
            // A RenderError message already says which file it concerns; other exceptions get the
            // input path prefixed below.
            result.text = e.message;
        }
        catch (const std::exception& e)
        {
            result.failed = true;
            result.text = item.input.getFullPathName() + ": " + e.what();
        }
        // Set on failure too, so a failed file counts as complete in the bar.
        progress[(size_t) index].store (1.0f);
    };

    std::vector<std::thread> threads;
    int next = 0, reported = 0, failures = 0;
    // Held for the whole loop except while a processor is made and while results are printed.
    std::unique_lock<std::mutex> lock (mutex);
    while (reported < total)
    {
        while (next < total && running < jobs)
        {
            // Processors are made (and set up) here, on the message thread, like the single
            // render's; the worker only processes.
            lock.unlock();
            // Made with the lock released so workers finishing meanwhile can still report.
            auto processor = makeProcessor();
            lock.lock();
            ++running;
            // `next` is captured by value because it advances. The processor passes in as a raw
            // pointer and is rewrapped at once, then goes back through `spent` so it is destroyed
            // on the calling thread.
            threads.emplace_back ([&, index = next, p = processor.release()] {
                std::unique_ptr<OxladeEQProcessor> owned (p);
                renderOne (index, *owned);
                const std::lock_guard<std::mutex> done (mutex);
                --running;
                finishedUnreported.push_back (index);
                spent.push_back (std::move (owned));
                changed.notify_all();
            });
            ++next;
        }

        // Wakes early when a file finishes, otherwise after 100 ms so the bar keeps redrawing.
        changed.wait_for (lock, std::chrono::milliseconds (100), [&] { return !finishedUnreported.empty(); });
        auto finished = std::move (finishedUnreported);
        // A moved-from vector's contents are unspecified, so it is cleared before workers push
        // into it again.
        finishedUnreported.clear();
        auto toDestroy = std::move (spent);
        spent.clear();
        lock.unlock();

        // Processors are destroyed here, with the lock released, so workers are not held up.
        toDestroy.clear();
        if (showProgress && !finished.empty())
            clearProgress();
        for (int index : finished)
        {
            const auto& result = results[(size_t) index];
            if (result.failed)
            {
                ++failures;
                printError ("oxlade-render: " + result.text + "\n");
            }
            else
            {
                printOut (result.text);
            }
            ++reported;
        }
        if (showProgress)
        {
            double sum = 0.0;
            for (int i = 0; i < total; ++i)
                sum += progress[(size_t) i].load();
            // For example, four files with fractions summing to 2.5 draw 62%.
            drawProgress (sum / juce::jmax (1, total), reported, total);
        }
        lock.lock();
    }
    lock.unlock();
    // Every index has been reported, but a thread may still be leaving its locked section; joining
    // waits for that.
    for (auto& t : threads)
        t.join();
    spent.clear();
    if (showProgress)
        printError ("\n");

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    if (!options.quiet)
        printOut (juce::String::formatted ("batch: %d of %d files rendered, %d failed, %d ", total - failures, total, failures, jobs)
                  + (jobs == 1 ? "job" : "jobs") + juce::String::formatted (", %.2f s\n", seconds));
    if (failures > 0)
    {
        juce::StringArray names;
        // Names are listed in input order, not in the order the files finished.
        for (int i = 0; i < total; ++i)
            if (results[(size_t) i].failed)
                names.add (items[(size_t) i].input.getFileName());
        printError ("oxlade-render: " + juce::String (failures) + " of " + juce::String (total) + " files failed: " + names.joinIntoString (", ") + "\n");
    }
    return failures;
}
} // namespace oxlade::render
