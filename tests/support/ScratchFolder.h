#pragma once

// A throw-away folder in the temporary folder, removed with everything in it afterwards.

#include <juce_core/juce_core.h>

namespace testing_support
{
struct ScratchFolder
{
    explicit ScratchFolder(const char* prefix = "vorrel-test")
        : root(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile(prefix, "", false))
    {
        root.createDirectory();
    }
    ~ScratchFolder() { root.deleteRecursively(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    juce::File root;
};
} // namespace testing_support
