#include "plugin/PluginProcessor.h"
#include "realtime/RealtimeCounting.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace
{
struct RealtimeMidi : testing::Test
{
    PMVorrelAudioProcessor processor;
    MidiLearnManager& manager = processor.midiLearnManager;

    void learn(int controller, int channel, const char* parameterID)
    {
        juce::MidiBuffer capture;
        capture.addEvent(juce::MidiMessage::controllerEvent(channel, controller, 0), 0);
        manager.startLearning();
        manager.processMidi(capture);
        manager.timerCallback();
        manager.assignLearnedController(parameterID);
        manager.stopLearning();
    }

    // Far more events than the queue holds: mapped and unmapped controllers, notes, pitch bend
    // and a system-exclusive message, which would allocate if the scan built MIDI messages.
    static juce::MidiBuffer busyBlock()
    {
        juce::MidiBuffer block;
        const juce::uint8 sysex[] = {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0xf7};
        block.ensureSize(64 * 1024);
        for (int i = 0; i < 2000; ++i)
        {
            block.addEvent(juce::MidiMessage::controllerEvent(1, 74, i % 128), i);
            block.addEvent(juce::MidiMessage::controllerEvent(2 + i % 15, i % 128, 64), i);
            if (i % 50 == 0)
            {
                block.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), i);
                block.addEvent(juce::MidiMessage::pitchWheel(1, 9000), i);
                block.addEvent(sysex, sizeof(sysex), i);
            }
        }
        return block;
    }
};
} // namespace

TEST_F(RealtimeMidi, ScanAllocatesNothingTakesNoLockAndDropsWhenTheQueueIsFull)
{
    learn(74, 1, ParamID::depth);
    for (int channel = 2; channel <= 16; ++channel) // fifteen more mappings, none of them on depth
        learn(channel, channel,
              parameterIDs[static_cast<size_t>(channel - 2 < 9 ? channel - 2 : channel - 1)]);
    const auto block = busyBlock();

    // A host thread holds the state lock for the whole scan: a scan that took it would never end.
    std::promise<void> locked, release;
    std::thread host(
        [&]
        {
            const juce::ScopedLock hold(manager.getStateLock());
            locked.set_value();
            release.get_future().wait();
        });
    locked.get_future().wait();

    auto scan = std::async(std::launch::async,
                           [&]
                           {
                               realtime::Tally tally;
                               {
                                   const realtime::Counting counting(tally);
                                   manager.processMidi(block); // fills the queue and goes on dropping
                                   manager.processMidi(block); // the queue is full from the start
                               }
                               return std::pair{tally.allocations, tally.locks};
                           });
    const bool finished = scan.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    host.join();

    ASSERT_TRUE(finished) << "the scan waited";
    const auto [scanAllocations, scanLocks] = scan.get();
    EXPECT_EQ(scanAllocations, 0);
    EXPECT_EQ(scanLocks, 0);

    // Exactly the 511 values that fit were kept.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        void parameterValueChanged(int, float) override { ++changes; }
        void parameterGestureChanged(int, bool) override {}
    } counter;
    for (auto* p : processor.getParameters())
        p->addListener(&counter);
    manager.timerCallback();
    for (auto* p : processor.getParameters())
        p->removeListener(&counter);
    EXPECT_EQ(counter.changes, MidiLearnManager::queueSlots - 1);
}
