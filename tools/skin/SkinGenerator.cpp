// Renders every skin picture headless with JUCE's graphics and writes the PNG files:
//   vorrel_skin_generator [output folder]      (default: the repository's skin/ folder)
//   vorrel_skin_generator --preview out.png width height [glow level] [skin folder] [frame]
// The geometry comes from the editor's own control and shadow tables, so the art always lines up
// with the invisible controls and the value labels drawn on top of it.

#include "editor/ControlLayout.h"
#include "editor/SkinImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
using juce::Colour;
using juce::Rectangle;

// The pictures are rendered at the art's pixel sizes that the skin loader holds them to
// (editor/SkinImages.h).
constexpr int backgroundWidth = backgroundPixelWidth, backgroundHeight = backgroundPixelHeight;
const juce::AffineTransform backgroundScale =
    juce::AffineTransform::scale(backgroundWidth / designWidth, backgroundHeight / designHeight);
constexpr float controlScale = controlArtScale;
constexpr float shadowScale = shadowArtScale;
constexpr float glowScale = glowArtScale;

constexpr float pi = juce::MathConstants<float>::pi;
constexpr float rotaryStart = -0.75f * pi; // 270 degrees, from lower left to lower right
constexpr float rotarySweep = 1.5f * pi;

// Palette
const Colour waterTop{0xff0e4b5b};
const Colour waterMid{0xff0a2c44};
const Colour waterBottom{0xff040918};
const Colour accent{0xff3fd6f0};
const Colour accentDeep{0xff1b86c4};
const Colour aqua{0xff6ff2da};
const Colour panelTitle{0xff0d3444};
const Colour panelCaption{0xff263e4c};
const Colour darkCaption{0xffa2c2d0};
const Colour headline{0xffeaf6fa};

// Where the art leaves room for what the editor draws on top.
const Rectangle<float> taskbarArea{753.0f, 113.0f, 414.0f, 37.0f};
constexpr float taskbarDesignWidth = 524.4f;
constexpr float taskbarDesignHeight = 43.7f;
const Rectangle<float> leftPanel{165.0f, 238.0f, 445.0f, 490.0f};
const Rectangle<float> rightPanel{1310.0f, 238.0f, 445.0f, 490.0f};
const Rectangle<float> bottomStrip{311.0f, 911.0f, 1299.0f, 98.0f};
constexpr float panelRadius = 22.0f;
constexpr float captionHeight = 24.0f;

// Thumb travel of the linear controls, inset from the control's ends.
constexpr float panelThumbRadius = 10.5f;
constexpr float stripThumbHalfWidth = 11.0f;

juce::Typeface::Ptr typeface;

juce::Font font(float height, float tracking = 0.0f)
{
    return juce::Font(typeface).withHeight(height).withExtraKerningFactor(tracking);
}

void text(juce::Graphics& g, const juce::String& s, Rectangle<float> r, float height, Colour c,
          juce::Justification j, float tracking = 0.0f)
{
    g.setFont(font(height, tracking));
    g.setColour(c);
    g.drawText(s, r, j, false);
}

const ControlSpec& spec(int index)
{
    return getControlSpecs()[static_cast<size_t>(index)];
}

Rectangle<float> captionArea(int index)
{
    const auto& s = spec(index);
    return {s.labelX, s.labelY, s.labelWidth, labelDesignHeight};
}

Rectangle<float> valueLabelArea(int index)
{
    const auto& s = spec(index);
    if (s.isLinear != 0)
        return {s.labelX + s.labelWidth - 120.0f, s.labelY, 120.0f, labelDesignHeight};
    return captionArea(index);
}

bool isStripControl(int index)
{
    return index >= 16;
}

// Number of positions of a stepped control (0 for continuous ones): modes, slope, LFO shape.
int stepsOf(int index)
{
    switch (index)
    {
        case 0:
            return 4;
        case 11:
            return 6;
        case 7:
            return 3;
        case 8:
            return 5;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Pixel helpers

// Three box passes approximate a Gaussian; works on premultiplied ARGB and on RGB.
void blur(juce::Image& image, int radius)
{
    if (radius < 1 || !image.isValid())
        return;

    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    const int w = image.getWidth(), h = image.getHeight(), channels = data.pixelStride;
    std::vector<float> in(static_cast<size_t>(std::max(w, h) * channels));
    std::vector<float> out(in.size());

    const auto pass = [&](int length, auto pixelAt)
    {
        const float norm = 1.0f / static_cast<float>(2 * radius + 1);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < channels; ++c)
                in[static_cast<size_t>(i * channels + c)] = pixelAt(i)[c];
        for (int c = 0; c < channels; ++c)
        {
            float sum = 0.0f;
            for (int i = -radius; i <= radius; ++i)
                if (i >= 0 && i < length)
                    sum += in[static_cast<size_t>(i * channels + c)];
            for (int i = 0; i < length; ++i)
            {
                out[static_cast<size_t>(i * channels + c)] = sum * norm;
                const int add = i + radius + 1, remove = i - radius;
                if (add < length)
                    sum += in[static_cast<size_t>(add * channels + c)];
                if (remove >= 0)
                    sum -= in[static_cast<size_t>(remove * channels + c)];
            }
        }
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < channels; ++c)
                pixelAt(i)[c] = static_cast<juce::uint8>(
                    juce::jlimit(0, 255, juce::roundToInt(out[static_cast<size_t>(i * channels + c)])));
    };

    for (int repeat = 0; repeat < 3; ++repeat)
    {
        for (int y = 0; y < h; ++y)
            pass(w, [&](int x) { return data.getPixelPointer(x, y); });
        for (int x = 0; x < w; ++x)
            pass(h, [&](int y) { return data.getPixelPointer(x, y); });
    }
}

