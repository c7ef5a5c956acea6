// High quality through the built VST3, as a host runs it: the alias table, the latency it reports
// and tells the host about, and the setting kept in the host's project.
//
// VORREL_QUALITY_PICTURE=FILE.png also draws the spectrum of a driven 10 kHz tone at 44.1 kHz in
// Standard and in High, side by side, from the same measurement (docs/high-quality-spectrum.png).

#include "host/HostSupport.h"
#include "support/AliasMeasure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace testing_support;

namespace
{
constexpr int block = 512;

// While processing runs, a host's change reaches the plug-in with the next block, on the audio
// thread; the plug-in's timer tells the latency from the message thread, and the wrapper's restart
// brings it to the host. One block and the message loop for a while see all of that through.
void settle(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> silence(2, block);
    silence.clear();
    host::processBlocks(plugin, silence, block);
    host::pumpMessages(200);
}

std::unique_ptr<juce::AudioPluginInstance> loadInQuality(double rate, bool high)
{
    auto plugin = host::loadPreparedOrThrow(rate, block);
    host::applySettings(*plugin, {{"Quality", high ? "High" : "Standard"}});
    settle(*plugin);
    return plugin;
}

ToneSpectrum aliasSpectrum(const AliasCase& c, bool high)
{
    auto plugin = loadInQuality(c.rate, high);
    // The table's settings by the names a host shows.
    static const std::map<std::string, const char*> names{
        {"depth", "Depth"}, {"lfoDepth", "LFO Depth"}, {"wavesDepth", "Waves Depth"},
        {"wet", "Wet"},     {"input", "Input"},        {"output", "Output"}};
    for (const auto& [id, value] : aliasSettings(c.driven))
    {
        auto& parameter = host::parameterNamed(*plugin, names.at(id));
        parameter.setValueNotifyingHost(parameter.getValueForText(juce::String(value)));
    }
    juce::MidiBuffer midi;
    return toneThrough(
        aliasToneNear(c.frequency, c.rate), 0.5, 2, block,
        [&](juce::AudioBuffer<float>& b) { plugin->processBlock(b, midi); }, plugin->getLatencySamples());
}

// Both spectra on a shared scale, Standard left, High right; harmonics in one colour, the rest in
// another, the targets as lines.
void drawSpectra(const ToneSpectrum& standard, const ToneSpectrum& high, const juce::File& file)
{
    constexpr int width = 1600, height = 560, margin = 60;
    constexpr double floorDb = -180.0;
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);
    const int panel = (width - 3 * margin) / 2;
    const auto& tone = standard.getTone();
    const auto yOf = [&](double db) { return float(margin + (height - 2 * margin) * (-db / -floorDb)); };

