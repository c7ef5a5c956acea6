#include "plugin/PluginProcessor.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using testing_support::blobFromText;

namespace
{
juce::MidiMessage cc(int channel, int controller, int value)
{
    return juce::MidiMessage::controllerEvent(channel, controller, value);
}

juce::String stateText(const juce::MemoryBlock& blob)
{
    const auto* bytes = static_cast<const char*>(blob.getData());
    return juce::String::fromUTF8(bytes + 8, static_cast<int>(blob.getSize()) - 9);
}

juce::String mappingsState(const juce::String& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS><MIDI_MAPPINGS>" + entries +
           "</MIDI_MAPPINGS></PARAMETERS>";
}

// Records every value handed to a parameter's host-notifying setter, before any rounding.
struct ValueRecorder : juce::AudioProcessorParameter::Listener
{
    explicit ValueRecorder(juce::AudioProcessorParameter& p)
        : parameter(p)
    {
        parameter.addListener(this);
    }
    ~ValueRecorder() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float value) override { values.push_back(value); }
    void parameterGestureChanged(int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::vector<float> values;
};

struct MidiLearn : testing::Test
{
    PMVorrelAudioProcessor processor;
    MidiLearnManager& manager = processor.midiLearnManager;
    int notifications = 0;

    MidiLearn()
    {
        manager.onStateChanged = [this] { ++notifications; };
    }

    juce::RangedAudioParameter& param(const char* id) { return *processor.apvts.getParameter(id); }
    float plain(const char* id) { return processor.apvts.getRawParameterValue(id)->load(); }

    void send(std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer block;
        int position = 0;
        for (const auto& m : messages)
            block.addEvent(m, position++);
        manager.processMidi(block);
    }

    void learn(int controller, int channel, const char* parameterID)
    {
        manager.startLearning();
        send({cc(channel, controller, 0)});
        manager.timerCallback();
        manager.assignLearnedController(parameterID);
        manager.stopLearning();
    }

    void restore(const juce::String& xmlText)
    {
        const auto blob = blobFromText(xmlText);
        processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock blob;
        processor.getStateInformation(blob);
        return blob;
    }

    // Every controller on every channel at full value, one timer tick.
    void sweepEveryController()
    {
        juce::MidiBuffer block;
        for (int channel = 1; channel <= 16; ++channel)
            for (int controller = 0; controller < 128; ++controller)
                block.addEvent(cc(channel, controller, 127), 0);
        manager.processMidi(block);
        manager.timerCallback();
    }

    std::vector<MidiMapping> mappings() { return manager.getMappings(); }
};
} // namespace

TEST_F(MidiLearn, MappedControllerSetsItsParameterWithinOneTickOnlyOnItsChannel)
{
    learn(74, 1, ParamID::depth);
    param(ParamID::depth).setValueNotifyingHost(0.0f);

    send({cc(2, 74, 127)});
    manager.timerCallback();
    EXPECT_FLOAT_EQ(plain(ParamID::depth), 0.0f);

    send({cc(1, 74, 127)});
    EXPECT_FLOAT_EQ(plain(ParamID::depth), 0.0f) << "values wait for the message thread";
    manager.timerCallback();
    EXPECT_FLOAT_EQ(plain(ParamID::depth), 100.0f);
}

TEST_F(MidiLearn, ControllerValuesArriveAsValueOver127InOrder)
{
    learn(7, 16, ParamID::mix);
    ValueRecorder recorder(param(ParamID::mix));

    send({cc(16, 7, 0), cc(16, 7, 64), cc(16, 7, 127), cc(16, 7, 1)});
    manager.timerCallback();

    ASSERT_EQ(recorder.values.size(), 4u);
    EXPECT_EQ(recorder.values[0], 0.0f);
    EXPECT_EQ(recorder.values[1], 64.0f / 127.0f);
    EXPECT_EQ(recorder.values[2], 1.0f);
    EXPECT_EQ(recorder.values[3], 1.0f / 127.0f);
}

