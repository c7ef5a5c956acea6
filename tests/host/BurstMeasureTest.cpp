#include "support/BurstMeasure.h"

#include <gtest/gtest.h>

#include <functional>

// The click measure on made-up signals whose answers are known, before the plug-in is judged by it.
namespace
{
using testing_support::burstDb;
using testing_support::BurstWindow;

constexpr double rate = 48000.0;
// A block boundary one second in, where the tone is far from a zero crossing.
const int change = testing_support::changeSample(rate, 512);
constexpr int halfSecond = 24000;

// The measure's tone with its gain and extra samples set per sample.
juce::AudioBuffer<float> tone(const std::function<float(int)>& gain,
                              const std::function<float(int)>& extra = {})
{
    auto audio = testing_support::burstTone(rate);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(ch, i, audio.getSample(ch, i) * gain(i) + (extra ? extra(i) : 0.0f));
    return audio;
}

float stepAt(int i, float before, float after)
{
    return i < change ? before : after;
}
} // namespace

TEST(BurstMeasure, AToneGivesNoneAndAStepInGainALargeOne)
{
    const double steady = burstDb(tone([](int) { return 1.0f; }), rate, {change, change});
    EXPECT_LT(steady, -100.0);

    const double step = burstDb(tone([](int i) { return stepAt(i, 1.0f, 4.0f); }), rate, {change, change});
    EXPECT_GT(step, -20.0);

    // The same gain reached over 50 ms instead of at once is far quieter, yet still measurable.
    const auto ramp = [](int i)
    { return 1.0f + 3.0f * juce::jlimit(0.0f, 1.0f, float(i - change) / 2400.0f); };
    const double ramped = burstDb(tone(ramp), rate, {change, change});
    EXPECT_LT(ramped, step - 30.0);
    EXPECT_GT(ramped, steady + 20.0);
}

// The same jump of the waveform upward and downward is the same click: each is measured against
// the louder side of the change, not always the one before or the one after it.
TEST(BurstMeasure, ReferenceIsTheLouderSideOfTheChange)
{
    const double up = burstDb(tone([](int i) { return stepAt(i, 1.0f, 4.0f); }), rate, {change, change});
    const double down = burstDb(tone([](int i) { return stepAt(i, 4.0f, 1.0f); }), rate, {change, change});
    EXPECT_NEAR(up, down, 0.1);
}

// A click counts from the change to 100 ms after the last step of a half-second ramp.
TEST(BurstMeasure, CountsOnlyClicksInsideTheWindow)
{
    const BurstWindow ramp{change, change + halfSecond};
    const struct
    {
        int at;
        bool counted;
    } clicks[] = {
        {change - 480, false},
        {change + 10, true},
        {ramp.lastStep + 4320, true},  // 90 ms after the last step
        {ramp.lastStep + 5280, false}, // 110 ms after it
    };
    for (const auto& click : clicks)
    {
        SCOPED_TRACE(click.at);
        const auto audio =
            tone([](int) { return 1.0f; }, [&](int i) { return i == click.at ? 0.05f : 0.0f; });
        const double burst = burstDb(audio, rate, ramp);
        if (click.counted)
            EXPECT_GT(burst, -30.0);
        else
            EXPECT_LT(burst, -100.0);
    }
}

TEST(BurstMeasure, TooShortForTheWindowIsNotAFigure)
{
    const auto audio = tone([](int) { return 1.0f; });
    EXPECT_TRUE(std::isnan(burstDb(audio, rate, {change, audio.getNumSamples() - halfSecond})));
    EXPECT_TRUE(std::isnan(burstDb(audio, rate, {halfSecond - 1, halfSecond})));
}
