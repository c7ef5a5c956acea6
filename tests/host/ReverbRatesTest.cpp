// The same reverb at every sample rate, through the built plug-in: each space mode decays in the
// time it takes at 48 kHz, its wet return keeps the octave balance it has there, the reported tail
// and the pre-delay stay, at 44.1, 88.2, 96, 176.4 and 192 kHz (and, without targets, at 22.05 and
// 32 kHz). The test prints the table.
//
// The decay is the issue's measure: a 50 ms noise burst with the reverb fully wet and the LFO and
// waves still, twice the time the Schroeder energy curve of the whole output takes from -5 to
// -35 dB. The burst is the same sound at every rate (support/MultisineBurst.h), so that only the
// plug-in differs between the columns.

#include "host/HostSupport.h"
#include "support/MultisineBurst.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <optional>
#include <string>

namespace
{
// Minutes of audio under ThreadSanitizer, which that tree runs the host tests for: this test has no
// thread of its own to check there.
#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif
#else
constexpr bool underThreadSanitizer = false;
#endif

struct Rate
{
    double hz;
    bool targeted; // held to the issue's targets
};
constexpr std::array<Rate, 8> rates{{{22050.0, false},
                                     {32000.0, false},
                                     {44100.0, true},
                                     {48000.0, true},
                                     {88200.0, true},
                                     {96000.0, true},
                                     {176400.0, true},
                                     {192000.0, true}}};
constexpr std::size_t reference = 3; // 48 kHz
constexpr std::array<const char*, 6> modeNames{"Short", "Standard", "Medium", "Long", "Deep", "Extra Long"};
constexpr std::array<double, 8> octaveCentres{63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};

constexpr int blockSize = 512;
constexpr double burstSeconds = 0.05;
// The early reflections of one burst interfere with the burst itself, the more so in the low
// octaves, which hold fewer of the tank's resonances: the balance sums several bursts.
constexpr int balanceBursts = 4;
constexpr double onsetSeconds = 0.3;
constexpr double preDelayMs = 100.0;

constexpr double decayTolerance = 0.05;
constexpr double tailTolerance = 0.05;
constexpr double balanceToleranceDb = 1.0;
constexpr double onsetToleranceMs = 1.0;

// The output of both channels for a burst, and the tail the plug-in reported for its settings.
struct Render
{
    double tail = 0.0;
    std::vector<float> left, right;
};

// The burst (the same in both channels) from rest, then silence for the reported tail, or for the
// given time.
Render render(juce::AudioPluginInstance& plugin, double rate, const std::vector<host::Setting>& settings,
              int seed = 1, std::optional<double> seconds = {})
{
    host::applySettings(plugin, settings);
    plugin.releaseResources();
    plugin.prepareToPlay(rate, blockSize);

    const auto input = testing_support::multisineBurst(rate, burstSeconds, seed);
    const auto samplesOf = [rate](double s) { return static_cast<std::size_t>(std::ceil(s * rate)); };
    Render r;
    juce::AudioBuffer<float> block(2, blockSize);
    std::size_t length = seconds ? samplesOf(*seconds) : input.size() + blockSize;
    for (std::size_t start = 0; start < length; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto at = start + static_cast<std::size_t>(i);
            const float x = at < input.size() ? input[at] : 0.0f;
            block.setSample(0, i, x);
            block.setSample(1, i, x);
        }
        juce::MidiBuffer midi;
        plugin.processBlock(block, midi);
        r.left.insert(r.left.end(), block.getReadPointer(0), block.getReadPointer(0) + blockSize);
        r.right.insert(r.right.end(), block.getReadPointer(1), block.getReadPointer(1) + blockSize);
        // The settings have reached the processor with the first block.
        if (start == 0)
        {
            r.tail = plugin.getTailLengthSeconds();
            if (!seconds)
                length = input.size() + samplesOf(r.tail);
        }
    }
    r.left.resize(length);
    r.right.resize(length);
    return r;
}

// Twice the time the Schroeder energy curve of both channels takes from -5 to -35 dB.
double decaySeconds(const Render& r, double rate)
{
    std::vector<double> remaining(r.left.size());
    double sum = 0.0;
    for (auto i = remaining.size(); i > 0; --i)
    {
        sum += static_cast<double>(r.left[i - 1]) * r.left[i - 1] +
               static_cast<double>(r.right[i - 1]) * r.right[i - 1];
        remaining[i - 1] = sum;
    }
    const auto timeAt = [&](double db)
    {
        const double threshold = remaining[0] * std::pow(10.0, db / 10.0);
        const auto it =
            std::find_if(remaining.begin(), remaining.end(), [&](double e) { return e < threshold; });
        return static_cast<double>(it - remaining.begin()) / rate;
    };
    return 2.0 * (timeAt(-35.0) - timeAt(-5.0));
}