TEST_F(MidiLearn, QueueKeeps511ValuesBetweenTicksAndRecoversAfterwards)
{
    learn(1, 1, ParamID::wet);
    ValueRecorder recorder(param(ParamID::wet));

    juce::MidiBuffer flood;
    for (int i = 0; i < 600; ++i)
        flood.addEvent(cc(1, 1, i % 128), i);
    manager.processMidi(flood);
    manager.timerCallback();
    ASSERT_EQ(recorder.values.size(), 511u);
    EXPECT_EQ(recorder.values.back(), static_cast<float>(510 % 128) / 127.0f) << "the oldest values are kept";

    // Several rounds that wrap around the ring lose nothing while they fit.
    for (int round = 0; round < 4; ++round)
    {
        recorder.values.clear();
        juce::MidiBuffer block;
        for (int i = 0; i < 300; ++i)
            block.addEvent(cc(1, 1, (i + round) % 128), i);
        manager.processMidi(block);
        manager.timerCallback();
        ASSERT_EQ(recorder.values.size(), 300u) << "round " << round;
        EXPECT_EQ(recorder.values.front(), static_cast<float>(round) / 127.0f);
    }
}

TEST_F(MidiLearn, LearningCapturesTheFirstControllerWithoutForwardingIt)
{
    learn(21, 10, ParamID::tone);
    const float toneBefore = plain(ParamID::tone);
    notifications = 0;

    manager.startLearning();
    EXPECT_EQ(manager.getLearnState(), LearnState::AwaitingController);
    EXPECT_EQ(manager.getLearnedController(), -1);
    EXPECT_EQ(notifications, 1);

    send({cc(10, 21, 127)});
    send({cc(3, 99, 5)}); // a second message before the tick
    manager.timerCallback();

    EXPECT_EQ(manager.getLearnState(), LearnState::AwaitingParameter);
    EXPECT_EQ(manager.getLearnedController(), 21);
    EXPECT_EQ(manager.getLearnedChannel(), 10);
    EXPECT_EQ(notifications, 2);
    EXPECT_FLOAT_EQ(plain(ParamID::tone), toneBefore) << "a captured message is not forwarded";

    // Once captured, mapped controllers are forwarded again.
    send({cc(10, 21, 127)});
    manager.timerCallback();
    EXPECT_FLOAT_EQ(plain(ParamID::tone), 100.0f);
    EXPECT_EQ(manager.getLearnState(), LearnState::AwaitingParameter);

    manager.assignLearnedController(ParamID::damp);
    EXPECT_EQ(manager.getLearnState(), LearnState::Mapped);
    EXPECT_EQ(manager.getLastMappedParameterID(), ParamID::damp);
    EXPECT_EQ(notifications, 3);

    manager.stopLearning();
    EXPECT_EQ(manager.getLearnState(), LearnState::Idle);
    EXPECT_EQ(manager.getLearnedController(), 21) << "kept until the next start";
    EXPECT_EQ(notifications, 4);
}

TEST_F(MidiLearn, AssigningWithoutACaptureOrWithoutAnIdChangesNothing)
{
    manager.startLearning();
    notifications = 0;
    manager.assignLearnedController(ParamID::depth);
    EXPECT_TRUE(mappings().empty());
    EXPECT_EQ(manager.getLearnState(), LearnState::AwaitingController);

    send({cc(1, 5, 1)});
    manager.timerCallback();
    notifications = 0;
    manager.assignLearnedController({});
    EXPECT_TRUE(mappings().empty());
    EXPECT_EQ(manager.getLearnState(), LearnState::AwaitingParameter);
    EXPECT_EQ(notifications, 0);
}

TEST_F(MidiLearn, StoppingDropsAPendingCapture)
{
    manager.startLearning();
    send({cc(4, 30, 1)});
    manager.stopLearning();
    manager.timerCallback();
    EXPECT_EQ(manager.getLearnState(), LearnState::Idle);
    EXPECT_EQ(manager.getLearnedController(), -1);
}

