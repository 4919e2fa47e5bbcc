#pragma once

#include <juce_graphics/juce_graphics.h>
#include <utility>
#include <vector>

namespace oxlade
{
/** The characters a font file maps to glyphs, read from its character map ("cmap", formats 4
    and 12 of TrueType and OpenType files). */
class CharacterCoverage
{
public:
    CharacterCoverage() = default;
    /** Reads the character map of a font file's bytes; an unreadable file covers nothing. */
    CharacterCoverage (const void* fontData, size_t size);

    bool contains (juce::juce_wchar c) const noexcept;
    bool isEmpty() const noexcept { return ranges.empty(); }

    /** The em square's share of the face's ascent plus descent ("head" and "hhea" tables): JUCE
        sizes a face by its ascent plus descent, so glyphs of two faces match in size when
        scaled by the ratio of these shares. 1 when the tables are missing. */
    float emShare = 1.0f;

private:
    /** Sorted, disjoint ranges of covered characters, both ends included. */
    std::vector<std::pair<juce::uint32, juce::uint32>> ranges;
};

/** A typeface made of an embedded face and a second embedded face that draws the characters the
    first one lacks: the arrows, mathematical signs and Japanese in the Latin face, Latin
    punctuation missing from the Japanese subset. JUCE 7 falls back only to a system font named
    at run time, which an embedded face is not, so characters outside the face were dropped.
    Glyphs are copied on first use from the face whose character map has them, with the pairs
    kerned as the first face kerns them. Message thread only, as all drawing. */
class FallbackTypeface : public juce::CustomTypeface
{
public:
    struct Face
    {
        juce::Typeface::Ptr typeface;
        CharacterCoverage coverage;
    };

    FallbackTypeface (Face primary, Face fallback);

    /** True when one of the two faces has a glyph for the character. */
    bool covers (juce::juce_wchar c) const noexcept;
    /** True when the character comes from the fallback face. */
    bool fromFallback (juce::juce_wchar c) const noexcept;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar) override;

private:
    Face primary, fallback;
    juce::Array<juce::juce_wchar> primaryLoaded;

    JUCE_DECLARE_NON_COPYABLE (FallbackTypeface)
};
} // namespace oxlade
