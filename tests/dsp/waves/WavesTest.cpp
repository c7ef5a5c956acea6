#include "dsp/DspTestSupport.h"
#include "dsp/blocks/VectorMaths.h"

#include <gtest/gtest.h>

namespace
{
using namespace dsptest;

constexpr double rate = 48000.0;

void prepareWaves(EffectEngine& engine, int channels, int blockSize)
{
    engine.prepare(processSpec(rate, blockSize, channels));
    engine.params.wavesRate = 0.0f; // modulation gain held at depth x 0.5 (sin 0 = 0)
    engine.params.wavesDepth = 100.0f;
    engine.params.wavesFeedback = 0.0f;
}

double wavesGainAt(int mode, double frequency)
{
    constexpr int length = 48000;
    EffectEngine engine;
    prepareWaves(engine, 1, length);
    engine.params.wavesMode = mode;
    juce::AudioBuffer<float> input(1, length);
    fillSine(input, frequency, rate, 0.25f);
    EngineProbe::renderFilterAndWaves(engine, input);
    return rms(EngineProbe::wavesBuffer(engine).getReadPointer(0), length / 2, length) /
           rms(input.getReadPointer(0), length / 2, length);
}

struct CentreCase
{
    int mode;
    double centre;
};

class WavesBand : public testing::TestWithParam<CentreCase>
{
};

// The band-pass (resonance 2) peaks at its centre with gain 2; the held modulation gain is 0.5.
TEST_P(WavesBand, PeaksAtTheModeCentre)
{
    const auto [mode, centre] = GetParam();
    const double atCentre = wavesGainAt(mode, centre);
    EXPECT_NEAR(atCentre, 1.0, 0.005) << "mode " << mode;
    EXPECT_LT(wavesGainAt(mode, centre * 1.5), atCentre * 0.6);
    EXPECT_LT(wavesGainAt(mode, centre / 1.5), atCentre * 0.6);
}

INSTANTIATE_TEST_SUITE_P(Modes, WavesBand,
                         testing::Values(CentreCase{0, 50.0}, CentreCase{1, 150.0}, CentreCase{2, 350.0},
                                         CentreCase{3, 600.0}, CentreCase{4, 600.0}, CentreCase{-1, 600.0}));

// The band is JUCE's TPT band-pass (resonance 2) with the feedback u = x + fb tanh(last output)
// in front, bit for bit (with the engine's correctly rounded tanh).
TEST(Waves, BandMatchesJuceBandPassWithFeedback)
{
    constexpr int length = 4096;
    for (float feedback : {0.0f, 60.0f})
    {
        EffectEngine engine;
        prepareWaves(engine, 2, 512);
        engine.params.wavesMode = 2;
        engine.params.wavesFeedback = feedback;

        juce::dsp::StateVariableTPTFilter<float> band;
        band.prepare(processSpec(rate, 1, 2));
        band.setType(juce::dsp::StateVariableTPTFilterType::bandpass);
        band.setResonance(2.0f);
        band.setCutoffFrequency(350.0f);
        const float fb = feedback * 0.01f * 0.95f;
        std::array<float, 2> last{};

        juce::AudioBuffer<float> input(2, length);
        fillNoise(input, 31, 0.8f);
        for (int start = 0; start < length; start += 512)
        {
            juce::AudioBuffer<float> block(input.getArrayOfWritePointers(), 2, start, 512);
            EngineProbe::renderFilterAndWaves(engine, block);
            for (int i = 0; i < 512; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float x = block.getSample(ch, i);
                    const float u =
                        fb > 0.0f ? x + fb * vectormaths::tanh(last[static_cast<std::size_t>(ch)]) : x;
                    last[static_cast<std::size_t>(ch)] = band.processSample(ch, u);
                    ASSERT_EQ(EngineProbe::wavesBuffer(engine).getSample(ch, i),
                              last[static_cast<std::size_t>(ch)] * 0.5f)
                        << "feedback " << feedback << " sample " << start + i;
                }
        }
    }
}

TEST(Waves, CentreIsUnchangedAtLowRates)
{
    EffectEngine engine;
    engine.prepare(processSpec(22050.0, 4, 2));
    engine.params.wavesMode = 3;
    juce::AudioBuffer<float> input(2, 4);
    input.clear();
    EngineProbe::renderFilterAndWaves(engine, input);
    EXPECT_EQ(EngineProbe::wavesCentre(engine), 600.0f);
}

// Depth 0 silences the band, but the filter and its feedback keep running so the state is warm.
TEST(Waves, DepthZeroIsSilentButKeepsTheBandRunning)
{
    constexpr int length = 4800;
    EffectEngine engine;
    prepareWaves(engine, 2, length);
    engine.params.wavesDepth = 0.0f;
    engine.params.wavesFeedback = 50.0f;
    engine.params.wavesRate = 3.0f;
    juce::AudioBuffer<float> input(2, length);
    fillNoise(input, 7, 0.5f);
    EngineProbe::renderFilterAndWaves(engine, input);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = EngineProbe::wavesBuffer(engine).findMinMax(ch, 0, length);
        EXPECT_EQ(range.getStart(), 0.0f);
        EXPECT_EQ(range.getEnd(), 0.0f);
        EXPECT_NE(EngineProbe::wavesFeedbackState(engine, ch), 0.0f);
    }
}

