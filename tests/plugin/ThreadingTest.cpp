// The processor under the threads a host runs at once: the audio thread processes without pause,
// a host thread automates parameters or saves and restores state, and this thread, the message
// thread, runs JUCE's timers (the parameter tree's flush, the MIDI learn queue) and does what an
// editor does. Under ThreadSanitizer every access is judged; everywhere the audio must stay sound.

#include "editor/EditorTestSupport.h"
#include "presets/PresetManager.h"
#include "support/ParameterValues.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int maxBlock = 256;
constexpr int minimumBlocks = 1500;
constexpr int minimumHostRounds = 40;
constexpr int learnedController = 74;

// +24 dB in and +24 dB out may lift the input by 48 dB; nothing may go beyond.
constexpr float peakBound = 320.0f;

struct AudioOutcome
{
    int blocks = 0;
    bool finite = true;
    float peak = 0.0f;
};

// Runs the audio thread and the host thread side by side while this thread pumps the message
// queue and calls messageWork between messages. Each keeps going until both others have done
// their minimum, so the work really overlaps.
AudioOutcome runTogether(PMVorrelAudioProcessor& processor, bool sendControllers,
                         const std::function<void(int round)>& hostRound,
                         const std::function<void()>& messageWork)
{
    std::atomic<int> blocks{0}, hostRounds{0};
    std::atomic<bool> audioDone{false}, hostDone{false};
    AudioOutcome outcome;

    std::thread audioThread(
        [&]
        {
            juce::Random random(7);
            const auto source = noise(2, maxBlock);
            juce::AudioBuffer<float> audio(2, maxBlock);
            juce::MidiBuffer midi;
            while (blocks.load() < minimumBlocks || hostRounds.load() < minimumHostRounds)
            {
                const int n = 1 + random.nextInt(maxBlock);
                audio.setSize(2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    audio.copyFrom(ch, 0, source, ch, 0, n);
                midi.clear();
                if (sendControllers)
                    midi.addEvent(
                        juce::MidiMessage::controllerEvent(1, learnedController, blocks.load() % 128), 0);

                processor.processBlock(audio, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const float y = audio.getSample(ch, i);
                        outcome.finite = outcome.finite && std::isfinite(y);
                        outcome.peak = std::max(outcome.peak, std::abs(y));
                    }
                blocks.fetch_add(1);
            }
            audioDone.store(true);
        });

    std::thread hostThread(
        [&]
        {
            for (int round = 0; !audioDone.load() || round < minimumHostRounds; ++round)
            {
                hostRound(round);
                hostRounds.fetch_add(1);
            }
            hostDone.store(true);
        });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!(audioDone.load() && hostDone.load()) && std::chrono::steady_clock::now() < deadline)
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        messageWork();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audioThread.join();
    hostThread.join();
    editortest::pumpFor(50); // the last queued controller values and tree flushes

    outcome.blocks = blocks.load();
    return outcome;
}

juce::MemoryBlock save(PMVorrelAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}
} // namespace

// The host automates every parameter from its own thread while the message thread moves some
// too and applies the values of a learned controller that the audio thread receives.
TEST(ProcessorThreading, ParametersSetFromOtherThreadsWhileTheAudioThreadProcesses)
{
    PreparedProcessor prepared(rate, maxBlock);
    auto& p = prepared.processor;
    learnController(p, learnedController, ParamID::depth);
    const auto& parameters = p.getParameters();

    juce::Random hostRandom(11), editorRandom(12);
    const auto outcome = runTogether(
        p, true,
        [&](int)
        {
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost(hostRandom.nextFloat());
        },
        [&]
        {
            auto* parameter = parameters[editorRandom.nextInt(parameters.size())];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(editorRandom.nextFloat());
            parameter->endChangeGesture();
        });

    EXPECT_GE(outcome.blocks, minimumBlocks);
    EXPECT_TRUE(outcome.finite);
    EXPECT_LT(outcome.peak, peakBound);

    // The tree and the parameters agree again once the threads are gone: a save restores exactly.
    const auto blob = save(p);
    PMVorrelAudioProcessor restored;
    restored.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(parameterValues(restored), parameterValues(p));
}

// The host restores one of two projects and saves it again from its own thread, as hosts do on a
// loader thread, while the message thread saves too. Every save the host makes right after a
// restore is that project's blob, byte for byte: no save sees half of a restore.
TEST(ProcessorThreading, StateSavedAndRestoredOnAHostThreadWhileTheAudioThreadProcesses)
{
    PreparedProcessor prepared(rate, maxBlock);
    auto& p = prepared.processor;

    juce::MemoryBlock projects[2];
    {
        PMVorrelAudioProcessor a;
        setPlain(a, ParamID::depth, 20.0f);
        setPlain(a, ParamID::spaceMode, 5.0f);
        setPlain(a, ParamID::wavesFeedback, 90.0f);
        learnController(a, 11, ParamID::wet);
        projects[0] = save(a);

        PMVorrelAudioProcessor b;
        setPlain(b, ParamID::depth, 95.0f);
        setPlain(b, ParamID::slope, 2.0f);
        setPlain(b, ParamID::mix, 30.0f);
        learnController(b, 12, ParamID::tone);
        learnController(b, 13, ParamID::damp);
        projects[1] = save(b);
    }
    ASSERT_NE(projects[0], projects[1]);

    std::atomic<int> mismatches{0};
    const auto outcome = runTogether(
        p, false,
        [&](int round)
        {
            const auto& project = projects[round % 2];
            p.setStateInformation(project.getData(), static_cast<int>(project.getSize()));
            if (save(p) != project)
                mismatches.fetch_add(1);
        },
        [&] { save(p); });

    EXPECT_GE(outcome.blocks, minimumBlocks);
    EXPECT_TRUE(outcome.finite);
    EXPECT_LT(outcome.peak, peakBound);
    EXPECT_EQ(mismatches.load(), 0);
}

// The message thread steps through the factory presets, writing the preset position on the live
// tree each time, while the host saves and restores the state from its own thread. Every save
// holds a position the manager wrote, and once the threads are gone a save carries the last one.
TEST(ProcessorThreading, PresetsLoadedOnTheMessageThreadWhileAHostThreadSavesAndRestoresState)
{
    PreparedProcessor prepared(rate, maxBlock);
    auto& p = prepared.processor;
    PresetManager presets(p);
    ASSERT_GT(presets.getNumPresets(), 0);

    const auto storedIndex = [](const juce::MemoryBlock& blob)
    {
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
        return xml == nullptr ? -2 : xml->getIntAttribute(PresetManager::presetIndexProperty, -1);
    };

    std::atomic<int> strayPositions{0};
    const auto outcome = runTogether(
        p, false,
        [&](int)
        {
            const auto blob = save(p);
            if (const int index = storedIndex(blob); index < -1 || index >= presets.getNumPresets())
                strayPositions.fetch_add(1);
            p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        },
        [&] { presets.nextPreset(); });

    EXPECT_GE(outcome.blocks, minimumBlocks);
    EXPECT_TRUE(outcome.finite);
    EXPECT_EQ(strayPositions.load(), 0);

    presets.loadPreset(4);
    EXPECT_EQ(storedIndex(save(p)), 4);
}