// The energy of the wet return in each octave, its square integrated over time: both channels from
// 10 ms after the burst on, through two Butterworth high-passes and two low-passes at the octave's
// edges. Nothing for an octave that reaches the rate's Nyquist frequency.
std::array<double, octaveCentres.size()> octaveEnergies(const Render& r, double rate)
{
    const auto from = static_cast<std::size_t>(std::lround((burstSeconds + 0.01) * rate));
    std::array<double, octaveCentres.size()> energies{};
    for (std::size_t b = 0; b < octaveCentres.size(); ++b)
    {
        const double low = octaveCentres[b] / std::numbers::sqrt2,
                     high = octaveCentres[b] * std::numbers::sqrt2;
        if (high >= 0.5 * rate)
            continue;
        for (const auto* channel : {&r.left, &r.right})
        {
            std::array<juce::IIRFilter, 4> band;
            for (std::size_t k = 0; k < band.size(); ++k)
                band[k].setCoefficients(k < 2 ? juce::IIRCoefficients::makeHighPass(rate, low)
                                              : juce::IIRCoefficients::makeLowPass(rate, high));
            for (std::size_t i = 0; i < channel->size(); ++i)
            {
                float y = (*channel)[i];
                for (auto& f : band)
                    y = f.processSingleSampleRaw(y);
                if (i >= from)
                    energies[b] += static_cast<double>(y) * y / rate;
            }
        }
    }
    return energies;
}

// Where the reverb's return starts, in ms: the first sample at which the output with the return
// differs from the output without it by a thousandth of the difference's peak. The burst enters
// 20 dB down, where the output saturator is as good as linear, so the difference is the return.
double returnOnsetMs(juce::AudioPluginInstance& plugin, double rate, std::vector<host::Setting> settings)
{
    settings.push_back({"Input", "-20"});
    settings.push_back({"Wet", "100"});
    const auto wet = render(plugin, rate, settings, 1, onsetSeconds);
    settings.back() = {"Wet", "0"};
    const auto dry = render(plugin, rate, settings, 1, onsetSeconds);
    std::vector<float> difference(wet.left.size());
    for (std::size_t i = 0; i < difference.size(); ++i)
        difference[i] = std::abs(wet.left[i] - dry.left[i]);
    const float threshold = 1.0e-3f * *std::max_element(difference.begin(), difference.end());
    const auto onset =
        std::find_if(difference.begin(), difference.end(), [&](float d) { return d > threshold; });
    return 1000.0 * static_cast<double>(onset - difference.begin()) / rate;
}

// Where the dry path's impulse response peaks, in ms: the colour stage's filters hold the
// depth-filtered path back by a fixed number of samples, a time that shrinks with the rate.
double dryPathDelayMs(juce::AudioPluginInstance& plugin, double rate)
{
    host::applySettings(plugin, {{"Wet", "0"}, {"Waves Depth", "0"}, {"Depth", "0"}, {"LFO Depth", "0"}});
    plugin.releaseResources();
    plugin.prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> impulse(2, blockSize);
    impulse.clear();
    impulse.setSample(0, 0, 0.01f);
    impulse.setSample(1, 0, 0.01f);
    host::processBlocks(plugin, impulse, blockSize);
    const float* out = impulse.getReadPointer(0);
    const auto peak =
        std::max_element(out, out + blockSize, [](float a, float b) { return std::abs(a) < std::abs(b); });
    return 1000.0 * static_cast<double>(peak - out) / rate;
}

std::vector<host::Setting> issueSettings(int mode)
{
    return {{"Wet", "100"},
            {"LFO Depth", "0"},
            {"Waves Depth", "0"},
            {"Reverb Mode", modeNames[static_cast<std::size_t>(mode)]}};
}

// Everything the table shows for one rate.
struct Column
{
    std::array<double, modeNames.size()> decay{}, tail{};
    std::array<double, octaveCentres.size()> octaves{};
    double onset = 0.0, preDelayedOnset = 0.0, dryPathDelay = 0.0;
};

Column measure(juce::AudioPluginInstance& plugin, double rate)
{
    Column c;
    for (std::size_t m = 0; m < modeNames.size(); ++m)
    {
        const auto r = render(plugin, rate, issueSettings(static_cast<int>(m)));
        c.decay[m] = decaySeconds(r, rate);
        c.tail[m] = r.tail;
    }
    // The whole band open, so that every octave carries the return.
    auto open = issueSettings(2);
    open.push_back({"Depth", "0"});
    open.push_back({"Tone", "100"});
    std::array<double, octaveCentres.size()> energies{};
    for (int seed = 1; seed <= balanceBursts; ++seed)
    {
        const auto e = octaveEnergies(render(plugin, rate, open, seed), rate);
        for (std::size_t b = 0; b < e.size(); ++b)
            energies[b] += e[b];
    }
    for (std::size_t b = 0; b < energies.size(); ++b)
        c.octaves[b] = energies[b] > 0.0 ? 10.0 * std::log10(energies[b]) : std::nan("");

    c.onset = returnOnsetMs(plugin, rate, open);
    open.push_back({"Pre-Delay", "100"});
    c.preDelayedOnset = returnOnsetMs(plugin, rate, open);
    c.dryPathDelay = dryPathDelayMs(plugin, rate);
    return c;
}

