#include "plugin/PluginProcessor.h"
#include "support/ValueTextCases.h"

#include <gtest/gtest.h>

namespace
{
juce::RangedAudioParameter& parameter(PMVorrelAudioProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter(id);
    EXPECT_NE(param, nullptr) << id;
    return *param;
}
} // namespace

// The 20 in the table's order, then the quality: a choice a host can set but not automate.
TEST(ParameterLayout, HostSeesTwentyParametersInCreationOrderThenTheQuality)
{
    PMVorrelAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), numParameters + 1);
    for (int i = 0; i < numParameters; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(params[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), juce::String(parameterIDs[static_cast<size_t>(i)]));
        EXPECT_EQ(withId->getVersionHint(), 1);
        EXPECT_EQ(withId->getName(64), juce::String(parameterSpecs()[static_cast<size_t>(i)].name));
        EXPECT_TRUE(withId->getLabel().isEmpty());
        EXPECT_EQ(withId->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE(withId->isAutomatable());
    }

    auto* quality = dynamic_cast<juce::AudioParameterChoice*>(params[numParameters]);
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->getParameterID(), "quality");
    EXPECT_EQ(quality->getVersionHint(), 1);
    EXPECT_EQ(quality->getName(64), "Quality");
    EXPECT_EQ(quality->choices, juce::StringArray({"Standard", "High"}));
    EXPECT_EQ(quality->getIndex(), 0);
    EXPECT_FALSE(quality->isAutomatable());
}

TEST(ParameterLayout, DefaultsAreTheFactoryStartingPoint)
{
    PMVorrelAudioProcessor processor;
    const std::pair<const char*, float> defaults[] = {
        {"on", 1.0f},           {"input", 0.0f},     {"mix", 100.0f},       {"output", 0.0f},
        {"wavesMode", 2.0f},    {"wavesRate", 0.4f}, {"wavesDepth", 50.0f}, {"wavesFeedback", 0.0f},
        {"wavesSpread", 50.0f}, {"depth", 80.0f},    {"resonance", 30.0f},  {"slope", 1.0f},
        {"lfoShape", 0.0f},     {"lfoRate", 0.25f},  {"lfoDepth", 50.0f},   {"spaceMode", 2.0f},
        {"preDelay", 0.0f},     {"damp", 50.0f},     {"tone", 40.0f},       {"wet", 35.0f},
    };
    for (const auto& [id, value] : defaults)
        EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(id)->load(), value) << id;
}

TEST(ParameterLayout, RangesStepsAndSkews)
{
    PMVorrelAudioProcessor processor;

    auto& rate = parameter(processor, ParamID::wavesRate);
    // The skewed rates put their defaults about a third of the way along the travel.
    EXPECT_NEAR(rate.convertTo0to1(0.4f), 0.307f, 0.001f);
    EXPECT_NEAR(parameter(processor, ParamID::lfoRate).convertTo0to1(0.25f), 0.265f, 0.001f);
    EXPECT_FLOAT_EQ(rate.convertFrom0to1(0.0f), 0.01f);
    EXPECT_FLOAT_EQ(rate.convertFrom0to1(1.0f), 20.0f);
    EXPECT_NEAR(rate.convertFrom0to1(0.5f), 0.01f + 19.99f * std::pow(0.5f, 1.0f / 0.3f), 0.001f);

    auto& preDelay = parameter(processor, ParamID::preDelay);
    EXPECT_FLOAT_EQ(preDelay.getNormalisableRange().snapToLegalValue(37.34f), 37.3f);
    EXPECT_FLOAT_EQ(parameter(processor, ParamID::tone).getNormalisableRange().start, -100.0f);

    // A choice set from a host's normalised value selects the nearest index.
    auto& slope = parameter(processor, ParamID::slope);
    slope.setValueNotifyingHost(0.7f);
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(ParamID::slope)->load(), 1.0f);
    EXPECT_EQ(slope.getCurrentValueAsText(), "24 dB/oct");
    EXPECT_EQ(parameter(processor, ParamID::spaceMode).getText(1.0f, 64), "Extra Long");
}

TEST(ValueText, FormsOfTheFourUnits)
{
    for (const auto& c : testsupport::valueTextCases)
        EXPECT_EQ(c.fn(c.value, 0), c.text) << "value " << c.value;
}

TEST(ValueText, ParametersUseTheirTextFunctions)
{
    PMVorrelAudioProcessor processor;
    EXPECT_EQ(parameter(processor, ParamID::input).getText(0.0f, 64), "-inf dB");
    EXPECT_EQ(parameter(processor, ParamID::mix).getCurrentValueAsText(), "100.0 %");
    EXPECT_EQ(parameter(processor, ParamID::wavesRate).getCurrentValueAsText(), "0.40 Hz");
    EXPECT_EQ(parameter(processor, ParamID::preDelay).getText(1.0f, 64), "250 ms");
    EXPECT_EQ(parameter(processor, ParamID::tone).getCurrentValueAsText(), "40.0 %");
    EXPECT_EQ(parameter(processor, ParamID::on).getCurrentValueAsText(), "On");
    EXPECT_EQ(parameter(processor, ParamID::wavesMode).getCurrentValueAsText(), "Medium");

    // Typed text is read by its leading number in the parameter's own unit.
    auto& rate = parameter(processor, ParamID::lfoRate);
    EXPECT_FLOAT_EQ(rate.convertFrom0to1(rate.getValueForText("1.5 kHz")), 1.5f);
}
