// Soak: renders a long stretch of audio offline, as fast as it goes, through a processor that a
// host and a user keep busy: random block sizes, random automation of every parameter, the switch
// flipped on and off, MIDI controllers into learned mappings that an editor stand-in keeps
// re-learning. The audio runs on a thread of its own while the main thread is the message thread,
// as in a host. Checks every output sample, the allocations inside processBlock, the memory over
// the run, and the tail afterwards. Exit status 0 when every check held, 1 otherwise.
#include "HeapProbe.h"
#include "TestSignal.h"

#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int largestBlock = 4096;

// The output saturator cannot exceed 0.556: the drive table's last entry through the shape curve,
// divided by the drive and times the make-up, gives 0.552 before the correction biquads, whose
// impulse responses sum in magnitude to 1.0063 at every rate from 22.05 to 192 kHz. So the engine's
// output stays below this, and the processor's below outputGain * max(this, inputGain * |in|) + |in|.
constexpr float engineOutputLimit = 0.6f;
constexpr juce::int64 gainRampSamples = juce::int64(PMVorrelAudioProcessor::gainRampSeconds * sampleRate);

// Silence in, the output saturator's alternating offset out: +-1e-15, its sign flipping every sample.
// On top of it sits a held remainder: the saturator's side-chain low cut has its pole and its zero
// both at Nyquist, so that mode neither decays nor grows and keeps what rounding fed it while the
// signal was loud (measured from 1e-16 to 2e-14 after runs of 25 s to an hour), and the asymmetric
// drive turns part of it into a constant. It can add to the offset or cancel most of it. So the
// tail counts as settled once each channel repeats every two samples, nothing left changing by more
// than a thousandth of the offset, at a level below -240 dBFS.
constexpr float silenceOffset = 1.0e-15f;
constexpr float steadyTolerance = 1.0e-3f * silenceOffset;
constexpr float settledLimit = 1.0e-12f;

constexpr double warmUpShare = 0.1; // the first tenth of the run: buffers, caches, lazily built state
constexpr double stretchShare = 0.1;
constexpr double minimumStretchSeconds = 1.0;
// Heap and resident set may differ this much between the first and the last stretch. Measured over
// runs of ten minutes and an hour: the heap the same to the kilobyte, the resident set within 70 KB
// (the message thread's own traffic comes and goes by a few pages). A leak of 256 bytes per value
// the learn timer applies already shows as 0.7 MB in two minutes.
constexpr std::size_t allowedHeapGrowth = 256 * 1024;
constexpr std::size_t allowedResidentGrowth = 2 * 1024 * 1024;

constexpr double exciteSeconds = 2.0;
// The longest reverb rings for about 25 s of T60 at first and slower later: from a loud burst it
// takes about 300 s of silence to reach the offset's level, and the float tank flushes later still.
constexpr double longestTailSeconds = 1200.0;
constexpr double settledSeconds = 2.0; // the tail must stay steady this long to count as settled
constexpr double offSeconds = 1.0;
constexpr double onOffRampSeconds = 0.012; // the processor's crossfade between on and off

// Controllers and channels the MIDI traffic uses; more pairs than learnable parameters, so some
// messages always go nowhere.
constexpr int controllerPool[]{1, 2, 7, 10, 11, 16, 17, 18, 19, 21, 64, 71, 74, 91, 93, 120, 127};
constexpr int channelPool[]{1, 2, 10, 16};
constexpr int numPairs = static_cast<int>(std::size(controllerPool) * std::size(channelPool));

struct Pair
{
    int controller, channel;
};

Pair pairAt(int pairIndex)
{
    const auto index = static_cast<std::size_t>(pairIndex);
    return {controllerPool[index % std::size(controllerPool)],
            channelPool[index / std::size(controllerPool)]};
}

struct Options
{
    double seconds = 30.0;
    juce::int64 seed = 1;
};

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        if (i + 1 >= argc || (name != "--seconds" && name != "--seed"))
            return std::nullopt;
        const juce::String value{argv[++i]};
        if (name == "--seconds")
        {
            options.seconds = value.getDoubleValue();
            if (!(options.seconds >= 1.0 && options.seconds <= 86400.0))
                return std::nullopt;
        }
        else
        {
            if (!value.containsOnly("0123456789"))
                return std::nullopt;
            options.seed = value.getLargeIntValue();
        }
    }
    return options;
}

