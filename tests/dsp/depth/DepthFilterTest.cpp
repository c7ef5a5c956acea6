#include "dsp/DspTestSupport.h"
#include "dsp/blocks/VectorMaths.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>

namespace
{
using namespace dsptest;

constexpr double rate = 48000.0;
constexpr float butterworth = 0.70710677f;

// An engine whose depth filter sits still at the given cutoff (no LFO movement).
void prepareStill(EffectEngine& engine, int channels, int blockSize, float cutoff, int slope, float resonance)
{
    engine.prepare(processSpec(rate, blockSize, channels));
    engine.params.cutoff = cutoff;
    engine.params.slope = slope;
    engine.params.resonance = resonance;
    engine.params.lfoDepth = 0.0f;
}

struct GainCase
{
    int slope;
    float resonance;
    int stages;
};

class DepthFilterGain : public testing::TestWithParam<GainCase>
{
};

// Each 2-pole stage passes its own resonance at the cutoff; the cascade multiplies them, so the
// gain there is 0.7071^(n-1) x Q with Q = resonance x 0.04 + 0.5 on the last stage only.
TEST_P(DepthFilterGain, SineAtTheCutoffHasTheCascadeGain)
{
    const auto [slope, resonance, stages] = GetParam();
    constexpr float cutoff = 1000.0f;
    constexpr int length = 48000;

    EffectEngine engine;
    prepareStill(engine, 2, length, cutoff, slope, resonance);
    juce::AudioBuffer<float> input(2, length);
    fillSine(input, cutoff, rate, 0.25f);
    EngineProbe::renderFilterAndWaves(engine, input);

    const double q = resonance * 0.01 * 4.0 + 0.5;
    const double expected = std::pow(static_cast<double>(butterworth), stages - 1) * q;
    for (int ch = 0; ch < 2; ++ch)
    {
        const double gain = rms(EngineProbe::filterBuffer(engine).getReadPointer(ch), length / 2, length) /
                            rms(input.getReadPointer(ch), length / 2, length);
        EXPECT_NEAR(gain, expected, expected * 0.005) << "slope " << slope << " resonance " << resonance;
    }
}

INSTANTIATE_TEST_SUITE_P(SlopesAndResonances, DepthFilterGain,
                         testing::Values(GainCase{0, 0.0f, 1}, GainCase{0, 30.0f, 1}, GainCase{0, 100.0f, 1},
                                         GainCase{1, 0.0f, 2}, GainCase{1, 30.0f, 2}, GainCase{1, 100.0f, 2},
                                         GainCase{2, 0.0f, 4}, GainCase{2, 30.0f, 4}, GainCase{2, 100.0f, 4},
                                         GainCase{-3, 50.0f, 1}, GainCase{7, 50.0f, 4}));

// Away from the cutoff the cascade follows the bilinear-transformed 2-pole response of each stage:
// |H| = 1 / |1 - W^2 + jW/Q| with W = tan(pi f / rate) / tan(pi fc / rate).
TEST(DepthFilter, ResponseAwayFromTheCutoffFollowsTheCascade)
{
    constexpr int length = 48000;
    constexpr float cutoff = 500.0f;
    constexpr float resonance = 50.0f;
    for (int slope = 0; slope <= 2; ++slope)
        for (double frequency : {125.0, 2000.0})
        {
            EffectEngine engine;
            prepareStill(engine, 1, length, cutoff, slope, resonance);
            juce::AudioBuffer<float> input(1, length);
            fillSine(input, frequency, rate, 0.5f);
            EngineProbe::renderFilterAndWaves(engine, input);
            const double gain = rms(EngineProbe::filterBuffer(engine).getReadPointer(0), length / 2, length) /
                                rms(input.getReadPointer(0), length / 2, length);

            const int stages = slope == 0 ? 1 : slope * 2;
            const double w = std::tan(juce::MathConstants<double>::pi * frequency / rate) /
                             std::tan(juce::MathConstants<double>::pi * cutoff / rate);
            double expected = 1.0;
            for (int k = 0; k < stages; ++k)
            {
                const double q = k == stages - 1 ? resonance * 0.04 + 0.5 : butterworth;
                expected /= std::abs(std::complex<double>(1.0 - w * w, w / q));
            }
            EXPECT_NEAR(juce::Decibels::gainToDecibels(gain), juce::Decibels::gainToDecibels(expected), 0.05)
                << "slope " << slope << " at " << frequency << " Hz";
        }
}

struct LimitCase
{
    double sampleRate;
    float cutoff;
    int shape;
    float lfoDepth;
    float expected;
};

class DepthFilterCutoffLimit : public testing::TestWithParam<LimitCase>
{
};

// At phase 0 the saw gives -1 and the square +1, so the first sample's cutoff is
// cutoff x 2^(-/+ 2 x depth), held to 20 Hz .. 0.49 x rate.
TEST_P(DepthFilterCutoffLimit, FirstSampleCutoffIsLimited)
{
    const auto c = GetParam();
    EffectEngine engine;
    engine.prepare(processSpec(c.sampleRate, 16, 2));
    engine.params.cutoff = c.cutoff;
    engine.params.lfoShape = c.shape;
    engine.params.lfoDepth = c.lfoDepth;
    engine.params.slope = 2;

    juce::AudioBuffer<float> input(2, 1);
    input.clear();
    EngineProbe::renderFilterAndWaves(engine, input);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(EngineProbe::stageCutoff(engine, k), c.expected) << "stage " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DepthFilterCutoffLimit,
    testing::Values(LimitCase{48000.0, 20.0f, 2, 100.0f, 20.0f},       // 5 Hz held at 20 Hz
                    LimitCase{48000.0, 1000.0f, 2, 50.0f, 500.0f},     // one octave down
                    LimitCase{48000.0, 1000.0f, 3, 50.0f, 2000.0f},    // one octave up
                    LimitCase{44100.0, 14000.0f, 3, 0.0f, 14000.0f},   // allowed below 21609 Hz
                    LimitCase{22050.0, 14000.0f, 3, 0.0f, 10804.5f},   // held at 0.49 x rate
                    LimitCase{48000.0, 14000.0f, 3, 100.0f, 23520.0f}, // 56 kHz held at 0.49 x rate
                    LimitCase{48000.0, 1.0f, 0, 0.0f, 20.0f}));

// The cutoff moves every sample: one full LFO cycle at 100 % depth sweeps +-2 octaves.
TEST(DepthFilter, SineLfoSweepsTwoOctavesEachWay)
{
    EffectEngine engine;
    engine.prepare(processSpec(rate, 1, 1));
    engine.params.cutoff = 1000.0f;
    engine.params.lfoShape = 0;
    engine.params.lfoDepth = 100.0f;
    engine.params.lfoRate = 480.0f; // 100 samples per cycle

    juce::AudioBuffer<float> sample(1, 1);
    sample.clear();
    float lowest = 1.0e9f, highest = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        EngineProbe::renderFilterAndWaves(engine, sample);
        lowest = std::min(lowest, EngineProbe::stageCutoff(engine, 0));
        highest = std::max(highest, EngineProbe::stageCutoff(engine, 0));
    }
    EXPECT_NEAR(highest, 4000.0f, 1.0f);
    EXPECT_NEAR(lowest, 250.0f, 0.1f);
}

