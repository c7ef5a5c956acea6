#include "presets/PresetManager.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int renderBlocks = 94;   // about one second
constexpr int measuredBlocks = 47; // the second half, once the space has filled
constexpr float noiseAmplitude = 0.5f;
constexpr float quietestDb = -60.0f;
constexpr float loudestPeakDb = 6.0f;

// Every factory preset turns the same noise into finite output that is neither silent nor
// deafening: no preset is broken.
TEST(FactoryRender, EveryPresetGivesFiniteOutputWithinSaneLevels)
{
    presettest::TemporaryHome home;
    PMVorrelAudioProcessor processor;
    PresetManager manager(processor);
    ASSERT_EQ(manager.getNumPresets(), 250);

    juce::AudioBuffer<float> noise(numChannels, blockSize * renderBlocks);
    juce::Random random(20231);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample(ch, i, noiseAmplitude * (2.0f * random.nextFloat() - 1.0f));

    processor.setPlayConfigDetails(numChannels, numChannels, sampleRate, blockSize);
    juce::AudioBuffer<float> block(numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int index = 0; index < manager.getNumPresets(); ++index)
    {
        manager.loadPreset(index);
        ASSERT_EQ(manager.getCurrentPresetIndex(), index);
        processor.releaseResources();
        processor.prepareToPlay(sampleRate, blockSize);

        bool finite = true;
        double sumOfSquares = 0.0;
        float peak = 0.0f;
        for (int b = 0; b < renderBlocks; ++b)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom(ch, 0, noise, ch, b * blockSize, blockSize);
            processor.processBlock(block, midi);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const float sample = block.getSample(ch, i);
                    finite = finite && std::isfinite(sample);
                    peak = std::max(peak, std::abs(sample));
                    if (b >= renderBlocks - measuredBlocks)
                        sumOfSquares += static_cast<double>(sample) * sample;
                }
            }
        }

        const auto name = manager.getCurrentPresetName();
        const auto rms = std::sqrt(sumOfSquares / (numChannels * blockSize * measuredBlocks));
        EXPECT_TRUE(finite) << name;
        EXPECT_GT(juce::Decibels::gainToDecibels(static_cast<float>(rms), -200.0f), quietestDb) << name;
        EXPECT_LT(juce::Decibels::gainToDecibels(peak, -200.0f), loudestPeakDb) << name;
    }
}
} // namespace
