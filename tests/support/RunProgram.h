#pragma once

// Runs a built program as a user would, in a given folder, and keeps its exit status and its two
// streams.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support
{
struct RunResult
{
    int exitCode = -1;
    juce::String out, err;
};

// The streams are captured in files inside `scratchFolder`, which must exist.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const juce::File& workingFolder, const juce::File& scratchFolder)
{
    const auto outFile = scratchFolder.getChildFile("stdout");
    const auto errFile = scratchFolder.getChildFile("stderr");
    const auto outPath = outFile.getFullPathName().toStdString();
    const auto errPath = errFile.getFullPathName().toStdString();
    const auto folder = workingFolder.getFullPathName().toStdString();

    // Everything the child needs is built before fork: after it, only async-signal-safe calls.
    std::string binary = program;
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{binary.data()};
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0)
    {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(folder.c_str()) != 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(err, STDERR_FILENO) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }

    RunResult run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.out = outFile.loadFileAsString();
    // Debug builds of JUCE print their version first; that line is not the program's.
    run.err = errFile.loadFileAsString();
    if (run.err.startsWith("JUCE v"))
        run.err = run.err.fromFirstOccurrenceOf("\n", false, false);
    return run;
}
} // namespace testing_support
