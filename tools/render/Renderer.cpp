/*
 * Implements the renderer's operations on an OxladeEQProcessor: value and automation parsing,
 * parameter listing, the EQ response table, level and auto-gain figures, presets, processing a
 * buffer, and reading and writing audio files. Settings and automation points both go through
 * parseSetting, so a value text means the same in either. processBuffer prepares the processor,
 * applies time-sorted automation at its input sample while splitting blocks there, and removes the
 * reported latency; eqResponseTable and processBuffer each prepare and release the processor
 * themselves. File operations throw RenderError, while parsing functions return an error text,
 * empty on success.
 */
#include "Renderer.h"
#include "Console.h"
#include "core/XmlInput.h"

#include "FlacReader.h"

#include "core/PresetFiles.h"
#include "dsp/AutoGainMeasurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace oxlade::render
{
namespace
{
    // One optional sign, then one optional dot, then a digit: "-3", "+.5" and ".5" pass; "dB",
    // "-." and "+-3" fail.
    bool startsWithNumber (const juce::String& t)
    {
        auto s = t.trimStart();
        if (s.startsWithChar ('+') || s.startsWithChar ('-'))
            s = s.substring (1);
        if (s.startsWithChar ('.'))
            s = s.substring (1);
        return s.isNotEmpty() && juce::CharacterFunctions::isDigit (s[0]);
    }

    juce::String rangeText (juce::RangedAudioParameter& p)
    {
        if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (&p))
            return c->choices.joinIntoString ("|");
        if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
            return "off|on";
        const auto& r = p.getNormalisableRange();
        // Numeric parameters show the start and end of their normalisable range.
        return juce::String (r.start) + " .. " + juce::String (r.end);
    }
} // namespace

// normalised is written only when the returned text is empty.
juce::String parseSetting (OxladeEQProcessor& processor, const juce::String& id, const juce::String& text, float& normalised)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        return "unknown parameter ID '" + id + "' (see --list-params)";

    const auto t = text.trim();

    if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (p))
    {
        // A name match wins over a numeric index, and with duplicate names the last match is used.
        int index = -1;
        for (int i = 0; i < c->choices.size(); ++i)
            if (c->choices[i].equalsIgnoreCase (t))
                index = i;
        // Digits only, so "-1" and "1.0" are not indices; out-of-range indices fail on the next
        // test.
        if (index < 0 && t.containsOnly ("0123456789") && t.isNotEmpty())
            index = t.getIntValue();
        if (index < 0 || index >= c->choices.size())
            return "cannot parse '" + text + "' for " + id + " (choices: " + c->choices.joinIntoString (", ") + ")";
        normalised = c->convertTo0to1 ((float) index);
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
    {
        const auto lower = t.toLowerCase();
        if (lower == "on" || lower == "true" || lower == "yes" || lower == "1")
            normalised = 1.0f;
        else if (lower == "off" || lower == "false" || lower == "no" || lower == "0")
            normalised = 0.0f;
        else
            return "cannot parse '" + text + "' for " + id + " (use on or off)";
    }
    else
    {
        // Apart from "off", the text must begin with a number; any unit after it is left to the
        // parameter's own text parser.
        if (!t.equalsIgnoreCase ("off") && !startsWithNumber (t))
            return "cannot parse '" + text + "' for " + id;
        normalised = p->getValueForText (t);
    }
    return {};
}

juce::String applySetting (OxladeEQProcessor& processor, const juce::String& id, const juce::String& text)
{
    float normalised = 0.0f;
    const auto error = parseSetting (processor, id, text, normalised);
    // getParameter cannot be null here: parseSetting has already failed on an unknown ID.
    if (error.isEmpty())
        processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
    return error;
}

