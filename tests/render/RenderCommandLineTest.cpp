// Runs the built vorrel-render as a user would: its exit status, its two streams and the files it
// leaves behind.
#include "RenderTestSupport.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace render::test;

namespace
{
using testing_support::RunResult;

// Starts the renderer in `workingFolder` with stdout and stderr captured in files elsewhere.
RunResult runRenderer(const std::vector<std::string>& arguments, const juce::File& workingFolder)
{
    const ScratchFolder streams;
    return testing_support::runProgram(VORREL_RENDER_BINARY, arguments, workingFolder, streams.get());
}

// A folder holding the files the cases below read, refer to or must leave alone.
class RenderCommandLine : public testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int inputLength = 12000;

    void SetUp() override
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        input = testSignal(2, inputLength, sampleRate);
        ASSERT_TRUE(writeAudioFile(folder["input.wav"], input, sampleRate, wav, 32));
        ASSERT_TRUE(writeAudioFile(folder["mono.aiff"], testSignal(1, 4410, 44100.0), 44100.0, aiff, 24));
        ASSERT_TRUE(writeAudioFile(folder["three.wav"], testSignal(3, 480, sampleRate), sampleRate, wav, 16));
        ASSERT_TRUE(folder["garbage.wav"].replaceWithText("RIFF but not really a wave file"));
        ASSERT_TRUE(folder["notes.txt"].replaceWithText("not audio"));
        juce::MemoryBlock whole;
        ASSERT_TRUE(folder["input.wav"].loadFileAsData(whole));
        ASSERT_TRUE(folder["cut.wav"].replaceWithData(whole.getData(), whole.getSize() / 2));
        ASSERT_TRUE(folder["existing.wav"].replaceWithText("a file the user wants to keep"));
        ASSERT_TRUE(folder["folder"].createDirectory());
        ASSERT_TRUE(folder["input.wav"].createSymbolicLink(folder["link.wav"], false));
        ASSERT_EQ(link(path("input.wav").c_str(), path("hard.wav").c_str()), 0);
        ASSERT_TRUE(folder.get().createSymbolicLink(folder["same-folder"], false));
        ASSERT_TRUE(folder["p.vrln"].replaceWithText("<PARAMETERS/>"));
        ASSERT_EQ(link(path("p.vrln").c_str(), path("p-hard.wav").c_str()), 0);
        ASSERT_TRUE(folder["existing.wav"].createSymbolicLink(folder["other-link.wav"], false));
        ASSERT_TRUE(folder["nowhere/void.wav"].createSymbolicLink(folder["dangling.wav"], false));
    }

    std::string path(const char* name) const { return folder[name].getFullPathName().toStdString(); }

    RunResult run(const std::vector<std::string>& arguments) const
    {
        return runRenderer(arguments, folder.get());
    }

    ScratchFolder folder;
    juce::AudioBuffer<float> input;
};

