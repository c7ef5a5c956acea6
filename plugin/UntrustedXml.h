#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

// Text from outside bytes that claim to be UTF-8. The framework's strings keep whatever bytes they
// are given, and its character stepping trusts each lead byte's count of continuation bytes: a
// lead byte at the end of the text steps over the terminating zero and reads past the buffer.
// Every malformed sequence therefore becomes U+FFFD before the text is a string; well-formed text
// passes unchanged.
inline juce::String utf8FromUntrustedBytes(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*>(data);
    const auto isContinuation = [&](std::size_t at) { return at < size && (bytes[at] & 0xc0) == 0x80; };

    std::string clean;
    clean.reserve(size);
    for (std::size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        // Well-formed lengths and second-byte ranges (no overlong forms, surrogates or values
        // beyond U+10FFFF), as the UTF-8 definition gives them.
        std::size_t length = 0;
        juce::uint8 low = 0x80, high = 0xbf;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }

        bool wellFormed = length > 0;
        if (length > 1)
            wellFormed = i + 1 < size && bytes[i + 1] >= low && bytes[i + 1] <= high;
        for (std::size_t k = 2; wellFormed && k < length; ++k)
            wellFormed = isContinuation(i + k);

        if (wellFormed)
        {
            clean.append(data + i, length);
            i += length;
        }
        else
        {
            clean.append("\xef\xbf\xbd");
            ++i;
        }
    }
    return juce::String::fromUTF8(clean.data(), static_cast<int>(clean.size()));
}

// The text of a file from outside: UTF-16 when it starts with a UTF-16 byte-order mark (the
// framework converts those unit by unit, which is safe), otherwise UTF-8 with any byte-order mark
// dropped, read as above.
inline juce::String textFromUntrustedFile(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*>(bytes.getData());
    const auto size = bytes.getSize();
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(data) ||
                      juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(data)))
        return juce::String::createStringFromData(data, static_cast<int>(size));

    const std::size_t skip = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark(data) ? 3 : 0;
    return utf8FromUntrustedBytes(data + skip, size - skip);
}

// Whether the framework's XML reader can take outside text safely. It has four faults that no
// document of ours needs to meet, so text that could meet them is refused unread:
// - It expands the entities a document type declaration defines recursively without any guard: a
//   self-referencing entity in a few dozen bytes overflows the stack. Ours never carry one.
// - It, and the trees made from what it reads, recurse once per level of element nesting without
//   any limit: 30 kB of "<a>" overflow an instrumented build's stack. Every element begins with a
//   '<', so their number bounds the depth whatever the text does with quotes, comments or broken
//   entities. A saved state has about 45 (parameters, mappings, declaration).
// - A processing instruction followed by text inside an element sends it round the same loop for
//   ever ("<R><?x?>y"). Ours have only the XML declaration at the start.
// - An entity it does not know stands for its own name, and a name that starts with '<' is read
//   as markup ("&<a>;"); a hexadecimal character reference at the end of such a name, or of the
//   text, steps it past the terminating zero ("&#xb"). Without a document type declaration only
//   the five predefined entities and character references are well-formed, and only those pass,
//   with a code point a string can hold.
inline constexpr int maxUntrustedXmlMarkup = 1000;

// Whether the '&' at `p` opens "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" or a character
// reference to a code point from 1 to U+10FFFF.
inline bool opensKnownReference(const char* p)
{
    for (const auto* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (std::strncmp(p, entity, std::strlen(entity)) == 0)
            return true;
    if (p[1] != '#')
        return false;

    const bool hex = p[2] == 'x' || p[2] == 'X';
    const int base = hex ? 16 : 10, maxDigits = hex ? 6 : 7;
    long codePoint = 0;
    int digits = 0;
    for (p += hex ? 3 : 2; juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(*p)) >= 0;
         ++p)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(*p));
        if (digit >= base || ++digits > maxDigits)
            return false;
        codePoint = codePoint * base + digit;
    }
    return digits > 0 && *p == ';' && codePoint >= 1 && codePoint <= 0x10ffff;
}

inline bool isSafeXmlText(const juce::String& text)
{
    if (text.containsIgnoreCase("<!DOCTYPE"))
        return false;

    int opened = 0;
    for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        if (*p == '<' && ++opened > maxUntrustedXmlMarkup)
            return false;
        if (*p == '&' && !opensKnownReference(p))
            return false;
    }

    auto body = text.trimStart();
    if (body.startsWith("<?"))
        body = body.fromFirstOccurrenceOf("?>", false, false);
    return !body.contains("<?");
}

// A number in outside text, read as the framework reads it: the leading number, 0 when there is
// none. The framework gathers an exponent in an int without any bound, so ten exponent digits
// overflow it (undefined behaviour); an exponent of more than four significant digits is read as
// 9999 instead, which gives the same infinity or zero as any larger one.
inline double readUntrustedNumber(const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    for (bool point = false; p.isDigit() || (*p == '.' && !point); ++p)
        point = point || *p == '.';
    if (*p != 'e' && *p != 'E')
        return text.getDoubleValue();

    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0')
        ++p;
    const auto significant = p;
    int digits = 0;
    for (; p.isDigit(); ++p)
        ++digits;

    constexpr int maxExponentDigits = 4;
    if (digits <= maxExponentDigits)
        return text.getDoubleValue();
    return (juce::String(text.getCharPointer(), significant) + "9999").getDoubleValue();
}

// Parses XML that comes from outside (a host's project, a preset file) and keeps only a root
// whose tag is exactly `rootTag`.
inline std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text,
                                                           const juce::String& rootTag)
{
    if (!isSafeXmlText(text))
        return {};

    auto document = juce::parseXML(text);
    if (document == nullptr || document->getTagName() != rootTag)
        return {};
    return document;
}

// The host's state blob: "VC2!", a 32-bit little-endian text length, the XML text, a zero byte.
// Read by the framework's rules for this form (a length that is 0 or has its top bit set is no
// state; a length beyond the data reads what is there), then parsed as untrusted XML.
inline std::unique_ptr<juce::XmlElement> parseStateBlob(const void* data, int sizeInBytes,
                                                        const juce::String& rootTag)
{
    constexpr juce::uint32 magic = 0x21324356;
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt(data) != magic)
        return {};

    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*>(data) + headerSize;
    const auto textSize = static_cast<std::size_t>(juce::jmin(sizeInBytes - headerSize, length));
    return parseUntrustedXml(utf8FromUntrustedBytes(text, textSize), rootTag);
}
