// Clicks of changes through the built VST3: every parameter in one step and as automation, many
// at once, a restored project, a learned controller and the host's bypass, each heard on a tone
// and measured against the plug-in's own on -> off crossfade in the same run.

#include "host/HostSupport.h"
#include "support/BurstMeasure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
struct Config
{
    double rate;
    int block;
};
constexpr Config configs[] = {{48000.0, 512}, {44100.0, 128}};

constexpr double rampSeconds = 0.5;
constexpr double sweepSeconds = 0.02;
// A new target mid-move comes at the first block boundary at least this far into the move: over a
// third of the way through Input's and Output's, where they move fastest.
constexpr double retargetSeconds = 0.01;
constexpr int sweepMessages = 20;
constexpr int learnedController = 74;
constexpr double allowanceDb = 3.0;

using host::applySettings;
using host::Setting;

enum class Move
{
    step,       // the host sets the new values between two blocks
    ramp,       // the host's automation, one step per block for half a second
    restore,    // the host restores a project with the new values
    controller, // a learned controller swept from 0 to 127 (the first setting names its parameter)
    retarget,   // one step, then another mid-move (to the settings in "then")
};

// The plug-in's own on/off crossfade, which every change is held to. Its figure swings by some
// 5 dB with where in the tone's cycle it falls, and its two directions differ as much, so the
// host's bypass, whose crossfade is the same, is held to the switch in its own direction.
enum class Yardstick
{
    switchedOff,
    switchedOn,
};

struct BurstCase
{
    const char* id;
    const char* label;
    Move move;
    std::vector<Setting> from; // set at the start, long before the change
    std::vector<Setting> to;
    Yardstick yardstick = Yardstick::switchedOff;
    std::vector<Setting> then = {}; // a re-target's second step

    // The settings in force at the end.
    const std::vector<Setting>& last() const { return move == Move::retarget ? then : to; }
};

const BurstCase switchCases[] = {
    {"OnSwitchedOff", "On on -> off (the yardstick)", Move::step, {}, {{"On", "Off"}}},
    {"OnSwitchedOn", "On off -> on", Move::step, {{"On", "Off"}}, {{"On", "On"}}},
};

// The settings a preset load changes at once.
const std::vector<Setting> elevenBefore{
    {"Input", "6"},        {"Mix", "100"},         {"Output", "0"}, {"Waves Mode", "Deep"},
    {"Waves Depth", "50"}, {"Waves Spread", "50"}, {"Depth", "80"}, {"Slope", "12 dB/oct"},
    {"Pre-Delay", "0"},    {"Tone", "40"},         {"Wet", "35"},
};
const std::vector<Setting> elevenAfter{
    {"Input", "-12"},        {"Mix", "0"},           {"Output", "12"},
    {"Waves Mode", "Light"}, {"Waves Depth", "100"}, {"Waves Spread", "100"},
    {"Depth", "10"},         {"Slope", "48 dB/oct"}, {"Pre-Delay", "120"},
    {"Tone", "-100"},        {"Wet", "100"},
};