double megabytes(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The highest normalised value a parameter held, whichever thread set it, since it last rested.
// processBlock reads its gains once per block and moves to each new value over its ramp, so a
// block may still hear any value set since the gain last stood still for a whole ramp.
class HighestValue : private juce::AudioProcessorParameter::Listener
{
public:
    HighestValue(juce::RangedAudioParameter& p, juce::int64 rampSamples)
        : parameter(p)
        , ramp(rampSamples)
    {
        parameter.addListener(this);
    }
    ~HighestValue() override { parameter.removeListener(this); }

    // Before the block that starts at the given position: a change since the last call reaches
    // the processor with this block at the latest.
    void arm(juce::int64 position) noexcept
    {
        if (changed.exchange(false))
            lastChange = position;
        if (position - lastChange > ramp)
            highest.store(parameter.getValue());
        raise(parameter.getValue()); // a change that landed between the two reads
    }

    float plain() const noexcept { return parameter.convertFrom0to1(highest.load()); }

private:
    void parameterValueChanged(int, float newValue) override
    {
        changed.store(true);
        raise(newValue);
    }
    void parameterGestureChanged(int, bool) override {}

    void raise(float value) noexcept
    {
        for (auto current = highest.load();
             value > current && !highest.compare_exchange_weak(current, value);)
        {
        }
    }

    juce::RangedAudioParameter& parameter;
    const juce::int64 ramp;
    juce::int64 lastChange = 0;
    std::atomic<bool> changed{false};
    std::atomic<float> highest{0.0f};
};

// What the user does in the editor: every so often "MIDI Learn...", then a click on a control once
// a controller has been captured; now and then "Clear All MIDI Mappings". Message thread.
class EditorStandIn : private juce::Timer
{
public:
    static constexpr int intervalMs = 20;

    EditorStandIn(MidiLearnManager& managerToUse, juce::int64 seed)
        : manager(managerToUse)
        , random(seed)
    {
        startTimer(intervalMs);
    }

    void stop()
    {
        stopTimer();
        manager.stopLearning();
    }

    int relearned = 0, cleared = 0;

private:
    void timerCallback() override
    {
        switch (manager.getLearnState())
        {
            case LearnState::AwaitingParameter:
                manager.assignLearnedController(
                    parameterIDs[static_cast<std::size_t>(1 + random.nextInt(numParameters - 1))]);
                manager.stopLearning();
                ++relearned;
                break;
            case LearnState::AwaitingController:
                if (++waited > 25)
                    manager.stopLearning();
                break;
            case LearnState::Idle:
            case LearnState::Mapped:
                waited = 0;
                if (random.nextInt(400) == 0)
                {
                    manager.clearAllMappings();
                    ++cleared;
                }
                else if (random.nextInt(4) == 0)
                {
                    manager.startLearning();
                }
                break;
        }
    }

    MidiLearnManager& manager;
    juce::Random random;
    int waited = 0;
};

// Counts the parameter changes made on the message thread: the MIDI-learned values the manager's
// timer applies (nothing else sets parameters there during the run).
class MessageThreadChanges : private juce::AudioProcessorParameter::Listener
{
public:
    explicit MessageThreadChanges(PMVorrelAudioProcessor& p)
        : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }
    ~MessageThreadChanges() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }

    std::atomic<long long> count{0};

private:
    void parameterValueChanged(int, float) override
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            ++count;
    }
    void parameterGestureChanged(int, bool) override {}

    PMVorrelAudioProcessor& processor;
};

struct MemorySample
{
    double seconds;
    std::size_t heap, resident;
};

struct Figures
{
    double secondsRendered = 0.0, wallSeconds = 0.0;
    long long blocks = 0, smallestBlock = largestBlock, largestBlockSeen = 0;
    long long parameterChanges = 0, switches = 0, controllerMessages = 0;
    long long allocationsInProcess = 0, allocationsInAutomation = 0;
    float outputPeak = 0.0f, inputPeak = 0.0f, largestShareOfBound = 0.0f;
    std::vector<MemorySample> memory;
    double tailBelowLimit = -1.0, tailSteady = -1.0;
    std::vector<std::pair<float, float>> tailLevels; // per channel, the two values it alternates between
    int offRampSamples = 0;
    long long offNonZero = 0;
};

