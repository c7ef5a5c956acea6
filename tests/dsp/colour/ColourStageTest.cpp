#include "dsp/DspTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace dsptest;

constexpr double rate = 48000.0;

void runColour(ColourStage& colour, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min(blockSize, buffer.getNumSamples() - start);
        float* channels[2] = {buffer.getWritePointer(0) + start,
                              buffer.getNumChannels() > 1 ? buffer.getWritePointer(1) + start : nullptr};
        colour.processBlock(channels, buffer.getNumChannels(), n);
    }
}

TEST(ColourStage, SilenceInSilenceOut)
{
    ColourStage colour;
    colour.prepare(rate, 512);
    juce::AudioBuffer<float> buffer(2, 4096);
    buffer.clear();
    runColour(colour, buffer, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ(buffer.getSample(ch, i), 0.0f);
}

TEST(ColourStage, DcIsRemoved)
{
    ColourStage colour;
    colour.prepare(rate, 4800);
    constexpr int length = 48000 * 3;
    juce::AudioBuffer<float> buffer(2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), ch == 0 ? 0.5f : -0.5f, length);
    runColour(colour, buffer, 4800);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_GT(std::abs(buffer.getSample(ch, 100)), 0.1f); // it does pass at first
        const auto range = buffer.findMinMax(ch, length - 4800, 4800);
        EXPECT_LT(std::max(std::abs(range.getStart()), std::abs(range.getEnd())), 1.0e-4f) << ch;
    }
}

TEST(ColourStage, ClipCompressesOnlyTheNegativeHalf)
{
    struct Case
    {
        double in, out;
    };
    for (const auto& c : {Case{-1.0, -0.99009901}, Case{1.0, 1.0}, Case{0.0, 0.0}, Case{-100.0, -50.0},
                          Case{3.5, 3.5}, Case{-0.1, -0.0999000999}})
        EXPECT_NEAR(ColourStage::softClip(c.in), c.out, 1.0e-8) << c.in;
}

// Quiet signals see a linear filter (a sine and its negation give mirrored outputs); loud ones see
// the negative half-wave compressed.
TEST(ColourStage, LoudSignalsAreAsymmetric)
{
    constexpr int length = 9600;
    const auto peakRatio = [](float amplitude)
    {
        ColourStage colour;
        colour.prepare(rate, length);
        juce::AudioBuffer<float> buffer(1, length);
        fillSine(buffer, 1000.0, rate, amplitude);
        runColour(colour, buffer, length);
        const auto range = buffer.findMinMax(0, length / 2, length / 2);
        return -range.getStart() / range.getEnd();
    };
    const float quiet = peakRatio(0.001f);
    EXPECT_NEAR(quiet, 1.0f, 2.0e-3f); // sampled peaks of a sine, linear path
    EXPECT_LT(peakRatio(2.0f), quiet * 0.985f);
}

TEST(ColourStage, MonoMatchesTheLeftOfAStereoPair)
{
    constexpr int length = 4096;
    juce::AudioBuffer<float> mono(1, length);
    fillNoise(mono, 4, 0.8f);
    juce::AudioBuffer<float> stereo(2, length);
    stereo.copyFrom(0, 0, mono, 0, 0, length);
    stereo.copyFrom(1, 0, mono, 0, 0, length);

    ColourStage a, b;
    a.prepare(rate, 256);
    b.prepare(rate, 256);
    runColour(a, mono, 256);
    runColour(b, stereo, 256);
    for (int i = 0; i < length; ++i)
    {
        ASSERT_EQ(mono.getSample(0, i), stereo.getSample(0, i)) << i;
        ASSERT_EQ(stereo.getSample(1, i), stereo.getSample(0, i)) << i;
    }
}

// The right channel skips mono blocks; a stereo block that follows continues it as if it had run
// on the left input all along, so identical inputs give identical outputs from the first sample.
TEST(ColourStage, StereoAfterMonoContinuesTheRightFromTheLeft)
{
    constexpr int monoLength = 1000, stereoLength = 1000;
    juce::AudioBuffer<float> signal(1, monoLength + stereoLength);
    fillNoise(signal, 11, 0.8f);

    ColourStage colour;
    colour.prepare(rate, 512);
    juce::AudioBuffer<float> mono(1, monoLength);
    mono.copyFrom(0, 0, signal, 0, 0, monoLength);
    runColour(colour, mono, 250);

    juce::AudioBuffer<float> stereo(2, stereoLength);
    for (int ch = 0; ch < 2; ++ch)
        stereo.copyFrom(ch, 0, signal, 0, monoLength, stereoLength);
    runColour(colour, stereo, 333);
    for (int i = 0; i < stereoLength; ++i)
        ASSERT_EQ(stereo.getSample(1, i), stereo.getSample(0, i)) << i;
}

// The gain of a quiet sine through the stage at a host rate, in dB, once it has settled.
double colourGainAt(double frequency, double hostRate)
{
    const int length = static_cast<int>(hostRate);
    ColourStage colour;
    colour.prepare(hostRate, length);
    juce::AudioBuffer<float> buffer(1, length);
    fillSine(buffer, frequency, hostRate, 0.01f);
    juce::AudioBuffer<float> input(buffer);
    runColour(colour, buffer, length);
    return juce::Decibels::gainToDecibels(rms(buffer.getReadPointer(0), length / 2, length) /
                                          rms(input.getReadPointer(0), length / 2, length));
}

// The fixed voicing at 48 kHz: a broad low lift from the pre-emphasis, -8 dB above the 4 kHz
// shelf.
TEST(ColourStage, FrequencyResponseHasTheFixedVoicing)
{
    const auto gainAt = [](double frequency) { return colourGainAt(frequency, rate); };
    EXPECT_GT(gainAt(100.0), 2.5); // the low lift
    EXPECT_GT(gainAt(100.0), gainAt(300.0));
    EXPECT_NEAR(gainAt(1000.0), -1.0, 1.0);
    EXPECT_NEAR(gainAt(12000.0), -8.0, 1.0); // the shelf, well above 4 kHz
}

// At low host rates the designs whose frequency lies near or past half the rate (the smoothing
// low-pass at 15 kHz, the shelf at 4 kHz) stay below it, so the stage keeps its voicing where the
// rate has room for it instead of running away. (At 8 kHz the shelf itself sits at the band's edge,
// so only the low lift is compared there.)
TEST(ColourStage, LowHostRatesKeepTheVoicingBelowTheirBand)
{
    struct Case
    {
        double rate, frequency;
    };
    for (const auto c :
         {Case{8000.0, 100.0}, Case{16000.0, 100.0}, Case{16000.0, 1000.0}, Case{22050.0, 100.0},
          Case{22050.0, 1000.0}, Case{24000.0, 1000.0}, Case{32000.0, 1000.0}})
        EXPECT_NEAR(colourGainAt(c.frequency, c.rate), colourGainAt(c.frequency, rate), 0.5)
            << c.frequency << " Hz at " << c.rate << " Hz";
}
} // namespace
