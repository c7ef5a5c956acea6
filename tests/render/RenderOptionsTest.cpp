#include "RenderTestSupport.h"
#include "Renderer.h"
#include "plugin/Parameters.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const juce::File here = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("render-here");

render::Checked<render::Options> parse(std::vector<const char*> arguments, const juce::File& folder = here)
{
    juce::StringArray array;
    for (const auto* argument : arguments)
        array.add(argument);
    return render::parseCommandLine(array, folder);
}

juce::String describe(const std::vector<const char*>& arguments)
{
    return juce::StringArray(arguments.data(), static_cast<int>(arguments.size())).joinIntoString(" ");
}
} // namespace

TEST(RenderOptions, NoArgumentsRenderTheDemoWithTheDefaults)
{
    const auto parsed = parse({});
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const auto& options = *parsed.value;

    EXPECT_TRUE(options.inputs.empty());
    EXPECT_FALSE(options.output.has_value());
    EXPECT_EQ(options.blockSize, 512);
    EXPECT_FALSE(options.tailSeconds.has_value()); // the tail follows the sound
    EXPECT_FALSE(options.jobs.has_value());
    EXPECT_EQ(options.format, render::SampleFormat::float32);
    EXPECT_TRUE(options.settings.empty());
    EXPECT_FALSE(options.force || options.progress || options.help);
    EXPECT_EQ(options.seed, render::defaultSeed);

    const auto planned = render::planRenders(options);
    ASSERT_TRUE(planned.ok()) << planned.error;
    ASSERT_EQ(planned.value->size(), 1u);
    EXPECT_FALSE(planned.value->front().input.has_value());
    EXPECT_EQ(planned.value->front().output, here.getChildFile("vorrel-demo.wav"));
}

TEST(RenderOptions, EveryOptionInEachSpelling)
{
    using F = render::SampleFormat;
    const juce::File none;
    // Each case names what differs from the defaults.
    struct Case
    {
        std::vector<const char*> arguments;
        std::vector<juce::File> inputs{};
        juce::File output{}, outputDirectory{};
        int blockSize = 512;
        std::optional<double> tail{};
        std::optional<int> jobs{};
        render::SampleFormat format = F::float32;
        bool force = false, progress = false, help = false;
        juce::int64 seed = render::defaultSeed;
    };
    const auto in = [](const char* name) { return here.getChildFile(name); };
    const Case cases[]{
        {.arguments = {"in.wav", "-o", "out.wav"}, .inputs = {in("in.wav")}, .output = in("out.wav")},
        {.arguments = {"--output=sub/out.wav", "/abs/in.aif"},
         .inputs = {juce::File("/abs/in.aif")},
         .output = in("sub/out.wav")},
        {.arguments = {"--block-size", "64", "--tail", "0.5", "--format", "24", "--jobs", "3"},
         .blockSize = 64,
         .tail = 0.5,
         .jobs = 3,
         .format = F::pcm24},
        {.arguments = {"--block-size=1", "--tail=0", "--format=float", "--jobs=1"},
         .blockSize = 1,
         .tail = 0.0,
         .jobs = 1},
        {.arguments = {"a.wav", "--output-dir", "results", "b.wav", "c.aiff"},
         .inputs = {in("a.wav"), in("b.wav"), in("c.aiff")},
         .outputDirectory = in("results")},
        {.arguments = {"--output-dir=/abs/results", "a.wav"},
         .inputs = {in("a.wav")},
         .outputDirectory = juce::File("/abs/results")},
        {.arguments = {"--force", "--progress", "-h"}, .force = true, .progress = true, .help = true},
        {.arguments = {"--help"}, .help = true},
        {.arguments = {"--seed", "20270103"}, .seed = 20270103},
        {.arguments = {"--seed=-7", "--seed", " 9007199254740993 "}, .seed = 9007199254740993},
        // After "--" a name that starts with a dash is a file.
        {.arguments = {"--", "-odd.wav", "--tail"}, .inputs = {in("-odd.wav"), in("--tail")}},
    };

    for (const auto& c : cases)
    {
        const auto parsed = parse(c.arguments);
        const auto description = describe(c.arguments);
        ASSERT_TRUE(parsed.ok()) << description << ": " << parsed.error;
        const auto& o = *parsed.value;
        EXPECT_EQ(o.inputs, c.inputs) << description;
        EXPECT_EQ(o.output.value_or(none), c.output) << description;
        EXPECT_EQ(o.outputDirectory.value_or(none), c.outputDirectory) << description;
        EXPECT_EQ(o.blockSize, c.blockSize) << description;
        EXPECT_EQ(o.tailSeconds, c.tail) << description;
        EXPECT_EQ(o.jobs, c.jobs) << description;
        EXPECT_EQ(o.format, c.format) << description;
        EXPECT_EQ(o.force, c.force) << description;
        EXPECT_EQ(o.progress, c.progress) << description;
        EXPECT_EQ(o.help, c.help) << description;
        EXPECT_EQ(o.seed, c.seed) << description;
    }
}