std::vector<BurstCase> burstCases()
{
    // One parameter across its range (choices between their first and last entries).
    struct Span
    {
        const char* id;
        const char* name;
        const char* from;
        const char* to;
        const char* unit;
        bool ramped = true; // a choice ramps through its entries one way only
    };
    const Span spans[] = {
        {"Input", "Input", "6", "-12", " dB"},
        {"Mix", "Mix", "100", "0", " %"},
        {"Output", "Output", "0", "12", " dB"},
        {"WavesModeDeepToLight", "Waves Mode", "Deep", "Light", ""},
        {"WavesModeLightToDeep", "Waves Mode", "Light", "Deep", "", false},
        {"WavesRate", "Waves Rate", "0.01", "20", " Hz"},
        {"WavesDepth", "Waves Depth", "50", "100", " %"},
        {"WavesFeedback", "Waves Feedback", "0", "100", " %"},
        {"WavesSpread", "Waves Spread", "50", "100", " %"},
        {"Depth", "Depth", "80", "10", " %"},
        {"Resonance", "Resonance", "0", "100", " %"},
        {"SlopeUp", "Slope", "12 dB/oct", "48 dB/oct", ""},
        {"SlopeDown", "Slope", "48 dB/oct", "12 dB/oct", "", false},
        {"LfoShapeSineToRandom", "LFO Shape", "Sine", "Random", ""},
        {"LfoShapeRandomToSine", "LFO Shape", "Random", "Sine", "", false},
        {"LfoRate", "LFO Rate", "0.01", "20", " Hz"},
        {"LfoDepth", "LFO Depth", "0", "100", " %"},
        {"ReverbModeShortToExtraLong", "Reverb Mode", "Short", "Extra Long", ""},
        {"ReverbModeExtraLongToShort", "Reverb Mode", "Extra Long", "Short", "", false},
        {"PreDelay", "Pre-Delay", "0", "120", " ms"},
        {"Damp", "Damp", "0", "100", " %"},
        {"Tone", "Tone", "40", "-100", " %"},
        {"Wet", "Wet", "35", "100", " %"},
    };
    // Automation over the ranges where the zipper of block-rate steps was loudest.
    const std::map<std::string, std::pair<const char*, const char*>> rampRanges{
        {"Output", {"-6", "0"}},
        {"Mix", {"50", "100"}},
        {"Wet", {"20", "50"}},
        {"Waves Depth", {"20", "60"}}};

    // Labels live as long as the cases: gtest keeps the parameters for the whole run.
    static std::vector<std::string> labels;
    labels.reserve(2 * std::size(spans) + 8);
    const auto label = [](std::string text) { return labels.emplace_back(std::move(text)).c_str(); };

    std::vector<BurstCase> cases;
    for (const auto& s : spans)
        cases.push_back({s.id,
                         label(std::string(s.name) + " " + s.from + " -> " + s.to + s.unit),
                         Move::step,
                         {{s.name, s.from}},
                         {{s.name, s.to}}});

    static std::vector<std::string> rampIds;
    rampIds.reserve(std::size(spans));
    for (const auto& s : spans)
    {
        if (!s.ramped)
            continue;
        const auto range = rampRanges.find(s.name);
        const char* from = range != rampRanges.end() ? range->second.first : s.from;
        const char* to = range != rampRanges.end() ? range->second.second : s.to;
        cases.push_back({rampIds.emplace_back(std::string(s.id) + "Ramp").c_str(),
                         label(std::string(s.name) + " " + from + " -> " + to + s.unit + ", 0.5 s ramp"),
                         Move::ramp,
                         {{s.name, from}},
                         {{s.name, to}}});
    }

    // A new target while a move is under way: on in the same direction, and back the other way.
    for (const auto& [id, text, then] : {std::tuple{"OutputRetargetedOnward", "re-targeted to 8 dB", "8"},
                                         std::tuple{"OutputRetargetedBack", "back to 0 dB", "0"}})
        cases.push_back({id,
                         label(std::string("Output 0 -> 12 dB, ") + text + " mid-move"),
                         Move::retarget,
                         {{"Output", "0"}},
                         {{"Output", "12"}},
                         Yardstick::switchedOff,
                         {{"Output", then}}});
    cases.push_back({"ElevenAtOnce", "eleven parameters at once", Move::step, elevenBefore, elevenAfter});
    cases.push_back(
        {"StateRestored", "setStateInformation of those eleven", Move::restore, elevenBefore, elevenAfter});
    cases.push_back({"ControllerOnMix",
                     "learned controller on Mix, 0 -> 127 in 20 ms",
                     Move::controller,
                     {{"Mix", "0"}},
                     {}});
    cases.push_back({"ControllerOnDepth",
                     "learned controller on Depth, 0 -> 127 in 20 ms",
                     Move::controller,
                     {{"Depth", "0"}},
                     {}});
    // A change of quality crossfades from one sound to the other, their latencies apart.
    cases.push_back(
        {"QualityStandardToHigh", "Quality Standard -> High", Move::step, {}, {{"Quality", "High"}}});
    cases.push_back({"QualityHighToStandard",
                     "Quality High -> Standard",
                     Move::step,
                     {{"Quality", "High"}},
                     {{"Quality", "Standard"}}});
    cases.push_back({"HostBypassEngaged", "host bypass engaged", Move::step, {}, {{"Bypass", "On"}}});
    cases.push_back({"HostBypassReleased",
                     "host bypass released",
                     Move::step,
                     {{"Bypass", "On"}},
                     {{"Bypass", "Off"}},
                     Yardstick::switchedOn});
    return cases;
}

juce::MemoryBlock stateOf(juce::AudioProcessor& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    return state;
}

