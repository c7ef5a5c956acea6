#pragma once

#include "plugin/UntrustedXml.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <charconv>
#include <cmath>
#include <locale>

// Numbers as users read and type them, the same in every process whatever its C library locale:
// a host whose user works with a decimal comma must still show "0.40 Hz", and a text typed with
// either a point or a comma must read as the same value.

// The value with exactly `decimals` decimals, rounded to the nearest.
inline juce::String fixedText(double value, int decimals)
{
    char text[400]; // room for any double in fixed form
    const auto end = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals).ptr;
    return juce::String(text, static_cast<size_t>(end - text));
}

// The shortest form with at most six significant digits: 37.3 stays 37.3, 250 stays 250.
inline juce::String generalText(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6).ptr;
    return juce::String(text, static_cast<size_t>(end - text));
}

// The text with a comma right after its sign and whole part made a decimal point: "0,40" reads
// as "0.40".
inline juce::String withDecimalPoint(const juce::String& number)
{
    int i = number.startsWithChar('-') || number.startsWithChar('+') ? 1 : 0;
    while (juce::CharacterFunctions::isDigit(number[i]))
        ++i;
    return number[i] == ',' ? number.replaceSection(i, 1, ".") : number;
}

// A typed value: its leading number, 0 when there is none ("1.5 kHz" reads as 1.5), with a
// decimal comma read as a point, so "0,40 Hz" and "0.40 Hz" read alike. "nan" is no number
// either: it would pass through a parameter's range limits into the audio.
inline double readTypedNumber(const juce::String& text)
{
    const double value = readUntrustedNumber(withDecimalPoint(text.trimStart()));
    return std::isnan(value) ? 0.0 : value;
}

// The framework writes a double through a stream that takes the process's C++ global locale, so a
// host that sets a German one would get "0,4" in its project, which reads back as 0. This turns
// every double property in a tree (a copy about to become XML) into the framework's own text with
// that locale's decimal point and digit grouping mapped back: the text the classic locale gives.
inline void writeDoublesAsPlainText(juce::ValueTree& tree)
{
    const auto& punctuation = std::use_facet<std::numpunct<char>>(std::locale());
    const auto point = static_cast<juce::juce_wchar>(static_cast<unsigned char>(punctuation.decimal_point()));
    const auto grouping = juce::String::charToString(
        static_cast<juce::juce_wchar>(static_cast<unsigned char>(punctuation.thousands_sep())));
    const bool grouped = !punctuation.grouping().empty();

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        if (const auto& value = tree.getProperty(name); value.isDouble())
        {
            auto text = value.toString();
            if (grouped)
                text = text.removeCharacters(grouping);
            tree.setProperty(name, text.replaceCharacter(point, '.'), nullptr);
        }
    }
    for (auto child : tree)
        writeDoublesAsPlainText(child);
}
