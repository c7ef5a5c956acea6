#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

// One controller-to-parameter mapping. Entries read from a stored state may be out of range
// (-1 marks a missing "cc" or "ch"); such mappings are kept and written back but drive nothing.
struct MidiMapping
{
    int controller = -1;
    int channel = -1;
    juce::String parameterID;

    bool operator==(const MidiMapping&) const = default;
};

enum class LearnState
{
    Idle = 0,
    AwaitingController = 1,
    AwaitingParameter = 2,
    Mapped = 3
};

// Lets MIDI control-change messages move parameters. The audio thread only scans each block and
// queues values; the message thread applies them every 16 ms through the host-notifying setter,
// runs the learn procedure and owns the mappings.
class MidiLearnManager : public juce::Timer
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;
    static constexpr int queueSlots = 512;
    static constexpr int timerIntervalMs = 16;

    explicit MidiLearnManager(juce::AudioProcessorValueTreeState& state);
    ~MidiLearnManager() override;

    // Audio thread: no lock, no allocation, no waiting. Scans the block's events, or only those at
    // sample positions from fromSample up to (not including) toSample, for a block the processor
    // works through in pieces.
    void processMidi(const juce::MidiBuffer& midi) noexcept;
    void processMidi(const juce::MidiBuffer& midi, int fromSample, int toSample) noexcept;

    // Message thread.
    void timerCallback() override;
    void startLearning();
    void stopLearning();
    void assignLearnedController(const juce::String& parameterID);
    void clearAllMappings();
    void rebuildLookupTable();

    // Message thread, or a host's thread inside a state save or restore (see getStateLock).
    void saveMappingsToState();
    void loadMappingsFromState();

    LearnState getLearnState() const noexcept { return learnState.load(); }
    int getLearnedController() const noexcept { return learnedController; }
    int getLearnedChannel() const noexcept { return learnedChannel; }
    juce::String getLastMappedParameterID() const { return lastMappedParameterID; }
    std::vector<MidiMapping> getMappings() const;

    // Guards the mappings and the tree's "MIDI_MAPPINGS" child against a host that saves or
    // restores state on a thread of its own while the message thread learns or clears. Every
    // operation above that touches them takes it; the audio thread never does. The processor's
    // state save and restore hold it throughout, so it also guards whatever else the message
    // thread writes on the live tree (the preset position).
    juce::CriticalSection& getStateLock() noexcept { return stateLock; }

    // A deep copy of the parameter tree with the current mappings in it, for a state save. On the
    // message thread the live tree is brought up to date first; on any other thread only the copy
    // is written, so the live tree is never changed off the thread that owns it.
    juce::ValueTree copyStateWithMappings();

    std::function<void()> onStateChanged;

private:
    using Parameter = juce::RangedAudioParameter;

    // Single producer (audio thread), single consumer (timer). One slot always stays free, so at
    // most queueSlots - 1 values wait; a full queue drops the value instead of waiting.
    class ValueQueue
    {
    public:
        bool push(Parameter* parameter, float value) noexcept;
        template <typename Consumer> void drain(Consumer&& consume);

    private:
        struct Slot
        {
            Parameter* parameter = nullptr;
            float value = 0.0f;
        };
        std::array<Slot, queueSlots> slots{};
        std::atomic<int> readPosition{0}, writePosition{0};
    };

    juce::ValueTree createMappingsTree() const;
    void notifyStateChanged();

    juce::AudioProcessorValueTreeState& parameters;
    std::vector<MidiMapping> mappings;
    std::array<std::array<std::atomic<Parameter*>, numControllers>, numChannels> lookupTable{};
    ValueQueue pendingValues;
    std::atomic<bool> captureReady{false};
    std::atomic<int> capturedController{-1}, capturedChannel{-1};
    std::atomic<LearnState> learnState{LearnState::Idle};
    juce::String lastMappedParameterID;
    int learnedController = -1, learnedChannel = -1;
    juce::CriticalSection stateLock;

    static_assert(std::atomic<Parameter*>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<LearnState>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiLearnManager)
};
