#include "editor/PluginEditor.h"
#include "editor/SkinImages.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <set>

namespace
{

const juce::File shippedSkinFolder = juce::File(VORREL_SOURCE_DIR).getChildFile("skin");

// The processor looks for "Resources" beside the running binary, as in an installed plug-in.
// While it exists, processors built here load the shipped skin.
struct InstalledSkin
{
    InstalledSkin() { shippedSkinFolder.createSymbolicLink(link, true); }
    ~InstalledSkin() { link.deleteFile(); }

    const juce::File link =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(resourcesFolderName);
};

template <typename Visit> void forEachImage(const SkinImages& skin, Visit&& visit)
{
    visit(skin.base);
    visit(skin.glow);
    for (const auto* strips : {&skin.filmstrips, &skin.shadowFilmstrips})
        for (const auto& strip : *strips)
            for (const auto& image : strip)
                visit(image);
    if (skin.cutFrames != nullptr)
        for (const auto* strips : {&skin.cutFrames->filmstrips, &skin.cutFrames->shadowFilmstrips})
            for (const auto& strip : *strips)
                for (const auto& frame : strip.frames)
                    visit(frame.pixels);
}

double decodedBytes(const juce::Image& image)
{
    if (!image.isValid())
        return 0.0;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    return static_cast<double>(data.lineStride) * image.getHeight();
}

// Bytes of all images of the given sets, and of the distinct pixel buffers among them.
std::pair<double, double> countBytes(std::initializer_list<const SkinImages*> sets)
{
    double all = 0.0, unique = 0.0;
    std::set<const juce::ImagePixelData*> seen;
    for (const auto* skin : sets)
        forEachImage(*skin,
                     [&](const juce::Image& image)
                     {
                         const double bytes = decodedBytes(image);
                         all += bytes;
                         if (image.isValid() && seen.insert(image.getPixelData()).second)
                             unique += bytes;
                     });
    return {all, unique};
}

constexpr double megabyte = 1024.0 * 1024.0;

// Constructing an instance reads no picture: a host's scan and a headless render pay nothing
// for the skin.
void BM_SkinProcessorConstruction(benchmark::State& state)
{
    const InstalledSkin installed;
    for (auto _ : state)
    {
        auto processor = std::make_unique<PMVorrelAudioProcessor>();
        benchmark::DoNotOptimize(processor.get());
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SkinProcessorConstruction)->Unit(benchmark::kMillisecond);

// The first window of the process decodes every picture: construction and window together, as a
// user opening a freshly inserted plug-in waits for them.
void BM_SkinFirstWindow(benchmark::State& state)
{
    const InstalledSkin installed;
    for (auto _ : state)
    {
        auto processor = std::make_unique<PMVorrelAudioProcessor>();
        auto editor = std::make_unique<PMVorrelAudioProcessorEditor>(*processor, processor->apvts);
        benchmark::DoNotOptimize(editor.get());
        state.PauseTiming();
        if (!editor->getSkin().base.isValid())
            state.SkipWithError("the shipped skin did not load");
        editor.reset();
        processor.reset(); // the last instance: its pictures go with it
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SkinFirstWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

// A further instance's first window shares the pictures an earlier window decoded.
void BM_SkinFurtherWindow(benchmark::State& state)
{
    const InstalledSkin installed;
    const auto first = std::make_unique<PMVorrelAudioProcessor>();
    if (!first->getSkinImages().base.isValid())
        state.SkipWithError("the shipped skin did not load");

    for (auto _ : state)
    {
        auto processor = std::make_unique<PMVorrelAudioProcessor>();
        auto editor = std::make_unique<PMVorrelAudioProcessorEditor>(*processor, processor->apvts);
        benchmark::DoNotOptimize(editor.get());
        state.PauseTiming();
        editor.reset();
        processor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SkinFurtherWindow)->Unit(benchmark::kMillisecond);

// Decoding alone, without the processor around it.
void BM_SkinDecode(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto skin = SkinImages::loadFrom(shippedSkinFolder);
        benchmark::DoNotOptimize(skin.base.isValid());
    }
}
BENCHMARK(BM_SkinDecode)->Unit(benchmark::kMillisecond)->Iterations(10);

// Decoded picture memory of one instance's window, and what a second instance's adds.
void BM_SkinDecodedMemory(benchmark::State& state)
{
    const InstalledSkin installed;
    SkinImages::releaseUnusedShared();
    const auto first = std::make_unique<PMVorrelAudioProcessor>();
    const auto second = std::make_unique<PMVorrelAudioProcessor>();
    const auto& firstSkin = first->getSkinImages();
    const auto& secondSkin = second->getSkinImages();

    for (auto _ : state)
        benchmark::DoNotOptimize(countBytes({&firstSkin, &secondSkin}));

    const auto [oneAll, oneUnique] = countBytes({&firstSkin});
    const auto [twoAll, twoUnique] = countBytes({&firstSkin, &secondSkin});
    state.counters["first_MB"] = oneUnique / megabyte;
    state.counters["second_adds_MB"] = (twoUnique - oneUnique) / megabyte;
    state.counters["both_handles_MB"] = twoAll / megabyte;
    if (oneAll <= 0.0)
        state.SkipWithError("the shipped skin did not load");
}
BENCHMARK(BM_SkinDecodedMemory)->Iterations(1);
// The skin's share of a full repaint: every shadow, control and the glow, without the background.
void BM_SkinDrawControlsAndGlow(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto skin = SkinImages::loadShared(shippedSkinFolder);
    if (!skin.base.isValid())
        state.SkipWithError("the shipped skin did not load");
    for (int i = 0; i < numControls; ++i)
        skin.frames[static_cast<size_t>(i)] = (i * 37 + 20) % numFilmstripFrames;

    juce::Image target(juce::Image::ARGB, width, height, true);
    const float sx = static_cast<float>(width) / designWidth, sy = static_cast<float>(height) / designHeight;
    for (auto _ : state)
    {
        juce::Graphics g(target);
        skin.drawControls(g, sx, sy);
        skin.drawGlow(g, sx, sy, 0.8f);
        benchmark::ClobberMemory();
    }
}
// 2304 x 1294: the opening size on a screen at 200 %.
BENCHMARK(BM_SkinDrawControlsAndGlow)
    ->Args({1152, 647})
    ->Args({1920, 1079})
    ->Args({2304, 1294})
    ->Unit(benchmark::kMillisecond);
} // namespace
