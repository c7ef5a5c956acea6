#pragma once

#include "Renderer.h"

class PMVorrelAudioProcessor;

// The renderer's preset options: a factory preset by number or name, or a user preset file, as
// the starting point that `--set` values then change.
namespace render
{
// The factory presets' display names in list order ("001 - Abyssal Drift" ...).
juce::StringArray factoryPresetNames();

// A factory preset by its 1-based number, its name or its display name (letter case ignored):
// its 0-based list position, or the message that says why there is none.
Checked<int> findFactoryPreset(const juce::String& text);

// Sets the processor's parameters from the preset the options name, if they name one; returns the
// message that says why it could not, or an empty string.
juce::String applyPreset(PMVorrelAudioProcessor& processor, const Options& options);

// One display name a line, for --list-presets.
juce::String presetListText();

// Rows of the option table.
juce::String applyPresetOption(Options& options, const juce::String& argument);
juce::String applyPresetFileOption(Options& options, const juce::String& argument);
} // namespace render