const char* parameterIdOf(const char* name)
{
    const std::map<std::string, const char*> ids{{"Mix", "mix"}, {"Depth", "depth"}};
    return ids.at(name);
}

struct Measured
{
    double burst = 0.0;
    testing_support::BurstParts parts;
    testing_support::BurstWindow window;
    bool arrived = false; // the new values were in force at the end
};

// Plays the tone through a fresh instance and makes the change one second in.
Measured measure(const BurstCase& c, const Config& config)
{
    auto plugin = host::loadPreparedOrThrow(config.rate, config.block);

    if (c.move == Move::controller)
        host::restoreLearnedController(*plugin, learnedController, 1, parameterIdOf(c.from[0].name));
    applySettings(*plugin, c.from);

    juce::MemoryBlock newState;
    if (c.move == Move::restore)
    {
        auto other = host::loadPreparedOrThrow(config.rate, config.block);
        applySettings(*other, c.to);
        newState = stateOf(*other);
    }

    auto audio = testing_support::burstTone(config.rate);
    const int total = audio.getNumSamples();
    const int change = testing_support::changeSample(config.rate, config.block);
    const int rampSteps = int(std::lround(rampSeconds * config.rate / config.block));
    const int pumpEnd = change + int(0.3 * config.rate);
    const int blockMs = juce::jmax(1, int(std::lround(1000.0 * config.block / config.rate)));
    int lastStep = change;

    std::vector<float> fromValues, toValues, lastValues;
    for (const auto& s : c.from)
        fromValues.push_back(host::normalisedValue(*plugin, s));
    for (const auto& s : c.to)
        toValues.push_back(host::normalisedValue(*plugin, s));
    for (const auto& s : c.last())
        lastValues.push_back(host::normalisedValue(*plugin, s));
    const int retarget = change + int(std::ceil(retargetSeconds * config.rate / config.block)) * config.block;

    auto* learned = c.move == Move::controller ? &host::parameterNamed(*plugin, c.from[0].name) : nullptr;
    float learnedValue = learned != nullptr ? learned->getValue() : 0.0f;

    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += config.block)
    {
        const int n = juce::jmin(config.block, total - start);
        midi.clear();
        switch (c.move)
        {
            case Move::step:
                if (start == change)
                    applySettings(*plugin, c.to);
                break;
            case Move::retarget:
                if (start == change)
                    applySettings(*plugin, c.to);
                if (start == retarget)
                {
                    applySettings(*plugin, c.then);
                    lastStep = start;
                }
                break;
            case Move::ramp:
                if (start >= change && start < change + rampSteps * config.block)
                {
                    const int step = (start - change) / config.block + 1;
                    for (std::size_t k = 0; k < c.to.size(); ++k)
                        host::parameterNamed(*plugin, c.to[k].name)
                            .setValueNotifyingHost(fromValues[k] + (toValues[k] - fromValues[k]) *
                                                                       float(step) / float(rampSteps));
                    lastStep = start;
                }
                break;
            case Move::restore:
                if (start == change)
                    plugin->setStateInformation(newState.getData(), int(newState.getSize()));
                break;
            case Move::controller:
                // One controller message a millisecond, as a fast hand on a hardware knob.
                for (int k = 0; k <= sweepMessages; ++k)
                {
                    const int at = change + int(std::lround(k * sweepSeconds / sweepMessages * config.rate));
                    if (at >= start && at < start + n)
                        midi.addEvent(juce::MidiMessage::controllerEvent(
                                          1, learnedController, int(std::lround(127.0 * k / sweepMessages))),
                                      at - start);
                }
                break;
        }

        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), 2, start, n);
        plugin->processBlock(view, midi);

        // The controller's values reach the parameter on the message thread; give it the time
        // the block would take in a host, and note the block that first hears the last value.
        if (learned != nullptr && start + n > change && start < pumpEnd)
        {
            host::pumpMessages(blockMs);
            if (learned->getValue() != learnedValue)
            {
                learnedValue = learned->getValue();
                lastStep = start + n;
            }
        }
    }

    Measured m;
    m.window = {change, lastStep};
    m.parts = testing_support::burstParts(audio, config.rate, m.window);
    m.burst = testing_support::relativeDb(m.parts.peak, m.parts.level);
    m.arrived = true;
    for (std::size_t k = 0; k < c.last().size(); ++k)
        m.arrived = m.arrived && std::abs(host::parameterNamed(*plugin, c.last()[k].name).getValue() -
                                          lastValues[k]) < 1.0e-4f;
    if (learned != nullptr)
        m.arrived = learned->getValue() == 1.0f;
    return m;
}