juce::Image newLayer(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// Renders design-space drawing into a layer of the given scale, for effects that need pixels.
juce::Image renderLayer(Rectangle<float> area, float scale, const std::function<void(juce::Graphics&)>& draw)
{
    const auto size = artPixelSize(area, scale);
    auto layer = newLayer(size.x, size.y);
    juce::Graphics g(layer);
    g.addTransform(juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(scale));
    draw(g);
    return layer;
}

void drawLayer(juce::Graphics& g, const juce::Image& layer, Rectangle<float> area, float opacity = 1.0f)
{
    g.setOpacity(opacity);
    g.drawImage(layer, area, juce::RectanglePlacement::stretchToFit);
    g.setOpacity(1.0f);
}

float smoothstep(float edge0, float edge1, float x)
{
    const float t = juce::jlimit(0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// Fades premultiplied ARGB pixels to nothing towards the image's edges.
void fadeEdges(juce::Image& image, float margin)
{
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const float fx = static_cast<float>(std::min(x, image.getWidth() - 1 - x));
            const float fy = static_cast<float>(std::min(y, image.getHeight() - 1 - y));
            const float k = smoothstep(0.0f, margin, fx) * smoothstep(0.0f, margin, fy);
            auto* p = data.getPixelPointer(x, y);
            for (int c = 0; c < 4; ++c)
                p[c] = static_cast<juce::uint8>(juce::roundToInt(static_cast<float>(p[c]) * k));
        }
}

// Blurred tails too faint to see become fully transparent, so the window can skip them when it
// draws (it clips every frame to the part with visible pixels).
void clearFaintPixels(juce::Image& image, int threshold = 3)
{
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto* p = data.getPixelPointer(x, y);
            if (p[juce::PixelARGB::indexA] < threshold)
                p[0] = p[1] = p[2] = p[3] = 0;
        }
}

// ---------------------------------------------------------------------------------------------
// Geometry shared by the background and the filmstrips

float thumbX(int index, float proportion)
{
    const auto& b = spec(index).bounds;
    const float inset = isStripControl(index) ? stripThumbHalfWidth + 2.0f : panelThumbRadius + 1.0f;
    return b.x + inset + proportion * (b.width - 2.0f * inset);
}

float rowCentreY(int index)
{
    const auto& b = spec(index).bounds;
    return b.y + b.height * 0.5f;
}

juce::Point<float> rotaryCentre(int index)
{
    return spec(index).bounds.toRectangle().getCentre();
}

constexpr float knobRingRadius = 44.0f;
constexpr float knobBodyRadius = 34.0f;
constexpr float logoTrackRadius = 182.0f;
constexpr float logoDiscRadius = 158.0f;

juce::Point<float> onCircle(juce::Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference(radius, angle);
}

juce::Path arc(juce::Point<float> c, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc(c.x, c.y, radius, radius, 0.0f, from, to, true);
    return p;
}

// ---------------------------------------------------------------------------------------------
// Background

void drawWater(juce::Image& image)
{
    juce::Graphics g(image);
    g.addTransform(backgroundScale);
    juce::ColourGradient depth(waterTop, 0.0f, 0.0f, waterBottom, 0.0f, designHeight, false);
    depth.addColour(0.45, waterMid);
    g.setGradientFill(depth);
    g.fillAll();

    // Caustic web near the surface: bright where three warped waves cancel.
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const float fade = 1.0f - smoothstep(40.0f, 560.0f, static_cast<float>(y) / backgroundScale.mat11);
        if (fade <= 0.0f)
            break;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const float u = static_cast<float>(x) / backgroundScale.mat00 * 0.0135f,
                        v = static_cast<float>(y) / backgroundScale.mat11 * 0.021f;
            const float a = std::sin(u * 1.7f + std::sin(v * 2.3f + 1.3f) * 1.4f);
            const float b = std::sin(v * 2.1f - u * 0.9f + std::sin(u * 2.9f) * 1.2f);
            const float c = std::sin((u + v) * 1.3f + std::sin(u * 0.7f - v * 1.9f) * 1.6f);
            const float line = std::pow(1.0f - std::abs((a + b + c) / 3.0f), 14.0f);
            const float light = line * fade * 22.0f;
            auto* p = data.getPixelPointer(x, y);
            auto colour = data.getPixelColour(x, y);
            colour = Colour::fromFloatRGBA(colour.getFloatRed() + light * 0.45f / 255.0f,
                                           colour.getFloatGreen() + light * 0.85f / 255.0f,
                                           colour.getFloatBlue() + light * 0.90f / 255.0f, 1.0f);
            juce::ignoreUnused(p);
            data.setPixelColour(x, y, colour);
        }
    }
}

void drawLightShafts(juce::Graphics& g)
{
    const Rectangle<float> all{0.0f, 0.0f, designWidth, designHeight};
    auto shafts = renderLayer(
        all, 0.25f,
        [](juce::Graphics& lg)
        {
            struct Shaft
            {
                float topX, topWidth, bottomX, bottomWidth, alpha;
            };
            const Shaft list[] = {
                {620.0f, 90.0f, 420.0f, 260.0f, 0.10f},    {860.0f, 60.0f, 780.0f, 200.0f, 0.13f},
                {1010.0f, 120.0f, 1040.0f, 330.0f, 0.12f}, {1180.0f, 50.0f, 1330.0f, 190.0f, 0.09f},
                {1330.0f, 80.0f, 1600.0f, 240.0f, 0.07f},  {460.0f, 40.0f, 180.0f, 160.0f, 0.06f}};
            for (const auto& s : list)
            {
                juce::Path p;
                p.startNewSubPath(s.topX, -20.0f);
                p.lineTo(s.topX + s.topWidth, -20.0f);
                p.lineTo(s.bottomX + s.bottomWidth, 900.0f);
                p.lineTo(s.bottomX, 900.0f);
                p.closeSubPath();
                lg.setGradientFill({Colour(0xffbff6ff).withAlpha(s.alpha), 0.0f, 0.0f,
                                    Colour(0xffbff6ff).withAlpha(0.0f), 0.0f, 860.0f, false});
                lg.fillPath(p);
            }
        });
    blur(shafts, 9);
    drawLayer(g, shafts, all);
}

void drawParticles(juce::Graphics& g)
{
    juce::Random random(0x7e11a);
    std::vector<Rectangle<float>> keepClear{taskbarArea.expanded(12.0f)};
    for (int i = 0; i < numControls; ++i)
        keepClear.push_back(valueLabelArea(i).expanded(8.0f));

    const Rectangle<float> all{0.0f, 0.0f, designWidth, designHeight};
    auto bokeh =
        renderLayer(all, 0.25f,
                    [&random](juce::Graphics& lg)
                    {
                        for (int i = 0; i < 16; ++i)
                        {
                            const float r = 10.0f + random.nextFloat() * 26.0f;
                            const float x = random.nextFloat() * designWidth,
                                        y = random.nextFloat() * designHeight;
                            lg.setColour(Colour(0xff9fe8ff).withAlpha(0.035f + random.nextFloat() * 0.04f));
                            lg.fillEllipse(x - r, y - r, 2.0f * r, 2.0f * r);
                        }
                    });
    blur(bokeh, 3);
    drawLayer(g, bokeh, all);

    for (int i = 0; i < 150; ++i)
    {
        const float x = random.nextFloat() * designWidth, y = random.nextFloat() * designHeight;
        const float r = 0.7f + random.nextFloat() * random.nextFloat() * 2.6f;
        const auto dot = Rectangle<float>(x - r, y - r, 2.0f * r, 2.0f * r);
        if (std::any_of(keepClear.begin(), keepClear.end(),
                        [&dot](const auto& k) { return k.intersects(dot); }))
            continue;
        const float alpha = (0.10f + random.nextFloat() * 0.38f) * (1.0f - 0.5f * y / designHeight);
        g.setColour(Colour(0xffd8fbff).withAlpha(alpha));
        g.fillEllipse(dot);
    }
}

