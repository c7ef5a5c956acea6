#include "Lv2Plugins.h"

namespace chainbench
{
void Lv2Plugins::addBundlesIn(const juce::File& folder)
{
    format.searchPathsForPlugins(juce::FileSearchPath(folder.getFullPathName()), false);
}

bool Lv2Plugins::isInstalled(const juce::String& uri)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, uri);
    return !types.isEmpty();
}

juce::Array<juce::File> Lv2Plugins::installedBundlesDeclaring(const juce::String& uri)
{
    juce::Array<juce::File> bundles;
    const auto locations = format.getDefaultLocationsToSearch();
    for (int i = 0; i < locations.getNumPaths(); ++i)
        for (const auto& bundle : locations[i].findChildFiles(juce::File::findDirectories, false, "*.lv2"))
            if (bundle.getChildFile("manifest.ttl").loadFileAsString().contains("<" + uri + ">"))
                bundles.add(bundle);
    return bundles;
}

std::unique_ptr<juce::AudioPluginInstance> Lv2Plugins::loadStereo(const juce::String& uri, double sampleRate,
                                                                  int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, uri);
    if (types.isEmpty())
    {
        error = "not found";
        return {};
    }

    auto plugin = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        return {};

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!plugin->setBusesLayout(stereo))
    {
        error = "no stereo in, stereo out layout";
        return {};
    }
    plugin->prepareToPlay(sampleRate, blockSize);
    return plugin;
}
} // namespace chainbench
