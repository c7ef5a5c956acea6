#include "host/HostSupport.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cmath>

namespace
{
constexpr const char* expectedNames[] = {
    "On",           "Input",      "Mix",         "Output",
    "Waves Mode",   "Waves Rate", "Waves Depth", "Waves Feedback",
    "Waves Spread", "Depth",      "Resonance",   "Slope",
    "LFO Shape",    "LFO Rate",   "LFO Depth",   "Reverb Mode",
    "Pre-Delay",    "Damp",       "Tone",        "Wet",
};

constexpr const char* parameterIds[] = {
    "on",          "input", "mix",       "output", "wavesMode", "wavesRate", "wavesDepth", "wavesFeedback",
    "wavesSpread", "depth", "resonance", "slope",  "lfoShape",  "lfoRate",   "lfoDepth",   "spaceMode",
    "preDelay",    "damp",  "tone",      "wet",
};

class Vst3Host : public testing::Test
{
protected:
    void SetUp() override
    {
        plugin = host::loadVst3();
        ASSERT_NE(plugin, nullptr) << "could not load " << host::vst3Bundle().getFullPathName();
        plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
        plugin->prepareToPlay(48000.0, 512);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    juce::AudioProcessorParameter& param(const char* name)
    {
        auto* p = host::findParameter(*plugin, name);
        EXPECT_NE(p, nullptr) << name;
        return *p;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_F(Vst3Host, DescribesItselfAsAStereoEffect)
{
    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ(desc.name, "Vorrel");
    EXPECT_EQ(desc.manufacturerName, "Pellumar");
    EXPECT_EQ(desc.version, "1.2.1");
    EXPECT_FALSE(desc.isInstrument);
    EXPECT_EQ(desc.category, "Fx");
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    EXPECT_TRUE(plugin->hasEditor());
}

TEST_F(Vst3Host, ListsTheTwentyParametersInOrderThenTheQualityThenTheBypass)
{
    const auto& params = plugin->getParameters();
    ASSERT_GE(params.size(), 22);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(params[i]->getName(256), expectedNames[i]) << "parameter " << i;

    // The parameter IDs hosts store in their projects: JUCE's hash of the ID strings.
    const auto hashOf = [](const char* id)
    {
        juce::uint32 h = 0;
        for (const char* c = id; *c != 0; ++c)
            h = 31u * h + juce::uint32(juce::uint8(*c));
        return juce::String(juce::int64(h & 0x7fffffffu));
    };
    for (int i = 0; i < 20; ++i)
    {
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), hashOf(parameterIds[i])) << parameterIds[i];
    }
    EXPECT_EQ(hashOf("on"), "3551");
    EXPECT_EQ(hashOf("mix"), "108124");

    // The quality: two steps, no automation target.
    auto* quality = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[20]);
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->getParameterID(), hashOf("quality"));
    EXPECT_EQ(quality->getName(256), "Quality");
    EXPECT_EQ(quality->getNumSteps(), 2);
    EXPECT_FALSE(quality->isAutomatable());
    EXPECT_EQ(quality->getText(0.0f, 64), "Standard");
    EXPECT_EQ(quality->getText(1.0f, 64), "High");

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(256), "Bypass");
    EXPECT_EQ(params.indexOf(bypass), 21);
}

