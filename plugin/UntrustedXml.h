#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Parses XML that comes from outside (a host's project, a preset file) and keeps only a root
// whose tag is exactly `rootTag`. Our documents never carry a document type declaration, and the
// framework's reader expands the entities declared in one recursively without any guard: a
// self-referencing entity in a few dozen bytes overflows the stack. Such text is refused unread.
inline std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text,
                                                           const juce::String& rootTag)
{
    if (text.containsIgnoreCase("<!DOCTYPE"))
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
    return parseUntrustedXml(juce::String::fromUTF8(text, juce::jmin(sizeInBytes - headerSize, length)),
                             rootTag);
}