std::string cell(double value, const char* format)
{
    if (std::isnan(value))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// One row of the table: a label and a cell per rate.
void printRow(const std::string& label, const std::vector<std::string>& cells)
{
    std::string line = label;
    line.resize(34, ' ');
    for (const auto& c : cells)
        line += c + std::string(c.size() < 17 ? 17 - c.size() : 1, ' ');
    std::cout << line << "\n";
}
} // namespace

TEST(ReverbRates, EveryModeDecaysAsAt48kHzWithTheSameBalanceTailAndPreDelay)
{
    if (underThreadSanitizer)
        GTEST_SKIP() << "minutes of audio under ThreadSanitizer, and no thread to check";
    std::array<Column, rates.size()> columns{};
    for (std::size_t c = 0; c < rates.size(); ++c)
    {
        auto plugin = host::loadPrepared(rates[c].hz, blockSize);
        ASSERT_NE(plugin, nullptr) << "could not load " << host::vst3Bundle().getFullPathName();
        columns[c] = measure(*plugin, rates[c].hz);
    }
    const auto& at48 = columns[reference];

    std::vector<std::string> heading;
    for (const auto& rate : rates)
        heading.push_back(cell(rate.hz / 1000.0, rate.targeted ? "%g kHz" : "(%g kHz)"));
    printRow("", heading);

    // A row of values and their change against 48 kHz's, held to a share of it where targeted.
    const auto relativeRow = [&](const std::string& label, auto value, double tolerance)
    {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < rates.size(); ++c)
        {
            const double v = value(columns[c]), r = value(at48);
            const double change = v / r - 1.0;
            cells.push_back(cell(v, "%.2f") + (c == reference ? "" : cell(100.0 * change, " (%+.1f %%)")));
            if (rates[c].targeted)
            {
                EXPECT_LE(std::abs(change), tolerance)
                    << label << " at " << rates[c].hz << " Hz: " << v << " against " << r;
            }
        }
        printRow(label, cells);
    };
    for (std::size_t m = 0; m < modeNames.size(); ++m)
        relativeRow(
            std::string("decay, ") + modeNames[m] + " (s)", [m](const Column& c) { return c.decay[m]; },
            decayTolerance);
    for (std::size_t m = 0; m < modeNames.size(); ++m)
        relativeRow(
            std::string("reported tail, ") + modeNames[m] + " (s)",
            [m](const Column& c) { return c.tail[m]; }, tailTolerance);

    for (std::size_t b = 0; b < octaveCentres.size(); ++b)
    {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < rates.size(); ++c)
        {
            const double difference = columns[c].octaves[b] - at48.octaves[b];
            cells.push_back(cell(difference, "%+.2f dB"));
            if (rates[c].targeted)
            {
                EXPECT_LE(std::abs(difference), balanceToleranceDb)
                    << octaveCentres[b] << " Hz octave at " << rates[c].hz << " Hz";
            }
        }
        printRow(cell(octaveCentres[b], "return, %g Hz octave vs 48 kHz"), cells);
    }

    // The return's onset, after the dry path's own delay (it feeds the reverb): the tank's 20 ms
    // input, then its first taps, which are tank steps and so 8.8 % later on the 22.05 kHz tank. A
    // pre-delay of 100 ms moves it by exactly that.
    std::vector<std::string> onsets, ownOnsets, shifts, dryDelays;
    for (std::size_t c = 0; c < rates.size(); ++c)
    {
        const auto& col = columns[c];
        const double own = col.onset - col.dryPathDelay;
        onsets.push_back(cell(col.onset, "%.2f"));
        ownOnsets.push_back(cell(own, "%.2f"));
        shifts.push_back(cell(col.preDelayedOnset - col.onset, "%.2f"));
        dryDelays.push_back(cell(col.dryPathDelay, "%.2f"));
        EXPECT_NEAR(col.preDelayedOnset - col.onset, preDelayMs, 1000.0 / rates[c].hz) << rates[c].hz;
        if (rates[c].targeted)
        {
            EXPECT_NEAR(own, at48.onset - at48.dryPathDelay, onsetToleranceMs) << rates[c].hz;
        }
    }
    printRow("return onset (ms)", onsets);
    printRow("  after the dry path (ms)", ownOnsets);
    printRow("  moved by 100 ms pre-delay (ms)", shifts);
    // Not matched: the colour stage's latency is a fixed number of samples (docs/performance.md).
    printRow("dry path delay (ms)", dryDelays);
}