// Events are appended to whatever the vector already holds; on an error, points of this argument
// parsed before it stay appended.
juce::String parseAutomation (OxladeEQProcessor& processor, const juce::String& argument, std::vector<AutomationEvent>& events)
{
    if (!argument.containsChar ('='))
        return "--automate expects ID=TIME:VALUE[,TIME:VALUE...], got '" + argument + "'";
    const auto id = argument.upToFirstOccurrenceOf ("=", false, false).trim();
    if (processor.parameters.getParameter (id) == nullptr)
        return "unknown parameter ID '" + id + "' (see --list-params)";

    // An argument ending at '=' yields no points and fails on the next test.
    const auto points = juce::StringArray::fromTokens (argument.fromFirstOccurrenceOf ("=", false, false), ",", "");
    if (points.isEmpty())
        return "--automate " + id + ": no TIME:VALUE points";
    for (const auto& point : points)
    {
        const auto timeText = point.upToFirstOccurrenceOf (":", false, false).trim();
        const auto valueText = point.fromFirstOccurrenceOf (":", false, false);
        // TIME allows digits and at most one dot: "2", "1.5", ".5" and "3." pass; "-1", "1e3",
        // "1.2.3" and "." fail. VALUE is trimmed by parseSetting.
        if (!point.containsChar (':') || timeText.isEmpty() || !timeText.containsOnly ("0123456789.")
            || timeText.indexOfChar ('.') != timeText.lastIndexOfChar ('.') || timeText == ".")
            return "--automate " + id + ": expected TIME:VALUE with TIME in seconds (0 or more), got '" + point.trim() + "'";
        AutomationEvent e;
        e.seconds = timeText.getDoubleValue();
        e.id = id;
        const auto error = parseSetting (processor, id, valueText, e.normalisedValue);
        if (error.isNotEmpty())
            return "--automate: " + error;
        events.push_back (e);
    }
    // Stable: points at the same time apply in the order given.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return {};
}

juce::String listParameters (OxladeEQProcessor& processor, bool asJson)
{
    juce::String out;
    juce::Array<juce::var> list;

    for (auto* base : processor.getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (p == nullptr)
            continue;
        // The default's text comes from the parameter's own formatter, as the current value's
        // does.
        const auto def = p->getText (p->getDefaultValue(), 64);
        const auto current = p->getCurrentValueAsText();

        if (asJson)
        {
            // The var takes the object over and frees it with the array.
            auto* obj = new juce::DynamicObject();
            obj->setProperty ("id", p->getParameterID());
            obj->setProperty ("name", p->getName (64));
            obj->setProperty ("range", rangeText (*p));
            obj->setProperty ("default", def);
            obj->setProperty ("current", current);
            obj->setProperty ("label", p->getLabel());
            list.add (juce::var (obj));
        }
        else
        {
            // Column widths 16, 20, 32 and 14 match the header below; longer texts are not cut and
            // push later columns right.
            out << p->getParameterID().paddedRight (' ', 16) << p->getName (64).paddedRight (' ', 20)
                << rangeText (*p).paddedRight (' ', 32) << def.paddedRight (' ', 14) << current << "\n";
        }
    }

    if (asJson)
        return juce::JSON::toString (juce::var (list), false) + "\n";
    return "ID              Name                Range                           Default       Current\n" + out;
}

juce::String eqResponseTable (OxladeEQProcessor& processor, int channel, double sampleRate)
{
    processor.setRateAndBufferSizeDetails (sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);

    std::vector<double> frequencies;
    // Steps of 2^(1/6) from 20 Hz give 60 points, the last near 18.2 kHz; the next, about 20.5
    // kHz, exceeds the bound.
    for (double f = 20.0; f <= 20000.0 * 1.0001; f *= std::pow (2.0, 1.0 / 6.0))
        frequencies.push_back (f);
    std::vector<float> db (frequencies.size());
    processor.getEqEngine().getMagnitudeResponseDb (db.data(), frequencies.data(), (int) frequencies.size(), channel);

    juce::String out;
    out << "# EQ response, channel " << channel << ", " << juce::String (sampleRate, 0) << " Hz\n";
    for (size_t i = 0; i < frequencies.size(); ++i)
        out << juce::String (frequencies[i], 1).paddedLeft (' ', 9) << " Hz " << juce::String (db[i], 2).paddedLeft (' ', 7) << " dB\n";
    // Leaves the processor unprepared, as processBuffer does.
    processor.releaseResources();
    return out;
}

