// The engine in High quality against Standard: how far less it folds back, and that nothing else
// of the sound changes (true harmonics, response, alignment of its paths), with the latency it
// reports.
#include "support/AliasMeasure.h"
#include "tests/dsp/DspTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace dsptest;
using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
const double driveGain = std::pow(10.0, 12.0 / 20.0);

// The table's settings in the engine's units: depth 0 (the cutoff at 14 kHz), no LFO, no waves, no
// reverb.
void openSettings(EngineParameters& p, Quality quality)
{
    p = EngineParameters{};
    p.cutoff = 14000.0f;
    p.lfoDepth = 0.0f;
    p.wavesDepth = 0.0f;
    p.wet = 0.0f;
    p.quality = static_cast<int>(quality);
}

// Settings where every path of the engine is heard: the waves band rings at 600 Hz with feedback and
// full depth (its swell all but still), and the reverb stays out so the spectrum is steady.
void everyPathSettings(EngineParameters& p, Quality quality)
{
    openSettings(p, quality);
    p.wavesMode = 3;
    p.wavesDepth = 100.0f;
    p.wavesRate = 0.01f;
    p.wavesFeedback = 30.0f;
}

template <typename Settings>
ToneSpectrum engineTone(const AliasTone& tone, double peak, Quality quality, Settings&& settings,
                        int channels = 2, int blockSize = 512)
{
    auto engine = std::make_unique<EffectEngine>();
    settings(engine->params, quality);
    engine->prepare(processSpec(tone.rate, blockSize, channels));
    return toneThrough(
        tone, peak, channels, blockSize, [&](juce::AudioBuffer<float>& block) { engine->process(block); },
        EffectEngine::latencySamples(quality, tone.rate));
}
} // namespace

// The measurement reaches far below the targets: a clean float sine shows nothing above -140 dB.
TEST(HighQuality, MeasurementFloorIsFarBelowTheTargets)
{
    for (double rate : {44100.0, 96000.0})
    {
        const auto tone = aliasToneNear(10000.0, rate);
        const auto clean = toneThrough(tone, 0.5, 1, 512, [](juce::AudioBuffer<float>&) {});
        EXPECT_LT(clean.largestAlias().db, -140.0) << rate;
    }
}

// The largest alias of a 3, 6 and 10 kHz tone, plain and driven, at 44.1, 48 and 96 kHz: printed
// for Standard and High, and High within its targets. Standard folds back as it always has.
TEST(HighQuality, AliasTableMeetsTheTargets)
{
    std::cout << "largest alias relative to the fundamental (engine):\n";
    for (const auto& c : aliasCases())
    {
        const auto tone = aliasToneNear(c.frequency, c.rate);
        const double peak = 0.5 * (c.driven ? driveGain : 1.0);
        const double standard = engineTone(tone, peak, Quality::standard, openSettings).largestAlias().db;
        const double high = engineTone(tone, peak, Quality::high, openSettings).largestAlias().db;
        std::cout << aliasRow(c, standard, high) << "\n";
        EXPECT_LE(high, c.driven ? highDrivenTargetDb : highPlainTargetDb) << aliasRow(c, standard, high);
        EXPECT_GT(standard, -90.0) << "Standard no longer folds back as it did: "
                                   << aliasRow(c, standard, high);
    }
}

// The true harmonics of a 1 kHz tone, plain and driven, stay within 0.5 dB of Standard's wherever
// they stand above -120 dB up to 20 kHz; the fundamental within 0.01 dB.
TEST(HighQuality, HarmonicsOfAToneMatchStandard)
{
    for (double rate : {44100.0, 48000.0})
        for (bool driven : {false, true})
        {
            SCOPED_TRACE(std::to_string(int(rate)) + (driven ? " driven" : " plain"));
            const auto tone = aliasToneNear(1000.0, rate);
            const double peak = 0.5 * (driven ? driveGain : 1.0);
            const auto standard = engineTone(tone, peak, Quality::standard, openSettings);
            const auto high = engineTone(tone, peak, Quality::high, openSettings);
            EXPECT_NEAR(high.relativeDb(high.at(tone.bin)), 0.0, 1e-9);
            EXPECT_NEAR(20.0 * std::log10(high.at(tone.bin) / standard.at(tone.bin)), 0.0, 0.01);
            int compared = 0;
            for (int k = 2; k * tone.frequency() <= 20000.0; ++k)
            {
                if (standard.harmonicDb(k) < -120.0)
                    continue;
                ++compared;
                EXPECT_NEAR(high.harmonicDb(k), standard.harmonicDb(k), 0.5) << "harmonic " << k;
            }
            EXPECT_GE(compared, 8);
        }
}

