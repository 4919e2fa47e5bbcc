/*
 * Reads which characters a font file maps to glyphs, and builds a JUCE custom typeface that copies
 * each glyph on first use from a primary face or, where the primary lacks it, a fallback face.
 * CharacterCoverage parses the table directory, the cmap subtable and the head and hhea metrics
 * through a bounds-checked Reader. FallbackTypeface picks the face from the two coverages, scales
 * fallback glyphs to the primary's em size, and records kerning only between characters taken from
 * the primary.
 */
#include "editor/FallbackTypeface.h"

#include <algorithm>
#include <limits>

namespace oxlade
{
namespace
{
    /** Big-endian reads that stay inside the file. */
    struct Reader
    {
        const juce::uint8* data;
        size_t size;
        // Written as bytes <= size - offset after offset <= size so that offset + bytes cannot
        // overflow; every read that fails this check yields 0.
        bool has (size_t offset, size_t bytes) const noexcept { return offset <= size && bytes <= size - offset; }
        juce::uint32 u16 (size_t o) const noexcept { return has (o, 2) ? (juce::uint32) ((data[o] << 8) | data[o + 1]) : 0u; }
        juce::int32 s16 (size_t o) const noexcept { return (juce::int16) (juce::uint16) u16 (o); }
        juce::uint32 u32 (size_t o) const noexcept { return has (o, 4) ? ((juce::uint32) data[o] << 24) | ((juce::uint32) data[o + 1] << 16) | ((juce::uint32) data[o + 2] << 8) | data[o + 3] : 0u; }

        /** Offset of a table in the file, or 0 when there is none. */
        size_t table (const char* tag) const noexcept
        {
            // The table count sits at byte 4; directory records of 16 bytes start at byte 12, each
            // holding tag, checksum, offset and length. An offset of 0 would be the header itself,
            // so 0 doubles as "not found".
            const juce::uint32 count = u16 (4);
            for (juce::uint32 i = 0; i < count; ++i)
            {
                const size_t record = 12 + 16 * (size_t) i;
                if (has (record, 16) && std::equal (tag, tag + 4, data + record))
                    return u32 (record + 8);
            }
            return 0;
        }
    };

    using Ranges = std::vector<std::pair<juce::uint32, juce::uint32>>;

    void addRange (Ranges& ranges, juce::uint32 first, juce::uint32 last)
    {
        // Extends the last range when first touches or overlaps it without starting before it:
        // (65,70) followed by 71 gives (65,71), while 73 would start a new range.
        if (!ranges.empty() && ranges.back().second + 1 >= first && ranges.back().first <= first)
            ranges.back().second = std::max (ranges.back().second, last);
        else
            ranges.emplace_back (first, last);
    }

    Ranges readFormat4 (const Reader& r, size_t t)
    {
        Ranges ranges;
        // The subtable stores twice the segment count; end codes start at byte 14, and a 2-byte
        // pad separates them from the start codes.
        const juce::uint32 segments = r.u16 (t + 6) / 2;
        const size_t ends = t + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments, rangeOffsets = deltas + 2 * segments;
        for (juce::uint32 i = 0; i < segments; ++i)
        {
            const juce::uint32 start = r.u16 (starts + 2 * i), end = r.u16 (ends + 2 * i);
            const juce::uint32 delta = r.u16 (deltas + 2 * i), rangeOffset = r.u16 (rangeOffsets + 2 * i);
            for (juce::uint32 c = start; c <= end && c != 0xffff; ++c)
            {
                juce::uint32 glyph = 0;
                if (rangeOffset == 0)
                    glyph = (c + delta) & 0xffff;
                else if (const juce::uint32 g = r.u16 (rangeOffsets + 2 * i + rangeOffset + 2 * (c - start)); g != 0)
                    glyph = (g + delta) & 0xffff;
                // Glyph 0 is the missing-glyph box, so such characters are left out.
                if (glyph != 0)
                    addRange (ranges, c, c);
            }
        }
        return ranges;
    }

