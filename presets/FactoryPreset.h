#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One entry of the factory list: the name the preset list shows and the resource file name of the
// preset's document. The position in the list is the preset index everywhere else.
struct FactoryPreset
{
    juce::String displayName;
    juce::String fileName;
};

// A list name without a leading three-digit number and the separators after it ("007 - Under Ice"
// reads "Under Ice"); names that do not start with three digits, or that would clean to nothing,
// stay as they are.
juce::String cleanPresetName(const juce::String& name);

// Whether the framework's JSON reader can take the text safely. It recurses once per level of
// nesting without any limit (30 kB of '[' overflow an instrumented build's stack), and it gathers
// the digits of an integer in a signed 64-bit number and those of an exponent in an int, both
// without a bound (ten exponent digits overflow). Every level opens with a bracket or a brace, so
// their number bounds the depth whatever the text does with strings; the shipped list has 251,
// and no run of digits longer than three.
inline constexpr int maxFactoryListBrackets = 2048;
inline constexpr int maxFactoryListDigitRun = 9;
bool isSafeJsonText(const juce::String& jsonText);

// The entries of a factory list document (a JSON array of objects with "name" and "filename"), in
// array order and numbered from 001. Entries without a usable name or file name are skipped and
// use up no number; anything that is not an array, or not safe to read, gives an empty list.
std::vector<FactoryPreset> parseFactoryPresetList(const juce::String& jsonText);