TEST(RenderOptions, DefaultOutputIsNamedAfterTheInputInTheWorkingFolderOrTheOutputFolder)
{
    const auto parsed = parse({"/music/take 3.aiff"});
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const auto planned = render::planRenders(*parsed.value);
    ASSERT_TRUE(planned.ok()) << planned.error;
    ASSERT_EQ(planned.value->size(), 1u);
    EXPECT_EQ(planned.value->front().output, here.getChildFile("take 3-vorrel.wav"));

    const render::test::ScratchFolder folder;
    ASSERT_TRUE(folder["results"].createDirectory());
    const auto several =
        parse({"/music/take 3.aiff", "other/take 4.wav", "--output-dir", "results"}, folder.get());
    ASSERT_TRUE(several.ok()) << several.error;
    const auto jobs = render::planRenders(*several.value);
    ASSERT_TRUE(jobs.ok()) << jobs.error;
    ASSERT_EQ(jobs.value->size(), 2u);
    EXPECT_EQ(jobs.value->at(0).input, juce::File("/music/take 3.aiff"));
    EXPECT_EQ(jobs.value->at(0).output, folder["results/take 3-vorrel.wav"]);
    EXPECT_EQ(jobs.value->at(1).input, folder["other/take 4.wav"]);
    EXPECT_EQ(jobs.value->at(1).output, folder["results/take 4-vorrel.wav"]);
}

// Several renders run side by side, so a command line whose renders would write one file twice, or
// write over another's input, is refused before anything runs.
TEST(RenderOptions, RendersThatCannotAllBeCarriedOutAreRefusedWithOneLine)
{
    const render::test::ScratchFolder folder;
    ASSERT_TRUE(folder["out"].createDirectory());
    ASSERT_TRUE(folder["a"].createDirectory());
    ASSERT_TRUE(folder["a"].createSymbolicLink(folder["link-to-a"], false));
    ASSERT_TRUE(folder["file"].replaceWithText("not a folder"));
    struct Case
    {
        std::vector<const char*> arguments;
        const char* message;
    };
    const Case cases[]{
        {{"x.wav", "y.wav"}, "with 2 inputs, give --output-dir DIR"},
        {{"x.wav", "y.wav", "-o", "z.wav"}, "--output names the result of one input; with 2 inputs"},
        {{"x.wav", "-o", "z.wav", "--output-dir", "out"}, "either --output or --output-dir, not both"},
        {{"x.wav", "y.wav", "--output-dir", "missing"}, "missing' does not exist"},
        {{"x.wav", "--output-dir", "file"}, "file' is not a folder"},
        {{"a/x.wav", "b/x.aiff", "--output-dir", "out"}, "would both be written to"},
        {{"a/x.wav", "link-to-a/x.wav", "--output-dir", "out"}, "would both be written to"},
        {{"x.wav", "./x.wav", "--output-dir", "out"}, "would both be written to"},
        {{"x.wav", "out/x-vorrel.wav", "--output-dir", "out"}, "would be written over the input"},
    };
    for (const auto& c : cases)
    {
        const auto parsed = parse(c.arguments, folder.get());
        ASSERT_TRUE(parsed.ok()) << describe(c.arguments) << ": " << parsed.error;
        const auto planned = render::planRenders(*parsed.value);
        ASSERT_FALSE(planned.ok()) << describe(c.arguments);
        EXPECT_TRUE(planned.error.contains(c.message)) << describe(c.arguments) << ": " << planned.error;
        EXPECT_FALSE(planned.error.containsAnyOf("\r\n")) << describe(c.arguments);
    }
}

