/*
 * Checks preset selection for the renderer inside the test process, from the text of an option to
 * the samples of the written file. The plain tests stop at the lookup and the parsed options; the
 * fixture tests pass those options on to renderFile and read the result back. Expected values come
 * from a second processor set up directly, whose parameters are then given as --set arguments for
 * a comparison render. A bad preset name or number fails while parsing, an unusable preset file
 * only when rendering.
 */
#include "RenderPresets.h"
#include "presets/PresetManager.h"
#include "presets/PresetTestSupport.h"
#include "presets/render/RenderTestFiles.h"

#include <gtest/gtest.h>

#include <vector>

using namespace renderpresets;

namespace
{
// A preset and the same values given with --set can differ in the last bit of a parameter (the
// preset's value is snapped to its step first), never audibly.
constexpr float sameRender = 1.0e-5f;

// Relative paths in the arguments are resolved against the given folder, so the tests do not
// depend on the current directory.
render::Checked<render::Options> parse(std::vector<juce::String> arguments, const juce::File& folder)
{
    juce::StringArray array;
    for (const auto& argument : arguments)
        array.add(argument);
    return render::parseCommandLine(array, folder);
}

TEST(RenderPresets, FactoryPresetsAreFoundByNumberNameOrDisplayName)
{
    // Numbers count from 1 and indices from 0, so "005" gives 4 and "250" gives 249. Letter case
    // and surrounding spaces do not matter.
    const struct
    {
        const char* text;
        int index;
    } found[] = {
        {"1", 0},
        {"5", 4},
        {"005", 4},
        {"250", 249},
        {"Vorrel's Lair", 4},
        {"vorrel's LAIR", 4},
        {"005 - Vorrel's Lair", 4},
        {"  Endless Maelstrom ", 249},
        {"Riptide", 11},
    };
    for (const auto& c : found)
    {
        const auto result = render::findFactoryPreset(c.text);
        ASSERT_TRUE(result.ok()) << c.text << ": " << result.error;
        EXPECT_EQ(*result.value, c.index) << c.text;
    }

    // The twenty-digit number does not fit in 64 bits and must not wrap round to a valid preset.
    // "Vorrels Lair" lacks only the apostrophe: a near match is refused, not guessed.
    for (const auto* text : {"0", "251", "99999999999999999999", "-3", "5.5", "Vorrels Lair", ""})
    {
        const auto result = render::findFactoryPreset(text);
        EXPECT_FALSE(result.ok()) << text;
        EXPECT_TRUE(result.error.isNotEmpty()) << text;
        EXPECT_TRUE(result.error.contains(juce::String(text).trim())) << result.error;
    }
    EXPECT_EQ(render::factoryPresetNames().size(), 250);
}

TEST(RenderPresets, CommandLineTakesOnePresetSource)
{
    // The test does not create this folder: parsing builds paths from it without needing the files
    // to exist.
    const auto here = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("render-here");

    auto parsed = parse({"--preset", "Vorrel's Lair"}, here);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.value->presetIndex, 4);
    EXPECT_FALSE(parsed.value->presetFile.has_value());

    parsed = parse({"--preset=250", "--preset", "2"}, here);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.value->presetIndex, 1) << "a later --preset wins";

    parsed = parse({"--preset-file", "sub/Mine.vrln"}, here);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.value->presetFile, here.getChildFile("sub/Mine.vrln"));

    parsed = parse({"--list-presets"}, here);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_TRUE(parsed.value->listPresets);

    // The two preset sources exclude each other in either order, whereas a repeated --preset is
    // accepted. An unknown name already fails here, because the lookup is part of parsing.
    for (const auto& arguments :
         std::vector<std::vector<juce::String>>{{"--preset", "3", "--preset-file", "a.vrln"},
                                                {"--preset-file", "a.vrln", "--preset", "3"},
                                                {"--preset"},
                                                {"--preset", "Nope"},
                                                {"--preset-file="},
                                                {"--list-presets=yes"}})
    {
        const auto failed = parse(arguments, here);
        EXPECT_FALSE(failed.ok()) << arguments[0];
        EXPECT_TRUE(failed.error.isNotEmpty());
    }
}

class RenderPresetFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = home.path().getChildFile("work");
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(writeWav(folder.getChildFile("input.wav"), testSignal(6000)));
    }

    // Renders input.wav and returns what was written, or nullopt once the failure is recorded.
    // ASSERT macros need a void function, so callers must check the result before using it. Each
    // call within a test needs its own output name, or it would replace an earlier render.
    std::optional<juce::AudioBuffer<float>> renderWith(std::vector<juce::String> arguments,
                                                       const char* outputName)
    {
        arguments.insert(arguments.end(), {"input.wav", "--tail", "0.05", "-o", outputName});
        const auto parsed = parse(arguments, folder);
        if (!parsed.ok())
        {
            ADD_FAILURE() << parsed.error;
            return std::nullopt;
        }
        const auto rendered = render::renderFile(*parsed.value);
        if (!rendered.ok())
        {
            ADD_FAILURE() << rendered.error;
            return std::nullopt;
        }
        return readWav(folder.getChildFile(outputName));
    }

    // The same values as --set arguments, one per parameter.
    static std::vector<juce::String> asSettings(const presettest::ParameterValues& values)
    {
        std::vector<juce::String> arguments;
        // Pairs values[i] with parameterIDs[i], so both must keep the same order. Nine decimals
        // keep the rounding in the text far below the tolerance of the comparison; 20 becomes
        // "wet=20.000000000".
        for (std::size_t i = 0; i < values.size(); ++i)
            arguments.insert(arguments.end(),
                             {"--set", juce::String(parameterIDs[i]) + "=" + juce::String(values[i], 9)});
        return arguments;
    }

    presettest::TemporaryHome home;
    juce::File folder;
};

