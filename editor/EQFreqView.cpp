/*
 * Draws an equaliser's response curve on a log-frequency plot running from 20 Hz to 20 kHz, with
 * two analyser spectra, four draggable band nodes, a fading pop-up of band values and an inline
 * text field for typing them. Parameter listeners mark the curves stale. On the message thread an
 * async update recomputes them from the engine; from other threads a flag waits for pollCurves.
 * Paint caches the grid as an image and the stroked curves as paths, each keyed by size and dB
 * scale. A 60 Hz timer fades the pop-up, and updateSpectrum refreshes the smoothed spectra from
 * the processor's pre and post rings on each call.
 */
#include "editor/EQFreqView.h"

#include <numeric>

#include "dsp/EQDesign.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/ParameterEdits.h"

#include <cmath>

namespace oxlade
{
namespace
{
    // Indexed by band 0 to 3. bandParamId picks this table for kind 0, gainIds for kind 1 and qIds
    // for kind 2, then appends "B" when channel 1 is displayed.
    constexpr const char* freqIds[4] = { "lfStep", "lmfFreq", "hmfFreq", "hfStep" };
    constexpr const char* gainIds[4] = { "lfGain", "lmfGain", "hmfGain", "hfGain" };
    // Only bands 1 and 2 have a Q. The null entries make bandParamId return an empty id and
    // bandParam return null.
    constexpr const char* qIds[4] = { nullptr, "lmfQ", "hmfQ", nullptr };
    constexpr juce::uint32 bandColours[4] = { 0xff8866ff, 0xff44aaff, 0xffff8844, 0xffffd24a };
    // Detents for stepped gain. mouseDrag snaps to the nearest one using a strict comparison, so a
    // tie keeps the lower detent: 7.5 dB is 1.5 from both 6 and 9 and snaps to 6.
    constexpr double gainDetents[11] = { -12, -9, -6, -4, -2, 0, 2, 4, 6, 9, 12 };
    /** Node radius at 100 %; nodes grow with the window. */
    constexpr float nodeRadius = 9.0f;
    /** Width of the analyser scale's margin on the right, at 100 %. */
    constexpr float analyserScaleMargin = 34.0f;
    /** Levels the analyser scale labels (dBFS): 0 at the top, -90 at the bottom. */
    constexpr int analyserScaleStep = 15;

    // Maps a band index to its own frequency step table. The band must be 0 to 3, because the
    // index is not checked.
    const StepTable& ownSteps (int band)
    {
        static const StepTable* tables[4] = { &lfSteps, &lmfSteps, &hmfSteps, &hfSteps };
        return *tables[band];
    }

    // High-resolution milliseconds, used for the hover delay, the pop-up hide deadline and the
    // fade step.
    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }
} // namespace

// Spans three decades, from 20 Hz at left to 20 kHz at left + width. For 632 Hz,
// log(31.6)/log(1000) ≈ 0.5, which lands in the middle of the plot.
float EQFreqView::Plot::xOf (double hz) const
{
    return (float) (std::log (hz / 20.0) / std::log (1000.0)) * width + left;
}

// Maps +range to the top, -range to the bottom and 0 dB to the middle. With range 18, +9 dB gives
// (18 - 9) / 36 = 0.25 of the height below the top.
float EQFreqView::Plot::yOf (double db) const
{
    return (float) ((range - db) / (2.0 * range)) * height + top;
}

// Inverse of xOf. Pointer readouts and drags use it to turn a pixel column back into hertz.
double EQFreqView::Plot::frequencyAt (float x) const
{
    return 20.0 * std::pow (1000.0, (double) ((x - left) / width));
}

// Derives the whole layout from the width. The scale s is width/1140, clamped to 0.72..1.45. At
// 1140 px wide, s = 1, left = 50 and the plot width is 1140 - 50 - 34 = 1056.
EQFreqView::Plot EQFreqView::plot() const
{
    Plot p;
    p.s = juce::jlimit (0.72f, 1.45f, (float) getWidth() / 1140.0f);
    p.left = 50.0f * p.s;
    p.top = 8.0f * p.s;
    // The right margin holds the analyser's own dBFS scale (and keeps "20k" inside the view).
    p.width = juce::jmax (1.0f, (float) getWidth() - 50.0f * p.s - analyserScaleMargin * p.s);
    // Leaves 28 px (scaled) below the plot for the frequency labels.
    p.height = juce::jmax (1.0f, (float) getHeight() - 28.0f * p.s);
    p.textHeight = juce::jlimit (9.0f, 18.0f, 12.0f * p.s);
    // The range is 1.5 times the selected scale, so the outer grid lines at ±dbScale sit a sixth
    // of the height in from the edges. For dbScale 12: (18 - 12) / 36 = 1/6.
    p.range = dbScale == 3 ? 4.5f : (dbScale == 6 ? 9.0f : 18.0f);
    return p;
}

//==============================================================================
EQFreqView::EQFreqView (OxladeEQProcessor& p)
    : processor (p)
{
    // Opaque is correct because paint covers the whole bounds with the static-layer image before
    // anything else.
    setOpaque (true);
    // numPoints frequencies spaced evenly in log: i = 0 gives 20 Hz and i = numPoints - 1 gives 20
    // kHz. The curves and their paths share this grid.
    for (int i = 0; i < numPoints; ++i)
        grid[(size_t) i] = 20.0 * std::pow (1000.0, i / (double) (numPoints - 1));
    // One FFT per order from 11 to maxOrder, stored at index order - 11. setFftOrder clamps to the
    // same range, so that index is always valid.
    for (int order = 11; order <= maxOrder; ++order)
        ffts[(size_t) (order - 11)] = std::make_unique<juce::dsp::FFT> (order);
    // Sized once for the largest order. The buffer holds 2n floats because JUCE's frequency-only
    // transform works in place over twice the size.
    window.resize ((size_t) 1 << maxOrder);
    fftBuffer.resize ((size_t) 2 << maxOrder);
    // Each spectrum holds n/2 + 1 bins for the largest order and starts at the -120 dB floor.
    for (auto& s : spectra)
        s.assign (((size_t) 1 << (maxOrder - 1)) + 1, -120.0f);
    spectrumPoints.reserve (4096);

    // Every parameter that can change the curve or the labels. The destructor must remove exactly
    // the same list.
    for (auto* id : { "lfStep", "lfGain", "lfShelf", "lmfFreq", "lmfGain", "hmfFreq", "hmfGain", "hfStep", "hfGain", "hfShelf", "eqOn", "styleA", "fltr", "contQ", "lmfQ", "hmfQ", "lfStepB", "lfGainB", "lfShelfB", "lmfFreqB", "lmfGainB", "lmfQB", "hmfFreqB", "hmfGainB", "hmfQB", "hfStepB", "hfGainB", "hfShelfB", "eqOnB", "stereoLink", "analogExpansion" })
        processor.parameters.addParameterListener (id, this);

    linked = paramValue ("stereoLink") > 0.5f;
    // The analyser cycle is restored from the processor's UI state and clamped to 0..2 in case a
    // stored value is out of range.
    cycleState = juce::jlimit (0, 2, processor.ui.uiFftViewCycle.load());
    singleCurve = linked;
    // Builds the window, windowSum and binWidth before the first spectrum update.
    setFftOrder (12);
    recomputeCurves();
    relabel();
}