// The cascade shares one tan per sample between its stages; the result is bit for bit that of
// JUCE's filter given the cutoff sample by sample, at every slope and across resonance changes (so
// the engine's vector tan gives the double tan's float here). A slope change crossfades between
// two cascades, so each slope runs on its own.
TEST(DepthFilter, CascadeMatchesJuceFilterSampleBySample)
{
    constexpr int block = 300;
    constexpr int channels = 2;
    const std::array<float, 6> resonances{10.0f, 100.0f, 0.0f, 35.0f, 80.0f, 55.0f};
    for (int slope : {0, 1, 2})
    {
        EffectEngine engine;
        engine.prepare(processSpec(rate, block, channels));
        engine.params.cutoff = 700.0f;
        engine.params.lfoShape = 0;
        engine.params.lfoRate = 3.0f;
        engine.params.lfoDepth = 90.0f;
        engine.params.slope = slope;

        using Filter = juce::dsp::StateVariableTPTFilter<float>;
        std::array<Filter, 4> reference;
        for (auto& stage : reference)
        {
            stage.prepare(processSpec(rate, block, channels));
            stage.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
        }

        float phase = 0.0f;
        const auto step = static_cast<float>(3.0 / rate);
        for (int b = 0; b < 60; ++b)
        {
            const float resonance = resonances[static_cast<std::size_t>(b % 6)];
            engine.params.resonance = resonance;
            juce::AudioBuffer<float> input(channels, block);
            fillNoise(input, 100 + b, 0.5f);
            EngineProbe::renderFilterAndWaves(engine, input);

            const int stages = slope == 0 ? 1 : slope * 2;
            for (int k = 0; k < 4; ++k)
                reference[static_cast<std::size_t>(k)].setResonance(
                    k == stages - 1 ? resonance * 0.01f * 4.0f + 0.5f : butterworth);
            for (int i = 0; i < block; ++i)
            {
                // The LFO's sine and 2^x are the engine's own (correctly rounded) vector functions.
                const float argument = phase * 6.2831855f;
                float lfo = 0.0f, octaves = 0.0f;
                vectormaths::sine(&argument, &lfo, 1);
                const float exponent = lfo * (90.0f * 0.01f * 2.0f);
                vectormaths::exp2(&exponent, &octaves, 1);
                float f = 700.0f * octaves;
                f = f < 20.0f ? 20.0f : std::min(f, static_cast<float>(rate * 0.49));
                for (int k = 0; k < stages; ++k)
                    reference[static_cast<std::size_t>(k)].setCutoffFrequency(f);
                for (int ch = 0; ch < channels; ++ch)
                {
                    float y = input.getSample(ch, i);
                    for (int k = 0; k < stages; ++k)
                        y = reference[static_cast<std::size_t>(k)].processSample(ch, y);
                    ASSERT_EQ(EngineProbe::filterBuffer(engine).getSample(ch, i), y)
                        << "slope " << slope << " block " << b << " sample " << i << " channel " << ch;
                }
                phase += step;
                if (phase >= 1.0f)
                    phase -= 1.0f;
            }
        }
    }
}

