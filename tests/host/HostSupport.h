#pragma once

// Loads the built plug-in from disk through JUCE's VST3 hosting, as a DAW does.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace host
{
inline juce::File vst3Bundle()
{
    return juce::File(VORREL_VST3_BUNDLE);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3(double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, vst3Bundle().getFullPathName());
    if (types.isEmpty())
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (instance != nullptr)
        instance->enableAllBuses();
    return instance;
}

// Hosted VST3 parameters are known by their names; their IDs are the numeric VST3 IDs.
inline juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(256) == name)
            return p;
    return nullptr;
}

// Lets timers and asynchronous messages of the message thread run for a while.
inline void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Runs blocks of the given audio through the plug-in; MIDI, if given, goes with the first block.
inline void processBlocks(juce::AudioProcessor& plugin, juce::AudioBuffer<float>& audio, int blockSize,
                          juce::MidiBuffer* midi = nullptr)
{
    juce::MidiBuffer none;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin(blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        auto& events = (midi != nullptr && start == 0) ? *midi : none;
        plugin.processBlock(view, events);
        none.clear();
    }
}
} // namespace host