// The host's audio thread: renders, checks, then rings out the tail.
class AudioThread
{
public:
    AudioThread(PMVorrelAudioProcessor& p, EditorStandIn& e, const Options& o)
        : processor(p)
        , editor(e)
        , options(o)
        , random(o.seed)
        , signal(sampleRate, o.seed + 1)
        , inputWatch(*p.apvts.getParameter(ParamID::input), gainRampSamples)
        , outputWatch(*p.apvts.getParameter(ParamID::output), gainRampSamples)
    {
        buffer.setSize(numChannels, largestBlock);
        midi.ensureSize(64 * 1024);
        figures.memory.reserve(static_cast<std::size_t>(options.seconds) + 2);
    }

    void run()
    {
        renderRandomRun();
        if (failure.isEmpty())
            ringOutTail();
        if (failure.isEmpty())
            switchOff();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    Figures figures;
    juce::String failure;

private:
    using Clock = std::chrono::steady_clock;

    void fail(const juce::String& message)
    {
        if (failure.isEmpty())
            failure = juce::String(static_cast<double>(position) / sampleRate, 3) + " s into the run: " + message;
    }

    juce::RangedAudioParameter& parameter(const char* id) { return *processor.apvts.getParameter(id); }

    int nextBlockSize()
    {
        // Half uniform, half spread evenly over the octaves, so tiny and odd blocks come up often.
        if (random.nextBool())
            return 1 + random.nextInt(largestBlock);
        const auto size = std::exp(random.nextDouble() * std::log(static_cast<double>(largestBlock)));
        return std::clamp(static_cast<int>(size), 1, largestBlock);
    }

    // Host automation on the audio thread before the block, as a plug-in wrapper delivers it.
    void automate(int numSamples)
    {
        const soak::ScopedAllocationCount counted;
        const auto before = soak::countedAllocations();
        for (int index = 1; index < numParameters; ++index)
        {
            if (random.nextInt(50) != 0)
                continue;
            const auto pick = random.nextInt(10);
            const float value = pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat();
            parameter(parameterIDs[static_cast<std::size_t>(index)]).setValueNotifyingHost(value);
            ++figures.parameterChanges;
        }
        // On average one switch every two seconds.
        if (random.nextDouble() < numSamples / (2.0 * sampleRate))
        {
            auto& on = parameter(ParamID::on);
            on.setValueNotifyingHost(on.getValue() < 0.5f ? 1.0f : 0.0f);
            ++figures.switches;
        }
        figures.allocationsInAutomation += soak::countedAllocations() - before;
    }

    void fillMidi(int numSamples)
    {
        midi.clear();
        const auto kind = random.nextInt(20);
        const int count = kind == 0  ? 64 + random.nextInt(600) // more than the learn queue holds
                          : kind < 6 ? 4 + random.nextInt(13)
                                     : random.nextInt(4);
        for (int e = 0; e < count; ++e)
        {
            const int time = random.nextInt(numSamples);
            const auto pair = pairAt(random.nextInt(numPairs));
            const auto status = static_cast<juce::uint8>(pair.channel - 1);
            if (random.nextInt(7) == 0)
            {
                // Notes, pitch bend and program changes pass by the learn scan untouched.
                static constexpr juce::uint8 others[]{0x90, 0x80, 0xe0, 0xc0};
                const juce::uint8 bytes[]{static_cast<juce::uint8>(others[random.nextInt(4)] | status),
                                          static_cast<juce::uint8>(random.nextInt(128)),
                                          static_cast<juce::uint8>(random.nextInt(128))};
                midi.addEvent(bytes, (bytes[0] & 0xf0) == 0xc0 ? 2 : 3, time);
                continue;
            }
            const auto pick = random.nextInt(10);
            const int value = pick == 0 ? 0 : pick == 1 ? 127 : random.nextInt(128);
            const juce::uint8 bytes[]{static_cast<juce::uint8>(0xb0 | status),
                                      static_cast<juce::uint8>(pair.controller),
                                      static_cast<juce::uint8>(value)};
            midi.addEvent(bytes, 3, time);
            ++figures.controllerMessages;
        }
    }

    static float peakOf(const juce::AudioBuffer<float>& block)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                peak = std::max(peak, std::abs(block.getSample(ch, i)));
        return peak;
    }

