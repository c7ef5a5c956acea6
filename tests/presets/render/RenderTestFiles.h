#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

// Audio files for the renderer's preset cases.
namespace renderpresets
{
constexpr double sampleRate = 48000.0;

// A short stereo signal with a sine per channel and some noise.
inline juce::AudioBuffer<float> testSignal(int numSamples)
{
    juce::AudioBuffer<float> signal{2, numSamples};
    juce::Random noise{7};
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample(ch, i,
                             0.3f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi *
                                                                (330.0 * (ch + 1)) * i / sampleRate)) +
                                 0.05f * (noise.nextFloat() * 2.0f - 1.0f));
    return signal;
}

inline bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer{juce::WavAudioFormat().createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0)};
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

inline std::optional<juce::AudioBuffer<float>> readWav(const juce::File& file)
{
    const std::unique_ptr<juce::AudioFormatReader> reader{
        juce::WavAudioFormat().createReaderFor(file.createInputStream().release(), true)};
    if (reader == nullptr)
        return std::nullopt;
    juce::AudioBuffer<float> audio{static_cast<int>(reader->numChannels),
                                   static_cast<int>(reader->lengthInSamples)};
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// The largest difference between two renders of the same length; infinity when their shapes differ.
inline float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();
    float largest = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max(largest, std::abs(a.getSample(ch, i) - b.getSample(ch, i)));
    return largest;
}
} // namespace renderpresets
