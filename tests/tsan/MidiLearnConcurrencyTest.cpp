#include "midi/MidiLearnManager.h"
#include "plugin/Parameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// The plug-in's parameter tree and manager, with state calls of the same shape as the plug-in's
// processor: the save takes the manager's copy, the restore runs under the manager's state lock.
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost()
        : apvts(*this, nullptr, "PARAMETERS", createParameterLayout())
        , manager(apvts)
    {
    }

    void getStateInformation(juce::MemoryBlock& destData) override
    {
        if (const auto xml = manager.copyStateWithMappings().createXml())
            copyXmlToBinary(*xml, destData);
    }

    void setStateInformation(const void* data, int sizeInBytes) override
    {
        const juce::ScopedLock lock(manager.getStateLock());
        if (const auto xml = getXmlFromBinary(data, sizeInBytes);
            xml != nullptr && xml->hasTagName(apvts.state.getType()))
            apvts.replaceState(juce::ValueTree::fromXml(*xml));
        manager.loadMappingsFromState();
    }

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    juce::AudioProcessorValueTreeState apvts;
    MidiLearnManager manager;
};

std::vector<MidiMapping> mappingsInBlob(const juce::MemoryBlock& blob)
{
    std::vector<MidiMapping> result;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    if (xml != nullptr)
        if (const auto* stored = xml->getChildByName("MIDI_MAPPINGS"))
            for (const auto* map : stored->getChildIterator())
                result.push_back({map->getIntAttribute("cc", -1), map->getIntAttribute("ch", -1),
                                  map->getStringAttribute("param")});
    return result;
}
} // namespace

// The audio thread scans controller-heavy blocks without pause, a host thread saves and restores
// state in a loop, and the message thread (this one) learns, assigns, clears, saves and applies
// queued values, all at once. The race detector judges every access.
TEST(MidiLearnConcurrency, ScanLearnAssignClearAndHostStateCallsRunTogether)
{
    ParameterHost host;
    auto& manager = host.manager;
    std::atomic<bool> running{true};
    std::atomic<int> blocksScanned{0}, hostRounds{0};

    std::thread audio(
        [&]
        {
            juce::MidiBuffer block;
            for (int i = 0; i < 256; ++i)
                block.addEvent(juce::MidiMessage::controllerEvent(1 + i % 16, (i * 7) % 128, i % 128), i);
            block.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
            while (running.load())
            {
                manager.processMidi(block);
                blocksScanned.fetch_add(1);
            }
        });

    std::thread hostThread(
        [&]
        {
            juce::MemoryBlock saved;
            while (running.load())
            {
                saved.reset();
                host.getStateInformation(saved);
                host.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
                hostRounds.fetch_add(1);
            }
        });

    int assigned = 0;
    for (int round = 0; round < 400; ++round)
    {
        manager.startLearning();
        const auto giveUp = juce::Time::getMillisecondCounter() + 2000;
        while (manager.getLearnState() != LearnState::AwaitingParameter &&
               juce::Time::getMillisecondCounter() < giveUp)
        {
            manager.timerCallback();
            std::this_thread::yield();
        }
        if (manager.getLearnState() == LearnState::AwaitingParameter)
        {
            manager.assignLearnedController(parameterIDs[static_cast<size_t>(round % numParameters)]);
            ++assigned;
        }
        manager.timerCallback();

        if (round % 9 == 0)
            manager.clearAllMappings();
        if (round % 5 == 0)
        {
            juce::MemoryBlock saved;
            host.getStateInformation(saved); // the message thread's save writes the live tree
        }
        manager.stopLearning();
    }

    // Keep going until the other threads have each done real work alongside.
    while (hostRounds.load() < 50 || blocksScanned.load() < 1000)
    {
        manager.timerCallback();
        std::this_thread::yield();
    }
    running.store(false);
    audio.join();
    hostThread.join();
    manager.timerCallback();

    EXPECT_GT(assigned, 200) << "too few captures to exercise assigning";

    // Whatever order things happened in, the saved state and the manager agree.
    juce::MemoryBlock finalState;
    host.getStateInformation(finalState);
    EXPECT_EQ(mappingsInBlob(finalState), manager.getMappings());
}