// A little noise keeps the long dark gradients from banding.
void dither(juce::Image& image)
{
    juce::Random random(0xd17e);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto* p = data.getPixelPointer(x, y);
            const int n = random.nextInt(3) + random.nextInt(3) - 2; // -2...2, mostly small
            for (int c = 0; c < 3; ++c)
            {
                const int channel = c == 0 ? juce::PixelARGB::indexR
                                           : (c == 1 ? juce::PixelARGB::indexG : juce::PixelARGB::indexB);
                p[channel] = static_cast<juce::uint8>(juce::jlimit(0, 255, p[channel] + n));
            }
        }
}

// Kelp swaying in the far corners, out of the way of every control; lit faintly from above.
void drawKelp(juce::Graphics& g)
{
    struct Strand
    {
        float baseX, height, width, sway, phase;
    };
    const Strand strands[] = {{26.0f, 600.0f, 62.0f, 40.0f, 0.3f},   {92.0f, 760.0f, 70.0f, 52.0f, 1.7f},
                              {150.0f, 460.0f, 50.0f, 30.0f, 2.9f},  {1780.0f, 680.0f, 64.0f, 46.0f, 0.9f},
                              {1840.0f, 520.0f, 54.0f, 34.0f, 2.2f}, {1900.0f, 780.0f, 72.0f, 50.0f, 3.6f}};

    const Rectangle<float> all{0.0f, 0.0f, designWidth, designHeight};
    auto layer = renderLayer(all, 0.5f,
                             [&strands](juce::Graphics& lg)
                             {
                                 for (const auto& k : strands)
                                 {
                                     juce::Path blade, rim;
                                     constexpr int steps = 40;
                                     std::vector<juce::Point<float>> left, right;
                                     for (int i = 0; i <= steps; ++i)
                                     {
                                         const float t = static_cast<float>(i) / steps;
                                         const float y = designHeight + 10.0f - t * k.height;
                                         const float x = k.baseX + k.sway * std::sin(k.phase + t * 4.2f) * t;
                                         const float half = k.width * 0.5f * (1.0f - 0.85f * t) *
                                                            (0.8f + 0.2f * std::sin(t * 17.0f + k.phase));
                                         left.push_back({x - half, y});
                                         right.push_back({x + half, y});
                                     }
                                     blade.startNewSubPath(left.front());
                                     for (const auto& p : left)
                                         blade.lineTo(p);
                                     for (auto it = right.rbegin(); it != right.rend(); ++it)
                                         blade.lineTo(*it);
                                     blade.closeSubPath();
                                     const float top = designHeight - k.height;
                                     lg.setGradientFill({Colour(0xff12505c), 0.0f, top, Colour(0xff072630),
                                                         0.0f, designHeight, false});
                                     lg.fillPath(blade);
                                     rim.startNewSubPath(right.front());
                                     for (const auto& p : right)
                                         rim.lineTo(p);
                                     lg.setGradientFill({Colour(0x3870d8e8), 0.0f, top, Colour(0x0070d8e8),
                                                         0.0f, top + k.height * 0.8f, false});
                                     lg.strokePath(rim, juce::PathStrokeType(3.0f));
                                 }
                             });
    blur(layer, 2);
    drawLayer(g, layer, all, 0.75f);
}

// A few rising bubbles along the sides.
void drawBubbles(juce::Graphics& g)
{
    juce::Random random(0xb0bb1e);
    for (int i = 0; i < 22; ++i)
    {
        const bool left = i % 2 == 0;
        const float x = left ? 40.0f + random.nextFloat() * 90.0f : 1790.0f + random.nextFloat() * 90.0f;
        const float y = 260.0f + random.nextFloat() * 620.0f;
        const float r = 2.0f + random.nextFloat() * random.nextFloat() * 7.0f;
        const auto bubble = Rectangle<float>(2.0f * r, 2.0f * r).withCentre({x, y});
        g.setColour(Colour(0x18bff6ff));
        g.fillEllipse(bubble);
        g.setColour(Colour(0x70d8fbff));
        g.drawEllipse(bubble, 0.9f);
        g.setColour(Colour(0xb0ffffff));
        g.fillEllipse(Rectangle<float>(r * 0.6f, r * 0.6f).withCentre({x - r * 0.35f, y - r * 0.35f}));
    }
}

void drawVignette(juce::Graphics& g)
{
    juce::ColourGradient v(Colour(0x00000000), 960.0f, 470.0f, Colour(0xb0000208), 0.0f, -80.0f, true);
    v.addColour(0.55, Colour(0x00000000));
    g.setGradientFill(v);
    g.fillAll();
}

// The dark stage the centre controls sit on.
void drawCentreStage(juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::scale(1.0f, 0.6f, 960.0f, 600.0f));
    juce::ColourGradient stage(Colour(0x9a020812), 960.0f, 600.0f, Colour(0x00020812), 960.0f + 760.0f,
                               600.0f, true);
    g.setGradientFill(stage);
    g.fillRect(0.0f, -400.0f, designWidth, designHeight + 800.0f);
}

void drawFrostedPanel(juce::Graphics& g, const juce::Image& scene, Rectangle<float> panel,
                      const juce::String& title, const juce::String& subtitle)
{
    // Drop shadow
    auto shadow = renderLayer(panel.expanded(60.0f), 0.25f,
                              [panel](juce::Graphics& lg)
                              {
                                  lg.setColour(Colour(0x90000510));
                                  lg.fillRoundedRectangle(panel.translated(0.0f, 14.0f), panelRadius);
                              });
    blur(shadow, 6);
    drawLayer(g, shadow, panel.expanded(60.0f));

    // Frosted glass: the scene behind, blurred, under a pale tint.
    const auto px = panel.transformedBy(backgroundScale).toNearestInt();
    auto frost = scene.getClippedImage(px).createCopy();
    blur(frost, juce::roundToInt(14.0f * backgroundScale.mat00));
    juce::Path shape;
    shape.addRoundedRectangle(panel, panelRadius);
    {
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(shape);
        g.drawImageTransformed(frost, juce::AffineTransform::translation(px.getPosition().toFloat())
                                          .followedBy(backgroundScale.inverted()));
        g.setGradientFill(
            {Colour(0xe8f2f8fa), 0.0f, panel.getY(), Colour(0xe0e4eff3), 0.0f, panel.getBottom(), false});
        g.fillRect(panel);
        // a faint sheen across the top third
        g.setGradientFill(
            {Colour(0x30ffffff), 0.0f, panel.getY(), Colour(0x00ffffff), 0.0f, panel.getY() + 160.0f, false});
        g.fillRect(panel);
    }
    g.setColour(Colour(0x90ffffff));
    g.drawRoundedRectangle(panel.reduced(0.75f), panelRadius, 1.5f);
    g.setColour(Colour(0x30103040));
    g.drawRoundedRectangle(panel.expanded(0.75f), panelRadius + 0.75f, 1.5f);

    const float left = panel.getX() + 50.0f, width = panel.getWidth() - 100.0f;
    text(g, title, {left, panel.getY() + 26.0f, width, 40.0f}, 34.0f, panelTitle,
         juce::Justification::centredLeft, 0.22f);
    text(g, subtitle, {left, panel.getY() + 26.0f, width, 40.0f}, 18.0f, panelCaption.withAlpha(0.85f),
         juce::Justification::centredRight, 0.18f);
    g.setGradientFill(
        {accentDeep.withAlpha(0.85f), left, 0.0f, accentDeep.withAlpha(0.0f), left + width, 0.0f, false});
    g.fillRect(left, panel.getY() + 74.0f, width, 2.0f);
}

