#include "midi/MidiLearnManager.h"

#include "plugin/ParameterIDs.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier mappingsType{"MIDI_MAPPINGS"};
const juce::Identifier mapType{"MAP"};
const juce::Identifier ccProperty{"cc"};
const juce::Identifier chProperty{"ch"};
const juce::Identifier paramProperty{"param"};

constexpr int missing = -1;
constexpr int controllerStatus = 0xb0, statusMask = 0xf0, channelMask = 0x0f;
constexpr int controllerMessageBytes = 3;
constexpr int maximumDataByte = 0x7f;
constexpr float maximumControllerValue = 127.0f;

static_assert(MidiLearnManager::numControllers == maximumDataByte + 1);

bool fitsInt(juce::int64 v) noexcept
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// A stored number, read strictly: text that is not a whole decimal number counts as missing, so a
// garbled entry can never turn into a working mapping of controller 0.
int readStoredInteger(const juce::var& v)
{
    if (v.isInt() || v.isInt64())
        return fitsInt(static_cast<juce::int64>(v)) ? static_cast<int>(v) : missing;

    if (v.isDouble())
    {
        const double d = v;
        return d == std::floor(d) && d >= std::numeric_limits<int>::min() &&
                       d <= std::numeric_limits<int>::max()
                   ? static_cast<int>(d)
                   : missing;
    }

    if (!v.isString())
        return missing;

    const auto text = v.toString();
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;
    if (p.isEmpty())
        return missing;

    juce::int64 magnitude = 0;
    for (int digits = 0; !p.isEmpty(); ++p, ++digits)
    {
        if (!juce::CharacterFunctions::isDigit(*p) || digits >= 10)
            return missing;
        magnitude = magnitude * 10 + (*p - '0');
    }
    const auto value = negative ? -magnitude : magnitude;
    return fitsInt(value) ? static_cast<int>(value) : missing;
}

bool isInTable(int channel, int controller) noexcept
{
    return channel >= 1 && channel <= MidiLearnManager::numChannels && controller >= 0 &&
           controller < MidiLearnManager::numControllers;
}

void removeMappingsChildren(juce::ValueTree& root)
{
    // More than one child can only come from a damaged blob; a stale second one must not win later.
    for (auto child = root.getChildWithName(mappingsType); child.isValid();
         child = root.getChildWithName(mappingsType))
        root.removeChild(child, nullptr);
}
} // namespace

//==============================================================================
bool MidiLearnManager::ValueQueue::push(Parameter* parameter, float value) noexcept
{
    const int write = writePosition.load(std::memory_order_relaxed);
    const int next = (write + 1) % queueSlots;
    if (next == readPosition.load(std::memory_order_acquire))
        return false;

    slots[static_cast<std::size_t>(write)] = {parameter, value};
    writePosition.store(next, std::memory_order_release);
    return true;
}

template <typename Consumer> void MidiLearnManager::ValueQueue::drain(Consumer&& consume)
{
    int read = readPosition.load(std::memory_order_relaxed);
    const int end = writePosition.load(std::memory_order_acquire);
    while (read != end)
    {
        const auto slot = slots[static_cast<std::size_t>(read)];
        read = (read + 1) % queueSlots;
        readPosition.store(read, std::memory_order_release);
        consume(*slot.parameter, slot.value);
    }
}

//==============================================================================
MidiLearnManager::MidiLearnManager(juce::AudioProcessorValueTreeState& state)
    : parameters(state)
{
    startTimer(timerIntervalMs);
}

MidiLearnManager::~MidiLearnManager()
{
    stopTimer();
}