EQFreqView::~EQFreqView()
{
    for (auto* id : { "lfStep", "lfGain", "lfShelf", "lmfFreq", "lmfGain", "hmfFreq", "hmfGain", "hfStep", "hfGain", "hfShelf", "eqOn", "styleA", "fltr", "contQ", "lmfQ", "hmfQ", "lfStepB", "lfGainB", "lfShelfB", "lmfFreqB", "lmfGainB", "lmfQB", "hmfFreqB", "hmfGainB", "hmfQB", "hfStepB", "hfGainB", "hfShelfB", "eqOnB", "stereoLink", "analogExpansion" })
        processor.parameters.removeParameterListener (id, this);
    // Pending async updates and timer ticks are stopped before members go away. The dismisser was
    // built around the editor, so it is released first.
    cancelPendingUpdate();
    stopTimer();
    inlineDismisser.reset();
    inlineEditor.reset();
}

// An id with no parameter, including the empty id for a band without Q, reads as 0.
float EQFreqView::paramValue (const juce::String& id) const
{
    if (auto* v = processor.parameters.getRawParameterValue (id))
        return v->load();
    return 0.0f;
}

// For example, band 2 with kind 1 gives "hmfGain" on channel 0 and "hmfGainB" on channel 1. Kind 2
// on band 0 or 3 gives an empty string.
juce::String EQFreqView::bandParamId (int band, int kind) const
{
    const char* base = kind == 0 ? freqIds[band] : (kind == 1 ? gainIds[band] : qIds[band]);
    if (base == nullptr)
        return {};
    return displayedChannel == 1 ? juce::String (base) + "B" : juce::String (base);
}

juce::RangedAudioParameter* EQFreqView::bandParam (int band, int kind) const
{
    const auto id = bandParamId (band, kind);
    return id.isEmpty() ? nullptr : processor.parameters.getParameter (id);
}

// Converts a plain value to the parameter's normalised range and notifies the host. A null
// parameter is ignored.
void EQFreqView::setParam (juce::RangedAudioParameter* p, double value)
{
    if (p != nullptr)
        p->setValueNotifyingHost (p->convertTo0to1 ((float) value));
}

// Listeners may fire on any thread. On the message thread an async update coalesces bursts of
// changes; elsewhere only a flag is set, which pollCurves picks up.
void EQFreqView::parameterChanged (const juce::String&, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
    else
        curvesPending.store (true);
}

// Runs handleAsyncUpdate directly, which repaints, so it belongs on the message thread. The flag
// is cleared before recomputing.
void EQFreqView::pollCurves()
{
    // The processor redesigns bands changed on other threads in its own deferred update; the
    // curve waits for that so it never shows the records from before the change.
    if (curvesPending.load() && processor.pendingUpdates.load() == 0)
    {
        curvesPending.store (false);
        handleAsyncUpdate();
    }
}

void EQFreqView::handleAsyncUpdate()
{
    recomputeCurves();
    repaint();
}

// curves[0] is the displayed channel. curves[1], the other channel, is refreshed only when two
// curves are shown. The fltr response is summed onto both arrays on the same grid, using 48 kHz
// when the filter has no sample rate yet.
void EQFreqView::recomputeCurves()
{
    curvesDirty = true;
    // The engine's own records: analog spread, bypass flags and EQ-in states included.
    const auto& eq = processor.getEqEngine();
    eq.getMagnitudeResponseDb (curves[0].data(), grid.data(), numPoints, displayedChannel);
    if (!singleCurve)
        eq.getMagnitudeResponseDb (curves[1].data(), grid.data(), numPoints, 1 - displayedChannel);
    if (paramValue ("fltr") > 0.5f)
    {
        const auto& fltr = processor.getFltr();
        double rate = fltr.getSampleRate();
        // The negated test also catches NaN as well as zero and negative rates.
        if (!(rate > 0.0))
            rate = 48000.0;
        for (int i = 0; i < numPoints; ++i)
        {
            const float db = (float) fltrResponseDb (fltr.getDesign(), grid[(size_t) i], rate);
            curves[0][(size_t) i] += db;
            curves[1][(size_t) i] += db;
        }
    }
}

// single forces channel 0. The inline editor closes first because bandParam reads
// displayedChannel, so a typed value must be committed before the channel switches.
void EQFreqView::setDisplayedChannel (int channel, bool single)
{
    channel = single ? 0 : juce::jlimit (0, 1, channel);
    if (channel == displayedChannel && single == singleCurve)
        return;
    closeInlineEditor (true); // into the channel it was typed for
    displayedChannel = channel;
    singleCurve = single;
    triggerAsyncUpdate();
}

// Returns the analyser label and the channel code stored into analyserChannelMode, where 2 means
// the sum. Linked: cycle 0 is the sum, 1 is L or M and 2 is R or S. Unlinked: cycle 1 is the sum,
// otherwise the edited channel. In M/S, M carries code 1 and S carries 0; for example, linked M/S
// with cycle 2 gives {"S", 0}.
std::pair<juce::String, int> EQFreqView::analyserSource (bool mono, bool ms, bool linked, int editedChannel, int cycle)
{
    const juce::String sum = ms ? "M+S" : "L+R";
    if (mono)
        return { "Mono", 0 };
    if (linked)
    {
        if (cycle == 1)
            return ms ? std::pair<juce::String, int>{ "M", 1 } : std::pair<juce::String, int>{ "L", 0 };
        if (cycle == 2)
            return ms ? std::pair<juce::String, int>{ "S", 0 } : std::pair<juce::String, int>{ "R", 1 };
        return { sum, 2 };
    }
    if (cycle == 1)
        return { sum, 2 };
    const int c = juce::jlimit (0, 1, editedChannel);
    if (ms)
        return { c == 0 ? "S" : "M", c };
    return { c == 0 ? "L" : "R", c };
}

// A new analyser source clears the smoothed spectra, so averages from the old source do not blend
// into the new one.
void EQFreqView::relabel()
{
    const auto [label, source] = analyserSource (mono, msMode, linked, editedChannel, cycleState);
    processor.analyserChannelMode.store (source);
    if (label != sourceLabel)
    {
        sourceLabel = label;
        resetSpectra();
    }
    juce::String edit;
    if (mono)
        edit = "Mono";
    else if (linked)
        edit = msMode ? "M&S" : "L&R";
    else
        edit = msMode ? (editedChannel == 0 ? "S" : "M") : (editedChannel == 0 ? "L" : "R");
    if (edit != editLabel)
    {
        editLabel = edit;
        repaint();
    }
}

// The cycle means different things linked (three states) and unlinked (two), so it restarts at 0
// when either the mode or the link changes.
void EQFreqView::setChannelState (bool isMono, bool ms, bool isLinked, int edited)
{
    if (ms != msMode || isLinked != linked)
        cycleState = 0;
    const bool changed = isMono != mono || ms != msMode || isLinked != linked || edited != editedChannel;
    mono = isMono;
    msMode = ms;
    linked = isLinked;
    editedChannel = juce::jlimit (0, 1, edited);
    if (changed)
    {
        relabel();
        repaint();
    }
}

