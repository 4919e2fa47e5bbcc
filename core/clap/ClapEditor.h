#pragma once

#include <cstdint>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace oxlade::clap
{
/** The plug-in's editor embedded in a host window: a top-level JUCE component holding the
    editor, made a child of the host's native window (an X11 window on Linux, an HWND on
    Windows) as JUCE's LV2 and VST3 clients do it. Sizes given to and reported to the host are in
    the host's pixels: the editor's own size times the host's scale. Every call is made on JUCE's
    message thread or with the message manager locked (the caller's business). */
class ClapEditorWindow : private juce::Component,
                         private juce::ComponentListener
{
public:
    /** requestResize asks the host for a new size (host pixels) when the editor resized itself
        (its corner, a fold, its window-size setting); it returns what the host answered. */
    ClapEditorWindow (juce::AudioProcessor& processor, std::function<bool (uint32_t, uint32_t)> requestResize);
    ~ClapEditorWindow() override;

    /** The host's scale (1.0 = 100 %), applied to the editor as JUCE's scale factor. */
    void setHostScale (double scale);
    void getHostSize (uint32_t& width, uint32_t& height) const;
    bool isResizable() const;
    /** The nearest size the editor accepts to the one given (its constrainer: the folded window's
        fixed proportions, the open curve's minimum height, the size limits). */
    void adjustHostSize (uint32_t& width, uint32_t& height) const;
    /** Resizes the editor to the adjusted size. */
    void setHostSize (uint32_t width, uint32_t height);
    /** Makes the window a child of the host's native window. */
    bool attachToParent (void* nativeParent);
    void setShown (bool shown);

private:
    juce::Rectangle<int> editorAreaInHost() const;
    juce::Rectangle<int> adjustedEditorSize (uint32_t width, uint32_t height) const;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    juce::AudioProcessor& processor;
    std::function<bool (uint32_t, uint32_t)> requestResize;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    double scale = 1.0;
    bool resizingFromHost = false;

    JUCE_DECLARE_NON_COPYABLE (ClapEditorWindow)
};
} // namespace oxlade::clap
