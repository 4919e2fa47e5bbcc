/*
 * Turns parameter gestures and editor actions into undo steps. GestureUndoRecorder counts nested
 * gesture begins per parameter in depth and keeps the value at the outermost begin; when the
 * outermost end finds a different value, record adds an Edit, on the message thread or posted
 * there through lifetime. Edit and SessionEdit both skip their first perform, because the change
 * has already happened. Edit sets the replaying flag while it replays, so the recorder ignores the
 * gestures it makes. performAsUndoStep captures the session before and after a change and records
 * a SessionEdit only when the two differ.
 */
#include "core/GestureUndo.h"

#include "core/OxladeEQProcessor.h"

namespace oxlade
{
/** One finished gesture: the parameter's normalised value before and after. */
struct GestureUndoRecorder::Edit final : juce::UndoableAction
{
    Edit (juce::AudioProcessorParameter& p, float fromValue, float toValue, std::atomic<bool>& replayingFlag)
        : param (p)
        , from (fromValue)
        , to (toValue)
        , replaying (replayingFlag)
    {
    }

    bool perform() override
    {
        // The first perform is the gesture that already happened.
        if (std::exchange (firstPerform, false))
            return true;
        apply (to);
        return true;
    }

    bool undo() override
    {
        apply (from);
        return true;
    }

    // The undo manager trims its history by the sum of these units; one SessionEdit weighs as much
    // as 62.5 of these edits.
    int getSizeInUnits() override { return 16; }

    void apply (float v)
    {
        // The host records undo and redo as edits of its own; the recorder ignores them.
        replaying.store (true);
        // JUCE calls gesture listeners synchronously, so with replaying set, this recorder's
        // parameterGestureChanged returns at once for both calls.
        param.beginChangeGesture();
        param.setValueNotifyingHost (v);
        param.endChangeGesture();
        replaying.store (false);
    }

    juce::AudioProcessorParameter& param;
    const float from, to;
    std::atomic<bool>& replaying;
    bool firstPerform = true;
};

// Both arrays are sized once to the parameter count and indexed by the parameter's index in
// getParameters.
GestureUndoRecorder::GestureUndoRecorder (juce::AudioProcessor& processor, juce::UndoManager& um)
    : params (processor.getParameters())
    , undoManager (um)
    , startValues (new std::atomic<float>[(size_t) params.size()])
    , depth (new std::atomic<int>[(size_t) params.size()])
{
    for (int i = 0; i < params.size(); ++i)
    {
        startValues[(size_t) i].store (0.0f);
        depth[(size_t) i].store (0);
        params[i]->addListener (this);
    }
}

GestureUndoRecorder::~GestureUndoRecorder()
{
    lifetime->end();
    for (auto* p : params)
        p->removeListener (this);
}

void GestureUndoRecorder::parameterGestureChanged (int index, bool starting)
{
    if (replaying.load() || !juce::isPositiveAndBelow (index, params.size()))
        return;
    auto* p = params[index];
    const auto i = (size_t) index;

    if (starting)
    {
        // fetch_add returns the earlier count, so only the outermost begin stores a start value.
        // For begin, begin, end, end the count goes 0→1 (stored), 1→2, 2→1 (ignored) and 1→0
        // (recorded).
        if (depth[i].fetch_add (1) == 0)
            startValues[i].store (p->getValue());
        return;
    }

    // An end without a matching begin finds depth 0 and is ignored instead of driving the count
    // negative.
    if (depth[i].load() <= 0 || depth[i].fetch_sub (1) != 1)
        return;
    const float from = startValues[i].load(), to = p->getValue();
    // A gesture that ends where it began, such as a click that moves nothing, adds no step.
    if (from == to)
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        record (index, from, to);
        return;
    }
    // A gesture reported on another thread: the undo manager belongs to the message thread.
    juce::MessageManager::callAsync ([this, guard = lifetime, index, from, to] { guard->runIfAlive ([&] { record (index, from, to); }); });
}

void GestureUndoRecorder::record (int index, float from, float to)
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // lastRecordMs starts at -1e9, so the first record always opens a transaction. Records 30 ms
    // apart share one step; records 60 ms apart get two.
    if (now - lastRecordMs > groupingMs)
        undoManager.beginNewTransaction();
    lastRecordMs = now;
    undoManager.perform (new Edit (*params[index], from, to, replaying));
}

namespace
{
    /** One wholesale action: everything it changed, before and after. */
    struct SessionEdit final : juce::UndoableAction
    {
        SessionEdit (OxladeEQProcessor& p, OxladeEQProcessor::SessionState beforeAction, OxladeEQProcessor::SessionState afterAction)
            : processor (p)
            , before (std::move (beforeAction))
            , after (std::move (afterAction))
        {
        }

        bool perform() override
        {
            // The first perform is the action that already happened.
            if (std::exchange (firstPerform, false))
                return true;
            apply (after);
            return true;
        }

        bool undo() override
        {
            apply (before);
            return true;
        }

        // Two copies of the whole state: the history keeps the last 30 steps of any kind at least.
        int getSizeInUnits() override { return 1000; }

        void apply (const OxladeEQProcessor::SessionState& s)
        {
            const juce::ScopedValueSetter<bool> keep (processor.keepUndoHistory, true);
            processor.restoreSession (s);
        }

        OxladeEQProcessor& processor;
        const OxladeEQProcessor::SessionState before, after;
        bool firstPerform = true;
    };

    bool sameSession (const OxladeEQProcessor::SessionState& a, const OxladeEQProcessor::SessionState& b)
    {
        // Two invalid trees count as equal, and a valid tree never equals an invalid one.
        auto sameTree = [] (const juce::ValueTree& x, const juce::ValueTree& y) { return x.isValid() == y.isValid() && (!x.isValid() || x.isEquivalentTo (y)); };
        return sameTree (a.live, b.live) && sameTree (a.slotA, b.slotA) && sameTree (a.slotB, b.slotB) && a.nameA == b.nameA && a.nameB == b.nameB && a.idA == b.idA && a.idB == b.idB
               && a.current == b.current && a.slotBActive == b.slotBActive && a.muteFlags == b.muteFlags;
    }
} // namespace

void performAsUndoStep (OxladeEQProcessor& processor, const std::function<void()>& change)
{
    auto before = processor.captureSession();
    {
        const juce::ScopedValueSetter<bool> keep (processor.keepUndoHistory, true);
        change();
    }
    auto after = processor.captureSession();
    if (sameSession (before, after))
        return;
    // A transaction is opened on both sides, so this edit shares a step neither with gesture edits
    // just before it nor with those that follow.
    processor.undoManager.beginNewTransaction();
    processor.undoManager.perform (new SessionEdit (processor, std::move (before), std::move (after)));
    processor.undoManager.beginNewTransaction();
}
} // namespace oxlade
