// The "quality" setting at the processor: the latency it reports and the dry paths that follow it,
// the host's project that keeps it, and the presets that leave it alone.
#include "editor/EditorTestSupport.h"
#include "presets/PresetManager.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using testing_support::PreparedProcessor;
using testing_support::processInBlocks;
using testing_support::setPlain;

namespace
{
constexpr int block = 256;

float quality(PMVorrelAudioProcessor& p)
{
    return p.apvts.getRawParameterValue(ParamID::quality)->load();
}

// The output with the engine's sound mixed out (mix 0) or switched off, and the input it came from.
struct DryRun
{
    juce::AudioBuffer<float> input, output;
};
DryRun dryRun(PMVorrelAudioProcessor& p, int length, bool hostBypassed = false)
{
    DryRun run{testing_support::noise(2, length, 5, 0.3f), {}};
    run.output = run.input;
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        juce::AudioBuffer<float> view(run.output.getArrayOfWritePointers(), 2, start,
                                      std::min(block, length - start));
        if (hostBypassed)
            p.processBlockBypassed(view, midi);
        else
            p.processBlock(view, midi);
    }
    return run;
}

// output[i] = input[i - lag] from `from` on (within the on/off crossfade's float rounding).
void expectDelayedBy(const DryRun& run, int lag, int from)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = std::max(from, lag); i < run.output.getNumSamples(); ++i)
            ASSERT_NEAR(run.output.getSample(ch, i), run.input.getSample(ch, i - lag), 1e-6f)
                << "channel " << ch << " sample " << i;
}
} // namespace

// Standard adds nothing; High reports its latency and delays the untouched input and the unprocessed
// share of the mix by exactly as much, so the mix, the on/off switch and the host's bypass meet the
// engine's output sample for sample.
TEST(Quality, ReportsTheLatencyItAddsAndTheDryPathsFollowIt)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        const int latency = EffectEngine::latencySamples(Quality::high, rate);
        {
            PreparedProcessor standard(rate, block);
            EXPECT_EQ(standard.processor.getLatencySamples(), 0);
            setPlain(standard.processor, ParamID::mix, 0.0f);
            expectDelayedBy(dryRun(standard.processor, 2048), 0, 0);
        }

        PMVorrelAudioProcessor p;
        setPlain(p, ParamID::quality, 1.0f);
        p.setRateAndBufferSizeDetails(rate, block);
        p.prepareToPlay(rate, block);
        EXPECT_EQ(p.getLatencySamples(), latency);

        setPlain(p, ParamID::mix, 0.0f);
        expectDelayedBy(dryRun(p, 4096), latency, 0);
        setPlain(p, ParamID::mix, 100.0f);
        expectDelayedBy(dryRun(p, 4096, true), latency, 2048); // after the bypass crossfade
        setPlain(p, ParamID::on, 0.0f);
        expectDelayedBy(dryRun(p, 4096, false), latency, 2048);
    }
}

// A change from the message thread is reported at once, one from another thread at the next look of
// the message thread's timer; the sound crossfades to the new latency's and settles there.
TEST(Quality, ASwitchIsReportedAndTheDryPathsCrossfadeToTheNewDelay)
{
    PreparedProcessor prepared(48000.0, block);
    auto& p = prepared.processor;
    const int latency = EffectEngine::latencySamples(Quality::high, 48000.0);
    setPlain(p, ParamID::mix, 0.0f);
    dryRun(p, 2048);

    setPlain(p, ParamID::quality, 1.0f);
    EXPECT_EQ(p.getLatencySamples(), latency);
    auto run = dryRun(p, 4800); // the switch, within 50 ms
    for (int i = 0; i < run.output.getNumSamples(); ++i)
        ASSERT_LE(std::abs(run.output.getSample(0, i)), 0.3f) << i;
    expectDelayedBy(dryRun(p, 2048), latency, 0);

    std::thread host([&] { setPlain(p, ParamID::quality, 0.0f); });
    host.join();
    EXPECT_TRUE(editortest::pumpUntil([&] { return p.getLatencySamples() == 0; }));
    dryRun(p, 4800);
    expectDelayedBy(dryRun(p, 2048), 0, 0);
}

// The host's project keeps the quality; an older project, saved before there was one, opens in
// Standard; presets, "Reset to Default" and preset files neither change it nor carry it.
TEST(Quality, TravelsWithTheProjectAndNotWithPresets)
{
    PMVorrelAudioProcessor p;
    setPlain(p, ParamID::quality, 1.0f);
    juce::MemoryBlock state;
    p.getStateInformation(state);

    PMVorrelAudioProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(quality(restored), 1.0f);

    // The same project without the quality's entry, as an older version wrote it.
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    auto* entry = xml->getChildByAttribute("id", ParamID::quality);
    ASSERT_NE(entry, nullptr);
    xml->removeChildElement(entry, true);
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary(*xml, older);
    restored.setStateInformation(older.getData(), static_cast<int>(older.getSize()));
    EXPECT_EQ(quality(restored), 0.0f);

    PresetManager presets(p);
    presets.loadPreset(4);
    presets.resetToDefault();
    EXPECT_EQ(quality(p), 1.0f);

    // A preset file saved in High, and one that names a quality, load without touching it.
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("quality.vrln");
    presets.savePresetToFile(file);
    EXPECT_FALSE(file.loadFileAsString().contains("quality"));
    setPlain(p, ParamID::quality, 0.0f);
    file.replaceWithText("<PARAMETERS quality=\"1\"><PARAM id=\"quality\" value=\"1\"/></PARAMETERS>");
    presets.loadPresetFromFile(file);
    EXPECT_EQ(quality(p), 0.0f);
    file.deleteFile();
}
