// The CLAP plug-in through a host of our own: descriptor and factory, instance lifetime,
// processing at every rate and block size, parameters and their events, state, latency, reset,
// ports, tail and render mode, the thread of every call, sleeping through silence. The checks
// follow the public CLAP validator's list (the table at the end holds those of one shape).

#include "tests/clap/ClapHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <thread>

using namespace oxlade::test::clap;

namespace
{
// Used only for the phase of the test tones in programme, so double precision keeps the sine
// accurate over a full second of samples.
constexpr double pi = 3.14159265358979323846;

/** The parameter set in host order: ID string, display name, number of values (0: continuous)
    and whether the values are named choices. */
struct ParameterRow
{
    const char* id;
    const char* name;
    // 2 for on/off switches, 3 for three-way choices, 0 for continuous; the parameter test takes
    // the maximum as steps - 1 (2 gives 1, 3 gives 2) or 1.0 when 0, and expects
    // CLAP_PARAM_IS_STEPPED exactly when steps > 0.
    int steps;
    // Defaults to false, so only rows that set it expect CLAP_PARAM_IS_ENUM; "mode" is the one
    // two-step row that does.
    bool choice = false;
};

// 49 rows in the order the plug-in must report parameter indices; HundredCreateInitDestroyCycles
// checks the same count as the literal 49, so adding a row means changing both.
const ParameterRow parameterSet[] = {
    { "bypass", "Bypass", 2 },
    { "polarity", "Polarity", 2 },
    { "presetAB", "Preset A/B", 2 },
    { "stepGain", "Step Gain", 2 },
    { "stepFreq", "Step Freq", 2 },
    { "styleA", "Style", 3, true },
    { "eqOn", "EQ In", 2 },
    { "fltr", "FLTR", 2 },
    { "lfStep", "LF Freq", 0 },
    { "lfGain", "LF Gain", 0 },
    { "lfShelf", "LF Shelf", 2 },
    { "lmfFreq", "LMF Freq", 0 },
    { "lmfGain", "LMF Gain", 0 },
    { "hmfFreq", "HMF Freq", 0 },
    { "hmfGain", "HMF Gain", 0 },
    { "hfStep", "HF Freq", 0 },
    { "hfGain", "HF Gain", 0 },
    { "hfShelf", "HF Shelf", 2 },
    { "inputTrim", "Input Trim", 0 },
    { "outputTrim", "Output Trim", 0 },
    { "unityGain", "Unity Gain", 2 },
    { "unityToClip", "Unity To Clip", 2 },
    { "refCal", "Ref Cal", 2 },
    { "contQ", "Continuous Q", 2 },
    { "lmfQ", "LMF Q", 0 },
    { "hmfQ", "HMF Q", 0 },
    { "clipper", "Clipper Mode", 3, true },
    { "clipperDrive", "Clipper Drive", 0 },
    { "lecfFreq", "LECF", 0 },
    { "oversample", "Oversample", 3, true },
    { "hybridMode", "Hybrid", 3, true },
    { "drive", "Drive", 0 },
    { "analogExpansion", "Analog Expansion", 0 },
    { "stereoLink", "Stereo Link", 2 },
    { "msStereoMode", "M/S Stereo Mode", 2 },
    { "lfStepB", "LF Freq (R)", 0 },
    { "lfGainB", "LF Gain (R)", 0 },
    { "lfShelfB", "LF Shelf (R)", 2 },
    { "lmfFreqB", "LMF Freq (R)", 0 },
    { "lmfGainB", "LMF Gain (R)", 0 },
    { "lmfQB", "LMF Q (R)", 0 },
    { "hmfFreqB", "HMF Freq (R)", 0 },
    { "hmfGainB", "HMF Gain (R)", 0 },
    { "hmfQB", "HMF Q (R)", 0 },
    { "hfStepB", "HF Freq (R)", 0 },
    { "hfGainB", "HF Gain (R)", 0 },
    { "hfShelfB", "HF Shelf (R)", 2 },
    { "eqOnB", "EQ In (R)", 2 },
    { "mode", "Mode", 2, true },
};

/** Latency by rate, as the plug-in's interface defines it: 32 samples where the processing
    converts to the 48 kHz family (44.1, 88.2 and 176.4 kHz), 0 everywhere else. */
uint32_t expectedLatency (double rate)
{
    // Exact comparisons: a rate such as 44100.5 is expected to have no latency.
    return (rate == 44100.0 || rate == 88200.0 || rate == 176400.0) ? 32u : 0u;
}

/** `frames` samples per channel of programme at about -6 dBFS: a tone per channel and noise. */
template <typename Sample>
std::vector<std::vector<Sample>> programme (uint32_t channels, uint32_t frames, double rate, unsigned seed = 1)
{
    // A fixed seed means two calls with the same arguments give identical samples, which the
    // comparisons between separate renders rely on.
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-0.1, 0.1);
    std::vector<std::vector<Sample>> io (channels, std::vector<Sample> (frames));
    // Channel ch gets a tone at 220 + 330·ch Hz (220 Hz left, 550 Hz right) of amplitude 0.4 plus
    // uniform noise within ±0.1, so the peak stays at or below 0.5, about -6 dBFS.
    for (uint32_t ch = 0; ch < channels; ++ch)
        for (uint32_t i = 0; i < frames; ++i)
            io[ch][i] = (Sample) (0.4 * std::sin (2.0 * pi * (220.0 + 330.0 * ch) * i / rate) + noise (random));
    return io;
}

// Stops at the first NaN, infinite or subnormal sample and names its channel and index; zero is
// FP_ZERO and passes, so silent output is accepted.
template <typename Sample>
::testing::AssertionResult finiteAndNormal (const std::vector<std::vector<Sample>>& io)
{
    for (size_t ch = 0; ch < io.size(); ++ch)
        for (size_t i = 0; i < io[ch].size(); ++i)
        {
            const auto c = std::fpclassify (io[ch][i]);
            if (c == FP_NAN || c == FP_INFINITE || c == FP_SUBNORMAL)
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << " is " << io[ch][i];
        }
    return ::testing::AssertionSuccess();
}

template <typename Sample>
double rmsDb (const std::vector<Sample>& x, size_t from)
{
    // Sums in double even for float buffers, so the dB figures of 32- and 64-bit runs are measured
    // the same way.
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    // Mean power from `from` to the end in dB: a constant 0.5 gives 10·log10(0.25) ≈ -6.02 dB; all
    // zeros give minus infinity, and `from` must be below x.size() or the division is by zero.
    return 10.0 * std::log10 (sum / (double) (x.size() - from));
}

/** Processes a whole buffer in blocks of the sizes `nextSize` hands out. */
template <typename Sample, typename NextSize>
void processAll (Instance& plugin, std::vector<std::vector<Sample>>& io, NextSize nextSize, bool inPlace)
{
    // The length comes from channel 0; every channel is taken to be that long.
    const auto frames = (uint32_t) io[0].size();
    for (uint32_t pos = 0; pos < frames;)
    {
        // The last block is cut to what remains: 12000 frames in blocks of 512 end with 12000 -
        // 23·512 = 224 frames.
        const uint32_t n = std::min (nextSize(), frames - pos);
        // Silence may put the plug-in to sleep (this host calls it all the same).
        const auto status = plugin.process (io, pos, n, inPlace);
        // A failed ASSERT here returns only from processAll, not from the calling test;
        // CLAP_PROCESS_ERROR and any other status fail it.
        ASSERT_TRUE (status == CLAP_PROCESS_CONTINUE || status == CLAP_PROCESS_SLEEP) << status;
        pos += n;
    }
}

// Each test gets its own module load and its own test host, so counters such as rescans or
// tailChanges start fresh.
struct ClapFixture : ::testing::Test
{
    // Loaded from modulePath() when the fixture is built, before SetUp runs.
    ClapModule module{ modulePath() };
    TestHost host;

    // Stops the test with the module's error text when loading failed, so no test body runs
    // against a module with no factory.
    void SetUp() override { ASSERT_TRUE (module.isLoaded()) << module.error; }

    // The same mapping as vst3Id, so the IDs the tests put in events are the VST3 IDs, which
    // TheParameterSetInOrderWithTheVst3Ids checks for every row.
    clap_id id (const char* parameterId) const { return vst3Id (parameterId); }
};
} // namespace

//==============================================================================
using ClapModuleTest = ClapFixture;