    // Runs the first `numSamples` of `buffer` through the processor, counting what it allocates.
    juce::AudioBuffer<float> renderBlock(int numSamples)
    {
        juce::AudioBuffer<float> block{buffer.getArrayOfWritePointers(), numChannels, numSamples};
        {
            const soak::ScopedAllocationCount counted;
            const auto before = soak::countedAllocations();
            processor.processBlock(block, midi);
            figures.allocationsInProcess += soak::countedAllocations() - before;
        }
        return block;
    }

    static juce::String where(int channel, int sample, int numSamples)
    {
        return " (channel " + juce::String(channel) + ", sample " + juce::String(sample) + " of a block of " +
               juce::String(numSamples) + ")";
    }

    // Every sample finite and normal (or zero); false after reporting the first that is not.
    bool checkFinite(const juce::AudioBuffer<float>& block)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const float v = block.getSample(ch, i);
                if (!std::isfinite(v))
                    return fail("non-finite output " + juce::String(v) + where(ch, i, block.getNumSamples())),
                           false;
                if (std::fpclassify(v) == FP_SUBNORMAL)
                    return fail("subnormal output " + juce::String(v, 50) +
                                where(ch, i, block.getNumSamples())),
                           false;
            }
        return true;
    }

    void checkBounded(const juce::AudioBuffer<float>& block, float inputPeak)
    {
        // The gains processBlock may have read: the highest each held while the block was set up
        // and run. The gain 10^(dB / 20) overstates the 0 that -24 dB gives, which is harmless.
        const auto inputGain = juce::Decibels::decibelsToGain(inputWatch.plain(), -1000.0f);
        const auto outputGain = juce::Decibels::decibelsToGain(outputWatch.plain(), -1000.0f);
        const float bound =
            (outputGain * std::max(engineOutputLimit, inputGain * inputPeak) + inputPeak) * 1.0001f;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const float v = std::abs(block.getSample(ch, i));
                if (v > bound)
                    return fail("output " + juce::String(block.getSample(ch, i)) + " beyond its bound " +
                                juce::String(bound) + " for an input peak of " + juce::String(inputPeak) +
                                ", input gain " + juce::String(inputGain) + ", output gain " +
                                juce::String(outputGain) + where(ch, i, block.getNumSamples()));
                figures.outputPeak = std::max(figures.outputPeak, v);
                figures.largestShareOfBound = std::max(figures.largestShareOfBound, v / bound);
            }
    }

    void renderRandomRun()
    {
        const auto total = static_cast<juce::int64>(options.seconds * sampleRate);
        const auto started = Clock::now();
        juce::int64 nextMemorySample = 0;

        while (position < total && failure.isEmpty())
        {
            const int n = static_cast<int>(std::min<juce::int64>(nextBlockSize(), total - position));
            figures.smallestBlock = std::min<long long>(figures.smallestBlock, n);
            figures.largestBlockSeen = std::max<long long>(figures.largestBlockSeen, n);

            signal.fill(buffer.getWritePointer(0), buffer.getWritePointer(1), n);
            const float inputPeak = peakOf({buffer.getArrayOfWritePointers(), numChannels, n});
            figures.inputPeak = std::max(figures.inputPeak, inputPeak);

            automate(n);
            fillMidi(n);
            inputWatch.arm(position);
            outputWatch.arm(position);
            const auto block = renderBlock(n);
            ++figures.blocks;
            if (checkFinite(block))
                checkBounded(block, inputPeak);
            position += n;

            if (position >= nextMemorySample)
            {
                figures.memory.push_back({static_cast<double>(position) / sampleRate, soak::heapInUse(), soak::residentBytes()});
                nextMemorySample += static_cast<juce::int64>(sampleRate);
            }
        }

        figures.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        figures.secondsRendered = static_cast<double>(position) / sampleRate;
    }

    // Runs `work` on the message thread and waits for it.
    static bool onMessageThread(std::function<void()> work)
    {
        // Shared, so a call that comes too late still finds its event.
        const auto done = std::make_shared<juce::WaitableEvent>();
        juce::MessageManager::callAsync(
            [work = std::move(work), done]
            {
                work();
                done->signal();
            });
        return done->wait(10000);
    }

    // The longest tail there is: the longest reverb, no damping, all wet, after a loud burst.
    void ringOutTail()
    {
        // No more learning, no more mappings; then wait out the values still queued for the
        // manager's 16 ms timer, so none lands on the settings below.
        if (!onMessageThread(
                [this]
                {
                    editor.stop();
                    processor.midiLearnManager.clearAllMappings();
                }))
            return fail("the message thread did not answer");
        midi.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        struct Setting
        {
            const char* id;
            float plain;
        };
        const Setting tail[]{{ParamID::on, 1.0f},     {ParamID::input, 0.0f},     {ParamID::mix, 100.0f},
                             {ParamID::output, 0.0f}, {ParamID::spaceMode, 5.0f}, {ParamID::damp, 0.0f},
                             {ParamID::wet, 100.0f},  {ParamID::preDelay, 250.0f}};
        for (const auto* id : parameterIDs)
            parameter(id).setValueNotifyingHost(parameter(id).getDefaultValue());
        for (const auto& setting : tail)
            parameter(setting.id).setValueNotifyingHost(parameter(setting.id).convertTo0to1(setting.plain));
        for (const auto& setting : tail)
            if (processor.apvts.getRawParameterValue(setting.id)->load() != setting.plain)
                return fail(juce::String("the tail setting of ") + setting.id + " did not hold");

        constexpr int tailBlock = 512;
        juce::Random noise{options.seed + 2};
        for (juce::int64 done = 0; done < static_cast<juce::int64>(exciteSeconds * sampleRate);
             done += tailBlock)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < tailBlock; ++i)
                    buffer.setSample(ch, i, 0.5f * (noise.nextFloat() * 2.0f - 1.0f));
            if (!checkFinite(renderBlock(tailBlock)))
                return;
            position += tailBlock;
        }

        // Silence until the output has been steady for a while.
        const auto limit = static_cast<juce::int64>(longestTailSeconds * sampleRate);
        const auto settled = static_cast<juce::int64>(settledSeconds * sampleRate);
        juce::int64 silence = 0, lastAboveLimit = -1, lastUnsteady = -1;
        std::array<std::array<float, 2>, numChannels> previous{}; // [channel][one, two samples back]
        while (silence < limit && silence - lastUnsteady <= settled)
        {
            buffer.clear();
            const auto block = renderBlock(tailBlock);
            if (!checkFinite(block))
                return;
            for (int i = 0; i < tailBlock; ++i, ++silence)
                for (std::size_t ch = 0; ch < numChannels; ++ch)
                {
                    const float v = block.getSample(static_cast<int>(ch), i);
                    auto& [one, two] = previous[ch];
                    if (std::abs(v) > settledLimit)
                        lastAboveLimit = silence;
                    if (std::abs(v - two) > steadyTolerance)
                        lastUnsteady = silence;
                    two = std::exchange(one, v);
                }
            position += tailBlock;
        }

        figures.tailBelowLimit = static_cast<double>(lastAboveLimit + 1) / sampleRate;
        if (silence - lastUnsteady <= settled)
            return fail("the tail was still changing after " + juce::String(static_cast<double>(silence) / sampleRate) +
                        " s of silence");
        figures.tailSteady = static_cast<double>(lastUnsteady + 1) / sampleRate;
        for (const auto& [one, two] : previous)
        {
            figures.tailLevels.push_back({two, one});
            if (std::max(std::abs(one), std::abs(two)) > settledLimit)
                return fail("the tail settled at " + juce::String(std::max(std::abs(one), std::abs(two))) +
                            ", above " + juce::String(settledLimit));
        }
    }

    // Switched off, silence in gives exact silence out once the crossfade has run.
    void switchOff()
    {
        parameter(ParamID::on).setValueNotifyingHost(0.0f);
        figures.offRampSamples = static_cast<int>(std::floor(sampleRate * onOffRampSeconds));
        constexpr int offBlock = 512;
        for (juce::int64 done = 0; done < static_cast<juce::int64>(offSeconds * sampleRate); done += offBlock)
        {
            buffer.clear();
            const auto block = renderBlock(offBlock);
            if (!checkFinite(block))
                return;
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < offBlock; ++i)
                    if (done + i >= figures.offRampSamples && block.getSample(ch, i) != 0.0f)
                        ++figures.offNonZero;
            position += offBlock;
        }
        if (figures.offNonZero > 0)
            fail(juce::String(figures.offNonZero) +
                 " samples were not silent with the processor switched off");
    }

    PMVorrelAudioProcessor& processor;
    EditorStandIn& editor;
    const Options options;
    juce::Random random;
    soak::TestSignal signal;
    HighestValue inputWatch, outputWatch;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 position = 0;
};