// What the new setting leaves above 5 kHz by itself: the same window of an instance that held the
// new values from the start, against the change's level. For automation, the loudest of the values
// it passes at each quarter of its way (a choice passes its entries in between).
double restingDb(const BurstCase& c, const Config& config, const Measured& change)
{
    const auto restingAt = [&](float share)
    {
        auto plugin = host::loadPreparedOrThrow(config.rate, config.block);
        applySettings(*plugin, c.from);
        std::vector<float> fromValues;
        for (const auto& s : c.last())
            fromValues.push_back(host::parameterNamed(*plugin, s.name).getValue());
        applySettings(*plugin, c.last());
        for (std::size_t k = 0; k < c.last().size(); ++k)
        {
            auto& parameter = host::parameterNamed(*plugin, c.last()[k].name);
            parameter.setValueNotifyingHost(fromValues[k] + (parameter.getValue() - fromValues[k]) * share);
        }
        if (c.move == Move::controller)
            host::parameterNamed(*plugin, c.from[0].name).setValueNotifyingHost(1.0f);

        auto audio = testing_support::burstTone(config.rate);
        host::processBlocks(*plugin, audio, config.block);
        const auto resting = testing_support::burstParts(audio, config.rate, change.window);
        return testing_support::relativeDb(resting.peak, change.parts.level);
    };
    if (c.move != Move::ramp)
        return restingAt(1.0f);
    double loudest = -std::numeric_limits<double>::infinity();
    for (const float share : {0.25f, 0.5f, 0.75f, 1.0f})
        loudest = std::max(loudest, restingAt(share));
    return loudest;
}

// The on/off switch of each configuration and direction, measured once per run.
double yardstickDb(const Config& config, Yardstick direction)
{
    static std::map<std::tuple<double, int, Yardstick>, double> measured;
    const auto key = std::tuple{config.rate, config.block, direction};
    if (measured.count(key) == 0)
        measured[key] = measure(switchCases[int(direction)], config).burst;
    return measured[key];
}

void PrintTo(const BurstCase& c, std::ostream* os)
{
    *os << c.label;
}

class ChangeBursts : public testing::TestWithParam<BurstCase>
{
};
} // namespace

// One row of the table a run prints: the burst and what it is held to, in dB, for each
// configuration: the switch's burst, or (marked "r") the new setting's own at rest where that is
// louder.
TEST_P(ChangeBursts, ClickNoMoreThanTheOnSwitch)
{
    const auto& c = GetParam();
    static bool headerPrinted = false;
    if (!std::exchange(headerPrinted, true))
    {
        std::printf("%-52s |  48 kHz / 512   |  44.1 kHz / 128  (burst / held to, dB)\n", "change");
        for (const auto direction : {Yardstick::switchedOff, Yardstick::switchedOn})
            std::printf("%-52s |  %6.1f         |  %6.1f\n", switchCases[int(direction)].label,
                        yardstickDb(configs[0], direction), yardstickDb(configs[1], direction));
    }

    std::string row;
    for (const auto& config : configs)
    {
        SCOPED_TRACE(std::to_string(int(config.rate)) + " Hz, blocks of " + std::to_string(config.block));
        const double switchDb = yardstickDb(config, c.yardstick);
        const auto m = measure(c, config);
        const double restDb = restingDb(c, config, m);
        const double heldTo = std::max(switchDb, restDb);
        EXPECT_TRUE(m.arrived) << "the change did not take effect";
        EXPECT_LE(m.burst, heldTo + allowanceDb)
            << c.label << " (switch " << switchDb << " dB, at rest " << restDb << " dB)";
        char cell[40];
        std::snprintf(cell, sizeof cell, " | %6.1f / %5.1f%s", m.burst, heldTo,
                      restDb > switchDb ? " r" : "  ");
        row += cell;
    }
    std::printf("%-52s%s\n", c.label, row.c_str());
}

INSTANTIATE_TEST_SUITE_P(Vst3, ChangeBursts, testing::ValuesIn(burstCases()),
                         [](const testing::TestParamInfo<BurstCase>& testInfo)
                         { return std::string(testInfo.param.id); });
