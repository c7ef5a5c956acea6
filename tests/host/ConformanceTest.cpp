// What a strict host or validator throws at a plug-in: every sample rate and block size, blocks
// of one sample and of none, wild automation, silence, denormals, garbage state, bypass, mono.

#include "host/HostSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Signal
{
    bool finite = true;
    float peak = 0.0f;
};

Signal measure(const juce::AudioBuffer<float>& audio)
{
    Signal s;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float y = audio.getSample(ch, i);
            s.finite = s.finite && std::isfinite(y);
            s.peak = std::max(s.peak, std::abs(y));
        }
    return s;
}

void fillNoise(juce::AudioBuffer<float>& audio, juce::Random& random, float level = 0.5f)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
}

std::unique_ptr<juce::AudioPluginInstance> prepared(double rate, int block, int channels = 2)
{
    auto plugin = host::loadVst3(rate, block);
    if (plugin == nullptr)
        return {};
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (!plugin->setBusesLayout(layout))
        return {};
    plugin->setRateAndBufferSizeDetails(rate, block);
    plugin->prepareToPlay(rate, block);
    return plugin;
}
} // namespace

TEST(Conformance, EverySampleRateAndBlockSizeGivesFiniteOutput)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        auto plugin = prepared(rate, 4096);
        ASSERT_NE(plugin, nullptr);
        juce::Random random{juce::int64(rate)};
        juce::MidiBuffer midi;
        for (int block : {1, 2, 7, 64, 511, 4096, 0, 333})
        {
            juce::AudioBuffer<float> audio(2, block);
            fillNoise(audio, random);
            for (int repeat = 0; repeat < (block < 64 ? 64 : 4); ++repeat)
                plugin->processBlock(audio, midi);
            const auto s = measure(audio);
            EXPECT_TRUE(s.finite) << "block " << block;
            EXPECT_LT(s.peak, 4.0f) << "block " << block;
        }
        plugin->releaseResources();
    }
}

TEST(Conformance, WildAutomationEveryBlockStaysFiniteAndBounded)
{
    auto plugin = prepared(48000.0, 128);
    ASSERT_NE(plugin, nullptr);
    juce::Random random(99);
    juce::MidiBuffer midi;
    const auto& params = plugin->getParameters();

    for (int block = 0; block < 600; ++block)
    {
        for (auto* p : params)
        {
            if (p == plugin->getBypassParameter())
                continue;
            const float choice = random.nextFloat();
            p->setValueNotifyingHost(choice < 0.2f ? 0.0f : choice > 0.8f ? 1.0f : random.nextFloat());
        }
        juce::AudioBuffer<float> audio(2, 128);
        fillNoise(audio, random, block % 50 < 25 ? 1.0f : 0.0f);
        plugin->processBlock(audio, midi);
        const auto s = measure(audio);
        ASSERT_TRUE(s.finite) << "block " << block;
        // +24 dB in and +24 dB out may lift a full-scale input by 48 dB; nothing may go beyond.
        ASSERT_LT(s.peak, 320.0f) << "block " << block;
    }
}

TEST(Conformance, SilenceInGivesSilenceOut)
{
    auto plugin = prepared(44100.0, 256);
    ASSERT_NE(plugin, nullptr);
    juce::MidiBuffer midi;
    for (int block = 0; block < 200; ++block)
    {
        juce::AudioBuffer<float> audio(2, 256);
        audio.clear();
        plugin->processBlock(audio, midi);
        ASSERT_LT(measure(audio).peak, 1.0e-9f) << "block " << block;
    }
}

TEST(Conformance, DenormalAndExtremeInputsStayFinite)
{
    auto plugin = prepared(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    juce::MidiBuffer midi;
    for (float level : {1.0e-40f, 1.0e-30f, 1.0f, 1000.0f, 1.0e6f, 1.0e-40f})
    {
        juce::AudioBuffer<float> audio(2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                audio.setSample(ch, i, (i % 2 == 0 ? level : -level));
        for (int repeat = 0; repeat < 20; ++repeat)
            plugin->processBlock(audio, midi);
        const auto s = measure(audio);
        EXPECT_TRUE(s.finite) << level;
        EXPECT_LT(s.peak, 1.0e7f) << level;
    }
}

TEST(Conformance, RepeatedPrepareAndReleaseCycles)
{
    auto plugin = host::loadVst3();
    ASSERT_NE(plugin, nullptr);
    plugin->releaseResources(); // before any prepare
    juce::Random random(3);
    juce::MidiBuffer midi;
    for (int cycle = 0; cycle < 8; ++cycle)
    {
        const double rate = cycle % 2 == 0 ? 44100.0 : 96000.0;
        const int block = 32 << (cycle % 5);
        plugin->setRateAndBufferSizeDetails(rate, block);
        plugin->prepareToPlay(rate, block);
        juce::AudioBuffer<float> audio(2, block);
        fillNoise(audio, random);
        plugin->processBlock(audio, midi);
        EXPECT_TRUE(measure(audio).finite);
        plugin->releaseResources();
    }
}

TEST(Conformance, GarbageStateIsIgnored)
{
    auto plugin = prepared(48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    juce::MemoryBlock before;
    plugin->getStateInformation(before);

    juce::Random random(11);
    for (int size : {0, 1, 8, 9, 64, 4096})
    {
        juce::MemoryBlock garbage(size_t(size), true);
        for (int i = 0; i < size; ++i)
            garbage[i] = char(random.nextInt(256));
        plugin->setStateInformation(garbage.getData(), size);
    }

    juce::MemoryBlock after;
    plugin->getStateInformation(after);
    EXPECT_EQ(before, after);
}

TEST(Conformance, HostBypassPassesAudioThrough)
{
    auto plugin = prepared(48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    bypass->setValueNotifyingHost(1.0f);

    juce::Random random(5);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> audio(2, 256);
    for (int warmUp = 0; warmUp < 8; ++warmUp)
    {
        fillNoise(audio, random);
        plugin->processBlock(audio, midi);
    }
    fillNoise(audio, random);
    const juce::AudioBuffer<float> input(audio);
    plugin->processBlock(audio, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(audio.getSample(ch, i), input.getSample(ch, i));
}

TEST(Conformance, MonoLayoutProcesses)
{
    auto plugin = prepared(44100.0, 300, 1);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ(plugin->getTotalNumOutputChannels(), 1);
    juce::Random random(8);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int block = 0; block < 50; ++block)
    {
        juce::AudioBuffer<float> audio(1, 300);
        fillNoise(audio, random);
        plugin->processBlock(audio, midi);
        const auto s = measure(audio);
        ASSERT_TRUE(s.finite);
        energy += s.peak;
    }
    EXPECT_GT(energy, 0.0);
}
