// Factory-list text into the list builder. Whatever the text, every entry it yields has a name and
// a file name, the display names are numbered 001, 002, ... with no gap, and each carries its
// element's file name unchanged. The framework's JSON reader is the reference for which elements
// are entries.

#include "FuzzSupport.h"

#include "plugin/UntrustedXml.h"
#include "presets/FactoryPreset.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::startJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The builder takes a string, and the framework's strings hold well-formed UTF-8.
    const auto text = utf8FromUntrustedBytes(reinterpret_cast<const char*>(data), size);
    const auto presets = parseFactoryPresetList(text);

    // Text the framework's reader cannot take safely is refused before reading.
    if (!isSafeJsonText(text))
    {
        fuzzing::require(presets.empty(), "a list the reader cannot take gives no entries");
        return 0;
    }

    // The elements a list must turn into entries, in order.
    juce::StringArray expectedFiles;
    const auto parsed = juce::JSON::parse(text);
    if (const auto* elements = parsed.getArray())
        for (const auto& element : *elements)
            if (const auto* object = element.getDynamicObject())
                if (object->getProperty("name").toString().isNotEmpty())
                    if (const auto file = object->getProperty("filename").toString(); file.isNotEmpty())
                        expectedFiles.add(file);

    fuzzing::require(static_cast<int>(presets.size()) == expectedFiles.size(),
                     "every element with a name and a file name becomes one entry, and no other");

    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        const auto number = juce::String(static_cast<int>(i) + 1).paddedLeft('0', 3) + " - ";
        fuzzing::require(preset.displayName.startsWith(number),
                         "entries are numbered from 001 without a gap");
        fuzzing::require(preset.displayName.length() > number.length(), "an entry's display name has a name");
        fuzzing::require(preset.fileName.isNotEmpty() &&
                             preset.fileName == expectedFiles[static_cast<int>(i)],
                         "an entry keeps its element's file name");
    }
    return 0;
}
