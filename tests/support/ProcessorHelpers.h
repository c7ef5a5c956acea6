#pragma once

// Small helpers shared by the test suites that drive the processor directly.

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace testing_support
{
// Sets a parameter from its plain value through the host-notifying setter, as a host would.
inline void setPlain(PMVorrelAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

inline float plain(PMVorrelAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// Deterministic white noise at the given peak level.
inline juce::AudioBuffer<float> noise(int channels, int samples, int seed = 1, float level = 0.5f)
{
    juce::AudioBuffer<float> b(channels, samples);
    juce::Random random(seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample(ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

// Runs the audio through the processor in blocks of the given size.
inline void processInBlocks(PMVorrelAudioProcessor& p, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin(blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        p.processBlock(view, midi);
    }
}

// Maps a controller on MIDI channel 1 to a parameter, as a user learns it.
inline void learnController(PMVorrelAudioProcessor& p, int controller, const char* parameterID)
{
    juce::MidiBuffer capture;
    capture.addEvent(juce::MidiMessage::controllerEvent(1, controller, 0), 0);
    p.midiLearnManager.startLearning();
    p.midiLearnManager.processMidi(capture);
    p.midiLearnManager.timerCallback();
    p.midiLearnManager.assignLearnedController(parameterID);
    p.midiLearnManager.stopLearning();
}

// What the engine takes from the parameters at the start of the next block: a block without
// samples, as VST3 hosts send to pass on parameter changes, takes them (a processor never
// prepared is prepared first, as a host would).
inline const EngineParameters& engineParametersOfNextBlock(PMVorrelAudioProcessor& p)
{
    if (p.getSampleRate() <= 0.0)
    {
        p.setRateAndBufferSizeDetails(48000.0, 64);
        p.prepareToPlay(48000.0, 64);
    }
    juce::AudioBuffer<float> empty(p.getTotalNumOutputChannels(), 0);
    juce::MidiBuffer midi;
    p.processBlock(empty, midi);
    return p.getEngine().params;
}

// A host state blob around the given XML text: "VC2!", the text's length, the text, a zero byte.
inline juce::MemoryBlock blobFromText(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(xmlText.getNumBytesAsUTF8()));
    out << xmlText;
    out.writeByte(0);
    return block;
}

// A processor with a mono or stereo layout, prepared as a host prepares it.
struct PreparedProcessor
{
    explicit PreparedProcessor(double rate = 48000.0, int block = 256, int channels = 2)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        EXPECT_TRUE(processor.setBusesLayout(layout));
        processor.setRateAndBufferSizeDetails(rate, block);
        processor.prepareToPlay(rate, block);
    }

    PMVorrelAudioProcessor processor;
};
} // namespace testing_support
