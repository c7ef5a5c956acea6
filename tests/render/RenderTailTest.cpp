// The tail after the input: by default it follows the sound, ending once the output has stayed
// below -96 dBFS for half a second, at the latest where the effect's reported tail ends and never
// after a minute; --tail gives a fixed length instead.
#include "RenderTestSupport.h"
#include "Renderer.h"
#include "TailFollower.h"
#include "support/MultisineBurst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <set>
#include <vector>

using namespace render::test;

namespace
{
const float quietLevel = juce::Decibels::decibelsToGain(static_cast<float>(render::quietLevelDb));

render::ParameterSetting set(const char* text)
{
    const auto setting = render::parseSetting(text);
    EXPECT_TRUE(setting.ok()) << text << ": " << setting.error;
    return setting.value.value_or(render::ParameterSetting{});
}

bool loudAt(const juce::AudioBuffer<float>& audio, int i)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        if (std::abs(audio.getSample(ch, i)) >= quietLevel)
            return true;
    return false;
}

// Where, after `from`, the first run of `length` quiet frames is complete (-1: there is none).
int endOfFirstQuietRun(const juce::AudioBuffer<float>& audio, int from, int length)
{
    int run = 0;
    for (int i = from; i < audio.getNumSamples(); ++i)
    {
        run = loudAt(audio, i) ? 0 : run + 1;
        if (run == length)
            return i + 1;
    }
    return -1;
}
} // namespace

// Loud frames among quiet ones, fed in blocks of every size: the tail ends when the quiet run is
// complete, at its limit at the latest, wherever the block boundaries fall.
TEST(TailFollower, EndsAfterTheQuietRunAndNeverPastItsLimit)
{
    constexpr int quiet = 10;
    struct Case
    {
        std::vector<int> loudFrames;
        int loudChannel;
        juce::int64 limit;
        juce::int64 expectedLength;
        bool endsQuietly;
    };
    // Sound every nine frames up to `last`: never a complete quiet run before it.
    const auto ringingUntil = [](int last)
    {
        std::vector<int> frames;
        for (int frame = 0; frame < last; frame += 9)
            frames.push_back(frame);
        frames.push_back(last);
        return frames;
    };
    const Case cases[]{
        {{}, 0, 100, 10, true},      // quiet from the start: the run alone
        {{0}, 0, 100, 11, true},     // one loud frame first
        {{5, 14}, 1, 100, 25, true}, // the run starts again after each loud frame, in either channel
        {{3, 13}, 0, 100, 24, true}, // a run one short of complete does not end it
        {ringingUntil(89), 0, 100, 100, true},  // the run completes on the limit's last frame
        {ringingUntil(95), 1, 100, 100, false}, // the limit comes first
        {{}, 0, 0, 0, false},                   // no tail at all (a switched-off effect reports none)
    };
    for (const auto& c : cases)
        for (const int blockSize : {1, 3, 7, 64, 200})
        {
            juce::AudioBuffer<float> tail(2, 200);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < tail.getNumSamples(); ++i)
                    tail.setSample(ch, i, (i % 2 == 0 ? 0.5f : -0.5f) * quietLevel); // below, on both sides
            for (const int frame : c.loudFrames)
                tail.setSample(c.loudChannel, frame, -quietLevel); // at the level counts as sound

            render::TailFollower follower{c.limit, quiet, quietLevel};
            juce::int64 taken = 0;
            for (int start = 0; start < tail.getNumSamples() && !follower.finished(); start += blockSize)
                taken += follower.take(tail, start, std::min(blockSize, tail.getNumSamples() - start));

            const auto trace = testing::Message() << "loud frames " << testing::PrintToString(c.loudFrames)
                                                  << ", limit " << c.limit << ", blocks of " << blockSize;
            EXPECT_EQ(taken, c.expectedLength) << trace;
            EXPECT_EQ(follower.samples(), c.expectedLength) << trace;
            EXPECT_EQ(follower.endedQuietly(), c.endsQuietly) << trace;
            EXPECT_TRUE(follower.finished()) << trace;
        }

    auto fixed = render::TailFollower::fixed(25);
    juce::AudioBuffer<float> silence(1, 64);
    silence.clear();
    EXPECT_EQ(fixed.take(silence, 0, 64), 25);
    EXPECT_FALSE(fixed.endedQuietly());
}

