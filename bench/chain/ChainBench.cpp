// Side by side in one process: Vorrel against the open three-plug-in chain that does the same job
// (a resonant filter, a plate reverb and a saturator, each at its own defaults). Both sides are
// hosted the same way, through JUCE's LV2 hosting (Vorrel's bundle from the build tree), on one
// thread at 48 kHz stereo in blocks of 512, and get the same pink noise. Rounds alternate between
// the two sides; each run reports the medians of its rounds in ns per stereo frame and their ratio
// (Vorrel / chain), for Vorrel at its heaviest setting and at its defaults (the Time column is one
// round of both sides), and a summary of the five runs at the end. A chain member that is not
// installed is named, and Vorrel is measured alone.
//
//   taskset -c 2 build/bench/chain/vorrel_chain_bench

#include "Lv2Plugins.h"
#include "PinkNoise.h"
#include "VorrelSettings.h"
#include "plugin/ParameterIDs.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>

namespace chainbench
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int channels = 2;
constexpr int blocksPerRound = 32; // about a third of a second of audio
constexpr int framesPerRound = blocksPerRound * blockSize;
constexpr int inputBlocks = 750; // 8 s of input, played in a loop
constexpr int inputFrames = inputBlocks * blockSize;
constexpr int warmUpBlocks = 188; // 2 s: the reverbs' tails are full before timing starts
constexpr float inputPeak = 0.5f;
constexpr float silence = 1.0e-4f; // -80 dBFS
constexpr int runCount = 5;

struct ChainMember
{
    const char* name;
    const char* uri;
    const char* package;
    const char* counter;
};

constexpr std::array<ChainMember, 3> openChain{{
    {"Calf Filter", "http://calf.sourceforge.net/plugins/Filter", "calf-plugins", "filter"},
    {"Dragonfly Plate Reverb", "urn:dragonfly:plate", "dragonfly-reverb-lv2", "plate"},
    {"Calf Saturator", "http://calf.sourceforge.net/plugins/Saturator", "calf-plugins", "saturator"},
}};

// The costliest corner of every parameter that changes the cost.
constexpr std::array<Setting, 5> heaviestSettings{{
    {ParamID::slope, 2.0f}, // "48 dB/oct"
    {ParamID::resonance, 100.0f},
    {ParamID::wavesFeedback, 100.0f},
    {ParamID::wavesSpread, 100.0f},
    {ParamID::spaceMode, 5.0f}, // "Extra Long"
}};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Plug-ins in series, each one's time kept apart.
class Side
{
public:
    void add(std::unique_ptr<juce::AudioPluginInstance> plugin)
    {
        plugins.push_back(std::move(plugin));
        roundNs.emplace_back();
        ns.push_back(0.0);
    }

    bool empty() const { return plugins.empty(); }
    juce::AudioPluginInstance& front() { return *plugins.front(); }

    void reserveRounds(size_t rounds)
    {
        for (auto& r : roundNs)
        {
            r.clear();
            r.reserve(rounds);
        }
    }

    // Plays `count` blocks of the looped input from block `first`; keeps each plug-in's time for
    // the round when `timed`.
    void play(const juce::AudioBuffer<float>& input, int first, int count, bool timed)
    {
        std::fill(ns.begin(), ns.end(), 0.0);
        for (int b = 0; b < count; ++b)
        {
            const int start = ((first + b) % inputBlocks) * blockSize;
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom(ch, 0, input, ch, start, blockSize);
            for (size_t p = 0; p < plugins.size(); ++p)
            {
                const auto begin = std::chrono::steady_clock::now();
                plugins[p]->processBlock(buffer, midi);
                ns[p] += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin)
                             .count();
            }
            midi.clear();
        }
        if (timed)
            for (size_t p = 0; p < plugins.size(); ++p)
                roundNs[p].push_back(ns[p]);
    }

    // Whether the last block out is finite and not silent: a plug-in that loads but does not
    // process must not be timed.
    bool playsAudio() const
    {
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float y = buffer.getSample(ch, i);
                if (!std::isfinite(y))
                    return false;
                peak = std::max(peak, std::abs(y));
            }
        return peak > silence;
    }

    // Median over the rounds of one plug-in's time, or of all together, in ns per frame.
    double nsPerFrame(size_t plugin) const { return median(roundNs[plugin]) / framesPerRound; }
    double totalNsPerFrame() const
    {
        std::vector<double> totals(roundNs.empty() ? 0 : roundNs.front().size(), 0.0);
        for (const auto& r : roundNs)
            for (size_t i = 0; i < r.size(); ++i)
                totals[i] += r[i];
        return median(std::move(totals)) / framesPerRound;
    }

private:
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<std::vector<double>> roundNs;
    std::vector<double> ns; // this round's, per plug-in
    juce::AudioBuffer<float> buffer{channels, blockSize};
    juce::MidiBuffer midi;
};

struct Bench
{
    Lv2Plugins lv2;
    Side vorrel;
    Side chain;
    juce::NamedValueSet vorrelDefaults;
    juce::String chainMissing; // why the chain is not measured; empty when it is
    juce::AudioBuffer<float> input = pinkNoise(channels, inputFrames, inputPeak);

