// The step flags against the values they govern: whatever the order of flag and value changes,
// the sound, what the knob and the host show, the saved state and a restore hold one value.

#include "ProcessorFixture.h"

#include "dsp/EQDesign.h"

#include <thread>

using namespace oxlade;
using namespace oxlade::test;

namespace
{
struct Step
{
    const char* id;
    float value;
    bool fromHostThread = false;
};

void apply (ProcessorHarness& h, const Step& s)
{
    if (!s.fromHostThread)
    {
        h.set (s.id, s.value);
        return;
    }
    // Host automation on a thread of its own: the processor's share runs with the deferred work.
    std::thread t ([&] { h.set (s.id, s.value); });
    t.join();
    h.processor->runDeferredWork();
}

/** Equal records up to the rounding of the design path (a gain a quarter dB off moves b0 by
    about 1e-3). */
bool sameRecord (const BandCoefficients& a, const BandCoefficients& b)
{
    auto near = [] (double x, double y) { return std::abs (x - y) < 1e-7; };
    return near (a.b0, b.b0) && near (a.b1, b.b1) && near (a.b2, b.b2) && near (a.a1, b.a1) && near (a.a2, b.a2);
}

/** What the knob and the host show: the value the parameter's normalised position stands for. */
float shown (OxladeEQProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

/** The LMF and HMF records a processor with both flags off designs for these values, set directly. */
std::pair<BandCoefficients, BandCoefficients> reference (float hmfHz, float lmfGainDb)
{
    ProcessorHarness r;
    r.set ("stepFreq", 0.0f);
    r.set ("stepGain", 0.0f);
    r.set ("hmfFreq", hmfHz);
    r.set ("lmfGain", lmfGainDb);
    r.prepare (48000.0, 256);
    return { r.processor->getEqEngine().getPendingCoefficients (0, 1), r.processor->getEqEngine().getPendingCoefficients (0, 2) };
}

void expectAgreement (OxladeEQProcessor& p, float hmfHz, float lmfGainDb, const std::string& where)
{
    SCOPED_TRACE (where);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("hmfFreq")->load(), hmfHz);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("lmfGain")->load(), lmfGainDb);
    EXPECT_FLOAT_EQ (shown (p, "hmfFreq"), hmfHz);
    EXPECT_FLOAT_EQ (shown (p, "lmfGain"), lmfGainDb);
    const auto [lmf, hmf] = reference (hmfHz, lmfGainDb);
    EXPECT_TRUE (sameRecord (p.getEqEngine().getPendingCoefficients (0, 1), lmf));
    EXPECT_TRUE (sameRecord (p.getEqEngine().getPendingCoefficients (0, 2), hmf));
}
} // namespace

