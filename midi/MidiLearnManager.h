#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Placeholder: MIDI learn arrives with its own work.
class MidiLearnManager
{
public:
    explicit MidiLearnManager(juce::AudioProcessorValueTreeState& state)
        : parameters(state)
    {
    }

    void processMidi(const juce::MidiBuffer&) noexcept {}
    void saveMappingsToState() {}
    void loadMappingsFromState() {}

private:
    juce::AudioProcessorValueTreeState& parameters;
};
