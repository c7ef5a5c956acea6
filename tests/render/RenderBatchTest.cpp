// Many files in one call: each rendered on its own processor, several side by side, with the same
// options; a failure is that file's alone.
#include "BatchRender.h"
#include "RenderPresets.h"
#include "RenderTestSupport.h"
#include "Renderer.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace render::test;

// Formats, channel counts and rates of every kind, rendered four at a time with the default tail and
// a setting and preset shared by all, against each rendered alone: byte for byte the same files.
TEST(RenderBatch, EachFileComesOutAsItDoesAloneAndAFailureStaysItsOwn)
{
    ScratchFolder folder;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    ASSERT_TRUE(writeAudioFile(folder["mono.wav"], testSignal(1, 7000, 44100.0), 44100.0, wav, 16));
    ASSERT_TRUE(writeAudioFile(folder["stereo.wav"], testSignal(2, 9000, 48000.0), 48000.0, wav, 32));
    ASSERT_TRUE(folder["broken.wav"].replaceWithText("RIFF and nothing else"));
    ASSERT_TRUE(writeAudioFile(folder["high.aiff"], testSignal(2, 20000, 96000.0), 96000.0, aiff, 24));
    ASSERT_TRUE(writeAudioFile(folder["short.wav"], testSignal(2, 300, 48000.0), 48000.0, wav, 24));
    ASSERT_TRUE(folder["alone"].createDirectory());
    ASSERT_TRUE(folder["batch"].createDirectory());
    const char* names[]{"mono.wav", "stereo.wav", "broken.wav", "high.aiff", "short.wav"};
    constexpr std::size_t broken = 2;

    render::Options options;
    options.presetIndex = 4;
    options.settings = {*render::parseSetting("spaceMode=Short").value};
    for (const auto* name : names)
        options.inputs.push_back(folder[name]);

    options.outputDirectory = folder["batch"];
    const auto planned = render::planRenders(options);
    ASSERT_TRUE(planned.ok()) << planned.error;

    std::vector<double> progress;
    std::multiset<std::size_t> finished;
    render::BatchCallbacks callbacks;
    callbacks.progress = [&](double share) { progress.push_back(share); };
    callbacks.finished = [&](std::size_t index, const auto&) { finished.insert(index); };
    const auto results = render::renderAll(options, *planned.value, 4, callbacks);

    ASSERT_EQ(results.size(), std::size(names));
    EXPECT_EQ(finished, (std::multiset<std::size_t>{0, 1, 2, 3, 4}));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);

    for (std::size_t i = 0; i < std::size(names); ++i)
    {
        const auto& batchJob = planned.value->at(i);
        if (i == broken)
        {
            EXPECT_FALSE(results[i].ok());
            EXPECT_TRUE(results[i].error.contains("broken.wav")) << results[i].error;
            EXPECT_FALSE(batchJob.output.exists());
            continue;
        }
        ASSERT_TRUE(results[i].ok()) << names[i] << ": " << results[i].error;
        EXPECT_EQ(results[i].value->output, batchJob.output);

        const render::RenderJob aloneJob{batchJob.input,
                                         folder["alone"].getChildFile(batchJob.output.getFileName())};
        const auto alone = render::renderFile(options, aloneJob);
        ASSERT_TRUE(alone.ok()) << names[i] << ": " << alone.error;
        EXPECT_GT(alone.value->tailSamples, 0) << names[i];
        EXPECT_EQ(alone.value->tailSamples, results[i].value->tailSamples) << names[i];
        EXPECT_TRUE(bytesOf(aloneJob.output) == bytesOf(batchJob.output)) << names[i];
    }
}

// Every factory preset, in a batch of two copies of one input on two threads, against the same
// input rendered alone: three identical files. The input outlasts the first LFO cycle of every
// preset with the random shape, so those draw from their generators before it ends.
TEST(RenderBatch, EveryFactoryPresetComesOutAsItDoesAlone)
{
    constexpr double rate = 32000.0, seconds = 3.5;
    ScratchFolder folder;
    juce::WavAudioFormat wav;
    const auto signal = testSignal(1, static_cast<int>(rate * seconds), rate);
    ASSERT_TRUE(writeAudioFile(folder["a.wav"], signal, rate, wav, 16));
    ASSERT_TRUE(writeAudioFile(folder["b.wav"], signal, rate, wav, 16));

    render::Options options;
    options.tailSeconds = 0.0;
    options.inputs = {folder["a.wav"], folder["b.wav"]};
    int randomShaped = 0;
    const int presetCount = render::factoryPresetNames().size();
    for (int preset = 0; preset < presetCount; ++preset)
    {
        options.presetIndex = preset;
        PMVorrelAudioProcessor settings;
        ASSERT_TRUE(render::applyPreset(settings, options).isEmpty());
        if (settings.apvts.getParameter("lfoShape")->getCurrentValueAsText() == "Random")
        {
            ++randomShaped;
            ASSERT_GT(settings.apvts.getRawParameterValue("lfoRate")->load() * seconds, 1.0) << preset;
        }

        const auto batchFolder = folder.get().getChildFile("batch-" + juce::String(preset));
        ASSERT_TRUE(batchFolder.createDirectory());
        options.outputDirectory = batchFolder;
        const auto planned = render::planRenders(options);
        ASSERT_TRUE(planned.ok()) << planned.error;
        const auto results = render::renderAll(options, *planned.value, 2);
        const render::RenderJob aloneJob{folder["a.wav"], folder.get().getChildFile("alone.wav")};
        options.force = true;
        const auto alone = render::renderFile(options, aloneJob);
        ASSERT_TRUE(alone.ok()) << preset << ": " << alone.error;

        const auto expected = bytesOf(aloneJob.output);
        for (const auto& result : results)
        {
            ASSERT_TRUE(result.ok()) << preset << ": " << result.error;
            ASSERT_TRUE(bytesOf(result.value->output) == expected)
                << render::factoryPresetNames()[preset] << ": " << result.value->output.getFileName();
        }
        batchFolder.deleteRecursively();
    }
    EXPECT_GT(randomShaped, 0);
}
