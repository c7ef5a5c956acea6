#pragma once

#include "dsp/EngineParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The underwater effect chain. Placeholder frame: the stages arrive with the DSP work.
class EffectEngine
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();
    void process(juce::AudioBuffer<float>& buffer) noexcept;

    EngineParameters params;

private:
    double sampleRate = 44100.0;
    int numChannels = 2;
};
