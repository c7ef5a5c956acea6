#include "plugin/Parameters.h"

#include "plugin/NumberText.h"

juce::String dbToText(float value, int)
{
    if (value <= -23.995f)
        return "-inf dB";
    if (value >= -0.005f && value <= 0.005f)
        return "0 dB";
    return fixedText(value, 2) + " dB";
}

juce::String percentToText(float value, int)
{
    if (value >= -0.05f && value <= 0.05f)
        return "0 %";
    return fixedText(value, 1) + " %";
}

juce::String frequencyToText(float value, int)
{
    if (value >= 1000.0f)
        return fixedText(value / 1000.0f, 2) + " kHz";
    if (value < 100.0f)
        return fixedText(value, 2) + " Hz";
    return generalText(value) + " Hz";
}

juce::String timeToText(float value, int)
{
    if (value >= 1000.0f)
        return fixedText(value / 1000.0f, 2) + " s";
    return generalText(value) + " ms";
}

const std::array<ParameterSpec, numParameters>& parameterSpecs()
{
    using K = ParameterSpec::Kind;
    static const std::array<ParameterSpec, numParameters> table{{
        {ParamID::on, ParamName::on, K::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, {}, nullptr},
        {ParamID::input, ParamName::input, K::floating, -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, {}, dbToText},
        {ParamID::mix, ParamName::mix, K::floating, 0.0f, 100.0f, 0.01f, 1.0f, 100.0f, {}, percentToText},
        {ParamID::output, ParamName::output, K::floating, -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, {}, dbToText},
        {ParamID::wavesMode,
         ParamName::wavesMode,
         K::choice,
         0.0f,
         3.0f,
         1.0f,
         1.0f,
         2.0f,
         {"Deep", "Low", "Medium", "Light"},
         nullptr},
        {ParamID::wavesRate,
         ParamName::wavesRate,
         K::floating,
         0.01f,
         20.0f,
         0.001f,
         0.3f,
         0.4f,
         {},
         frequencyToText},
        {ParamID::wavesDepth,
         ParamName::wavesDepth,
         K::floating,
         0.0f,
         100.0f,
         0.01f,
         1.0f,
         50.0f,
         {},
         percentToText},
        {ParamID::wavesFeedback,
         ParamName::wavesFeedback,
         K::floating,
         0.0f,
         100.0f,
         0.01f,
         1.0f,
         0.0f,
         {},
         percentToText},
        {ParamID::wavesSpread,
         ParamName::wavesSpread,
         K::floating,
         0.0f,
         100.0f,
         0.01f,
         1.0f,
         50.0f,
         {},
         percentToText},
        {ParamID::depth, ParamName::depth, K::floating, 0.0f, 100.0f, 0.01f, 1.0f, 80.0f, {}, percentToText},
        {ParamID::resonance,
         ParamName::resonance,
         K::floating,
         0.0f,
         100.0f,
         0.01f,
         1.0f,
         30.0f,
         {},
         percentToText},
        {ParamID::slope,
         ParamName::slope,
         K::choice,
         0.0f,
         2.0f,
         1.0f,
         1.0f,
         1.0f,
         {"12 dB/oct", "24 dB/oct", "48 dB/oct"},
         nullptr},
        {ParamID::lfoShape,
         ParamName::lfoShape,
         K::choice,
         0.0f,
         4.0f,
         1.0f,
         1.0f,
         0.0f,
         {"Sine", "Triangle", "Saw", "Square", "Random"},
         nullptr},
        {ParamID::lfoRate,
         ParamName::lfoRate,
         K::floating,
         0.01f,
         20.0f,
         0.001f,
         0.3f,
         0.25f,
         {},
         frequencyToText},
        {ParamID::lfoDepth,
         ParamName::lfoDepth,
         K::floating,
         0.0f,
         100.0f,
         0.01f,
         1.0f,
         50.0f,
         {},
         percentToText},
        {ParamID::spaceMode,
         ParamName::spaceMode,
         K::choice,
         0.0f,
         5.0f,
         1.0f,
         1.0f,
         2.0f,
         {"Short", "Standard", "Medium", "Long", "Deep", "Extra Long"},
         nullptr},
        {ParamID::preDelay, ParamName::preDelay, K::floating, 0.0f, 250.0f, 0.1f, 1.0f, 0.0f, {}, timeToText},
        {ParamID::damp, ParamName::damp, K::floating, 0.0f, 100.0f, 0.01f, 1.0f, 50.0f, {}, percentToText},
        {ParamID::tone, ParamName::tone, K::floating, -100.0f, 100.0f, 0.01f, 1.0f, 40.0f, {}, percentToText},
        {ParamID::wet, ParamName::wet, K::floating, 0.0f, 100.0f, 0.01f, 1.0f, 35.0f, {}, percentToText},
    }};
    return table;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    constexpr int versionHint = 1;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterSpecs())
    {
        const juce::ParameterID id{spec.id, versionHint};

        switch (spec.kind)
        {
            case ParameterSpec::Kind::boolean:
                layout.add(std::make_unique<juce::AudioParameterBool>(
                    id, spec.name, spec.defaultValue >= 0.5f, juce::AudioParameterBoolAttributes{}));
                break;

            case ParameterSpec::Kind::choice:
            {
                juce::StringArray choices;
                for (const auto* choice : spec.choices)
                    choices.add(choice);
                layout.add(std::make_unique<juce::AudioParameterChoice>(
                    id, spec.name, choices, static_cast<int>(spec.defaultValue),
                    juce::AudioParameterChoiceAttributes{}));
                break;
            }

            case ParameterSpec::Kind::floating:
            {
                const juce::NormalisableRange<float> range{spec.minimum, spec.maximum, spec.step, spec.skew,
                                                           false};
                auto toText = spec.toText;
                layout.add(std::make_unique<juce::AudioParameterFloat>(
                    id, spec.name, range, spec.defaultValue,
                    juce::AudioParameterFloatAttributes{}
                        .withStringFromValueFunction([toText](float value, int length)
                                                     { return toText(value, length); })
                        .withValueFromStringFunction([](const juce::String& text)
                                                     { return static_cast<float>(readTypedNumber(text)); })));
                break;
            }
        }
    }

    juce::StringArray qualities;
    for (const auto* choice : qualityChoices)
        qualities.add(choice);
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{ParamID::quality, versionHint}, ParamName::quality, qualities, 0,
        juce::AudioParameterChoiceAttributes{}.withAutomatable(false)));

    return layout;
}
