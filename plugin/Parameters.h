#pragma once

#include "plugin/ParameterIDs.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Value-to-text forms shared by the parameters and the editor's value labels. The second
// argument is the host's maximum text length, which these short texts never reach.
juce::String dbToText(float value, int maximumStringLength);
juce::String percentToText(float value, int maximumStringLength);
juce::String frequencyToText(float value, int maximumStringLength);
juce::String timeToText(float value, int maximumStringLength);

using ValueToText = juce::String (*)(float, int);

// One row of the parameter table. Everything about a parameter is declared here once; the
// layout, the tests and the tools derive from it.
struct ParameterSpec
{
    enum class Kind
    {
        boolean,
        floating,
        choice
    };

    const char* id;
    const char* name;
    Kind kind;
    float minimum;
    float maximum;
    float step;
    float skew;
    float defaultValue; // plain value; the index for a choice, 0 or 1 for a bool
    std::initializer_list<const char*> choices;
    ValueToText toText;
};

const std::array<ParameterSpec, numParameters>& parameterSpecs();

// The 20 of the table, in its order, then "quality".
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