TEST_F(RenderCommandLine, EachBadInputFailsWithOneMessageAndWritesNothing)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
        int exitCode;
    };
    const Case cases[]{
        {{"missing.wav"}, "missing.wav' does not exist", 1},
        {{"garbage.wav"}, "garbage.wav' is not a", 1},
        {{"notes.txt"}, "notes.txt' is not a", 1},
        {{"folder"}, "is a folder, not an audio file", 1},
        {{"cut.wav"}, "cut.wav' is cut off: its header promises 0.25 s", 1},
        {{"three.wav"}, "has 3 channels; only mono and stereo", 1},
        {{"input.wav", "--set", "bogus=1"}, "unknown parameter 'bogus'", 2},
        {{"input.wav", "--set", "depth=101"}, "value 101 for 'depth' is out of range (0 to 100 %)", 2},
        {{"input.wav", "--set", "depth=deep"}, "value 'deep' for 'depth' is not a number", 2},
        {{"input.wav", "--set", "slope=5"}, "is not an index 0 to 2", 2},
        {{"input.wav", "--block-size", "0"}, "block size '0'", 2},
        {{"input.wav", "--format", "16"}, "format '16'", 2},
        {{"--frobnicate"}, "unknown option '--frobnicate'", 2},
        {{"input.wav", "-o", "input.wav", "--force"}, "is the input file", 1},
        {{"input.wav", "-o", "folder/../input.wav", "--force"}, "is the input file", 1},
        {{"input.wav", "-o", "link.wav", "--force"}, "is the input file", 1},
        {{"input.wav", "-o", "./missing/../input.wav", "--force"}, "is the input file", 1},
        {{"input.wav", "-o", "hard.wav", "--force"}, "is the input file", 1},
        {{"input.wav", "-o", "same-folder/input.wav", "--force"}, "is the input file", 1},
        {{"input.wav", "--preset-file", "p.vrln", "-o", "p-hard.wav", "--force"}, "is the preset file", 1},
        // Only a regular file is replaced: a link is never written through nor replaced.
        {{"input.wav", "-o", "other-link.wav", "--force"}, "other-link.wav' is a symbolic link", 1},
        {{"input.wav", "-o", "dangling.wav"}, "dangling.wav' is a symbolic link", 1},
        // Nothing in a name is expanded: this is a folder "~" that does not exist, not a home.
        {{"input.wav", "-o", "~/out.wav"}, "~' does not exist", 1},
        {{"input.wav", "-o", "existing.wav"}, "already exists; add --force", 1},
        {{"input.wav", "-o", "folder"}, "is a folder; give a file name", 1},
        {{"input.wav", "-o", "out.aiff"}, "must have a .wav name", 1},
        {{"input.wav", "-o", "nowhere/out.wav"}, "nowhere' does not exist", 1},
        {{"input.wav", "-o", "notes.txt/out.wav"}, "notes.txt' is not a folder", 1},
        {{"input.wav", "-o", "/proc/vorrel-render-test.wav"},
         "cannot write '/proc/vorrel-render-test.wav'",
         1},
    };

    const auto before = folder.listing();
    for (const auto& c : cases)
    {
        const auto description = juce::String(c.arguments.front()) + " ... " + c.arguments.back();
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << description << ": " << result.err;
        EXPECT_TRUE(result.err.startsWith("vorrel-render: ")) << description << ": " << result.err;
        EXPECT_TRUE(result.err.contains(c.message)) << description << ": " << result.err;
        EXPECT_EQ(result.err.trimEnd().indexOfChar('\n'), -1) << description << ": " << result.err;
        EXPECT_TRUE(result.out.isEmpty()) << description << ": " << result.out;
        EXPECT_EQ(folder.listing(), before) << description;
    }
}

