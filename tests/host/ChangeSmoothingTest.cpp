// How the plug-in moves to new settings, seen through the built VST3: the host's bypass fades
// exactly as the plug-in's own switch does, and a moved gain or mix comes to rest exactly on its
// new value.

#include "host/HostSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using host::applySettings;
using host::Setting;

constexpr double rate = 48000.0;
constexpr int block = 512;

using BlockAction = std::function<void(juce::AudioProcessor&, int block)>;

// Runs the same noise through the plug-in, calling the action before every block.
juce::AudioBuffer<float> play(const std::vector<Setting>& settings, const BlockAction& beforeBlock,
                              int blocks)
{
    auto plugin = host::loadPreparedOrThrow(rate, block);
    applySettings(*plugin, settings);

    juce::AudioBuffer<float> audio(2, blocks * block);
    juce::Random random(12);
    host::fillNoise(audio, random, 0.25f);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        beforeBlock(*plugin, b);
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), 2, b * block, block);
        plugin->processBlock(view, midi);
    }
    return audio;
}

// The first sample where the two differ, or -1.
int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    for (int i = from; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (a.getSample(ch, i) != b.getSample(ch, i))
                return i;
    return -1;
}
} // namespace

// Engaged and released mid-stream, the host's bypass gives the very samples that switching "on"
// off and on again at the same blocks gives: the same 12 ms equal-power crossfade to and from the
// untouched input, with the effect running on beneath it.
TEST(ChangeSmoothing, HostBypassCrossfadesExactlyLikeTheOnSwitch)
{
    const auto switching = [](const char* name, const char* engaged, const char* released)
    {
        return [=](juce::AudioProcessor& plugin, int b)
        {
            if (b == 20)
                applySettings(plugin, {{name, engaged}});
            if (b == 60)
                applySettings(plugin, {{name, released}});
        };
    };
    const auto bypassed = play({}, switching("Bypass", "On", "Off"), 100);
    const auto switchedOff = play({}, switching("On", "Off", "On"), 100);
    const auto untouched = play(
        {}, [](juce::AudioProcessor&, int) {}, 100);

    EXPECT_EQ(firstDifference(bypassed, switchedOff), -1);
    // Not a trivial match: the switch changed the sound, from its block on.
    EXPECT_EQ(firstDifference(bypassed, untouched), 20 * block);
}

// After its last step, host automation or a single jump, a gain or the mix rests exactly on the
// new value within 50 ms: from then on the output is the very one of an instance that held the
// value from the start. (With the mix at 0 the engine's input does not reach the output, so a
// moved input gain can be compared the same way.)
TEST(ChangeSmoothing, MovedGainsAndMixArriveExactlyWithin50Milliseconds)
{
    struct Case
    {
        Setting from, to;
        int steps;
        std::vector<Setting> others;
    };
    const Case cases[] = {
        {{"Output", "-6"}, {"Output", "0"}, 47, {}},
        {{"Output", "-24"}, {"Output", "24"}, 1, {}},
        {{"Mix", "50"}, {"Mix", "100"}, 47, {}},
        {{"Mix", "100"}, {"Mix", "0"}, 1, {}},
        {{"Input", "6"}, {"Input", "-12"}, 47, {{"Mix", "0"}}},
        {{"Input", "-24"}, {"Input", "12"}, 1, {{"Mix", "0"}}},
    };
    constexpr int firstStep = 40;
    constexpr int blocks = 140;
    const int settled = int(0.05 * rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.to.name) + " " + c.from.text + " -> " + c.to.text + " in " +
                     std::to_string(c.steps) + " steps");
        auto before = c.others;
        before.push_back(c.from);
        const auto automated = play(
            before,
            [&](juce::AudioProcessor& plugin, int b)
            {
                if (b < firstStep || b >= firstStep + c.steps)
                    return;
                const float from = host::normalisedValue(plugin, c.from),
                            to = host::normalisedValue(plugin, c.to);
                host::parameterNamed(plugin, c.to.name)
                    .setValueNotifyingHost(from + (to - from) * float(b - firstStep + 1) / float(c.steps));
            },
            blocks);

        auto after = c.others;
        after.push_back(c.to);
        const auto held = play(
            after, [](juce::AudioProcessor&, int) {}, blocks);

        const int lastStep = (firstStep + c.steps - 1) * block;
        EXPECT_NE(firstDifference(automated, held, lastStep), -1) << "no move: the value jumped";
        EXPECT_EQ(firstDifference(automated, held, lastStep + settled), -1);
    }
}
