/*
 * Reads a whole FLAC file into a float buffer through libFLAC's stream decoder, or, in builds
 * without FLAC support, reports that FLAC cannot be read. readFlacFile creates a decoder and
 * registers three callbacks that share one Decoding record as client data, then decodes to the end
 * of the stream. onMetadata takes the format and a first buffer size from STREAMINFO, onFrame
 * checks each frame against that format and appends its scaled samples, growing the buffer when
 * needed, and onError keeps the first error. Afterwards readFlacFile checks the record, trims the
 * buffer to the samples written and moves it out. looksLikeFlac only tests the stream marker.
 */
#include "FlacReader.h"

#if OXLADE_RENDER_FLAC
#include <FLAC/stream_decoder.h>
#endif
#include <algorithm>
#include <limits>
#include <memory>

namespace oxlade::render
{
#if OXLADE_RENDER_FLAC
namespace
{
    // State the three callbacks share through the client pointer, living on readFlacFile's stack
    // for one decode.
    struct Decoding
    {
        // Its capacity may exceed written; only the first written samples of each channel hold
        // audio until readFlacFile trims it.
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        unsigned channels = 0, bitsPerSample = 0;
        // Zero when the header gives no length; then the end-of-stream length check is skipped.
        FLAC__uint64 totalSamples = 0;
        int written = 0;
        // The first failure; once set, readFlacFile fails with this text.
        juce::String error;
    };

    FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const samples[], void* client)
    {
        auto& d = *static_cast<Decoding*> (client);
        const auto n = (int) frame->header.blocksize;
        // Zero channels means no STREAMINFO came before this frame.
        if (d.channels == 0 || frame->header.channels != d.channels || frame->header.bits_per_sample != d.bitsPerSample)
        {
            d.error = "FLAC frame does not match the stream's format";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        if (d.written + n > d.buffer.getNumSamples())
        {
            // A stream without a total length in its header: grow as frames arrive.
            if ((juce::int64) d.written + n > std::numeric_limits<int>::max())
            {
                d.error = "input file is too long";
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
            // Grows at least to double, keeping existing samples: 4096 held, 4096 written, a 4096
            // block gives max(8192, 8192) = 8192.
            d.buffer.setSize ((int) d.channels, juce::jmax (d.written + n, 2 * d.buffer.getNumSamples()), true, true, false);
        }
        // Maps a signed sample of bitsPerSample bits into [-1, 1): at 16 bits the scale is
        // 1/32768, so -32768 becomes -1.0 and 32767 about 0.99997.
        const float scale = 1.0f / (float) (1u << (d.bitsPerSample - 1));
        for (unsigned ch = 0; ch < d.channels; ++ch)
        {
            auto* dest = d.buffer.getWritePointer ((int) ch, d.written);
            for (int i = 0; i < n; ++i)
                dest[i] = (float) samples[ch][i] * scale;
        }
        d.written += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        auto& d = *static_cast<Decoding*> (client);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = metadata->data.stream_info;
        d.sampleRate = info.sample_rate;
        d.channels = info.channels;
        d.bitsPerSample = info.bits_per_sample;
        d.totalSamples = info.total_samples;
        // The total is only the header's claim: a few seconds are set aside at most, and the
        // buffer grows with the frames that really arrive.
        constexpr FLAC__uint64 reserveLimit = 1u << 20;
        // The reserve is at most 1u << 20 = 1048576 samples per channel; an unknown total (0)
        // gives an empty buffer that onFrame grows.
        d.buffer.setSize ((int) d.channels, (int) std::min (d.totalSamples, reserveLimit));
    }

    void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
    {
        auto& d = *static_cast<Decoding*> (client);
        // Only the first error is kept; a message set earlier by onFrame is not replaced.
        if (d.error.isEmpty())
            d.error = juce::String ("FLAC decoding error: ") + FLAC__StreamDecoderErrorStatusString[status];
    }

    // Lets unique_ptr free the decoder with libFLAC's own delete on every return path.
    struct DecoderDeleter
    {
        void operator() (FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete (decoder); }
    };
} // namespace
#endif

bool looksLikeFlac (const juce::File& file)
{
    juce::FileInputStream in (file);
    char marker[4] = {};
    // False for files that cannot be opened or hold fewer than four bytes; the marker has no
    // terminator, so the String is built from its length.
    return in.openedOk() && in.read (marker, 4) == 4 && juce::String (marker, 4) == "fLaC";
}

#if !OXLADE_RENDER_FLAC
// Always fails, leaving buffer and sampleRate untouched.
bool readFlacFile (const juce::File&, juce::AudioBuffer<float>&, double&, juce::String& error)
{
    // Builds without libFLAC (the Windows one) read WAV and AIFF only.
    error = "this build of oxlade-render reads no FLAC; convert the file to WAV";
    return false;
}
#else
// buffer and sampleRate are written only on success.
bool readFlacFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    if (decoder == nullptr)
    {
        error = "cannot create a FLAC decoder";
        return false;
    }
    Decoding d;
    // d must outlive the decoding, since every callback writes into it.
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), onFrame, onMetadata, onError, &d)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        error = "cannot open " + file.getFullPathName();
        return false;
    }
    const bool ok = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    // No channels or no rate means STREAMINFO never arrived.
    if (!ok || d.error.isNotEmpty() || d.channels == 0 || d.sampleRate <= 0.0)
    {
        error = d.error.isNotEmpty() ? d.error : juce::String ("not a readable FLAC stream");
        return false;
    }
    // With a stated total, any other count of decoded samples fails.
    if (d.totalSamples > 0 && (FLAC__uint64) d.written != d.totalSamples)
    {
        error = "FLAC stream ends early";
        return false;
    }
    // Trims the spare capacity left by the reserve and doubling, keeping the decoded samples.
    d.buffer.setSize ((int) d.channels, d.written, true, false, false);
    buffer = std::move (d.buffer);
    sampleRate = d.sampleRate;
    return true;
}
#endif
} // namespace oxlade::render
