#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_support;

TEST(ProcessorFraming, SwitchedOffOutputIsTheInputExactly)
{
    PreparedProcessor p;
    setPlain(p.processor, ParamID::on, 0.0f);
    setPlain(p.processor, ParamID::input, 12.0f);
    setPlain(p.processor, ParamID::output, -9.0f);
    setPlain(p.processor, ParamID::mix, 40.0f);
    p.processor.prepareToPlay(48000.0, 256); // "on" is read at prepare: no crossfade

    auto audio = noise(2, 4096);
    const auto input = audio;
    processInBlocks(p.processor, audio, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ(audio.getSample(ch, i), input.getSample(ch, i));
}

TEST(ProcessorFraming, MixZeroHearsOnlyTheGainedInput)
{
    PreparedProcessor p;
    setPlain(p.processor, ParamID::mix, 0.0f);
    setPlain(p.processor, ParamID::input, 6.0f);
    setPlain(p.processor, ParamID::output, -3.0f);

    auto audio = noise(2, 2048);
    const auto input = audio;
    processInBlocks(p.processor, audio, 256);

    const float gain = std::pow(10.0f, 0.05f * 6.0f) * std::pow(10.0f, 0.05f * -3.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_NEAR(audio.getSample(ch, i), input.getSample(ch, i) * gain, 1.0e-6f);
}

TEST(ProcessorFraming, OutputAtMinimumIsSilence)
{
    PreparedProcessor p;
    setPlain(p.processor, ParamID::output, -24.0f);
    auto audio = noise(2, 2048);
    processInBlocks(p.processor, audio, 256);
    // Only the equal-power law's cos(pi/2) residue of the dry path remains, far below hearing.
    EXPECT_LT(audio.getMagnitude(0, audio.getNumSamples()), 1.0e-7f);
}

TEST(ProcessorFraming, InputAtMinimumSilencesTheEngineInputButNotTheBypassedPath)
{
    PreparedProcessor p;
    setPlain(p.processor, ParamID::input, -24.0f);
    setPlain(p.processor, ParamID::mix, 0.0f);
    auto audio = noise(2, 2048);
    processInBlocks(p.processor, audio, 256);
    EXPECT_LT(audio.getMagnitude(0, audio.getNumSamples()), 1.0e-7f);

    setPlain(p.processor, ParamID::on, 0.0f);
    p.processor.prepareToPlay(48000.0, 256);
    auto bypassed = noise(2, 2048);
    const auto input = bypassed;
    processInBlocks(p.processor, bypassed, 256);
    EXPECT_EQ(bypassed.getSample(1, 1000), input.getSample(1, 1000));
}

// Switching "on" crossfades with equal power over 12 ms. With the output at its minimum the
// block is cos(r)·dry, which gives the cosine; with mix 0 it is (sin(r)·g + cos(r))·dry.
TEST(ProcessorFraming, OnOffCrossfadeIsEqualPowerOverTwelveMilliseconds)
{
    for (const auto& [rate, steps] : {std::pair{44100.0, 529}, std::pair{48000.0, 576}})
    {
        SCOPED_TRACE(rate);
        const auto rampOff = [rate = rate](float outputDb)
        {
            PreparedProcessor p(rate, 1024);
            setPlain(p.processor, ParamID::mix, 0.0f);
            setPlain(p.processor, ParamID::output, outputDb);
            juce::AudioBuffer<float> ones(2, 1024);
            ones.clear();
            processInBlocks(p.processor, ones, 1024); // settle with "on" set
            setPlain(p.processor, ParamID::on, 0.0f);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(ones.getWritePointer(ch), 1.0f, 1024);
            processInBlocks(p.processor, ones, 1024);
            return ones;
        };

        const auto cosines = rampOff(-24.0f);
        const auto sums = rampOff(0.0f);

        int rampLength = 0;
        for (int i = 0; i < 1024; ++i)
        {
            const float c = cosines.getSample(0, i);
            const float s = sums.getSample(0, i) - c;
            ASSERT_NEAR(s * s + c * c, 1.0f, 1.0e-5f) << "sample " << i;
            if (c < 1.0f)
                rampLength = i + 1;
        }
        // The ramp's last step lands on the target: steps - 1 samples lie strictly inside it.
        EXPECT_EQ(rampLength, steps - 1);
        EXPECT_EQ(cosines.getSample(0, steps - 1), 1.0f);
    }
}

TEST(ProcessorFraming, OversizedBlockReprepares)
{
    PreparedProcessor p(48000.0, 64);
    setPlain(p.processor, ParamID::on, 0.0f);

    // The re-prepare takes the ramp straight to the current "on": no crossfade at all.
    auto audio = noise(2, 1000);
    const auto input = audio;
    juce::MidiBuffer midi;
    p.processor.processBlock(audio, midi);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_EQ(audio.getSample(0, i), input.getSample(0, i));

    auto next = noise(2, 1000, 2);
    EXPECT_NO_FATAL_FAILURE(p.processor.processBlock(next, midi));
}

TEST(ProcessorFraming, OutputLevelFollowsThePeakAndDecays)
{
    PreparedProcessor p;
    setPlain(p.processor, ParamID::on, 0.0f);
    p.processor.prepareToPlay(48000.0, 256);

    juce::AudioBuffer<float> block(2, 256);
    block.clear();
    block.setSample(1, 10, -0.6f);
    juce::MidiBuffer midi;
    p.processor.processBlock(block, midi);
    EXPECT_FLOAT_EQ(p.processor.outputLevel.load(), 0.6f);

    block.clear();
    p.processor.processBlock(block, midi);
    EXPECT_FLOAT_EQ(p.processor.outputLevel.load(), 0.6f * 0.85f);

    block.setSample(0, 0, 3.0f);
    p.processor.processBlock(block, midi);
    EXPECT_FLOAT_EQ(p.processor.outputLevel.load(), 1.0f);
}

TEST(ProcessorFraming, MonoAndStereoLayoutsProcess)
{
    for (int channels : {1, 2})
    {
        PreparedProcessor p(44100.0, 128, channels);
        auto audio = noise(channels, 1000);
        processInBlocks(p.processor, audio, 100);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(audio.getSample(ch, i)));
    }
}

TEST(ProcessorBuses, AcceptsOnlyMatchingMonoOrStereo)
{
    PMVorrelAudioProcessor processor;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::quadraphonic(), Set::stereo(), false},
        {Set::disabled(), Set::stereo(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(ProcessorIdentity, LifecycleAnswers)
{
    PMVorrelAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Vorrel");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    EXPECT_EQ(processor.getLatencySamples(), 0);
}

TEST(EngineParameterUpdate, ConvertsParametersToEngineUnits)
{
    PMVorrelAudioProcessor processor;
    auto& engine = processor.getEngine().params;

    setPlain(processor, ParamID::depth, 0.0f);
    EXPECT_FLOAT_EQ(engine.cutoff, 14000.0f);
    setPlain(processor, ParamID::depth, 100.0f);
    EXPECT_NEAR(engine.cutoff, 20.0f, 1.0e-3f);
    setPlain(processor, ParamID::depth, 50.0f);
    EXPECT_NEAR(engine.cutoff, 14000.0f / std::sqrt(700.0f), 0.01f);

    setPlain(processor, ParamID::spaceMode, 5.0f);
    setPlain(processor, ParamID::slope, 2.0f);
    setPlain(processor, ParamID::lfoShape, 4.0f);
    setPlain(processor, ParamID::wavesMode, 3.0f);
    setPlain(processor, ParamID::tone, -37.5f);
    setPlain(processor, ParamID::preDelay, 120.5f);
    EXPECT_EQ(int(engine.spaceMode), 5);
    EXPECT_EQ(int(engine.slope), 2);
    EXPECT_EQ(int(engine.lfoShape), 4);
    EXPECT_EQ(int(engine.wavesMode), 3);
    EXPECT_FLOAT_EQ(engine.tone, -37.5f);
    EXPECT_FLOAT_EQ(engine.preDelay, 120.5f);
    EXPECT_FLOAT_EQ(engine.wet, 35.0f);
}