TEST_F(Vst3Host, ShowsValueTextsInTheParametersUnits)
{
    struct Case
    {
        const char* name;
        float normalised;
        const char* text;
    };
    const Case cases[] = {
        {"Input", 0.0f, "-inf dB"},  {"Input", 0.5f, "0 dB"},          {"Output", 0.375f, "-6.00 dB"},
        {"Mix", 1.0f, "100.0 %"},    {"Waves Rate", 1.0f, "20.00 Hz"}, {"Pre-Delay", 1.0f, "250 ms"},
        {"Tone", 0.0f, "-100.0 %"},  {"Slope", 1.0f, "48 dB/oct"},     {"Reverb Mode", 1.0f, "Extra Long"},
        {"LFO Shape", 0.0f, "Sine"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(param(c.name).getText(c.normalised, 64), c.text) << c.name << " at " << c.normalised;

    EXPECT_EQ(param("Depth").getCurrentValueAsText(), "80.0 %");
    EXPECT_EQ(param("Waves Mode").getCurrentValueAsText(), "Medium");
}

// Every parameter at a random setting (discrete ones on one of their steps) comes back in a
// fresh instance, and saving is stable: twice from one instance, and again from the restored one.
TEST_F(Vst3Host, StateRestoresEveryParameterIntoAFreshInstanceAndSavesTheSameBytes)
{
    juce::Random random(17);
    const auto& params = plugin->getParameters();
    float set[20];
    for (int i = 0; i < 20; ++i)
    {
        const int steps = params[i]->getNumSteps();
        const bool discrete = steps > 1 && steps < 1000;
        set[i] = discrete ? float(random.nextInt(steps)) / float(steps - 1) : random.nextFloat();
        params[i]->setValueNotifyingHost(set[i]);
    }

    juce::MemoryBlock state, again;
    plugin->getStateInformation(state);
    plugin->getStateInformation(again);
    ASSERT_GT(state.getSize(), 8u);
    EXPECT_EQ(state, again);

    auto second = host::loadVst3();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(second->getParameters()[i]->getValue(), set[i], 0.1f) << expectedNames[i];

    juce::MemoryBlock fromSecond;
    second->getStateInformation(fromSecond);
    EXPECT_EQ(fromSecond, state);
}

// A host process whose user reads numbers with a decimal comma: the plug-in's texts, what the
// host's user types and the project the host saves must read as they do everywhere else.
TEST_F(Vst3Host, TextsTypedValuesAndStateAreTheSameUnderACommaLocale)
{
    testing_support::ScopedCommaLocale locale;
    SKIP_WITHOUT_COMMA_LOCALE(locale);

    auto& rate = param("Waves Rate");
    EXPECT_EQ(rate.getCurrentValueAsText(), "0.40 Hz");
    EXPECT_EQ(param("Mix").getText(0.505f, 64), "50.5 %");
    for (const auto* typed : {"0.40 Hz", "0,40 Hz"})
        EXPECT_FLOAT_EQ(rate.getValueForText(typed), rate.getValue()) << typed;

    param("Pre-Delay").setValueNotifyingHost(0.1492f); // 37.3 ms
    param("Tone").setValueNotifyingHost(0.4375f);      // -12.5 %
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    auto second = host::loadVst3();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (const auto* name : {"Waves Rate", "Pre-Delay", "Tone"})
        EXPECT_FLOAT_EQ(host::findParameter(*second, name)->getValue(), param(name).getValue()) << name;
}

TEST_F(Vst3Host, SwitchedOffPassesTheInputUntouched)
{
    param("On").setValueNotifyingHost(0.0f);
    param("Input").setValueNotifyingHost(1.0f);

    // Let the parameter change reach the processor and the 12 ms crossfade finish.
    juce::AudioBuffer<float> warmUp(2, 48000 / 10);
    warmUp.clear();
    host::processBlocks(*plugin, warmUp, 512);

    juce::AudioBuffer<float> audio(2, 2048);
    juce::Random random(7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(ch, i, random.nextFloat() * 2.0f - 1.0f);
    const juce::AudioBuffer<float> input(audio);

    host::processBlocks(*plugin, audio, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ(audio.getSample(ch, i), input.getSample(ch, i)) << "channel " << ch << " sample " << i;
}

// What a host reads before it stops calling the plug-in at the end of a clip or a bounce: the
// tail of the settings in force, in samples at the processing rate, as soon as they change.
TEST_F(Vst3Host, ReportsTheTailOfTheCurrentSettingsInSamples)
{
    auto* component = host::vst3Component(*plugin);
    ASSERT_NE(component, nullptr);
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    ASSERT_EQ(component->queryInterface(Steinberg::Vst::IAudioProcessor::iid,
                                        reinterpret_cast<void**>(&audioProcessor)),
              Steinberg::kResultOk);

    // Parameter changes reach the plug-in's processor with the next block, as in a host.
    const auto tailAfter = [&](std::initializer_list<std::pair<const char*, float>> changes)
    {
        for (const auto& [name, normalised] : changes)
            param(name).setValueNotifyingHost(normalised);
        juce::AudioBuffer<float> block(2, 512);
        block.clear();
        host::processBlocks(*plugin, block, 512);
        return static_cast<double>(audioProcessor->getTailSamples()) / 48000.0;
    };

    // The space modes' measured ring-outs are about 1.9 to 2 times their decay times of 2 and 16 s.
    const double shortest = tailAfter({{"Reverb Mode", 0.0f}});
    const double longest = tailAfter({{"Reverb Mode", 1.0f}});
    EXPECT_GT(shortest, 3.9);
    EXPECT_LT(shortest, 4.8);
    EXPECT_GT(longest, 31.5);
    EXPECT_LT(longest, 38.0);

    EXPECT_NEAR(tailAfter({{"Pre-Delay", 1.0f}}) - longest, 0.25, 1.0 / 48000.0);
    EXPECT_EQ(audioProcessor->getTailSamples(), juce::uint32(std::lround((longest + 0.25) * 48000.0)));

    EXPECT_EQ(tailAfter({{"On", 0.0f}}), 0.0); // kNoTail
    // The waves band sustaining itself rings for ever.
    tailAfter({{"On", 1.0f}, {"Waves Feedback", 1.0f}});
    EXPECT_EQ(audioProcessor->getTailSamples(), Steinberg::Vst::kInfiniteTail);

    audioProcessor->release();
}

TEST_F(Vst3Host, ProcessesAudioToFiniteOutput)
{
    juce::AudioBuffer<float> audio(2, 48000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const float x = 0.5f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * float(i) / 48000.0f);
        audio.setSample(0, i, x);
        audio.setSample(1, i, -x);
    }
    host::processBlocks(*plugin, audio, 512);

    double energy = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float y = audio.getSample(ch, i);
            ASSERT_TRUE(std::isfinite(y));
            energy += double(y) * y;
        }
    EXPECT_GT(energy, 0.0);
}

// In a host the random LFO shape draws from a generator the system seeds, so two instances on one
// input sweep differently (the renderer alone fixes the seed, for output that repeats).
TEST_F(Vst3Host, RandomLfoShapeDrawsOtherValuesInEachInstance)
{
    auto second = host::loadPrepared(48000.0, 512);
    ASSERT_NE(second, nullptr);
    juce::AudioBuffer<float> input(2, 48000 / 2);
    juce::Random noise(3);
    host::fillNoise(input, noise);

    std::vector<juce::AudioBuffer<float>> outputs;
    for (auto* instance : {plugin.get(), second.get()})
    {
        // The last shape is Random; the fastest full sweep draws a value every 50 ms.
        for (const auto* name : {"LFO Shape", "LFO Rate", "LFO Depth"})
            host::parameterNamed(*instance, name).setValueNotifyingHost(1.0f);
        auto& audio = outputs.emplace_back(input);
        host::processBlocks(*instance, audio, 512);
    }
    second->releaseResources();
    float largestDifference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            largestDifference = std::max(largestDifference,
                                         std::abs(outputs[0].getSample(ch, i) - outputs[1].getSample(ch, i)));
    EXPECT_GT(largestDifference, 0.01f);
}

TEST_F(Vst3Host, RefusesMonoToStereoAndAcceptsMatchingLayouts)
{
    plugin->releaseResources();
    using Set = juce::AudioChannelSet;
    const auto layout = [](const Set& in, const Set& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layout(Set::stereo(), Set::stereo())));
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layout(Set::mono(), Set::mono())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layout(Set::mono(), Set::stereo())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layout(Set::stereo(), Set::mono())));
}

