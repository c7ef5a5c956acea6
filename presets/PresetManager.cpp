#include "presets/PresetManager.h"

#include "plugin/NumberText.h"
#include "plugin/PluginProcessor.h"
#include "plugin/UntrustedXml.h"

#if VORREL_HAS_RESOURCES
#include "VorrelResources.h"
#endif

#include <cmath>
#include <cstring>

namespace
{
constexpr const char* factoryListFileName = "presets.json";
constexpr const char* parameterChildType = "PARAM";
constexpr const char* midiMappingsChildType = "MIDI_MAPPINGS";

// A user preset is about 1.5 kB; anything far larger is not one and is not read into memory.
constexpr juce::int64 maxPresetFileBytes = 1 << 20;

bool isReservedName(const juce::String& name)
{
    return name == PresetManager::presetIndexProperty || name == PresetManager::presetNameProperty;
}

// The file of that name in the same folder. Built from the text: JUCE's getSiblingFile (and so
// withFileExtension and its temporary files) would read a name starting with "~" as a home folder.
juce::File siblingNamed(const juce::File& file, const juce::String& name)
{
    return juce::File(juce::File::addTrailingSeparator(file.getParentDirectory().getFullPathName()) + name);
}

juce::File unusedTemporaryBeside(const juce::File& target)
{
    for (;;)
    {
        const auto candidate = siblingNamed(
            target, "." + target.getFileName() + "." +
                        juce::String::toHexString(juce::Random::getSystemRandom().nextInt()) + ".tmp");
        if (!candidate.exists())
            return candidate;
    }
}

// Writes the bytes to a temporary sibling and only then moves it over the target, so a failed
// write (disk full, no permission, file size limit) leaves an existing file as it was. The size
// check catches short writes, which the stream does not always report.
bool replaceFileWith(const juce::File& target, const juce::MemoryBlock& bytes)
{
    juce::TemporaryFile temporary(target, unusedTemporaryBeside(target));
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk())
            return false;
        out.write(bytes.getData(), bytes.getSize());
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != static_cast<juce::int64>(bytes.getSize()))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

PresetManager::PresetManager(PMVorrelAudioProcessor& processorToUse)
    : processor(processorToUse)
{
    loadFactoryPresetList();

    presetFolder =
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile(presetFolderName);
    if (!presetFolder.exists())
        presetFolder.createDirectory(); // without it the dialogs merely start elsewhere
}

juce::StringArray PresetManager::getPresetNames() const
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets)
        names.add(preset.displayName);
    return names;
}

PresetManager::EmbeddedResource PresetManager::findEmbeddedResource(const juce::String& fileName)
{
#if VORREL_HAS_RESOURCES
    // Resource variable names are mangled from the file names, so the search goes through the
    // original file names and then asks for the resource by its variable name.
    for (int i = 0; i < VorrelResources::namedResourceListSize; ++i)
    {
        if (std::strcmp(VorrelResources::originalFilenames[i], fileName.toRawUTF8()) == 0)
        {
            EmbeddedResource resource;
            resource.data =
                VorrelResources::getNamedResource(VorrelResources::namedResourceList[i], resource.size);
            if (resource.data == nullptr)
                resource.size = 0;
            return resource;
        }
    }
#else
    juce::ignoreUnused(fileName);
#endif
    return {};
}

void PresetManager::loadFactoryPresetList()
{
    factoryPresets.clear();

    const auto list = findEmbeddedResource(factoryListFileName);
    if (list.data == nullptr || list.size <= 0)
        return;

    factoryPresets = parseFactoryPresetList(juce::String::fromUTF8(list.data, list.size));
}

std::unique_ptr<juce::XmlElement> PresetManager::parsePresetDocument(const juce::String& text) const
{
    return parseUntrustedXml(text, PMVorrelAudioProcessor::stateType);
}

void PresetManager::applyValue(const juce::String& parameterID, const juce::var& value)
{
    // A preset sets the sound's 20 parameters; the quality is the session's and stays as it is.
    if (parameterIndex(parameterID.toStdString()) < 0)
        return;
    auto* parameter = processor.apvts.getParameter(parameterID);
    if (parameter == nullptr)
        return;

    // Text reads as its leading number (0 when there is none). NaN and infinities are not values
    // any parameter can take, so they are skipped; finite numbers are clamped in double precision
    // first, which keeps the narrowing to float defined for any magnitude.
    const auto number = value.isString() ? readUntrustedNumber(value.toString()) : static_cast<double>(value);
    if (!std::isfinite(number))
        return;

    const auto& range = parameter->getNormalisableRange();
    const auto clamped =
        juce::jlimit(static_cast<double>(range.start), static_cast<double>(range.end), number);
    const auto legal = range.snapToLegalValue(static_cast<float>(clamped));
    parameter->setValueNotifyingHost(range.convertTo0to1(legal));
}

void PresetManager::applyPresetXml(const juce::XmlElement& document)
{
    for (int i = 0; i < document.getNumAttributes(); ++i)
        if (const auto name = document.getAttributeName(i); !isReservedName(name))
            applyValue(name, document.getAttributeValue(i));

    // Parameter-tree children come second, so they win over root attributes naming the same ID.
    for (const auto* child : document.getChildIterator())
        if (child->getTagName() == parameterChildType)
            applyValue(child->getStringAttribute("id"), child->getStringAttribute("value"));
}

