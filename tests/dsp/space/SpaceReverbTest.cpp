#include "dsp/DspTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace dsptest;

constexpr double rate = 48000.0;
constexpr std::array<float, 6> decayTimes{2.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f};

void processReverbInBlocks(SpaceReverb& reverb, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min(blockSize, buffer.getNumSamples() - start);
        float* channels[2] = {buffer.getWritePointer(0) + start,
                              buffer.getNumChannels() > 1 ? buffer.getWritePointer(1) + start : nullptr};
        reverb.processBlock(channels, buffer.getNumChannels(), n);
    }
}

SpaceReverb makeReverb(int maximumBlockSize, float decay = 6.0f, float damp = 50.0f)
{
    SpaceReverb reverb;
    reverb.prepare(rate, maximumBlockSize);
    reverb.setDecayTime(decay);
    reverb.setDamping(damp);
    return reverb;
}

TEST(SpaceReverb, DecayGainsFollowTheModeTable)
{
    struct Row
    {
        float seconds, high, low;
    };
    const std::array<Row, 6> rows{{{2.0f, 0.379872f, 0.524515f},
                                   {4.0f, 0.616336f, 0.724233f},
                                   {6.0f, 0.724232f, 0.806465f},
                                   {8.0f, 0.785070f, 0.851018f},
                                   {12.0f, 0.851018f, 0.898033f},
                                   {16.0f, 0.886041f, 0.922506f}}};
    auto reverb = std::make_unique<SpaceReverb>();
    for (const auto& row : rows)
    {
        reverb->setDecayTime(row.seconds);
        EXPECT_NEAR(reverb->getHighBandGain(), row.high, 1.0e-6f) << row.seconds;
        EXPECT_NEAR(reverb->getLowBandGain(), row.low, 1.0e-6f) << row.seconds;
    }
}

// The output runs one host sample late: after a reset the first output sample is 0 whatever
// comes in, and a decimated impulse is written into the tank 480 half-rate steps after it arrives.
TEST(SpaceReverb, FirstOutputIsZeroAndAnImpulseEntersTheTankAfter480Steps)
{
    auto reverb = std::make_unique<SpaceReverb>(makeReverb(2));
    juce::AudioBuffer<float> pair(2, 2);
    for (int step = 0; step <= 480; ++step)
    {
        pair.clear();
        if (step == 0)
        {
            pair.setSample(0, 0, 1.0f);
            pair.setSample(1, 0, 1.0f);
        }
        processReverbInBlocks(*reverb, pair, 2);
        if (step == 0)
        {
            EXPECT_EQ(pair.getSample(0, 0), 0.0f);
            EXPECT_EQ(pair.getSample(1, 0), 0.0f);
        }
        // Written at age 0 by this step's left entry; the position has since moved on by one.
        const float entered = SpaceReverbProbe::tank(*reverb, 1);
        const float enteredRight = SpaceReverbProbe::tank(*reverb, 7225);
        if (step < 480)
        {
            ASSERT_EQ(entered, 0.0f) << "step " << step;
            ASSERT_EQ(enteredRight, 0.0f) << "step " << step;
        }
        else
        {
            EXPECT_NE(entered, 0.0f);
            EXPECT_EQ(enteredRight, entered); // the same impulse on both inputs, both halves empty
        }
    }
}

TEST(SpaceReverb, FirstOutputSampleIsZeroForAnyInput)
{
    auto reverb = std::make_unique<SpaceReverb>(makeReverb(64));
    juce::AudioBuffer<float> block(2, 64);
    block.clear();
    block.setSample(0, 0, 1.0f);
    block.setSample(1, 0, -1.0f);
    processReverbInBlocks(*reverb, block, 64);
    EXPECT_EQ(block.getSample(0, 0), 0.0f);
    EXPECT_EQ(block.getSample(1, 0), 0.0f);
}

