/*
 * Builds a saved project by hand, feeds controller events to the hosted plug-in and checks which
 * of them move the Depth parameter. Audio and message loop share the test thread, so a controller
 * sent by processing a block shows in the parameter only after messages have been pumped. State
 * goes through two layers: the plug-in's XML is taken out of the host's blob, edited or inspected,
 * and put back before a restore.
 */
#include "host/HostSupport.h"

#include <gtest/gtest.h>

// MIDI learn through the built VST3: controller events go into the hosted plug-in's MIDI input
// exactly as a DAW sends them, and mappings travel in the host's saved state.
namespace
{
using host::hostStateWith;
using host::pluginStateIn;

juce::MemoryBlock saveState(juce::AudioProcessor& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    return state;
}

void sendController(juce::AudioProcessor& plugin, int channel, int controller, int value)
{
    // The buffer is exactly one block long, so a single processBlock call carries the event, at
    // sample 17 of 256.
    juce::AudioBuffer<float> audio(2, 256);
    audio.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(channel, controller, value), 17);
    host::processBlocks(plugin, audio, 256, &midi);
}

// Lets the plug-in's 16 ms timer run until the parameter reaches the value or time is up.
float waitForValue(juce::AudioProcessorParameter& p, float expected, int milliseconds = 1000)
{
    // Returns at once if the value already matches; on timeout the last value comes back, so the
    // caller's expectation fails showing it.
    for (int waited = 0; waited < milliseconds && std::abs(p.getValue() - expected) > 1.0e-3f; waited += 10)
        host::pumpMessages(10);
    return p.getValue();
}

std::unique_ptr<juce::AudioPluginInstance> loadPrepared()
{
    auto plugin = host::loadVst3();
    if (plugin != nullptr)
        plugin->prepareToPlay(48000.0, 256);
    return plugin;
}
} // namespace

TEST(MidiLearnHost, RestoredMappingDrivesItsParameterAndTravelsToAFreshInstance)
{
    auto plugin = loadPrepared();
    ASSERT_NE(plugin, nullptr) << "could not load " << host::vst3Bundle().getFullPathName();

    // A project saved with controller 74 on channel 1 mapped to depth.
    auto pluginState = pluginStateIn(saveState(*plugin));
    ASSERT_NE(pluginState, nullptr);
    ASSERT_EQ(pluginState->getTagName(), "PARAMETERS");
    // Any stored mappings go first, so the one MAP added here is the only one and the later count
    // of 1 holds.
    pluginState->deleteAllChildElementsWithTagName("MIDI_MAPPINGS");
    auto* map = pluginState->createNewChildElement("MIDI_MAPPINGS")->createNewChildElement("MAP");
    map->setAttribute("cc", 74);
    map->setAttribute("ch", 1);
    map->setAttribute("param", "depth");
    const auto project = hostStateWith(saveState(*plugin), *pluginState);
    plugin->setStateInformation(project.getData(), int(project.getSize()));

    auto* depth = host::findParameter(*plugin, "Depth");
    ASSERT_NE(depth, nullptr);
    depth->setValueNotifyingHost(0.0f);

    sendController(*plugin, 2, 74, 127);
    // An event that must do nothing gives no value to wait for, so a fixed 100 ms leaves room for
    // several 16 ms timer ticks.
    host::pumpMessages(100);
    EXPECT_EQ(depth->getValue(), 0.0f) << "another channel is another controller";

    sendController(*plugin, 1, 74, 127);
    EXPECT_FLOAT_EQ(waitForValue(*depth, 1.0f), 1.0f);

    // The host saves the project and opens it in a fresh instance.
    const auto saved = saveState(*plugin);
    const auto savedPluginState = pluginStateIn(saved);
    ASSERT_NE(savedPluginState, nullptr);
    const auto* storedMappings = savedPluginState->getChildByName("MIDI_MAPPINGS");
    ASSERT_NE(storedMappings, nullptr);
    ASSERT_EQ(storedMappings->getNumChildElements(), 1);
    EXPECT_EQ(storedMappings->getChildElement(0)->getIntAttribute("cc"), 74);

    // The saved block outlives the first instance, so the fresh one can learn the mapping from
    // that state alone.
    plugin.reset();
    auto fresh = loadPrepared();
    ASSERT_NE(fresh, nullptr);
    fresh->setStateInformation(saved.getData(), int(saved.getSize()));
    auto* freshDepth = host::findParameter(*fresh, "Depth");
    ASSERT_NE(freshDepth, nullptr);
    EXPECT_FLOAT_EQ(freshDepth->getValue(), 1.0f);

    // Depth was restored at 1, so 0 must come from the mapping; 64 then checks scaling between the
    // ends, 64 / 127 being about 0.504.
    sendController(*fresh, 1, 74, 0);
    EXPECT_FLOAT_EQ(waitForValue(*freshDepth, 0.0f), 0.0f);
    sendController(*fresh, 1, 74, 64);
    EXPECT_NEAR(waitForValue(*freshDepth, 64.0f / 127.0f), 64.0f / 127.0f, 1.0e-3f);
}

TEST(MidiLearnHost, ProjectWithoutMappingsLeavesControllersUnmapped)
{
    auto plugin = loadPrepared();
    ASSERT_NE(plugin, nullptr);

    auto* depth = host::findParameter(*plugin, "Depth");
    ASSERT_NE(depth, nullptr);
    const float before = depth->getValue();
    for (const int controller : {1, 7, 74, 127})
        sendController(*plugin, 1, controller, 0);
    host::pumpMessages(100);
    EXPECT_EQ(depth->getValue(), before);

    const auto state = pluginStateIn(saveState(*plugin));
    ASSERT_NE(state, nullptr);
    // The child must exist even when empty.
    const auto* mappings = state->getChildByName("MIDI_MAPPINGS");
    ASSERT_NE(mappings, nullptr) << "a save always stores the mappings child";
    EXPECT_EQ(mappings->getNumChildElements(), 0);
}
