// The tail the processor reports against what it really does once its input stops: the output
// must still ring shortly before the reported time and be 60 dB below its level after it.

#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

using namespace testing_support;

namespace
{
constexpr int blockSize = 512;
constexpr double playSeconds = 2.0;
constexpr double windowSeconds = 0.02;
constexpr double minus60dB = 1.0e-3;

// "Shortly before": the reported tail may overstate the real ring-out by at most this share.
constexpr double earliestShare = 0.8;

struct Setting
{
    const char* id;
    float value;
};

struct Render
{
    double tail = 0.0;       // reported, seconds
    double level = 0.0;      // RMS over the last second of input
    std::vector<double> rms; // per window after the input stops
    double window = 0.0;     // seconds per window

    // When the output last was within 60 dB of its level.
    double ringOut() const
    {
        for (auto k = rms.size(); k > 0; --k)
            if (rms[k - 1] > level * minus60dB)
                return static_cast<double>(k) * window;
        return 0.0;
    }
    double loudestFrom(double seconds) const
    {
        double loudest = 0.0;
        for (auto k = static_cast<std::size_t>(std::ceil(seconds / window)); k < rms.size(); ++k)
            loudest = std::max(loudest, rms[k]);
        return loudest;
    }
};

double rmsOf(const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += static_cast<double>(audio.getSample(ch, i)) * audio.getSample(ch, i);
    return std::sqrt(sum / (length * audio.getNumChannels()));
}

// Noise for two seconds, then silence until a second after the reported tail (or for the given
// time when the tail is endless), through a processor with the settings.
Render render(double rate, const std::vector<Setting>& settings, double endlessSeconds = 0.0)
{
    PreparedProcessor prepared(rate, blockSize);
    auto& p = prepared.processor;
    for (const auto& s : settings)
        setPlain(p, s.id, s.value);

    Render r;
    r.tail = p.getTailLengthSeconds();
    const double silentSeconds = std::isfinite(r.tail) ? r.tail + 1.0 : endlessSeconds;

    const int play = static_cast<int>(rate * playSeconds);
    const int total = play + static_cast<int>(rate * silentSeconds);
    auto audio = noise(2, total, 3);
    for (int ch = 0; ch < 2; ++ch)
        audio.clear(ch, play, total - play);
    processInBlocks(p, audio, blockSize);

    const int window = static_cast<int>(rate * windowSeconds);
    r.window = static_cast<double>(window) / rate;
    r.level = rmsOf(audio, play - static_cast<int>(rate), static_cast<int>(rate));
    for (int start = play; start + window <= total; start += window)
        r.rms.push_back(rmsOf(audio, start, window));
    return r;
}
} // namespace

// Every space mode, with the reverb's return at full level so that the level the output rings
// from is the reverb's own; at 48 kHz and, for the longest mode, at 44.1, 96 and 192 kHz, where
// the reverb's tank runs at 22.05 or 24 kHz and the tail is the same; and with pre-delay.
TEST(Tail, RingsUntilShortlyBeforeTheReportedTailAndIsSixtyDecibelsDownAfterIt)
{
    struct Case
    {
        double rate;
        float spaceMode;
        float preDelay;
    };
    const Case cases[] = {
        {48000.0, 0.0f, 0.0f},  {48000.0, 1.0f, 0.0f},   {48000.0, 2.0f, 0.0f}, {48000.0, 3.0f, 0.0f},
        {48000.0, 4.0f, 0.0f},  {48000.0, 5.0f, 0.0f},   {44100.0, 5.0f, 0.0f}, {96000.0, 5.0f, 0.0f},
        {192000.0, 5.0f, 0.0f}, {48000.0, 0.0f, 250.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.spaceMode << " at " << c.rate << " Hz, pre-delay "
                                        << c.preDelay << " ms");
        // Dark and fully wet: the slow low band dominates, the hardest case for the estimate.
        const auto r = render(c.rate, {{ParamID::spaceMode, c.spaceMode},
                                       {ParamID::preDelay, c.preDelay},
                                       {ParamID::wet, 100.0f},
                                       {ParamID::tone, -100.0f},
                                       {ParamID::depth, 100.0f}});
        ASSERT_TRUE(std::isfinite(r.tail) && r.tail > 0.0) << r.tail;
        std::cout << "space mode " << c.spaceMode << " at " << c.rate << " Hz, pre-delay " << c.preDelay
                  << " ms: -60 dB after " << r.ringOut() << " s, reported tail " << r.tail << " s\n";
        EXPECT_GT(r.ringOut(), earliestShare * r.tail);
        EXPECT_LE(r.ringOut(), r.tail);
    }
}

// The waves band fed back hard enough sustains itself: it keeps sounding with no input at all, so
// the tail is endless. Just below that point it rings long but dies, within the reported tail.
TEST(Tail, IsEndlessOnlyWhenTheWavesLoopSustainsItself)
{
    const auto withFeedback = [](float feedback, double endlessSeconds)
    {
        return render(48000.0,
                      {{ParamID::spaceMode, 0.0f},
                       {ParamID::wet, 0.0f},
                       {ParamID::wavesMode, 0.0f},
                       {ParamID::wavesDepth, 100.0f},
                       {ParamID::wavesFeedback, feedback}},
                      endlessSeconds);
    };

    const auto sustained = withFeedback(53.0f, 10.0);
    EXPECT_EQ(sustained.tail, std::numeric_limits<double>::infinity());
    EXPECT_GT(sustained.loudestFrom(9.0), sustained.level * minus60dB);

    // Without feedback the reverb's ring-out sets the tail; at 52 % the waves outlast it.
    const auto ringing = withFeedback(52.0f, 0.0);
    ASSERT_TRUE(std::isfinite(ringing.tail));
    EXPECT_GT(ringing.ringOut(), withFeedback(0.0f, 0.0).tail);
    EXPECT_LE(ringing.ringOut(), ringing.tail);
}