// -120 dB is the floor that updateSpectrum clamps to, so reset spectra draw as silence.
void EQFreqView::resetSpectra()
{
    for (auto& s : spectra)
        std::fill (s.begin(), s.end(), -120.0f);
}

// Turning the analyser on rebuilds the window and binWidth for the current host rate. Turning it
// off clears the spectra, so stale shapes do not reappear.
void EQFreqView::setFftEnabled (bool on)
{
    if (on == fftEnabled)
        return;
    fftEnabled = on;
    if (on)
        setFftOrder (fftOrder);
    else
        resetSpectra();
    repaint();
}

// With n = 4096 at 48 kHz, binWidth is 11.72 Hz. The spectra reset only when the order actually
// changes, because bin k then stands for a different frequency.
void EQFreqView::setFftOrder (int order)
{
    order = juce::jlimit (11, maxOrder, order);
    const bool changed = order != fftOrder;
    fftOrder = order;
    const int n = 1 << order;
    double rate = processor.getHostSampleRate();
    if (!(rate > 0.0))
        rate = 48000.0;
    binWidth = rate / n;
    // A Hann window that is 0 at both ends and 1 at the centre. Dividing by n - 1 makes it
    // symmetric.
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5f * (1.0f - (float) std::cos (juce::MathConstants<double>::twoPi * i / (n - 1)));
    windowSum = std::accumulate (window.begin(), window.begin() + n, 0.0f);
    if (changed)
        resetSpectra();
}

void EQFreqView::setOctaveSlope (float dbPerOctave)
{
    if (octaveSlope != dbPerOctave)
    {
        octaveSlope = dbPerOctave;
        repaint();
    }
}

// Only 3 and 6 are accepted; any other value becomes 12.
void EQFreqView::setDbScale (int db)
{
    db = db == 3 || db == 6 ? db : 12;
    if (db != dbScale)
    {
        dbScale = db;
        repaint();
    }
}

// For each ring: copy the latest n samples, window them, zero the upper half, transform, convert
// to dBFS and smooth. binWidth follows any change in the host rate. Only the plot area is
// repainted.
void EQFreqView::updateSpectrum()
{
    if (!fftEnabled)
        return;
    const int n = 1 << fftOrder;
    double rate = processor.getHostSampleRate();
    if (rate > 0.0 && std::abs (rate / n - binWidth) > 1e-9)
        binWidth = rate / n;
    auto& fft = *ffts[(size_t) (fftOrder - 11)];
    // A sine of full scale reads 0 dBFS: the magnitude over the window's sum, twice (one side).
    const float norm = 2.0f / juce::jmax (1.0f, windowSum);
    const AnalyserRing* rings[2] = { &processor.analyserFifoPre, &processor.analyserFifoPost };
    for (int which = 0; which < 2; ++which)
    {
        // The rings are read without a lock; a read may straddle a write (a visual aid only).
        rings[which]->copyLatest (fftBuffer.data(), n);
        juce::FloatVectorOperations::multiply (fftBuffer.data(), window.data(), n);
        // The transform works over 2n floats, and the upper half may still hold the previous
        // call's output.
        std::fill (fftBuffer.begin() + n, fftBuffer.begin() + 2 * n, 0.0f);
        fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), true);
        auto& s = spectra[(size_t) which];
        for (int k = 0; k <= n / 2; ++k)
        {
            // The 1e-7 floor keeps log10 finite (-140 dB) before the clamp to -120..0.
            float level = 20.0f * std::log10 (juce::jmax (1.0e-7f, fftBuffer[(size_t) k] * norm));
            level = std::isfinite (level) ? juce::jlimit (-120.0f, 0.0f, level) : -120.0f;
            // A one-pole smoother that moves 20 % of the way to each new reading. A jump from -120
            // to 0 reads -96 after one call and about -13 after ten.
            s[(size_t) k] += 0.2f * (level - s[(size_t) k]);
        }
    }
    const auto p = plot();
    // Expanded by 2 px so lines stroked on the plot edge are repainted too.
    repaint (juce::Rectangle<float> (p.left, p.top, p.width, p.height).getSmallestIntegerContainer().expanded (2));
}

//==============================================================================
double EQFreqView::nodeFrequency (int band) const
{
    // During a drag the node follows dragFreq, which mouseDrag keeps at the value in force.
    if (dragBand == band)
        return dragFreq;
    return parameterFrequency (band);
}

// Style 1 shows the LMF band, and style 2 the HMF band, on the styleASteps scale, mapped from that
// band's own steps. Other bands and styles use the stored value unchanged.
double EQFreqView::parameterFrequency (int band) const
{
    double f = paramValue (bandParamId (band, 0));
    const int style = juce::jlimit (0, 2, juce::roundToInt (paramValue ("styleA")));
    if (band == 1 && style == 1)
        f = mapStyleFrequency (f, lmfSteps, styleASteps);
    else if (band == 2 && style == 2)
        f = mapStyleFrequency (f, hmfSteps, styleASteps);
    return f;
}

// Like nodeFrequency: the drag value while dragging, otherwise the gain parameter.
double EQFreqView::nodeGain (int band) const
{
    if (dragBand == band)
        return dragGain;
    return paramValue (bandParamId (band, 1));
}

juce::Point<float> EQFreqView::nodePosition (int band) const
{
    const auto p = plot();
    return { p.xOf (nodeFrequency (band)), p.yOf (nodeGain (band)) };
}

// Flags are stored two per band, at 2 * band + channel; band 2 on channel 1 is index 5. A single
// curve always uses channel 0.
bool EQFreqView::isNodeBypassed (int band) const
{
    const int channel = singleCurve ? 0 : displayedChannel;
    return processor.bandGainBypassed[(size_t) (2 * band + channel)].load();
}

// Searches from band 3 down, so where nodes overlap the one painted last (on top) wins. The hit
// radius is the scaled node radius plus 2 px.
int EQFreqView::nodeAt (juce::Point<float> pos) const
{
    for (int b = 3; b >= 0; --b)
        if (nodePosition (b).getDistanceFrom (pos) <= nodeRadius * plot().s + 2.0f)
            return b;
    return -1;
}

// hz is in displayed terms. With stepFreq on, the nearest of the first 7 display steps by log
// distance is found, and the own table's entry at the same index is written. Otherwise a styled
// band is mapped back from styleASteps to its own scale.
void EQFreqView::setBandFrequencyFromDisplay (int band, double hz)
{
    const int style = juce::jlimit (0, 2, juce::roundToInt (paramValue ("styleA")));
    const bool styled = (band == 1 && style == 1) || (band == 2 && style == 2);
    const auto& own = ownSteps (band);
    const auto& display = styled ? styleASteps : own;
    double value = hz;
    if (paramValue ("stepFreq") > 0.5f)
    {
        int best = 0;
        for (int i = 1; i < 7; ++i)
            if (std::abs (std::log (hz / display[(size_t) i])) < std::abs (std::log (hz / display[(size_t) best])))
                best = i;
        value = own[(size_t) best];
    }
    else if (styled)
        value = mapStyleFrequency (hz, styleASteps, own);
    setParam (bandParam (band, 0), value);
}

