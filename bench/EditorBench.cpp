#include "editor/PluginEditor.h"
#include "editor/SkinImages.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// The shipped skin from the source tree (this file's folder's sibling), decoded once, so every run
// paints the real pictures wherever the binary lives.
const SkinImages& shippedSkin()
{
    static const SkinImages skin =
        SkinImages::loadShared(juce::File(__FILE__).getParentDirectory().getSiblingFile("skin"));
    return skin;
}

struct OpenEditor
{
    OpenEditor(int width, int height)
    {
        processor.skinImages = shippedSkin();
        editor = std::make_unique<PMVorrelAudioProcessorEditor>(processor, processor.apvts);
        editor->setSize(width, height);
    }

    PMVorrelAudioProcessor processor;
    std::unique_ptr<PMVorrelAudioProcessorEditor> editor;
};

// What the window's peer does on a full invalidation: everything, children included.
void BM_EditorFullRepaint(benchmark::State& state)
{
    OpenEditor open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto& editor = *open.editor;
    juce::Image target(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    open.processor.outputLevel = 0.8f;
    editor.timerCallback(); // some glow, as with music playing
    {
        juce::Graphics warmUp(target);
        editor.paintEntireComponent(warmUp, false); // builds the background cache
    }

    for (auto _ : state)
    {
        juce::Graphics g(target);
        editor.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EditorFullRepaint)->Args({1152, 647})->Args({1920, 1079})->Unit(benchmark::kMillisecond);

// The first paint after a resize also rescales the background into its cache.
void BM_EditorRepaintAfterResize(benchmark::State& state)
{
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    OpenEditor open(width, height);
    auto& editor = *open.editor;
    juce::Image target(juce::Image::ARGB, width, height, true);

    bool toggle = false;
    for (auto _ : state)
    {
        // Alternate by one pixel so every iteration is a real resize.
        toggle = !toggle;
        editor.setSize(width - (toggle ? 1 : 0), height);
        juce::Graphics g(target);
        editor.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EditorRepaintAfterResize)->Args({1152, 647})->Args({1920, 1079})->Unit(benchmark::kMillisecond);

// A host opening and closing the window, as users do all day.
void BM_EditorOpenClose(benchmark::State& state)
{
    PMVorrelAudioProcessor processor;
    processor.skinImages = shippedSkin();
    for (auto _ : state)
    {
        auto editor = std::make_unique<PMVorrelAudioProcessorEditor>(processor, processor.apvts);
        benchmark::DoNotOptimize(editor.get());
        editor.reset();
    }
}
BENCHMARK(BM_EditorOpenClose)->Unit(benchmark::kMillisecond);

// Opening and showing the first frame: construction plus the first full paint.
void BM_EditorOpenAndFirstPaint(benchmark::State& state)
{
    PMVorrelAudioProcessor processor;
    processor.skinImages = shippedSkin();
    juce::Image target(juce::Image::ARGB, 1152, 647, true);
    for (auto _ : state)
    {
        auto editor = std::make_unique<PMVorrelAudioProcessorEditor>(processor, processor.apvts);
        juce::Graphics g(target);
        editor->paintEntireComponent(g, false);
        editor.reset();
    }
}
BENCHMARK(BM_EditorOpenAndFirstPaint)->Unit(benchmark::kMillisecond);
} // namespace
