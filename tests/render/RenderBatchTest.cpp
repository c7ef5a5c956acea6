// Many files in one call: each rendered on its own processor, several side by side, with the same
// options; a failure is that file's alone.
#include "BatchRender.h"
#include "RenderTestSupport.h"
#include "Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace render::test;

namespace
{
juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
    return bytes;
}
} // namespace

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