TEST_F(MidiLearn, OnlyControllerMessagesReachParametersOrCompleteACapture)
{
    // Every data byte pair that could pass for controller 74 on channel 1.
    const juce::uint8 sysex[] = {0xf0, 0xb0, 0x4a, 0x7f, 0xf7};
    const juce::uint8 truncatedController[] = {0xb0, 0x4a};
    const juce::uint8 badDataByte[] = {0xb0, 0xca, 0x7f};
    const std::vector<juce::MidiMessage> others{
        juce::MidiMessage::noteOn(1, 74, juce::uint8(127)),
        juce::MidiMessage::noteOff(1, 74, juce::uint8(127)),
        juce::MidiMessage::aftertouchChange(1, 74, 127),
        juce::MidiMessage::pitchWheel(1, 16383),
        juce::MidiMessage::programChange(1, 74),
        juce::MidiMessage::channelPressureChange(1, 127),
        juce::MidiMessage(sysex, sizeof(sysex)),
        juce::MidiMessage::midiClock(),
        juce::MidiMessage::midiStart(),
        juce::MidiMessage::songPositionPointer(74),
    };

    juce::MidiBuffer block;
    for (const auto& m : others)
        block.addEvent(m, 0);
    block.addEvent(truncatedController, sizeof(truncatedController), 1);
    block.addEvent(badDataByte, sizeof(badDataByte), 2);
    block.addEvent(juce::MidiMessage::noteOn(1, 74, juce::uint8(127)), 3);

    learn(74, 1, ParamID::depth);
    learn(74, 2, ParamID::mix); // where controller 202 on channel 1 would land if read unchecked
    param(ParamID::depth).setValueNotifyingHost(0.0f);
    param(ParamID::mix).setValueNotifyingHost(0.0f);

    manager.processMidi(block);
    manager.timerCallback();
    EXPECT_FLOAT_EQ(plain(ParamID::depth), 0.0f);
    EXPECT_FLOAT_EQ(plain(ParamID::mix), 0.0f);

    manager.startLearning();
    manager.processMidi(block);
    manager.timerCallback();
    EXPECT_EQ(manager.getLearnState(), LearnState::AwaitingController);
    EXPECT_EQ(manager.getLearnedController(), -1);
}

TEST_F(MidiLearn, ReassigningMovesPairsAndParameters)
{
    learn(74, 1, ParamID::depth);
    learn(20, 1, ParamID::mix);

    // A new pair for a parameter replaces its old one.
    learn(75, 1, ParamID::depth);
    EXPECT_EQ(mappings(), (std::vector<MidiMapping>{{20, 1, ParamID::mix}, {75, 1, ParamID::depth}}));

    // A pair already in use moves to the new parameter.
    learn(20, 1, ParamID::wet);
    EXPECT_EQ(mappings(), (std::vector<MidiMapping>{{75, 1, ParamID::depth}, {20, 1, ParamID::wet}}));

    // Same controller on another channel is another pair.
    learn(75, 2, ParamID::tone);
    EXPECT_EQ(mappings().size(), 3u);

    const float mixBefore = plain(ParamID::mix), depthBefore = plain(ParamID::depth);
    send({cc(1, 74, 127), cc(1, 20, 0), cc(2, 75, 127)});
    manager.timerCallback();
    EXPECT_FLOAT_EQ(plain(ParamID::depth), depthBefore);
    EXPECT_FLOAT_EQ(plain(ParamID::mix), mixBefore);
    EXPECT_FLOAT_EQ(plain(ParamID::wet), 0.0f);
    EXPECT_FLOAT_EQ(plain(ParamID::tone), 100.0f);

    // Each learn writes the list into the tree, in list order.
    const auto stored = processor.apvts.state.getChildWithName("MIDI_MAPPINGS");
    ASSERT_EQ(stored.getNumChildren(), 3);
    EXPECT_EQ(stored.getChild(1).getProperty("param").toString(), ParamID::wet);
    EXPECT_EQ(int(stored.getChild(1).getProperty("cc")), 20);
}

TEST_F(MidiLearn, ClearAllLeavesAnEmptyChildThatAHostSaveStores)
{
    learn(74, 1, ParamID::depth);
    manager.startLearning();
    notifications = 0;

    manager.clearAllMappings();
    EXPECT_TRUE(mappings().empty());
    EXPECT_EQ(manager.getLearnState(), LearnState::AwaitingController) << "learning is not touched";
    EXPECT_EQ(notifications, 0);

    const auto stored = processor.apvts.state.getChildWithName("MIDI_MAPPINGS");
    ASSERT_TRUE(stored.isValid());
    EXPECT_EQ(stored.getNumChildren(), 0);

    const auto text = stateText(save());
    EXPECT_TRUE(text.contains("<MIDI_MAPPINGS/>")) << text;
    EXPECT_EQ(text.indexOf("MIDI_MAPPINGS"), text.lastIndexOf("MIDI_MAPPINGS"));

    manager.stopLearning();
    param(ParamID::depth).setValueNotifyingHost(0.0f);
    send({cc(1, 74, 127)});
    manager.timerCallback();
    EXPECT_FLOAT_EQ(plain(ParamID::depth), 0.0f);
}

