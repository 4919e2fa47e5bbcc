#pragma once

// Replacing a file only once its replacement is whole: the bytes go to a temporary file beside
// the target, which is flushed to the disk, checked for its size and then renamed over the
// target. A target that is a symbolic link is followed to the file it names (the link itself
// stays), so a preset kept in a synchronised folder through a link stays there.

#include <juce_core/juce_core.h>

namespace oxlade
{
/** The file a path names once symbolic links are followed (the path itself when it is none, or
    when the links form a loop); the file need not exist. */
juce::File resolvedLinkTarget (const juce::File& path);

/** True when the path is a symbolic link whose chain ends at nothing (or loops). */
bool isDanglingLink (const juce::File& path);

/** Replaces (or creates) the file at `target` (followed through links) with `size` bytes.
    Returns false, leaving the old file as it was and no temporary file behind, when any step
    fails: a short write (a full disk, a quota), the flush, or the rename. */
bool replaceFileSafely (const juce::File& target, const void* data, size_t size);
} // namespace oxlade