TEST_F (ClapModuleTest, DescriptorAndFactory)
{
    // Exactly one plug-in in the factory; asserted, since the descriptor at index 0 is used below.
    ASSERT_EQ (module.factory->get_plugin_count (module.factory), 1u);
    const auto* d = module.factory->get_plugin_descriptor (module.factory, 0);
    ASSERT_NE (d, nullptr);
    // An index past the count gives null rather than a descriptor.
    EXPECT_EQ (module.factory->get_plugin_descriptor (module.factory, 1), nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, "audio.harlund.oxlade");
    EXPECT_STREQ (d->name, "Oxlade");
    EXPECT_STREQ (d->vendor, "Harlund");
    EXPECT_STREQ (d->version, OXLADE_EXPECTED_VERSION);
    std::vector<std::string> features;
    for (auto** f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    // Vector equality compares element by element, so the order of the features matters as well as
    // the set.
    EXPECT_EQ (features, (std::vector<std::string>{ "audio-effect", "equalizer", "stereo", "mono" }));

    // get_factory answers null for this preset-discovery factory ID.
    EXPECT_EQ (module.entry->get_factory ("clap.preset-discovery-factory/draft-2"), nullptr);
    EXPECT_EQ (module.factory->create_plugin (module.factory, host.clapHost(), "audio.harlund.other"), nullptr);
    clap_host_t tooOld = *host.clapHost();
    // Only the version differs from the real host, and the correct plug-in ID is used, so a null
    // below comes from the version alone.
    tooOld.clap_version = { 0, 26, 0 };
    EXPECT_EQ (module.factory->create_plugin (module.factory, &tooOld, d->id), nullptr);
}

TEST_F (ClapModuleTest, HundredCreateInitDestroyCycles)
{
    // Each Instance ends with its loop pass, so state carried from one instance to the next shows
    // as a failure in a later cycle.
    for (int i = 0; i < 100; ++i)
    {
        Instance plugin (module, host);
        ASSERT_TRUE (plugin.isValid()) << "cycle " << i;
        // 49 is the number of rows of parameterSet.
        ASSERT_EQ (plugin.parameterCount(), 49u) << "cycle " << i;
    }
}

//==============================================================================
// Every rate and block size: output finite and free of denormals, latency per rate.
class ClapRates : public ClapFixture,
                  public ::testing::WithParamInterface<double>
{
};

TEST_P (ClapRates, EveryBlockSizeProcessesCleanlyWithTheRatesLatency)
{
    const double rate = GetParam();
    // Seeded from the rate, so each rate's random block sizes repeat from run to run and differ
    // between rates.
    std::mt19937 random ((unsigned) rate);
    // The index k chooses the block size and, below, the mode: 1 is 32-bit in place, 7 32-bit out
    // of place, 64 64-bit in place, 512 32-bit out of place, 4096 32-bit in place, random 64-bit
    // out of place.
    const uint32_t sizes[] = { 1, 7, 64, 512, 4096, 0 /* random, 1 to 4096 */ };
    for (size_t k = 0; k < std::size (sizes); ++k)
    {
        const uint32_t size = sizes[k];
        SCOPED_TRACE ("block size " + (size == 0 ? std::string ("random") : std::to_string (size)));
        Instance plugin (module, host);
        ASSERT_TRUE (plugin.isValid());
        // The maximum block given at activation is the fixed size, or 4096 for random sizes, which
        // anySize never exceeds.
        ASSERT_TRUE (plugin.activate (rate, size == 0 ? 4096 : size));
        // Read right after activation, before any processing, since latency is settled there.
        EXPECT_EQ (plugin.latency->get (plugin.plugin), expectedLatency (rate));

        // A quarter of a second, or 4096 single samples; in place and out of place, 32 and 64 bits.
        const auto frames = size == 1 ? 4096u : (uint32_t) (rate / 4);
        // Draws 1 to 4096 inclusive, matching the maximum given at activation.
        std::uniform_int_distribution<uint32_t> anySize (1, 4096);
        auto nextSize = [&] { return size == 0 ? anySize (random) : size; };
        // k = 0, 2 and 4 run in place; odd k run out of place.
        const bool inPlace = k % 2 == 0;
        // k = 2 and 5 (block sizes 64 and random) use 64-bit buffers.
        if (k % 3 == 2)
        {
            auto io = programme<double> (2, frames, rate);
            processAll (plugin, io, nextSize, inPlace);
            EXPECT_TRUE (finiteAndNormal (io));
        }
        else
        {
            auto io = programme<float> (2, frames, rate);
            processAll (plugin, io, nextSize, inPlace);
            EXPECT_TRUE (finiteAndNormal (io));
        }
    }
}

// Covers both rate families at single, double and quadruple speed plus 22.05 kHz; each test is
// named after its rate, such as "44100Hz".
INSTANTIATE_TEST_SUITE_P (Clap, ClapRates, ::testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0), [] (const auto& info) { return std::to_string ((int) info.param) + "Hz"; });

//==============================================================================
using ClapProcessing = ClapFixture;

// In place and out of place give the same samples; 32- and 64-bit buffers and mono and stereo
// all carry a -6 dB output trim as -6 dB.
TEST_F (ClapProcessing, InPlaceOutOfPlacePrecisionsAndChannelCounts)
{
    // One rate for all runs, so only channel count, precision and buffer placement vary.
    const double rate = 48000.0;
    for (const uint32_t channels : { 2u, 1u })
        for (const bool doublePrecision : { false, true })
        {
            SCOPED_TRACE (std::to_string (channels) + " channel(s), " + (doublePrecision ? "64" : "32") + "-bit");
            // Builds a fresh instance for each run, so the in-place and out-of-place runs start
            // from the same state and the same input.
            auto run = [&] (bool inPlace, auto sample) {
                using Sample = decltype (sample);
                Instance plugin (module, host);
                // Config 1 is chosen before activation; PortsConfigurationsTailAndRenderMode shows
                // a select while active is refused.
                if (channels == 1)
                {
                    EXPECT_TRUE (plugin.audioPortsConfig->select (plugin.plugin, 1));
                }
                EXPECT_TRUE (plugin.activate (rate, 512));
                // The trim maps -24..+24 dB onto 0..1, so -6 dB is (-6 + 24) / 48 = 0.375; the
                // clipper is set to its first choice, value 0.
                EventList settings;
                settings.addValue (0, id ("outputTrim"), (-6.0 + 24.0) / 48.0);
                settings.addValue (0, id ("clipper"), 0.0);
                // 24000 frames is half a second at 48 kHz.
                auto io = programme<Sample> (channels, 24000, rate);
                // The untouched input, kept to measure the gain per channel.
                const auto input = io;
                // The settings arrive at sample 0 of the first 512-frame block.
                plugin.process (io, 0, 512, inPlace, &settings);
                processAll (
                    plugin, io, [] { return 512u; }, inPlace);
                // Gains are measured over frames 12000 onwards, the second half, so settling at
                // the start does not count.
                std::vector<double> gains;
                for (uint32_t ch = 0; ch < channels; ++ch)
                    gains.push_back (rmsDb (io[ch], 12000) - rmsDb (input[ch], 12000));
                return std::make_pair (io, gains);
            };
            auto check = [&] (auto sample) {
                const auto inPlace = run (true, sample);
                const auto outOfPlace = run (false, sample);
                // Exact equality: in place and out of place must produce the same bits, not merely
                // close values.
                EXPECT_TRUE (inPlace.first == outOfPlace.first);
                // Each channel must land within ±0.05 dB of the -6 dB trim.
                for (const double g : inPlace.second)
                    EXPECT_NEAR (g, -6.0, 0.05);
            };
            // The argument's type sets Sample inside run: 0.0 gives double buffers, 0.0f float
            // ones.
            if (doublePrecision)
                check (0.0);
            else
                check (0.0f);
        }
}

// A host may give fewer input channels than the output has: the missing ones are silence, never
// read (here the array holds a second pointer the host did not count, to a loud buffer).
TEST_F (ClapProcessing, FewerInputChannelsThanOutputChannels)
{
    Instance plugin (module, host);
    ASSERT_TRUE (plugin.activate (48000.0, 512));
    // Outputs start at 1.0f, so a right channel left unwritten would keep 1.0 and fail the 1e-3
    // bound below.
    std::vector<float> left (512), uncounted (512), outLeft (512, 1.0f), outRight (512, 1.0f);
    for (size_t i = 0; i < 512; ++i)
    {
        // The counted input is a 0.25 sine; the uncounted buffer is twice as loud, so reading it
        // would show plainly in the right output.
        left[i] = 0.25f * (float) std::sin (0.125 * (double) i);
        uncounted[i] = 0.5f * (float) std::sin (0.0625 * (double) i);
    }
    // Two pointers though only one channel is counted: the second must never be read.
    float* inputs[2] = { left.data(), uncounted.data() };
    float* outputs[2] = { outLeft.data(), outRight.data() };
    clap_audio_buffer_t in{}, out{};
    in.channel_count = 1;
    in.data32 = inputs;
    out.channel_count = 2;
    out.data32 = outputs;
    // 20 blocks of 512 frames, about 0.21 s at 48 kHz.
    for (int block = 0; block < 20; ++block)
        plugin.processBuffers (in, out, 512);
    float leftPeak = 0.0f;
    for (const float x : outLeft)
        leftPeak = std::max (leftPeak, std::abs (x));
    // The counted channel carries signal through.
    EXPECT_GT (leftPeak, 0.1f);
    // Every right-channel sample of the last block must be near zero, not a copy of the uncounted
    // buffer.
    for (const float x : outRight)
        ASSERT_LT (std::abs (x), 1.0e-3f);
}

