#include "editor/ControlLayout.h"
#include "editor/PluginEditor.h"
#include "presets/PresetManager.h"
#include "support/InProcessPlayer.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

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

// A device may bring more samples than it announced, and a player passes them on as they come
// (the standalone app's does). The processor works such a block through in pieces of the
// prepared size, preparing, allocating and resetting nothing, so it comes out as the same audio in
// announced-size blocks would, the reverb's tail and every move included, and through the host's
// bypass too (which a host calls directly).
TEST(ProcessorFraming, BlocksLongerThanPreparedComeOutAsInPreparedSizeBlocks)
{
    constexpr double rate = 48000.0;
    constexpr int announced = 512;
    struct Segment
    {
        int samples;
        int longBlock; // the samples per callback of the long-block run
        bool silent;
        std::vector<std::pair<const char*, float>> changes; // made before the segment
        bool hostBypassed = false;
    };
    const Segment segments[] = {
        {48000, 1024, false, {}},
        {1024, 1024, true, {}}, // the reverb's tail, in one block
        {3000, 3000, false, {{ParamID::output, 6.0f}, {ParamID::mix, 60.0f}, {ParamID::depth, 20.0f}}},
        {1500, 1500, false, {{ParamID::on, 0.0f}, {ParamID::slope, 0.0f}}},
        {1500, 1500, false, {{ParamID::on, 1.0f}}, true},
        {2000, 2000, false, {}, true},
    };
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
        const auto render = [&](bool longBlocks)
        {
            PMVorrelAudioProcessor processor;
            setPlain(processor, ParamID::spaceMode, 5.0f);
            setPlain(processor, ParamID::wet, 100.0f);
            setPlain(processor, ParamID::wavesFeedback, 40.0f);
            setPlain(processor, ParamID::lfoShape, 4.0f);
            InProcessPlayer player(processor, rate, announced, channels);
            processor.getEngine().seedRandom(17);

            std::vector<juce::AudioBuffer<float>> out;
            int seed = 1;
            for (const auto& segment : segments)
            {
                for (const auto& [id, value] : segment.changes)
                    setPlain(processor, id, value);
                auto audio = noise(channels, segment.samples, seed++);
                if (segment.silent)
                    audio.clear();
                const int block = longBlocks ? segment.longBlock : announced;
                if (segment.hostBypassed)
                    for (int start = 0; start < segment.samples; start += block)
                    {
                        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), channels, start,
                                                      std::min(block, segment.samples - start));
                        juce::MidiBuffer midi;
                        processor.processBlockBypassed(view, midi);
                    }
                else
                    player.play(audio, block);
                out.push_back(audio);
            }
            return out;
        };
        const auto pieces = render(true), blocks = render(false);
        // The tail is really there to lose: -40 dBFS or so in the block after the noise.
        EXPECT_GT(blocks[1].getMagnitude(0, blocks[1].getNumSamples()), 1.0e-3f);
        for (std::size_t k = 0; k < pieces.size(); ++k)
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < pieces[k].getNumSamples(); ++i)
                    ASSERT_EQ(pieces[k].getSample(ch, i), blocks[k].getSample(ch, i))
                        << "segment " << k << " channel " << ch << " sample " << i;
    }
}

// The pieces of a long block each scan their own MIDI events for MIDI learn, so every event is
// seen once, in order, those before the first piece and after the last included.
TEST(ProcessorFraming, ALongBlocksMidiEventsReachMidiLearnOnceEachInOrder)
{
    PreparedProcessor p(48000.0, 512);
    learnController(p.processor, 74, ParamID::depth);
    juce::MidiBuffer midi;
    const std::pair<int, int> events[] = {{-5, 3}, {10, 20}, {511, 40}, {512, 60}, {1023, 90}, {1500, 127}};
    for (const auto& [position, value] : events)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, value), position);

    auto audio = noise(2, 1024);
    p.processor.processBlock(audio, midi);

    struct Values : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> seen;
        void parameterValueChanged(int, float v) override { seen.push_back(v); }
        void parameterGestureChanged(int, bool) override {}
    } values;
    auto* depth = p.processor.apvts.getParameter(ParamID::depth);
    depth->addListener(&values);
    p.processor.midiLearnManager.timerCallback();
    depth->removeListener(&values);

    ASSERT_EQ(values.seen.size(), std::size(events));
    for (std::size_t k = 0; k < values.seen.size(); ++k)
        EXPECT_FLOAT_EQ(values.seen[k], static_cast<float>(events[k].second) / 127.0f) << k;
}

