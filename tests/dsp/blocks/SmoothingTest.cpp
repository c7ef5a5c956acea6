#include "dsp/blocks/Crossfade.h"
#include "dsp/blocks/SmoothedParameter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

// One move of a table case: a new target, then this many samples.
struct Step
{
    float target;
    int samples;
};

// Targets every 128 samples along a ramp from 0 to 1 in 40 steps, as automation gives them, then
// time to land.
std::vector<Step> automationRamp()
{
    std::vector<Step> steps;
    for (int k = 1; k <= 40; ++k)
        steps.push_back({static_cast<float>(k) / 40.0f, 128});
    steps.back().samples = 2 * rampSamples;
    return steps;
}

// Targets every 64 samples that jump back and forth, each one of them before the last arrived.
std::vector<Step> restlessTargets()
{
    std::vector<Step> steps;
    juce::Random random(5);
    for (int k = 0; k < 60; ++k)
        steps.push_back({random.nextFloat() * 2.0f - 1.0f, 64});
    steps.back().samples = 2 * rampSamples;
    return steps;
}

// Every move stays between the value where it set out and its target (so a gain heading to 0 never
// crosses it), moves no faster than three times the straight line there (no jump), and lands
// exactly on its target after the move's time; where the targets keep ahead of the value, its
// slope does not jump either. The plain-value cases are what a gain or mix sees: 1 to 3.98 is
// Output 0 to +12 dB, re-targeted to 2.51 (+8 dB) halfway.
TEST(SmoothedParameter, EveryMoveStaysBetweenItsStartAndTargetAndLandsExactly)
{
    struct Case
    {
        const char* name;
        float start;
        std::vector<Step> steps;
        bool slopeNeverJumps;
    };
    const Case cases[] = {
        {"a plain move", 0.3f, {{0.9f, 2 * rampSamples}}, true},
        {"re-targeted halfway, onward", 1.0f, {{3.98f, rampSamples / 2}, {2.51f, 2 * rampSamples}}, false},
        {"re-targeted halfway, back", 0.0f, {{1.0f, rampSamples / 2}, {0.2f, 2 * rampSamples}}, false},
        {"a gain heading to 0 at speed",
         1.0f,
         {{0.1f, rampSamples * 9 / 10}, {0.0f, 2 * rampSamples}},
         false},
        {"a new target every block, along a ramp", 0.0f, automationRamp(), true},
        {"a new target every block, back and forth", 0.0f, restlessTargets(), false},
    };
    // A failed case ends its own run, not the others'.
    const auto check = [](const Case& c)
    {
        SmoothedParameter p;
        p.prepare(rate, 0.01);
        p.setTarget(c.start);
        float value = p.next();
        ASSERT_EQ(value, c.start);

        double largestStep = 0.0, largestBend = 0.0, step = 0.0;
        for (std::size_t k = 0; k < c.steps.size(); ++k)
        {
            const auto [target, samples] = c.steps[k];
            const float lowest = std::min(value, target), highest = std::max(value, target);
            const double fastest = 3.0 * (highest - lowest) / rampSamples;
            const double roundingSlack = 4.0 * std::numeric_limits<float>::epsilon() *
                                         std::max({1.0f, std::abs(lowest), std::abs(highest)});
            p.setTarget(target);
            for (int i = 0; i < samples; ++i)
            {
                const bool landing = i == rampSamples - 1;
                ASSERT_EQ(p.isMoving(), i < rampSamples) << "move " << k << " sample " << i;
                const float next = p.next();
                ASSERT_GE(next, lowest) << "move " << k << " sample " << i;
                ASSERT_LE(next, highest) << "move " << k << " sample " << i;
                ASSERT_LE(std::abs(next - value), fastest + roundingSlack) << "move " << k << " sample " << i;
                if (landing || i >= rampSamples)
                    ASSERT_EQ(next, target) << "move " << k << " sample " << i;
                const double newStep = static_cast<double>(next) - value;
                largestStep = std::max(largestStep, std::abs(newStep));
                largestBend = std::max(largestBend, std::abs(newStep - step));
                step = newStep;
                value = next;
            }
        }
        EXPECT_FALSE(p.isMoving());
        if (c.slopeNeverJumps)
            EXPECT_LT(largestBend, largestStep * 0.05);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        check(c);
    }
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
