#include "DemoSong.h"
#include "RenderTestSupport.h"
#include "Renderer.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace render::test;

namespace
{
render::ParameterSetting set(const char* text)
{
    const auto setting = render::parseSetting(text);
    EXPECT_TRUE(setting.ok()) << text << ": " << setting.error;
    return setting.value.value_or(render::ParameterSetting{});
}

struct InputFile
{
    const char* name;
    int numChannels;
    double sampleRate;
    int bitsPerSample;
    bool aiff;
};

juce::File writeInput(const ScratchFolder& folder, const InputFile& kind, int numSamples,
                      juce::AudioBuffer<float>& writtenAs)
{
    const auto file = folder[kind.name];
    const auto signal = testSignal(kind.numChannels, numSamples, kind.sampleRate);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    EXPECT_TRUE(writeAudioFile(file, signal, kind.sampleRate,
                               kind.aiff ? static_cast<juce::AudioFormat&>(aiff) : wav, kind.bitsPerSample));
    // What the renderer reads back: the signal quantised to the file's bit depth.
    writtenAs = readAudioFile(file)->samples;
    return file;
}
} // namespace

TEST(RenderFile, SettingsReachTheProcessorsParameters)
{
    PMVorrelAudioProcessor processor;
    render::applySettings(processor,
                          {set("depth=60"), set("slope=48 dB/oct"), set("on=off"), set("wavesRate=0.013"),
                           set("tone=-25.5"), set("preDelay=10"), set("preDelay=120")});

    const auto raw = [&](const char* id) { return processor.apvts.getRawParameterValue(id)->load(); };
    EXPECT_FLOAT_EQ(raw("depth"), 60.0f);
    EXPECT_FLOAT_EQ(raw("slope"), 2.0f);
    EXPECT_FLOAT_EQ(raw("on"), 0.0f);
    EXPECT_NEAR(raw("wavesRate"), 0.013f, 1.0e-6f); // a skewed range: the normalised trip must land back
    EXPECT_FLOAT_EQ(raw("tone"), -25.5f);
    EXPECT_FLOAT_EQ(raw("preDelay"), 120.0f); // the later setting wins
    EXPECT_FLOAT_EQ(raw("mix"), 100.0f);      // untouched parameters keep their defaults
}

// The random LFO shape is the one part of a render that draws numbers: the renderer seeds it, so a
// command writes the same bytes on every run, and another seed draws other values.
TEST(RenderFile, RandomShapeRepeatsForItsSeedAndChangesWithAnother)
{
    ScratchFolder folder;
    juce::AudioBuffer<float> written;
    const auto input = writeInput(folder, {"in.wav", 2, 48000.0, 24, false}, 24000, written);
    render::Options options;
    options.settings = {set("lfoShape=Random"), set("lfoRate=20"), set("lfoDepth=100")};
    options.tailSeconds = 0.0;

    const auto rendered = [&](const char* name, juce::int64 seed)
    {
        auto seeded = options;
        seeded.seed = seed;
        const auto report = render::renderFile(seeded, {input, folder[name]});
        EXPECT_TRUE(report.ok()) << report.error;
        return bytesOf(folder[name]);
    };
    const auto first = rendered("first.wav", render::defaultSeed);
    EXPECT_TRUE(rendered("again.wav", render::defaultSeed) == first);
    const auto other = rendered("other.wav", render::defaultSeed + 1);
    EXPECT_FALSE(other == first);
    EXPECT_TRUE(rendered("other-again.wav", render::defaultSeed + 1) == other);
}

// With the effect switched off the processor hands back its input, so the file must come back
// unchanged whatever the format, channel count, rate or block size, followed by silent tail. In
// High quality the processor hands it back as late as its latency, which the render takes out.
TEST(RenderFile, SwitchedOffGivesTheInputBackThenSilence)
{
    const InputFile inputs[]{
        {"mono16.wav", 1, 44100.0, 16, false},
        {"stereo24.aiff", 2, 96000.0, 24, true},
        {"stereoFloat.wav", 2, 48000.0, 32, false},
    };
    constexpr int inputLength = 3001; // no block size divides it
    constexpr double tailSeconds = 0.25;

    for (const auto& input : inputs)
        for (const int blockSize : {1, 64, 512, 1000, 4096})
            for (const bool high : {false, true})
            {
                ScratchFolder folder;
                juce::AudioBuffer<float> expected;
                render::Options options;
                options.inputs = {writeInput(folder, input, inputLength, expected)};
                options.output = folder["out.wav"];
                options.blockSize = blockSize;
                options.tailSeconds = tailSeconds;
                options.settings = {set("on=0")};
                options.highQuality = high;

                const auto rendered = render::renderFile(options);
                ASSERT_TRUE(rendered.ok()) << input.name << ": " << rendered.error;
                const auto tailLength = static_cast<int>(std::lround(tailSeconds * input.sampleRate));
                EXPECT_EQ(rendered.value->numSamples, inputLength + tailLength);

                const auto output = readAudioFile(folder["out.wav"]);
                ASSERT_TRUE(output.has_value()) << input.name;
                const auto trace = juce::String(input.name) + " at block size " + juce::String(blockSize) +
                                   (high ? " in High quality" : "");
                EXPECT_EQ(output->sampleRate, input.sampleRate) << trace;
                EXPECT_TRUE(output->isFloat) << trace;
                ASSERT_EQ(output->samples.getNumChannels(), input.numChannels) << trace;
                ASSERT_EQ(output->samples.getNumSamples(), inputLength + tailLength) << trace;
                EXPECT_EQ(largestDifference(output->samples, expected), 0.0f) << trace;
                for (int ch = 0; ch < input.numChannels; ++ch)
                    EXPECT_EQ(output->samples.getMagnitude(ch, inputLength, tailLength), 0.0f) << trace;
            }
}

