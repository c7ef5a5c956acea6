#include "EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

// The window must look as sharp on a high-density screen (a context with a physical pixel scale
// above 1) and at its largest size as where the art is drawn natively. Sharpness is the 10-90 %
// width of an edge in physical pixels: a native anti-aliased edge is about 1 px wide, a picture
// stretched by k makes it about k px wide.

namespace
{
const juce::File skinFolder = juce::File(VORREL_SOURCE_DIR).getChildFile("skin");

double brightness(const juce::Image::BitmapData& pixels, int x, int y)
{
    return pixels.getPixelColour(x, y).getPerceivedBrightness();
}

// The 10-90 % width of the strongest edge on a line of `length` physical pixels from `start` in
// direction `step`, each sample averaged over `band` pixels either side across the line.
double edgeWidth(const juce::Image& image, juce::Point<int> start, juce::Point<int> step, int length,
                 int band)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    const juce::Point<int> across{step.y, step.x};
    std::vector<double> profile;
    for (int i = 0; i < length; ++i)
    {
        double sum = 0.0;
        for (int k = -band; k <= band; ++k)
        {
            const auto p = start + step * i + across * k;
            sum += brightness(pixels, p.x, p.y);
        }
        profile.push_back(sum / (2 * band + 1));
    }

    int steepest = 0;
    for (int i = 1; i + 1 < length; ++i)
        if (std::abs(profile[size_t(i + 1)] - profile[size_t(i)]) >
            std::abs(profile[size_t(steepest + 1)] - profile[size_t(steepest)]))
            steepest = i;
    const bool rising = profile[size_t(steepest + 1)] > profile[size_t(steepest)];

    // The levels either side: the extremes within a few pixels of the edge.
    const int reach = 4 + image.getWidth() / 600;
    const auto from = static_cast<size_t>(std::max(0, steepest - reach));
    const auto to = static_cast<size_t>(std::min(length, steepest + reach + 2));
    const auto extremes = std::minmax_element(profile.begin() + long(from), profile.begin() + long(to));
    const double low = *extremes.first, high = *extremes.second;
    const auto levelAt = [low, high](double share) { return low + share * (high - low); };

    // Walks from the steepest step towards one side until the profile reaches the level; the
    // crossing is interpolated between samples.
    const int highSide = rising ? 1 : -1;
    const auto crossing = [&](double level, int direction)
    {
        const bool towardsHigh = direction == highSide;
        const auto reached = [&](double v) { return towardsHigh ? v >= level : v <= level; };
        int i = direction > 0 ? steepest + 1 : steepest;
        while (!reached(profile[size_t(i)]) && i + direction >= 0 && i + direction < length)
            i += direction;
        const auto a = profile[size_t(i - direction)], b = profile[size_t(i)];
        const auto t = std::abs(b - a) > 1e-9 ? (level - a) / (b - a) : 0.0;
        return (i - direction) + direction * std::clamp(t, 0.0, 1.0);
    };
    return std::abs(crossing(levelAt(0.9), highSide) - crossing(levelAt(0.1), -highSide));
}

struct EdgeSpot
{
    const char* name;
    juce::Point<float> start; // design units
    bool horizontal;          // the line runs along x (the edge is vertical)
    float length;             // design units
    float band;               // design units either side across the line
    double widest;            // physical pixels
};

// The left and the top border of the left panel. Measured from pixel centres, an ideal edge that
// falls half a pixel off measures 1.6 px; the background reaches the largest window shrunk by
// 0.83 and falls there, so the top border is allowed that.
constexpr double sharpEdge = 1.5;
const EdgeSpot edgeSpots[] = {{"panel border (left)", {150.0f, 300.0f}, true, 30.0f, 3.0f, sharpEdge},
                              {"panel border (top)", {400.0f, 225.0f}, false, 26.0f, 3.0f, 1.6}};

juce::Image snapshot(PMVorrelAudioProcessorEditor& editor, float scale)
{
    return editor.createComponentSnapshot(editor.getLocalBounds(), true, scale);
}

