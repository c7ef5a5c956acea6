// What a host, a scan or a headless script does with the plug-in when it never shows the window,
// as one whole process to be measured from outside (time, peak resident memory):
//
//   vorrel_load_bench <bundle> [--window]
//
// loads the VST3 bundle through JUCE's hosting, prepares it, processes one block and lists every
// parameter with its value text. --window also opens and closes the window afterwards, as a user
// opening a freshly inserted plug-in does. bench/load/compare.sh runs it against another bundle.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: vorrel_load_bench <bundle> [--window]\n");
        return 2;
    }
    const juce::String bundle = juce::String::fromUTF8(argv[1]);
    const bool openWindow = argc > 2 && juce::String(argv[2]) == "--window";

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle);
    if (types.isEmpty())
    {
        std::fprintf(stderr, "no plug-in in %s\n", argv[1]);
        return 1;
    }
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    plugin->enableAllBuses();
    plugin->prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> block(
        juce::jmax(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
    juce::Random random(1);
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < blockSize; ++i)
            block.setSample(ch, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
    juce::MidiBuffer midi;
    plugin->processBlock(block, midi);

    juce::String listing;
    for (auto* parameter : plugin->getParameters())
        listing << parameter->getName(64) << " = " << parameter->getCurrentValueAsText() << "\n";

    if (openWindow)
        std::unique_ptr<juce::AudioProcessorEditor>(plugin->createEditorIfNeeded()).reset();

    plugin->releaseResources();
    std::fprintf(stderr, "%d parameters listed%s\n", plugin->getParameters().size(),
                 openWindow ? ", window opened and closed" : "");
    return listing.isEmpty() ? 1 : 0;
}
