/*
 * Turns a preset choice into processor state in two stages. While the command line is parsed, a
 * number or name becomes a 0-based list position and a file argument becomes a resolved path, both
 * kept in Options. Later applyPreset loads whichever one is set through a short-lived
 * PresetManager. Each option function refuses to act once the other kind is set, so parsed options
 * hold at most one. Errors travel as message text, and an empty string means success.
 */
#include "RenderPresets.h"

#include "plugin/PluginProcessor.h"
#include "presets/PresetManager.h"

namespace render
{
namespace
{
constexpr const char* factoryListFileName = "presets.json";
constexpr const char* presetExtension = ".vrln";
constexpr int maximumNumberDigits = 9;
const juce::String bothPresetOptions = "give either --preset or --preset-file, not both";

juce::String quoted(const juce::String& text)
{
    return "'" + text + "'";
}

const std::vector<FactoryPreset>& factoryPresets()
{
    // Parsed once, on first use, and kept for the life of the program, so references to its
    // entries stay valid. Without the embedded list it is empty and every lookup fails with a
    // message.
    static const std::vector<FactoryPreset> presets = []
    {
        const auto list = PresetManager::findEmbeddedResource(factoryListFileName);
        return list.data != nullptr ? parseFactoryPresetList(juce::String::fromUTF8(list.data, list.size))
                                    : std::vector<FactoryPreset>{};
    }();
    return presets;
}

// The name without its "001 - " number.
juce::String plainName(const FactoryPreset& preset)
{
    // Cuts at the first separator only, so a later " - " stays part of the name. Without a
    // separator the result is empty, which cannot match because findFactoryPreset refuses empty
    // text first.
    return preset.displayName.fromFirstOccurrenceOf(" - ", false, false);
}
} // namespace

juce::StringArray factoryPresetNames()
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets())
        names.add(preset.displayName);
    return names;
}

Checked<int> findFactoryPreset(const juce::String& text)
{
    const auto wanted = text.trim();
    const auto count = static_cast<int>(factoryPresets().size());
    if (wanted.isEmpty())
        return Checked<int>::failure("--preset needs a number from 1 to " + juce::String(count) +
                                     " or a name");

    // Text made only of digits is always taken as a number and never tried as a name.
    if (wanted.containsOnly("0123456789"))
    {
        // Nine digits fit in an int. Longer text becomes 0 and fails the range check instead of
        // overflowing. "007" reads as 7 and gives position 6.
        const int number = wanted.length() <= maximumNumberDigits ? wanted.getIntValue() : 0;
        if (number < 1 || number > count)
            return Checked<int>::failure("there is no factory preset " + wanted +
                                         "; they are numbered 1 to " + juce::String(count));
        return {number - 1, {}};
    }

    for (int i = 0; i < count; ++i)
    {
        const auto& preset = factoryPresets()[static_cast<std::size_t>(i)];
        if (wanted.equalsIgnoreCase(plainName(preset)) || wanted.equalsIgnoreCase(preset.displayName))
            return {i, {}};
    }
    return Checked<int>::failure("there is no factory preset named " + quoted(wanted) +
                                 "; --list-presets shows them all");
}

juce::String applyPreset(PMVorrelAudioProcessor& processor, const Options& options)
{
    if (options.presetIndex)
    {
        PresetManager manager(processor);
        manager.loadPreset(*options.presetIndex);
        // The load is judged by the manager's current index, which must be the requested one
        // afterwards.
        if (manager.getCurrentPresetIndex() != *options.presetIndex)
            return "factory preset " + juce::String(*options.presetIndex + 1) + " cannot be loaded";
        return {};
    }

    if (!options.presetFile)
        return {};

    const auto& file = *options.presetFile;
    const auto name = quoted(file.getFullPathName());
    if (file.isDirectory())
        return "preset file " + name + " is a folder, not a preset";
    if (!file.existsAsFile())
        return "preset file " + name + " does not exist";
    if (!file.getFileName().endsWithIgnoreCase(presetExtension))
        return "preset file " + name + " is not a " + presetExtension + " file";
    // Opening the file here gives the system's own reason when it cannot be read, which the check
    // after the load could not tell.
    if (juce::FileInputStream probe{file}; probe.failedToOpen())
        return "cannot read preset file " + name + ": " + probe.getStatus().getErrorMessage();

    // The manager reports a load only through the state: it writes "presetIndex" when a file
    // loads and leaves the state alone when it refuses one.
    processor.apvts.state.removeProperty(PresetManager::presetIndexProperty, nullptr);
    PresetManager manager(processor);
    manager.loadPresetFromFile(file);
    if (!processor.apvts.state.hasProperty(PresetManager::presetIndexProperty))
        return "preset file " + name + " is not a Vorrel preset (an XML document whose root is PARAMETERS)";
    return {};
}

juce::String presetListText()
{
    return factoryPresetNames().joinIntoString("\n") + "\n";
}

juce::String applyPresetOption(Options& options, const juce::String& argument)
{
    // Only the other option is refused. A repeated --preset replaces the earlier position.
    if (options.presetFile)
        return bothPresetOptions;
    const auto found = findFactoryPreset(argument);
    if (!found.ok())
        return found.error;
    options.presetIndex = *found.value;
    return {};
}

juce::String applyPresetFileOption(Options& options, const juce::String& argument)
{
    if (options.presetIndex)
        return bothPresetOptions;
    if (argument.isEmpty())
        return "--preset-file needs a file name";
    // Only the path is stored here. Whether the file exists and has the right extension is checked
    // in applyPreset.
    options.presetFile = resolvePath(options.workingDirectory, argument);
    return {};
}
} // namespace render
