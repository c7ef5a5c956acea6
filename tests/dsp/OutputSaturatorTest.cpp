/*
 * Runs signals through a freshly prepared saturator, calls its static curve functions directly,
 * and checks the tables those curves read. processStereo works in place on two channels, so a test
 * that compares against the input copies it first. The curve tests need no prepared instance, as
 * drive and shape depend on nothing but their argument and the tables. The table test pins chosen
 * entries exactly and relies on steady rise and small slope changes to cover the entries between
 * them.
 */
#include "DspTestSupport.h"

#include "dsp/SaturatorTables.h"

#include <gtest/gtest.h>

namespace
{
using namespace dsptest;

constexpr double rate = 48000.0;

TEST(OutputSaturator, SilenceGivesTheAlternatingOffset)
{
    OutputSaturator saturator;
    saturator.prepare(rate);
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    // The split at an odd length shows that the alternation carries over between calls. Sample 33
    // is expected to be negative; a second call that restarted the pattern would make it positive.
    saturator.processStereo(left.data(), right.data(), 33);
    saturator.processStereo(left.data() + 33, right.data() + 33, 31);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const float expected = i % 2 == 0 ? 1.0e-15f : -1.0e-15f;
        ASSERT_EQ(left[i], expected) << i;
        ASSERT_EQ(right[i], expected) << i;
    }
}

// At low levels the drive and its inverse cancel and the table slopes at 0 (0.1444 and 0.0270)
// times the make-up give about 0.83; the inverted side-chain takes up to 3 % off that where it is
// open (above a few hundred Hz).
TEST(OutputSaturator, LowLevelGainIsAboutPointEightThree)
{
    constexpr int length = 48000;
    for (double frequency : {100.0, 1000.0, 5000.0})
    {
        OutputSaturator saturator;
        saturator.prepare(rate);
        juce::AudioBuffer<float> buffer(2, length);
        fillSine(buffer, frequency, rate, 1.0e-3f);
        juce::AudioBuffer<float> input(buffer);
        saturator.processStereo(buffer.getWritePointer(0), buffer.getWritePointer(1), length);
        // The second half alone is measured, so the filters' start-up is left out. The accepted
        // range of 0.79 to 0.83 spans both the full gain and the gain with 3 % taken off, about
        // 0.805.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(rms(buffer.getReadPointer(ch), length / 2, length) /
                            rms(input.getReadPointer(ch), length / 2, length),
                        0.81, 0.02)
                << frequency << " Hz";
    }
}

TEST(OutputSaturator, HugeInputStaysBounded)
{
    constexpr int length = 48000;
    OutputSaturator saturator;
    saturator.prepare(rate);
    juce::AudioBuffer<float> buffer(2, length);
    fillNoise(buffer, 8, 1.0e6f);
    // The first half of the right channel becomes a square wave that flips every 240 samples,
    // which is 100 Hz at this rate, a thousand times larger than the noise. The noise left in the
    // second half then runs on whatever state the square wave left behind.
    for (int i = 0; i < length / 2; ++i)
        buffer.setSample(1, i, (i / 240) % 2 == 0 ? 1.0e9f : -1.0e9f);
    saturator.processStereo(buffer.getWritePointer(0), buffer.getWritePointer(1), length);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = buffer.findMinMax(ch, 0, length);
        EXPECT_TRUE(std::isfinite(range.getStart()) && std::isfinite(range.getEnd()));
        // Negating the minimum makes this the largest magnitude on either side of zero.
        EXPECT_LT(std::max(-range.getStart(), range.getEnd()), 6.0f) << ch;
    }
}

