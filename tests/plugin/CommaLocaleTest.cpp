// The plug-in in a host process whose locale writes numbers with a decimal comma: value texts,
// typed values, the state and user preset files must read as they do everywhere else.

#include "support/CommaLocale.h"
#include "presets/PresetManager.h"
#include "support/ParameterValues.h"
#include "support/ProcessorHelpers.h"
#include "support/ValueTextCases.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace testing_support;

namespace
{
// getValueForText returns a normalised value, so it is converted back to compare in the
// parameter's own unit. The parameter itself is not changed.
float typed(PMVorrelAudioProcessor& p, const char* id, const char* text)
{
    auto* parameter = p.apvts.getParameter(id);
    return parameter->convertFrom0to1(parameter->getValueForText(text));
}

void expectTypedValues(PMVorrelAudioProcessor& p)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // Both separators are accepted, as are a leading space and a plus sign. The unit is not
    // interpreted, so "1.5 kHz" gives 1.5 and not 1500. Text without a usable number, including
    // "nan", gives 0.
    const Case cases[] = {
        {ParamID::wavesRate, "0.40 Hz", 0.4f}, {ParamID::wavesRate, "0,40 Hz", 0.4f},
        {ParamID::mix, "50,5 %", 50.5f},       {ParamID::input, "-6,5 dB", -6.5f},
        {ParamID::preDelay, "37,3", 37.3f},    {ParamID::tone, " +12,25 %", 12.25f},
        {ParamID::lfoRate, "1.5 kHz", 1.5f},   {ParamID::depth, "deep", 0.0f},
        {ParamID::wet, "nan", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(typed(p, c.id, c.text), c.value) << c.id << " typed as \"" << c.text << "\"";
}
} // namespace

TEST(CommaLocale, ValueTextsAreTheSameAsInAnyOtherLocale)
{
    ScopedCommaLocale locale;
    SKIP_WITHOUT_COMMA_LOCALE(locale);
    // Confirms that the locale is really in force; with a decimal point still in use, the checks
    // below would pass without testing anything.
    char probe[8];
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the C library does not write a decimal comma";

    for (const auto& c : testsupport::valueTextCases)
        EXPECT_EQ(c.fn(c.value, 0), c.text) << "value " << c.value;

    PMVorrelAudioProcessor p;
    EXPECT_EQ(p.apvts.getParameter(ParamID::wavesRate)->getCurrentValueAsText(), "0.40 Hz");
    EXPECT_EQ(p.apvts.getParameter(ParamID::wavesDepth)->getCurrentValueAsText(), "50.0 %");
}

// A point and a comma read alike in the process's own locale and under a comma locale.
TEST(CommaLocale, TypedValuesReadAPointOrACommaAlike)
{
    // Created before the locale changes, so the same instance is read under both.
    PMVorrelAudioProcessor p;
    expectTypedValues(p);

    ScopedCommaLocale locale;
    SKIP_WITHOUT_COMMA_LOCALE(locale);
    expectTypedValues(p);
}

TEST(CommaLocale, StateAndUserPresetFilesKeepTheirValues)
{
    ScopedCommaLocale locale;
    SKIP_WITHOUT_COMMA_LOCALE(locale);

    PMVorrelAudioProcessor source;
    // The values have fractions, so parsing that stopped at the separator would show: 50.5 would
    // come back as 50.
    setPlain(source, ParamID::wavesRate, 0.4f);
    setPlain(source, ParamID::mix, 50.5f);
    setPlain(source, ParamID::preDelay, 37.3f);
    setPlain(source, ParamID::tone, -12.5f);

    juce::MemoryBlock blob;
    source.getStateInformation(blob);
    PMVorrelAudioProcessor restored;
    restored.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(parameterValues(restored), parameterValues(source));

    // The temporary file is deleted when this object goes out of scope, so loading has to happen
    // within the test.
    const juce::TemporaryFile file(".vrln");
    PresetManager(source).savePresetToFile(file.getFile());
    PMVorrelAudioProcessor loaded;
    PresetManager(loaded).loadPresetFromFile(file.getFile());
    EXPECT_EQ(parameterValues(loaded), parameterValues(source));
}
