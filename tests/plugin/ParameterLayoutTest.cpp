#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

TEST(ParameterLayout, HostSeesTwentyParametersInCreationOrder)
{
    PMVorrelAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), numParameters);
    for (int i = 0; i < numParameters; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(params[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), juce::String(parameterIDs[static_cast<size_t>(i)]));
    }
}