// The shell has expanded whatever the user wanted expanded; what is left is a name: a "~", "$", a
// quote or a semicolon in it is a character of that name, relative to the working folder.
TEST(RenderOptions, PathsAreTakenAsWrittenWithNothingExpanded)
{
    // Built by hand: JUCE's getChildFile would itself read a leading "~" as a home folder.
    const auto inHere = [](const char* name) { return juce::File(here.getFullPathName() + "/" + name); };
    const juce::File none;
    struct Case
    {
        std::vector<const char*> arguments;
        juce::File input, output, presetFile, defaultOutput;
    };
    const Case cases[]{
        {{"~in.wav", "-o", "~/out.wav"},
         inHere("~in.wav"),
         inHere("~/out.wav"),
         none,
         inHere("~in-vorrel.wav")},
        {{"~root/in.wav", "--output=~root/out.wav"},
         inHere("~root/in.wav"),
         inHere("~root/out.wav"),
         none,
         inHere("in-vorrel.wav")},
        {{"$HOME/in.wav", "-o", "${HOME}.wav", "--preset-file", "~/p.vrln"},
         inHere("$HOME/in.wav"),
         inHere("${HOME}.wav"),
         inHere("~/p.vrln"),
         inHere("in-vorrel.wav")},
        {{"it's \"a\";b|c.wav", "-o", "`id`$(id).wav"},
         inHere("it's \"a\";b|c.wav"),
         inHere("`id`$(id).wav"),
         none,
         inHere("it's \"a\";b|c-vorrel.wav")},
        {{"./sub/../in.wav", "-o", "./out.wav"},
         inHere("in.wav"),
         inHere("out.wav"),
         none,
         inHere("in-vorrel.wav")},
    };

    for (const auto& c : cases)
    {
        const auto parsed = parse(c.arguments);
        const auto description = juce::String(c.arguments.front());
        ASSERT_TRUE(parsed.ok()) << description << ": " << parsed.error;
        const auto& o = *parsed.value;
        ASSERT_EQ(o.inputs.size(), 1u) << description;
        EXPECT_EQ(o.inputs.front().getFullPathName(), c.input.getFullPathName()) << description;
        EXPECT_EQ(o.output.value_or(none).getFullPathName(), c.output.getFullPathName()) << description;
        EXPECT_EQ(o.presetFile.value_or(none).getFullPathName(), c.presetFile.getFullPathName())
            << description;
        EXPECT_EQ(render::defaultOutputFile(o.workingDirectory, o.inputs.front()).getFullPathName(),
                  c.defaultOutput.getFullPathName())
            << description;
    }
}

TEST(RenderOptions, SetTakesPlainValuesChoiceIndicesOrNamesAndSwitchWords)
{
    struct Case
    {
        const char* text;
        const char* id;
        float value;
    };
    const Case cases[]{
        {"depth=60", "depth", 60.0f},
        {"depth=0", "depth", 0.0f},
        {"depth=100", "depth", 100.0f},
        {"tone=-100", "tone", -100.0f},
        {"input=+3.5", "input", 3.5f},
        {"wavesRate=0.01", "wavesRate", 0.01f},
        {"preDelay=2.5e2", "preDelay", 250.0f},
        {" lfoRate = 4 ", "lfoRate", 4.0f},
        {"slope=2", "slope", 2.0f},
        {"slope=48 dB/oct", "slope", 2.0f},
        {"spaceMode=extra long", "spaceMode", 5.0f},
        {"lfoShape=Square", "lfoShape", 3.0f},
        {"wavesMode=0", "wavesMode", 0.0f},
        {"on=0", "on", 0.0f},
        {"on=1", "on", 1.0f},
        {"on=off", "on", 0.0f},
        {"on=TRUE", "on", 1.0f},
    };

    for (const auto& c : cases)
    {
        const auto setting = render::parseSetting(c.text);
        ASSERT_TRUE(setting.ok()) << c.text << ": " << setting.error;
        EXPECT_EQ(setting.value->index, parameterIndex(c.id)) << c.text;
        EXPECT_FLOAT_EQ(setting.value->value, c.value) << c.text;
    }
}