TEST_F(RenderPresetFiles, APresetSetsEveryParameterBeforeTheSettings)
{
    PMVorrelAudioProcessor expected;
    {
        // Index 249 is the preset the command line calls 250. The manager is gone before wet is
        // changed, while the values it loaded stay in the processor.
        PresetManager manager(expected);
        manager.loadPreset(249);
    }
    // The host call takes a value from 0 to 1, so the 20 must be converted through the parameter's
    // own range first.
    expected.apvts.getParameter("wet")->setValueNotifyingHost(
        expected.apvts.getParameter("wet")->convertTo0to1(20.0f));

    const auto parsed = parse({"--preset", "250", "--set", "wet=20"}, folder);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    PMVorrelAudioProcessor processor;
    // An empty string means success. The settings have to follow the preset: in the reverse order
    // the preset would overwrite wet=20.
    ASSERT_TRUE(render::applyPreset(processor, *parsed.value).isEmpty());
    render::applySettings(processor, parsed.value->settings);
    EXPECT_EQ(presettest::parameterValues(processor), presettest::parameterValues(expected));

    // The rendered audio is that of the same values given one by one.
    const auto withPreset = renderWith({"--preset", "250", "--set", "wet=20"}, "preset.wav");
    const auto withSettings = renderWith(asSettings(presettest::parameterValues(expected)), "settings.wav");
    ASSERT_TRUE(withPreset && withSettings);
    EXPECT_LT(largestDifference(*withPreset, *withSettings), sameRender);
}

TEST_F(RenderPresetFiles, APresetFileRendersLikeItsValues)
{
    // The upper-case extension must be accepted like .vrln. Only four parameters are listed, and
    // the presetIndex attribute must not bring in the values of a factory preset.
    ASSERT_TRUE(folder.getChildFile("Quiet.VRLN").replaceWithText(R"(<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS presetIndex="7">
  <PARAM id="output" value="-6"/>
  <PARAM id="mix" value="50"/>
  <PARAM id="depth" value="40"/>
  <PARAM id="spaceMode" value="5"/>
</PARAMETERS>)"));

    // A new processor, so every parameter not set below keeps its default, as it must after
    // loading the file.
    PMVorrelAudioProcessor expected;
    for (const auto& [id, value] :
         {std::pair{"output", -6.0f}, {"mix", 50.0f}, {"depth", 40.0f}, {"spaceMode", 5.0f}})
        expected.apvts.getParameter(id)->setValueNotifyingHost(
            expected.apvts.getParameter(id)->convertTo0to1(value));

    const auto withFile = renderWith({"--preset-file", "Quiet.VRLN"}, "file.wav");
    const auto withSettings = renderWith(asSettings(presettest::parameterValues(expected)), "settings.wav");
    // Rendered without a preset as a control: if both the file and the settings were ignored, the
    // first two renders would still agree. The 0.01 demanded below is a thousand times the
    // tolerance for equal renders.
    const auto plain = renderWith({}, "plain.wav");
    ASSERT_TRUE(withFile && withSettings && plain);
    EXPECT_LT(largestDifference(*withFile, *withSettings), sameRender);
    EXPECT_GT(largestDifference(*withFile, *plain), 0.01f) << "the file's output gain must be heard";
}

TEST_F(RenderPresetFiles, AnUnusablePresetFileIsOneClearErrorAndWritesNothing)
{
    // The content has the PARAMETERS root, unlike that of Other.vrln, so the extension alone can
    // be the reason for refusing this file.
    ASSERT_TRUE(folder.getChildFile("Valid.xml").replaceWithText(R"(<PARAMETERS mix="50"/>)"));
    ASSERT_TRUE(folder.getChildFile("Garbage.vrln").replaceWithText("not a preset at all"));
    ASSERT_TRUE(folder.getChildFile("Other.vrln").replaceWithText(R"(<PRESET mix="50"/>)"));
    ASSERT_TRUE(folder.getChildFile("Folder.vrln").createDirectory());

    const struct
    {
        const char* file;
        const char* says;
    } cases[] = {
        {"Missing.vrln", "does not exist"},       {"Folder.vrln", "is a folder"},
        {"Valid.xml", "is not a .vrln file"},     {"Garbage.vrln", "is not a Vorrel preset"},
        {"Other.vrln", "is not a Vorrel preset"},
    };
    for (const auto& c : cases)
    {
        // Parsing succeeds even for the missing file; the error has to come from renderFile.
        const auto parsed = parse({"input.wav", "--preset-file", c.file, "-o", "out.wav"}, folder);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        const auto rendered = render::renderFile(*parsed.value);
        ASSERT_FALSE(rendered.ok()) << c.file;
        EXPECT_TRUE(rendered.error.contains(folder.getChildFile(c.file).getFullPathName())) << rendered.error;
        EXPECT_TRUE(rendered.error.contains(c.says)) << rendered.error;
        EXPECT_FALSE(rendered.error.containsChar('\n'));
        // The four are input.wav, Valid.xml, Garbage.vrln and Other.vrln; Folder.vrln is a
        // directory and is not counted.
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 4) << "nothing written for " << c.file;
        EXPECT_FALSE(folder.getChildFile("out.wav").exists());
    }
}
} // namespace