TEST (StepFlags, EveryOrderOfFlagAndValueChangesAgreesBeforeAndAfterARestore)
{
    // Values set while a flag is off move to their detent when it goes on (HMF steps 800, 1500,
    // 3000 Hz...; gain detents ..., -6, -4, -2 dB...); with a flag off they stay where they are.
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        float hmfHz, lmfGainDb;
    };
    const std::vector<Case> cases{
        { "values with flags off, then flags on", { { "stepFreq", 0 }, { "stepGain", 0 }, { "hmfFreq", 2000 }, { "lmfGain", -3.5f }, { "stepFreq", 1 }, { "stepGain", 1 } }, 1500.0f, -4.0f },
        { "the same, flags switched on by host automation", { { "stepFreq", 0 }, { "stepGain", 0 }, { "hmfFreq", 2000 }, { "lmfGain", -3.5f }, { "stepFreq", 1, true }, { "stepGain", 1, true } }, 1500.0f, -4.0f },
        { "flags on, then values", { { "hmfFreq", 2000 }, { "lmfGain", -3.5f } }, 1500.0f, -4.0f },
        { "flags off, then values", { { "stepFreq", 0 }, { "stepGain", 0 }, { "hmfFreq", 2000 }, { "lmfGain", -3.5f } }, 2000.0f, -3.5f },
        { "values on detents, then flags off", { { "hmfFreq", 5000 }, { "lmfGain", 6 }, { "stepFreq", 0 }, { "stepGain", 0 } }, 5000.0f, 6.0f },
        { "flags off, values, flags on, off again", { { "stepFreq", 0 }, { "stepGain", 0 }, { "hmfFreq", 2600 }, { "lmfGain", 1.1f }, { "stepFreq", 1 }, { "stepGain", 1 }, { "stepFreq", 0 }, { "stepGain", 0 } }, 3000.0f, 2.0f },
        { "one flag only", { { "stepFreq", 0 }, { "stepGain", 0 }, { "hmfFreq", 2000 }, { "lmfGain", -3.5f }, { "stepGain", 1 } }, 2000.0f, -4.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.prepare (48000.0, 256);
        for (const auto& s : c.steps)
            apply (h, s);
        expectAgreement (*h.processor, c.hmfHz, c.lmfGainDb, "live");

        juce::MemoryBlock saved;
        h.processor->getStateInformation (saved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        auto entry = [&] (const char* id) { return xml->getChildByName ("abSlotA")->getChildElement (0)->getChildByAttribute ("id", id)->getDoubleAttribute ("value"); };
        EXPECT_FLOAT_EQ ((float) entry ("hmfFreq"), c.hmfHz);
        EXPECT_FLOAT_EQ ((float) entry ("lmfGain"), c.lmfGainDb);

        ProcessorHarness restored;
        restored.prepare (48000.0, 256);
        restored.processor->setStateInformation (saved.getData(), (int) saved.getSize());
        expectAgreement (*restored.processor, c.hmfHz, c.lmfGainDb, "restored");
    }
}

TEST (StepFlags, StoredStatesLoadAsTheyPlayed)
{
    // Consistent states keep their values; a state saved with a continuous value under an
    // enabled flag loaded snapped before, and still does.
    struct Case
    {
        float stepFreq, hmfHz, expectedHz;
    };
    for (const auto& c : { Case{ 0, 2000, 2000 }, Case{ 1, 1500, 1500 }, Case{ 1, 2000, 1500 } })
    {
        ProcessorHarness source;
        source.set ("stepFreq", 0.0f);
        source.set ("hmfFreq", c.hmfHz);
        juce::MemoryBlock saved;
        source.processor->getStateInformation (saved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        for (auto* tree : { xml.get(), xml->getChildByName ("abSlotA")->getChildElement (0) })
            tree->getChildByAttribute ("id", "stepFreq")->setAttribute ("value", c.stepFreq);
        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);

        ProcessorHarness restored;
        restored.prepare (48000.0, 256);
        restored.processor->setStateInformation (edited.getData(), (int) edited.getSize());
        expectAgreement (*restored.processor, c.expectedHz, 0.0f, "stepFreq " + std::to_string (c.stepFreq) + ", " + std::to_string (c.hmfHz) + " Hz");
    }
}

TEST (StepFlags, UndoingTheFlagBringsTheContinuousValuesBack)
{
    ProcessorHarness h;
    h.set ("stepFreq", 0.0f);
    h.set ("hmfFreq", 2000.0f);
    auto* flag = h.processor->parameters.getParameter ("stepFreq");
    flag->beginChangeGesture();
    flag->setValueNotifyingHost (1.0f);
    flag->endChangeGesture();
    EXPECT_FLOAT_EQ (h.get ("hmfFreq"), 1500.0f);

    h.processor->undoManager.undo();
    EXPECT_FLOAT_EQ (h.get ("stepFreq"), 0.0f);
    EXPECT_FLOAT_EQ (h.get ("hmfFreq"), 2000.0f);
    EXPECT_FLOAT_EQ (shown (*h.processor, "hmfFreq"), 2000.0f);
}