// Gives "0dB", "+12dB" or "-4.5dB". Whole values drop the decimal.
juce::String EQFreqView::dbLabel (double db)
{
    if (db == 0.0)
        return "0dB";
    const double m = std::abs (db);
    const auto number = std::abs (m - std::round (m)) < 1e-9 ? juce::String ((int) std::round (m)) : juce::String (m, 1);
    return (db > 0.0 ? "+" : "-") + number + "dB";
}

//==============================================================================
void EQFreqView::paintStaticLayer (juce::Graphics& g, const Plot& p)
{
    // Drawn in logical coordinates; the caller's transform scales it to physical pixels.
    g.fillAll (juce::Colour (0xff0a0a0a));
    g.setColour (juce::Colour (0xff5c5f6d));
    g.fillRect (0, 0, getWidth(), 1);
    g.setFont (CustomLookAndFeel::regularFontFor (*this, p.textHeight));
    const float right = p.left + p.width, bottom = p.top + p.height;

    // dB grid.
    const double a = dbScale;
    // Five lines at ±a, ±a/2 and 0, with the 0 line drawn brighter.
    for (double db : { -a, -a / 2.0, 0.0, a / 2.0, a })
    {
        const float y = p.yOf (db);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (db == 0.0 ? 0x44 : 0x22)));
        g.drawHorizontalLine (juce::roundToInt (y), p.left, right);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
        const float h = std::floor (1.35f * p.textHeight);
        g.drawText (dbLabel (db), juce::Rectangle<float> (2.0f, y - h / 2.0f, p.left - 4.0f, h), juce::Justification::centredRight, false);
    }

    // Frequency grid.
    const double lines[10] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    const char* names[10] = { "20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k" };
    for (int i = 0; i < 10; ++i)
    {
        const float x = p.xOf (lines[i]);
        // Skips any label that rounding would push past the plot edges.
        if (x < p.left - 1.0f || x > right + 1.0f)
            continue;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x22));
        g.drawVerticalLine (juce::roundToInt (x), p.top, bottom);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x88));
        g.drawText (names[i], juce::Rectangle<float> (36.0f * p.s, p.textHeight).withCentre ({ x, bottom + 3.0f * p.s + p.textHeight / 2.0f }), juce::Justification::centred, false);
    }

    // The analyser's own scale on the right, in its colour: dBFS, 0 at the top, -90 at the
    // bottom (a full-scale sine reaches the top), labels every 15 dB above the bottom row.
    g.setColour (juce::Colour (0xff00ccff).withAlpha ((juce::uint8) 0x88));
    const float h = std::floor (1.35f * p.textHeight);
    // Labels 0, -15, …, -75. The loop stops before -90, leaving the bottom row free. For -45, y =
    // top + 0.5 × height.
    for (int db = 0; db > -90; db -= analyserScaleStep)
    {
        const float y = p.top - (float) db / 90.0f * p.height;
        g.drawHorizontalLine (juce::roundToInt (y), right, right + 3.0f * p.s);
        g.drawText (juce::String (db), juce::Rectangle<float> (right + 4.0f * p.s, y - h / 2.0f, (float) getWidth() - right - 5.0f * p.s, h), juce::Justification::centredLeft, false);
    }
    // The unit title sits half a line below the top, between the 0 and -15 labels.
    g.drawText ("dBFS", juce::Rectangle<float> (right + 2.0f * p.s, p.top + 0.5f * h, (float) getWidth() - right - 2.0f * p.s, h), juce::Justification::centredLeft, false);
}