    for (int side = 0; side < 2; ++side)
    {
        const auto& spectrum = side == 0 ? standard : high;
        const int left = margin + side * (panel + margin);
        const auto xOf = [&](double hz) { return float(left + panel * hz / (tone.rate / 2.0)); };
        g.setColour(juce::Colours::black);
        g.drawRect(left, margin, panel, height - 2 * margin);
        g.setFont(18.0f);
        g.drawText(juce::String(side == 0 ? "Standard" : "High") + ": largest alias " +
                       juce::String(spectrum.largestAlias().db, 1) + " dB",
                   left, 10, panel, 30, juce::Justification::centredLeft);
        g.setFont(13.0f);
        for (double db = 0.0; db >= floorDb; db -= 20.0)
        {
            g.setColour(juce::Colours::lightgrey);
            g.drawHorizontalLine(int(yOf(db)), float(left), float(left + panel));
            g.setColour(juce::Colours::black);
            g.drawText(juce::String(int(db)), left - 50, int(yOf(db)) - 8, 45, 16,
                       juce::Justification::right);
        }
        for (double khz = 0.0; khz <= tone.rate / 2000.0; khz += 5.0)
            g.drawText(juce::String(int(khz)) + " kHz", int(xOf(khz * 1000.0)) - 30, height - margin + 4, 60,
                       16, juce::Justification::centred);
        g.setColour(juce::Colours::red.withAlpha(0.6f));
        g.drawHorizontalLine(int(yOf(highDrivenTargetDb)), float(left), float(left + panel));

        // The largest bin of each pixel column, harmonics (fundamental included) drawn dark.
        for (int x = 0; x < panel; ++x)
        {
            const int first = std::max(1, x * spectrum.bins() / panel);
            const int last = std::min(spectrum.bins(), (x + 1) * spectrum.bins() / panel);
            double folded = -400.0, harmonic = -400.0;
            for (int bin = first; bin < last; ++bin)
            {
                double& strongest = spectrum.onHarmonic(bin) ? harmonic : folded;
                strongest = std::max(strongest, spectrum.relativeDb(spectrum.at(bin)));
            }
            for (const auto& [db, colour] :
                 {std::pair{folded, juce::Colours::darkorange}, std::pair{harmonic, juce::Colours::darkblue}})
                if (db > floorDb)
                {
                    g.setColour(colour);
                    g.drawVerticalLine(left + x, yOf(std::min(db, 0.0)), yOf(floorDb));
                }
        }
    }
    g.setColour(juce::Colours::black);
    g.drawText("A driven 10 kHz tone at 44.1 kHz (peak 0.5, input +12 dB, output -12 dB): harmonics blue, "
               "folded-back components orange, the -80 dB target red",
               margin, height - 30, width - 2 * margin, 24, juce::Justification::centredLeft);

    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream(image, out);
}
} // namespace

// The table of the largest alias relative to the fundamental, Standard and High, through the
// plug-in loaded from disk; High within its targets at every rate.
TEST(HighQualityHost, AliasTableThroughTheBuiltPlugin)
{
    std::printf("largest alias relative to the fundamental (through the VST3):\n");
    for (const auto& c : aliasCases())
    {
        const auto standard = aliasSpectrum(c, false);
        const auto high = aliasSpectrum(c, true);
        const double s = standard.largestAlias().db, h = high.largestAlias().db;
        std::printf("%s\n", aliasRow(c, s, h).c_str());
        EXPECT_LE(h, c.driven ? highDrivenTargetDb : highPlainTargetDb) << aliasRow(c, s, h);

        if (const char* picture = std::getenv("VORREL_QUALITY_PICTURE");
            picture != nullptr && c.rate == 44100.0 && c.frequency == 10000.0 && c.driven)
            drawSpectra(standard, high, juce::File(picture));
    }
}

// The host learns the latency of each quality through the wrapper's restart, and it is the delay
// the plug-in adds: with the mix at 0 the output is the input that many samples late. The setting
// comes back with the project into a fresh instance, latency and all.
TEST(HighQualityHost, ReportsTheLatencyItAddsAndComesBackWithTheProject)
{
    for (double rate : {44100.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        auto plugin = loadInQuality(rate, false);
        EXPECT_EQ(plugin->getLatencySamples(), 0);
        host::applySettings(*plugin, {{"Quality", "High"}, {"Mix", "0"}});
        settle(*plugin);
        const int latency = plugin->getLatencySamples();
        EXPECT_GT(latency, 0);

        // Past the switch's crossfade, every sample is the input `latency` samples before.
        juce::AudioBuffer<float> input(2, 8192);
        juce::Random random(4);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample(ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        auto output = input;
        host::processBlocks(*plugin, output, block);
        for (int i = 4096; i < output.getNumSamples(); ++i)
            ASSERT_NEAR(output.getSample(0, i), input.getSample(0, i - latency), 1e-6f) << i;

        juce::MemoryBlock project;
        plugin->getStateInformation(project);
        auto restored = host::loadPreparedOrThrow(rate, block);
        restored->setStateInformation(project.getData(), int(project.getSize()));
        settle(*restored);
        EXPECT_EQ(host::parameterNamed(*restored, "Quality").getCurrentValueAsText(), "High");
        EXPECT_EQ(restored->getLatencySamples(), latency);

        host::applySettings(*plugin, {{"Quality", "Standard"}});
        settle(*plugin);
        EXPECT_EQ(plugin->getLatencySamples(), 0);
    }
}