struct ShapeCase
{
    int shape;
    float phase;
    float expected;
};

class LfoShapes : public testing::TestWithParam<ShapeCase>
{
};

TEST_P(LfoShapes, ValueAtDefiningPhase)
{
    const auto c = GetParam();
    EXPECT_NEAR(DepthLfo::value(c.shape, c.phase, 0.375f), c.expected, 1.0e-6f)
        << "shape " << c.shape << " phase " << c.phase;
}

INSTANTIATE_TEST_SUITE_P(DefiningPhases, LfoShapes,
                         testing::Values(ShapeCase{0, 0.0f, 0.0f}, ShapeCase{0, 0.25f, 1.0f},
                                         ShapeCase{0, 0.75f, -1.0f}, ShapeCase{1, 0.0f, 1.0f},
                                         ShapeCase{1, 0.25f, 0.0f}, ShapeCase{1, 0.5f, -1.0f},
                                         ShapeCase{1, 0.75f, 0.0f}, ShapeCase{2, 0.0f, -1.0f},
                                         ShapeCase{2, 0.5f, 0.0f}, ShapeCase{2, 0.75f, 0.5f},
                                         ShapeCase{3, 0.0f, 1.0f}, ShapeCase{3, 0.4999f, 1.0f},
                                         ShapeCase{3, 0.5f, -1.0f}, ShapeCase{4, 0.3f, 0.375f},
                                         ShapeCase{9, 0.3f, 0.375f}, ShapeCase{-1, 0.3f, 0.375f}));