double measure(const juce::Image& image, const EdgeSpot& spot)
{
    const double k = image.getWidth() / static_cast<double>(designWidth);
    const double ky = image.getHeight() / static_cast<double>(designHeight);
    const juce::Point<int> start{juce::roundToInt(spot.start.x * k), juce::roundToInt(spot.start.y * ky)};
    const auto step = spot.horizontal ? juce::Point<int>(1, 0) : juce::Point<int>(0, 1);
    return edgeWidth(image, start, step, juce::roundToInt(spot.length * k), juce::roundToInt(spot.band * k));
}

// The right edge of the last stem of the headline "Vorrel" (light on the dark water), found by
// scanning left from beyond the word on its middle line.
double measureHeadlineStem(const juce::Image& image)
{
    const double k = image.getWidth() / static_cast<double>(designWidth);
    const int y = juce::roundToInt(128.0 * image.getHeight() / static_cast<double>(designHeight));
    const int right = juce::roundToInt(520.0 * k);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    const double water = brightness(pixels, right, y);
    int x = right;
    while (x > right - juce::roundToInt(200 * k) && brightness(pixels, x, y) < water + 0.3)
        --x;
    const int before = juce::roundToInt(3 * k) + 2;
    return edgeWidth(image, {x + before, y}, {-1, 0}, 2 * before, juce::roundToInt(8 * k));
}

struct SharpnessCase
{
    int width, height;
    float scale;
};

class EditorSharpness : public testing::TestWithParam<SharpnessCase>
{
};
} // namespace

TEST_P(EditorSharpness, BakedCaptionAndPanelBorderAreAsSharpAsNativeArt)
{
    const auto [width, height, scale] = GetParam();
    PMVorrelAudioProcessor processor;
    processor.setSkinImages(SkinImages::loadFrom(skinFolder));
    ASSERT_TRUE(processor.getSkinImages().base.isValid());
    PMVorrelAudioProcessorEditor editor(processor, processor.apvts);
    editor.setSize(width, height);

    const auto image = snapshot(editor, scale);
    ASSERT_EQ(image.getWidth(), juce::roundToInt(static_cast<float>(width) * scale));

    struct Measured
    {
        const char* name;
        double width, widest;
    };
    std::vector<Measured> edges{{"headline stem", measureHeadlineStem(image), sharpEdge}};
    for (const auto& spot : edgeSpots)
        edges.push_back({spot.name, measure(image, spot), spot.widest});

    for (const auto& edge : edges)
    {
        std::cout << width << " x " << height << " at scale " << scale << ": " << edge.name << " "
                  << edge.width << " px\n";
        EXPECT_LE(edge.width, edge.widest) << edge.name;
        EXPECT_GT(edge.width, 0.3) << edge.name << ": no edge found where the art has one";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorSharpness,
                         testing::Values(SharpnessCase{1920, 1079, 1.0f}, SharpnessCase{1152, 647, 2.0f}),
                         [](const auto& testInfo)
                         {
                             return std::to_string(testInfo.param.width) + "x" +
                                    std::to_string(testInfo.param.height) + "_scale" +
                                    std::to_string(juce::roundToInt(testInfo.param.scale * 10));
                         });

// A host changes the content scale, or the window moves to a screen of another density: the
// caches must be remade for the new scale, never stretched from the old one, and show exactly
// what a window opened at that scale shows.
TEST(EditorPixelScale, CachesAreRemadeWhenTheScaleChanges)
{
    PMVorrelAudioProcessor processor;
    processor.setSkinImages(SkinImages::loadFrom(skinFolder));
    ASSERT_TRUE(processor.getSkinImages().base.isValid());
    processor.outputLevel = 0.5f; // some glow, whose cache follows the scale too

    PMVorrelAudioProcessorEditor editor(processor, processor.apvts);
    editor.timerCallback();
    for (const float scale : {1.0f, 2.0f, 1.5f, 1.0f})
    {
        SCOPED_TRACE(scale);
        const auto shown = snapshot(editor, scale);

        PMVorrelAudioProcessorEditor fresh(processor, processor.apvts);
        fresh.timerCallback();
        ASSERT_FLOAT_EQ(fresh.getGlowLevel(), editor.getGlowLevel());
        const auto expected = snapshot(fresh, scale);

        ASSERT_EQ(shown.getBounds(), expected.getBounds());
        // Two windows may round a pixel at a span's end one step apart; a cache stretched from
        // another scale differs by far more.
        EXPECT_LE(editortest::largestDifference(shown, expected), 2);
    }
}