// Peak and RMS pool all channels; silence or an empty buffer gives the -100 dB floor.
Levels measure (const juce::AudioBuffer<float>& buffer)
{
    Levels l;
    double sum = 0.0;
    float peak = 0.0f;
    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            sum += (double) x[i] * x[i];
            peak = std::max (peak, std::abs (x[i]));
        }
    }
    // max(1, …) keeps the divisor non-zero with no channels; the sum is then 0 and the floor
    // applies.
    const double count = (double) n * std::max (1, buffer.getNumChannels());
    l.peakDb = peak > 0.0f ? 20.0f * std::log10 (peak) : -100.0f;
    l.rmsDb = sum > 0.0 ? (float) (10.0 * std::log10 (sum / count)) : -100.0f;
    return l;
}

// A mono buffer reads channel 0 for both passes; each pass uses a fresh K-weighting filter, and
// non-finite samples count as zero.
AutoFigures measureAutoFigures (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    AutoFigures f;
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0)
        return f;

    double meanSquare[2] = {}, weighted[2] = {};
    for (int c = 0; c < 2; ++c)
    {
        const float* x = buffer.getReadPointer (juce::jmin (c, buffer.getNumChannels() - 1));
        KWeightingFilter weight;
        weight.prepare (sampleRate);
        double sq = 0.0, k = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double v = std::isfinite (x[i]) ? (double) x[i] : 0.0;
            sq += v * v;
            const double w = weight.processSample (v);
            k += w * w;
        }
        meanSquare[c] = sq / n;
        weighted[c] = k;
    }
    const double louder = std::max (meanSquare[0], meanSquare[1]);
    // Both channels' weighted energy is summed over one sample count, so a mono buffer counts
    // twice, about 3 dB above one channel.
    const double power = (weighted[0] + weighted[1]) / n;
    // A full-scale sine has mean square 0.5, so 10 log10(2 × 0.5) = 0 dB; a full-scale square wave
    // gives about +3.01 dB.
    f.sineRmsDb = louder > 0.0 ? 10.0 * std::log10 (2.0 * louder) : -100.0;
    f.kWeightedDb = power > 0.0 ? 10.0 * std::log10 (power) : -100.0;
    return f;
}

juce::String measurementReport (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, double sampleRate)
{
    const auto inLevels = measure (input), outLevels = measure (output);
    const auto in = measureAutoFigures (input, sampleRate), out = measureAutoFigures (output, sampleRate);
    auto row = [] (const char* name, const Levels& l, const AutoFigures& a) {
        return "  " + juce::String (name)
               + juce::String::formatted (": peak %7.2f dBFS, RMS %7.2f dBFS, RMS re sine %7.2f dB, K-weighted %7.2f dB\n",
                                          l.peakDb,
                                          l.rmsDb,
                                          a.sineRmsDb,
                                          a.kWeightedDb);
    };
    juce::String report = "measure:\n" + row ("input ", inLevels, in) + row ("output", outLevels, out);
    // Input at -30 dB re sine gives +12 dB; at -50 dB the +32 dB is clamped to +24.
    report << juce::String::formatted ("  auto input : %+7.2f dB (input RMS re sine to -18 dB)\n", std::clamp (-18.0 - in.sineRmsDb, -24.0, 24.0));
    // -100 is measureAutoFigures' value for zero power.
    if (in.kWeightedDb > -100.0 && out.kWeightedDb > -100.0)
        report << juce::String::formatted ("  auto output: %+7.2f dB (K-weighted input minus output)\n", std::clamp (in.kWeightedDb - out.kWeightedDb, -24.0, 24.0));
    else
        report << "  auto output: none (silence)\n";
    return report;
}

bool loadPreset (OxladeEQProcessor& processor, const juce::File& file)
{
    return processor.loadPresetFile (file, false);
}

juce::String savePreset (OxladeEQProcessor& processor, const juce::File& file)
{
    const auto xml = createPresetXml (processor.parameters.copyState());
    // A missing preset, a missing folder and a failed write all give the same message.
    if (xml == nullptr || !file.getParentDirectory().isDirectory() || writePresetXml (*xml, file, false).isNotEmpty())
        return "cannot write preset file " + file.getFullPathName();
    return {};
}