// The amplitude modulation is (sin(2 pi phase) x 0.5 + 0.5) x depth, shared by the channels.
TEST(Waves, ModulationFollowsTheWavesPhase)
{
    constexpr int length = 480;
    EffectEngine engine;
    prepareWaves(engine, 2, length);
    engine.params.wavesRate = 100.0f; // one cycle in 480 samples
    engine.params.wavesDepth = 80.0f;
    juce::AudioBuffer<float> input(2, length);
    fillSine(input, 600.0, rate, 0.3f);

    EffectEngine unmodulated;
    prepareWaves(unmodulated, 2, length);
    unmodulated.params.wavesDepth = 100.0f;
    EngineProbe::renderFilterAndWaves(engine, input);
    EngineProbe::renderFilterAndWaves(unmodulated, input);

    for (int i = 1; i < length; i += 37)
    {
        // The unmodulated engine holds gain 0.5; the band itself is the same in both.
        const float band = EngineProbe::wavesBuffer(unmodulated).getSample(0, i) * 2.0f;
        const double gain = (std::sin(twoPi * 100.0 * i / rate) * 0.5 + 0.5) * 0.8;
        EXPECT_NEAR(EngineProbe::wavesBuffer(engine).getSample(0, i), band * gain, 2.0e-5) << i;
        EXPECT_EQ(EngineProbe::wavesBuffer(engine).getSample(1, i),
                  EngineProbe::wavesBuffer(engine).getSample(0, i));
    }
}

// Full feedback (and more than full: the percentage is limited to 0.95) cannot run away: the
// filter input is bounded by |x| + 0.95, so the band is bounded by that times the L1 norm of the
// band-pass impulse response.
TEST(Waves, FeedbackStaysBounded)
{
    constexpr int length = 48000 * 4;
    for (int mode = 0; mode < 4; ++mode)
    {
        juce::dsp::StateVariableTPTFilter<float> band;
        band.prepare(processSpec(rate, 1, 1));
        band.setType(juce::dsp::StateVariableTPTFilterType::bandpass);
        band.setResonance(2.0f);
        band.setCutoffFrequency(std::array{50.0f, 150.0f, 350.0f, 600.0f}[static_cast<std::size_t>(mode)]);
        double l1 = 0.0;
        for (int i = 0; i < length; ++i)
            l1 += std::abs(band.processSample(0, i == 0 ? 1.0f : 0.0f));
        const double bound = (1.0 + 0.95) * l1 * 0.5; // times the held modulation gain

        for (float feedback : {100.0f, 1000.0f})
        {
            EffectEngine engine;
            prepareWaves(engine, 1, length);
            engine.params.wavesMode = mode;
            engine.params.wavesFeedback = feedback;
            juce::AudioBuffer<float> input(1, length);
            fillNoise(input, 11 + mode, 1.0f);
            for (int i = length / 2; i < length; ++i)
                input.setSample(0, i, 0.0f); // the loop alone, after the input stops
            EngineProbe::renderFilterAndWaves(engine, input);
            const auto range = EngineProbe::wavesBuffer(engine).findMinMax(0, 0, length);
            EXPECT_LE(std::max(-range.getStart(), range.getEnd()), bound) << "mode " << mode;
            EXPECT_TRUE(std::isfinite(range.getStart()) && std::isfinite(range.getEnd()));
            // With nothing coming in, the saturated loop (gain 0.95 x 2 at the centre) rings on.
            EXPECT_GT(rms(EngineProbe::wavesBuffer(engine).getReadPointer(0), length - 4800, length), 0.01);
        }
    }
}