// Empty outside the plot, which callers treat as "no readout". The dBFS value is linear in y: 0 at
// the top, -90 at the bottom.
juce::String EQFreqView::pointerReadout (juce::Point<float> position) const
{
    // The frequency and the EQ gain under the pointer, and the analyser level there.
    const auto p = plot();
    if (!juce::Rectangle<float> (p.left, p.top, p.width, p.height).contains (position))
        return {};
    const double f = p.frequencyAt (position.x);
    // Inverse of yOf. With range 18, a pointer a quarter of the way down reads 18 - 0.25 × 36 = +9
    // dB.
    const double db = p.range - (position.y - p.top) / p.height * 2.0 * p.range;
    const auto freq = f >= 1000.0 ? juce::String (f / 1000.0, 2) + " kHz" : juce::String (juce::roundToInt (f)) + " Hz";
    auto text = freq + "  " + (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
    if (fftEnabled)
        text << "  |  " << juce::String (-90.0 * (position.y - p.top) / p.height, 1) << " dBFS";
    return text;
}

// Placed up and to the right of the pointer. It flips left if it would cross the right edge, drops
// below if it would rise above the top, and is finally constrained to the plot.
juce::Rectangle<float> EQFreqView::pointerReadoutBox (juce::Point<float> position) const
{
    const auto text = pointerReadout (position);
    if (text.isEmpty())
        return {};
    const auto p = plot();
    const auto font = CustomLookAndFeel::regularFontFor (*this, p.textHeight);
    const float w = font.getStringWidthFloat (text) + 10.0f * p.s, h = p.textHeight + 6.0f * p.s;
    // Beside the pointer, up and to the right, kept inside the plot.
    auto box = juce::Rectangle<float> (position.x + 12.0f * p.s, position.y - 12.0f * p.s - h, w, h);
    const juce::Rectangle<float> area (p.left, p.top, p.width, p.height);
    if (box.getRight() > area.getRight())
        box.setX (position.x - 12.0f * p.s - w);
    if (box.getY() < area.getY())
        box.setY (position.y + 12.0f * p.s);
    return box.constrainedWithin (area);
}

// Paints, in order: static layer, spectra, FFT label, curves and nodes, pop-up, pointer readout,
// EDIT label. fftBox and popupArea are recorded here, and the mouse handlers hit-test those
// recorded values.
void EQFreqView::paint (juce::Graphics& g)
{
    const auto p = plot();
    // Background, grid and labels change only with the size and the dB scale: drawn once into an
    // image at the display's pixel scale, then blitted.
    const float pixelScale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // The image is rebuilt when the size, the dB scale or the display's pixel scale changes.
    if (!staticLayer.isValid() || staticKey != juce::Point<int> (getWidth(), getHeight()) || staticScale != dbScale || staticPixelScale != pixelScale)
    {
        // Sized in physical pixels so grid text stays sharp on high-density displays. drawImage
        // scales it back to local bounds.
        staticLayer = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelScale)), juce::jmax (1, juce::roundToInt ((float) getHeight() * pixelScale)), false);
        juce::Graphics sg (staticLayer);
        sg.addTransform (juce::AffineTransform::scale (pixelScale));
        paintStaticLayer (sg, p);
        staticKey = { getWidth(), getHeight() };
        staticScale = dbScale;
        staticPixelScale = pixelScale;
    }
    g.drawImage (staticLayer, getLocalBounds().toFloat());

    const auto font = CustomLookAndFeel::regularFontFor (*this, p.textHeight);
    g.setFont (font);
    const float right = p.left + p.width, bottom = p.top + p.height;

    // Analyser.
    if (fftEnabled)
    {
        paintSpectrum (g, p, 0, juce::Colour (0x1800aaff), juce::Colour (0x6600ccff));
        paintSpectrum (g, p, 1, juce::Colour (0x18ff8800), juce::Colour (0x60ff9900));
        const juce::String text = "FFT: " + sourceLabel;
        const float w = 12.0f * p.s + font.getStringWidthFloat (text), h = 5.0f * p.s + p.textHeight;
        // Kept for mouseMove and mouseDown. It is emptied when the analyser is off, so clicks
        // there fall through to the nodes.
        fftBox = { right - 5.0f * p.s - w, bottom - 5.0f * p.s - h, w, h };
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (fftBoxHovered ? 0xcc : 0x88)));
        g.drawRoundedRectangle (fftBox, 4.0f * p.s, 1.0f);
        g.drawText (text, fftBox, juce::Justification::centred, false);
    }
    else
        fftBox = {};

    // Curves and nodes, clipped to the plot.
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<float> (p.left, p.top, p.width, p.height).getSmallestIntegerContainer());
        // The cached outlines are reused unless the size or scale differs from when they were
        // stroked, or recomputeCurves marked them dirty.
        if (curveKey != juce::Point<int> (getWidth(), getHeight()) || curveScale != dbScale || curvesDirty)
        {
            // Stroking 512 points is the costly part of a curve; the outlines are kept until the
            // curves, the size or the scale change, and only filled on each paint.
            auto curvePath = [&] (const std::array<float, numPoints>& c) {
                juce::Path path;
                path.preallocateSpace (3 * numPoints);
                bool started = false;
                for (int i = 0; i < numPoints; ++i)
                {
                    const float x = p.xOf (grid[(size_t) i]);
                    // Points outside the plot are skipped. The sub-path starts at the first
                    // visible point.
                    if (x < p.left || x > right)
                        continue;
                    const float y = p.yOf (c[(size_t) i]);
                    if (!started)
                        path.startNewSubPath (x, y);
                    else
                        path.lineTo (x, y);
                    started = true;
                }
                return path;
            };
            strokedCurves[0].clear();
            strokedCurves[1].clear();
            // The displayed channel is stroked thicker with curved joins. The other channel is
            // thinner and is filled at 28 % alpha behind it.
            juce::PathStrokeType (1.8f, juce::PathStrokeType::curved).createStrokedPath (strokedCurves[0], curvePath (curves[0]));
            if (!singleCurve)
                juce::PathStrokeType (1.4f).createStrokedPath (strokedCurves[1], curvePath (curves[1]));
            curveKey = { getWidth(), getHeight() };
            curveScale = dbScale;
            curvesDirty = false;
        }
        if (!singleCurve)
        {
            g.setColour (juce::Colour (0xff2f9fe0).withAlpha (0.28f));
            g.fillPath (strokedCurves[1]);
        }
        g.setColour (juce::Colour (0xff2f9fe0));
        g.fillPath (strokedCurves[0]);

        // Drawn from band 0 to band 3, so later bands lie on top, matching nodeAt's search order.
        for (int b = 0; b < 4; ++b)
        {
            const auto pos = nodePosition (b);
            const juce::Colour colour (bandColours[b]);
            const bool faint = isNodeBypassed (b);
            const auto outline = faint ? colour.withAlpha (0.35f) : colour;
            const float radius = nodeRadius * p.s;
            // A halo of 1.5 times the node's diameter marks the hovered or dragged node.
            if (b == hoverBand || b == dragBand)
            {
                g.setColour (outline.withAlpha (0.28f));
                g.fillEllipse (juce::Rectangle<float> (3.0f * radius, 3.0f * radius).withCentre (pos));
            }
            g.setColour (colour.withAlpha (faint ? 0.2f : 0.85f));
            g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (pos));
            g.setColour (outline);
            g.drawEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (pos), 1.5f * juce::jmax (1.0f, p.s));
        }
    }

    paintPopup (g, p);

    // The box and the text are recomputed from the same mousePos, so they agree.
    if (showsPointerReadout())
        if (const auto box = pointerReadoutBox (mousePos); !box.isEmpty())
        {
            g.setColour (juce::Colour (0xff0a0a0a).withAlpha (0.85f));
            g.fillRoundedRectangle (box, 3.0f * p.s);
            g.setColour (juce::Colour (0xfff0f0f0).withAlpha (0.9f));
            g.drawText (pointerReadout (mousePos), box, juce::Justification::centred, false);
        }

    // "EDIT: " box.
    const juce::String edit = "EDIT: " + editLabel;
    // The edit label sits in the top-right corner of the plot, mirroring the FFT box at the bottom
    // right.
    const float w = 12.0f * p.s + font.getStringWidthFloat (edit), h = 5.0f * p.s + p.textHeight;
    const juce::Rectangle<float> box (right - 5.0f * p.s - w, p.top + 5.0f * p.s, w, h);
    g.setColour (juce::Colour (0xffda2c35).withAlpha (0.9f));
    g.drawRoundedRectangle (box, 4.0f * p.s, 1.0f);
    g.setColour (juce::Colour (0xfff0f0f0));
    g.drawText (edit, box, juce::Justification::centred, false);
}

// Skips bin 0 and draws bins between 20 Hz and 22 kHz. octaveSlope tilts the spectrum around 1
// kHz: at 4.5 dB per octave, 4 kHz gains +9 dB. 0 dBFS maps to the top and -90 to the bottom.
void EQFreqView::paintSpectrum (juce::Graphics& g, const Plot& p, int which, juce::Colour fill, juce::Colour line)
{
    const auto& s = spectra[(size_t) which];
    const int n = 1 << fftOrder;
    const float right = p.left + p.width, bottom = p.top + p.height;
    // One point per bin where bins are sparse, the loudest bin of each pixel column where they
    // crowd (the upper octaves hold most of the bins): the shape is the same, the path short.
    spectrumPoints.clear();
    int column = std::numeric_limits<int>::min();
    for (int k = 1; k <= n / 2; ++k)
    {
        const double f = k * binWidth;
        if (f < 20.0)
            continue;
        if (f > 22000.0)
            break;
        const float x = p.xOf (f);
        if (x < p.left || x > right)
            continue;
        float v = s[(size_t) k];
        if (octaveSlope != 0.0f)
            v += octaveSlope * (float) std::log2 (f / 1000.0);
        // Levels above 0 are pinned to the top and levels below -90 to the bottom. -45 dBFS lands
        // at half height.
        const float y = p.top + juce::jmin (juce::jmax (-v, 0.0f), 90.0f) / 90.0f * p.height;
        const int col = (int) std::floor (x);
        // Bins in the same pixel column collapse to the smallest y, which is the loudest level.
        if (col == column && !spectrumPoints.empty())
        {
            auto& last = spectrumPoints.back();
            last.y = juce::jmin (last.y, y);
        }
        else
            spectrumPoints.push_back ({ x, y });
        column = col;
    }
    // A path needs at least two points; with fewer, nothing is drawn.
    if (spectrumPoints.size() < 2)
        return;
    linePath.clear();
    linePath.preallocateSpace ((int) spectrumPoints.size() * 3 + 8);
    linePath.startNewSubPath (spectrumPoints.front());
    for (size_t i = 1; i < spectrumPoints.size(); ++i)
        linePath.lineTo (spectrumPoints[i]);
    // The fill is the line closed down to the plot bottom. The outline alone is stroked on top.
    fillPath = linePath;
    fillPath.lineTo (spectrumPoints.back().x, bottom);
    fillPath.lineTo (spectrumPoints.front().x, bottom);
    fillPath.closeSubPath();
    g.setColour (fill);
    g.fillPath (fillPath);
    g.setColour (line);
    g.strokePath (linePath, juce::PathStrokeType (1.0f));
}

