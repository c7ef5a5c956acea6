#include "editor/ControlLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
constexpr float sxAt1152 = 1152.0f / 1920.0f;
constexpr float syAt647 = 647.0f / 1080.0f;

TEST(ControlLayoutTable, HoldsTheNineteenControlsInOrder)
{
    struct Expected
    {
        const char* id;
        const char* asset;
        bool linear;
    };
    const Expected expected[] = {
        {"wavesMode", "Slider_1", true},   {"wavesRate", "Slider_2", true},
        {"wavesDepth", "Slider_3", true},  {"wavesFeedback", "Slider_4", true},
        {"wavesSpread", "Slider_5", true}, {"depth", "Logo", false},
        {"resonance", "Knob_1", false},    {"slope", "Knob_2", false},
        {"lfoShape", "Knob_3", false},     {"lfoRate", "Knob_4", false},
        {"lfoDepth", "Knob_5", false},     {"spaceMode", "Slider_6", true},
        {"preDelay", "Slider_7", true},    {"damp", "Slider_8", true},
        {"tone", "Slider_9", true},        {"wet", "Slider_10", true},
        {"input", "Slider_In", true},      {"mix", "Slider_Mix", true},
        {"output", "Slider_Out", true},
    };

    const auto& specs = getControlSpecs();
    ASSERT_EQ(specs.size(), std::size(expected));
    for (size_t i = 0; i < specs.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(specs[i].parameterID), expected[i].id);
        EXPECT_GE(parameterIndex(specs[i].parameterID), 0);
        EXPECT_EQ(std::string(specs[i].assetName), expected[i].asset);
        EXPECT_EQ(specs[i].isLinear, expected[i].linear ? 1 : 0);
    }

    // The per-row sizes differ exactly as laid out.
    EXPECT_EQ(specs[1].bounds.height, 23.0f);
    EXPECT_EQ(specs[2].bounds.height, 24.0f);
    EXPECT_EQ(specs[7].bounds.width, 101.0f);
    EXPECT_EQ(specs[7].bounds.height, 102.0f);
    EXPECT_EQ(specs[18].bounds.width, 251.0f);
    EXPECT_EQ(specs[5].bounds.width, 434.0f);
    EXPECT_EQ(specs[5].bounds.height, 417.0f);
    EXPECT_EQ(specs[5].labelY, 640.0f);
    EXPECT_EQ(&getControlSpecs(), &specs); // built once
}

TEST(ControlLayoutTable, EveryLinearControlHasExactlyOneShadow)
{
    const auto& specs = getControlSpecs();
    ASSERT_EQ(shadowSpecs.size(), 13u);
    for (int i = 0; i < numControls; ++i)
    {
        SCOPED_TRACE(i);
        int count = 0;
        for (const auto& shadow : shadowSpecs)
            count += shadow.controlIndex == i ? 1 : 0;
        EXPECT_EQ(count, specs[static_cast<size_t>(i)].isLinear);
        EXPECT_EQ(findShadowSpec(i) != nullptr, specs[static_cast<size_t>(i)].isLinear == 1);
    }

    const auto* mixShadow = findShadowSpec(17);
    ASSERT_NE(mixShadow, nullptr);
    EXPECT_EQ(mixShadow->bounds.x, 576.0f);
    EXPECT_EQ(mixShadow->bounds.width, 768.0f);
    EXPECT_EQ(mixShadow->bounds.height, 284.0f);
}

TEST(ControlLayoutGeometry, ScalesToTheInitialWindowSize)
{
    const auto& control = getControlSpecs()[0];
    EXPECT_EQ(toEditorBounds(control.bounds, sxAt1152, syAt647), juce::Rectangle<int>(129, 208, 207, 14));

    // A linear control's label: 120 units wide at the right end of its row.
    const auto label = toEditorBounds(control.labelX + control.labelWidth - 120.0f, control.labelY, 120.0f,
                                      labelDesignHeight, sxAt1152, syAt647);
    EXPECT_EQ(label, juce::Rectangle<int>(264, 224, 72, 16));

    // The largest size is design size horizontally.
    EXPECT_EQ(toEditorBounds(getControlSpecs()[5].bounds, 1.0f, 1079.0f / 1080.0f),
              juce::Rectangle<int>(743, 220, 434, 417));
}

TEST(ControlLayoutFrames, ProportionMapsOntoTheFrames)
{
    const struct
    {
        double proportion;
        int frame;
    } cases[] = {{0.0, 0},      {0.5, 64},
                 {1.0, 127},    {1.0 / 128.0, 1},
                 {0.0078, 0},   {0.99, 126},
                 {0.9999, 127}, {-0.25, 0},
                 {1.7, 127},    {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(frameIndexForProportion(c.proportion), c.frame) << c.proportion;
}

TEST(ControlLayoutFrames, SliderEndsAndMiddleGiveFirstMiddleAndLastFrame)
{
    juce::Slider gain;
    gain.setRange(-24.0, 24.0, 0.01);
    const struct
    {
        double value;
        int frame;
    } cases[] = {{-24.0, 0}, {0.0, 64}, {24.0, 127}};
    for (const auto& c : cases)
    {
        gain.setValue(c.value, juce::dontSendNotification);
        EXPECT_EQ(frameIndexOf(gain), c.frame) << c.value;
    }

    // The slider's own mapping decides: with a skew the middle value is not the middle frame.
    juce::Slider skewed;
    skewed.setRange(0.0, 100.0);
    skewed.setSkewFactorFromMidPoint(10.0);
    skewed.setValue(10.0, juce::dontSendNotification);
    EXPECT_EQ(frameIndexOf(skewed), 64);
    skewed.setValue(100.0, juce::dontSendNotification);
    EXPECT_EQ(frameIndexOf(skewed), 127);
}
} // namespace