void MidiLearnManager::processMidi(const juce::MidiBuffer& midi) noexcept
{
    processMidi(midi, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void MidiLearnManager::processMidi(const juce::MidiBuffer& midi, int fromSample, int toSample) noexcept
{
    const auto state = learnState.load(std::memory_order_acquire);

    for (auto it = midi.findNextSamplePosition(fromSample); it != midi.cend(); ++it)
    {
        const auto event = *it;
        if (event.samplePosition >= toSample)
            break;
        if (event.numBytes < controllerMessageBytes || (event.data[0] & statusMask) != controllerStatus)
            continue;

        const int controller = event.data[1];
        const int value = event.data[2];
        if (controller > maximumDataByte || value > maximumDataByte)
            continue; // a data byte with its top bit set is not MIDI

        const int channel = (event.data[0] & channelMask) + 1;

        if (state == LearnState::AwaitingController)
        {
            // Only while no capture waits: the timer reads the pair after it sees the flag.
            if (!captureReady.load(std::memory_order_acquire))
            {
                capturedController.store(controller, std::memory_order_relaxed);
                capturedChannel.store(channel, std::memory_order_relaxed);
                captureReady.store(true, std::memory_order_release);
            }
            continue;
        }

        const auto index = static_cast<std::size_t>(channel - 1);
        if (auto* parameter =
                lookupTable[index][static_cast<std::size_t>(controller)].load(std::memory_order_acquire))
            pendingValues.push(parameter, static_cast<float>(value) / maximumControllerValue);
    }
}

void MidiLearnManager::timerCallback()
{
    pendingValues.drain([](Parameter& parameter, float value) { parameter.setValueNotifyingHost(value); });

    if (learnState.load() == LearnState::AwaitingController && captureReady.load(std::memory_order_acquire))
    {
        learnedController = capturedController.load(std::memory_order_relaxed);
        learnedChannel = capturedChannel.load(std::memory_order_relaxed);
        captureReady.store(false, std::memory_order_release);
        learnState.store(LearnState::AwaitingParameter);
        notifyStateChanged();
    }
}

void MidiLearnManager::startLearning()
{
    captureReady.store(false, std::memory_order_release);
    learnedController = learnedChannel = missing;
    learnState.store(LearnState::AwaitingController);
    notifyStateChanged();
}

void MidiLearnManager::stopLearning()
{
    captureReady.store(false, std::memory_order_release);
    learnState.store(LearnState::Idle);
    notifyStateChanged();
}

void MidiLearnManager::assignLearnedController(const juce::String& parameterID)
{
    if (learnedController < 0 || parameterID.isEmpty())
        return;

    {
        const juce::ScopedLock lock(stateLock);

        // A pair drives one parameter and a parameter has one pair.
        std::erase_if(mappings,
                      [&](const MidiMapping& m)
                      {
                          return (m.controller == learnedController && m.channel == learnedChannel) ||
                                 m.parameterID == parameterID;
                      });
        mappings.push_back({learnedController, learnedChannel, parameterID});
        lastMappedParameterID = parameterID;

        rebuildLookupTable();
        saveMappingsToState();
    }

    learnState.store(LearnState::Mapped);
    notifyStateChanged();
}

void MidiLearnManager::clearAllMappings()
{
    const juce::ScopedLock lock(stateLock);
    mappings.clear();
    rebuildLookupTable();
    saveMappingsToState();
}

void MidiLearnManager::rebuildLookupTable()
{
    // Built aside and then stored entry by entry: the audio thread sees each entry's old or new
    // pointer, and entries that do not change never pass through null.
    std::array<std::array<Parameter*, numControllers>, numChannels> table{};
    {
        const juce::ScopedLock lock(stateLock);
        // Only the 20 parameters are learnable: a stored mapping onto anything else (the quality,
        // which the window offers no way to learn) is kept in the state but drives nothing.
        for (const auto& m : mappings)
            if (isInTable(m.channel, m.controller) && parameterIndex(m.parameterID.toStdString()) >= 0)
                if (auto* parameter = parameters.getParameter(m.parameterID))
                    table[static_cast<std::size_t>(m.channel - 1)][static_cast<std::size_t>(m.controller)] =
                        parameter;

        for (std::size_t ch = 0; ch < table.size(); ++ch)
            for (std::size_t cc = 0; cc < table[ch].size(); ++cc)
                lookupTable[ch][cc].store(table[ch][cc], std::memory_order_release);
    }
}

juce::ValueTree MidiLearnManager::createMappingsTree() const
{
    // Missing values stay missing, so an entry read without "cc" is written back as it was.
    juce::ValueTree tree(mappingsType);
    for (const auto& m : mappings)
    {
        juce::ValueTree map(mapType);
        if (m.controller != missing)
            map.setProperty(ccProperty, m.controller, nullptr);
        if (m.channel != missing)
            map.setProperty(chProperty, m.channel, nullptr);
        if (m.parameterID.isNotEmpty())
            map.setProperty(paramProperty, m.parameterID, nullptr);
        tree.appendChild(map, nullptr);
    }
    return tree;
}

void MidiLearnManager::saveMappingsToState()
{
    const juce::ScopedLock lock(stateLock);
    auto& root = parameters.state;
    removeMappingsChildren(root);
    root.appendChild(createMappingsTree(), nullptr);
}

void MidiLearnManager::loadMappingsFromState()
{
    const juce::ScopedLock lock(stateLock);
    mappings.clear();

    const auto stored = parameters.state.getChildWithName(mappingsType);
    for (const auto& entry : stored)
        mappings.push_back({readStoredInteger(entry.getProperty(ccProperty, missing)),
                            readStoredInteger(entry.getProperty(chProperty, missing)),
                            entry.getProperty(paramProperty).toString()});

    rebuildLookupTable();
}

juce::ValueTree MidiLearnManager::copyStateWithMappings()
{
    const juce::ScopedLock lock(stateLock);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        saveMappingsToState();
        return parameters.copyState();
    }

    auto copy = parameters.copyState();
    removeMappingsChildren(copy);
    copy.appendChild(createMappingsTree(), nullptr);
    return copy;
}

std::vector<MidiMapping> MidiLearnManager::getMappings() const
{
    const juce::ScopedLock lock(stateLock);
    return mappings;
}

void MidiLearnManager::notifyStateChanged()
{
    if (onStateChanged)
        onStateChanged();
}