// The pairing of host samples for the half-rate core carries odd samples across blocks.
TEST(SpaceReverb, BlockSizeDoesNotChangeTheOutput)
{
    constexpr int length = 24000;
    juce::AudioBuffer<float> input(2, length);
    fillNoise(input, 21, 0.5f);
    for (int i = length / 4; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample(ch, i, 0.0f);

    auto whole = std::make_unique<SpaceReverb>(makeReverb(length));
    juce::AudioBuffer<float> reference(input);
    processReverbInBlocks(*whole, reference, length);

    for (int blockSize : {1, 7, 64})
    {
        auto reverb = std::make_unique<SpaceReverb>(makeReverb(length));
        juce::AudioBuffer<float> output(input);
        processReverbInBlocks(*reverb, output, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(output.getSample(ch, i), reference.getSample(ch, i))
                    << "block " << blockSize << " channel " << ch << " sample " << i;
    }
}

// Mono feeds channel 0 into both tank inputs and writes only the left output.
TEST(SpaceReverb, MonoFeedsBothTankInputs)
{
    constexpr int length = 12000;
    juce::AudioBuffer<float> mono(1, length);
    fillNoise(mono, 9, 0.5f);
    juce::AudioBuffer<float> stereo(2, length);
    stereo.copyFrom(0, 0, mono, 0, 0, length);
    stereo.copyFrom(1, 0, mono, 0, 0, length);

    auto monoReverb = std::make_unique<SpaceReverb>(makeReverb(length));
    auto stereoReverb = std::make_unique<SpaceReverb>(makeReverb(length));
    processReverbInBlocks(*monoReverb, mono, 333);
    processReverbInBlocks(*stereoReverb, stereo, 333);
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(mono.getSample(0, i), stereo.getSample(0, i)) << i;
    EXPECT_GT(rms(stereo.getReadPointer(1), length / 2, length), 1.0e-3);
}

// The tank has no clock of its own: the same input arriving later gives the same output later,
// bit for bit, wherever in the ring memory the signal happens to be when its positions wrap
// (a long stereo render, offset by an even number of samples, in other block sizes).
TEST(SpaceReverb, LaterInputGivesTheSameOutputLater)
{
    constexpr int length = 80000;
    constexpr int offset = 20002;
    juce::AudioBuffer<float> reference(2, length);
    fillNoise(reference, 31, 0.5f);
    juce::AudioBuffer<float> later(2, offset + length);
    later.clear();
    for (int ch = 0; ch < 2; ++ch)
        later.copyFrom(ch, offset, reference, ch, 0, length);

    auto first = std::make_unique<SpaceReverb>(makeReverb(512, 16.0f, 20.0f));
    processReverbInBlocks(*first, reference, 512);
    auto second = std::make_unique<SpaceReverb>(makeReverb(512, 16.0f, 20.0f));
    processReverbInBlocks(*second, later, 333);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(later.getSample(ch, offset + i), reference.getSample(ch, i))
                << "channel " << ch << " sample " << i;
    EXPECT_GT(rms(reference.getReadPointer(0), length - 4800, length), 1.0e-3);
}

// T60 of one band of a tail by Schroeder's backward integration, extrapolated from the fall
// between fromDb and toDb below the start.
double measureT60(const std::vector<float>& tail, double lowHz, double highHz, double fromDb, double toDb)
{
    using Filter = juce::dsp::StateVariableTPTFilter<float>;
    std::array<Filter, 4> band;
    for (std::size_t k = 0; k < band.size(); ++k)
    {
        band[k].prepare(processSpec(rate, 1, 1));
        band[k].setType(k < 2 ? juce::dsp::StateVariableTPTFilterType::highpass
                              : juce::dsp::StateVariableTPTFilterType::lowpass);
        band[k].setCutoffFrequency(static_cast<float>(k < 2 ? lowHz : highHz));
    }
    std::vector<double> remaining(tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
    {
        float y = tail[i];
        for (auto& f : band)
            y = f.processSample(0, y);
        remaining[i] = static_cast<double>(y) * y;
    }
    for (std::size_t i = remaining.size() - 1; i > 0; --i)
        remaining[i - 1] += remaining[i];

    const auto timeAt = [&](double db)
    {
        const double threshold = remaining[0] * std::pow(10.0, db / 10.0);
        const auto it =
            std::find_if(remaining.begin(), remaining.end(), [&](double e) { return e < threshold; });
        return static_cast<double>(it - remaining.begin()) / rate;
    };
    return (timeAt(toDb) - timeAt(fromDb)) * 60.0 / (fromDb - toDb);
}

// Undamped (damp 0), each mode's tail decays in proportion to its time: 2, 4, 6, 8, 12, 16 s
// give the same ratio of measured to nominal T60 (the nested all-pass diffusers in the loop keep
// some energy circulating longer than one nominal trip, so the measured tail is longer than the
// nominal time by a fixed factor). The low band (below the split at about 300 Hz) decays as if
// the time were 1.5 times longer.
TEST(SpaceReverb, MeasuredT60FollowsTheModes)
{
    std::array<double, 6> highRatios{}, lowRatios{};
    for (std::size_t m = 0; m < decayTimes.size(); ++m)
    {
        const float decay = decayTimes[m];
        const int length = static_cast<int>(rate * decay * 1.2);
        auto reverb = std::make_unique<SpaceReverb>(makeReverb(length, decay, 0.0f));
        juce::AudioBuffer<float> buffer(1, length);
        fillNoise(buffer, 17, 0.5f);
        for (int i = 4800; i < length; ++i)
            buffer.setSample(0, i, 0.0f);
        processReverbInBlocks(*reverb, buffer, length);
        const std::vector<float> tail(buffer.getReadPointer(0), buffer.getReadPointer(0) + length);

        const double high = measureT60(tail, 3000.0, 6000.0, -5.0, -25.0);
        const double low = measureT60(tail, 10.0, 60.0, -5.0, -25.0);
        highRatios[m] = high / decay;
        lowRatios[m] = low / high;
        std::cout << "space mode " << m << ": nominal " << decay << " s, measured T60 " << high
                  << " s (3-6 kHz), " << low << " s (10-60 Hz)\n";
    }
    const auto [minHigh, maxHigh] = std::minmax_element(highRatios.begin(), highRatios.end());
    EXPECT_GE(*minHigh, 1.0);
    EXPECT_LE(*maxHigh, 1.5);
    EXPECT_LT(*maxHigh / *minHigh, 1.1);
    for (double ratio : lowRatios)
        EXPECT_NEAR(ratio, 1.5, 0.2);
}

// Damping sets a high shelf inside the tank: the more damping, the faster the top end dies.
TEST(SpaceReverb, DampingShortensTheHighBand)
{
    constexpr int length = 48000 * 4;
    double previous = 1.0e9;
    for (float damp : {0.0f, 50.0f, 100.0f})
    {
        auto reverb = std::make_unique<SpaceReverb>(makeReverb(length, 4.0f, damp));
        juce::AudioBuffer<float> buffer(1, length);
        buffer.clear();
        fillNoise(buffer, 17, 0.5f);
        for (int i = 4800; i < length; ++i)
            buffer.setSample(0, i, 0.0f);
        processReverbInBlocks(*reverb, buffer, length);
        const std::vector<float> tail(buffer.getReadPointer(0), buffer.getReadPointer(0) + length);
        const double t60 = measureT60(tail, 3000.0, 6000.0, -5.0, -25.0);
        EXPECT_LT(t60, previous) << "damp " << damp;
        previous = t60;
    }
}
} // namespace