    Ranges readFormat12 (const Reader& r, size_t t)
    {
        Ranges ranges;
        const juce::uint32 groups = r.u32 (t + 12);
        // Stops at the first group that lies past the end of the data.
        for (juce::uint32 i = 0; i < groups && r.has (t + 16 + 12 * (size_t) i, 12); ++i)
        {
            const size_t g = t + 16 + 12 * (size_t) i;
            juce::uint32 first = r.u32 (g);
            const juce::uint32 last = r.u32 (g + 4);
            if (r.u32 (g + 8) == 0)
                ++first; // the first character maps to the missing-glyph box
            // A one-character group whose first glyph is 0 ends up with first > last and is
            // skipped.
            if (first <= last)
                addRange (ranges, first, last);
        }
        return ranges;
    }
} // namespace

CharacterCoverage::CharacterCoverage (const void* fontData, size_t size)
{
    if (fontData == nullptr)
        return;
    const Reader r{ static_cast<const juce::uint8*> (fontData), size };

    if (const size_t head = r.table ("head"), hhea = r.table ("hhea"); head != 0 && hhea != 0)
    {
        // unitsPerEm is at byte 18 of head, and ascender and descender are at bytes 4 and 6 of
        // hhea. For example, 2048 units with ascender 1900 and descender -500 give an extent of
        // 2400 and an emShare of about 0.853.
        const float unitsPerEm = (float) r.u16 (head + 18);
        const float extent = (float) (r.s16 (hhea + 4) - r.s16 (hhea + 6));
        if (unitsPerEm > 0.0f && extent > 0.0f)
            emShare = unitsPerEm / extent;
    }

    const size_t cmap = r.table ("cmap");
    if (cmap == 0)
        return;
    // The full Unicode map (format 12) when there is one, else the basic plane's (format 4).
    size_t best = 0;
    juce::uint32 bestFormat = 0;
    const juce::uint32 count = r.u16 (cmap + 2);
    for (juce::uint32 i = 0; i < count; ++i)
    {
        const size_t record = cmap + 4 + 8 * (size_t) i;
        const juce::uint32 platform = r.u16 (record), encoding = r.u16 (record + 2);
        const size_t t = cmap + r.u32 (record + 4);
        const juce::uint32 format = r.u16 (t);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        // Format 12 wins over format 4; among records of the same format, the first one found is
        // kept.
        if (unicode && (format == 12 || format == 4) && format > bestFormat)
        {
            best = t;
            bestFormat = format;
        }
    }
    if (bestFormat == 12)
        ranges = readFormat12 (r, best);
    else if (bestFormat == 4)
        ranges = readFormat4 (r, best);
    // Format 12 groups may come in any order, and contains relies on the ranges being sorted by
    // start.
    std::sort (ranges.begin(), ranges.end());
}

bool CharacterCoverage::contains (juce::juce_wchar c) const noexcept
{
    const auto code = (juce::uint32) c;
    // Finds the first range that starts after code; the one before it is the last range starting
    // at or before code. With (32,126) and (160,255), 200 falls in (160,255), but 150 lands after
    // (32,126) and fails.
    auto it = std::upper_bound (ranges.begin(), ranges.end(), std::make_pair (code, std::numeric_limits<juce::uint32>::max()));
    return it != ranges.begin() && std::prev (it)->second >= code;
}

//==============================================================================
FallbackTypeface::FallbackTypeface (Face primaryFace, Face fallbackFace)
    : primary (std::move (primaryFace))
    , fallback (std::move (fallbackFace))
{
    // Name, style and ascent come from the primary face when it exists, else from the fallback;
    // space is the default character.
    const auto& metrics = primary.typeface != nullptr ? primary.typeface : fallback.typeface;
    jassert (metrics != nullptr);
    setCharacteristics (metrics->getName(), metrics->getStyle(), metrics->getAscent(), L' ');
}

bool FallbackTypeface::covers (juce::juce_wchar c) const noexcept
{
    return (primary.typeface != nullptr && primary.coverage.contains (c)) || (fallback.typeface != nullptr && fallback.coverage.contains (c));
}

bool FallbackTypeface::fromFallback (juce::juce_wchar c) const noexcept
{
    return !(primary.typeface != nullptr && primary.coverage.contains (c)) && fallback.typeface != nullptr && fallback.coverage.contains (c);
}

bool FallbackTypeface::loadGlyphIfPossible (juce::juce_wchar c)
{
    const bool inPrimary = primary.typeface != nullptr && primary.coverage.contains (c);
    const Face* face = inPrimary ? &primary : (fromFallback (c) ? &fallback : nullptr);
    if (face == nullptr)
        return false;

    juce::Array<int> glyphIndexes;
    juce::Array<float> offsets;
    const auto text = juce::String::charToString (c);
    face->typeface->getGlyphPositions (text, glyphIndexes, offsets);
    // offsets holds one more entry than there are glyphs, so offsets[1] is the lone glyph's
    // advance.
    if (glyphIndexes.isEmpty() || offsets.size() < 2)
        return false;
    juce::Path outline;
    face->typeface->getOutlineForGlyph (glyphIndexes.getFirst(), outline);
    float width = offsets[1];
    if (!inPrimary)
    {
        // The fallback's glyph at the size of the primary face's em square.
        const float scale = primary.typeface != nullptr ? primary.coverage.emShare / fallback.coverage.emShare : 1.0f;
        outline.applyTransform (juce::AffineTransform::scale (scale));
        width *= scale;
    }
    // Once added, the typeface holds c, so later lookups of it do not come back here.
    addGlyph (c, outline, width);

    if (inPrimary)
    {
        // The pairs with the characters already taken from the primary face, kerned as it kerns.
        for (const auto other : primaryLoaded)
            for (const auto& [first, second] : { std::make_pair (c, other), std::make_pair (other, c) })
            {
                glyphIndexes.clearQuick();
                offsets.clearQuick();
                primary.typeface->getGlyphPositions (juce::String::charToString (first) + juce::String::charToString (second), glyphIndexes, offsets);
                juce::Array<int> single;
                juce::Array<float> singleOffsets;
                primary.typeface->getGlyphPositions (juce::String::charToString (first), single, singleOffsets);
                // Kerning is the pair's offset to the second glyph minus the first glyph's lone
                // advance; differences within 1e-6 are dropped.
                if (offsets.size() > 1 && singleOffsets.size() > 1)
                    if (const float extra = offsets[1] - singleOffsets[1]; std::abs (extra) > 1.0e-6f)
                        addKerningPair (first, second, extra);
            }
        // Added after the loop, so each newly loaded primary character is paired with every
        // earlier one in both orders.
        primaryLoaded.add (c);
    }
    return true;
}
} // namespace oxlade
