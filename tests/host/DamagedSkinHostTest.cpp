#include "host/HostSupport.h"
#include "support/DamagedSkins.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace
{
// What a round may take beyond the intact skin's round: a picture decoded at a size it declares
// but does not hold, or a file read whatever its size, would take gigabytes.
constexpr juce::int64 peakHeadroomBytes = 64ll << 20;

// One of this process's standard streams sent to a file while it lives, so what the plug-in
// writes there can be read back.
class CapturedStream
{
public:
    CapturedStream(int streamFd, const juce::File& file)
        : fd(streamFd)
        , target(file)
    {
        flush();
        saved = dup(fd);
        const int out = open(target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, fd);
        close(out);
    }

    ~CapturedStream() { finish(); }

    juce::String soFar() const
    {
        flush();
        return target.loadFileAsString();
    }

    juce::String finish()
    {
        if (saved >= 0)
        {
            flush();
            dup2(saved, fd);
            close(saved);
            saved = -1;
        }
        return target.loadFileAsString();
    }

private:
    static void flush()
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }

    int fd;
    int saved = -1;
    juce::File target;
};

// The log lines about pictures left out.
juce::StringArray refusalLines(const juce::String& log)
{
    juce::StringArray lines;
    lines.addLines(log);
    juce::StringArray refusals;
    for (const auto& line : lines)
        if (line.contains("left out"))
            refusals.add(line);
    return refusals;
}

} // namespace

// Every damaged skin of the table in a copy of the built bundle, through a host's whole round.
// With a display (the screen suite) each window is also shown on screen, so it paints.
TEST(Vst3HostDamagedSkins, EachLoadsProcessesAsTheIntactSkinAndOpensItsWindow)
{
    testing_support::ScratchFolder scratch("vorrel-damaged-skins");
    damagedskins::Workbench bench(host::vst3Bundle(), host::vst3Bundle(), scratch.root);
    ASSERT_TRUE(bench.isReady());

    const damagedskins::WindowHandler showOnScreen = [](std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        host::showInWindow(*editor);
        EXPECT_TRUE(editor->isShowing());
        host::closeWindow(editor);
    };

    damagedskins::Round intact;
    juce::int64 intactPeak = 0;
    for (const auto& c : damagedskins::cases())
    {
        SCOPED_TRACE(c.name);
        auto damage = bench.prepare(c);

        const auto out = scratch.root.getChildFile("stdout"), err = scratch.root.getChildFile("stderr");
        juce::String loggedBeforeWindow, printed, logged;
        damagedskins::Round round;
        damagedskins::RoundPeak peak;
        {
            CapturedStream capturedOut(STDOUT_FILENO, out), capturedErr(STDERR_FILENO, err);
            round = damagedskins::hostRound(
                bench.pluginPath(), [&] { loggedBeforeWindow = capturedErr.soFar(); },
                host::xPrepared ? showOnScreen : damagedskins::WindowHandler{});
            printed = capturedOut.finish();
            logged = capturedErr.finish();
        }
        damage.held.clear();
        const auto roundPeak = peak.finish();

        ASSERT_TRUE(round.loaded);
        EXPECT_TRUE(round.prepared);
        EXPECT_TRUE(round.editorOpened);
        EXPECT_TRUE(printed.isEmpty()) << printed;
        // Loading, preparing, processing and listing the parameters decode no picture.
        EXPECT_TRUE(refusalLines(loggedBeforeWindow).isEmpty()) << loggedBeforeWindow;

        // One line for each picture left out, naming it.
        const auto refusals = refusalLines(logged);
        EXPECT_EQ(refusals.size(), damage.refused.size()) << logged;
        for (const auto& path : damage.refused)
        {
            const auto name = path.fromLastOccurrenceOf("/", false, false);
            int lines = 0;
            for (const auto& line : refusals)
                lines += line.contains("/" + name + " ") ? 1 : 0;
            EXPECT_EQ(lines, 1) << path << "\n" << logged;
        }

        std::printf("%-48s peak %4.0f MB above the start of its round\n", c.name,
                    static_cast<double>(roundPeak) / 1048576.0);
        if (intactPeak == 0)
        {
            intact = round;
            intactPeak = roundPeak;
            continue;
        }
        EXPECT_EQ(round.parameters, intact.parameters);
        EXPECT_TRUE(damagedskins::identical(round.output, intact.output));
        EXPECT_LE(roundPeak, intactPeak + peakHeadroomBytes);
    }
}