TEST_F(MidiLearn, StoredFormIsCcChParamInListOrder)
{
    learn(74, 1, ParamID::depth);
    learn(3, 16, ParamID::lfoRate);
    const auto text = stateText(save());
    EXPECT_TRUE(text.contains("<MIDI_MAPPINGS><MAP cc=\"74\" ch=\"1\" param=\"depth\"/>"
                              "<MAP cc=\"3\" ch=\"16\" param=\"lfoRate\"/></MIDI_MAPPINGS></PARAMETERS>"))
        << text;
}

TEST_F(MidiLearn, MappingsTravelWithTheHostStateIntoAFreshInstance)
{
    learn(74, 1, ParamID::depth);
    const auto blob = save();

    PMVorrelAudioProcessor fresh;
    fresh.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    fresh.apvts.getParameter(ParamID::depth)->setValueNotifyingHost(0.0f);

    // Through the processor's block, as a host delivers it.
    fresh.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> audio(2, 64);
    audio.clear();
    juce::MidiBuffer midi;
    midi.addEvent(cc(1, 74, 127), 10);
    fresh.processBlock(audio, midi);
    fresh.midiLearnManager.timerCallback();
    EXPECT_FLOAT_EQ(fresh.apvts.getRawParameterValue(ParamID::depth)->load(), 100.0f);
    EXPECT_EQ(midi.getNumEvents(), 1) << "the block's MIDI is left as it came";
}

TEST_F(MidiLearn, RestoreReplacesOrKeepsMappingsAsTheBlobSays)
{
    learn(74, 1, ParamID::depth);

    // A blob the processor refuses leaves the mappings as they were.
    const juce::uint8 junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    processor.setStateInformation(junk, sizeof(junk));
    EXPECT_EQ(mappings(), (std::vector<MidiMapping>{{74, 1, ParamID::depth}}));

    // An accepted blob without mappings clears them.
    restore("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS/>");
    EXPECT_TRUE(mappings().empty());
    param(ParamID::depth).setValueNotifyingHost(0.0f);
    send({cc(1, 74, 127)});
    manager.timerCallback();
    EXPECT_FLOAT_EQ(plain(ParamID::depth), 0.0f);
    EXPECT_TRUE(stateText(save()).contains("<MIDI_MAPPINGS/>"));
}

TEST_F(MidiLearn, EntryWithoutCcSurvivesARoundTripUnchanged)
{
    restore(mappingsState("<MAP ch=\"1\" param=\"depth\"/><MAP cc=\"74\" ch=\"1\" param=\"mix\"/>"));
    EXPECT_EQ(mappings(), (std::vector<MidiMapping>{{-1, 1, ParamID::depth}, {74, 1, ParamID::mix}}));

    param(ParamID::depth).setValueNotifyingHost(0.0f);
    param(ParamID::mix).setValueNotifyingHost(0.0f);
    sweepEveryController();
    EXPECT_FLOAT_EQ(plain(ParamID::depth), 0.0f) << "nothing triggers controller -1";
    EXPECT_FLOAT_EQ(plain(ParamID::mix), 100.0f);

    EXPECT_TRUE(stateText(save()).contains("<MIDI_MAPPINGS><MAP ch=\"1\" param=\"depth\"/>"
                                           "<MAP cc=\"74\" ch=\"1\" param=\"mix\"/></MIDI_MAPPINGS>"));
}