// A pipe, a device or a link to one at the output's name is left as it is, even with --force:
// replacing it would swap a system object for a file, and writing into it would give no file.
TEST_F(RenderCommandLine, OutputThatIsNotARegularFileIsRefusedEvenWithForce)
{
    const ScratchFolder special; // apart from the fixture's folder, whose listing reads every file
    const auto path = [&special](const char* name) { return special[name].getFullPathName().toStdString(); };
    ASSERT_EQ(mkfifo(path("pipe.wav").c_str(), 0644), 0);
    ASSERT_TRUE(special["pipe.wav"].createSymbolicLink(special["to-pipe.wav"], false));
    // A character device like /dev/null, made here where replacing it would harm nothing; only
    // the superuser may make one.
    const bool haveDevice = mknod(path("null.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    const struct
    {
        const char* name;
        const char* message;
        mode_t type; // what must still stand at the name afterwards
    } cases[]{
        {"pipe.wav", "pipe.wav' is not a regular file", S_IFIFO},
        {"to-pipe.wav", "to-pipe.wav' is a symbolic link", S_IFLNK},
        {"null.wav", "null.wav' is not a regular file", S_IFCHR},
    };
    for (const auto& c : cases)
    {
        if (c.type == S_IFCHR && !haveDevice)
            continue;
        const auto result = run({"input.wav", "-o", path(c.name), "--force"});
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err;
        EXPECT_TRUE(result.err.contains(c.message)) << result.err;
        EXPECT_EQ(result.err.trimEnd().indexOfChar('\n'), -1) << result.err;
        struct stat status
        {
        };
        ASSERT_EQ(lstat(path(c.name).c_str(), &status), 0) << c.name;
        EXPECT_EQ(status.st_mode & S_IFMT, c.type) << c.name << " was replaced";
    }

    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(special.get().getFullPathName().toStdString()))
        ++entries;
    EXPECT_EQ(entries, haveDevice ? 3 : 2) << "a temporary file was left behind";
}

// Quotes, dollars and a tilde reach the renderer only when the user quoted them: they are names.
TEST_F(RenderCommandLine, NamesWithShellCharactersAreJustNames)
{
    // Built by hand: JUCE's getChildFile would itself read "~" as the home folder.
    const auto literally = [this](const char* name)
    { return juce::File(folder.get().getFullPathName() + "/" + name); };
    ASSERT_TRUE(literally("~").createDirectory());
    for (const auto* name :
         {"~/out.wav", "$HOME.wav", "it's \"quoted\"; rm -f input.wav.wav", "`id` $(id).wav"})
    {
        const auto result = run({"input.wav", "--tail", "0", "-o", name});
        ASSERT_EQ(result.exitCode, 0) << name << ": " << result.err;
        const auto written = literally(name);
        EXPECT_TRUE(result.out.contains(written.getFullPathName())) << result.out;
        const auto output = readAudioFile(written);
        ASSERT_TRUE(output.has_value()) << name;
        EXPECT_EQ(output->samples.getNumSamples(), inputLength) << name;
    }
    EXPECT_TRUE(folder["input.wav"].existsAsFile());
    EXPECT_FALSE(
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("out.wav").exists());
}

// A render that fails after many blocks are written leaves neither the output nor its temporary.
TEST_F(RenderCommandLine, FailureHalfwayLeavesNothingBehind)
{
    auto damaged = input;
    damaged.setSample(1, inputLength - 100, std::numeric_limits<float>::quiet_NaN());
    juce::WavAudioFormat wav;
    ASSERT_TRUE(writeAudioFile(folder["damaged.wav"], damaged, sampleRate, wav, 32));

    const auto before = folder.listing();
    const auto result = run({"damaged.wav", "--block-size", "256", "--set", "on=0", "-o", "out.wav"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("input has a non-finite sample at 0.247917 s; nothing was written"))
        << result.err;
    EXPECT_EQ(folder.listing(), before);
}

TEST_F(RenderCommandLine, UnreadableInputAndReadOnlyFolderFailCleanly)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";

    ASSERT_EQ(chmod(folder["input.wav"].getFullPathName().toRawUTF8(), 0), 0);
    const auto unreadable = run({"input.wav", "-o", "out.wav"});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_TRUE(unreadable.err.contains("cannot read input")) << unreadable.err;
    chmod(folder["input.wav"].getFullPathName().toRawUTF8(), 0644);

    ScratchFolder elsewhere;
    ASSERT_EQ(chmod(elsewhere.get().getFullPathName().toRawUTF8(), 0555), 0);
    const auto readOnly = run({"input.wav", "-o", elsewhere["out.wav"].getFullPathName().toStdString()});
    chmod(elsewhere.get().getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ(readOnly.exitCode, 1);
    EXPECT_TRUE(readOnly.err.contains("cannot write")) << readOnly.err;
    EXPECT_TRUE(elsewhere.listing().isEmpty());
}

TEST_F(RenderCommandLine, NoArgumentsRenderTheDemoAndSayWhere)
{
    const ScratchFolder empty;
    const auto result = runRenderer({}, empty.get());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.err.isEmpty()) << result.err; // no terminal, no --progress
    const auto written = empty["vorrel-demo.wav"];
    EXPECT_TRUE(result.out.contains(written.getFullPathName())) << result.out;
    EXPECT_EQ(empty.listing().size(), 1);

    const auto demo = readAudioFile(written);
    ASSERT_TRUE(demo.has_value());
    EXPECT_EQ(demo->sampleRate, 48000.0);
    EXPECT_TRUE(demo->isFloat);
    EXPECT_EQ(demo->samples.getNumChannels(), 2);
    // Eight seconds and the reverb's whole tail, which outlasts a few seconds at the defaults.
    const int tail = demo->samples.getNumSamples() - 8 * 48000;
    EXPECT_GT(tail, 5 * 48000);
    EXPECT_LE(tail, 60 * 48000);
    EXPECT_TRUE(result.out.contains(" with a tail of " + juce::String(tail / 48000.0) + " s")) << result.out;
    EXPECT_TRUE(allFinite(demo->samples));
    EXPECT_GT(demo->samples.getRMSLevel(0, 0, 8 * 48000), 0.01f);
    EXPECT_GT(demo->samples.getRMSLevel(1, 0, 8 * 48000), 0.01f);
}

TEST_F(RenderCommandLine, SwitchedOffRenderIsTheInputThenTheTail)
{
    const auto result = run({"input.wav", "--set", "on=0", "--tail", "0.5", "-o", "off.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto output = readAudioFile(folder["off.wav"]);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->sampleRate, sampleRate);
    ASSERT_EQ(output->samples.getNumChannels(), 2);
    ASSERT_EQ(output->samples.getNumSamples(), inputLength + 24000);
    EXPECT_LE(largestDifference(output->samples, input), 1.0e-7f);
    EXPECT_EQ(output->samples.getMagnitude(inputLength, 24000), 0.0f);
}

TEST_F(RenderCommandLine, EffectRenderIsFiniteAndAudibleAtTheInputsRate)
{
    const auto result =
        run({"mono.aiff", "--format", "24", "--set", "depth=60", "--set", "spaceMode=Long", "--tail", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.contains(folder["mono-vorrel.wav"].getFullPathName())) << result.out;

    const auto output = readAudioFile(folder["mono-vorrel.wav"]);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->sampleRate, 44100.0);
    EXPECT_EQ(output->bitsPerSample, 24u);
    ASSERT_EQ(output->samples.getNumChannels(), 1);
    EXPECT_EQ(output->samples.getNumSamples(), 4410 + 2 * 44100);
    EXPECT_TRUE(allFinite(output->samples));
    EXPECT_GT(output->samples.getRMSLevel(0, 0, output->samples.getNumSamples()), 1.0e-4f);
}

TEST_F(RenderCommandLine, ForceReplacesAnExistingOutput)
{
    const auto result = run({"input.wav", "-o", "existing.wav", "--force", "--tail", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto output = readAudioFile(folder["existing.wav"]);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->samples.getNumSamples(), inputLength);
}

// Levels above full scale survive in float files only; a 24-bit file is written clipped, with a warning.
TEST_F(RenderCommandLine, ClippedTwentyFourBitOutputComesWithAWarning)
{
    const auto loud =
        run({"input.wav", "--set", "mix=0", "--set", "input=12", "--format", "24", "-o", "loud.wav"});
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    EXPECT_TRUE(loud.err.contains("warning: the output peaks at +")) << loud.err;
    EXPECT_TRUE(loud.err.contains("clipped in the 24-bit file")) << loud.err;
    const auto output = readAudioFile(folder["loud.wav"]);
    ASSERT_TRUE(output.has_value());
    EXPECT_LE(output->samples.getMagnitude(0, output->samples.getNumSamples()), 1.0f);

    const auto inFloat = run({"input.wav", "--set", "mix=0", "--set", "input=12", "-o", "float.wav"});
    ASSERT_EQ(inFloat.exitCode, 0) << inFloat.err;
    EXPECT_TRUE(inFloat.err.isEmpty()) << inFloat.err;
    EXPECT_GT(readAudioFile(folder["float.wav"])->samples.getMagnitude(0, inputLength), 1.0f);
}

TEST_F(RenderCommandLine, ProgressOnRequestAndHelp)
{
    const auto withProgress = run({"input.wav", "-o", "p.wav", "--progress"});
    ASSERT_EQ(withProgress.exitCode, 0) << withProgress.err;
    EXPECT_TRUE(withProgress.err.contains("rendering 100%")) << withProgress.err;

    const auto help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: vorrel-render [options] [INPUT...]")) << help.out;
    EXPECT_TRUE(help.out.contains("--set ID=VALUE"));
    EXPECT_TRUE(help.err.isEmpty());
}
// Several inputs in one call: each result lands in the output folder under its default name, a file
// that cannot be rendered is named while the others carry on, and the exit status tells.
TEST_F(RenderCommandLine, SeveralInputsRenderTogetherAndAFailureIsNamed)
{
    ASSERT_TRUE(folder["results"].createDirectory());
    const auto result = run({"input.wav", "garbage.wav", "mono.aiff", "--output-dir", "results", "--jobs",
                             "2", "--tail", "0.1", "--progress"});
    EXPECT_EQ(result.exitCode, 1) << result.err;

    juce::StringArray written;
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder["results"], false, "*", juce::File::findFiles))
        written.add(entry.getFile().getFileName());
    written.sort(false);
    EXPECT_EQ(written, juce::StringArray("input-vorrel.wav", "mono-vorrel.wav"));
    EXPECT_EQ(readAudioFile(folder["results/input-vorrel.wav"])->samples.getNumSamples(), inputLength + 4800);
    EXPECT_EQ(readAudioFile(folder["results/mono-vorrel.wav"])->samples.getNumSamples(), 4410 + 4410);

    juce::StringArray out, err;
    out.addLines(result.out.trimEnd());
    err.addLines(result.err.trimEnd());
    EXPECT_EQ(out.size(), 2) << result.out;
    for (const auto* name : {"input-vorrel.wav", "mono-vorrel.wav"})
        EXPECT_TRUE(result.out.contains(folder["results"].getChildFile(name).getFullPathName()))
            << result.out;
    EXPECT_TRUE(result.err.contains("vorrel-render: " + folder["garbage.wav"].getFullPathName() + ": input"))
        << result.err;
    EXPECT_EQ(err[err.size() - 1], "vorrel-render: 1 of 3 renders failed");

    // One progress across the files: it only climbs, and reaches the end once.
    int last = -1, ends = 0;
    for (const auto& line : err)
        if (line.startsWith("rendering "))
        {
            const int percent = line.fromFirstOccurrenceOf("rendering ", false, false).trim().getIntValue();
            EXPECT_GE(percent, last) << result.err;
            last = percent;
            ends += percent == 100 ? 1 : 0;
            EXPECT_TRUE(line.endsWith(" of 3 files)")) << line;
        }
    EXPECT_EQ(ends, 1) << result.err;
}

// A tail that never dies away is cut at a minute, and the user is told why the file ends there.
TEST_F(RenderCommandLine, EndlessTailIsCutAtOneMinuteWithANote)
{
    juce::WavAudioFormat wav;
    ASSERT_TRUE(writeAudioFile(folder["low.wav"], testSignal(1, 1100, 11025.0), 11025.0, wav, 16));
    const auto result = run({"low.wav", "--set", "wavesMode=0", "--set", "wavesDepth=100", "--set",
                             "wavesFeedback=53", "-o", "endless.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.err.contains("note: the tail was cut at 60 s, before the sound had died away (the "
                                    "effect's own tail is endless); use --tail SECONDS"))
        << result.err;
    EXPECT_EQ(readAudioFile(folder["endless.wav"])->samples.getNumSamples(), 1100 + 60 * 11025);
}
} // namespace
