#include "editor/PluginEditor.h"
#include "editor/SkinImages.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// The shipped skin, decoded once, so every run paints the real pictures.
const SkinImages& shippedSkin()
{
    static const SkinImages skin = SkinImages::loadShared(juce::File(VORREL_SOURCE_DIR).getChildFile("skin"));
    return skin;
}

bool skinMissing(benchmark::State& state)
{
    if (shippedSkin().base.isValid())
        return false;
    state.SkipWithError("the skin pictures were not found");
    return true;
}

struct OpenEditor
{
    OpenEditor(int width, int height)
    {
        processor.setSkinImages(shippedSkin());
        editor = std::make_unique<PMVorrelAudioProcessorEditor>(processor, processor.apvts);
        editor->setSize(width, height);
    }

    PMVorrelAudioProcessor processor;
    std::unique_ptr<PMVorrelAudioProcessorEditor> editor;
};

// The window's size and the physical pixel scale of the screen (third argument, in percent).
float screenScale(const benchmark::State& state)
{
    return state.range(2) > 0 ? static_cast<float>(state.range(2)) / 100.0f : 1.0f;
}

// A screen's target for the window: physical pixels, drawn into at the screen's scale.
struct ScreenTarget
{
    ScreenTarget(int width, int height, float pixelScale)
        : scale(pixelScale)
        , image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(width) * pixelScale),
                juce::roundToInt(static_cast<float>(height) * pixelScale), true)
    {
    }

    void paint(juce::Component& component, juce::Rectangle<int> area = {})
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        if (!area.isEmpty())
            g.reduceClipRegion(area);
        component.paintEntireComponent(g, false);
    }

    float scale;
    juce::Image image;
};

void windowSizes(benchmark::internal::Benchmark* b)
{
    b->Args({1152, 647, 100})->Args({1920, 1079, 100})->Args({1152, 647, 200})->Args({1152, 647, 150});
}

// What the window's peer does on a full invalidation: everything, children included.
void BM_EditorFullRepaint(benchmark::State& state)
{
    if (skinMissing(state))
        return;
    OpenEditor open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto& editor = *open.editor;
    ScreenTarget target(editor.getWidth(), editor.getHeight(), screenScale(state));
    open.processor.outputLevel = 0.8f;
    editor.timerCallback(); // some glow, as with music playing
    target.paint(editor);   // builds the caches

    for (auto _ : state)
    {
        target.paint(editor);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EditorFullRepaint)->Apply(windowSizes)->Unit(benchmark::kMillisecond);

// The first paint after a resize also rescales the background into its cache.
void BM_EditorRepaintAfterResize(benchmark::State& state)
{
    if (skinMissing(state))
        return;
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    OpenEditor open(width, height);
    auto& editor = *open.editor;
    ScreenTarget target(width, height, screenScale(state));

    bool toggle = false;
    for (auto _ : state)
    {
        // Alternate by one pixel so every iteration is a real resize.
        toggle = !toggle;
        editor.setSize(width - (toggle ? 1 : 0), height);
        target.paint(editor);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EditorRepaintAfterResize)->Apply(windowSizes)->Unit(benchmark::kMillisecond);

// One step of a drag: the slider moves a frame, and the area the editor repaints for it (the
// control's and its shadow's rectangles) is composed again and painted.
void runDragSteps(benchmark::State& state, int control)
{
    if (skinMissing(state))
        return;
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    OpenEditor open(width, height);
    auto& editor = *open.editor;
    ScreenTarget target(width, height, screenScale(state));
    target.paint(editor);

    auto& slider = editor.getSlider(control);
    const float sx = static_cast<float>(width) / designWidth, sy = static_cast<float>(height) / designHeight;
    auto area = toEditorBounds(getControlSpecs()[static_cast<size_t>(control)].bounds, sx, sy);
    if (const auto* shadow = findShadowSpec(control))
        area = area.getUnion(toEditorBounds(shadow->bounds, sx, sy));
    int step = 0;
    for (auto _ : state)
    {
        slider.setValue(slider.proportionOfLengthToValue((step++ % 128) / 127.0), juce::sendNotificationSync);
        target.paint(editor, area);
        benchmark::ClobberMemory();
    }
}

// A row in the middle of the side panel: its shadow overlaps four others.
void BM_EditorSliderDragStep(benchmark::State& state)
{
    runDragSteps(state, 2);
}
BENCHMARK(BM_EditorSliderDragStep)->Apply(windowSizes)->Unit(benchmark::kMillisecond);

// The large centre control, whose frames are the largest pictures.
void BM_EditorDepthDragStep(benchmark::State& state)
{
    runDragSteps(state, 5);
}
BENCHMARK(BM_EditorDepthDragStep)->Apply(windowSizes)->Unit(benchmark::kMillisecond);

// A host opening and closing the window, as users do all day.
void BM_EditorOpenClose(benchmark::State& state)
{
    if (skinMissing(state))
        return;
    PMVorrelAudioProcessor processor;
    processor.setSkinImages(shippedSkin());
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
    if (skinMissing(state))
        return;
    PMVorrelAudioProcessor processor;
    processor.setSkinImages(shippedSkin());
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

// Where a full repaint goes: each layer of paint() on its own, at the largest size.
void BM_EditorPaintLayer(benchmark::State& state)
{
    if (skinMissing(state))
        return;
    const auto& skin = shippedSkin();
    constexpr int width = 1920, height = 1079;
    const float sx = width / designWidth, sy = height / designHeight;
    juce::Image target(juce::Image::ARGB, width, height, true);
    juce::Image background(juce::Image::ARGB, width, height, true);
    juce::Graphics(background)
        .drawImageTransformed(skin.base,
                              juce::AffineTransform::scale(
                                  static_cast<float>(width) / static_cast<float>(skin.base.getWidth()),
                                  static_cast<float>(height) / static_cast<float>(skin.base.getHeight())));
    OpenEditor open(width, height);

    for (auto _ : state)
    {
        juce::Graphics g(target);
        switch (state.range(0))
        {
            case 0:
                g.drawImageAt(background, 0, 0);
                break;
            case 1:
                skin.drawControls(g, sx, sy);
                break;
            case 2:
                skin.drawGlow(g, sx, sy, 0.5f);
                break;
            default:
                for (auto* child : open.editor->getChildren())
                    if (child->isVisible())
                    {
                        juce::Graphics::ScopedSaveState save(g);
                        g.setOrigin(child->getPosition());
                        child->paintEntireComponent(g, false);
                    }
                break;
        }
        benchmark::ClobberMemory();
    }
    // Stretched layers are what a resize (or a frame change, in its area) pays; a repaint blits.
    static const char* const names[] = {"background blit", "stretched filmstrips and shadows",
                                        "stretched glow", "children"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_EditorPaintLayer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