//==============================================================================
bool EQFreqView::showsQ (int band) const
{
    // Only the two mid bands, and only while contQ is on.
    return (band == 1 || band == 2) && paramValue ("contQ") > 0.5f;
}

int EQFreqView::popupRows (int band) const
{
    return showsQ (band) ? 3 : 2;
}

// Frequency at or above 1 kHz is shown in kHz with three decimals (1500 → "1.500 kHz"), below that
// as rounded hertz. Q has two decimals; gain is signed ("+3.00 dB").
juce::String EQFreqView::popupValueText (int band, int kind) const
{
    if (kind == 0)
    {
        const double f = nodeFrequency (band);
        return f >= 1000.0 ? juce::String (f / 1000.0, 3) + " kHz" : juce::String ((int) std::lround (f)) + " Hz";
    }
    if (kind == 2)
        return juce::String (paramValue (bandParamId (band, 2)), 2);
    const double g = nodeGain (band);
    return (g >= 0.0 ? "+" : "") + juce::String (g, 2) + " dB";
}

// Placed right of the node when the node is in the left half, and below it when it is in the upper
// half, then kept 8 px (scaled) inside the plot. The jmax lets the top-left limit win when the
// plot is smaller than the pop-up.
juce::Rectangle<float> EQFreqView::popupRect (const Plot& p, int band, int rows) const
{
    const float w = juce::jmin (juce::jmax (142.0f * p.s, 132.0f), 178.0f);
    const float h = 17.0f * p.s * (float) rows + 12.0f * p.s;
    const auto node = nodePosition (band);
    float x = node.x < p.left + p.width / 2.0f ? node.x + 22.0f * p.s : node.x - 22.0f * p.s - w;
    float y = node.y < p.top + p.height / 2.0f ? node.y + 22.0f * p.s : node.y - 22.0f * p.s - h;
    const float m = 8.0f * p.s;
    x = juce::jlimit (p.left + m, juce::jmax (p.left + m, p.left + p.width - m - w), x);
    y = juce::jlimit (p.top + m, juce::jmax (p.top + m, p.top + p.height - m - h), y);
    return { x, y, w, h };
}

// Records popupArea, the row areas and the row kinds, which mouseDoubleClick and openInlineEditor
// read. Rows are Freq, then Q when shown, then Gain. Unused rows get kind -1.
void EQFreqView::paintPopup (juce::Graphics& g, const Plot& p)
{
    // Emptied when hidden, so hit tests in the mouse handlers ignore it.
    if (popupBand < 0 || popupOpacity <= 0.01f)
    {
        popupArea = {};
        return;
    }
    const int band = popupBand, rows = popupRows (band);
    popupArea = popupRect (p, band, rows);
    const float o = popupOpacity;
    const juce::Colour colour (bandColours[band]);
    g.setColour (juce::Colour (0xff0a0a0a).withAlpha (0.92f * o));
    g.fillRoundedRectangle (popupArea, 3.0f * p.s);
    g.setColour (colour.withAlpha (0.85f * o));
    g.drawRoundedRectangle (popupArea, 3.0f * p.s, 1.0f);
    g.setColour (colour.withAlpha (0.9f * o));
    g.fillRect (popupArea.withWidth (3.0f * p.s));

    g.setFont (CustomLookAndFeel::regularFontFor (*this, p.textHeight));
    const int kinds[3] = { 0, rows == 3 ? 2 : 1, 1 };
    const char* labels[3] = { "Freq:", "Q:", "Gain:" };
    const juce::uint32 labelColours[3] = { 0xff8fd7ff, 0xffb9a8ff, 0xff2f9fe0 };
    for (int r = 0; r < 3; ++r)
        popupRowKinds[(size_t) r] = r < rows ? kinds[r] : -1;
    for (int r = 0; r < rows; ++r)
    {
        const int kind = kinds[r];
        const int labelIndex = kind == 0 ? 0 : (kind == 2 ? 1 : 2);
        const juce::Rectangle<float> row (popupArea.getX() + 10.0f * p.s, popupArea.getY() + 6.0f * p.s + 17.0f * p.s * (float) r, popupArea.getWidth() - 18.0f * p.s, 17.0f * p.s);
        popupRowAreas[(size_t) r] = row;
        g.setColour (juce::Colour (labelColours[labelIndex]).withAlpha (o));
        g.drawText (labels[labelIndex], row, juce::Justification::centredLeft, false);
        // The row being typed into shows the TextEditor in place of its painted value.
        if (!(inlineEditor != nullptr && inlineBand == band && inlineKind == kind))
        {
            g.setColour (juce::Colour (0xfff0f0f0).withAlpha (o));
            g.drawText (popupValueText (band, kind), row, juce::Justification::centredRight, false);
        }
    }
}

// A drag takes priority over hovering another node.
int EQFreqView::hoveredBandForPopup() const
{
    if (dragBand >= 0)
        return dragBand;
    return hoverBand;
}

bool EQFreqView::showsPointerReadout() const
{
    // Unless a node (and its pop-up) is under the pointer or being dragged; never over the pop-up
    // (which follows its node when a typed value moves it) or a typed field.
    if (!pointerInside || dragBand >= 0 || hoverBand >= 0 || inlineEditor != nullptr)
        return false;
    const bool popupShown = popupOpacity > 0.01f && !popupArea.isEmpty();
    return !(popupShown && (popupArea.contains (mousePos) || popupArea.intersects (pointerReadoutBox (mousePos))));
}

// On the first tick after a start, elapsed defaults to one 60 Hz frame. The pop-up switches to a
// hovered band after 300 ms, or at once while dragging. Hovering, pointing at the pop-up or typing
// keeps pushing the 2 s hide deadline forward.
void EQFreqView::timerCallback()
{
    const double now = nowMs();
    const double elapsed = lastTickMs > 0.0 ? now - lastTickMs : 1000.0 / 60.0;
    lastTickMs = now;
    const int hovered = hoveredBandForPopup();
    const bool overPopup = !popupArea.isEmpty() && popupArea.contains (mousePos) && isMouseOver();
    if (hovered >= 0)
    {
        if (hovered != popupBand && (dragBand >= 0 || now - hoverStartMs >= 300.0))
        {
            popupBand = hovered;
            popupOpacity = popupBand >= 0 ? popupOpacity : 0.0f;
        }
        if (hovered == popupBand)
        {
            popupTarget = 1.0f;
            hideDeadlineMs = now + 2000.0;
        }
    }
    else if (overPopup || inlineEditor != nullptr)
        hideDeadlineMs = now + 2000.0;
    else if (now >= hideDeadlineMs)
        popupTarget = 0.0f;

    // A full fade takes 180 ms; a 16.7 ms tick moves opacity by about 0.093.
    const float step = (float) (elapsed / 180.0);
    const float before = popupOpacity;
    popupOpacity = popupTarget > popupOpacity ? juce::jmin (popupTarget, popupOpacity + step) : juce::jmax (popupTarget, popupOpacity - step);
    if (popupOpacity != before)
        repaint();
    // Stops once fully faded with nothing hovered. lastTickMs is cleared so the next start uses
    // the default frame.
    if (popupOpacity <= 0.0f && popupTarget <= 0.0f && hovered < 0)
    {
        popupBand = -1;
        lastTickMs = 0.0;
        stopTimer();
    }
}

