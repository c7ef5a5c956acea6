#include "presets/FactoryPreset.h"

namespace
{
constexpr int numberDigits = 3;

bool isNameSeparator(juce::juce_wchar c) noexcept
{
    constexpr juce::juce_wchar enDash = 0x2013;
    constexpr juce::juce_wchar emDash = 0x2014;
    return c == '-' || c == '.' || c == enDash || c == emDash;
}
} // namespace

bool isSafeJsonText(const juce::String& jsonText)
{
    int brackets = 0, digitRun = 0;
    for (const auto* p = jsonText.toRawUTF8(); *p != 0; ++p)
    {
        if ((*p == '[' || *p == '{') && ++brackets > maxFactoryListBrackets)
            return false;
        digitRun = *p >= '0' && *p <= '9' ? digitRun + 1 : 0;
        if (digitRun > maxFactoryListDigitRun)
            return false;
    }
    return true;
}

juce::String cleanPresetName(const juce::String& name)
{
    if (name.length() <= numberDigits)
        return name;

    for (int i = 0; i < numberDigits; ++i)
        if (!juce::CharacterFunctions::isDigit(name[i]))
            return name;

    auto cleaned = name.substring(numberDigits).trimStart();
    while (cleaned.isNotEmpty() && isNameSeparator(cleaned[0]))
        cleaned = cleaned.substring(1).trimStart();
    // "007 -" is a number with nothing after it; the list shows it whole rather than no name.
    return cleaned.isEmpty() ? name : cleaned;
}

std::vector<FactoryPreset> parseFactoryPresetList(const juce::String& jsonText)
{
    std::vector<FactoryPreset> presets;

    if (!isSafeJsonText(jsonText))
        return presets;

    const auto list = juce::JSON::parse(jsonText);
    const auto* entries = list.getArray();
    if (entries == nullptr)
        return presets;

    // The "index" member is for people reading the file; order and numbering come from the array.
    int ordinal = 1;
    for (const auto& entry : *entries)
    {
        const auto* object = entry.getDynamicObject();
        if (object == nullptr)
            continue;

        const auto name = object->getProperty("name").toString();
        const auto fileName = object->getProperty("filename").toString();
        if (name.isEmpty() || fileName.isEmpty())
            continue;

        presets.push_back(
            {juce::String(ordinal).paddedLeft('0', numberDigits) + " - " + cleanPresetName(name), fileName});
        ++ordinal;
    }

    return presets;
}
