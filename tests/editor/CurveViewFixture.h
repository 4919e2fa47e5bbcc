/*
 * Gives each curve-view test a processor prepared at 48 kHz with 512-sample blocks and an
 * EQFreqView built on it at 1140 by 326. Tests change parameters through set, which waits for the
 * redesign and the curve recomputation before returning, and read curve 0 at any frequency through
 * curveAt.
 */
#pragma once

// The curve view on its own, beside a prepared processor (no editor).

#include "EditorTestAccess.h"

#include "../core/ProcessorFixture.h"
#include "editor/EQFreqView.h"

#include <cmath>

struct ViewFixture : ::testing::Test
{
    oxlade::test::ProcessorHarness h;
    std::unique_ptr<oxlade::EQFreqView> view;

    void SetUp() override
    {
        h.prepare (48000.0, 512);
        view = std::make_unique<oxlade::EQFreqView> (*h.processor);
        view->setBounds (0, 0, 1140, 326);
    }
    void TearDown() override
    {
        // The view goes first, then messages it queued are drained before the next test.
        view.reset();
        oxlade::test::drainMessages();
    }
    void set (const juce::String& id, float value)
    {
        auto* p = h.processor->parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        // The plain value, such as dB or Hz, is mapped to the parameter's normalised range.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        oxlade::test::drainMessages(); // the processor's redesign and the view's recomputation
    }
    float get (const juce::String& id) const { return h.processor->parameters.getRawParameterValue (id)->load(); }

    /** Curve 0 at a frequency, interpolated in log frequency. */
    double curveAt (double hz) const
    {
        const auto& f = view->gridFrequencies();
        const auto& c = view->curve (0);
        for (int i = 1; i < oxlade::EQFreqView::numPoints; ++i)
            if (f[(size_t) i] >= hz)
            {
                // t is hz's share of the log distance between neighbouring grid points: for points
                // at 100 and 200 Hz, 141.4 Hz gives t ≈ 0.5. At or below the first grid frequency
                // t is zero or negative, extending the first segment.
                const double t = std::log (hz / f[(size_t) i - 1]) / std::log (f[(size_t) i] / f[(size_t) i - 1]);
                return c[(size_t) i - 1] + t * (c[(size_t) i] - c[(size_t) i - 1]);
            }
        // Above the last grid frequency the last point's value is returned.
        return c.back();
    }
};