//==============================================================================
void EQFreqView::resized()
{
    // The cached layers compare the size themselves, so only a repaint is needed.
    repaint();
}

// Repaints the union of the old and new readout boxes. A newly hovered node records its start time
// for the 300 ms pop-up delay, and the timer is started if idle.
void EQFreqView::mouseMove (const juce::MouseEvent& e)
{
    const auto before = pointerInside ? pointerReadoutBox (mousePos) : juce::Rectangle<float>();
    mousePos = e.position;
    pointerInside = true;
    releasedOutside = false;
    repaint (before.getUnion (pointerReadoutBox (mousePos)).getSmallestIntegerContainer().expanded (2));
    const bool overBox = !fftBox.isEmpty() && fftBox.contains (e.position);
    if (overBox != fftBoxHovered)
    {
        fftBoxHovered = overBox;
        repaint (fftBox.getSmallestIntegerContainer().expanded (2));
    }
    const int node = nodeAt (e.position);
    setMouseCursor (node >= 0 || overBox ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (node != hoverBand)
    {
        hoverBand = node;
        if (node >= 0)
            hoverStartMs = nowMs();
        repaint();
    }
    if (!isTimerRunning())
        startTimerHz (60);
}

// During a drag the hover state is kept. std::exchange reads releasedOutside and clears it in one
// step.
void EQFreqView::mouseExit (const juce::MouseEvent&)
{
    if (pointerInside)
    {
        pointerInside = false;
        repaint (pointerReadoutBox (mousePos).getSmallestIntegerContainer().expanded (2));
    }
    if (fftBoxHovered)
    {
        fftBoxHovered = false;
        repaint();
    }
    if (dragBand < 0)
    {
        hoverBand = -1;
        // A drag released outside has let the pop-up go already.
        if (!std::exchange (releasedOutside, false))
            hideDeadlineMs = nowMs() + 2000.0;
        if (!isTimerRunning())
            startTimerHz (60);
    }
}

// Checks run in order: a click on the FFT box cycles the source (linked: three states, with
// popup-menu clicks stepping back by adding 2 modulo 3; unlinked: toggles 0 and 1); a right or
// Ctrl click on a node toggles its bypass; a click in the pop-up is ignored; otherwise a drag
// starts.
void EQFreqView::mouseDown (const juce::MouseEvent& e)
{
    mousePos = e.position;
    if (fftEnabled && !mono && !fftBox.isEmpty() && fftBox.contains (e.position))
    {
        if (linked)
            cycleState = (cycleState + (e.mods.isPopupMenu() ? 2 : 1)) % 3;
        else
            cycleState = cycleState == 0 ? 1 : 0;
        processor.ui.uiFftViewCycle.store (cycleState);
        processor.noteStateEdited();
        relabel();
        repaint();
        return;
    }
    const int node = nodeAt (e.position);
    if (node >= 0 && (e.mods.isPopupMenu() || e.mods.isCtrlDown()))
    {
        const int channel = singleCurve ? 0 : displayedChannel;
        auto& flag = processor.bandGainBypassed[(size_t) (2 * node + channel)];
        // The flag lives in the processor, so capturing it by reference remains valid inside the
        // undo step.
        performAsUndoStep (processor, [&flag] { flag.exchange (!flag.load()); });
        processor.refreshParameter (bandParamId (node, 1));
        processor.noteStateEdited();
        recomputeCurves();
        repaint();
        if (onEdit)
            onEdit();
        return;
    }
    if (!popupArea.isEmpty() && popupOpacity > 0.01f && popupArea.contains (e.position))
        return;
    if (node < 0)
        return;
    // The second click of a double-click starts no drag unless the previous gesture really moved.
    if (e.getNumberOfClicks() > 1 && !lastGestureWasDrag)
        return;
    // Bypassed nodes are not draggable unless editWhileBypassed is set.
    if (isNodeBypassed (node) && !processor.ui.editWhileBypassed.load())
        return;
    dragStartFreq = dragFreq = nodeFrequency (node); // before dragBand: these read the parameters
    dragStartGain = dragGain = nodeGain (node);
    dragBand = node;
    dragStart = lastDragPosition = e.position;
    pointerFreq = dragFreq;
    pointerGain = dragGain;
    dragFine = e.mods.isShiftDown();
    movedPastThreshold = false;
    // Frequency and gain gestures are both begun here; mouseUp ends them in reverse order.
    for (int kind : { 0, 1 })
        if (auto* param = bandParam (node, kind))
            param->beginChangeGesture();
    gestureOpen = true;
    popupBand = node;
    popupTarget = 1.0f;
    if (!isTimerRunning())
        startTimerHz (60);
}

// The node moves by the pointer's offset from dragStart. x is clamped to the plot. Gain converts
// pixels at height/(2 × range) per dB: with height 360 and range 18 that is 10 px per dB, so 30 px
// up gives +3 dB, or +0.3 with Shift. Gain is clamped to ±12.
void EQFreqView::mouseDrag (const juce::MouseEvent& e)
{
    mousePos = e.position;
    if (dragBand < 0)
        return;
    const auto p = plot();
    if (e.position.getDistanceFrom (dragStart) > 3.0f)
        movedPastThreshold = true;

    // With Shift, continuous frequency and gain move a tenth as fast; the drag goes on from
    // where the node is when Shift is pressed or released (the move since the last event
    // counts at the new speed).
    const bool fine = e.mods.isShiftDown();
    if (fine != dragFine)
    {
        dragFine = fine;
        dragStart = lastDragPosition;
        dragStartFreq = pointerFreq;
        dragStartGain = pointerGain;
    }
    lastDragPosition = e.position;
    // Fine mode applies only to continuous values; stepped frequency or gain always moves at full
    // speed.
    const bool freqStepped = paramValue ("stepFreq") > 0.5f, gainStepped = paramValue ("stepGain") > 0.5f;
    const float freqSpeed = fine && !freqStepped ? 0.1f : 1.0f, gainSpeed = fine && !gainStepped ? 0.1f : 1.0f;

    const float x = juce::jlimit (p.left, p.left + p.width, p.xOf (dragStartFreq) + (e.position.x - dragStart.x) * freqSpeed);
    pointerFreq = p.frequencyAt (x);
    setBandFrequencyFromDisplay (dragBand, pointerFreq);
    // y grows downward, so the offset is subtracted to make an upward drag raise the gain.
    double g = juce::jlimit (-12.0, 12.0, dragStartGain - (e.position.y - dragStart.y) * gainSpeed / (p.height / (2.0 * p.range)));
    pointerGain = g;
    if (gainStepped)
    {
        double best = gainDetents[0];
        for (double d : gainDetents)
            if (std::abs (d - g) < std::abs (best - g))
                best = d;
        g = best;
    }
    setParam (bandParam (dragBand, 1), g);
    // The node and its pop-up show the values in force (a stepped band's step), not the
    // pointer's, so nothing jumps on release.
    dragFreq = parameterFrequency (dragBand);
    dragGain = paramValue (bandParamId (dragBand, 1));
    repaint();
}

// Records whether the drag moved more than 3 px, for mouseDown's double-click rule. Backdating
// hoverStartMs by 300 ms lets the node under the pointer show its pop-up on the next tick.
void EQFreqView::mouseUp (const juce::MouseEvent& e)
{
    if (dragBand >= 0 && gestureOpen)
    {
        for (int kind : { 1, 0 })
            if (auto* param = bandParam (dragBand, kind))
                param->endChangeGesture();
        gestureOpen = false;
        lastGestureWasDrag = movedPastThreshold;
    }
    dragBand = -1;
    hoverBand = nodeAt (e.position);
    hoverStartMs = nowMs() - 300.0;
    mousePos = e.position;
    if (!getLocalBounds().toFloat().contains (e.position))
    {
        // Released outside the view: the pointer left with the drag, and the pop-up goes now.
        pointerInside = false;
        hideDeadlineMs = nowMs();
        releasedOutside = true;
    }
    repaint();
}

// Opens the editor for the row under the pointer, using the kinds recorded by the last paint.
void EQFreqView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (popupArea.isEmpty() || popupOpacity <= 0.01f || popupBand < 0)
        return;
    for (int r = 0; r < 3; ++r)
        if (popupRowKinds[(size_t) r] >= 0 && popupRowAreas[(size_t) r].contains (e.position))
        {
            openInlineEditor (popupBand, popupRowKinds[(size_t) r]);
            return;
        }
}

