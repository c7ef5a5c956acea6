// What a strict host or validator throws at a plug-in: every sample rate and block size, blocks
// of one sample and of none, wild automation, silence, denormals, garbage state, bypass, mono.

#include "host/HostSupport.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using host::fillNoise;
using host::loadPrepared;
using host::measure;

constexpr double sampleRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
constexpr int blockSizes[] = {0, 1, 31, 64, 512, 1024, 4096};
constexpr int largestBlock = 4096;
// Noise at half scale through the default settings stays well below this.
constexpr float defaultsBound = 4.0f;

// Runs the audio through the plug-in in blocks of the given size (a zero size sends empty blocks
// between short ones, as hosts do to flush parameters) and returns what the output held.
host::Signal run(juce::AudioProcessor& plugin, juce::AudioBuffer<float>& audio, int block)
{
    juce::MidiBuffer midi;
    host::Signal total;
    juce::AudioBuffer<float> empty(audio.getNumChannels(), 0);
    const int step = block == 0 ? 64 : block;
    for (int start = 0; start < audio.getNumSamples(); start += step)
    {
        if (block == 0)
            plugin.processBlock(empty, midi);
        const int n = std::min(step, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        plugin.processBlock(view, midi);
        total.add(measure(view));
    }
    return total;
}

struct MatrixCase
{
    int channels;
    bool releaseBetweenRates;
    double rate;
    bool highQuality;
};

void PrintTo(const MatrixCase& c, std::ostream* os)
{
    *os << (c.channels == 1 ? "mono" : "stereo") << (c.releaseBetweenRates ? ", released" : ", re-prepared")
        << " at " << c.rate << " Hz" << (c.highQuality ? " in High quality" : "");
}

std::vector<MatrixCase> matrix()
{
    std::vector<MatrixCase> cases;
    for (bool high : {false, true})
        for (int channels : {1, 2})
            for (bool release : {false, true})
                for (double rate : sampleRates)
                    cases.push_back({channels, release, rate, high});
    return cases;
}

class RateAndBlockMatrix : public testing::TestWithParam<MatrixCase>
{
};
} // namespace

// Each case comes from another rate, as a host switching its project rate does, then plays every
// block size: noise, then silence so the tails ring out into the range where denormals would appear.
TEST_P(RateAndBlockMatrix, OutputIsFiniteBoundedAndFreeOfSubnormals)
{
    const auto [channels, release, rate, high] = GetParam();
    const auto* at = std::find(std::begin(sampleRates), std::end(sampleRates), rate);
    const double previousRate = at == std::begin(sampleRates) ? sampleRates[5] : *(at - 1);

    auto plugin = loadPrepared(previousRate, 512, channels);
    ASSERT_NE(plugin, nullptr);
    if (high)
        host::applySettings(*plugin, {{"Quality", "High"}});
    juce::Random random{juce::int64(rate) + channels};
    juce::AudioBuffer<float> warmUp(channels, 8 * 512);
    fillNoise(warmUp, random);
    ASSERT_TRUE(run(*plugin, warmUp, 512).finite);

    if (release)
        plugin->releaseResources();
    plugin->prepareToPlay(rate, largestBlock);
    ASSERT_EQ(plugin->getTotalNumOutputChannels(), channels);

    for (int block : blockSizes)
    {
        SCOPED_TRACE("block " + std::to_string(block));
        const int length = std::max(8192, 4 * block);
        juce::AudioBuffer<float> noise(channels, length);
        fillNoise(noise, random);
        juce::AudioBuffer<float> silence(channels, length);
        silence.clear();

        for (auto* audio : {&noise, &silence})
        {
            const auto s = run(*plugin, *audio, block);
            EXPECT_TRUE(s.finite);
            EXPECT_FALSE(s.subnormal);
            EXPECT_LT(s.peak, defaultsBound);
        }
    }

    // A second of silence: the reverb tail fades through the whole float range.
    juce::AudioBuffer<float> tail(channels, int(rate));
    tail.clear();
    const auto s = run(*plugin, tail, 512);
    EXPECT_TRUE(s.finite);
    EXPECT_FALSE(s.subnormal);
    EXPECT_LT(s.peak, defaultsBound);
}

