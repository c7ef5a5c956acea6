#include "editor/PluginEditor.h"

#include "plugin/PluginProcessor.h"

PMVorrelAudioProcessorEditor::PMVorrelAudioProcessorEditor(PMVorrelAudioProcessor& p,
                                                           juce::AudioProcessorValueTreeState&)
    : AudioProcessorEditor(p)
{
    setSize(1152, 647);
}

void PMVorrelAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}