// Every reverb mode, from a loud input and from a quiet one: the file ends exactly where the rule
// says, read off its own samples. A loud input mostly rings above -96 dBFS until the effect's tail is
// over; a quiet one dies away well before. A switched-off effect has no tail.
TEST(RenderTail, FollowsTheSoundInEveryReverbMode)
{
    constexpr double rate = 48000.0;
    constexpr int inputLength = 12000;
    const int quietRun = static_cast<int>(std::lround(render::quietSeconds * rate));
    const char* modes[]{"Short", "Standard", "Medium", "Long", "Deep", "Extra Long"};
    struct Case
    {
        const char* mode;
        float inputGain;
        const char* extraSetting;
    };
    std::vector<Case> cases;
    for (const auto* mode : modes)
        for (const float gain : {1.0f, 0.001f})
            cases.push_back({mode, gain, nullptr});
    cases.push_back({"Extra Long", 1.0f, "on=0"});
    std::set<render::TailEnd> ends;

    juce::WavAudioFormat wav;
    for (const auto& c : cases)
    {
        ScratchFolder folder;
        auto signal = testSignal(2, inputLength, rate);
        signal.applyGain(c.inputGain);
        ASSERT_TRUE(writeAudioFile(folder["in.wav"], signal, rate, wav, 32));

        render::Options options;
        options.inputs = {folder["in.wav"]};
        options.output = folder["out.wav"];
        options.settings = {set((juce::String("spaceMode=") + c.mode).toRawUTF8())};
        if (c.extraSetting != nullptr)
            options.settings.push_back(set(c.extraSetting));

        const auto rendered = render::renderFile(options);
        ASSERT_TRUE(rendered.ok()) << rendered.error;
        const auto& report = *rendered.value;
        const auto output = readAudioFile(folder["out.wav"]);
        ASSERT_TRUE(output.has_value());
        const auto& audio = output->samples;
        const int tail = audio.getNumSamples() - inputLength;
        const auto trace = testing::Message() << c.mode << " at gain " << c.inputGain << " "
                                              << (c.extraSetting ? c.extraSetting : "");

        EXPECT_EQ(report.tailSamples, tail) << trace;
        ends.insert(report.tailEnd);
        const auto limit = std::llround(std::min(report.reportedTailSeconds, 60.0) * rate);
        EXPECT_LE(tail, limit) << trace;
        const int firstQuietEnd = endOfFirstQuietRun(audio, inputLength, quietRun);
        if (report.tailEnd == render::TailEnd::quiet)
        {
            EXPECT_EQ(firstQuietEnd, audio.getNumSamples())
                << trace << ": not the first half second of quiet";
        }
        else
        {
            EXPECT_EQ(report.tailEnd, render::TailEnd::reportedTail) << trace;
            EXPECT_EQ(tail, limit) << trace;
            EXPECT_EQ(firstQuietEnd, -1) << trace << ": half a second of quiet came before the end";
        }
        if (c.inputGain < 0.01f)
        {
            EXPECT_EQ(report.tailEnd, render::TailEnd::quiet) << trace;
        }
        if (c.extraSetting != nullptr)
        {
            EXPECT_EQ(tail, 0) << trace;
        }
        std::cout << "spaceMode " << c.mode << ", input gain " << c.inputGain << " "
                  << (c.extraSetting ? c.extraSetting : "") << ": tail " << tail / rate << " s (reported "
                  << report.reportedTailSeconds << " s)\n";
    }
    // Both ways of ending were seen.
    EXPECT_EQ(ends, (std::set<render::TailEnd>{render::TailEnd::quiet, render::TailEnd::reportedTail}));
}

// The reverb rings out in the same time at every rate, so a loud burst's render rings on for the
// same reported tail at every rate: the seconds, not the samples, stay.
TEST(RenderTail, LastsTheSameTimeAtEveryRate)
{
    for (const char* mode : {"Short", "Extra Long"})
        for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        {
            ScratchFolder folder;
            const auto burst = testing_support::multisineBurst(rate, 0.25, 1);
            juce::AudioBuffer<float> signal(2, static_cast<int>(burst.size()));
            for (int ch = 0; ch < 2; ++ch)
                signal.copyFrom(ch, 0, burst.data(), signal.getNumSamples());
            juce::WavAudioFormat wav;
            ASSERT_TRUE(writeAudioFile(folder["in.wav"], signal, rate, wav, 32));
            render::Options options;
            options.inputs = {folder["in.wav"]};
            options.output = folder["out.wav"];
            options.settings = {set((juce::String("spaceMode=") + mode).toRawUTF8())};
            const auto rendered = render::renderFile(options);
            ASSERT_TRUE(rendered.ok()) << rendered.error;
            const auto& report = *rendered.value;
            std::cout << mode << " at " << rate << " Hz: tail "
                      << static_cast<double>(report.tailSamples) / rate << " s\n";
            EXPECT_EQ(report.tailEnd, render::TailEnd::reportedTail) << mode << ", " << rate << " Hz";
            EXPECT_EQ(report.tailSamples, std::llround(report.reportedTailSeconds * rate))
                << mode << ", " << rate;
            EXPECT_NEAR(report.reportedTailSeconds, std::string(mode) == "Short" ? 4.41 : 35.21, 0.01);
        }
}

// Fed back hard enough, the waves band sounds for ever: the followed tail stops at a minute, while an
// explicit --tail may go on past it.
TEST(RenderTail, EndlessTailTakesTheOneMinuteCapAndAFixedTailOverridesIt)
{
    constexpr double rate = 22050.0;
    constexpr int inputLength = 2205;
    ScratchFolder folder;
    juce::WavAudioFormat wav;
    ASSERT_TRUE(writeAudioFile(folder["in.wav"], testSignal(1, inputLength, rate), rate, wav, 32));

    for (const std::optional<double> tailSeconds : {std::optional<double>{}, std::optional<double>{61.0}})
    {
        render::Options options;
        options.inputs = {folder["in.wav"]};
        options.output = folder["out.wav"];
        options.force = true;
        options.tailSeconds = tailSeconds;
        options.settings = {set("wavesMode=0"), set("wavesDepth=100"), set("wavesFeedback=53")};

        const auto rendered = render::renderFile(options);
        ASSERT_TRUE(rendered.ok()) << rendered.error;
        const auto& report = *rendered.value;
        EXPECT_EQ(report.reportedTailSeconds, std::numeric_limits<double>::infinity());
        EXPECT_EQ(report.tailEnd, tailSeconds ? render::TailEnd::fixed : render::TailEnd::cap);
        const auto expectedTail = std::llround(tailSeconds.value_or(60.0) * rate);
        EXPECT_EQ(report.tailSamples, expectedTail);

        const auto output = readAudioFile(folder["out.wav"]);
        ASSERT_TRUE(output.has_value());
        ASSERT_EQ(output->samples.getNumSamples(), inputLength + expectedTail);
        // Still sounding at the end: the cap, not the quiet, ended it.
        EXPECT_GT(output->samples.getMagnitude(0, output->samples.getNumSamples() - 2205, 2205), quietLevel);
    }
}