void drawPanelRow(juce::Graphics& g, int index, const juce::String& caption)
{
    const auto& b = spec(index).bounds;
    const float cy = rowCentreY(index);
    const float x0 = thumbX(index, 0.0f), x1 = thumbX(index, 1.0f);

    // Groove
    const Rectangle<float> groove{x0 - 3.0f, cy - 3.0f, x1 - x0 + 6.0f, 6.0f};
    g.setColour(Colour(0x40183040));
    g.fillRoundedRectangle(groove, 3.0f);
    g.setColour(Colour(0x50ffffff));
    g.drawLine(groove.getX() + 3.0f, groove.getBottom() + 0.8f, groove.getRight() - 3.0f,
               groove.getBottom() + 0.8f, 1.0f);

    // Detents of the stepped rows, quarter marks of the others
    const int steps = stepsOf(index);
    const int marks = steps > 0 ? steps : 5;
    for (int k = 0; k < marks; ++k)
    {
        const float x = x0 + (x1 - x0) * static_cast<float>(k) / static_cast<float>(marks - 1);
        g.setColour(Colour(steps > 0 ? 0x90305060 : 0x50305060));
        g.fillRoundedRectangle(x - 1.0f, b.y - 5.0f, 2.0f, steps > 0 ? 5.0f : 3.5f, 1.0f);
    }

    text(g, caption, captionArea(index).withWidth(220.0f), captionHeight, panelCaption,
         juce::Justification::centredLeft);
}

void drawStripRow(juce::Graphics& g, int index, const juce::String& caption)
{
    const float cy = rowCentreY(index);
    const float x0 = thumbX(index, 0.0f), x1 = thumbX(index, 1.0f);
    const Rectangle<float> groove{x0 - 4.0f, cy - 4.0f, x1 - x0 + 8.0f, 8.0f};
    g.setColour(Colour(0xff030812));
    g.fillRoundedRectangle(groove, 4.0f);
    g.setColour(Colour(0x30a0e0ff));
    g.drawRoundedRectangle(groove.expanded(0.5f), 4.5f, 1.0f);

    for (int k = 0; k <= 10; ++k)
    {
        const float x = x0 + (x1 - x0) * static_cast<float>(k) / 10.0f;
        const bool major = k % 5 == 0;
        g.setColour(Colour(major ? 0x80a8d4e4 : 0x40a8d4e4));
        g.fillRect(x - 0.75f, cy - 17.0f, 1.5f, major ? 6.0f : 4.0f);
    }

    text(g, caption, captionArea(index).withWidth(spec(index).labelWidth - 124.0f), captionHeight,
         darkCaption, juce::Justification::centredLeft);
}

