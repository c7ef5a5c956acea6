#include "dsp/DspTestSupport.h"
#include "support/MultisineBurst.h"

#include <gtest/gtest.h>

#include <complex>
#include <iostream>
#include <map>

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

SpaceReverb makeReverb(int maximumBlockSize, float decay = 6.0f, float damp = 50.0f, double sampleRate = rate)
{
    SpaceReverb reverb;
    reverb.prepare(sampleRate, maximumBlockSize);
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
// comes in, and a decimated impulse is written into the tank 20 ms after it arrives: 480 steps of
// the 24 kHz tank at 48 kHz, 441 of the 22.05 kHz tank at 44.1 kHz.
TEST(SpaceReverb, FirstOutputIsZeroAndAnImpulseEntersTheTankAfter20Milliseconds)
{
    for (const auto& [sampleRate, steps] : {std::pair{48000.0, 480}, std::pair{44100.0, 441}})
    {
        SCOPED_TRACE(sampleRate);
        auto reverb = std::make_unique<SpaceReverb>(makeReverb(2, 6.0f, 50.0f, sampleRate));
        juce::AudioBuffer<float> pair(2, 2);
        for (int step = 0; step <= steps; ++step)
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
            if (step < steps)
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

// Samples short of a whole tank step wait across blocks, so any block length gives the output of
// one block, at every rate; mono feeds channel 0 into both tank inputs and writes only the left
// output.
TEST(SpaceReverb, BlockSizeAndMonoDoNotChangeTheOutput)
{
    constexpr int length = 24000;
    for (const double sampleRate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(sampleRate);
        juce::AudioBuffer<float> input(2, length);
        fillNoise(input, 21, 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            input.clear(ch, length / 4, length - length / 4);

        auto whole = std::make_unique<SpaceReverb>(makeReverb(length, 6.0f, 50.0f, sampleRate));
        juce::AudioBuffer<float> reference(input);
        processReverbInBlocks(*whole, reference, length);
        EXPECT_GT(rms(reference.getReadPointer(1), length / 2, length), 1.0e-3);

        for (int blockSize : {1, 7, 64})
        {
            auto reverb = std::make_unique<SpaceReverb>(makeReverb(length, 6.0f, 50.0f, sampleRate));
            juce::AudioBuffer<float> output(input);
            processReverbInBlocks(*reverb, output, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(output.getSample(ch, i), reference.getSample(ch, i))
                        << "block " << blockSize << " channel " << ch << " sample " << i;
        }

        juce::AudioBuffer<float> mono(1, length), stereo(2, length);
        mono.copyFrom(0, 0, input, 0, 0, length);
        stereo.copyFrom(0, 0, input, 0, 0, length);
        stereo.copyFrom(1, 0, input, 0, 0, length);
        auto monoReverb = std::make_unique<SpaceReverb>(makeReverb(length, 6.0f, 50.0f, sampleRate));
        auto stereoReverb = std::make_unique<SpaceReverb>(makeReverb(length, 6.0f, 50.0f, sampleRate));
        processReverbInBlocks(*monoReverb, mono, 333);
        processReverbInBlocks(*stereoReverb, stereo, 333);
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(mono.getSample(0, i), stereo.getSample(0, i)) << i;
    }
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
double measureT60(const std::vector<float>& tail, double lowHz, double highHz, double fromDb, double toDb,
                  double sampleRate = rate)
{
    using Filter = juce::dsp::StateVariableTPTFilter<float>;
    std::array<Filter, 4> band;
    for (std::size_t k = 0; k < band.size(); ++k)
    {
        band[k].prepare(processSpec(sampleRate, 1, 1));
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
        return static_cast<double>(it - remaining.begin()) / sampleRate;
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
// The magnitude of one frequency in samples [start, end) of a channel, Hann-windowed, relative to
// a full-scale sine.
double toneLevel(const float* samples, int start, int end, double frequency, double sampleRate)
{
    std::complex<double> sum{};
    double weights = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(twoPi * (i - start) / (end - start));
        sum += w * static_cast<double>(samples[i]) * std::polar(1.0, -twoPi * frequency * i / sampleRate);
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

// The reverb's left output at one frequency for a sine at another, over the second half second. The
// sine fades in over 0.1 s: a sudden start would reach every frequency, and the tank holds it.
double returnAt(double sampleRate, double inputHz, double outputHz)
{
    const int length = static_cast<int>(sampleRate);
    auto reverb = std::make_unique<SpaceReverb>();
    reverb->prepare(sampleRate, 512);
    reverb->setDecayTime(6.0f);
    reverb->setDamping(0.0f);
    juce::AudioBuffer<float> buffer(2, length);
    fillSine(buffer, inputHz, sampleRate, 0.5f);
    const int fade = static_cast<int>(0.1 * sampleRate);
    for (int i = 0; i < fade; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample(ch, i,
                             buffer.getSample(ch, i) *
                                 static_cast<float>(0.5 - 0.5 * std::cos(twoPi * 0.5 * i / fade)));
    processReverbInBlocks(*reverb, buffer, 512);
    return toneLevel(buffer.getReadPointer(0), length / 2, length, outputHz, sampleRate);
}
} // namespace

// The tank runs at the host rate over the power of two from 2 to 16 that brings it nearest
// 24 kHz: at half the rate up to 67.9 kHz, then a quarter, an eighth, a sixteenth.
TEST(SpaceReverb, TankRunsNear24kHzAtAnyHostRate)
{
    const std::array<std::pair<double, double>, 12> tankRates{{{22050.0, 11025.0},
                                                               {32000.0, 16000.0},
                                                               {44100.0, 22050.0},
                                                               {48000.0, 24000.0},
                                                               {64000.0, 32000.0},
                                                               {88200.0, 22050.0},
                                                               {96000.0, 24000.0},
                                                               {176400.0, 22050.0},
                                                               {192000.0, 24000.0},
                                                               {352800.0, 22050.0},
                                                               {384000.0, 24000.0},
                                                               {768000.0, 48000.0}}};
    auto reverb = std::make_unique<SpaceReverb>();
    for (const auto& [host, tank] : tankRates)
    {
        reverb->prepare(host, 64);
        EXPECT_EQ(reverb->getTankRate(), tank) << host;
    }
}

// The tank runs at 22.05 kHz for 44.1, 88.2 and 176.4 kHz and at 24 kHz for 48, 96 and 192 kHz,
// with gains and filters for its rate. Above 48 kHz its tail is the one it has at 44.1 or 48 kHz,
// band by band. Between 44.1 and 48 kHz the delay lengths stay in tank steps, so the resonances
// sit 8.8 % lower at 44.1 kHz, and the decay of a narrow band, which rests on the few resonances
// in it, differs by up to about 5 %; the three bands together decay within 3 %.
TEST(SpaceReverb, EachBandDecaysAsAt48kHzAtEveryRate)
{
    struct Band
    {
        double low, high;
    };
    constexpr std::array<Band, 3> bands{{{10.0, 60.0}, {400.0, 800.0}, {3000.0, 6000.0}}};
    const auto t60s = [&](double sampleRate, float damp)
    {
        const int length = static_cast<int>(sampleRate * 4.0);
        auto reverb = std::make_unique<SpaceReverb>(makeReverb(length, 4.0f, damp, sampleRate));
        juce::AudioBuffer<float> buffer(1, length);
        buffer.clear();
        const auto burst = testing_support::multisineBurst(sampleRate, 0.1, 17);
        buffer.copyFrom(0, 0, burst.data(), static_cast<int>(burst.size()));
        processReverbInBlocks(*reverb, buffer, 512);
        const std::vector<float> tail(buffer.getReadPointer(0), buffer.getReadPointer(0) + length);
        std::array<double, bands.size()> t{};
        for (std::size_t b = 0; b < bands.size(); ++b)
            t[b] = measureT60(tail, bands[b].low, bands[b].high, -5.0, -25.0, sampleRate);
        return t;
    };
    for (const float damp : {0.0f, 50.0f})
    {
        std::map<double, std::array<double, bands.size()>> t;
        for (const double sampleRate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
            t[sampleRate] = t60s(sampleRate, damp);
        double sum44 = 0.0, sum48 = 0.0;
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            std::cout << "damp " << damp << ", T60 " << bands[b].low << "-" << bands[b].high << " Hz:";
            for (const auto& [sampleRate, times] : t)
                std::cout << " " << times[b] << " s at " << sampleRate / 1000.0 << " kHz";
            std::cout << "\n";
            for (const double higher : {96000.0, 192000.0})
                EXPECT_NEAR(t[higher][b] / t[48000.0][b], 1.0, 0.01) << higher << " Hz, band " << b;
            for (const double higher : {88200.0, 176400.0})
                EXPECT_NEAR(t[higher][b] / t[44100.0][b], 1.0, 0.01) << higher << " Hz, band " << b;
            EXPECT_NEAR(t[44100.0][b] / t[48000.0][b], 1.0, 0.06) << "band " << b;
            sum44 += t[44100.0][b];
            sum48 += t[48000.0][b];
        }
        EXPECT_NEAR(sum44 / sum48, 1.0, 0.03) << "damp " << damp;
    }
}

// Whatever the host rate, the tank sees the band it sees at 48 kHz (44.1 kHz): up to 0.225 of the
// core's rate. Above 48 kHz what the decimation would fold onto that band is rejected as much as at
// 48 kHz, where the core's own half-band pair (106.5 dB down in its stop band, less its input's
// tilt) sets the figure; and the halvings in front of it leave the band as it is at 48 kHz. An
// alias is the reverb's output at the folded frequency for a sine outside the band, against its
// output there for a sine at that frequency: the tank's own response cancels.
TEST(SpaceReverb, RejectsWhatWouldFoldOntoTheTanksBandAndKeepsItFlatAtEveryRate)
{
    std::map<double, double> worstAliasAt;
    for (const double hostRate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        const double coreRate = 2.0 * hostRate / SpaceReverb::hostSamplesPerStepFor(hostRate);
        const double tank = coreRate / 2.0;
        const double bandTop = 0.225 * coreRate;
        double worstAlias = -400.0;
        for (double hz = 0.2751 * coreRate; hz < 0.5 * hostRate; hz += 0.01 * hostRate)
        {
            const double folded = std::abs(std::remainder(hz, tank));
            if (folded <= bandTop && folded >= 100.0)
                worstAlias = std::max(worstAlias, 20.0 * std::log10(returnAt(hostRate, hz, folded) /
                                                                    returnAt(hostRate, folded, folded)));
        }
        worstAliasAt[hostRate] = worstAlias;

        double worstDeviation = 0.0;
        if (hostRate != coreRate)
            for (double hz = 100.0; hz <= bandTop; hz += 0.02 * coreRate)
                worstDeviation = std::max(
                    worstDeviation,
                    std::abs(20.0 * std::log10(returnAt(hostRate, hz, hz) / returnAt(coreRate, hz, hz))));
        std::cout << hostRate << " Hz: worst alias onto the tank's band " << worstAlias << " dB; band up to "
                  << bandTop << " Hz against " << coreRate << " Hz's within " << worstDeviation << " dB\n";
        EXPECT_LE(worstAlias, worstAliasAt[coreRate] + 0.1) << hostRate;
        EXPECT_LT(worstAlias, -90.0) << hostRate;
        EXPECT_LT(worstDeviation, 0.01) << hostRate;
    }
}
