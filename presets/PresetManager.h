#pragma once

#include "presets/FactoryPreset.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class PMVorrelAudioProcessor;

// The object behind the preset bar: the factory list, the current preset, stepping through the
// list, resetting to defaults, and user preset files. It holds no audio state of its own; it sets
// the processor's parameters and writes "presetIndex" on the processor's state tree. Message thread
// only. Every operation reports its outcome only through the current index and name.
class PresetManager
{
public:
    explicit PresetManager(PMVorrelAudioProcessor& processor);

    juce::StringArray getPresetNames() const;
    int getNumPresets() const noexcept { return static_cast<int>(factoryPresets.size()); }

    void loadPreset(int index);
    void resetToDefault();
    void nextPreset();
    void previousPreset();

    void loadPresetFromFile(const juce::File& file);
    void savePresetToFile(const juce::File& file);

    // Takes index and name from a stored "presetIndex" without touching any parameter.
    void restoreCurrentPreset(int storedIndex);
    // The "presetIndex" the processor's state holds now; -1 when it holds none.
    int readStoredPresetIndex() const;

    int getCurrentPresetIndex() const noexcept { return currentPresetIndex; }
    juce::String getCurrentPresetName() const { return currentPresetName; }
    juce::File getPresetFolder() const { return presetFolder; }
    juce::String getPresetFileExtension() const { return presetFileExtension; }

    // A compiled-in resource, found by the file name it was built from (letter case counts).
    struct EmbeddedResource
    {
        const char* data = nullptr;
        int size = 0;
    };
    static EmbeddedResource findEmbeddedResource(const juce::String& fileName);

    static constexpr const char* presetIndexProperty = "presetIndex";
    static constexpr const char* presetNameProperty = "presetName";
    static constexpr const char* defaultPresetName = "Default";

private:
    void loadFactoryPresetList();
    std::unique_ptr<juce::XmlElement> parsePresetDocument(const juce::String& text) const;
    void applyPresetXml(const juce::XmlElement& document);
    void applyPresetTree(const juce::ValueTree& tree);
    void applyValue(const juce::String& parameterID, const juce::var& value);
    juce::ValueTree createDefaultState() const;
    void setCurrent(int index, const juce::String& name);

    PMVorrelAudioProcessor& processor;
    const juce::String presetFolderName{"PM Vorrel Presets"};
    const juce::String presetFileExtension{".vrln"};
    juce::String currentPresetName{defaultPresetName};
    int currentPresetIndex = -1;
    juce::File presetFolder;
    std::vector<FactoryPreset> factoryPresets;

    JUCE_DECLARE_NON_COPYABLE(PresetManager)
};
