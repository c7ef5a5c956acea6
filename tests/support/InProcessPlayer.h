#pragma once

// Plays a processor the way a host that loads it in-process does, the standalone app among them:
// through juce::AudioProcessorPlayer, on the callback of an audio device. The device is a stand-in
// that announces a rate, a block size and its channels; each callback may then bring any number
// of samples, as real devices sometimes do.

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <stdexcept>

namespace testing_support
{
class StandInDevice : public juce::AudioIODevice
{
public:
    StandInDevice(double sampleRate, int blockSize, int numChannels)
        : AudioIODevice("stand-in", "test")
        , rate(sampleRate)
        , block(blockSize)
        , channels(numChannels)
    {
    }

    juce::StringArray getOutputChannelNames() override { return names(); }
    juce::StringArray getInputChannelNames() override { return names(); }
    juce::Array<double> getAvailableSampleRates() override { return {rate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {block}; }
    int getDefaultBufferSize() override { return block; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active(); }
    juce::BigInteger getActiveInputChannels() const override { return active(); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::StringArray names() const
    {
        juce::StringArray list;
        for (int ch = 0; ch < channels; ++ch)
            list.add("channel " + juce::String(ch + 1));
        return list;
    }
    juce::BigInteger active() const
    {
        juce::BigInteger bits;
        bits.setRange(0, channels, true);
        return bits;
    }

    double rate;
    int block, channels;
};

// The player prepares the processor for the device's announced block when it starts.
class InProcessPlayer
{
public:
    InProcessPlayer(juce::AudioProcessor& processor, double sampleRate, int announcedBlock, int numChannels)
        : device(sampleRate, announcedBlock, numChannels)
    {
        player.setProcessor(&processor);
        player.audioDeviceAboutToStart(&device);
    }

    ~InProcessPlayer()
    {
        player.audioDeviceStopped();
        player.setProcessor(nullptr);
    }

    // Plays the audio through, in place, in callbacks of the given size (the last one shorter).
    void play(juce::AudioBuffer<float>& audio, int samplesPerCallback)
    {
        const int numChannels = audio.getNumChannels();
        if (numChannels > maxChannels)
            throw std::invalid_argument("more channels than the stand-in device has");
        juce::AudioBuffer<float> output(numChannels, samplesPerCallback);
        for (int start = 0; start < audio.getNumSamples(); start += samplesPerCallback)
        {
            const int n = std::min(samplesPerCallback, audio.getNumSamples() - start);
            const float* in[maxChannels] = {};
            float* out[maxChannels] = {};
            for (int ch = 0; ch < numChannels; ++ch)
            {
                in[ch] = audio.getReadPointer(ch, start);
                out[ch] = output.getWritePointer(ch);
            }
            player.audioDeviceIOCallbackWithContext(in, numChannels, out, numChannels, n, {});
            for (int ch = 0; ch < numChannels; ++ch)
                audio.copyFrom(ch, start, output, ch, 0, n);
        }
    }

private:
    static constexpr int maxChannels = 2;
    StandInDevice device;
    juce::AudioProcessorPlayer player;
};
} // namespace testing_support
