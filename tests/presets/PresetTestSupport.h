#pragma once

#include "plugin/PluginProcessor.h"
#include "support/ParameterValues.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace presettest
{
// Points $HOME at a fresh temporary folder, unique per process (ctest runs tests in parallel),
// for the lifetime of the object. JUCE resolves the documents folder on Linux from $HOME and
// $HOME/.config/user-dirs.dirs, so the user preset folder never lands in a real home.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* home = std::getenv("HOME"))
            previousHome = home;
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(
                         "vorrel-presets-home-" + juce::String(::getpid()) + "-" +
                             juce::String::toHexString(juce::Random::getSystemRandom().nextInt()),
                         {}, false);
        folder.createDirectory();
        ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (previousHome)
            ::setenv("HOME", previousHome->c_str(), 1);
        else
            ::unsetenv("HOME");
        folder.deleteRecursively();
    }

    const juce::File& path() const noexcept { return folder; }

private:
    juce::File folder;
    std::optional<std::string> previousHome;

    JUCE_DECLARE_NON_COPYABLE(TemporaryHome)
};

using testing_support::ParameterValues;
using testing_support::parameterValues;

inline float valueOf(PMVorrelAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

// Every parameter holds a finite value inside its range.
inline void expectAllParametersSane(PMVorrelAudioProcessor& processor)
{
    for (const auto& spec : parameterSpecs())
    {
        const float value = valueOf(processor, spec.id);
        EXPECT_TRUE(std::isfinite(value)) << spec.id;
        EXPECT_GE(value, spec.minimum) << spec.id;
        EXPECT_LE(value, spec.maximum) << spec.id;
    }
}
} // namespace presettest