void PresetManager::applyPresetTree(const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName(i).toString(); !isReservedName(name))
            applyValue(name, tree.getProperty(name));
}

juce::ValueTree PresetManager::createDefaultState() const
{
    juce::ValueTree defaults(PMVorrelAudioProcessor::stateType);

    for (const auto* id : parameterIDs)
    {
        if (auto* ranged = processor.apvts.getParameter(id))
        {
            const auto& range = ranged->getNormalisableRange();
            const auto normalised = juce::jlimit(0.0f, 1.0f, ranged->getDefaultValue());
            defaults.setProperty(ranged->getParameterID(),
                                 range.snapToLegalValue(range.convertFrom0to1(normalised)), nullptr);
        }
    }

    return defaults;
}

void PresetManager::setCurrent(int index, const juce::String& name)
{
    currentPresetIndex = index;
    currentPresetName = name;

    // A host may save or restore the state on a thread of its own at this very moment.
    const juce::ScopedLock lock(processor.getStateLock());
    processor.apvts.state.setProperty(presetIndexProperty, index, nullptr);
}

int PresetManager::readStoredPresetIndex() const
{
    const juce::ScopedLock lock(processor.getStateLock());
    return processor.apvts.state.getProperty(presetIndexProperty, -1);
}

void PresetManager::loadPreset(int index)
{
    if (index < 0 || index >= getNumPresets())
        return;

    const auto& preset = factoryPresets[static_cast<std::size_t>(index)];
    const auto resource = findEmbeddedResource(preset.fileName);
    if (resource.data == nullptr || resource.size <= 0)
        return;

    const auto document = parsePresetDocument(juce::String::fromUTF8(resource.data, resource.size));
    if (document == nullptr)
        return;

    applyPresetXml(*document);
    setCurrent(index, preset.displayName);
}

void PresetManager::resetToDefault()
{
    applyPresetTree(createDefaultState());
    setCurrent(-1, defaultPresetName);
}

// The factory list and "Default" form a ring: forward wraps from the last preset to "Default",
// backward stops at "Default".
void PresetManager::nextPreset()
{
    if (currentPresetIndex < 0)
    {
        if (getNumPresets() > 0)
            loadPreset(0);
    }
    else if (currentPresetIndex < getNumPresets() - 1)
    {
        loadPreset(currentPresetIndex + 1);
    }
    else
    {
        resetToDefault();
    }
}

void PresetManager::previousPreset()
{
    if (currentPresetIndex < 1)
        resetToDefault();
    else
        loadPreset(currentPresetIndex - 1);
}

void PresetManager::loadPresetFromFile(const juce::File& file)
{
    if (!file.getFileName().endsWithIgnoreCase(presetFileExtension))
        return;
    // Read with a bound rather than trusting a size reported before reading.
    juce::FileInputStream in(file);
    if (file.isDirectory() || in.failedToOpen())
        return;
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock(bytes, maxPresetFileBytes + 1);
    if (bytes.getSize() > static_cast<std::size_t>(maxPresetFileBytes))
        return;

    const auto document = parsePresetDocument(textFromUntrustedFile(bytes));
    if (document == nullptr)
        return;

    applyPresetXml(*document);
    setCurrent(-1, file.getFileNameWithoutExtension());
    presetFolder = file.getParentDirectory();
}

void PresetManager::savePresetToFile(const juce::File& file)
{
    // A dismissed dialog gives an empty path: there is no file to write, and the temporary
    // sibling of an empty path would land in the file system's root.
    if (file == juce::File())
        return;

    // The copy keeps the "presetIndex" of the preset current before the save; loading ignores it.
    auto state = processor.apvts.copyState();
    for (auto mappings = state.getChildWithName(midiMappingsChildType); mappings.isValid();
         mappings = state.getChildWithName(midiMappingsChildType))
        state.removeChild(mappings, nullptr);
    // Nor does it carry the quality, which loading would leave alone anyway.
    for (auto quality = state.getChildWithProperty("id", ParamID::quality); quality.isValid();
         quality = state.getChildWithProperty("id", ParamID::quality))
        state.removeChild(quality, nullptr);
    writeDoublesAsPlainText(state);

    const auto document = state.createXml();
    if (document == nullptr)
        return;

    const auto target = file.getFileName().endsWithIgnoreCase(presetFileExtension)
                            ? file
                            : siblingNamed(file, file.getFileNameWithoutExtension() + presetFileExtension);

    juce::MemoryOutputStream text;
    document->writeTo(text, {});
    if (!replaceFileWith(target, text.getMemoryBlock()))
        return;

    setCurrent(-1, target.getFileNameWithoutExtension());
    presetFolder = target.getParentDirectory();
}

void PresetManager::restoreCurrentPreset(int storedIndex)
{
    if (storedIndex >= 0 && storedIndex < getNumPresets())
    {
        currentPresetIndex = storedIndex;
        currentPresetName = factoryPresets[static_cast<std::size_t>(storedIndex)].displayName;
    }
    else
    {
        // -1 means "not a factory preset" and keeps the name; anything else is stale or foreign.
        if (storedIndex != -1)
            currentPresetName = defaultPresetName;
        currentPresetIndex = -1;
    }
}