// A new random value is drawn from the seeded generator each time the LFO phase wraps, whatever
// the shape; with the rate at 0 nothing is drawn.
TEST(DepthFilter, RandomValueIsDrawnOnEachWrap)
{
    constexpr juce::int64 seed = 4242;
    EffectEngine engine;
    engine.prepare(processSpec(rate, 256, 1));
    engine.seedRandom(seed);
    engine.params.lfoShape = 0;
    engine.params.lfoRate = 0.0f;

    juce::AudioBuffer<float> input(1, 256);
    input.clear();
    EngineProbe::renderFilterAndWaves(engine, input);
    EXPECT_EQ(EngineProbe::randomValue(engine), 0.0f);
    EXPECT_EQ(EngineProbe::lfoPhase(engine), 0.0f);

    juce::Random reference(seed);
    engine.params.lfoRate = 750.0f; // 64 samples per cycle: 4 wraps in 256 samples
    EngineProbe::renderFilterAndWaves(engine, input);
    float expected = 0.0f;
    for (int draw = 0; draw < 4; ++draw)
        expected = reference.nextFloat() * 2.0f - 1.0f;
    EXPECT_EQ(EngineProbe::randomValue(engine), expected);
    EXPECT_EQ(EngineProbe::lfoPhase(engine), 0.0f);
}

// The last active stage carries the resonance and the stages before it are Butterworth-damped;
// a slope change moves it at the next block (whose length here outlasts the crossfade from the old
// cascade, so the next change is taken at once).
TEST(DepthFilter, ResonanceMovesToTheLastActiveStage)
{
    constexpr int block = 1024;
    EffectEngine engine;
    engine.prepare(processSpec(rate, block, 2));
    engine.params.resonance = 100.0f;
    juce::AudioBuffer<float> input(2, block);
    input.clear();

    const std::array<std::array<float, 4>, 3> expected{{{4.5f, butterworth, butterworth, butterworth},
                                                        {butterworth, 4.5f, butterworth, butterworth},
                                                        {butterworth, butterworth, butterworth, 4.5f}}};
    for (int slope : {0, 2, 1, 0})
    {
        engine.params.slope = slope;
        EngineProbe::renderFilterAndWaves(engine, input);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(EngineProbe::stageResonance(engine, k),
                      expected[static_cast<std::size_t>(slope)][static_cast<std::size_t>(k)])
                << "slope " << slope << " stage " << k;
    }
}

// The channels of a stereo pair run side by side through the cascade and the waves band; each must
// come out bit for bit as it does alone in a mono engine, for every slope and for blocks shorter
// than the cascade, odd lengths and lengths that split the internal chunks.
TEST(DepthFilter, StereoChannelsMatchMonoBitForBit)
{
    constexpr int length = 1500;
    juce::AudioBuffer<float> input(2, length);
    fillNoise(input, 11, 0.5f);
    for (int slope : {0, 1, 2})
        for (int blockSize : {1, 2, 3, 5, 64, 100, 512})
        {
            const auto configure = [&](EffectEngine& engine, int channels)
            {
                prepareStill(engine, channels, blockSize, 700.0f, slope, 100.0f);
                engine.params.lfoShape = 0;
                engine.params.lfoRate = 9.0f;
                engine.params.lfoDepth = 80.0f;
                engine.params.wavesFeedback = 100.0f;
                engine.params.wavesDepth = 100.0f;
            };
            EffectEngine stereo, left, right;
            configure(stereo, 2);
            configure(left, 1);
            configure(right, 1);

            for (int start = 0; start < length; start += blockSize)
            {
                const int n = std::min(blockSize, length - start);
                float* channels[2] = {input.getWritePointer(0) + start, input.getWritePointer(1) + start};
                const juce::AudioBuffer<float> pair(channels, 2, n), leftOnly(channels, 1, n),
                    rightOnly(channels + 1, 1, n);
                EngineProbe::renderFilterAndWaves(stereo, pair);
                EngineProbe::renderFilterAndWaves(left, leftOnly);
                EngineProbe::renderFilterAndWaves(right, rightOnly);

                for (int ch = 0; ch < 2; ++ch)
                {
                    auto& mono = ch == 0 ? left : right;
                    for (auto* buffer : {&EngineProbe::filterBuffer, &EngineProbe::wavesBuffer})
                        ASSERT_EQ(std::memcmp(buffer(stereo).getReadPointer(ch),
                                              buffer(mono).getReadPointer(0),
                                              sizeof(float) * static_cast<std::size_t>(n)),
                                  0)
                            << "slope " << slope << " block " << blockSize << " channel " << ch << " at "
                            << start;
                }
            }
        }
}
} // namespace