TEST_F (ClapProcessing, PortsConfigurationsTailAndRenderMode)
{
    Instance plugin (module, host);
    ASSERT_TRUE (plugin.isValid());
    ASSERT_NE (plugin.audioPorts, nullptr);
    // The same checks hold for the input and the output side.
    for (const bool isInput : { true, false })
    {
        ASSERT_EQ (plugin.audioPorts->count (plugin.plugin, isInput), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE (plugin.audioPorts->get (plugin.plugin, 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_TRUE (info.flags & CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_TRUE (info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS);
        // Every port must name an in-place partner.
        EXPECT_NE (info.in_place_pair, CLAP_INVALID_ID);
    }

    // Two configurations, read below by index.
    ASSERT_EQ (plugin.audioPortsConfig->count (plugin.plugin), 2u);
    std::vector<std::pair<std::string, uint32_t>> configs;
    for (uint32_t i = 0; i < 2; ++i)
    {
        clap_audio_ports_config_t c{};
        ASSERT_TRUE (plugin.audioPortsConfig->get (plugin.plugin, i, &c));
        // Each configuration has as many main input channels as output channels.
        EXPECT_EQ (c.main_input_channel_count, c.main_output_channel_count);
        configs.emplace_back (c.name, c.main_output_channel_count);
        // Selected while inactive; the port's channel count must then follow the configuration.
        ASSERT_TRUE (plugin.audioPortsConfig->select (plugin.plugin, c.id));
        clap_audio_port_info_t info{};
        ASSERT_TRUE (plugin.audioPorts->get (plugin.plugin, 0, false, &info));
        EXPECT_EQ (info.channel_count, c.main_output_channel_count);
    }
    // Stereo is listed first and Mono second, with their channel counts.
    EXPECT_EQ (configs, (std::vector<std::pair<std::string, uint32_t>>{ { "Stereo", 2 }, { "Mono", 1 } }));
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    clap_audio_ports_config_t stereo{};
    plugin.audioPortsConfig->get (plugin.plugin, 0, &stereo);
    // Selecting a configuration is refused while the instance is active.
    EXPECT_FALSE (plugin.audioPortsConfig->select (plugin.plugin, stereo.id)) << "selected while active";

    // The tail follows the settings: at the defaults the ~2 Hz DC blocker rings for about 0.47 s
    // down to -120 dB; FLTR's high-pass takes that away (about 40 ms is left), and the host hears
    // of the change once.
    EXPECT_GT (plugin.tail->get (plugin.plugin), (uint32_t) (0.45 * 48000.0));
    EXPECT_LT (plugin.tail->get (plugin.plugin), (uint32_t) (0.6 * 48000.0));
    {
        EventList fltrOn;
        fltrOn.addValue (0, id ("fltr"), 1.0);
        // One channel, since the loop above left the Mono configuration selected.
        auto block = programme<float> (1, 256, 48000.0);
        plugin.process (block, 0, 256, true, &fltrOn);
        // Under 0.1·48000 = 4800 samples once FLTR is on.
        EXPECT_LT (plugin.tail->get (plugin.plugin), (uint32_t) (0.1 * 48000.0));
        // Exactly one tail change reported for the one change of setting.
        EXPECT_EQ (host.tailChanges.load(), 1);
    }
    // Rendering offline is allowed, so no hard realtime requirement is declared.
    EXPECT_FALSE (plugin.render->has_hard_realtime_requirement (plugin.plugin));
    // Offline render mode is accepted and processing continues cleanly in it.
    EXPECT_TRUE (plugin.render->set (plugin.plugin, CLAP_RENDER_OFFLINE));
    auto io = programme<float> (1, 4096, 48000.0);
    processAll (
        plugin, io, [] { return 256u; }, true);
    EXPECT_TRUE (finiteAndNormal (io));
    EXPECT_TRUE (plugin.render->set (plugin.plugin, CLAP_RENDER_REALTIME));
    // 7 is neither CLAP_RENDER_REALTIME nor CLAP_RENDER_OFFLINE, so set must refuse it.
    EXPECT_FALSE (plugin.render->set (plugin.plugin, 7));
}

//==============================================================================
using ClapParameters = ClapFixture;

TEST_F (ClapParameters, TheParameterSetInOrderWithTheVst3Ids)
{
    Instance plugin (module, host);
    // The count must match the table before indices are compared row by row.
    ASSERT_EQ (plugin.parameterCount(), std::size (parameterSet));
    for (uint32_t i = 0; i < plugin.parameterCount(); ++i)
    {
        const auto& row = parameterSet[i];
        SCOPED_TRACE (row.id);
        const auto info = plugin.parameterInfo (i);
        // The CLAP ID of each parameter is its VST3 ID.
        EXPECT_EQ (info.id, vst3Id (row.id));
        EXPECT_STREQ (info.name, row.name);
        EXPECT_TRUE (info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        // Only the "bypass" row carries the bypass flag.
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_BYPASS) != 0, std::string (row.id) == "bypass");
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.steps > 0);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_ENUM) != 0, row.choice);
        EXPECT_EQ (info.min_value, 0.0);
        // The range runs over step indices: a 3-step choice reaches 2, an on/off switch 1, a
        // continuous parameter 1.0.
        EXPECT_EQ (info.max_value, row.steps > 0 ? row.steps - 1.0 : 1.0);
        EXPECT_GE (info.default_value, info.min_value);
        EXPECT_LE (info.default_value, info.max_value);
        // A fresh instance holds every parameter at its default.
        EXPECT_EQ (plugin.value (info.id), info.default_value);
    }
    // value() answers -1 for an unknown ID.
    EXPECT_EQ (plugin.value (12345), -1.0) << "an unknown ID has no value";
}

// text -> value -> text gives the same text, for every parameter at its ends, its default and
// values in between.
TEST_F (ClapParameters, TextRoundTripForEveryParameter)
{
    Instance plugin (module, host);
    std::mt19937 random (5);
    for (uint32_t i = 0; i < plugin.parameterCount(); ++i)
    {
        const auto info = plugin.parameterInfo (i);
        // Both ends and the default, then six random values below.
        std::vector<double> values{ info.min_value, info.max_value, info.default_value };
        std::uniform_real_distribution<double> any (info.min_value, info.max_value);
        for (int k = 0; k < 6; ++k)
            values.push_back ((info.flags & CLAP_PARAM_IS_STEPPED) ? std::floor (any (random) + 0.5) : any (random));
        for (const double v : values)
        {
            const auto text = plugin.text (info.id, v);
            double parsed = -1.0;
            // Every text the plug-in shows must parse back.
            ASSERT_TRUE (plugin.valueForText (info.id, text, parsed)) << info.name << ": '" << text << "'";
            // Texts are compared, not values: a continuous value shown with two decimals parses to
            // a nearby value that must show the same text.
            EXPECT_EQ (plugin.text (info.id, parsed), text) << info.name << " at " << v;
        }
    }
}

// The text forms the renderer and the VST3 accept.
TEST_F (ClapParameters, TypedTextsInTheRenderersForms)
{
    Instance plugin (module, host);
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    // Typed forms with spaces, suffixes such as "k", a word for zero and bare numbers, each with
    // the text expected after parsing.
    const Case cases[] = {
        { "outputTrim", "-3 dB", "-3.00 dB" },
        { "inputTrim", " 6.5 ", "6.50 dB" },
        { "clipperDrive", "OFF", "0.00 dB" },
        { "hmfFreq", "1.5k", "1500 Hz" },
        { "lfStep", "100 Hz", "100 Hz" },
        { "lmfQ", "1", "1" },
        { "drive", "50", "50.00 %" },
        { "clipper", "Accurate", "Accurate" },
        { "oversample", "x4", "x4" },
        { "hybridMode", "Boost Hybrid", "Boost Hybrid" },
    };
    for (const auto& c : cases)
    {
        double v = -1.0;
        ASSERT_TRUE (plugin.valueForText (id (c.id), c.typed, v)) << c.id;
        EXPECT_EQ (plugin.text (id (c.id), v), c.shown) << c.id << " typed '" << c.typed << "'";
    }
    double v = -1.0;
    // An empty text is refused.
    EXPECT_FALSE (plugin.valueForText (id ("outputTrim"), "", v));
    // An ID with no parameter is refused.
    EXPECT_FALSE (plugin.valueForText (4711, "1", v));
}