// Maps each learnable parameter to its own controller and channel, the way the editor does it:
// "MIDI Learn...", a controller arrives on the audio thread, the manager's timer takes it, a click
// on the control assigns it. Here, before the audio starts, the capture is handed in directly.
int learnEveryParameter(MidiLearnManager& manager, juce::Random& random)
{
    std::vector<int> pairs(numPairs);
    for (int i = 0; i < numPairs; ++i)
        pairs[static_cast<std::size_t>(i)] = i;
    for (int i = numPairs - 1; i > 0; --i)
        std::swap(pairs[static_cast<std::size_t>(i)], pairs[static_cast<std::size_t>(random.nextInt(i + 1))]);

    for (int index = 1; index < numParameters; ++index)
    {
        const auto pair = pairAt(pairs[static_cast<std::size_t>(index)]);
        juce::MidiBuffer capture;
        capture.addEvent(juce::MidiMessage::controllerEvent(pair.channel, pair.controller, 64), 0);
        manager.startLearning();
        manager.processMidi(capture);
        manager.timerCallback();
        manager.assignLearnedController(parameterIDs[static_cast<std::size_t>(index)]);
        manager.stopLearning();
    }
    return static_cast<int>(manager.getMappings().size());
}

// Heap and resident set at most `allowed` higher in the last stretch than in the first after warm-up.
juce::String memoryGrowth(const std::vector<MemorySample>& memory, double seconds, std::size_t& firstHeap,
                          std::size_t& lastHeap, std::size_t& firstResident, std::size_t& lastResident)
{
    const double warmUp = std::max(minimumStretchSeconds, seconds * warmUpShare);
    const double stretch = std::max(minimumStretchSeconds, seconds * stretchShare);
    firstHeap = lastHeap = firstResident = lastResident = 0;
    for (const auto& sample : memory)
    {
        if (sample.seconds >= warmUp && sample.seconds <= warmUp + stretch)
        {
            firstHeap = std::max(firstHeap, sample.heap);
            firstResident = std::max(firstResident, sample.resident);
        }
        if (sample.seconds >= seconds - stretch)
        {
            lastHeap = std::max(lastHeap, sample.heap);
            lastResident = std::max(lastResident, sample.resident);
        }
    }
    if (firstResident == 0 || lastResident == 0)
        return "too few memory samples: run at least " + juce::String(3 * minimumStretchSeconds) + " s";
    if (lastHeap > firstHeap + allowedHeapGrowth)
        return "the heap grew by " + juce::String(megabytes(lastHeap - firstHeap), 3) + " MB over the run";
    if (lastResident > firstResident + allowedResidentGrowth)
        return "the resident set grew by " + juce::String(megabytes(lastResident - firstResident), 3) +
               " MB over the run";
    return {};
}
} // namespace