INSTANTIATE_TEST_SUITE_P(Conformance, RateAndBlockMatrix, testing::ValuesIn(matrix()),
                         [](const testing::TestParamInfo<MatrixCase>& testInfo)
                         {
                             const auto& c = testInfo.param;
                             return std::string(c.channels == 1 ? "Mono" : "Stereo") +
                                    (c.releaseBetweenRates ? "Released" : "Reprepared") +
                                    std::to_string(int(c.rate)) + (c.highQuality ? "High" : "");
                         });

// VST3 forbids a host to send more samples than it announced (this JUCE's wrapper copies the
// input into a buffer of the announced size), so a host wanting larger blocks announces them
// first, without a release in between. The plug-in then starts afresh, exactly like an instance
// prepared for the large blocks from the start. (A longer block that comes unannounced, as a host
// that loads the plug-in in-process may send one, is worked through in prepared-size pieces
// instead, with nothing started afresh: the processor's own tests play that.)
TEST(Conformance, LargerBlocksAnnouncedMidStreamStartAfresh)
{
    auto growing = loadPrepared(48000.0, 64);
    auto large = loadPrepared(48000.0, largestBlock);
    ASSERT_NE(growing, nullptr);
    ASSERT_NE(large, nullptr);

    juce::Random random(21);
    juce::AudioBuffer<float> history(2, 64 * 64);
    fillNoise(history, random);
    ASSERT_TRUE(run(*growing, history, 64).finite);
    growing->prepareToPlay(48000.0, largestBlock);

    juce::AudioBuffer<float> input(2, largestBlock);
    fillNoise(input, random);
    juce::AudioBuffer<float> fromGrowing(input), fromLarge(input);
    juce::MidiBuffer midi;
    growing->processBlock(fromGrowing, midi);
    large->processBlock(fromLarge, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < largestBlock; ++i)
            ASSERT_EQ(fromGrowing.getSample(ch, i), fromLarge.getSample(ch, i))
                << "channel " << ch << " sample " << i;
}

