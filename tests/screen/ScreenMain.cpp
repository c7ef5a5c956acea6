#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

// JUCE installs its forgiving X error handler only for applications; Xlib's default one ends
// the process on the first harmless error. So this test program installs its own first.
int main(int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