// Spread: the mid, high-passed at 120 Hz and delayed by (l x 0.013 + 0.002) s, is added to the left
// and subtracted from the right, both scaled by 1 - l^2 (l = spread x 0.005).
TEST(Waves, SpreadAtFullWidensWithTheDelayedHighPassedMid)
{
    constexpr int length = 2048;
    EffectEngine engine;
    engine.prepare(processSpec(rate, length, 2));
    engine.params.wavesSpread = 100.0f;

    auto& waves = EngineProbe::wavesBuffer(engine);
    juce::AudioBuffer<float> original(2, length);
    fillNoise(original, 3, 0.5f);
    waves.makeCopyOf(original, true);
    EngineProbe::spreadWaves(engine, length);

    juce::dsp::StateVariableTPTFilter<float> highPass;
    highPass.prepare(processSpec(rate, 1, 1));
    highPass.setType(juce::dsp::StateVariableTPTFilterType::highpass);
    highPass.setResonance(0.70710677f);
    highPass.setCutoffFrequency(120.0f);
    std::vector<float> highPassedMid(length);
    for (int i = 0; i < length; ++i)
        highPassedMid[static_cast<std::size_t>(i)] =
            highPass.processSample(0, (original.getSample(0, i) + original.getSample(1, i)) * 0.5f);

    constexpr int delay = 408; // 8.5 ms
    for (int i = 0; i < length; ++i)
    {
        const float e = i >= delay ? highPassedMid[static_cast<std::size_t>(i - delay)] : 0.0f;
        EXPECT_NEAR(waves.getSample(0, i), 0.75f * original.getSample(0, i) + 0.5f * e, 1.0e-6f) << i;
        EXPECT_NEAR(waves.getSample(1, i), 0.75f * original.getSample(1, i) - 0.5f * e, 1.0e-6f) << i;
    }
}

// At exactly 0.01 % the spread stage is skipped (its filter and delay stay untouched); just above,
// it runs with a delay of about 2 ms.
TEST(Waves, SpreadIsSkippedAtExactlyOneHundredthOfAPercent)
{
    constexpr int length = 512;
    juce::AudioBuffer<float> original(2, length);
    original.clear();
    original.setSample(0, 0, 1.0f);

    EffectEngine engine;
    engine.prepare(processSpec(rate, length, 2));
    auto& waves = EngineProbe::wavesBuffer(engine);

    engine.params.wavesSpread = 0.01f;
    waves.makeCopyOf(original, true);
    EngineProbe::spreadWaves(engine, length);
    for (int i = 0; i < length; ++i)
    {
        ASSERT_EQ(waves.getSample(0, i), original.getSample(0, i));
        ASSERT_EQ(waves.getSample(1, i), original.getSample(1, i));
    }

    // Just above, at rest from the start (a move there would glide in).
    EffectEngine spreading;
    spreading.prepare(processSpec(rate, length, 2));
    auto& spread = EngineProbe::wavesBuffer(spreading);
    spreading.params.wavesSpread = 0.0101f;
    spread.makeCopyOf(original, true);
    EngineProbe::spreadWaves(spreading, length);
    // The side signal starts when the impulse leaves the 2 ms delay (96 samples), untouched state
    // means nothing arrives before.
    for (int i = 1; i < 96; ++i)
        ASSERT_EQ(spread.getSample(1, i), 0.0f) << i;
    EXPECT_LT(spread.getSample(1, 96), 0.0f);
    EXPECT_NEAR(spread.getSample(0, 0), 1.0f, 1.0e-8f);
}

TEST(Waves, MonoIgnoresSpread)
{
    constexpr int length = 256;
    EffectEngine engine;
    engine.prepare(processSpec(rate, length, 1));
    engine.params.wavesSpread = 100.0f;
    auto& waves = EngineProbe::wavesBuffer(engine);
    juce::AudioBuffer<float> original(1, length);
    fillNoise(original, 5, 0.5f);
    waves.makeCopyOf(original, true);
    EngineProbe::spreadWaves(engine, length);
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(waves.getSample(0, i), original.getSample(0, i));
}
} // namespace
