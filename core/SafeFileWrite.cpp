/*
 * Wraps std::filesystem to follow symbolic links and to replace a file by writing a hidden
 * temporary sibling, flushing and size-checking it, then renaming it over the link chain's final
 * target. juce::File and fs::path are converted through the platform's wide or UTF-8 strings.
 */
#include "core/SafeFileWrite.h"
#include "core/XmlInput.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#if !JUCE_WINDOWS
#include <unistd.h>
#endif

namespace oxlade
{
namespace
{
    namespace fs = std::filesystem;

    fs::path toPath (const juce::File& f) { return filesystemPath (f); }

    juce::File toFile (const fs::path& p)
    {
#if JUCE_WINDOWS
        return juce::File (juce::String (p.wstring().c_str()));
#else
        return juce::File (juce::String::fromUTF8 (p.string().c_str()));
#endif
    }

    /** Follows links; nullopt for a loop or a chain longer than the system's own limit. */
    std::optional<fs::path> followLinks (fs::path p)
    {
        std::error_code error;
        // At most 40 hops. A relative link target is resolved against the link's own folder, so
        // a/l pointing at ../x becomes a/../x.
        for (int hops = 0; hops < 40; ++hops)
        {
            // symlink_status does not follow the last link, so a non-link or a missing path ends
            // the walk and is returned as it stands.
            if (!fs::is_symlink (fs::symlink_status (p, error)))
                return p;
            auto next = fs::read_symlink (p, error);
            if (error)
                return std::nullopt;
            p = next.is_absolute() ? next : p.parent_path() / next;
        }
        return std::nullopt;
    }
} // namespace

juce::File resolvedLinkTarget (const juce::File& path)
{
    const auto followed = followLinks (toPath (path));
    return followed.has_value() ? toFile (*followed) : path;
}

bool isDanglingLink (const juce::File& path)
{
    std::error_code error;
    const auto p = toPath (path);
    if (!fs::is_symlink (fs::symlink_status (p, error)))
        return false;
    const auto followed = followLinks (p);
    // A loop counts as dangling, as does a chain whose last path does not exist.
    return !followed.has_value() || !fs::exists (*followed, error);
}

bool replaceFileSafely (const juce::File& target, const void* data, size_t size)
{
    // A null pointer is accepted only for zero bytes, which writes an empty file.
    if (target == juce::File() || (data == nullptr && size > 0))
        return false;
    const auto followed = followLinks (toPath (target));
    if (!followed.has_value())
        return false;
    const auto finalPath = *followed;
    std::error_code error;
    if (fs::is_directory (finalPath, error))
        return false;

    // Hidden and without the target's extension, so no folder listing shows it meanwhile.
    const auto finalFile = toFile (finalPath);
    const auto temp = toPath (finalFile.getSiblingFile ("." + finalFile.getFileName() + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".partial"));
    bool ok = false;
#if JUCE_WINDOWS
    FILE* out = _wfopen (temp.c_str(), L"wb"); // the name is random; not every C runtime knows "x"
#else
    // The "x" mode makes fopen fail when the random name already exists, so an existing file is
    // never opened and truncated.
    FILE* out = std::fopen (temp.c_str(), "wbx");
#endif
    if (out != nullptr)
    {
        ok = size == 0 || std::fwrite (data, 1, size, out) == size;
        // Each step still runs after an earlier one failed, so the stream is always closed; ok
        // stays true only when every step succeeded.
        ok = std::fflush (out) == 0 && ok;
#if !JUCE_WINDOWS
        ok = ok && ::fsync (fileno (out)) == 0;
#endif
        ok = std::fclose (out) == 0 && ok;
        // The size read back from the file system must equal the requested size.
        ok = ok && fs::file_size (temp, error) == size && !error;
        if (ok)
        {
            // The rename replaces the followed path, not the link named by target, so the link
            // keeps pointing at the new file.
            fs::rename (temp, finalPath, error);
            ok = !error;
        }
    }
    if (!ok)
        fs::remove (temp, error);
    return ok;
}
} // namespace oxlade
