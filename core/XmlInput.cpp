#include "core/XmlInput.h"

#include <cstring>
#include <filesystem>

namespace oxlade
{
namespace
{
    // Deeper than anything we write by far; JUCE's parser recurses once per level.
    constexpr int maxElementDepth = 64;

    bool startsWith (const char* text, size_t length, size_t at, const char* prefix)
    {
        const auto n = std::strlen (prefix);
        return length - at >= n && std::memcmp (text + at, prefix, n) == 0;
    }

    /** True when the text declares a document type (JUCE expands the entities a DTD defines,
        so a few hundred bytes of nested entities grow without bound), holds a processing
        instruction other than the leading XML declaration, or nests elements deeper than
        maxElementDepth. Our states and presets have none of these. The depth is counted the way
        a parser sees the markup: quoted attribute values, comments and CDATA sections are
        stepped over whole, so no "/>" or "<" inside them moves the count. Markup that never
        ends is refused (the parser would refuse it too). */
    bool hasUnsafeStructure (const char* text, size_t length)
    {
        size_t firstMarkup = 0;
        while (firstMarkup < length && juce::CharacterFunctions::isWhitespace (text[firstMarkup]))
            ++firstMarkup;
        auto skipPast = [&] (size_t from, const char* terminator) -> size_t {
            const auto n = std::strlen (terminator);
            for (size_t i = from; i + n <= length; ++i)
                if (std::memcmp (text + i, terminator, n) == 0)
                    return i + n;
            return length + 1; // never ends
        };
        int depth = 0;
        size_t i = 0;
        while (i < length)
        {
            if (text[i] != '<')
            {
                ++i;
                continue;
            }
            if (startsWith (text, length, i, "<!--"))
                i = skipPast (i + 4, "-->");
            else if (startsWith (text, length, i, "<![CDATA["))
                i = skipPast (i + 9, "]]>");
            else if (startsWith (text, length, i, "<!"))
                return true; // a document type, an entity or anything else of a DTD's kind
            else if (startsWith (text, length, i, "<?"))
            {
                // Only the XML declaration, at the very start. JUCE's parser never gets past a
                // processing instruction followed by text inside an element.
                if (i != firstMarkup)
                    return true;
                i = skipPast (i + 2, "?>");
            }
            else
            {
                const bool closing = startsWith (text, length, i, "</");
                // The tag runs to the first '>' outside quotes.
                char quote = 0;
                size_t j = i + 1;
                for (; j < length; ++j)
                {
                    const char c = text[j];
                    if (quote != 0)
                    {
                        if (c == quote)
                            quote = 0;
                    }
                    else if (c == '"' || c == '\'')
                        quote = c;
                    else if (c == '>')
                        break;
                }
                if (j >= length)
                    return true;
                const bool selfClosing = !closing && text[j - 1] == '/';
                if (closing)
                    --depth;
                else if (!selfClosing && ++depth > maxElementDepth)
                    return true;
                i = j + 1;
            }
            if (i > length)
                return true;
        }
        return false;
    }
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, size_t size)
{
    if (text == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return nullptr;
    if (size >= 3 && (juce::uint8) text[0] == 0xef && (juce::uint8) text[1] == 0xbb && (juce::uint8) text[2] == 0xbf)
    {
        text += 3;
        size -= 3;
    }
    const auto* end = static_cast<const char*> (std::memchr (text, 0, size));
    const auto length = end != nullptr ? (size_t) (end - text) : size;
    if (length == 0 || !juce::CharPointer_UTF8::isValidString (text, (int) length) || hasUnsafeStructure (text, length))
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (text, (int) length));
}

std::unique_ptr<juce::XmlElement> xmlFromStateData (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356; // what copyXmlToBinary writes
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;
    const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stringLength <= 0)
        return nullptr;
    return parseXmlText (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, stringLength));
}

std::filesystem::path filesystemPath (const juce::File& file)
{
#if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}

bool isReadableRegularFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (filesystemPath (file), error);
}

std::unique_ptr<juce::XmlElement> xmlFromFile (const juce::File& file, juce::int64 maxBytes)
{
    // A device or a FIFO is never opened (/dev/zero never ends, a FIFO blocks the open), and the
    // read stops one byte past the limit whatever the size the file claimed.
    if (maxBytes <= 0 || !isReadableRegularFile (file) || file.getSize() > maxBytes)
        return nullptr;
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return nullptr;
    juce::MemoryBlock bytes;
    bytes.ensureSize ((size_t) juce::jmin<juce::int64> (maxBytes + 1, 1 << 16));
    juce::MemoryOutputStream out (bytes, false);
    const auto copied = out.writeFromInputStream (in, maxBytes + 1);
    if (copied <= 0 || copied > maxBytes)
        return nullptr;
    out.flush();
    return parseXmlText (static_cast<const char*> (out.getData()), out.getDataSize());
}
} // namespace oxlade