TEST(RenderFile, TwentyFourBitOutputIsTheSignalToHalfAStep)
{
    ScratchFolder folder;
    juce::AudioBuffer<float> expected;
    render::Options options;
    options.inputs = {writeInput(folder, {"in.wav", 2, 48000.0, 32, false}, 2000, expected)};
    options.output = folder["out.wav"];
    options.format = render::SampleFormat::pcm24;
    options.tailSeconds = 0.0;
    options.settings = {set("on=0")};

    ASSERT_TRUE(render::renderFile(options).ok());
    const auto output = readAudioFile(folder["out.wav"]);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->bitsPerSample, 24u);
    EXPECT_FALSE(output->isFloat);
    ASSERT_EQ(output->samples.getNumSamples(), 2000);
    EXPECT_LE(largestDifference(output->samples, expected), 0.5f / 8388608.0f + 1.0e-7f);
    EXPECT_GT(largestDifference(output->samples, expected), 0.0f); // it really was quantised
}

// With mix at 0 the processor's framing alone sets the level: input gain, then output gain. The
// plain decibel values must arrive through the normalised setter unchanged.
TEST(RenderFile, GainsSetByPlainValueScaleTheDrySignal)
{
    ScratchFolder folder;
    juce::AudioBuffer<float> input;
    render::Options options;
    options.inputs = {writeInput(folder, {"in.wav", 1, 48000.0, 32, false}, 4800, input)};
    options.output = folder["out.wav"];
    options.tailSeconds = 0.0;
    options.settings = {set("mix=0"), set("input=6"), set("output=-12")};

    ASSERT_TRUE(render::renderFile(options).ok());
    const auto output = readAudioFile(folder["out.wav"]);
    ASSERT_TRUE(output.has_value());

    auto expected = input;
    expected.applyGain(juce::Decibels::decibelsToGain(-6.0f));
    EXPECT_LT(largestDifference(output->samples, expected), 1.0e-5f);
}

TEST(RenderFile, ProgressClimbsToTheEnd)
{
    ScratchFolder folder;
    juce::AudioBuffer<float> input;
    render::Options options;
    options.inputs = {writeInput(folder, {"in.wav", 2, 48000.0, 32, false}, 10000, input)};
    options.output = folder["out.wav"];
    options.blockSize = 1024;
    options.tailSeconds = 0.1;

    std::vector<double> reports;
    ASSERT_TRUE(render::renderFile(options, [&](double fraction) { reports.push_back(fraction); }).ok());
    ASSERT_EQ(reports.size(), 15u); // 14800 samples in blocks of 1024
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_GT(reports.front(), 0.0);
    EXPECT_EQ(reports.back(), 1.0);
}

TEST(DemoSong, SameEightSecondsOfStereoEveryTime)
{
    const auto song = render::makeDemoSong();
    ASSERT_EQ(song.getNumChannels(), 2);
    ASSERT_EQ(song.getNumSamples(), 8 * 48000);
    EXPECT_TRUE(allFinite(song));
    EXPECT_NEAR(song.getMagnitude(0, song.getNumSamples()), 0.7f, 1.0e-6f);

    // Something sounds in every quarter second of both channels: no bar left empty.
    constexpr int window = 12000;
    for (int ch = 0; ch < 2; ++ch)
        for (int start = 0; start < song.getNumSamples(); start += window)
            EXPECT_GT(song.getRMSLevel(ch, start, window), 0.01f) << "channel " << ch << " at " << start;

    const auto again = render::makeDemoSong();
    EXPECT_EQ(largestDifference(again, song), 0.0f);
}