    // False, having said why, when Vorrel itself cannot be measured.
    bool load()
    {
        const juce::String vorrelUri(VORREL_LV2_URI);
        const juce::File bundle(VORREL_LV2_BUNDLE);
        if (const auto installed = lv2.installedBundlesDeclaring(vorrelUri); !installed.isEmpty())
        {
            std::cerr
                << "An installed Vorrel (" << installed[0].getFullPathName()
                << ") would be measured instead of the build tree's " << bundle.getFullPathName()
                << ": remove it first (cmake --build build --target uninstall, or apt remove vorrel).\n";
            return false;
        }
        lv2.addBundlesIn(bundle.getParentDirectory());

        juce::String error;
        auto plugin = lv2.loadStereo(vorrelUri, sampleRate, blockSize, error);
        if (plugin == nullptr)
        {
            std::cerr << "Vorrel (" << bundle.getFullPathName() << ") did not load: " << error << "\n";
            return false;
        }
        vorrelDefaults = processorValues(*plugin);
        vorrel.add(std::move(plugin));

        for (const auto& member : openChain)
        {
            const auto named = juce::String(member.name) + " (" + member.uri + ")";
            if (!lv2.isInstalled(member.uri))
            {
                chainMissing = named + " is not installed (Debian package " + member.package + ")";
                break;
            }
            auto instance = lv2.loadStereo(member.uri, sampleRate, blockSize, error);
            if (instance == nullptr)
            {
                chainMissing = named + " did not load: " + error;
                break;
            }
            chain.add(std::move(instance));
        }
        if (chainMissing.isNotEmpty())
        {
            chain = Side{};
            std::cout << chainMissing << ": measuring Vorrel alone.\n";
        }
        return true;
    }
};

void sideBySide(benchmark::State& state, Bench& bench, std::span<const Setting> settings)
{
    juce::ScopedNoDenormals noDenormals; // as a host's audio thread runs
    applySettings(bench.vorrel.front(), settings);
    bench.vorrel.play(bench.input, 0, warmUpBlocks, false);
    bench.chain.play(bench.input, 0, warmUpBlocks, false);
    for (const auto* side : {&bench.vorrel, &bench.chain})
        if (!side->empty() && !side->playsAudio())
        {
            state.SkipWithError(side == &bench.vorrel ? "Vorrel plays silence or non-finite samples"
                                                      : "the chain plays silence or non-finite samples");
            return;
        }
    if (const auto wrong = valuesNotHeld(bench.vorrel.front(), bench.vorrelDefaults, settings);
        wrong.isNotEmpty())
    {
        state.SkipWithError(("Vorrel does not hold its settings: " + wrong).toRawUTF8());
        return;
    }

    bench.vorrel.reserveRounds(static_cast<size_t>(state.max_iterations));
    bench.chain.reserveRounds(static_cast<size_t>(state.max_iterations));
    int position = warmUpBlocks;
    for (auto _ : state)
    {
        bench.vorrel.play(bench.input, position, blocksPerRound, true);
        bench.chain.play(bench.input, position, blocksPerRound, true);
        position = (position + blocksPerRound) % inputBlocks;
    }

    state.counters["vorrel"] = bench.vorrel.totalNsPerFrame();
    if (bench.chain.empty())
        return;
    state.counters["chain"] = bench.chain.totalNsPerFrame();
    state.counters["ratio"] = state.counters["vorrel"] / state.counters["chain"];
    for (size_t m = 0; m < openChain.size(); ++m)
        state.counters[openChain[m].counter] = bench.chain.nsPerFrame(m);
}

// The console table, then the five runs of each setting in a few lines.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    explicit SummaryReporter(juce::String chainMissingIn)
        : chainMissing(std::move(chainMissingIn))
    {
    }

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const auto& run : reports)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                runsOf(run.run_name.function_name).push_back(run.counters);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto& out = GetOutputStream();
        out << "\nns per stereo frame (median of rounds; fastest of the runs)"
            << (chainMissing.isEmpty() ? ", ratio = Vorrel / chain:\n" : ":\n");
        for (const auto& [name, counters] : results)
        {
            out << "  " << name << ":";
            if (chainMissing.isEmpty())
            {
                std::vector<double> ratios;
                for (const auto& c : counters)
                    ratios.push_back(c.at("ratio").value);
                out << " ratio";
                for (const auto r : ratios)
                    out << " " << juce::String(r, 3);
                out << " (median " << juce::String(median(ratios), 3) << ")";
            }
            out << "\n    Vorrel " << juce::String(fastest(counters, "vorrel"), 1);
            if (chainMissing.isEmpty())
            {
                out << ", chain " << juce::String(fastest(counters, "chain"), 1) << " (";
                for (const auto& member : openChain)
                    out << (&member == openChain.data() ? "" : ", ") << member.name << " "
                        << juce::String(fastest(counters, member.counter), 1);
                out << ")";
            }
            out << "\n";
        }
        if (chainMissing.isNotEmpty())
            out << "  chain not measured: " << chainMissing << "\n";
    }

private:
    using Counters = std::vector<benchmark::UserCounters>;

    Counters& runsOf(const std::string& name)
    {
        for (auto& [n, counters] : results)
            if (n == name)
                return counters;
        return results.emplace_back(name, Counters{}).second;
    }

    static double fastest(const Counters& runs, const char* counter)
    {
        double best = std::numeric_limits<double>::max();
        for (const auto& c : runs)
            best = std::min(best, c.at(counter).value);
        return best;
    }

    juce::String chainMissing;
    std::vector<std::pair<std::string, Counters>> results; // in the order they ran
};
} // namespace
} // namespace chainbench

int main(int argc, char** argv)
{
    using namespace chainbench;
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    Bench bench;
    if (!bench.load())
        return 1;

    const std::array<std::pair<const char*, std::span<const Setting>>, 2> cases{{
        {"SideBySide/heaviest", heaviestSettings},
        {"SideBySide/defaults", {}},
    }};
    for (const auto& [name, settings] : cases)
        benchmark::RegisterBenchmark(name, [&bench, settings = settings](benchmark::State& state)
                                     { sideBySide(state, bench, settings); })
            ->Repetitions(runCount)
            ->Unit(benchmark::kMillisecond);

    SummaryReporter reporter(bench.chainMissing);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
