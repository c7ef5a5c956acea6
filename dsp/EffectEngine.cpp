#include "dsp/EffectEngine.h"

void EffectEngine::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = juce::jmax(1, static_cast<int>(spec.numChannels));
    reset();
}

void EffectEngine::reset() {}

void EffectEngine::process(juce::AudioBuffer<float>&) noexcept {}
