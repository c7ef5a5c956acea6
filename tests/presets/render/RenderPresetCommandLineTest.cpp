// Runs the built vorrel-render with the preset options as a user would: exit status, the two
// streams and the files left behind.
#include "presets/PresetTestSupport.h"
#include "presets/render/RenderTestFiles.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace renderpresets;

namespace
{
using testing_support::RunResult;

// Each test gets a new fixture, so its own temporary home and a work folder holding nothing but
// input.wav; a test can therefore tell from a plain listing what the program left behind.
class RenderPresetCommandLine : public testing::Test
{
protected:
    void SetUp() override
    {
        // The work folder lies inside the temporary home, so it is deleted with it and needs no
        // TearDown.
        folder = home.path().getChildFile("work");
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(writeWav(folder.getChildFile("input.wav"), testSignal(4800)));
    }

    // Starts the renderer in the work folder; the child inherits the temporary $HOME.
    RunResult run(const std::vector<std::string>& arguments) const
    {
        return testing_support::runProgram(VORREL_RENDER_BINARY, arguments, folder, home.path());
    }

    // Sorted, because the order of a directory listing is not guaranteed and the tests compare
    // whole lists. Folders are listed too, so a stray subfolder also counts as a change.
    juce::StringArray workFiles() const
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
            names.add(file.getFileName());
        names.sort(false);
        return names;
    }

    presettest::TemporaryHome home;
    juce::File folder;
};

TEST_F(RenderPresetCommandLine, ListsTheFactoryPresets)
{
    const auto result = run({"--list-presets"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.err.isEmpty()) << result.err;

    juce::StringArray lines;
    // The end is trimmed first, since a final newline would add one more, empty entry to the
    // count.
    lines.addLines(result.out.trimEnd());
    ASSERT_EQ(lines.size(), 250);
    EXPECT_EQ(lines[0], "001 - Abyssal Drift");
    EXPECT_EQ(lines[4], "005 - Vorrel's Lair");
    EXPECT_EQ(lines[249], "250 - Endless Maelstrom");
    EXPECT_EQ(workFiles(), juce::StringArray("input.wav"));
}

TEST_F(RenderPresetCommandLine, RendersWithAPresetByNameOrNumber)
{
    auto result = run({"input.wav", "--preset", "Vorrel's Lair", "--tail", "0", "-o", "lair.wav"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Number 5 stands for the same preset as the name above, and this run also covers the form
    // with an equals sign. With no tail the output keeps the 4800 samples of the input.
    result = run({"input.wav", "--preset=5", "--tail", "0", "-o", "five.wav"});
    EXPECT_EQ(result.exitCode, 0) << result.err;

    const auto byName = readWav(folder.getChildFile("lair.wav"));
    const auto byNumber = readWav(folder.getChildFile("five.wav"));
    ASSERT_TRUE(byName && byNumber);
    EXPECT_EQ(byName->getNumSamples(), 4800);
    EXPECT_EQ(largestDifference(*byName, *byNumber), 0.0f);
}

// Each failure is one line on stderr, a non-zero exit, nothing on stdout and nothing written.
TEST_F(RenderPresetCommandLine, EachFailureIsOneClearLine)
{
    ASSERT_TRUE(folder.getChildFile("broken.vrln").replaceWithText("this is not XML"));
    const auto before = workFiles();

    // Status 2 goes with arguments that are refused as such, status 1 with a preset file that
    // turns out to be unusable.
    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"input.wav", "--preset", "251"}, 2, "no factory preset 251"},
        {{"input.wav", "--preset", "0"}, 2, "no factory preset 0"},
        {{"input.wav", "--preset", "Lair of Vorrel"}, 2, "no factory preset named 'Lair of Vorrel'"},
        {{"input.wav", "--preset", "1", "--preset-file", "broken.vrln"},
         2,
         "either --preset or --preset-file"},
        {{"input.wav", "--preset-file", "missing.vrln"}, 1, "does not exist"},
        {{"input.wav", "--preset-file", "broken.vrln"}, 1, "is not a Vorrel preset"},
        {{"input.wav", "--preset-file", "input.wav"}, 1, "is not a .vrln file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.back());
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.out.isEmpty()) << result.out;
        EXPECT_TRUE(result.err.startsWith("vorrel-render: ")) << result.err;
        EXPECT_TRUE(result.err.contains(c.says)) << result.err;
        // Only the newline that ends the message is trimmed away, so one inside it still fails the
        // test.
        EXPECT_EQ(result.err.trimEnd().indexOfChar('\n'), -1) << result.err;
        // No case names an output file, so comparing the whole folder also catches one written
        // under a default name.
        EXPECT_EQ(workFiles(), before);
    }
}
} // namespace