int main(int argc, char** argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options)
    {
        std::fprintf(stderr,
                     "usage: vorrel_soak [--seconds S] [--seed N]  (S from 1, default 30; N default 1)\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::String failure;
    Figures figures;
    int learned = 0, relearned = 0, cleared = 0;
    long long appliedFromMidi = 0;
    std::size_t heapAtStart = 0, residentAtStart = 0;
    {
        PMVorrelAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::stereo());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        if (!processor.setBusesLayout(layout))
        {
            std::fprintf(stderr, "soak: the processor refused a stereo layout\n");
            return 1;
        }
        processor.setRateAndBufferSizeDetails(sampleRate, largestBlock);
        processor.prepareToPlay(sampleRate, largestBlock);

        juce::Random setupRandom{options->seed + 3};
        learned = learnEveryParameter(processor.midiLearnManager, setupRandom);

        heapAtStart = soak::heapInUse();
        residentAtStart = soak::residentBytes();
        const MessageThreadChanges fromMidi{processor};
        EditorStandIn editor{processor.midiLearnManager, options->seed + 4};
        AudioThread audio{processor, editor, *options};
        std::thread audioThread{[&audio] { audio.run(); }};
        juce::MessageManager::getInstance()->runDispatchLoop();
        audioThread.join();
        editor.stop();

        failure = audio.failure;
        figures = audio.figures;
        relearned = editor.relearned;
        cleared = editor.cleared;
        appliedFromMidi = fromMidi.count.load();
        processor.releaseResources();
    }

    if (learned != numParameters - 1 && failure.isEmpty())
        failure = "learning set up " + juce::String(learned) + " mappings instead of " +
                  juce::String(numParameters - 1);
    if (soak::countsAllocations() && figures.allocationsInProcess != 0 && failure.isEmpty())
        failure =
            juce::String(figures.allocationsInProcess) + " allocations inside processBlock after prepare";

    std::size_t firstHeap = 0, lastHeap = 0, firstResident = 0, lastResident = 0;
    const auto growth = memoryGrowth(figures.memory, figures.secondsRendered, firstHeap, lastHeap,
                                     firstResident, lastResident);
    if (growth.isNotEmpty() && failure.isEmpty() && soak::countsAllocations())
        failure = growth;

    std::printf("soak: seed %lld, %.0f Hz stereo, %.1f s of audio in %.2f s (%.1fx real time)\n",
                static_cast<long long>(options->seed), sampleRate, figures.secondsRendered,
                figures.wallSeconds, figures.secondsRendered / std::max(figures.wallSeconds, 1.0e-9));
    std::printf("  %lld blocks of %lld to %lld samples; %lld parameter changes, %lld on/off switches\n",
                figures.blocks, figures.smallestBlock, figures.largestBlockSeen, figures.parameterChanges,
                figures.switches);
    std::printf(
        "  %lld controller messages into %d learned mappings, %lld values applied by the learn timer; "
        "%d re-learned, %d clears during the run\n",
        figures.controllerMessages, learned, appliedFromMidi, relearned, cleared);
    std::printf("  input peak %.3f, output peak %.3f, at most %.1f%% of the bound\n", figures.inputPeak,
                figures.outputPeak, 100.0 * figures.largestShareOfBound);
    if (soak::countsAllocations())
    {
        std::printf("  allocations after prepare: %lld inside processBlock, %lld in the automation calls\n",
                    figures.allocationsInProcess, figures.allocationsInAutomation);
        std::printf("  memory at the start: heap %.2f MB, resident %.2f MB; after warm-up: %.2f MB, %.2f MB; "
                    "at the end: %.2f MB, %.2f MB\n",
                    megabytes(heapAtStart), megabytes(residentAtStart), megabytes(firstHeap),
                    megabytes(firstResident), megabytes(lastHeap), megabytes(lastResident));
    }
    else
    {
        std::printf("  allocations and heap not counted: the sanitizers own the allocator in this build\n");
    }
    if (figures.tailSteady >= 0.0)
    {
        std::printf(
            "  tail (longest reverb, no damping, all wet, after %.0f s of noise): below %g after %.1f s of "
            "silence, steady after %.1f s, settled at",
            exciteSeconds, settledLimit, figures.tailBelowLimit, figures.tailSteady);
        const char* names[]{" left", ", right"};
        for (std::size_t ch = 0; ch < figures.tailLevels.size(); ++ch)
            std::printf("%s %.4g / %.4g", names[ch], figures.tailLevels[ch].first,
                        figures.tailLevels[ch].second);
        std::printf("\n");
    }
    if (figures.offRampSamples > 0)
        std::printf("  switched off: %lld non-zero samples after the %d-sample crossfade\n",
                    figures.offNonZero, figures.offRampSamples);

    if (failure.isNotEmpty())
    {
        std::printf("soak: FAILED: %s\n", failure.toRawUTF8());
        return 1;
    }
    std::printf("soak: passed\n");
    return 0;
}
