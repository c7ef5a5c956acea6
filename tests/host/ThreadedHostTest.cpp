// The hosted plug-in while its audio thread runs and other threads change parameters or the
// state, as a DAW's automation, UI and project-saving threads do. The test thread is the message
// thread and keeps it turning: the host hands parameter changes to the edit controller there,
// and takes the message-manager lock for a state call from another thread.

#include "host/HostSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;
// Random settings may put +24 dB on the input and on the output: half-scale noise may come out
// up to 48 dB louder, and nothing beyond.
constexpr float worstCaseBound = 320.0f;

// A thread that may be waiting for the message-manager lock ends only while the message thread
// turns, so it is joined while pumping.
void joinWhilePumping(std::thread& thread, const std::atomic<bool>& finished)
{
    while (!finished)
        host::pumpMessages(5);
    thread.join();
}

// Runs noise through the plug-in on a thread of its own until it is stopped.
class AudioThread
{
public:
    explicit AudioThread(juce::AudioProcessor& plugin)
        : thread(
              [this, &plugin]
              {
                  juce::Random random(1);
                  juce::MidiBuffer midi;
                  juce::AudioBuffer<float> audio(2, blockSize);
                  for (int block = 0; !stopRequested; ++block)
                  {
                      host::fillNoise(audio, random, block % 100 < 50 ? 0.5f : 0.0f);
                      plugin.processBlock(audio, midi);
                      signal.add(host::measure(audio));
                      ++blocks;
                  }
                  done = true;
              })
    {
    }

    ~AudioThread()
    {
        stopRequested = true;
        if (thread.joinable())
            thread.join();
    }

    int blocksSoFar() const { return blocks; }

    // Keeps the message thread turning until the audio thread has stopped.
    host::Signal stop()
    {
        stopRequested = true;
        joinWhilePumping(thread, done);
        return signal;
    }

private:
    host::Signal signal;
    std::atomic<int> blocks{0};
    std::atomic<bool> stopRequested{false}, done{false};
    std::thread thread;
};

std::vector<juce::AudioProcessorParameter*> pluginParameters(juce::AudioPluginInstance& plugin)
{
    const auto& all = plugin.getParameters();
    return {all.begin(), all.begin() + 20};
}

// After all that, the plug-in still follows its parameters: switched off, it passes the input.
void expectSwitchedOffPassesInput(juce::AudioPluginInstance& plugin)
{
    host::findParameter(plugin, "On")->setValueNotifyingHost(0.0f);
    juce::Random random(2);
    juce::AudioBuffer<float> audio(2, 4800);
    host::fillNoise(audio, random);
    const juce::AudioBuffer<float> input(audio);
    host::processBlocks(plugin, audio, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 2400; i < audio.getNumSamples(); ++i)
            ASSERT_EQ(audio.getSample(ch, i), input.getSample(ch, i)) << "channel " << ch << " sample " << i;
}
} // namespace

TEST(ThreadedHost, ParametersChangedFromAnotherThreadWhileAudioRuns)
{
    auto plugin = host::loadPrepared(sampleRate, blockSize);
    ASSERT_NE(plugin, nullptr);
    const auto params = pluginParameters(*plugin);

    AudioThread audio(*plugin);
    std::atomic<int> blocksDuringChanges{0};
    std::atomic<bool> automationDone{false};
    std::thread automation(
        [&]
        {
            juce::Random random(3);
            const int blocksBefore = audio.blocksSoFar();
            for (int change = 0; change < 500000; ++change)
            {
                auto* p = params[size_t(random.nextInt(int(params.size())))];
                const float choice = random.nextFloat();
                p->setValueNotifyingHost(choice < 0.2f ? 0.0f : choice > 0.8f ? 1.0f : random.nextFloat());
                if (change % 64 == 0)
                    std::this_thread::yield();
            }
            blocksDuringChanges = audio.blocksSoFar() - blocksBefore;
            automationDone = true;
        });
    joinWhilePumping(automation, automationDone);
    const auto s = audio.stop();

    EXPECT_GT(blocksDuringChanges.load(), 0) << "the audio thread never ran while the parameters changed";
    EXPECT_TRUE(s.finite);
    EXPECT_FALSE(s.subnormal);
    EXPECT_LT(s.peak, worstCaseBound);
    expectSwitchedOffPassesInput(*plugin);
}

// A background thread restores one of two projects and saves at once, over and over: each save
// must give back exactly the bytes just restored, never a mix of the two or of a half-made copy.
TEST(ThreadedHost, StateSavedAndRestoredFromABackgroundThreadWhileAudioRuns)
{
    auto plugin = host::loadPrepared(sampleRate, blockSize);
    ASSERT_NE(plugin, nullptr);
    const auto params = pluginParameters(*plugin);

    juce::MemoryBlock projects[2];
    juce::Random random(4);
    for (auto& project : projects)
    {
        for (auto* p : params)
            p->setValueNotifyingHost(random.nextFloat());
        plugin->getStateInformation(project);
    }
    ASSERT_NE(projects[0], projects[1]);

    AudioThread audio(*plugin);
    std::atomic<int> mismatches{0}, blocksDuringRounds{0};
    std::atomic<bool> saverDone{false};
    std::thread saver(
        [&]
        {
            const int blocksBefore = audio.blocksSoFar();
            for (int round = 0; round < 200; ++round)
            {
                const auto& project = projects[round % 2];
                plugin->setStateInformation(project.getData(), int(project.getSize()));
                juce::MemoryBlock saved;
                plugin->getStateInformation(saved);
                if (saved != project)
                    ++mismatches;
            }
            blocksDuringRounds = audio.blocksSoFar() - blocksBefore;
            saverDone = true;
        });
    joinWhilePumping(saver, saverDone);
    const auto s = audio.stop();

    EXPECT_GT(blocksDuringRounds.load(), 0) << "the audio thread never ran while the state changed";
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_TRUE(s.finite);
    EXPECT_FALSE(s.subnormal);
    EXPECT_LT(s.peak, worstCaseBound);
    expectSwitchedOffPassesInput(*plugin);
}