void drawKnobBody(juce::Graphics& g, int index, const juce::String& caption)
{
    const auto c = rotaryCentre(index);

    // Ring track
    g.setColour(Colour(0xff030a14));
    g.strokePath(arc(c, knobRingRadius, rotaryStart, rotaryStart + rotarySweep),
                 juce::PathStrokeType(5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Detent dots of stepped knobs
    if (const int steps = stepsOf(index); steps > 0)
        for (int k = 0; k < steps; ++k)
        {
            const auto p =
                onCircle(c, knobRingRadius + 6.5f,
                         rotaryStart + rotarySweep * static_cast<float>(k) / static_cast<float>(steps - 1));
            g.setColour(darkCaption.withAlpha(0.8f));
            g.fillEllipse(p.x - 1.6f, p.y - 1.6f, 3.2f, 3.2f);
        }

    // Body: soft drop shadow, brushed dark metal, a rim catching light from above.
    auto shadow = renderLayer({c.x - 70.0f, c.y - 70.0f, 140.0f, 140.0f}, 0.5f,
                              [c](juce::Graphics& lg)
                              {
                                  lg.setColour(Colour(0xc0000000));
                                  lg.fillEllipse(c.x - knobBodyRadius, c.y - knobBodyRadius + 6.0f,
                                                 2.0f * knobBodyRadius, 2.0f * knobBodyRadius);
                              });
    blur(shadow, 4);
    drawLayer(g, shadow, {c.x - 70.0f, c.y - 70.0f, 140.0f, 140.0f});

    const auto body = Rectangle<float>(2.0f * knobBodyRadius, 2.0f * knobBodyRadius).withCentre(c);
    juce::ColourGradient metal(Colour(0xff2b3d4c), c.x, c.y - knobBodyRadius, Colour(0xff0b141d), c.x,
                               c.y + knobBodyRadius, false);
    g.setGradientFill(metal);
    g.fillEllipse(body);
    g.setGradientFill({Colour(0x90b8e4f4), c.x, c.y - knobBodyRadius, Colour(0x10b8e4f4), c.x,
                       c.y + knobBodyRadius, false});
    g.drawEllipse(body.reduced(0.6f), 1.2f);
    const auto cap = body.reduced(9.0f);
    g.setGradientFill({Colour(0xff1c2a36), c.x, cap.getY(), Colour(0xff121d27), c.x, cap.getBottom(), false});
    g.fillEllipse(cap);
    g.setColour(Colour(0x25ffffff));
    g.drawEllipse(cap, 1.0f);

    const auto& s = spec(index);
    text(g, caption, {s.labelX - 40.0f, s.labelY + 27.0f, s.labelWidth + 80.0f, 26.0f}, captionHeight,
         darkCaption, juce::Justification::centred);
}

void drawLogoBody(juce::Graphics& g)
{
    const auto c = rotaryCentre(5);

    // Halo behind the disc
    auto halo = renderLayer({c.x - 320.0f, c.y - 320.0f, 640.0f, 640.0f}, 0.25f,
                            [c](juce::Graphics& lg)
                            {
                                lg.setColour(Colour(0x7012a0c8));
                                lg.fillEllipse(c.x - 200.0f, c.y - 200.0f, 400.0f, 400.0f);
                            });
    blur(halo, 10);
    drawLayer(g, halo, {c.x - 320.0f, c.y - 320.0f, 640.0f, 640.0f}, 0.55f);

    // Arc track
    g.setColour(Colour(0xe0020710));
    g.strokePath(arc(c, logoTrackRadius, rotaryStart, rotaryStart + rotarySweep),
                 juce::PathStrokeType(12.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(Colour(0x28a0e8ff));
    g.strokePath(arc(c, logoTrackRadius + 7.5f, rotaryStart, rotaryStart + rotarySweep),
                 juce::PathStrokeType(1.0f));
    g.strokePath(arc(c, logoTrackRadius - 7.5f, rotaryStart, rotaryStart + rotarySweep),
                 juce::PathStrokeType(1.0f));

    // Depth scale between track and disc
    for (int k = 0; k <= 40; ++k)
    {
        const float a = rotaryStart + rotarySweep * static_cast<float>(k) / 40.0f;
        const bool major = k % 10 == 0;
        const auto p0 = onCircle(c, logoDiscRadius + 6.0f, a);
        const auto p1 = onCircle(c, logoDiscRadius + (major ? 16.0f : 11.0f), a);
        g.setColour(Colour(major ? 0xc0a8dcec : 0x60a8dcec));
        g.drawLine({p0, p1}, major ? 2.0f : 1.2f);
    }

    // Disc: deep glass with concentric ripples
    const auto disc = Rectangle<float>(2.0f * logoDiscRadius, 2.0f * logoDiscRadius).withCentre(c);
    juce::ColourGradient glass(Colour(0xff0c3448), c.x, c.y - 40.0f, Colour(0xff040c18), c.x,
                               c.y + logoDiscRadius, true);
    g.setGradientFill(glass);
    g.fillEllipse(disc);
    for (int k = 1; k <= 5; ++k)
    {
        const float r = logoDiscRadius * static_cast<float>(k) / 6.0f;
        g.setColour(Colour(0xff7fe6ff).withAlpha(0.05f + 0.012f * static_cast<float>(k)));
        g.drawEllipse(Rectangle<float>(2.0f * r, 2.0f * r).withCentre(c), 1.0f);
    }
    g.setGradientFill({Colour(0x70d8f6ff), c.x, disc.getY(), Colour(0x00d8f6ff), c.x, c.y, false});
    g.drawEllipse(disc.reduced(1.0f), 2.0f);
    g.setColour(Colour(0x60000000));
    g.drawEllipse(disc.expanded(1.5f), 1.5f);

    // Emblem: three waves, then the caption
    for (int k = 0; k < 3; ++k)
    {
        juce::Path wave;
        const float y = c.y - 46.0f + static_cast<float>(k) * 20.0f,
                    half = 58.0f - static_cast<float>(k) * 8.0f;
        wave.startNewSubPath(c.x - half, y);
        wave.cubicTo(c.x - half * 0.5f, y - 12.0f, c.x - half * 0.2f, y + 12.0f, c.x, y);
        wave.cubicTo(c.x + half * 0.2f, y - 12.0f, c.x + half * 0.5f, y + 12.0f, c.x + half, y);
        g.setColour((k == 0 ? aqua : accent).withAlpha(0.85f - 0.2f * static_cast<float>(k)));
        g.strokePath(wave,
                     juce::PathStrokeType(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    text(g, "DEPTH", {c.x - 120.0f, c.y + 26.0f, 240.0f, 34.0f}, 26.0f, darkCaption,
         juce::Justification::centred, 0.3f);
}

void drawHeader(juce::Graphics& g)
{
    // Product mark: a ring with a wave, then the name.
    const juce::Point<float> mark{leftPanel.getX() + 22.0f, 131.5f};
    g.setColour(accent.withAlpha(0.9f));
    g.drawEllipse(Rectangle<float>(44.0f, 44.0f).withCentre(mark), 2.5f);
    juce::Path wave;
    wave.startNewSubPath(mark.x - 14.0f, mark.y + 2.0f);
    wave.cubicTo(mark.x - 7.0f, mark.y - 8.0f, mark.x - 3.0f, mark.y + 10.0f, mark.x + 3.0f, mark.y + 1.0f);
    wave.cubicTo(mark.x + 7.0f, mark.y - 6.0f, mark.x + 10.0f, mark.y - 2.0f, mark.x + 14.0f, mark.y - 1.0f);
    g.strokePath(wave,
                 juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    text(g, "Vorrel", {mark.x + 36.0f, 100.0f, 400.0f, 62.0f}, 58.0f, headline,
         juce::Justification::centredLeft, 0.02f);
    text(g, "UNDERWATER PROCESSOR", {mark.x + 40.0f, 156.0f, 400.0f, 24.0f}, 18.0f,
         darkCaption.withAlpha(0.9f), juce::Justification::centredLeft, 0.32f);
    text(g, "PELLUMAR", {rightPanel.getRight() - 400.0f, 112.0f, 400.0f, 40.0f}, 24.0f, darkCaption,
         juce::Justification::centredRight, 0.42f);
}

// The taskbar's art, laid out from its own design space onto its rectangle.
void drawTaskbar(juce::Graphics& g)
{
    const float kx = taskbarArea.getWidth() / taskbarDesignWidth,
                ky = taskbarArea.getHeight() / taskbarDesignHeight;
    const auto cell = [&](float x, float w)
    {
        return Rectangle<float>(taskbarArea.getX() + x * kx, taskbarArea.getY(), w * kx,
                                taskbarDesignHeight * ky);
    };
    const auto menu = cell(0.0f, 45.6f), save = cell(45.7f, 36.0f), box = cell(81.7f, 361.8f),
               previous = cell(443.4f, 41.3f), next = cell(484.8f, 39.6f);

    const float radius = taskbarArea.getHeight() * 0.5f;
    auto shadow = renderLayer(taskbarArea.expanded(30.0f), 0.5f,
                              [radius](juce::Graphics& lg)
                              {
                                  lg.setColour(Colour(0xa0000000));
                                  lg.fillRoundedRectangle(taskbarArea.translated(0.0f, 5.0f), radius);
                              });
    blur(shadow, 5);
    drawLayer(g, shadow, taskbarArea.expanded(30.0f));

    g.setGradientFill({Colour(0xf0102436), 0.0f, taskbarArea.getY(), Colour(0xf0081522), 0.0f,
                       taskbarArea.getBottom(), false});
    g.fillRoundedRectangle(taskbarArea, radius);
    g.setColour(Colour(0x6064b8d4));
    g.drawRoundedRectangle(taskbarArea.reduced(0.6f), radius, 1.2f);

    // The name field, where the preset name is written in white
    g.setColour(Colour(0xff040b14));
    g.fillRoundedRectangle(box.reduced(3.0f, 5.0f), 6.0f);
    g.setColour(Colour(0x2a9fdcf0));
    g.drawRoundedRectangle(box.reduced(3.0f, 5.0f), 6.0f, 1.0f);

    const auto iconColour = Colour(0xffd4ecf4);
    const juce::PathStrokeType stroke(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Menu: three bars
    {
        const auto m = menu.getCentre().translated(3.0f, 0.0f);
        juce::Path bars;
        for (int k = -1; k <= 1; ++k)
        {
            bars.startNewSubPath(m.x - 8.0f, m.y + static_cast<float>(k) * 5.5f);
            bars.lineTo(m.x + 8.0f, m.y + static_cast<float>(k) * 5.5f);
        }
        g.setColour(iconColour);
        g.strokePath(bars, stroke);
    }
    // Save: a disk with its shutter and label
    {
        const auto s = save.getCentre();
        juce::Path disk;
        disk.startNewSubPath(s.x - 7.0f, s.y - 7.0f);
        disk.lineTo(s.x + 4.0f, s.y - 7.0f);
        disk.lineTo(s.x + 7.0f, s.y - 4.0f);
        disk.lineTo(s.x + 7.0f, s.y + 7.0f);
        disk.lineTo(s.x - 7.0f, s.y + 7.0f);
        disk.closeSubPath();
        g.setColour(iconColour);
        g.strokePath(disk,
                     juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.fillRect(s.x - 3.5f, s.y - 7.0f, 6.0f, 4.5f);
        g.drawRect(Rectangle<float>(s.x - 4.0f, s.y + 1.0f, 8.0f, 6.0f), 1.4f);
    }
    // Previous and next: chevrons
    for (const auto& [area, direction] : {std::pair{previous, -1.0f}, std::pair{next, 1.0f}})
    {
        const auto c = area.getCentre().translated(direction < 0 ? 0.0f : -3.0f, 0.0f);
        juce::Path chevron;
        chevron.startNewSubPath(c.x - 3.0f * direction, c.y - 6.0f);
        chevron.lineTo(c.x + 3.0f * direction, c.y);
        chevron.lineTo(c.x - 3.0f * direction, c.y + 6.0f);
        g.setColour(iconColour);
        g.strokePath(chevron, stroke);
    }
    // Separators
    g.setColour(Colour(0x3064b8d4));
    for (const float x : {menu.getRight(), save.getRight(), previous.getRight()})
        g.fillRect(x - 0.5f, taskbarArea.getY() + 9.0f, 1.0f, taskbarArea.getHeight() - 18.0f);
}

juce::Image renderBackground()
{
    auto scene =
        juce::Image(juce::Image::ARGB, backgroundWidth, backgroundHeight, true, juce::SoftwareImageType());
    drawWater(scene);
    {
        juce::Graphics g(scene);
        g.addTransform(backgroundScale);
        drawLightShafts(g);
        drawParticles(g);
        drawKelp(g);
        drawVignette(g);
        drawCentreStage(g);
        drawBubbles(g);
    }
    dither(scene);

    const auto sceneCopy = scene.createCopy();
    juce::Graphics g(scene);
    g.addTransform(backgroundScale);
    drawFrostedPanel(g, sceneCopy, leftPanel, "WAVES", "MODULATION");
    drawFrostedPanel(g, sceneCopy, rightPanel, "SPACE", "REVERB");

    const char* waveCaptions[] = {"Mode", "Rate", "Depth", "Feedback", "Spread"};
    const char* spaceCaptions[] = {"Mode", "Pre-Delay", "Damp", "Tone", "Wet"};
    for (int k = 0; k < 5; ++k)
    {
        drawPanelRow(g, k, waveCaptions[k]);
        drawPanelRow(g, 11 + k, spaceCaptions[k]);
    }

    // Bottom strip: dark glass
    auto shadow = renderLayer(bottomStrip.expanded(60.0f), 0.25f,
                              [](juce::Graphics& lg)
                              {
                                  lg.setColour(Colour(0xa0000000));
                                  lg.fillRoundedRectangle(bottomStrip.translated(0.0f, 10.0f), 24.0f);
                              });
    blur(shadow, 6);
    drawLayer(g, shadow, bottomStrip.expanded(60.0f));
    g.setGradientFill({Colour(0xe00c1a2a), 0.0f, bottomStrip.getY(), Colour(0xf0050b16), 0.0f,
                       bottomStrip.getBottom(), false});
    g.fillRoundedRectangle(bottomStrip, 24.0f);
    g.setColour(Colour(0x4064b8d4));
    g.drawRoundedRectangle(bottomStrip.reduced(0.75f), 24.0f, 1.5f);
    drawStripRow(g, 16, "Input");
    drawStripRow(g, 17, "Mix");
    drawStripRow(g, 18, "Output");

    drawLogoBody(g);
    const char* knobCaptions[] = {"Resonance", "Slope", "LFO Shape", "LFO Rate", "LFO Depth"};
    for (int k = 0; k < 5; ++k)
        drawKnobBody(g, 6 + k, knobCaptions[k]);

    drawHeader(g);
    drawTaskbar(g);
    return scene;
}

// ---------------------------------------------------------------------------------------------
// Filmstrips

using FrameDrawer = std::function<void(juce::Graphics&, float proportion)>;
using FramePost = std::function<void(juce::Image&)>;

// Renders 128 frames of a picture whose design rectangle is `area` (drawing in design units) at
// the given scale, laid out 32 to a quarter.
std::array<juce::Image, numQuarters> renderFilmstrip(Rectangle<float> area, float scale,
                                                     const FrameDrawer& draw, const FramePost& post = {})
{
    const auto frameSize = artPixelSize(area, scale);
    const int fw = frameSize.x, fh = frameSize.y;
    std::array<juce::Image, numQuarters> quarters;
    for (int q = 0; q < numQuarters; ++q)
    {
        quarters[static_cast<size_t>(q)] = newLayer(fw * framesPerQuarter, fh);
        juce::Graphics qg(quarters[static_cast<size_t>(q)]);
        for (int column = 0; column < framesPerQuarter; ++column)
        {
            const int frame = q * framesPerQuarter + column;
            auto cell = newLayer(fw, fh);
            {
                juce::Graphics g(cell);
                g.addTransform(juce::AffineTransform::translation(-area.getX(), -area.getY())
                                   .scaled(static_cast<float>(fw) / area.getWidth(),
                                           static_cast<float>(fh) / area.getHeight()));
                draw(g, static_cast<float>(frame) / static_cast<float>(numFilmstripFrames - 1));
            }
            if (post)
                post(cell);
            qg.drawImageAt(cell, column * fw, 0);
        }
    }
    return quarters;
}

float snapped(int index, float proportion)
{
    const int steps = stepsOf(index);
    if (steps <= 0)
        return proportion;
    return std::round(proportion * static_cast<float>(steps - 1)) / static_cast<float>(steps - 1);
}

void drawPanelSlider(juce::Graphics& g, int index, float proportion)
{
    const float cy = rowCentreY(index);
    const float x0 = thumbX(index, 0.0f), x = thumbX(index, snapped(index, proportion));

    if (x > x0 + 0.5f)
    {
        g.setGradientFill({accentDeep, x0, 0.0f, Colour(0xff27b8d8), x, 0.0f, false});
        g.fillRoundedRectangle(x0 - 3.0f, cy - 3.0f, x - x0 + 3.0f, 6.0f, 3.0f);
    }

    const auto thumb = Rectangle<float>(2.0f * panelThumbRadius, 2.0f * panelThumbRadius).withCentre({x, cy});
    g.setColour(Colour(0x40002030));
    g.fillEllipse(thumb.translated(0.0f, 1.5f).expanded(0.8f));
    g.setGradientFill(
        {Colour(0xffffffff), 0.0f, thumb.getY(), Colour(0xffdbe8ee), 0.0f, thumb.getBottom(), false});
    g.fillEllipse(thumb);
    g.setColour(Colour(0xff8fb0bf));
    g.drawEllipse(thumb.reduced(0.5f), 1.0f);
    g.setColour(accentDeep);
    g.fillEllipse(Rectangle<float>(7.0f, 7.0f).withCentre({x, cy}));
}

void drawStripSlider(juce::Graphics& g, int index, float proportion)
{
    const float cy = rowCentreY(index);
    const float x0 = thumbX(index, 0.0f), x = thumbX(index, proportion);
    // Input and output are centred on 0 dB: their fill starts at the centre.
    const float from = index == 17 ? x0 : thumbX(index, 0.5f);
    const float lo = std::min(from, x), hi = std::max(from, x);

    if (hi - lo > 0.5f)
    {
        g.setColour(accent.withAlpha(0.25f));
        g.fillRoundedRectangle(lo - 2.0f, cy - 5.0f, hi - lo + 4.0f, 10.0f, 5.0f);
        g.setGradientFill({accentDeep, lo, 0.0f, aqua, hi, 0.0f, false});
        g.fillRoundedRectangle(lo, cy - 2.5f, hi - lo, 5.0f, 2.5f);
    }

    const auto thumb = Rectangle<float>(2.0f * stripThumbHalfWidth, 36.0f).withCentre({x, cy});
    g.setGradientFill(
        {Colour(0xff3a5468), 0.0f, thumb.getY(), Colour(0xff152230), 0.0f, thumb.getBottom(), false});
    g.fillRoundedRectangle(thumb, 6.0f);
    g.setColour(Colour(0x80b8e4f4));
    g.drawRoundedRectangle(thumb.reduced(0.6f), 6.0f, 1.2f);
    g.setColour(aqua);
    g.fillRoundedRectangle(Rectangle<float>(3.0f, 18.0f).withCentre({x, cy}), 1.5f);
}

void drawKnobValue(juce::Graphics& g, int index, float proportion)
{
    const auto c = rotaryCentre(index);
    const float p = snapped(index, proportion);
    const float angle = rotaryStart + rotarySweep * p;
    const juce::PathStrokeType arcStroke(5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (p > 0.002f)
    {
        g.setColour(accent.withAlpha(0.22f));
        g.strokePath(
            arc(c, knobRingRadius, rotaryStart, angle),
            juce::PathStrokeType(10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setGradientFill({accentDeep, onCircle(c, knobRingRadius, rotaryStart), aqua,
                           onCircle(c, knobRingRadius, rotaryStart + rotarySweep), false});
        g.strokePath(arc(c, knobRingRadius, rotaryStart, angle), arcStroke);
    }

    juce::Path pointer;
    pointer.startNewSubPath(onCircle(c, 12.0f, angle));
    pointer.lineTo(onCircle(c, knobBodyRadius - 5.0f, angle));
    g.setColour(Colour(0xfff2fbff));
    g.strokePath(pointer,
                 juce::PathStrokeType(3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    const auto tip = onCircle(c, knobRingRadius, angle);
    g.setColour(Colour(0xffe8fdff));
    g.fillEllipse(Rectangle<float>(6.0f, 6.0f).withCentre(tip));
}

void drawLogoValue(juce::Graphics& g, float proportion, bool glowPass)
{
    const auto c = rotaryCentre(5);
    const float angle = rotaryStart + rotarySweep * proportion;
    const auto tip = onCircle(c, logoTrackRadius, angle);

    if (proportion > 0.001f)
    {
        const auto path = arc(c, logoTrackRadius, rotaryStart, angle);
        // Deeper reads darker: the arc runs from surface aqua to deep blue.
        juce::ColourGradient sweep(aqua, onCircle(c, logoTrackRadius, rotaryStart), accentDeep,
                                   onCircle(c, logoTrackRadius, rotaryStart + rotarySweep), false);
        sweep.addColour(0.5, accent);
        g.setGradientFill(sweep);
        g.strokePath(path, juce::PathStrokeType(glowPass ? 16.0f : 8.0f, juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded));
    }

    const float r = glowPass ? 14.0f : 7.0f;
    g.setColour(glowPass ? accent : Colour(0xffffffff));
    g.fillEllipse(Rectangle<float>(2.0f * r, 2.0f * r).withCentre(tip));
    if (!glowPass)
    {
        g.setColour(accentDeep);
        g.drawEllipse(Rectangle<float>(2.0f * r, 2.0f * r).withCentre(tip), 1.5f);
    }
}

void drawShadow(juce::Graphics& g, int index, float proportion)
{
    const float cy = rowCentreY(index), x = thumbX(index, snapped(index, proportion));
    if (isStripControl(index))
    {
        // Light pooling under the thumb on the dark strip
        g.setColour(accent.withAlpha(0.34f));
        g.fillEllipse(Rectangle<float>(96.0f, 40.0f).withCentre({x, cy + 8.0f}));
    }
    else
    {
        g.setColour(Colour(0xff002030).withAlpha(0.40f));
        g.fillEllipse(Rectangle<float>(56.0f, 30.0f).withCentre({x, cy + 7.0f}));
    }
}

// The light that rises with the output level: a bloom around the depth ring. It is kept compact,
// because the window draws it over everything on every repaint while sound plays.
juce::Image renderGlow()
{
    const auto r = glowDesignBounds.toRectangle();
    auto glow = renderLayer(
        r, glowScale,
        [](juce::Graphics& g)
        {
            const auto c = rotaryCentre(5);
            juce::ColourGradient bloom(Colour(0x5c48e0ff), c.x, c.y, Colour(0x0048e0ff), c.x + 225.0f, c.y,
                                       true);
            bloom.addColour(0.6, Colour(0x3036c8f0));
            g.setGradientFill(bloom);
            g.fillEllipse(Rectangle<float>(450.0f, 450.0f).withCentre(c));
            g.setColour(Colour(0x9070eaff));
            g.drawEllipse(Rectangle<float>(2.0f * logoTrackRadius, 2.0f * logoTrackRadius).withCentre(c),
                          22.0f);
        });
    blur(glow, juce::roundToInt(16.0f * glowScale));
    clearFaintPixels(glow, 6);
    return glow;
}

// ---------------------------------------------------------------------------------------------

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

bool loadFont()
{
    const auto fontFile = juce::File(VORREL_SOURCE_DIR).getChildFile("resources/DMSans-Regular.ttf");
    juce::MemoryBlock fontData;
    if (!fontFile.loadFileAsData(fontData))
    {
        std::cerr << "cannot read " << fontFile.getFullPathName() << "\n";
        return false;
    }
    typeface = juce::Typeface::createSystemTypefaceFor(fontData.getData(), fontData.getSize());
    return typeface != nullptr;
}

int run(const juce::File& outputFolder)
{

    const auto filmstrips = outputFolder.getChildFile(filmstripsFolderName);
    filmstrips.createDirectory();
    bool ok = true;

    ok &= writePng(renderBackground().convertedToFormat(juce::Image::RGB),
                   outputFolder.getChildFile(baseFileName));
    ok &= writePng(renderGlow(), outputFolder.getChildFile(glowFileName));

    const auto writeStrip = [&](const std::array<juce::Image, numQuarters>& quarters, auto nameOf, int index)
    {
        for (int q = 0; q < numQuarters; ++q)
            ok &= writePng(quarters[static_cast<size_t>(q)], filmstrips.getChildFile(nameOf(index, q + 1)));
    };

    for (int i = 0; i < numControls; ++i)
    {
        const auto area = spec(i).bounds.toRectangle();
        std::array<juce::Image, numQuarters> quarters;
        if (i == 5)
            quarters = renderFilmstrip(
                area, controlScale,
                [](juce::Graphics& g, float p)
                {
                    auto glow = renderLayer(spec(5).bounds.toRectangle(), 0.25f,
                                            [p](juce::Graphics& lg) { drawLogoValue(lg, p, true); });
                    blur(glow, 3);
                    drawLayer(g, glow, spec(5).bounds.toRectangle(), 0.7f);
                    drawLogoValue(g, p, false);
                },
                [](juce::Image& cell)
                {
                    fadeEdges(cell, 10.0f * controlScale);
                    clearFaintPixels(cell);
                });
        else if (spec(i).isLinear == 0)
            quarters = renderFilmstrip(area, controlScale,
                                       [i](juce::Graphics& g, float p) { drawKnobValue(g, i, p); });
        else if (isStripControl(i))
            quarters = renderFilmstrip(area, controlScale,
                                       [i](juce::Graphics& g, float p) { drawStripSlider(g, i, p); });
        else
            quarters = renderFilmstrip(area, controlScale,
                                       [i](juce::Graphics& g, float p) { drawPanelSlider(g, i, p); });
        writeStrip(quarters, filmstripFileName, i);
    }

    for (const auto& shadow : shadowSpecs)
    {
        const int i = shadow.controlIndex;
        // in design units: 20 under the bottom strip's thumbs, 10 on the panels
        const int blurRadius = juce::roundToInt((isStripControl(i) ? 20.0f : 10.0f) * shadowScale);
        const auto quarters = renderFilmstrip(
            shadow.bounds.toRectangle(), shadowScale,
            [i](juce::Graphics& g, float p) { drawShadow(g, i, p); },
            [blurRadius](juce::Image& cell)
            {
                blur(cell, blurRadius);
                clearFaintPixels(cell, 6);
            });
        writeStrip(quarters, shadowFilmstripFileName, i);
    }

    std::cout << (ok ? "wrote the skin to " : "FAILED writing the skin to ") << outputFolder.getFullPathName()
              << "\n";
    return ok ? 0 : 1;
}
} // namespace

namespace
{
// Paints the window's pictures as the editor does (background stretched, controls at sample
// frames, glow) into a PNG, to look at the skin without a host.
int preview(const juce::File& skinFolder, const juce::File& output, int width, int height, float glowLevel,
            int frame)
{
    auto skin = SkinImages::loadFrom(skinFolder);
    // A frame of -1 spreads the controls over their ranges; otherwise every control shows that frame.
    for (int i = 0; i < numControls; ++i)
        skin.frames[static_cast<size_t>(i)] = frame >= 0 ? frame : (i * 37 + 20) % numFilmstripFrames;

    juce::Image window(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(window);
    g.fillAll(juce::Colours::black);
    if (skin.base.isValid())
        g.drawImage(skin.base, {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)},
                    juce::RectanglePlacement::stretchToFit);
    const float sx = static_cast<float>(width) / designWidth, sy = static_cast<float>(height) / designHeight;
    skin.drawControls(g, sx, sy);
    skin.drawGlow(g, sx, sy, glowLevel);

    // What the editor writes on top: sample value labels and a preset name.
    const char* values[] = {"Medium",    "2.40 Hz",  "62.0 %",  "35.0 %", "48.0 %", "57.0 %", "40.0 %",
                            "24 dB/oct", "Triangle", "0.80 Hz", "30.0 %", "Long",   "42 ms",  "55.0 %",
                            "-1.5 dB",   "28.0 %",   "+2.0 dB", "100 %",  "-0.5 dB"};
    const auto labelFont = font(std::max(16.0f * sy, 9.0f));
    for (int i = 0; i < numControls; ++i)
    {
        const bool darkText = i <= 4 || (i >= 11 && i <= 15);
        g.setColour(Colour(darkText ? 0xff202020 : 0xffe6e9ef));
        g.setFont(labelFont);
        const auto area = valueLabelArea(i);
        g.drawText(values[i],
                   toEditorBounds(area.getX(), area.getY(), area.getWidth(), area.getHeight(), sx, sy),
                   spec(i).isLinear != 0 ? juce::Justification::centredRight : juce::Justification::centred);
    }
    const float kx = taskbarArea.getWidth() / taskbarDesignWidth;
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(15.0f * sx / 0.6f));
    g.drawText("Abyssal Drift",
               toEditorBounds(taskbarArea.getX() + 81.7f * kx, taskbarArea.getY(), 361.8f * kx,
                              taskbarArea.getHeight(), sx, sy),
               juce::Justification::centred);
    return writePng(window, output) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (!loadFont())
        return 1;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    int result = 0;
    if (argc >= 5 && juce::String(argv[1]) == "--preview")
        result = preview(cwd.getChildFile(argc > 6 ? argv[6] : "skin"), cwd.getChildFile(argv[2]),
                         juce::String(argv[3]).getIntValue(), juce::String(argv[4]).getIntValue(),
                         argc > 5 ? juce::String(argv[5]).getFloatValue() : 0.0f,
                         argc > 7 ? juce::String(argv[7]).getIntValue() : -1);
    else
        result =
            run(argc > 1 ? cwd.getChildFile(argv[1]) : juce::File(VORREL_SOURCE_DIR).getChildFile("skin"));

    typeface = nullptr; // before JUCE shuts down
    return result;
}
