#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// JUCE's message manager and GUI subsystems live for the whole test run, as in a host. The run
// gets a home folder of its own, so nothing a test does (the user preset folder, for one) ever
// lands in a real user's documents.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    std::string home = (std::filesystem::temp_directory_path() / "vorrel-tests-XXXXXX").string();
    if (mkdtemp(home.data()) != nullptr)
        setenv("HOME", home.c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