// An event inside a block takes effect at its sample: one block with a change at sample 300 is
// the same, bit for bit, as the block split there with the change at the start of the second
// part, and differs from the change made at sample 0.
TEST_F (ClapParameters, EventsApplyAtTheirSampleOffsets)
{
    const double rate = 48000.0;
    const clap_id trim = id ("outputTrim");
    // eventTime is the offset of the change inside the block at frame 2048; splitByHost splits
    // that block there instead.
    auto render = [&] (uint32_t eventTime, bool splitByHost) {
        Instance plugin (module, host);
        EXPECT_TRUE (plugin.activate (rate, 1024));
        auto io = programme<float> (2, 8192, rate);
        for (uint32_t pos = 0; pos < 8192; pos += 1024)
        {
            EventList events;
            // Only the block covering frames 2048 to 3071 carries the change.
            const bool changeHere = pos == 2048;
            if (changeHere && splitByHost)
            {
                // The first 300 frames of that block go without events.
                plugin.process (io, pos, eventTime, false);
                events.addValue (0, trim, 0.25);
                // The remaining 724 frames carry the change at offset 0, the same sample as offset
                // 300 of the whole block.
                plugin.process (io, pos + eventTime, 1024 - eventTime, false, &events);
                continue;
            }
            if (changeHere)
                events.addValue (eventTime, trim, 0.25);
            // Every other block, and the unsplit changing block, go out as one 1024-frame call.
            plugin.process (io, pos, 1024, false, &events);
        }
        return io;
    };
    const auto inBlock = render (300, false);
    // Bit for bit equal: a split block with the change at its start sounds the same as the change
    // inside the block.
    EXPECT_TRUE (inBlock == render (300, true));
    // The same change at offset 0 must differ, so the offset is shown to matter.
    EXPECT_FALSE (inBlock == render (0, false));
}

// Random and boundary values, out-of-range ones included, at random offsets in blocks of random
// sizes: the output stays finite and free of denormals, values stay in range.
TEST_F (ClapParameters, FuzzedEventsKeepTheOutputClean)
{
    const double rate = 44100.0;
    Instance plugin (module, host);
    ASSERT_TRUE (plugin.activate (rate, 2048));
    std::vector<clap_param_info_t> infos;
    for (uint32_t i = 0; i < plugin.parameterCount(); ++i)
        infos.push_back (plugin.parameterInfo (i));

    std::mt19937 random (23);
    // Out of range, huge, NaN and infinite values, sent in about one event of three.
    const double boundaries[] = { -1.0, 0.0, 1.0, 2.0, 1e9, -1e9, std::nan (""), INFINITY };
    auto io = programme<float> (2, (uint32_t) rate, rate);
    std::uniform_int_distribution<uint32_t> anySize (1, 2048);
    for (uint32_t pos = 0; pos < io[0].size();)
    {
        const uint32_t n = std::min<uint32_t> (anySize (random), (uint32_t) io[0].size() - pos);
        EventList events;
        for (int e = 0; e < 4; ++e)
        {
            // Any parameter, picked at random by index.
            const auto& info = infos[random() % infos.size()];
            // Bypass is never fuzzed.
            if (info.flags & CLAP_PARAM_IS_BYPASS)
                continue;
            // Otherwise a random value inside the parameter's own range.
            double v = (random() % 3 == 0) ? boundaries[random() % std::size (boundaries)]
                                           : std::uniform_real_distribution<double> (info.min_value, info.max_value) (random);
            // Each event lands at a random offset inside the block, half of them without the
            // parameter's cookie.
            events.addValue (random() % n, info.id, v, (random() % 2) ? nullptr : info.cookie);
        }
        // Every block must return CONTINUE; the programme input is never silent here.
        ASSERT_EQ (plugin.process (io, pos, n, pos % 2 == 0, &events), CLAP_PROCESS_CONTINUE);
        pos += n;
    }
    EXPECT_TRUE (finiteAndNormal (io));
    // After all the fuzzing, every value still lies within its parameter's range.
    for (const auto& info : infos)
    {
        const double v = plugin.value (info.id);
        EXPECT_GE (v, info.min_value) << info.name;
        EXPECT_LE (v, info.max_value) << info.name;
    }
}