// A host that processes before it prepares gets its input back: nothing is sized to process with
// yet, and nothing is made on the audio thread.
TEST(ProcessorFraming, BeforeTheFirstPrepareTheInputPassesUntouched)
{
    PMVorrelAudioProcessor processor;
    for (const bool hostBypassed : {false, true})
    {
        auto audio = noise(2, 700);
        const auto input = audio;
        juce::MidiBuffer midi;
        if (hostBypassed)
            processor.processBlockBypassed(audio, midi);
        else
            processor.processBlock(audio, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ(audio.getSample(ch, i), input.getSample(ch, i));
    }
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
    PreparedProcessor p;
    auto& processor = p.processor;

    setPlain(processor, ParamID::depth, 0.0f);
    EXPECT_FLOAT_EQ(engineParametersOfNextBlock(processor).cutoff, 14000.0f);
    setPlain(processor, ParamID::depth, 100.0f);
    EXPECT_NEAR(engineParametersOfNextBlock(processor).cutoff, 20.0f, 1.0e-3f);
    setPlain(processor, ParamID::depth, 50.0f);
    EXPECT_NEAR(engineParametersOfNextBlock(processor).cutoff, 14000.0f / std::sqrt(700.0f), 0.01f);

    setPlain(processor, ParamID::spaceMode, 5.0f);
    setPlain(processor, ParamID::slope, 2.0f);
    setPlain(processor, ParamID::lfoShape, 4.0f);
    setPlain(processor, ParamID::wavesMode, 3.0f);
    setPlain(processor, ParamID::tone, -37.5f);
    setPlain(processor, ParamID::preDelay, 120.5f);
    const auto& engine = engineParametersOfNextBlock(processor);
    EXPECT_EQ(int(engine.spaceMode), 5);
    EXPECT_EQ(int(engine.slope), 2);
    EXPECT_EQ(int(engine.lfoShape), 4);
    EXPECT_EQ(int(engine.wavesMode), 3);
    EXPECT_FLOAT_EQ(engine.tone, -37.5f);
    EXPECT_FLOAT_EQ(engine.preDelay, 120.5f);
    EXPECT_FLOAT_EQ(engine.wet, 35.0f);
}

// Whoever changes a parameter, on whatever thread, the engine takes it at the start of the next
// block, a block without samples included, and not before: no other thread writes the engine's
// settings while the audio thread may be reading them.
TEST(EngineParameterUpdate, EveryWayOfChangingAParameterTakesEffectAtTheNextBlock)
{
    const auto cutoffOf = [](float depth) { return 14000.0f * std::pow(0.0014285714f, depth * 0.01f); };
    struct Way
    {
        const char* name;
        std::function<void(PMVorrelAudioProcessor&)> change;
    };
    const Way ways[] = {
        {"host automation on a thread of its own", [](PMVorrelAudioProcessor& processor)
         { std::thread([&] { setPlain(processor, ParamID::depth, 70.0f); }).join(); }},
        {"a restored project",
         [](PMVorrelAudioProcessor& processor)
         {
             PMVorrelAudioProcessor other;
             setPlain(other, ParamID::depth, 70.0f);
             juce::MemoryBlock blob;
             other.getStateInformation(blob);
             processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
         }},
        {"a preset",
         [](PMVorrelAudioProcessor& processor)
         {
             PresetManager presets(processor);
             presets.loadPreset(4);
         }},
        {"a learned controller, applied by MIDI learn's timer",
         [](PMVorrelAudioProcessor& processor)
         {
             learnController(processor, 74, ParamID::depth);
             juce::MidiBuffer midi;
             midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 90), 0);
             processor.midiLearnManager.processMidi(midi);
             processor.midiLearnManager.timerCallback();
         }},
        {"a drag in the window",
         [](PMVorrelAudioProcessor& processor)
         {
             PMVorrelAudioProcessorEditor editor(processor, processor.apvts);
             const auto& specs = getControlSpecs();
             const auto depth = std::find_if(specs.begin(), specs.end(),
                                             [](const ControlSpec& c)
                                             { return std::string_view(c.parameterID) == ParamID::depth; });
             ASSERT_NE(depth, specs.end());
             editor.getSlider(static_cast<int>(depth - specs.begin()))
                 .setValue(70.0, juce::sendNotificationSync);
         }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        PreparedProcessor p;
        auto& processor = p.processor;
        const float before = engineParametersOfNextBlock(processor).cutoff;
        way.change(processor);
        const float depth = plain(processor, ParamID::depth);
        ASSERT_NE(cutoffOf(depth), before) << "the depth did not change";
        EXPECT_EQ(float(processor.getEngine().params.cutoff), before) << "written before the block";
        EXPECT_FLOAT_EQ(engineParametersOfNextBlock(processor).cutoff, cutoffOf(depth));
    }
}