// Only for bands 1 and 2 while contQ is on. Q moves by 0.5 × deltaY, clamped to the parameter's
// range, and each wheel event is its own gesture.
void EQFreqView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int node = nodeAt (e.position);
    if ((node != 1 && node != 2) || paramValue ("contQ") <= 0.5f)
        return;
    if (auto* param = bandParam (node, 2))
    {
        const auto range = param->getNormalisableRange();
        // A tenth as fast with Shift.
        const double step = 0.5 * wheel.deltaY * (e.mods.isShiftDown() ? 0.1 : 1.0);
        const double q = juce::jlimit ((double) range.start, (double) range.end, (double) paramValue (bandParamId (node, 2)) + step);
        param->beginChangeGesture();
        setParam (param, q);
        param->endChangeGesture();
        repaint();
    }
}

// Any open editor closes first without committing. A kind missing from the pop-up falls back to a
// fixed 80×18 area. The settings generation is saved so closeInlineEditor can refuse a commit if
// settings changed meanwhile.
void EQFreqView::openInlineEditor (int band, int kind)
{
    closeInlineEditor (false);
    if (band < 0 || band > 3)
        return;
    int row = -1;
    for (int r = 0; r < 3; ++r)
        if (popupRowKinds[(size_t) r] == kind)
            row = r;
    juce::Rectangle<float> area = row >= 0 ? popupRowAreas[(size_t) row] : juce::Rectangle<float> (0, 0, 80, 18);
    inlineBand = band;
    inlineKind = kind;
    inlineGeneration = settingsGenerationOf (*this);
    inlineEditor = std::make_unique<juce::TextEditor>();
    auto& ed = *inlineEditor;
    addAndMakeVisible (ed);
    // The field covers the right 60 % of the row, leaving the label visible.
    ed.setBounds (area.withTrimmedLeft (area.getWidth() * 0.4f).getSmallestIntegerContainer());
    ed.setJustification (juce::Justification::centredRight);
    ed.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0a0a0a));
    ed.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff0f0f0));
    ed.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2f9fe0));
    ed.setFont (CustomLookAndFeel::regularFontFor (*this, plot().textHeight));
    juce::String text = popupValueText (band, kind);
    // "1.500 kHz" becomes "1.500k" and "250 Hz" becomes "250"; "+3.00 dB" becomes "+3.00".
    if (kind == 0)
        text = text.upToFirstOccurrenceOf (" ", false, false) + (text.contains ("kHz") ? "k" : "");
    else
        text = text.retainCharacters ("0123456789.+-");
    ed.setText (text, false);
    ed.selectAll();
    // Return and focus loss commit; Escape discards.
    ed.onReturnKey = [this] { closeInlineEditor (true); };
    ed.onEscapeKey = [this] { closeInlineEditor (false); };
    ed.onFocusLost = [this] { closeInlineEditor (true); };
    // The dismisser commits too, through the same close path.
    inlineDismisser = std::make_unique<ValueEditorDismisser> (
        ed, [this] { closeInlineEditor (true); }, juce::Time::getCurrentTime());
    // Focus is taken only when showing, since an unshown component cannot hold it.
    if (isShowing())
        ed.grabKeyboardFocus();
    repaint();
}

// Text, band and kind are read before the editor is destroyed. Callbacks are cleared and the
// editor is moved out first, so a focus loss during destruction finds inlineEditor null and
// returns early.
void EQFreqView::closeInlineEditor (bool commit)
{
    if (inlineEditor == nullptr)
        return;
    const auto typed = typedNumber (inlineEditor->getText());
    const auto text = typed.value_or (juce::String());
    const int band = inlineBand, kind = inlineKind;
    // Keyboard focus is handed back to the plugin editor afterwards only if the field held it; a
    // close caused by focus moving elsewhere does not pull it back.
    const bool typedWithFocus = inlineEditor->hasKeyboardFocus (true);
    // A commit goes through only if the settings generation is unchanged since the editor opened.
    commit = commit && settingsGenerationOf (*this) == inlineGeneration;
    inlineDismisser.reset();
    inlineEditor->onFocusLost = nullptr;
    inlineEditor->onReturnKey = nullptr;
    inlineEditor->onEscapeKey = nullptr;
    auto dying = std::move (inlineEditor);
    dying.reset();
    inlineBand = inlineKind = -1;
    if (commit && text.isNotEmpty() && band >= 0)
    {
        if (auto* param = bandParam (band, kind))
        {
            param->beginChangeGesture();
            if (kind == 0)
            {
                const int style = juce::jlimit (0, 2, juce::roundToInt (paramValue ("styleA")));
                const bool styled = (band == 1 && style == 1) || (band == 2 && style == 2);
                const auto& table = styled ? styleASteps : ownSteps (band);
                // A "k" multiplies by 1000. A bare number below the table's first step, but within
                // the table once multiplied by 1000, is also read as kHz: "2" becomes 2000 Hz when
                // the table starts above 2 and reaches 2000.
                double v = text.getDoubleValue();
                if (text.containsIgnoreCase ("k"))
                    v *= 1000.0;
                else if (v < table.front() && v * 1000.0 >= table.front() && v * 1000.0 <= table.back())
                    v *= 1000.0;
                setBandFrequencyFromDisplay (band, v);
            }
            else
                param->setValueNotifyingHost (param->getValueForText (text));
            param->endChangeGesture();
        }
    }
    // Closed with Return or Escape: the editor's keys (undo, redo) go on working.
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>(); typedWithFocus && editor != nullptr && editor->isShowing())
        editor->grabKeyboardFocus();
    repaint();
}
} // namespace oxlade