TEST_F(MidiLearn, MalformedEntriesAreKeptButDriveNothing)
{
    struct Entry
    {
        const char* xml;
        MidiMapping read;
    };
    const Entry entries[] = {
        {"<MAP cc=\"128\" ch=\"1\" param=\"depth\"/>", {128, 1, "depth"}},
        {"<MAP cc=\"-1\" ch=\"1\" param=\"mix\"/>", {-1, 1, "mix"}},
        {"<MAP cc=\"-129\" ch=\"1\" param=\"wet\"/>", {-129, 1, "wet"}},
        {"<MAP cc=\"10\" ch=\"0\" param=\"tone\"/>", {10, 0, "tone"}},
        {"<MAP cc=\"10\" ch=\"17\" param=\"damp\"/>", {10, 17, "damp"}},
        {"<MAP cc=\"2147483647\" ch=\"-2147483648\" param=\"input\"/>", {2147483647, -2147483648, "input"}},
        {"<MAP cc=\"99999999999\" ch=\"1\" param=\"output\"/>", {-1, 1, "output"}},
        {"<MAP cc=\"abc\" ch=\"1\" param=\"resonance\"/>", {-1, 1, "resonance"}},
        {"<MAP cc=\"12.5\" ch=\"1x\" param=\"lfoRate\"/>", {-1, -1, "lfoRate"}},
        {"<MAP cc=\"\" ch=\" 2\" param=\"lfoDepth\"/>", {-1, -1, "lfoDepth"}},
        {"<MAP cc=\"11\" ch=\"1\" param=\"notAParameter\"/>", {11, 1, "notAParameter"}},
        {"<MAP cc=\"12\" ch=\"1\" param=\"DEPTH\"/>", {12, 1, "DEPTH"}},
        {"<MAP cc=\"13\" ch=\"1\"/>", {13, 1, ""}},
        {"<MAP cc=\"15\" ch=\"1\" param=\"quality\"/>", {15, 1, "quality"}},
        {"<OTHER cc=\"14\" ch=\"1\" param=\"preDelay\"/>", {14, 1, "preDelay"}},
    };
    juce::String xml;
    std::vector<MidiMapping> expected;
    for (const auto& e : entries)
    {
        xml << e.xml;
        expected.push_back(e.read);
    }
    restore(mappingsState(xml));
    EXPECT_EQ(mappings(), expected);

    std::vector<float> values;
    for (const auto* id : parameterIDs)
        values.push_back(plain(id));
    sweepEveryController();

    // Only the entry under another child name is a working mapping (children are read whatever
    // their name); every other parameter stays where it was.
    for (size_t i = 0; i < parameterIDs.size(); ++i)
        if (juce::String(parameterIDs[i]) != ParamID::preDelay)
        {
            EXPECT_EQ(plain(parameterIDs[i]), values[i]) << parameterIDs[i];
        }
    EXPECT_FLOAT_EQ(plain(ParamID::preDelay), 250.0f);
    EXPECT_EQ(plain(ParamID::quality), 0.0f); // not a learnable parameter

    // Written back as read: in range or not, and a name that is not a parameter.
    const auto text = stateText(save());
    EXPECT_TRUE(text.contains("<MAP cc=\"128\" ch=\"1\" param=\"depth\"/>"));
    EXPECT_TRUE(text.contains("<MAP cc=\"-129\" ch=\"1\" param=\"wet\"/>"));
    EXPECT_TRUE(text.contains("<MAP cc=\"11\" ch=\"1\" param=\"notAParameter\"/>"));
    EXPECT_TRUE(text.contains("<MAP cc=\"13\" ch=\"1\"/>"));
    EXPECT_TRUE(text.contains("<MAP cc=\"15\" ch=\"1\" param=\"quality\"/>"));
    EXPECT_TRUE(text.contains("<MAP cc=\"14\" ch=\"1\" param=\"preDelay\"/>"));
}

TEST_F(MidiLearn, ADuplicatedMappingsChildCannotComeBackAfterASave)
{
    restore("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS>"
            "<MIDI_MAPPINGS><MAP cc=\"1\" ch=\"1\" param=\"depth\"/></MIDI_MAPPINGS>"
            "<MIDI_MAPPINGS><MAP cc=\"2\" ch=\"1\" param=\"mix\"/></MIDI_MAPPINGS></PARAMETERS>");
    EXPECT_EQ(mappings(), (std::vector<MidiMapping>{{1, 1, ParamID::depth}}));

    manager.clearAllMappings();
    const auto blob = save();
    PMVorrelAudioProcessor fresh;
    fresh.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_TRUE(fresh.midiLearnManager.getMappings().empty());
}

TEST_F(MidiLearn, AHostSaveOnAnotherThreadGivesTheSameBlobAndLeavesTheLiveTreeAlone)
{
    learn(74, 1, ParamID::depth);
    learn(9, 9, ParamID::wavesRate);
    const auto onMessageThread = save();

    // Remove the live child so a save that wrote into the live tree off the message thread shows.
    processor.apvts.state.removeChild(processor.apvts.state.getChildWithName("MIDI_MAPPINGS"), nullptr);
    juce::MemoryBlock fromHostThread;
    std::thread([&] { processor.getStateInformation(fromHostThread); }).join();

    EXPECT_EQ(fromHostThread, onMessageThread);
    EXPECT_FALSE(processor.apvts.state.getChildWithName("MIDI_MAPPINGS").isValid());

    PMVorrelAudioProcessor fresh;
    std::thread(
        [&] {
            fresh.setStateInformation(onMessageThread.getData(), static_cast<int>(onMessageThread.getSize()));
        })
        .join();
    EXPECT_EQ(fresh.midiLearnManager.getMappings(), mappings());
}
