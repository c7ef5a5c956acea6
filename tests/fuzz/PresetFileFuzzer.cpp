// Preset documents into the preset loader, through a file as the load dialog hands one over. The
// framework's XML reader is the reference: a document it reads with a "PARAMETERS" root must
// change only the parameters the document names, leave them in range and make the file the
// current preset; anything else must change no parameter and leave the current preset as it was.

#include "FuzzSupport.h"

#include "plugin/UntrustedXml.h"
#include "presets/PresetManager.h"

#include <set>

namespace
{
struct Fixture
{
    Fixture()
        : processor(fuzzing::makeProcessor(48000.0, 64))
        , manager(std::make_unique<PresetManager>(*processor))
        , file(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("vorrel-fuzz-preset", "")
                   .getChildFile("Fuzzed.vrln"))
    {
        file.getParentDirectory().createDirectory();
    }

    ~Fixture() { file.getParentDirectory().deleteRecursively(); }

    std::unique_ptr<PMVorrelAudioProcessor> processor;
    std::unique_ptr<PresetManager> manager;
    juce::File file;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The parameter IDs a document names, by either form; nothing when the product must refuse it.
std::optional<std::set<juce::String>> namedParameters(const juce::MemoryBlock& bytes)
{
    const auto text = textFromUntrustedFile(bytes);
    if (!isSafeXmlText(text))
        return {};
    const auto document = juce::parseXML(text);
    if (document == nullptr || document->getTagName() != "PARAMETERS")
        return {};

    std::set<juce::String> named;
    for (int i = 0; i < document->getNumAttributes(); ++i)
        named.insert(document->getAttributeName(i));
    for (const auto* child : document->getChildIterator())
        if (child->getTagName() == "PARAM")
            named.insert(child->getStringAttribute("id"));
    named.erase("presetIndex");
    named.erase("presetName");
    return named;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::startJuce();
    if (const auto folder = fuzzing::seedFolder())
    {
        // A user preset file as the save dialog writes one.
        auto p = fuzzing::makeProcessor(48000.0, 64);
        fuzzing::loadSavedLookingState(*p);
        PresetManager(*p).savePresetToFile(folder->getChildFile("user-preset.vrln"));
        std::exit(0);
    }
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& f = fixture();
    fuzzing::require(f.file.replaceWithData(data, size), "the fuzzed preset file is written");

    // Factory preset 008 is current, as far as the manager and the state know, so a load that
    // should change nothing shows if it did.
    constexpr int markedIndex = 7;
    f.manager->restoreCurrentPreset(markedIndex);
    f.processor->apvts.state.setProperty(PresetManager::presetIndexProperty, markedIndex, nullptr);
    const auto markedName = f.manager->getCurrentPresetName();
    const auto folderBefore = f.manager->getPresetFolder();
    const auto before = fuzzing::parameterValues(*f.processor);

    f.manager->loadPresetFromFile(f.file);

    const auto after = fuzzing::parameterValues(*f.processor);
    // Files beyond a megabyte are not presets and are not read at all.
    constexpr std::size_t largestPreset = 1 << 20;
    const auto named = size <= largestPreset ? namedParameters(juce::MemoryBlock(data, size)) : std::nullopt;

    if (named.has_value())
    {
        for (std::size_t i = 0; i < after.size(); ++i)
            if (named->count(parameterIDs[i]) == 0)
                fuzzing::require(std::bit_cast<std::uint32_t>(before[i]) ==
                                     std::bit_cast<std::uint32_t>(after[i]),
                                 "a preset changes no parameter it does not name");
        fuzzing::require(fuzzing::valuesInRange(*f.processor), "a preset leaves every parameter in range");
        fuzzing::require(
            f.manager->getCurrentPresetName() == "Fuzzed" && f.manager->getCurrentPresetIndex() == -1 &&
                static_cast<int>(f.processor->apvts.state.getProperty(PresetManager::presetIndexProperty)) ==
                    -1,
            "a loaded preset file becomes the current preset");
    }
    else
    {
        fuzzing::require(fuzzing::sameValues(before, after), "a refused document changes no parameter");
        fuzzing::require(f.manager->getCurrentPresetName() == markedName &&
                             f.manager->getCurrentPresetIndex() == markedIndex &&
                             static_cast<int>(f.processor->apvts.state.getProperty(
                                 PresetManager::presetIndexProperty)) == markedIndex &&
                             f.manager->getPresetFolder() == folderBefore,
                         "a refused document leaves the current preset and the folder as they were");
    }

    juce::AudioBuffer<float> buffer(2, 64);
    fuzzing::requireCleanBlock(*f.processor, buffer);
    return 0;
}