// Negative inputs saturate slightly harder than positive ones.
TEST(OutputSaturator, DriveIsAsymmetric)
{
    // At 142.143 entries per unit, 0.7 falls near entry 99.5, where the two tables have drifted
    // about 3 % apart: entry 100 holds 0.1026 for positive and 0.0993 for negative inputs. Much
    // smaller inputs would barely tell them apart.
    EXPECT_GT(OutputSaturator::drive(0.7), -OutputSaturator::drive(-0.7));
    EXPECT_EQ(OutputSaturator::drive(0.0), 0.0);
    EXPECT_EQ(OutputSaturator::shape(-0.3), -OutputSaturator::shape(0.3));
    // Beyond the tables the output is flat.
    EXPECT_EQ(OutputSaturator::drive(2.0), static_cast<double>(saturatorTables::drivePositive[199]));
    // The negative table stores positive magnitudes, so the sign has to be put back after the
    // lookup.
    EXPECT_EQ(OutputSaturator::drive(-50.0), -static_cast<double>(saturatorTables::driveNegative[199]));
    // The shape table has its own scale and ends at a smaller input than the drive tables: at the
    // drive scale, 0.9 would land near entry 128, not on the last one.
    EXPECT_EQ(OutputSaturator::shape(0.9), static_cast<double>(saturatorTables::shape[199]));
    // Between entries the lookup interpolates linearly.
    const double halfway = 10.5 / 142.14300537109375;
    // The input is about 0.0739, which scales to position 10.5, so the result has to be the mean
    // of entries 10 and 11.
    EXPECT_NEAR(OutputSaturator::drive(halfway),
                0.5 * (saturatorTables::drivePositive[10] + saturatorTables::drivePositive[11]), 1.0e-12);
}

TEST(SaturatorTables, RowsHoldAndCurvesRiseSmoothly)
{
    struct Row
    {
        std::size_t index;
        float positive, negative, shape;
    };
    const std::array<Row, 12> rows{{{0, 0.0f, 0.0f, 0.0f},
                                    {1, 0.001016154f, 0.001015818f, 0.00009601744f},
                                    {2, 0.002032529f, 0.002031184f, 0.000194102f},
                                    {10, 0.01017142f, 0.01013782f, 0.0009663898f},
                                    {25, 0.02546912f, 0.02525953f, 0.002396131f},
                                    {50, 0.05106981f, 0.05023483f, 0.004730036f},
                                    {75, 0.07679456f, 0.07492486f, 0.007000715f},
                                    {100, 0.1026347f, 0.09932923f, 0.009210486f},
                                    {125, 0.1285802f, 0.1234481f, 0.01135977f},
                                    {150, 0.1546193f, 0.147282f, 0.01345003f},
                                    {175, 0.1807385f, 0.170832f, 0.01548212f},
                                    {199, 0.2058735f, 0.193174f, 0.01737928f}}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(saturatorTables::drivePositive[row.index], row.positive) << row.index;
        EXPECT_EQ(saturatorTables::driveNegative[row.index], row.negative) << row.index;
        EXPECT_EQ(saturatorTables::shape[row.index], row.shape) << row.index;
    }

    for (const auto* table :
         {&saturatorTables::drivePositive, &saturatorTables::driveNegative, &saturatorTables::shape})
    {
        const auto& t = *table;
        // The first step serves as the yardstick for the whole table, so the limit below is a
        // fixed amount and does not shrink as the curve flattens.
        const double step = t[1] - t[0];
        for (std::size_t i = 1; i < t.size(); ++i)
        {
            ASSERT_GT(t[i], t[i - 1]) << i;
            // Smooth: the slope changes by a small fraction of itself from one entry to the next
            // (the largest change, about 2 %, is in the rows themselves, between entries 0 and 2).
            if (i + 1 < t.size())
            {
                // In the shape table the first two steps are 0.00009602 and 0.00009808, a change
                // of about 2.2 % against the 2.5 % allowed. A wrong digit in one entry bends the
                // curve at that entry by twice the error, so small slips between the pinned rows
                // show up here.
                ASSERT_LT(std::abs((t[i + 1] - t[i]) - (t[i] - t[i - 1])), 0.025 * step) << i;
            }
        }
    }
}
} // namespace
