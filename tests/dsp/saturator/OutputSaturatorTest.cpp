#include "dsp/DspTestSupport.h"

#include "dsp/saturator/SaturatorTables.h"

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
    for (int i = 0; i < length / 2; ++i)
        buffer.setSample(1, i, (i / 240) % 2 == 0 ? 1.0e9f : -1.0e9f);
    saturator.processStereo(buffer.getWritePointer(0), buffer.getWritePointer(1), length);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = buffer.findMinMax(ch, 0, length);
        EXPECT_TRUE(std::isfinite(range.getStart()) && std::isfinite(range.getEnd()));
        EXPECT_LT(std::max(-range.getStart(), range.getEnd()), 6.0f) << ch;
    }
}

// Negative inputs saturate slightly harder than positive ones.
TEST(OutputSaturator, DriveIsAsymmetric)
{
    EXPECT_GT(OutputSaturator::drive(0.7), -OutputSaturator::drive(-0.7));
    EXPECT_EQ(OutputSaturator::drive(0.0), 0.0);
    EXPECT_EQ(OutputSaturator::shape(-0.3), -OutputSaturator::shape(0.3));
    // Beyond the tables the output is flat.
    EXPECT_EQ(OutputSaturator::drive(2.0), static_cast<double>(saturatorTables::drivePositive[199]));
    EXPECT_EQ(OutputSaturator::drive(-50.0), -static_cast<double>(saturatorTables::driveNegative[199]));
    EXPECT_EQ(OutputSaturator::shape(0.9), static_cast<double>(saturatorTables::shape[199]));
    // Between entries the lookup interpolates linearly.
    const double halfway = 10.5 / 142.14300537109375;
    EXPECT_NEAR(OutputSaturator::drive(halfway),
                0.5 * (saturatorTables::drivePositive[10] + saturatorTables::drivePositive[11]), 1.0e-12);
}

// Programme material that crosses every part of the curves: a slow swell from -80 dB to well past
// the drive curve's end (|D x p| >= 1.4 from about 0.67), different on the two channels so a lane
// mix-up shows, with a run of large negative values on the left and positive on the right.
juce::AudioBuffer<float> swellingNoise(int length)
{
    juce::AudioBuffer<float> buffer(2, length);
    fillNoise(buffer, 31, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        const float level =
            std::pow(10.0f, -4.0f + 4.5f * static_cast<float>(i) / static_cast<float>(length));
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample(ch, i, buffer.getSample(ch, i) * level);
    }
    for (int i = length / 2; i < length / 2 + 200; ++i)
    {
        buffer.setSample(0, i, -1.2f);
        buffer.setSample(1, i, 0.9f);
    }
    return buffer;
}

// The chain sample by sample, in the unnormalised biquads and the scalar curves.
juce::AudioBuffer<float> perSampleChain(const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output(input);
    double offset = 1.0e-15;
    struct Filters
    {
        OutputSaturator::Biquad a, b, c;
    };
    std::array<Filters, 2> filters;
    for (auto& f : filters)
        f = {OutputSaturator::designCorrection(rate, 0.494), OutputSaturator::designSideChain(rate, 0.502),
             OutputSaturator::designSideChain(rate, 0.0)};
    const double d = OutputSaturator::driveGain();
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        offset = -offset;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& f = filters[static_cast<std::size_t>(ch)];
            const double x = input.getSample(ch, i);
            const double p = x + OutputSaturator::shape(f.c.process(x));
            const double q = OutputSaturator::shape(OutputSaturator::drive(d * p)) / d;
            output.setSample(
                ch, i,
                static_cast<float>(f.b.process(f.a.process(q)) * OutputSaturator::makeUpGain() - offset));
        }
    }
    return output;
}

// Splits of a block into calls: single samples, lengths around the chunk of 64 and odd tails.
const std::vector<std::vector<int>> blockPatterns{{1}, {3, 61, 64, 65, 5}, {512}, {127, 2, 200}};

