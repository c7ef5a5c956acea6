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
// reads "Under Ice"); names that do not start with three digits stay as they are.
juce::String cleanPresetName(const juce::String& name);

// The entries of a factory list document (a JSON array of objects with "name" and "filename"), in
// array order and numbered from 001. Entries without a usable name or file name are skipped and
// use up no number; anything that is not an array gives an empty list.
std::vector<FactoryPreset> parseFactoryPresetList(const juce::String& jsonText);