// A parameter flush as VST3 hosts send it between blocks: no samples, no buses, one change.
class BareFlush : public Steinberg::Vst::IParameterChanges, public Steinberg::Vst::IParamValueQueue
{
public:
    BareFlush(Steinberg::Vst::ParamID idToChange, double newValue)
        : id(idToChange)
        , value(newValue)
    {
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return 1; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override
    {
        return index == 0 ? this : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                                  Steinberg::int32&) override
    {
        return nullptr;
    }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                           Steinberg::Vst::ParamValue& pointValue) override
    {
        if (index != 0)
            return Steinberg::kResultFalse;
        offset = 0;
        pointValue = value;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, Steinberg::Vst::ParamValue,
                                           Steinberg::int32&) override
    {
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult sendTo(juce::AudioPluginInstance& plugin)
    {
        auto* component = host::vst3Component(plugin);
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        if (component == nullptr ||
            component->queryInterface(Steinberg::Vst::IAudioProcessor::iid,
                                      reinterpret_cast<void**>(&processor)) != Steinberg::kResultOk)
            return Steinberg::kNoInterface;
        Steinberg::Vst::ProcessData data;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = 0;
        data.numInputs = data.numOutputs = 0;
        data.inputParameterChanges = this;
        const auto result = processor->process(data);
        processor->release();
        return result;
    }

private:
    Steinberg::Vst::ParamID id;
    double value;
};

// Hosts hand over parameter changes between blocks in a call without samples: an empty block
// with its buses (as this JUCE's hosting sends it) or a bare flush without any. The change
// arrives there and nowhere else, so a plug-in that skipped it would never switch off.
TEST(Conformance, ParameterChangeWithoutSamplesTakesEffect)
{
    for (const bool bare : {false, true})
    {
        SCOPED_TRACE(bare ? "bare flush" : "empty block");
        auto plugin = loadPrepared(48000.0, 256);
        ASSERT_NE(plugin, nullptr);
        auto* on = dynamic_cast<juce::HostedAudioProcessorParameter*>(host::findParameter(*plugin, "On"));
        ASSERT_NE(on, nullptr);

        // From a thread of its own the host's change reaches the plug-in only through the next
        // processing call, not through the edit controller on the message thread.
        juce::AudioBuffer<float> audio(2, 4800);
        juce::AudioBuffer<float> input;
        Steinberg::tresult flushed = Steinberg::kResultTrue;
        std::thread audioThread(
            [&]
            {
                juce::MidiBuffer midi;
                juce::AudioBuffer<float> empty(2, 0);
                if (bare)
                    flushed = BareFlush(Steinberg::Vst::ParamID(on->getParameterID().getLargeIntValue()), 0.0)
                                  .sendTo(*plugin);
                else
                {
                    on->setValueNotifyingHost(0.0f);
                    plugin->processBlock(empty, midi);
                }

                juce::Random random(4);
                fillNoise(audio, random);
                input.makeCopyOf(audio);
                host::processBlocks(*plugin, audio, 256);
            });
        audioThread.join();
        ASSERT_EQ(flushed, Steinberg::kResultTrue);

        // After the 12 ms crossfade the input passes untouched.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 2400; i < audio.getNumSamples(); ++i)
                ASSERT_EQ(audio.getSample(ch, i), input.getSample(ch, i))
                    << "channel " << ch << " sample " << i;
    }
}

// Every parameter, the host's bypass included, jumps to a random or an extreme value every 32
// samples, with bursts of full-scale noise and silence, as a validator's automation test does.
// (The wrapper's MIDI controller stand-ins listed after the bypass are MIDI, not parameters.)
TEST(Conformance, RandomAutomationEvery32SamplesStaysFiniteAndBounded)
{
    auto plugin = loadPrepared(48000.0, 32);
    ASSERT_NE(plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    const auto& all = plugin->getParameters();
    const std::vector params(all.begin(), all.begin() + all.indexOf(bypass) + 1);
    ASSERT_EQ(params.size(), 22u);
    host::Signal total;
    int worstBlock = -1;

    // The changes go in from the audio thread, where a host's automation comes from.
    std::thread audioThread(
        [&]
        {
            juce::Random random(99);
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> audio(2, 32);
            for (int block = 0; block < 6000; ++block)
            {
                for (auto* p : params)
                {
                    const float choice = random.nextFloat();
                    if (p == bypass)
                        p->setValueNotifyingHost(choice < 0.05f ? 1.0f : 0.0f);
                    else
                        p->setValueNotifyingHost(choice < 0.2f   ? 0.0f
                                                 : choice > 0.8f ? 1.0f
                                                                 : random.nextFloat());
                }
                fillNoise(audio, random, block % 200 < 100 ? 1.0f : 0.0f);
                plugin->processBlock(audio, midi);
                const auto s = measure(audio);
                if (worstBlock < 0 && (!s.finite || s.subnormal || s.peak >= 320.0f))
                    worstBlock = block;
                total.add(s);
            }
        });
    audioThread.join();

    EXPECT_TRUE(total.finite) << "first bad block " << worstBlock;
    EXPECT_FALSE(total.subnormal) << "first bad block " << worstBlock;
    // +24 dB in and +24 dB out may lift a full-scale input by 48 dB; nothing may go beyond.
    EXPECT_LT(total.peak, 320.0f) << "first bad block " << worstBlock;
    EXPECT_GT(total.peak, 0.0f);
}

TEST(Conformance, SilenceInGivesSilenceOut)
{
    auto plugin = loadPrepared(44100.0, 256);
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
    auto plugin = loadPrepared(48000.0, 512);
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
    auto plugin = loadPrepared(48000.0, 256);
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
    auto plugin = loadPrepared(48000.0, 256);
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
    auto plugin = loadPrepared(44100.0, 300, 1);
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
