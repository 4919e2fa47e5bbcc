/*
 * Embeds the processor's editor in a component a CLAP host can parent, and translates sizes
 * between the host's pixels and the editor's own. The constructor creates the editor and listens
 * to its resizes. Host calls (setHostScale, adjustHostSize, setHostSize) go in one direction. The
 * editor's own resizes come back through componentMovedOrResized, which asks the host through
 * requestResize. resizingFromHost is raised around resizes the host started, so that they are not
 * sent back to it as requests. With no editor, every method does nothing, reports an empty size or
 * fails.
 */
#include "core/clap/ClapEditor.h"

#include <cmath>

namespace oxlade::clap
{
ClapEditorWindow::ClapEditorWindow (juce::AudioProcessor& p, std::function<bool (uint32_t, uint32_t)> request)
    : processor (p)
    , requestResize (std::move (request))
    , editor (p.createEditorIfNeeded())
{
    setOpaque (true);
    if (editor == nullptr)
        return;
    addAndMakeVisible (*editor);
    editor->addComponentListener (this);
    const auto area = editorAreaInHost();
    setSize (area.getWidth(), area.getHeight());
}

// The listener goes first so the reset cannot call back into this window, and the processor is
// told before the editor dies so it drops its pointer to it.
ClapEditorWindow::~ClapEditorWindow()
{
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
}

// getLocalArea applies the editor's scale transform, so a 600 x 400 editor at scale 1.5 reads as
// 900 x 600 here.
juce::Rectangle<int> ClapEditorWindow::editorAreaInHost() const
{
    if (editor == nullptr)
        return {};
    return getLocalArea (editor.get(), editor->getLocalBounds());
}

void ClapEditorWindow::setHostScale (double newScale)
{
    scale = newScale;
    if (editor == nullptr)
        return;
    {
        // The editor's resize from the new scale factor must not be turned into a request to the
        // host.
        const juce::ScopedValueSetter<bool> fromHost (resizingFromHost, true);
        editor->setScaleFactor ((float) newScale);
    }
    const auto area = editorAreaInHost();
    setSize (area.getWidth(), area.getHeight());
}

void ClapEditorWindow::getHostSize (uint32_t& width, uint32_t& height) const
{
    const auto area = editorAreaInHost();
    // Clamped at zero so an empty area cannot wrap round to a huge unsigned size.
    width = (uint32_t) juce::jmax (0, area.getWidth());
    height = (uint32_t) juce::jmax (0, area.getHeight());
}

bool ClapEditorWindow::isResizable() const
{
    return editor != nullptr && editor->isResizable();
}

// Both callers check that the editor exists first. At scale 1.5, a host width of 900 becomes an
// editor width of 600 before the constrainer sees it.
juce::Rectangle<int> ClapEditorWindow::adjustedEditorSize (uint32_t width, uint32_t height) const
{
    // Host pixels to the editor's own, then through the editor's constrainer as a drag of the
    // bottom-right corner would go (the rules follow whichever side the host moved more).
    juce::Rectangle<int> bounds (0, 0, juce::roundToInt (width / scale), juce::roundToInt (height / scale));
    if (auto* constrainer = editor->getConstrainer())
        constrainer->checkBounds (bounds, editor->getLocalBounds(), {}, false, false, true, true);
    return bounds;
}

void ClapEditorWindow::adjustHostSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return;
    const auto bounds = adjustedEditorSize (width, height);
    // At least 1 in each direction, so the host is never offered a zero size.
    width = (uint32_t) juce::jmax (1, juce::roundToInt (bounds.getWidth() * scale));
    height = (uint32_t) juce::jmax (1, juce::roundToInt (bounds.getHeight() * scale));
}

void ClapEditorWindow::setHostSize (uint32_t width, uint32_t height)
{
    if (editor == nullptr)
        return;
    const auto bounds = adjustedEditorSize (width, height);
    const juce::ScopedValueSetter<bool> fromHost (resizingFromHost, true);
    // While the flag is up, the listener only resizes the window. The window is sized again below
    // in case the editor's size did not change and no callback came.
    editor->setSize (bounds.getWidth(), bounds.getHeight());
    const auto area = editorAreaInHost();
    setSize (area.getWidth(), area.getHeight());
}

bool ClapEditorWindow::attachToParent (void* nativeParent)
{
    if (editor == nullptr || nativeParent == nullptr)
        return false;
    // The window is taken off any earlier parent first, so it can be moved to a new native parent.
    setVisible (false);
    if (isOnDesktop())
        removeFromDesktop();
    addToDesktop (0, nativeParent);
    setVisible (true);
    // Success means JUCE created a native peer inside the host's window.
    return getPeer() != nullptr;
}

void ClapEditorWindow::setShown (bool shown)
{
    setVisible (shown);
}

void ClapEditorWindow::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (!wasResized)
        return;
    const auto area = editorAreaInHost();
    if (area.getWidth() == getWidth() && area.getHeight() == getHeight())
        return;
    // The editor changed its own size: the host is asked to follow, and the window follows
    // unless the host refused, when the editor goes back to the size the host holds.
    if (!resizingFromHost && requestResize
        && !requestResize ((uint32_t) area.getWidth(), (uint32_t) area.getHeight()))
    {
        // Passing the window's unchanged size puts the editor back where the host holds it.
        setHostSize ((uint32_t) getWidth(), (uint32_t) getHeight());
        return;
    }
    setSize (area.getWidth(), area.getHeight());
}

void ClapEditorWindow::resized()
{
    // The window is exactly the editor's scaled area, so the editor must sit at the origin.
    if (editor != nullptr)
        editor->setTopLeftPosition (0, 0);
}

void ClapEditorWindow::paint (juce::Graphics& g)
{
    // setOpaque promises that every pixel is painted, so the whole area is filled.
    g.fillAll (juce::Colours::black);
}
} // namespace oxlade::clap
