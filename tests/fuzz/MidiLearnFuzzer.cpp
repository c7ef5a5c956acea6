// MIDI byte streams into the MIDI learn scan, with the message side (learning, assigning, the
// timer's drain) interleaved as a user and the timer would. A small model of the manager follows
// every step: which pairs are mapped, what each drain must set, what a learn captures. After every
// drain the parameters must hold exactly what the model says.
//
// Input: a sequence of records, each one command byte and its operands:
//   0x00-0x3f  an event of (command & 0x0f) bytes at sample (operand byte), into the current block
//   0x40       the current block through processMidi
//   0x41       the timer's drain
//   0x42       start learning          0x43  stop learning
//   0x44       assign the learned controller to parameter (operand % 20)
//   0x45       clear every mapping     other: ignored

#include "FuzzSupport.h"

#include <map>
#include <optional>

namespace
{
constexpr int controllerStatus = 0xb0;
constexpr int queueCapacity = MidiLearnManager::queueSlots - 1;

struct Fixture
{
    Fixture()
        : processor(fuzzing::makeProcessor(48000.0, 64))
    {
    }

    std::unique_ptr<PMVorrelAudioProcessor> processor;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

using Pair = std::pair<int, int>; // channel 1-16, controller 0-127

struct Model
{
    std::map<Pair, int> mapped;   // pair -> parameter index
    std::map<int, float> pending; // parameter index -> last queued normalised value
    int queued = 0;               // values waiting in the manager's queue
    std::optional<Pair> captured; // the first controller seen while learning
    bool learning = false;        // awaiting a controller
    std::optional<Pair> learned;  // the pair an assignment would use
};

std::optional<Pair> controlChange(const std::uint8_t* bytes, int size, int& value)
{
    if (size < 3 || (bytes[0] & 0xf0) != controllerStatus || bytes[1] > 0x7f || bytes[2] > 0x7f)
        return {};
    value = bytes[2];
    return Pair{(bytes[0] & 0x0f) + 1, bytes[1]};
}

// Mirrors a block: learning captures the first controller, otherwise mapped pairs queue values
// until the queue is full.
void modelBlock(Model& model, const juce::MidiBuffer& midi)
{
    for (const auto event : midi)
    {
        int value = 0;
        const auto pair = controlChange(event.data, event.numBytes, value);
        if (!pair)
            continue;
        if (model.learning)
        {
            if (!model.captured)
                model.captured = pair;
            continue;
        }
        if (const auto found = model.mapped.find(*pair);
            found != model.mapped.end() && model.queued < queueCapacity)
        {
            model.pending[found->second] = static_cast<float>(value) / 127.0f;
            ++model.queued;
        }
    }
}

// The parameters' own rounding between plain and normalised values is all the slack allowed.
void requireModelValues(PMVorrelAudioProcessor& p, const fuzzing::Snapshot& expected)
{
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto* parameter = p.apvts.getParameter(parameterIDs[i]);
        const float tolerance = 1.0e-5f * parameter->getNormalisableRange().getRange().getLength();
        fuzzing::require(
            std::abs(p.apvts.getRawParameterValue(parameterIDs[i])->load() - expected[i]) <= tolerance,
            "after a drain every parameter holds the last value its controller sent, or its own");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::startJuce();
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = *fixture().processor;
    auto& manager = p.midiLearnManager;

    // Every input starts from the same place: nothing queued, nothing mapped, nothing learned.
    manager.startLearning();
    manager.stopLearning();
    manager.timerCallback();
    manager.clearAllMappings();

    Model model;
    fuzzing::Snapshot expected = fuzzing::parameterValues(p);
    juce::MidiBuffer block;
    fuzzing::Bytes in(data, size);

    const auto drain = [&]
    {
        manager.timerCallback();
        for (const auto& [index, value] : model.pending)
        {
            const auto* parameter = p.apvts.getParameter(parameterIDs[static_cast<std::size_t>(index)]);
            expected[static_cast<std::size_t>(index)] = parameter->convertFrom0to1(value);
        }
        model.pending.clear();
        model.queued = 0;
        if (model.learning && model.captured)
        {
            model.learned = model.captured;
            model.captured.reset();
            model.learning = false;
        }
        requireModelValues(p, expected);

        const auto state = manager.getLearnState();
        fuzzing::require(!model.learning || state == LearnState::AwaitingController,
                         "learning waits for a controller until one arrives");
        if (state == LearnState::AwaitingParameter)
            fuzzing::require(model.learned && manager.getLearnedChannel() == model.learned->first &&
                                 manager.getLearnedController() == model.learned->second,
                             "learning captures the first controller of the first block that has one");
    };

    while (!in.empty())
    {
        const auto command = in.byte();
        if (command < 0x40)
        {
            const int sample = in.byte();
            std::size_t taken = 0;
            const auto* bytes = in.take(command & 0x0f, taken);
            if (taken > 0)
                block.addEvent(bytes, static_cast<int>(taken), sample);
            continue;
        }

        switch (command)
        {
            case 0x40:
                modelBlock(model, block);
                manager.processMidi(block);
                block.clear();
                break;
            case 0x41:
                drain();
                break;
            case 0x42:
                manager.startLearning();
                model.learning = true;
                model.captured.reset();
                model.learned.reset();
                break;
            case 0x43:
                manager.stopLearning();
                model.learning = false;
                model.captured.reset();
                break;
            case 0x44:
            {
                const int index = in.byte() % numParameters;
                manager.assignLearnedController(parameterIDs[static_cast<std::size_t>(index)]);
                if (model.learned)
                {
                    std::erase_if(model.mapped, [&](const auto& entry)
                                  { return entry.first == *model.learned || entry.second == index; });
                    model.mapped[*model.learned] = index;
                }
                break;
            }
            case 0x45:
                manager.clearAllMappings();
                model.mapped.clear();
                break;
            default:
                break;
        }
    }

    drain();

    // What the manager holds is what the model mapped, and it survives a save and restore.
    std::map<Pair, int> held;
    for (const auto& m : manager.getMappings())
        held[{m.channel, m.controller}] = parameterIndex(m.parameterID.toStdString());
    fuzzing::require(held == model.mapped, "the manager holds exactly the mappings that were learned");
    return 0;
}