// With latency L, it feeds length + L samples, zeros past the input, and drops the first L output
// samples: length 1000, L 64, block 512 gives blocks of 512, 512 and 40.
juce::AudioBuffer<float> processBuffer (OxladeEQProcessor& processor,
                                        const juce::AudioBuffer<float>& input,
                                        double sampleRate,
                                        int blockSize,
                                        bool compensateLatency,
                                        bool showProgress,
                                        const std::vector<AutomationEvent>& automation,
                                        const std::function<void (int samplesDone)>& afterBlock,
                                        bool doublePrecision)
{
    const int channels = input.getNumChannels();
    const int length = input.getNumSamples();

    processor.setPlayConfigDetails (channels, channels, sampleRate, blockSize);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // The latency the processor reports once prepared for this rate and block size.
    const int latency = compensateLatency ? processor.getLatencySamples() : 0;
    const int total = length + latency;

    juce::AudioBuffer<float> output (channels, length);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::AudioBuffer<double> doubleBlock (channels, blockSize);
    juce::MidiBuffer midi;

    size_t nextEvent = 0;
    // Seconds to input sample, rounded: 0.5 s at 48 kHz is sample 24000.
    auto eventSample = [&] (size_t i) { return (int) std::llround (automation[i].seconds * sampleRate); };

    int lastPercent = -1;
    int pos = 0;
    while (pos < total)
    {
        // Input sample pos goes in now: every change due by then is applied first, and the block
        // ends where the next one is due.
        while (nextEvent < automation.size() && eventSample (nextEvent) <= pos)
        {
            if (auto* p = processor.parameters.getParameter (automation[nextEvent].id))
                p->setValueNotifyingHost (automation[nextEvent].normalisedValue);
            ++nextEvent;
        }
        // Every event at pos has been applied, so the next lies beyond pos and n is at least 1:
        // block 512, event at 300 gives a 300-sample block, then a new block from 300.
        int n = std::min (blockSize, total - pos);
        if (nextEvent < automation.size())
            n = std::min (n, eventSample (nextEvent) - pos);

        // avoidRealloc reuses memory for the shorter blocks split off by events and the tail.
        block.setSize (channels, n, false, false, true);
        // Zeroing supplies the silence fed after the input ends while the latency flushes.
        block.clear();
        for (int ch = 0; ch < channels; ++ch)
            if (pos < length)
                block.copyFrom (ch, 0, input, ch, pos, std::min (n, length - pos));

        if (doublePrecision)
        {
            doubleBlock.setSize (channels, n, false, false, true);
            // makeCopyOf converts float to double and back, reusing allocated memory.
            doubleBlock.makeCopyOf (block, true);
            processor.processBlock (doubleBlock, midi);
            block.makeCopyOf (doubleBlock, true);
        }
        else
        {
            processor.processBlock (block, midi);
        }
        if (afterBlock)
            afterBlock (pos + n);

        // Output sample pos + i corresponds to input sample pos + i - latency.
        for (int i = 0; i < n; ++i)
        {
            const int dest = pos + i - latency;
            // Samples before the latency or beyond the input length are dropped.
            if (dest >= 0 && dest < length)
                for (int ch = 0; ch < channels; ++ch)
                    output.setSample (ch, dest, block.getSample (ch, i));
        }
        pos += n;

        if (showProgress)
        {
            const int percent = (int) (100.0 * std::min (total, pos) / std::max (1, total));
            if (percent != lastPercent)
            {
                lastPercent = percent;
                // A 40-character bar: 55% fills 22 characters.
                const int width = 40, filled = percent * width / 100;
                printError ("\r[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", width - filled) + "] "
                            + juce::String::formatted ("%3d%%", percent));
            }
        }
    }
    if (showProgress)
        printError ("\n");

    processor.releaseResources();
    return output;
}

namespace
{
    void checkChannelCount (int channels)
    {
        // Only mono or stereo is accepted.
        if (channels < 1 || channels > 2)
            throw RenderError{ "input has " + juce::String (channels) + " channels; Oxlade processes mono or stereo only" };
    }
} // namespace

