// The processor's blocks as a host that loads it in-process runs them, the standalone app's player
// among them: no heap call and no lock inside, for blocks longer than the host announced, for the
// host's bypass, before the first prepare, and while another thread automates every parameter.

#include "realtime/RealtimeCounting.h"
#include "support/InProcessPlayer.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;

namespace
{
// Counts what the processor's own processing does, and nothing of the player around it.
struct CountedProcessor : PMVorrelAudioProcessor
{
    using PMVorrelAudioProcessor::processBlock;
    using PMVorrelAudioProcessor::processBlockBypassed;

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const realtime::Counting counting(tally);
        ++blocks;
        PMVorrelAudioProcessor::processBlock(buffer, midi);
    }
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const realtime::Counting counting(tally);
        ++blocks;
        PMVorrelAudioProcessor::processBlockBypassed(buffer, midi);
    }

    realtime::Tally tally;
    int blocks = 0;
};
} // namespace

TEST(ProcessorRealtime, BlocksOfAnyLengthAllocateNothingAndTakeNoLockWhileAnotherThreadAutomates)
{
    CountedProcessor processor;
    learnController(processor, 74, ParamID::depth);
    setPlain(processor, ParamID::spaceMode, 5.0f);
    setPlain(processor, ParamID::wavesFeedback, 40.0f);
    InProcessPlayer player(processor, 48000.0, 512, 2);

    // The host's thread moves every parameter all the while; the audio stays on this thread.
    std::atomic<bool> playing{true};
    std::thread host(
        [&]
        {
            juce::Random random(3);
            const auto& parameters = processor.getParameters();
            while (playing.load())
                parameters[random.nextInt(parameters.size())]->setValueNotifyingHost(random.nextFloat());
        });

    juce::MidiBuffer controllers;
    for (int position : {0, 700, 1500, 4000})
        controllers.addEvent(juce::MidiMessage::controllerEvent(1, 74, position % 128), position);
    for (int round = 0; round < 20; ++round)
    {
        for (const int block : {512, 1024, 4099, 1})
        {
            auto audio = noise(2, block, round + 1);
            player.play(audio, block);
        }
        // A long block with MIDI, and the host's bypass, as a host calls them directly.
        auto audio = noise(2, 4099, round + 100);
        auto midi = controllers;
        processor.processBlock(audio, midi);
        processor.processBlockBypassed(audio, midi);
    }
    playing.store(false);
    host.join();

    EXPECT_EQ(processor.blocks, 20 * 6);
    EXPECT_EQ(processor.tally.allocations, 0);
    EXPECT_EQ(processor.tally.locks, 0);

    // Before the first prepare as well.
    CountedProcessor unprepared;
    auto audio = noise(2, 1024);
    juce::MidiBuffer midi;
    unprepared.processBlock(audio, midi);
    EXPECT_EQ(unprepared.tally.allocations, 0);
    EXPECT_EQ(unprepared.tally.locks, 0);
}