// The response to a quiet tone stays within 0.1 dB of Standard's up to 18 kHz at 44.1 kHz with the
// depth filter open; with every path heard too, to 12 kHz, where a path that came late would
// comb the sum. Above that the waves band's skirt, 35 dB and more under its peak, comes out
// higher in High: its band-pass at twice the rate lacks the host rate's pull towards the zero
// at Nyquist (printed, and in docs/high-quality.md).
TEST(HighQuality, ResponseMatchesStandard)
{
    const double rate = 44100.0;
    const auto responseDb = [rate](auto settings, double frequency)
    {
        const auto tone = aliasToneNear(frequency, rate);
        const auto standard = engineTone(tone, 0.05, Quality::standard, settings);
        const auto high = engineTone(tone, 0.05, Quality::high, settings);
        return 20.0 * std::log10(high.at(tone.bin) / standard.at(tone.bin));
    };
    for (double frequency :
         {30.0, 100.0, 300.0, 600.0, 1000.0, 2000.0, 4000.0, 8000.0, 12000.0, 15000.0, 18000.0})
    {
        EXPECT_NEAR(responseDb(openSettings, frequency), 0.0, 0.1) << frequency << " Hz";
        const double everyPath = responseDb(everyPathSettings, frequency);
        if (frequency <= 12000.0)
            EXPECT_NEAR(everyPath, 0.0, 0.1) << frequency << " Hz, every path";
        else
            std::cout << "every path heard, " << frequency << " Hz: High " << everyPath
                      << " dB against Standard\n";
    }
}

// High's output is Standard's a whole number of samples later, the number it reports: a quiet
// noise through both lines up best at exactly that lag, and there closely (the paths' alignment
// with every path heard is the response test's).
TEST(HighQuality, OutputLagsByTheReportedLatency)
{
    constexpr int length = 16384;
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        const int latency = EffectEngine::latencySamples(Quality::high, rate);
        EXPECT_EQ(EffectEngine::latencySamples(Quality::standard, rate), 0);
        EXPECT_GT(latency, 0);
        juce::AudioBuffer<float> input(2, length);
        fillNoise(input, 3, 0.01f);
        const auto render = [&](Quality quality)
        {
            auto engine = std::make_unique<EffectEngine>();
            openSettings(engine->params, quality);
            engine->prepare(processSpec(rate, 256, 2));
            juce::AudioBuffer<float> out(input);
            processInBlocks(*engine, out, 256);
            return out;
        };
        const auto standard = render(Quality::standard);
        const auto high = render(Quality::high);
        const auto mismatch = [&](int lag)
        {
            double difference = 0.0, level = 0.0;
            for (int i = length / 2; i < length - lag; ++i)
            {
                const double a = standard.getSample(0, i), b = high.getSample(0, i + lag);
                difference += (a - b) * (a - b);
                level += a * a;
            }
            return 10.0 * std::log10(difference / level);
        };
        EXPECT_LT(mismatch(latency), -60.0);
        EXPECT_GT(mismatch(latency - 1), mismatch(latency) + 20.0);
        EXPECT_GT(mismatch(latency + 1), mismatch(latency) + 20.0);
    }
}

// In High as in Standard: mono is the left of identical stereo channels to the bit, and neither the
// block size nor the instruction set changes anything but the last rounding (whole vectors and the
// samples left over, two lanes and four, take differently rounded forms of the same sums).
TEST(HighQuality, MonoBlockSizeAndBuildGiveTheSameSound)
{
    constexpr int length = 12000;
    juce::AudioBuffer<float> programme(1, length);
    fillNoise(programme, 8, 0.6f);
    const auto render = [&](int channels, int blockSize)
    {
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare(processSpec(rate, blockSize, channels));
        engine->seedRandom(5);
        engine->params.quality = 1;
        engine->params.wavesFeedback = 60.0f;
        engine->params.wavesSpread = 0.0f;
        juce::AudioBuffer<float> buffer(channels, length);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom(ch, 0, programme, 0, 0, length);
        processInBlocks(*engine, buffer, blockSize);
        return buffer;
    };
    const auto stereo = render(2, 256);
    const auto mono = render(1, 256);
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(mono.getSample(0, i), stereo.getSample(0, i)) << i;
    for (int blockSize : {1, 7, 64})
    {
        const auto other = render(2, blockSize);
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR(other.getSample(0, i), stereo.getSample(0, i), 1e-6f)
                << "block " << blockSize << " at " << i;
    }
    const auto& loaded = vectormaths::activeKernels();
    for (const auto* build : mathsBuilds())
    {
        vectormaths::useKernels(*build);
        const auto other = render(2, 256);
        vectormaths::useKernels(loaded);
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR(other.getSample(0, i), stereo.getSample(0, i), 1e-6f) << build->name << " at " << i;
    }
}
