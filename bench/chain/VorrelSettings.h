#pragma once

// The settings the benchmark measures the hosted processor at, set through its hosted
// parameters and read back from the state the processor itself writes.

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>

namespace chainbench
{
// A parameter and its plain value (a choice by its index).
struct Setting
{
    const char* id;
    float value;
};

// Every hosted parameter back to its default, then the given ones.
void applySettings(juce::AudioPluginInstance& plugin, std::span<const Setting> settings);

// The processor's own parameter values as its state blob holds them, by ID; empty when the
// hosted state holds no blob that can be read. Read before any change, they are its defaults.
juce::NamedValueSet processorValues(juce::AudioPluginInstance& plugin);

// The values the processor does not hold, wanted being the defaults with the settings over them,
// as "id=wanted (holds actual)"; empty when all hold.
juce::String valuesNotHeld(juce::AudioPluginInstance& plugin, const juce::NamedValueSet& defaults,
                           std::span<const Setting> settings);
} // namespace chainbench