template <typename Process>
void processInPattern(int length, const std::vector<int>& pattern, Process&& process)
{
    for (int start = 0, k = 0; start < length; ++k)
    {
        const int n = std::min(pattern[static_cast<std::size_t>(k) % pattern.size()], length - start);
        process(start, n);
        start += n;
    }
}

// Runs f(pattern) under every maths build (the saturator follows its choice) for every pattern;
// the build chosen at load is restored however the test ends.
template <typename F> void forEachBuildAndPattern(F&& f)
{
    const struct Restore
    {
        const vectormaths::Kernels& kernels = vectormaths::activeKernels();
        ~Restore() { vectormaths::useKernels(kernels); }
    } restore;
    for (const auto* build : mathsBuilds())
        for (const auto& pattern : blockPatterns)
        {
            vectormaths::useKernels(*build);
            SCOPED_TRACE(std::string(build->name) + ", first block " + std::to_string(pattern[0]));
            f(pattern);
        }
}

// The block loops of every build, however a block is split, give the per-sample chain's output
// but for the rounding of double (normalised coefficients, a multiply for the division by the
// drive, fused multiply-adds in the AVX2 build): within two units in the float's last place.
TEST(OutputSaturator, BlockLoopsFollowThePerSampleChain)
{
    constexpr int length = 12000;
    const auto input = swellingNoise(length);
    const auto expected = perSampleChain(input);
    forEachBuildAndPattern(
        [&](const std::vector<int>& pattern)
        {
            OutputSaturator saturator;
            saturator.prepare(rate);
            juce::AudioBuffer<float> buffer(input);
            processInPattern(length, pattern,
                             [&](int start, int n) {
                                 saturator.processStereo(buffer.getWritePointer(0, start),
                                                         buffer.getWritePointer(1, start), n);
                             });
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const float want = expected.getSample(ch, i);
                    ASSERT_NEAR(buffer.getSample(ch, i), want, std::abs(want) * 2.4e-7f + 1.0e-15f)
                        << "channel " << ch << " sample " << i;
                }
        });
}

// Mono runs the left channel alone: to the bit what the stereo loop gives it when the right is a
// copy, and afterwards the right channel's filters stand where the left's do.
TEST(OutputSaturator, MonoIsTheLeftOfAnIdenticalPair)
{
    constexpr int length = 6000;
    const auto input = swellingNoise(length);
    forEachBuildAndPattern(
        [&](const std::vector<int>& pattern)
        {
            OutputSaturator mono, stereo;
            mono.prepare(rate);
            stereo.prepare(rate);
            std::vector<float> alone(input.getReadPointer(0), input.getReadPointer(0) + length);
            std::vector<float> left(alone), right(alone);
            processInPattern(length, pattern,
                             [&](int start, int n)
                             {
                                 mono.processMono(alone.data() + start, n);
                                 stereo.processStereo(left.data() + start, right.data() + start, n);
                             });
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(alone[static_cast<std::size_t>(i)], left[static_cast<std::size_t>(i)]) << i;

            std::vector<float> nextLeft(input.getReadPointer(1), input.getReadPointer(1) + 100),
                nextRight(nextLeft);
            mono.processStereo(nextLeft.data(), nextRight.data(), 100);
            for (std::size_t i = 0; i < nextLeft.size(); ++i)
                ASSERT_EQ(nextLeft[i], nextRight[i]) << i;
        });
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
        const double step = t[1] - t[0];
        for (std::size_t i = 1; i < t.size(); ++i)
        {
            ASSERT_GT(t[i], t[i - 1]) << i;
            // Smooth: the slope changes by a small fraction of itself from one entry to the next
            // (the largest change, about 2 %, is in the rows themselves, between entries 0 and 2).
            if (i + 1 < t.size())
            {
                ASSERT_LT(std::abs((t[i + 1] - t[i]) - (t[i] - t[i - 1])), 0.025 * step) << i;
            }
        }
    }
}
} // namespace
