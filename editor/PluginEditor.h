#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PMVorrelAudioProcessor;

// Placeholder: the picture-based editor arrives with the editor work.
class PMVorrelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    PMVorrelAudioProcessorEditor(PMVorrelAudioProcessor&, juce::AudioProcessorValueTreeState&);
    void paint(juce::Graphics&) override;
};
