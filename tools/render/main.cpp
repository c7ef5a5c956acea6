#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
#define VORREL_STDERR_IS_TERMINAL (_isatty(_fileno(stderr)) != 0)
#else
#include <unistd.h>
#define VORREL_STDERR_IS_TERMINAL (isatty(STDERR_FILENO) != 0)
#endif

int main(int argc, char* argv[])
{
    // The processor expects a message thread, as it has in a host.
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::CharPointer_UTF8(argv[i]));

    return render::runCommandLine(arguments, std::cout, std::cerr, VORREL_STDERR_IS_TERMINAL);
}