// The factory as a host's scanner reads it: classes, categories and class IDs.
TEST(Vst3Factory, PublishesComponentAndControllerClassesWithDerivedIds)
{
    const auto libraries =
        host::vst3Bundle().getChildFile("Contents").findChildFiles(juce::File::findFiles, true, "*.so");
    ASSERT_EQ(libraries.size(), 1);
    const auto library = libraries[0];
    void* handle = dlopen(library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();

    using EntryFn = bool (*)(void*);
    using FactoryFn = Steinberg::IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry && exit && getFactory);
    ASSERT_TRUE(entry(handle));

    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Pellumar");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory2_iid, reinterpret_cast<void**>(&factory2)),
              Steinberg::kResultOk);

    struct Expected
    {
        const char* category;
        juce::uint32 words[4];
    };
    const Expected expected[] = {
        {"Audio Module Class", {0xABCDEF01, 0x9182FAEB, 0x50656C6D, 0x566F726C}},
        {"Component Controller Class", {0xABCDEF01, 0x1234ABCD, 0x50656C6D, 0x566F726C}},
    };

    ASSERT_GE(factory2->countClasses(), 2);
    int matched = 0;
    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 ci;
        ASSERT_EQ(factory2->getClassInfo2(i, &ci), Steinberg::kResultOk);
        SCOPED_TRACE(ci.category);
        EXPECT_STREQ(ci.name, "Vorrel");
        EXPECT_STREQ(ci.vendor, "Pellumar");
        EXPECT_STREQ(ci.version, "1.2.1");
        EXPECT_STREQ(ci.sdkVersion, "VST 3.7.2");

        for (const auto& e : expected)
            if (juce::String(ci.category) == e.category)
            {
                ++matched;
                EXPECT_STREQ(ci.subCategories, "Fx");
                // Outside Windows the 16 bytes hold the four words big-endian, in order.
                for (int w = 0; w < 4; ++w)
                {
                    const auto* b = reinterpret_cast<const juce::uint8*>(ci.cid) + 4 * w;
                    const juce::uint32 word = (juce::uint32(b[0]) << 24) | (juce::uint32(b[1]) << 16) |
                                              (juce::uint32(b[2]) << 8) | juce::uint32(b[3]);
                    EXPECT_EQ(word, e.words[w]) << "word " << w;
                }
            }
    }

    EXPECT_EQ(matched, 2);

    factory2->release();
    factory->release();
    exit();
    dlclose(handle);
}