juce::AudioBuffer<float> readAudioFile (const juce::File& file, double& sampleRate)
{
    if (!file.existsAsFile())
        throw RenderError{ "input file not found: " + file.getFullPathName() };
    if (!isReadableRegularFile (file))
        throw RenderError{ "input is not a regular file: " + file.getFullPathName() };

    // WAV and AIFF through JUCE's own readers; FLAC through libFLAC (the plug-in's shared code,
    // which this tool links, is built without JUCE's codec formats).
    if (looksLikeFlac (file))
    {
        juce::AudioBuffer<float> buffer;
        juce::String error;
        if (!readFlacFile (file, buffer, sampleRate, error))
            throw RenderError{ "failed reading audio from " + file.getFullPathName() + ": " + error };
        checkChannelCount (buffer.getNumChannels());
        return buffer;
    }

    juce::AudioFormatManager formats;
    // WAV is registered as the default format; AIFF and WAV are the only formats tried here.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw RenderError{ "unreadable or unsupported audio format: " + file.getFullPathName() + " (WAV, AIFF or FLAC expected)" };

    checkChannelCount ((int) reader->numChannels);
    // Buffer sizes are int, so longer files cannot be held.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        throw RenderError{ "input file is too long" };
    // The header's length is only a claim: a file cannot hold more frames than its bytes allow
    // (a short file would otherwise be padded with silence, a huge claim exhaust the memory).
    const auto bytesPerFrame = (juce::int64) reader->numChannels * juce::jmax (1, (int) reader->bitsPerSample / 8);
    if (reader->lengthInSamples < 0 || reader->lengthInSamples * bytesPerFrame > file.getSize())
        throw RenderError{ "the header of " + file.getFullPathName() + " claims more audio than the file holds" };

    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Missing left or right channels are filled from the one present.
    if (!reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        throw RenderError{ "failed reading audio from " + file.getFullPathName() };
    return buffer;
}

// asFloat writes 32-bit float samples, otherwise 24-bit integers; the TemporaryFile deletes its
// file when a throw leaves this function.
void writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, bool asFloat, bool overwrite)
{
    if (file.exists() && !overwrite)
        throw RenderError{ "output exists, not replacing it (use --overwrite): " + file.getFullPathName() };
    if (!file.getParentDirectory().isDirectory())
        throw RenderError{ "output folder does not exist: " + file.getParentDirectory().getFullPathName() };

    // Write beside the target, then move into place: a failed run never leaves a partial file
    // where a good one was.
    juce::TemporaryFile temp (file);
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            throw RenderError{ "cannot write to " + file.getParentDirectory().getFullPathName() };

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), asFloat ? 32 : 24, {}, 0));
        if (writer == nullptr)
            throw RenderError{ "cannot create a WAV writer for " + file.getFullPathName() };
        // Released only after the writer exists; had creation failed, the unique_ptr would still
        // own and free the stream.
        stream.release(); // the writer owns the stream now

        if (!writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            throw RenderError{ "failed writing " + file.getFullPathName() };
        if (!writer->flush())
            throw RenderError{ "failed writing " + file.getFullPathName() };
    }

    // The buffered stream reports a write that failed on closing (a full disk, a quota) nowhere:
    // the file's own size says whether it holds every frame and the length its header gives.
    {
        const auto written = temp.getFile().getSize();
        // 48000 stereo frames at 24 bits give 288000 data bytes, so the file must hold at least
        // 288044, the 44 being the smallest WAV header.
        const auto dataBytes = (juce::int64) buffer.getNumSamples() * buffer.getNumChannels() * (asFloat ? 4 : 3);
        juce::FileInputStream in (temp.getFile());
        char head[8] = {};
        const bool riff = in.openedOk() && in.read (head, 8) == 8 && std::memcmp (head, "RIFF", 4) == 0;
        // The RIFF size field counts everything after the first 8 bytes; without a RIFF tag only
        // the size test applies.
        const auto riffBytes = riff ? (juce::int64) juce::ByteOrder::littleEndianInt (head + 4) + 8 : written;
        if (written < dataBytes + 44 || riffBytes != written)
            throw RenderError{ "failed writing " + file.getFullPathName() + " (disk full?)" };
    }

    if (!temp.overwriteTargetFileWithTemporary())
        throw RenderError{ "cannot move the rendered file into place: " + file.getFullPathName() };
}
} // namespace oxlade::render
