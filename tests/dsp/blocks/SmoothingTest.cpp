#include "dsp/blocks/Crossfade.h"
#include "dsp/blocks/SmoothedParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int rampSamples = 480; // 10 ms

std::vector<float> run(SmoothedParameter& p, int n)
{
    std::vector<float> values(static_cast<std::size_t>(n));
    p.fill(values.data(), n);
    return values;
}

// A move lands exactly on its target after its time and rests there; the first target after
// prepare is taken at once.
TEST(SmoothedParameter, TakesTheFirstTargetAtOnceAndLandsExactlyOnEachLater)
{
    SmoothedParameter p;
    p.prepare(rate, 0.01);
    p.setTarget(0.3f);
    EXPECT_FALSE(p.isMoving());
    EXPECT_EQ(p.next(), 0.3f);

    p.setTarget(0.9f);
    EXPECT_TRUE(p.isMoving());
    const auto values = run(p, rampSamples);
    EXPECT_EQ(values.back(), 0.9f);
    EXPECT_FALSE(p.isMoving());
    for (std::size_t i = 1; i < values.size(); ++i)
        ASSERT_GE(values[i], values[i - 1]) << i; // a rise never turns back

    // Snapping again takes the next target at once.
    p.snapToNextTarget();
    p.setTarget(-2.0f);
    EXPECT_FALSE(p.isMoving());
    EXPECT_EQ(p.next(), -2.0f);
}

// Automation gives a new target every block: the value never jumps and its slope never jumps
// either (the largest change of slope between samples stays a small part of the slope itself),
// and it stays between the values the targets span.
TEST(SmoothedParameter, NewTargetsMidMoveKeepValueAndSlopeContinuous)
{
    SmoothedParameter p;
    p.prepare(rate, 0.03);
    p.setTarget(0.0f);
    std::vector<float> values;
    for (int block = 1; block <= 40; ++block)
    {
        p.setTarget(static_cast<float>(block) / 40.0f); // a ramp of 40 steps, one per 128 samples
        const auto part = run(p, 128);
        values.insert(values.end(), part.begin(), part.end());
    }
    const auto rest = run(p, 2 * 1440);
    values.insert(values.end(), rest.begin(), rest.end());
    EXPECT_EQ(values.back(), 1.0f);

    double largestStep = 0.0, largestBend = 0.0;
    for (std::size_t i = 2; i < values.size(); ++i)
    {
        const double step = values[i] - values[i - 1], before = values[i - 1] - values[i - 2];
        largestStep = std::max(largestStep, std::abs(step));
        largestBend = std::max(largestBend, std::abs(step - before));
        ASSERT_GE(values[i], 0.0f);
        ASSERT_LE(values[i], 1.0f);
    }
    // The steepest stretch of the ramp moves 1/40 in 128 samples.
    EXPECT_LT(largestStep, 3.0 / (40.0 * 128.0));
    EXPECT_LT(largestBend, largestStep * 0.05);
}

// Arriving fast from afar the curve would overshoot a near target: it stays between where it set
// out and the target instead.
TEST(SmoothedParameter, NeverLeavesTheRangeBetweenStartAndTarget)
{
    SmoothedParameter p;
    p.prepare(rate, 0.01);
    p.setTarget(0.0f);
    p.setTarget(1.0f);
    run(p, rampSamples / 2); // halfway and at full speed
    p.setTarget(0.55f);
    for (const float v : run(p, rampSamples))
    {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    EXPECT_EQ(p.next(), 0.55f);
}

TEST(RatioParameter, MovesByEqualRatiosAndLandsExactly)
{
    RatioParameter p;
    p.prepare(rate, 0.01);
    p.setTarget(100.0f);
    p.setTarget(10000.0f);
    std::vector<float> values(rampSamples);
    p.fill(values.data(), rampSamples);
    EXPECT_EQ(values.back(), 10000.0f);
    // Halfway in time is halfway in octaves: the geometric mean.
    EXPECT_NEAR(values[rampSamples / 2 - 1], 1000.0f, 20.0f);
}

// The new side's share rises from 0 to 1 and stays there; a change during a crossfade waits for
// its end, and the setting reports it as still moving meanwhile.
TEST(CrossfadedSetting, SharesRiseToOneAndAChangeDuringAFadeWaits)
{
    CrossfadedSetting<int> setting;
    setting.prepare(rate, 0.01);
    EXPECT_FALSE(setting.setTarget(1)); // the first is taken at once
    EXPECT_FALSE(setting.isMoving());

    EXPECT_TRUE(setting.setTarget(2));
    EXPECT_EQ(setting.getPrevious(), 1);
    EXPECT_EQ(setting.getCurrent(), 2);
    std::vector<float> shares(rampSamples / 2);
    setting.fill(shares.data(), rampSamples / 2);
    EXPECT_GT(shares.front(), 0.0f);
    for (std::size_t i = 1; i < shares.size(); ++i)
        ASSERT_GT(shares[i], shares[i - 1]);

    EXPECT_FALSE(setting.setTarget(3)); // waits
    EXPECT_EQ(setting.getCurrent(), 2);
    setting.fill(shares.data(), rampSamples / 2);
    EXPECT_EQ(shares.back(), 1.0f);
    EXPECT_TRUE(setting.isMoving()); // 3 still to come

    EXPECT_TRUE(setting.setTarget(3));
    EXPECT_EQ(setting.getPrevious(), 2);
    std::vector<float> rest(rampSamples);
    setting.fill(rest.data(), rampSamples);
    EXPECT_EQ(rest.back(), 1.0f);
    EXPECT_FALSE(setting.isMoving());
}
} // namespace
