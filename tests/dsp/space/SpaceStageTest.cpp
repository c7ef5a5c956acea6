#include "dsp/DspTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace dsptest;

// While the tone moves, its filter is designed anew at a fixed interval from the start of each
// block, the same time at every rate: 32 samples at 48 kHz. A moving block split where its
// interval ends gives the output of the whole block; split anywhere before, the first part ends
// on a design of its own.
TEST(SpaceStage, AMovingToneIsDesignedAnewEveryTwoThirdsOfAMillisecondAtEveryRate)
{
    constexpr int channels = 1, block = 512;
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        const int warmUp = static_cast<int>(0.1 * rate);
        juce::AudioBuffer<float> dry(channels, warmUp + block);
        fillNoise(dry, 3, 0.3f);
        const SpaceStage::Settings resting{2, 0.0f, 50.0f, -100.0f, 100.0f};
        const SpaceStage::Settings moving{2, 0.0f, 50.0f, 100.0f, 100.0f};

        // The last block, its moving part split at `split` (none: one block).
        const auto render = [&](int split)
        {
            auto stage = std::make_unique<SpaceStage>();
            stage->prepare(rate, warmUp, channels);
            juce::AudioBuffer<float> out(channels, warmUp + block);
            const auto run = [&](int start, int n, const SpaceStage::Settings& s)
            {
                const float* in[] = {dry.getReadPointer(0) + start};
                float* result[] = {out.getWritePointer(0) + start};
                stage->process(in, result, channels, n, s);
            };
            run(0, warmUp, resting);
            run(warmUp, split, moving);
            run(warmUp + split, block - split, moving);
            return std::vector<float>(out.getReadPointer(0) + warmUp, out.getReadPointer(0) + warmUp + block);
        };
        const auto whole = render(0);
        int interval = 1;
        while (interval < block && render(interval) != whole)
            ++interval;
        std::cout << rate << " Hz: the moving tone designed anew every " << interval << " samples, "
                  << 1000.0 * interval / rate << " ms\n";
        EXPECT_EQ(interval, static_cast<int>(std::lround(rate * 32.0 / 48000.0))) << rate;
    }
}
} // namespace
