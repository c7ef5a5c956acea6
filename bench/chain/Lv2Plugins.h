#pragma once

// Loads LV2 plug-ins by URI through JUCE's LV2 hosting, as a host would, from the system's LV2
// locations and from folders given here (the build tree's bundle).

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace chainbench
{
class Lv2Plugins
{
public:
    // Adds the bundles found in a folder to those the system's locations provide.
    void addBundlesIn(const juce::File& folder);

    bool isInstalled(const juce::String& uri);

    // Bundles in the system's locations whose manifest declares the URI. LV2 hosting keeps the
    // first copy of a URI it finds, so one of these would stand in for a bundle added later.
    juce::Array<juce::File> installedBundlesDeclaring(const juce::String& uri);

    // A stereo-in, stereo-out instance prepared for the rate and block size, or nullptr with the
    // reason in `error`.
    std::unique_ptr<juce::AudioPluginInstance> loadStereo(const juce::String& uri, double sampleRate,
                                                          int blockSize, juce::String& error);

private:
    juce::LV2PluginFormat format;
};
} // namespace chainbench