TEST(RenderOptions, BadCommandLinesGetOneLineThatSaysWhy)
{
    struct Case
    {
        std::vector<const char*> arguments;
        const char* message;
    };
    const Case cases[]{
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--set"}, "needs a value: ID=VALUE"},
        {{"-o"}, "needs a value: FILE"},
        {{"--output="}, "needs a file name"},
        {{"--force=yes"}, "takes no value"},
        {{"--output-dir="}, "needs a folder name"},
        {{"--jobs", "0"}, "jobs '0' is not a whole number from 1 to 1024"},
        {{"--jobs", "1.5"}, "from 1 to 1024"},
        {{"--jobs", "all"}, "from 1 to 1024"},
        {{"--set", "depth"}, "takes ID=VALUE"},
        {{"--set", "=60"}, "takes ID=VALUE"},
        {{"--set", "Depth=60"}, "unknown parameter 'Depth'; the IDs are: on, input, mix"},
        {{"--set", "depth="}, "no value given for 'depth'"},
        {{"--set", "depth=100.5"}, "value 100.5 for 'depth' is out of range (0 to 100 %)"},
        {{"--set", "tone=-101"}, "out of range (-100 to 100 %)"},
        {{"--set", "wavesRate=0.001"}, "out of range (0.01 to 20 Hz)"},
        {{"--set", "depth=60abc"}, "'60abc' for 'depth' is not a number"},
        {{"--set", "depth=nan"}, "is not a number"},
        {{"--set", "depth=inf"}, "is not a number"},
        {{"--set", "depth=0x10"}, "is not a number"},
        {{"--set", "depth=++1"}, "is not a number"},
        {{"--set", "slope=3"}, "is not an index 0 to 2 or one of: 12 dB/oct, 24 dB/oct, 48 dB/oct"},
        {{"--set", "slope=-1"}, "is not an index 0 to 2"},
        {{"--set", "slope=1.5"}, "is not an index 0 to 2"},
        {{"--set", "spaceMode=Huge"}, "is not an index 0 to 5"},
        {{"--set", "on=0.5"}, "is not 0 or 1"},
        {{"--set", "on=maybe"}, "is not 0 or 1"},
        {{"--block-size", "0"}, "block size '0' is not a whole number from 1 to 65536"},
        {{"--block-size", "65537"}, "from 1 to 65536"},
        {{"--block-size", "12.5"}, "from 1 to 65536"},
        {{"--block-size", "many"}, "from 1 to 65536"},
        {{"--tail", "-1"}, "tail '-1' is not a number of seconds from 0 to 600"},
        {{"--tail", "two"}, "is not a number of seconds"},
        {{"--format", "16"}, "format '16' is not one of: float, 24"},
        {{"--seed", "1.5"}, "seed '1.5' is not a whole number"},
        {{"--seed", "lucky"}, "is not a whole number"},
        {{"--seed", "99999999999999999999"}, "is not a whole number"},
        {{"--seed="}, "is not a whole number"},
    };

    for (const auto& c : cases)
    {
        const auto parsed = parse(c.arguments);
        const auto description = describe(c.arguments);
        ASSERT_FALSE(parsed.ok()) << description;
        EXPECT_TRUE(parsed.error.contains(c.message)) << description << ": " << parsed.error;
        EXPECT_FALSE(parsed.error.containsAnyOf("\r\n")) << description;
    }
}

TEST(RenderOptions, UsageListsEveryParameterWithItsRange)
{
    const auto usage = render::usageText();
    for (const auto& spec : parameterSpecs())
        EXPECT_TRUE(usage.contains("\n  " + juce::String(spec.id) + " ")) << spec.id;
    EXPECT_TRUE(usage.contains("depth          0 to 100 %, default 80"));
    EXPECT_TRUE(usage.contains(
        "slope          0 to 2 or a name (12 dB/oct, 24 dB/oct, 48 dB/oct), default 24 dB/oct"));
}

// A user whose locale writes a decimal comma sees points in the usage and may type either.
TEST(RenderOptions, NumbersReadAndPrintAlikeUnderACommaLocale)
{
    testing_support::ScopedCommaLocale locale;
    SKIP_WITHOUT_COMMA_LOCALE(locale);

    EXPECT_TRUE(render::usageText().contains("wavesRate      0.01 to 20 Hz, default 0.4"));
    for (const auto* text : {"wavesRate=0.4", "wavesRate=0,4"})
    {
        const auto setting = render::parseSetting(text);
        ASSERT_TRUE(setting.ok()) << text << ": " << setting.error;
        EXPECT_FLOAT_EQ(setting.value->value, 0.4f) << text;
    }
    EXPECT_FALSE(render::parseSetting("wavesRate=0,4,1").ok());
}