// A change the plug-in makes itself (the Unity > Clip write-back: "clipperDrive" becomes minus
// "inputTrim") reaches the host as an output event; the values the host set are not echoed.
TEST_F (ClapParameters, PluginChangesReachTheHostHostChangesDoNotComeBack)
{
    Instance plugin (module, host);
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    EventList events;
    // Unity > Clip on at sample 0.
    events.addValue (0, id ("unityToClip"), 1.0);
    // (6 + 24) / 48 = 0.625 is an input trim of +6 dB, so the write-back should leave
    // "clipperDrive" at -6.00 dB.
    events.addValue (10, id ("inputTrim"), (6.0 + 24.0) / 48.0);
    auto io = programme<float> (2, 256, 48000.0);
    OutputEventList out;
    plugin.process (io, 0, 256, true, &events, &out);

    // The write-back runs on the plug-in's message thread and asks the host for a flush. (It may
    // run once between the two changes too, writing the value "clipperDrive" has.)
    const clap_id drive = id ("clipperDrive");
    std::vector<OutputEvent> received = out.events;
    // The text of the newest "clipperDrive" event received, or empty if there is none yet.
    auto lastDrive = [&] {
        const auto it = std::find_if (received.rbegin(), received.rend(), [&] (auto& e) { return e.param == drive; });
        return it == received.rend() ? std::string() : plugin.text (drive, it->value);
    };
    // Polls up to 1000 times with 5 ms sleeps, about 5 s, until the newest drive event reads -6.00
    // dB.
    for (int wait = 0; wait < 1000 && lastDrive() != "-6.00 dB"; ++wait)
    {
        // Only when the plug-in has asked for a flush does the host run a block to collect what is
        // pending.
        if (host.flushRequests.load() > 0)
        {
            OutputEventList flushed;
            // A block with no input events, so anything that comes out originates with the
            // plug-in.
            plugin.process (io, 0, 256, true, nullptr, &flushed);
            received.insert (received.end(), flushed.events.begin(), flushed.events.end());
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_EQ (lastDrive(), "-6.00 dB");
    // The plug-in's own changes come as value events only, never gesture events for this
    // parameter.
    for (const auto& e : received)
    {
        if (e.param == drive)
        {
            EXPECT_EQ (e.type, CLAP_EVENT_PARAM_VALUE);
        }
    }
    // The instance's current value agrees with what the host received.
    EXPECT_EQ (plugin.text (drive, plugin.value (drive)), "-6.00 dB");
    // Neither value the host sent comes back as an output event.
    for (const auto& e : received)
        EXPECT_TRUE (e.param != id ("inputTrim") && e.param != id ("unityToClip")) << "host value echoed";
}

//==============================================================================
using ClapState = ClapFixture;

namespace
{
/** Some non-default settings, given as flush events while the plug-in is inactive. */
void applySettings (Instance& plugin)
{
    EventList events;
    events.addValue (0, vst3Id ("lmfGain"), 0.8);
    // Second step of the three oversampling choices, read back as "x2" after loading.
    events.addValue (0, vst3Id ("oversample"), 1.0);
    events.addValue (0, vst3Id ("outputTrim"), 0.3);
    // The third clipper choice, checked by value after loading.
    events.addValue (0, vst3Id ("clipper"), 2.0);
    events.addValue (0, vst3Id ("msStereoMode"), 0.0);
    // A flush with no output list, made while the instance is inactive.
    plugin.flush (&events, nullptr);
}
} // namespace

TEST_F (ClapState, SaveLoadSaveIsByteIdentical)
{
    std::vector<uint8_t> saved, again;
    {
        // The first instance ends before the second one is made, so the state travels only through
        // the saved bytes.
        Instance plugin (module, host);
        applySettings (plugin);
        ASSERT_TRUE (plugin.save (saved));
        // A state of more than 100 bytes, so an empty or stub save fails here.
        ASSERT_GT (saved.size(), 100u);
    }
    Instance second (module, host);
    // Counted from here, so only the load's rescans are counted.
    const int rescansBefore = host.rescans.load();
    ASSERT_TRUE (second.load (saved, 333));
    // A load asks the host for exactly one rescan, and it includes the values.
    EXPECT_EQ (host.rescans.load(), rescansBefore + 1);
    EXPECT_TRUE (host.lastRescanFlags.load() & CLAP_PARAM_RESCAN_VALUES);
    ASSERT_TRUE (second.save (again));
    // On failure both byte streams are printed side by side.
    EXPECT_TRUE (again == saved) << describe (again) << "\n"
                                 << describe (saved);
    // Choices survive the trip as step indices.
    EXPECT_EQ (second.value (vst3Id ("clipper")), 2.0);
    EXPECT_EQ (second.text (vst3Id ("oversample"), second.value (vst3Id ("oversample"))), "x2");
}

// Streams that are not a state of ours are refused, and the instance stays as it was.
TEST_F (ClapState, RefusesEmptyRandomAndTruncatedStreams)
{
    Instance plugin (module, host);
    applySettings (plugin);
    std::vector<uint8_t> valid, before, after;
    ASSERT_TRUE (plugin.save (valid));
    // Compared after each refused load: the state must be byte for byte unchanged.
    before = valid;

    std::mt19937 random (99);
    // 1 << 20 = 1,048,576 random bytes.
    std::vector<uint8_t> noise (1 << 20);
    for (auto& b : noise)
        b = (uint8_t) random();
    // The state ends with JUCE's VST3 trailer of 31 bytes after the processor's part (whose XML
    // text ends with a NUL).
    const size_t processorPart = valid.size() - 31;
    struct Bad
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Empty and random input, then truncations of the valid state at the header, the middle,
    // inside the XML and inside the trailer, and the trailer on its own.
    const Bad streams[] = {
        { "empty", {} },
        { "1 MB of random bytes", noise },
        { "one byte", { valid.begin(), valid.begin() + 1 } },
        { "the header alone", { valid.begin(), valid.begin() + 8 } },
        { "half", { valid.begin(), valid.begin() + (long) valid.size() / 2 } },
        { "without its last XML character", { valid.begin(), valid.begin() + (long) processorPart - 2 } },
        { "without the closing tag", { valid.begin(), valid.begin() + (long) processorPart - 14 } },
        { "without the trailer's last byte", { valid.begin(), valid.end() - 1 } },
        { "trailer alone", { valid.begin() + (long) processorPart, valid.end() } },
    };
    // Counted from here, so a rescan on any refused load shows.
    const int rescansBefore = host.rescans.load();
    for (const auto& bad : streams)
    {
        // Each bad stream is refused, and a fresh save must equal the state before it.
        EXPECT_FALSE (plugin.load (bad.bytes)) << bad.what;
        ASSERT_TRUE (plugin.save (after));
        EXPECT_TRUE (after == before) << bad.what << " changed the state";
    }
    // No refused load asks the host to rescan.
    EXPECT_EQ (host.rescans.load(), rescansBefore);
    // The valid state still loads after all the refusals.
    EXPECT_TRUE (plugin.load (valid)) << "the untouched state";
}

//==============================================================================
using ClapLifecycle = ClapFixture;

// Latency is settled at activation and follows the rate; the host hears of each change. Reset
// and reactivation leave the instance processing cleanly.
TEST_F (ClapLifecycle, LatencyPerRateResetAndReactivation)
{
    Instance plugin (module, host);
    // Starts from the host's current count; each expected change is added below.
    int changes = host.latencyChanges.load();
    uint32_t previous = plugin.latency->get (plugin.plugin);
    // No latency before the first activation.
    EXPECT_EQ (previous, 0u);
    // Latencies 32, 0, 32, 32, 0, 32, 0: from the starting 0 that makes six changes, since 88.2 to
    // 176.4 kHz keeps 32.
    for (const double rate : { 44100.0, 48000.0, 88200.0, 176400.0, 192000.0, 44100.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        // Activates at a new rate each pass; the previous pass ended with deactivate.
        ASSERT_TRUE (plugin.activate (rate, 512));
        const auto now = plugin.latency->get (plugin.plugin);
        EXPECT_EQ (now, expectedLatency (rate));
        // The host must hear of the latency exactly when it differs from before.
        if (now != previous)
            ++changes;
        EXPECT_EQ (host.latencyChanges.load(), changes);
        previous = now;

        auto io = programme<float> (2, 8192, rate);
        processAll (
            plugin, io, [] { return 512u; }, true);
        // Reset after 8192 frames of programme, so the earlier signal is still in the processing
        // when it runs.
        plugin.reset();
        // Silence after a reset: nothing of the earlier signal comes out once the reset's fade
        // and the converters' refill are over.
        std::vector<std::vector<float>> silence (2, std::vector<float> (16384, 0.0f));
        // Out of place into zeroed buffers, 16384 frames in 512-frame blocks.
        processAll (
            plugin, silence, [] { return 512u; }, false);
        EXPECT_TRUE (finiteAndNormal (silence));
        // Peak over the second half, frames 8192 on, once fade and refill are over.
        float tailPeak = 0.0f;
        for (const auto& ch : silence)
            for (size_t i = 8192; i < ch.size(); ++i)
                tailPeak = std::max (tailPeak, std::abs (ch[i]));
        // Below 1e-6, about -120 dBFS.
        EXPECT_LT (tailPeak, 1e-6f);
        // Deactivated so the next pass can activate at its new rate.
        plugin.deactivate();
    }
    // Latency that changes only at activation needs no restart request.
    EXPECT_EQ (host.restartRequests.load(), 0);
}

//==============================================================================
using ClapThreads = ClapFixture;

// The host's own check: a call on a thread the headers do not allow is recorded, one on its
// thread is not (a host fails the running test on each one left when it is destroyed).
TEST_F (ClapThreads, TheTestHostRecordsCallsOnTheWrongThread)
{
    const auto* h = host.clapHost();
    const auto* params = static_cast<const clap_host_params_t*> (h->get_extension (h, CLAP_EXT_PARAMS));
    const auto* state = static_cast<const clap_host_state_t*> (h->get_extension (h, CLAP_EXT_STATE));
    const auto* tail = static_cast<const clap_host_tail_t*> (h->get_extension (h, CLAP_EXT_TAIL));
    // Marks the calling thread as the audio thread for one call, then clears it again.
    auto asAudioThread = [&] (auto call) {
        host.audioThread = std::this_thread::get_id();
        call();
        host.audioThread = std::thread::id();
    };

    // Rescan, request_flush and mark_dirty on the main thread, tail changed and request_callback
    // on the audio thread: all allowed.
    params->rescan (h, CLAP_PARAM_RESCAN_TEXT);
    params->request_flush (h);
    state->mark_dirty (h);
    asAudioThread ([&] { tail->changed (h); });
    asAudioThread ([&] { h->request_callback (h); });
    EXPECT_TRUE (host.threadViolations().empty());

    // Five calls on threads not allowed: rescan and request_flush on the audio thread, mark_dirty
    // on another thread, tail changed on the main thread, and a plug-in reset checked against the
    // audio-thread rule from the main thread.
    asAudioThread ([&] { params->rescan (h, CLAP_PARAM_RESCAN_TEXT); });
    asAudioThread ([&] { params->request_flush (h); });
    std::thread ([&] { state->mark_dirty (h); }).join();
    tail->changed (h);
    host.checkPluginCall ("clap_plugin.reset", ThreadRule::audioThread);
    EXPECT_EQ (host.threadViolations().size(), 5u);
    // Cleared so the host does not fail the test for them when it is destroyed.
    host.clearThreadViolations();
    // Both mark_dirty calls are counted, the one on the wrong thread too.
    EXPECT_EQ (host.callsTo ("clap_host_state.mark_dirty"), 2);
}

// A state load on the main thread while another thread processes, blocks with and without
// parameter events: the restored values are the host's (no output value event carries one),
// the host's events are not echoed, and nothing the headers keep for the main thread is called
// from the audio thread.
TEST_F (ClapThreads, StateLoadWhileAnotherThreadProcesses)
{
    std::vector<uint8_t> states[2];
    {
        Instance source (module, host);
        // Five parameters, all set to 0.3 in the first state and 0.7 in the second.
        const char* ids[] = { "lmfGain", "outputTrim", "hfGain", "drive", "lfStep" };
        for (int k = 0; k < 2; ++k)
        {
            EventList events;
            for (const char* p : ids)
                events.addValue (0, id (p), k == 0 ? 0.3 : 0.7);
            // Flushed while inactive, then saved, giving two states that differ in these five
            // values.
            source.flush (&events, nullptr);
            ASSERT_TRUE (source.save (states[k]));
        }
    }

    Instance plugin (module, host);
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    // Set to false by the main thread to stop the audio loop.
    std::atomic<bool> running{ true };
    // Written by the audio thread, read by the main thread to pace the loads against processing.
    std::atomic<int> blocks{ 0 };
    // Only the audio thread writes it; the main thread reads it after the join.
    std::vector<OutputEvent> received;
    std::thread audio ([&] {
        auto io = programme<float> (2, 256, 48000.0);
        for (int b = 0; running.load(); ++b)
        {
            EventList events;
            // Odd blocks carry host events, even ones none.
            if (b % 2 == 1)
            {
                // The offset moves from block to block, b·37 mod 256: block 3 puts it at 111.
                events.addValue ((uint32_t) (b * 37 % 256), id ("inputTrim"), 0.4 + 0.05 * (b % 5));
                events.addValue (200, id ("hmfGain"), 0.45 + 0.05 * (b % 3));
            }
            OutputEventList out;
            plugin.process (io, 0, 256, true, &events, &out);
            received.insert (received.end(), out.events.begin(), out.events.end());
            ++blocks;
        }
    });
    // 300 loads alternating between the two states while the audio thread runs.
    for (int round = 0; round < 300; ++round)
    {
        ASSERT_TRUE (plugin.load (states[round % 2]));
        // Waits until the audio thread has done round/2 blocks, so loads and processing
        // interleave, about 150 blocks over the 300 rounds.
        while (blocks.load() < round / 2)
            std::this_thread::yield();
    }
    // 20 more blocks after the last load, so anything it left pending has a chance to come out.
    const int target = blocks.load() + 20;
    while (blocks.load() < target)
        std::this_thread::yield();
    running = false;
    // Joined before received and the counters are read.
    audio.join();

    // More than 150 blocks ran while the loads went on.
    EXPECT_GT (blocks.load(), 150);
    EXPECT_TRUE (received.empty()) << received.size() << " output events, the first for parameter " << received[0].param << " = "
                                   << received[0].value;
    // Nothing in the loads or the processing asked the host for a flush.
    EXPECT_EQ (host.flushRequests.load(), 0);
}

//==============================================================================
using ClapSilence = ClapFixture;

namespace
{
/** Programme, then silence: `programmeFrames` of tone and noise, then `silenceFrames` of zeros. */
std::vector<std::vector<float>> programmeThenSilence (uint32_t programmeFrames, uint32_t silenceFrames, double rate)
{
    // The full length is made as programme, then the tail past programmeFrames is zeroed.
    auto io = programme<float> (2, programmeFrames + silenceFrames, rate);
    for (auto& ch : io)
        std::fill (ch.begin() + programmeFrames, ch.end(), 0.0f);
    return io;
}
} // namespace

// Programme, then 3 s of silence: the plug-in reports sleep on at least 90 % of the blocks of the
// silence's second half and marks those blocks' output constant; a host that stops calling it
// there (and feeds zeros) hears the same bits as one that goes on calling, the programme part
// as with sleeping turned off; input or a parameter event wakes it.
TEST_F (ClapSilence, SleepsThroughSilenceAndWakesOnInputAndEvents)
{
    const double rate = 48000.0;
    // One second of programme then three of silence: 192000 frames, exactly 375 blocks of 512.
    const uint32_t block = 512, programmeFrames = 48000, silenceFrames = 3 * 48000;
    const auto input = programmeThenSilence (programmeFrames, silenceFrames, rate);

    // honourSleep decides whether the host stops calling the plug-in once it reports sleep;
    // statuses and masks get one entry per block either way.
    auto render = [&] (bool honourSleep, std::vector<clap_process_status>& statuses, std::vector<uint64_t>& masks, Instance& plugin) {
        auto io = input;
        bool asleep = false;
        // Whole blocks only; 192000 divides by 512, so every frame is covered.
        for (uint32_t pos = 0; pos + block <= io[0].size(); pos += block)
        {
            // A block is silent only if every channel is all zeros.
            bool silent = true;
            for (const auto& ch : io)
                silent = silent && std::all_of (ch.begin() + pos, ch.begin() + pos + block, [] (float x) { return x == 0.0f; });
            if (asleep && silent)
            {
                // The host does not call a sleeping plug-in: its output is silence.
                for (auto& ch : io)
                    std::fill (ch.begin() + pos, ch.begin() + pos + block, 0.0f);
                // A skipped block is recorded as sleeping with both channel bits of the constant
                // mask set.
                statuses.push_back (CLAP_PROCESS_SLEEP);
                masks.push_back (3);
                continue;
            }
            // The host marks its silent input blocks constant.
            plugin.inputConstantMask = silent ? 3 : 0;
            statuses.push_back (plugin.process (io, pos, block, true));
            masks.push_back (plugin.outputConstantMask);
            // Only the honouring host goes to sleep; the other keeps calling and just records the
            // status.
            asleep = honourSleep && statuses.back() == CLAP_PROCESS_SLEEP;
        }
        return io;
    };
    // Two instances, one per host behaviour, so neither run affects the other.
    Instance sleeping (module, host), calledThrough (module, host);
    ASSERT_TRUE (sleeping.activate (rate, block));
    ASSERT_TRUE (calledThrough.activate (rate, block));
    std::vector<clap_process_status> statuses, statusesThrough;
    std::vector<uint64_t> masks, masksThrough;
    const auto honoured = render (true, statuses, masks, sleeping);
    const auto through = render (false, statusesThrough, masksThrough, calledThrough);
    // The host that skips sleeping blocks hears the same bits as the one that calls every block.
    EXPECT_TRUE (honoured == through) << "a host that lets the plug-in sleep hears something else";

    // 120000 / 512 = 234 by integer division, leaving 375 - 234 = 141 blocks in the second half.
    const size_t blocks = statuses.size(), secondHalf = (programmeFrames + silenceFrames / 2) / block;
    size_t sleeps = 0;
    // Uses the calling-through run, where the plug-in itself reported every block's status.
    for (size_t b = secondHalf; b < blocks; ++b)
        sleeps += statusesThrough[b] == CLAP_PROCESS_SLEEP ? 1 : 0;
    RecordProperty ("sleepingBlocksOfTheSilencesSecondHalf", std::to_string (sleeps) + " of " + std::to_string (blocks - secondHalf));
    // At least 0.9·141 = 126.9, truncated to 126 sleeping blocks.
    EXPECT_GE (sleeps, (size_t) (0.9 * (double) (blocks - secondHalf))) << "of " << blocks - secondHalf << " blocks";
    // The 93 whole programme blocks, 48000 / 512 truncated, must process normally and mark nothing
    // constant.
    for (size_t b = 0; b < programmeFrames / block; ++b)
    {
        EXPECT_EQ (statusesThrough[b], CLAP_PROCESS_CONTINUE) << "block " << b;
        EXPECT_EQ (masksThrough[b], 0u) << "block " << b;
    }
    // Every block the plug-in slept on has both channels marked constant.
    for (size_t b = 0; b < blocks; ++b)
        if (statusesThrough[b] == CLAP_PROCESS_SLEEP)
        {
            EXPECT_EQ (masksThrough[b], 3u) << "block " << b;
        }

    // Waking: programme input, then (asleep again) a parameter event.
    ASSERT_EQ (statuses.back(), CLAP_PROCESS_SLEEP);
    // A different seed, so the waking input differs from the programme before.
    auto more = programme<float> (2, block, rate, 7);
    // Input that is not silent wakes the sleeping instance.
    EXPECT_EQ (sleeping.process (more, 0, block, true), CLAP_PROCESS_CONTINUE);
    // Its output is above -40 dB, so the block was processed, not passed as silence.
    EXPECT_GT (rmsDb (more[0], 0), -40.0) << "woken by input";
    std::vector<std::vector<float>> silence;
    clap_process_status status = CLAP_PROCESS_CONTINUE;
    // Up to 400 silent blocks, about 4.3 s, until it sleeps again.
    for (int b = 0; b < 400 && status != CLAP_PROCESS_SLEEP; ++b)
    {
        silence.assign (2, std::vector<float> (block, 0.0f));
        status = sleeping.process (silence, 0, block, true);
    }
    ASSERT_EQ (status, CLAP_PROCESS_SLEEP);
    EventList trim;
    // 0.75 is a trim of 0.75·48 - 24 = +12 dB, sent at sample 0 of a silent block.
    trim.addValue (0, id ("outputTrim"), 0.75);
    silence.assign (2, std::vector<float> (block, 0.0f));
    // The event alone wakes it though the input is silent.
    EXPECT_EQ (sleeping.process (silence, 0, block, true, &trim), CLAP_PROCESS_CONTINUE) << "a parameter event wakes it";
    // The value is applied while waking.
    EXPECT_EQ (sleeping.value (id ("outputTrim")), 0.75);
}

//==============================================================================
// What the host hears of besides values: texts that read differently, and the tail.
using ClapHostNotices = ClapFixture;

// "Step Freq" and "Step Gain" change how the band values read: the host is asked to rescan the
// texts, on its main thread (at once from a flush there, through on_main_thread from process).
TEST_F (ClapHostNotices, StepFlagsRescanTheTexts)
{
    Instance plugin (module, host);
    EventList stepFreq;
    stepFreq.addValue (0, id ("stepFreq"), 0.0); // on by default
    // Flushed while inactive on the main thread, so the rescan is asked for at once.
    plugin.flush (&stepFreq, nullptr);
    EXPECT_TRUE (host.rescanFlagsSeen.load() & CLAP_PARAM_RESCAN_TEXT);

    // Cleared so only the rescan from process counts below.
    host.rescanFlagsSeen = 0;
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    EventList stepGain;
    stepGain.addValue (0, id ("stepGain"), 0.0);
    auto io = programme<float> (2, 256, 48000.0);
    // The change arrives in process, where the rescan cannot be asked for directly.
    plugin.process (io, 0, 256, true, &stepGain);
    // Runs the host's main-loop turn, where the rescan asked for from process is delivered.
    host.fireTimers (plugin.plugin);
    EXPECT_TRUE (host.rescanFlagsSeen.load() & CLAP_PARAM_RESCAN_TEXT);
}

// The tail follows the settings whoever changed them: a state loaded while active (FLTR on
// shortens the tail) is reported from the next process call, which carries no events.
TEST_F (ClapHostNotices, TailChangeReportedWithoutHostEvents)
{
    std::vector<uint8_t> fltrOn;
    {
        Instance source (module, host);
        EventList events;
        events.addValue (0, id ("fltr"), 1.0);
        source.flush (&events, nullptr);
        // A saved state that differs from the defaults only in FLTR.
        ASSERT_TRUE (source.save (fltrOn));
    }
    Instance plugin (module, host);
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    auto io = programme<float> (2, 256, 48000.0);
    // One block first, so the tail at the defaults is already known before the load.
    plugin.process (io, 0, 256, true);
    // Counted after that block, so only the load's effect is measured.
    const int before = host.tailChanges.load();
    // Loaded while active, on the main thread.
    ASSERT_TRUE (plugin.load (fltrOn));
    plugin.process (io, 0, 256, true);
    // Exactly one tail change reported from the first block after the load.
    EXPECT_EQ (host.tailChanges.load(), before + 1);
    EXPECT_LT (plugin.tail->get (plugin.plugin), (uint32_t) (0.1 * 48000.0));
}

//==============================================================================
// The public CLAP validator's checks, each on a fresh instance.
namespace
{
// The name becomes the test's name; run gets the fixture's module and host, and a failed ASSERT
// inside returns only from run.
struct ValidatorCheck
{
    const char* name;
    void (*run) (const ClapModule&, TestHost&);
};

/** Buffers with guard samples on both sides of every channel, for process calls made by hand. */
template <typename Sample>
struct GuardedBuffers
{
    // Guard samples on each side of the block in every channel.
    static constexpr uint32_t guard = 64;
    // Fills the guards and the block at first; a guard sample no longer equal to it was written
    // outside the block.
    static constexpr Sample mark = Sample (-777.0);
    std::vector<std::vector<Sample>> storage;
    std::vector<Sample*> pointers;
    clap_audio_buffer_t buffer{};

    // Each channel holds frames + 128 samples, all set to the mark.
    GuardedBuffers (uint32_t channels, uint32_t frames)
        : storage (channels, std::vector<Sample> (frames + 2 * guard, mark))
    {
        // Each channel pointer starts past the leading guard, so index 0 is the first frame of the
        // block.
        for (auto& ch : storage)
            pointers.push_back (ch.data() + guard);
        buffer.channel_count = channels;
        // The sample width picks data64 or data32; the other stays null from buffer's zero
        // initialisation.
        if constexpr (sizeof (Sample) == 8)
            buffer.data64 = pointers.data();
        else
            buffer.data32 = pointers.data();
    }
    // Indexes within the block, relative to the leading guard.
    Sample& at (uint32_t ch, uint32_t i) { return pointers[ch][i]; }
    // Checks every sample outside [guard, guard + frames); with frames = 0 that is the whole
    // channel.
    bool guardsIntact (uint32_t frames) const
    {
        for (const auto& ch : storage)
            for (size_t i = 0; i < ch.size(); ++i)
                if ((i < guard || i >= guard + frames) && ch[i] != mark)
                    return false;
        return true;
    }
};

template <typename Sample>
void checkBuffersOutOfPlace (const ClapModule& module, TestHost& host)
{
    Instance plugin (module, host);
    ASSERT_TRUE (plugin.activate (44100.0, 1024));
    // 1000 frames, below the 1024 given at activation.
    const uint32_t frames = 1000;
    const auto signal = programme<Sample> (2, frames, 44100.0);
    for (int block = 0; block < 8; ++block)
    {
        // Fresh guarded buffers for each of the eight blocks, so any write outside the block shows
        // in that block.
        GuardedBuffers<Sample> in (2, frames), out (2, frames);
        for (uint32_t ch = 0; ch < 2; ++ch)
            for (uint32_t i = 0; i < frames; ++i)
                in.at (ch, i) = signal[ch][i];
        // A copy that includes the guards, so any write to the input side shows.
        const auto inputBefore = in.storage;
        EXPECT_EQ (plugin.processBuffers (in.buffer, out.buffer, frames), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE (in.storage == inputBefore) << "the input buffers were written";
        EXPECT_TRUE (out.guardsIntact (frames)) << "written outside the block";
        // Every frame of output channel 0 must have been written.
        for (uint32_t i = 0; i < frames; ++i)
            ASSERT_NE (out.at (0, i), GuardedBuffers<Sample>::mark) << "output sample " << i << " not written";
    }
}

template <typename Sample>
void checkDenormalInput (const ClapModule& module, TestHost& host)
{
    Instance plugin (module, host);
    ASSERT_TRUE (plugin.activate (48000.0, 512));
    // Four times the smallest subnormal, itself subnormal for both float and double.
    const Sample tiny = std::numeric_limits<Sample>::denorm_min() * Sample (4);
    for (int block = 0; block < 200; ++block)
    {
        std::vector<std::vector<Sample>> io (2, std::vector<Sample> (512));
        for (uint32_t i = 0; i < 512; ++i)
            io[0][i] = io[1][i] = (i % 2 ? tiny : -tiny) * (block < 100 ? Sample (1) : Sample (i % 3));
        // Any status but CLAP_PROCESS_ERROR; even blocks run in place.
        ASSERT_NE (plugin.process (io, 0, 512, block % 2 == 0), CLAP_PROCESS_ERROR);
        // No NaN, infinity or subnormal leaves the plug-in, even from subnormal input.
        ASSERT_TRUE (finiteAndNormal (io)) << "block " << block;
    }
}

// Each entry becomes one ClapValidator test, run on the fixture's fresh host.
const ValidatorCheck validatorChecks[] = {
    { "DenormalInput32", &checkDenormalInput<float> },
    { "DenormalInput64", &checkDenormalInput<double> },
    { "InputUntouchedOutOfPlaceNoWritePastTheBlock32", &checkBuffersOutOfPlace<float> },
    { "InputUntouchedOutOfPlaceNoWritePastTheBlock64", &checkBuffersOutOfPlace<double> },
    { "InPlaceNoWritePastTheBlock",
      [] (const ClapModule& module, TestHost& host) {
          Instance plugin (module, host);
          // 777 frames at 96 kHz: an odd block size at the maximum given at activation.
          ASSERT_TRUE (plugin.activate (96000.0, 777));
          // The same buffer is passed as both input and output, so the call is in place.
          GuardedBuffers<float> io (2, 777);
          const auto signal = programme<float> (2, 777, 96000.0);
          for (uint32_t ch = 0; ch < 2; ++ch)
              for (uint32_t i = 0; i < 777; ++i)
                  io.at (ch, i) = signal[ch][i];
          for (int block = 0; block < 4; ++block)
              EXPECT_EQ (plugin.processBuffers (io.buffer, io.buffer, 777), CLAP_PROCESS_CONTINUE);
          // After all four passes nothing outside the 777 frames was touched.
          EXPECT_TRUE (io.guardsIntact (777));
      } },
    { "OutputEventsInTimeOrderWithinTheBlock",
      [] (const ClapModule& module, TestHost& host) {
          // Write-backs (Unity > Clip) and host changes together, blocks until the plug-in's
          // changes have come out.
          Instance plugin (module, host);
          ASSERT_TRUE (plugin.activate (48000.0, 128));
          EventList events;
          // Unity > Clip on at sample 3, so the plug-in's own write-backs follow.
          events.addValue (3, vst3Id ("unityToClip"), 1.0);
          // 0.6 is an input trim of 0.6·48 - 24 = +4.8 dB, sent at sample 60.
          events.addValue (60, vst3Id ("inputTrim"), 0.6);
          auto io = programme<float> (2, 128, 48000.0);
          size_t received = 0;
          // Up to 400 blocks, ending at the first block that returns any output events.
          for (int b = 0; b < 400 && received == 0; ++b)
          {
              OutputEventList out;
              // The host's events go with the first block only; later blocks carry only what the
              // plug-in adds.
              plugin.process (io, 0, 128, true, b == 0 ? &events : nullptr, &out);
              for (size_t i = 0; i < out.events.size(); ++i)
              {
                  // Every output event lies inside the 128-frame block.
                  EXPECT_LT (out.events[i].time, 128u);
                  if (i > 0)
                  {
                      // Times never go backwards within a block.
                      EXPECT_GE (out.events[i].time, out.events[i - 1].time);
                  }
              }
              received += out.events.size();
              // 2 ms between blocks gives the write-back, made outside process, time to arrive.
              std::this_thread::sleep_for (std::chrono::milliseconds (2));
          }
          EXPECT_GT (received, 0u);
      } },
    { "ValuesByFlushAndByProcessSoundTheSame",
      [] (const ClapModule& module, TestHost& host) {
          // Fresh instance for each way of giving the same three values.
          auto render = [&] (bool byFlush) {
              Instance plugin (module, host);
              EXPECT_TRUE (plugin.activate (48000.0, 512));
              EventList events;
              events.addValue (0, vst3Id ("lmfGain"), 0.8);
              events.addValue (0, vst3Id ("outputTrim"), 0.4);
              events.addValue (0, vst3Id ("drive"), 0.6);
              if (byFlush)
              {
                  // Active and not processing: an audio-thread call.
                  std::thread ([&] {
                      // Marked as the audio thread while the flush runs, since a flush while
                      // active belongs to it.
                      host.audioThread = std::this_thread::get_id();
                      plugin.flush (&events, nullptr);
                      host.audioThread = std::thread::id();
                  }).join();
              }
              auto io = programme<float> (2, 8192, 48000.0);
              for (uint32_t pos = 0; pos < 8192; pos += 512)
                  plugin.process (io, pos, 512, true, (!byFlush && pos == 0) ? &events : nullptr);
              return io;
          };
          // Both ways give the same bits over 8192 frames.
          EXPECT_TRUE (render (true) == render (false));
      } },
    { "EventsOfAnotherNamespaceIgnored",
      [] (const ClapModule& module, TestHost& host) {
          Instance plugin (module, host);
          ASSERT_TRUE (plugin.activate (48000.0, 256));
          const auto trim = vst3Id ("outputTrim");
          const double before = plugin.value (trim);
          EventList events;
          // Space ID 4242 instead of the core namespace, so the event is not a CLAP parameter
          // change.
          events.addValue (0, trim, 0.9, nullptr, 4242);
          auto io = programme<float> (2, 256, 48000.0);
          EXPECT_EQ (plugin.process (io, 0, 256, true, &events), CLAP_PROCESS_CONTINUE);
          // The value is unchanged after process.
          EXPECT_EQ (plugin.value (trim), before);
          // Deactivated, so the flush below is the inactive-case path.
          plugin.deactivate();
          plugin.flush (&events, nullptr);
          // Unchanged after the flush as well.
          EXPECT_EQ (plugin.value (trim), before);
      } },
    { "IdsWithMoreOrFewerCharactersRefused",
      [] (const ClapModule& module, TestHost& host) {
          const std::string id = module.factory->get_plugin_descriptor (module.factory, 0)->id;
          // An extra character, a trailing space, a trailing dot, one character short and the
          // empty string all get null.
          for (const auto& wrong : { id + "x", id + " ", id + ".", id.substr (0, id.size() - 1), std::string() })
              EXPECT_EQ (module.factory->create_plugin (module.factory, host.clapHost(), wrong.c_str()), nullptr) << "'" << wrong << "'";
      } },
    { "DescriptorConsistent",
      [] (const ClapModule& module, TestHost& host) {
          const auto* d = module.factory->get_plugin_descriptor (module.factory, 0);
          Instance plugin (module, host);
          ASSERT_TRUE (plugin.isValid());
          // The instance's own descriptor must agree with the factory's.
          const auto* own = plugin.plugin->desc;
          ASSERT_NE (own, nullptr);
          // id, name, vendor and version: both non-null, equal and non-empty.
          for (const auto& [a, b] : { std::make_pair (d->id, own->id), std::make_pair (d->name, own->name), std::make_pair (d->vendor, own->vendor), std::make_pair (d->version, own->version) })
          {
              ASSERT_NE (a, nullptr);
              ASSERT_NE (b, nullptr);
              EXPECT_STREQ (a, b);
              EXPECT_GT (std::strlen (a), 0u);
          }
          // url, manual_url, support_url and description may be empty but must not be null.
          for (const char* field : { d->url, d->manual_url, d->support_url, d->description })
              EXPECT_NE (field, nullptr);
          // The same features array pointer, not just equal contents.
          EXPECT_EQ (d->features, own->features);
          ASSERT_NE (d->features, nullptr);
          // At least one feature is listed.
          EXPECT_NE (d->features[0], nullptr);
      } },
    { "BlocksOfUpTo16384Frames",
      [] (const ClapModule& module, TestHost& host) {
          Instance plugin (module, host);
          ASSERT_TRUE (plugin.activate (48000.0, 16384));
          // Maximum, single-frame, maximum again, 3 frames and 9000 frames, on one instance, out
          // of place.
          for (const uint32_t frames : { 16384u, 1u, 16384u, 3u, 9000u })
          {
              auto io = programme<float> (2, frames, 48000.0);
              ASSERT_EQ (plugin.process (io, 0, frames, false), CLAP_PROCESS_CONTINUE) << frames;
              EXPECT_TRUE (finiteAndNormal (io)) << frames;
          }
      } },
    { "RatesFromVeryLowTo768kHzWorkOrAreRefusedAtActivation",
      [] (const ClapModule& module, TestHost& host) {
          std::string refused;
          // Very low, fractional and very high rates; activation may refuse a rate, but an
          // accepted one must process cleanly.
          for (const double rate : { 1000.0, 8000.0, 11025.0, 22050.5, 44100.5, 47999.9, 352800.0, 384000.0, 705600.0, 768000.0 })
          {
              SCOPED_TRACE (rate);
              Instance plugin (module, host);
              // A refused rate is noted and skipped rather than failed.
              if (!plugin.activate (rate, 1024))
              {
                  refused += std::to_string (rate) + " ";
                  continue;
              }
              // Generated at 8000 Hz at least, so at 1000 Hz the 550 Hz right-channel tone is not
              // above half the rate.
              auto io = programme<float> (2, 8192, std::max (rate, 8000.0));
              for (uint32_t pos = 0; pos < 8192; pos += 1024)
                  ASSERT_EQ (plugin.process (io, pos, 1024, true), CLAP_PROCESS_CONTINUE);
              EXPECT_TRUE (finiteAndNormal (io));
          }
          ::testing::Test::RecordProperty ("refusedRates", refused);
      } },
    { "ZeroFrameCallsWithEvents",
      [] (const ClapModule& module, TestHost& host) {
          Instance plugin (module, host);
          ASSERT_TRUE (plugin.activate (48000.0, 256));
          EventList events;
          events.addValue (0, vst3Id ("outputTrim"), 0.25);
          // Zero-frame buffers consist of guards only.
          GuardedBuffers<float> in (2, 0), out (2, 0);
          // A call with no frames but with events must not fail.
          EXPECT_NE (plugin.processBuffers (in.buffer, out.buffer, 0, &events), CLAP_PROCESS_ERROR);
          // The event is applied though no frames were processed.
          EXPECT_EQ (plugin.value (vst3Id ("outputTrim")), 0.25);
          // No sample written, since every sample is a guard.
          EXPECT_TRUE (out.guardsIntact (0));
          auto io = programme<float> (2, 256, 48000.0);
          // A normal block after it still processes cleanly.
          EXPECT_EQ (plugin.process (io, 0, 256, true), CLAP_PROCESS_CONTINUE);
          EXPECT_TRUE (finiteAndNormal (io));
      } },
};
} // namespace

// Parameterised by ValidatorCheck, with the module and host from ClapFixture.
class ClapValidator : public ClapFixture,
                      public ::testing::WithParamInterface<ValidatorCheck>
{
};

TEST_P (ClapValidator, Check)
{
    // Runs the check against the fixture's module and host.
    GetParam().run (module, host);
}

// Each test takes the check's name, such as "DenormalInput32".
INSTANTIATE_TEST_SUITE_P (Clap, ClapValidator, ::testing::ValuesIn (validatorChecks), [] (const auto& info) { return std::string (info.param.name); });
