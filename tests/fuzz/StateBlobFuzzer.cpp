// Host state blobs into setStateInformation, on one processor kept across inputs as a host keeps
// its plug-in. The framework's XML reader is the reference: a blob whose text it reads as a
// "PARAMETERS" document must set every parameter to that document's value (or the default where
// the document has none); anything else must leave the parameters and the MIDI mappings exactly
// as they were.

#include "FuzzSupport.h"

#include "plugin/UntrustedXml.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

// The value the document gives a parameter: the "value" of the last child naming it; nothing when
// there is none. As in the value tree made from the document, the first of repeated attributes
// counts, and the parameter tree state takes any element child that carries the parameter's "id",
// whatever its tag.
std::optional<juce::String> documentValue(const juce::XmlElement& root, const juce::String& id)
{
    std::optional<juce::String> found;
    for (const auto* child : root.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        std::optional<juce::String> childId, childValue;
        for (int i = 0; i < child->getNumAttributes(); ++i)
        {
            if (child->getAttributeName(i) == "id" && !childId)
                childId = child->getAttributeValue(i);
            else if (child->getAttributeName(i) == "value" && !childValue)
                childValue = child->getAttributeValue(i);
        }
        if (childId == id)
            found = childValue;
    }
    return found;
}

float expectedValue(const juce::RangedAudioParameter& parameter, const std::optional<juce::String>& text)
{
    const auto fallback = parameter.convertFrom0to1(parameter.getDefaultValue());
    if (!text.has_value())
        return fallback;
    const double number = readUntrustedNumber(*text);
    if (!std::isfinite(number))
        return fallback;
    return parameter.convertFrom0to1(parameter.convertTo0to1(static_cast<float>(number)));
}

// The document a blob holds by the framework's rules for the form (more than 8 bytes, the magic,
// a text length above 0 read as a signed number, no more text than is there), read by the
// framework's XML reader; nothing where the product must refuse the text as unsafe to read.
std::unique_ptr<juce::XmlElement> referenceDocument(const std::uint8_t* data, std::size_t size)
{
    if (size <= 8 || juce::ByteOrder::littleEndianInt(data) != 0x21324356)
        return {};
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(data + 4));
    if (length <= 0)
        return {};

    const auto textSize = juce::jmin(size - 8, static_cast<std::size_t>(length));
    const auto text = utf8FromUntrustedBytes(reinterpret_cast<const char*>(data) + 8, textSize);
    if (!isSafeXmlText(text))
        return {};

    auto document = juce::parseXML(text);
    if (document == nullptr || document->getTagName() != "PARAMETERS")
        return {};
    return document;
}

PMVorrelAudioProcessor& processor()
{
    static auto instance = fuzzing::makeProcessor(sampleRate, blockSize);
    return *instance;
}

// The seeds: the blob of a fresh processor and of one with a factory preset and a mapping.
void writeSeeds(const juce::File& folder)
{
    juce::MemoryBlock blob;
    fuzzing::makeProcessor(sampleRate, blockSize)->getStateInformation(blob);
    folder.getChildFile("default-state.bin").replaceWithData(blob.getData(), blob.getSize());

    auto p = fuzzing::makeProcessor(sampleRate, blockSize);
    fuzzing::loadSavedLookingState(*p);
    p->getStateInformation(blob);
    folder.getChildFile("preset-and-mapping-state.bin").replaceWithData(blob.getData(), blob.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::startJuce();
    if (const auto folder = fuzzing::seedFolder())
    {
        writeSeeds(*folder);
        std::exit(0);
    }
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;

    auto& p = processor();
    const auto before = fuzzing::parameterValues(p);
    const auto mappingsBefore = p.midiLearnManager.getMappings();

    p.setStateInformation(data, static_cast<int>(size));

    if (const auto document = referenceDocument(data, size))
    {
        for (const auto* id : parameterIDs)
        {
            const auto& parameter = *p.apvts.getParameter(id);
            const float expected = expectedValue(parameter, documentValue(*document, id));
            const float actual = p.apvts.getRawParameterValue(id)->load();
            const float tolerance = 1.0e-5f * parameter.getNormalisableRange().getRange().getLength();
            if (std::abs(actual - expected) > tolerance)
                std::fprintf(stderr, "\n%s: %g, expected %g\n", id, static_cast<double>(actual),
                             static_cast<double>(expected));
            fuzzing::require(std::abs(actual - expected) <= tolerance,
                             "a readable state sets each parameter to its stored value or default");
        }
    }
    else
    {
        fuzzing::require(fuzzing::sameValues(before, fuzzing::parameterValues(p)),
                         "an unreadable state leaves every parameter as it was");
        fuzzing::require(p.midiLearnManager.getMappings() == mappingsBefore,
                         "an unreadable state leaves the MIDI mappings as they were");
    }

    juce::AudioBuffer<float> buffer(2, blockSize);
    fuzzing::requireCleanBlock(p, buffer);
    return 0;
}
