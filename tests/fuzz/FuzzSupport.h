#pragma once

// Shared by the libFuzzer targets: JUCE started once per process, a byte reader, the parameter
// snapshot the oracles compare, and the checks that end the run on a broken property.

#include "plugin/PluginProcessor.h"
#include "presets/PresetManager.h"
#include "support/ParameterValues.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzzing
{
// A property the target holds the code to. A violation is a finding: say which and stop, so
// libFuzzer keeps the input as a crash.
inline void require(bool holds, const char* property)
{
    if (!holds)
    {
        std::fprintf(stderr, "\nfuzz property violated: %s\n", property);
        __builtin_trap();
    }
}

// JUCE's message manager lives for the whole process, as in a host, and the fuzzing thread is its
// message thread. The process gets a home folder of its own, so the user preset folder never
// lands in a real user's documents.
inline void startJuce()
{
    // Never destroyed: the targets' own statics go away at exit in an order JUCE cannot know.
    static const auto* const juce = []
    {
        static std::string home = (std::filesystem::temp_directory_path() / "vorrel-fuzz-XXXXXX").string();
        if (mkdtemp(home.data()) != nullptr)
        {
            setenv("HOME", home.c_str(), 1);
            std::atexit(
                []
                {
                    std::error_code ignored;
                    std::filesystem::remove_all(home, ignored);
                });
        }
        return new juce::ScopedJuceInitialiser_GUI();
    }();
    (void)juce;
}

// The folder to write seed files into instead of fuzzing, when VORREL_FUZZ_WRITE_SEEDS names one.
inline std::optional<juce::File> seedFolder()
{
    if (const char* path = std::getenv("VORREL_FUZZ_WRITE_SEEDS"); path != nullptr && *path != 0)
        return juce::File(path);
    return {};
}

// A processor in a state worth saving: factory preset 005 loaded through a preset manager, and
// controller 7 on channel 1 learned onto "depth".
inline void loadSavedLookingState(PMVorrelAudioProcessor& processor)
{
    PresetManager(processor).loadPreset(4);

    auto& manager = processor.midiLearnManager;
    manager.startLearning();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
    manager.processMidi(midi);
    manager.timerCallback();
    manager.assignLearnedController(ParamID::depth);
    manager.stopLearning();
}

// Reads the fuzzer's bytes front to back; past the end every read gives zero.
class Bytes
{
public:
    Bytes(const std::uint8_t* d, std::size_t n) noexcept
        : data(d)
        , size(n)
    {
    }

    bool empty() const noexcept { return position >= size; }
    std::size_t remaining() const noexcept { return empty() ? 0 : size - position; }

    std::uint8_t byte() noexcept { return empty() ? 0 : data[position++]; }

    std::uint16_t word() noexcept { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }

    // Up to n bytes, fewer at the end.
    const std::uint8_t* take(std::size_t n, std::size_t& taken) noexcept
    {
        taken = std::min(n, remaining());
        const auto* start = data + position;
        position += taken;
        return start;
    }

    // A normalised parameter value; the first and last codes land exactly on 0 and 1.
    float unit() noexcept { return static_cast<float>(word()) / 65535.0f; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

using Snapshot = testing_support::ParameterValues;
using testing_support::parameterValues;

inline bool sameValues(const Snapshot& a, const Snapshot& b) noexcept
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            return false;
    return true;
}

// Every plain value finite and inside its parameter's range.
inline bool valuesInRange(PMVorrelAudioProcessor& processor)
{
    for (const auto* id : parameterIDs)
    {
        const auto* parameter = processor.apvts.getParameter(id);
        const auto& range = parameter->getNormalisableRange();
        const float value = processor.apvts.getRawParameterValue(id)->load();
        if (!std::isfinite(value) || value < range.start || value > range.end)
            return false;
    }
    return true;
}

// A sample that is neither NaN nor infinite nor subnormal.
inline bool isCleanSample(float x) noexcept
{
    return std::isfinite(x) && (x == 0.0f || std::abs(x) >= std::numeric_limits<float>::min());
}

// A stereo processor prepared as a host prepares it.
inline std::unique_ptr<PMVorrelAudioProcessor> makeProcessor(double rate, int blockSize, int channels = 2)
{
    auto processor = std::make_unique<PMVorrelAudioProcessor>();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    require(processor->setBusesLayout(layout), "the processor takes a mono or stereo layout");
    processor->setRateAndBufferSizeDetails(rate, blockSize);
    processor->prepareToPlay(rate, blockSize);
    return processor;
}

// One block of a quiet sine through the processor; every output sample must be clean.
inline void requireCleanBlock(PMVorrelAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, 0.25f * std::sin(0.05f * static_cast<float>(i + 7 * ch)));

    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            require(isCleanSample(buffer.getSample(ch, i)),
                    "a block after the input processes to clean output");
}
} // namespace fuzzing
