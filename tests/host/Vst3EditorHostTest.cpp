#include "host/HostSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Runs a body over and over on a thread of its own; stops and joins it however the test ends.
class BackgroundLoop
{
public:
    template <typename Body>
    explicit BackgroundLoop(Body body)
        : thread(
              [this, body]() mutable
              {
                  while (!stopRequested)
                      body();
              })
    {
    }

    ~BackgroundLoop() { stop(); }

    void stop()
    {
        stopRequested = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> stopRequested{false};
    std::thread thread;
};

} // namespace

// Runs under a virtual X server in the screen suite; a plain run has no display to embed into.
TEST(Vst3HostEditor, HostedEditorOpensAt1152x647AndFollowsTheHostWindow)
{
    if (!host::xPrepared)
        GTEST_SKIP() << "needs an X display (the screen suite runs this test under Xvfb)";

    auto plugin = host::loadVst3();
    ASSERT_NE(plugin, nullptr) << "could not load " << host::vst3Bundle().getFullPathName();
    ASSERT_TRUE(plugin->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1152);
    EXPECT_EQ(editor->getHeight(), 647);

    // Shown in a window as a host does. The host then asks the view to check its size against
    // its constraints, and 1152 x 647 is a hair wider than 16:9: the width may move to the
    // nearest 16:9 width for that height (1150.2), the height stays.
    host::showInWindow(*editor);
    EXPECT_TRUE(editor->isShowing());
    EXPECT_NEAR(editor->getWidth(), 1152, 2);
    EXPECT_EQ(editor->getHeight(), 647);

    // A host resizing the window within the limits at 16:9 is followed.
    editor->setSize(1536, 864);
    host::pumpMessages(300);
    EXPECT_EQ(editor->getWidth(), 1536);
    EXPECT_EQ(editor->getHeight(), 864);

    host::closeWindow(editor);
}

// A user opening and closing the plug-in window again and again during playback, with host
// automation moving controls from the audio thread: every editor comes up at its size and shows
// while the audio thread keeps processing, and the audio stays sound throughout.
TEST(Vst3HostEditor, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    if (!host::xPrepared)
        GTEST_SKIP() << "needs an X display (the screen suite runs this test under Xvfb)";

    auto plugin = host::loadPrepared(48000.0, 512);
    ASSERT_NE(plugin, nullptr) << "could not load " << host::vst3Bundle().getFullPathName();
    std::vector<juce::AudioProcessorParameter*> automated;
    for (const auto* name : {"Depth", "Tone", "Waves Depth", "Reverb Mode"})
        automated.push_back(host::findParameter(*plugin, name));
    ASSERT_EQ(std::count(automated.begin(), automated.end(), nullptr), 0);

    std::atomic<int> blocks{0};
    host::Signal signal;
    juce::Random random(12);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 512);
    BackgroundLoop audio(
        [&]
        {
            automated[size_t(random.nextInt(int(automated.size())))]->setValueNotifyingHost(
                random.nextFloat());
            host::fillNoise(buffer, random);
            plugin->processBlock(buffer, midi);
            signal.add(host::measure(buffer));
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });

    constexpr int rounds = 6;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const int blocksAtOpen = blocks;
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 1152);
        EXPECT_EQ(editor->getHeight(), 647);
        host::showInWindow(*editor);
        EXPECT_TRUE(editor->isShowing());
        host::closeWindow(editor);
        EXPECT_GT(blocks.load(), blocksAtOpen) << "the audio thread stood still while the editor was open";
    }

    audio.stop();
    EXPECT_TRUE(signal.finite);
    EXPECT_FALSE(signal.subnormal);
    EXPECT_LT(signal.peak, 4.0f);
}
