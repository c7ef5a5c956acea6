#include "presets/FactoryPreset.h"
#include "presets/PresetManager.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(FactoryList, NameCleaning)
{
    const struct
    {
        const char* raw;
        const char* cleaned;
    } cases[] = {
        {"007 - Under Ice", "Under Ice"},
        {"007 Under Ice", "Under Ice"},
        {"007. Under Ice", "Under Ice"},
        {"007 \xe2\x80\x93 Under Ice", "Under Ice"}, // en dash
        {"007\xe2\x80\x94Under Ice", "Under Ice"},   // em dash
        {"007 - . - Under Ice", "Under Ice"},        // separators repeat
        {"007 -Under-Ice", "Under-Ice"},             // only leading separators go
        {"12a4 Name", "12a4 Name"},                  // third character a letter
        {"123", "123"},                              // exactly three digits
        {"1234", "4"},                               // four characters, three digits
        {"Abyssal Drift", "Abyssal Drift"},
        {"-007 Name", "-007 Name"}, // separators alone are not stripped
        {"  007 Name", "  007 Name"},
        {"007 -", "007 -"}, // nothing after the number: shown whole
        {"000 . ", "000 . "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanPresetName(juce::String::fromUTF8(c.raw)), juce::String::fromUTF8(c.cleaned)) << c.raw;
}

TEST(FactoryList, SkippedEntriesUseUpNoNumber)
{
    const auto presets = parseFactoryPresetList(R"([
        {"index": 0, "name": "One", "filename": "a.vrln"},
        {"index": 1, "name": "No File"},
        {"index": 2, "filename": "nameless.vrln"},
        {"index": 3, "name": "", "filename": "empty.vrln"},
        "not an object",
        42,
        {"index": 9, "name": "007 - Under Ice", "filename": "b.vrln"},
        {"index": 7, "name": "Three", "filename": "c.vrln", "extra": true}
    ])");

    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0].displayName, "001 - One");
    EXPECT_EQ(presets[0].fileName, "a.vrln");
    EXPECT_EQ(presets[1].displayName, "002 - Under Ice");
    EXPECT_EQ(presets[1].fileName, "b.vrln");
    EXPECT_EQ(presets[2].displayName, "003 - Three");
}

TEST(FactoryList, NumbersGrowPastThreeDigits)
{
    juce::String json = "[";
    for (int i = 0; i < 1000; ++i)
        json << (i > 0 ? "," : "") << "{\"name\": \"P\", \"filename\": \"p.vrln\"}";
    json << "]";

    const auto presets = parseFactoryPresetList(json);
    ASSERT_EQ(presets.size(), 1000u);
    EXPECT_EQ(presets[41].displayName, "042 - P");
    EXPECT_EQ(presets[999].displayName, "1000 - P");
}

TEST(FactoryList, AnythingButAnArrayGivesAnEmptyList)
{
    for (const auto* text :
         {"", "not json", "{\"name\": \"One\", \"filename\": \"a.vrln\"}", "42", "[", "null"})
        EXPECT_TRUE(parseFactoryPresetList(text).empty()) << text;
}

// The framework's JSON reader overflows its stack on deep nesting and a signed integer on long
// runs of digits; such text is refused whole, while the largest it takes safely still reads.
TEST(FactoryList, TextTheReaderCannotTakeGivesAnEmptyList)
{
    const juce::String entry = "{\"name\": \"P\", \"filename\": \"p.vrln\"}";
    const auto withIndex = [](const char* index)
    { return juce::String("[{\"index\": ") + index + ", \"name\": \"P\", \"filename\": \"p.vrln\"}]"; };

    for (const auto& text : {juce::String::repeatedString("[", 200000),
                             "[" + juce::String::repeatedString("[", maxFactoryListBrackets) + entry + "]",
                             withIndex("9223372036854775808"), withIndex("1e4444444444")})
        EXPECT_TRUE(parseFactoryPresetList(text).empty()) << text.substring(0, 60);

    const auto deepest = juce::String::repeatedString("[", maxFactoryListBrackets - 1) + entry +
                         juce::String::repeatedString("]", maxFactoryListBrackets - 1);
    EXPECT_TRUE(isSafeJsonText(deepest));
    EXPECT_EQ(parseFactoryPresetList(withIndex("123456789")).size(), 1u);
    EXPECT_EQ(parseFactoryPresetList(withIndex("1e-999999999")).size(), 1u);
}

TEST(FactoryList, ShippedListRunsFromAbyssalDriftToEndlessMaelstrom)
{
    presettest::TemporaryHome home;
    PMVorrelAudioProcessor processor;
    const PresetManager manager(processor);

    const auto names = manager.getPresetNames();
    ASSERT_EQ(manager.getNumPresets(), 250);
    ASSERT_EQ(names.size(), 250);
    EXPECT_EQ(names[0], "001 - Abyssal Drift");
    EXPECT_EQ(names[4], "005 - Vorrel's Lair");
    EXPECT_EQ(names[249], "250 - Endless Maelstrom");
    for (int i = 0; i < names.size(); ++i)
        EXPECT_TRUE(names[i].startsWith(juce::String(i + 1).paddedLeft('0', 3) + " - ")) << names[i];
}
} // namespace
