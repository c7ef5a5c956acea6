#include "VorrelSettings.h"

namespace chainbench
{
namespace
{
// Hosted LV2 parameters are known by their IRIs, which end in the processor's parameter ID.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (const auto iri = hosted->getParameterID(); iri == id || iri.endsWith(":" + id))
                return p;
    return nullptr;
}

// A hosted LV2 parameter maps its port's plain range linearly onto 0..1, so a choice is set by
// its index through that mapping.
float normalised(juce::AudioProcessorParameter& parameter, float plain)
{
    if (parameter.isDiscrete() && parameter.getNumSteps() > 1)
        return plain / static_cast<float>(parameter.getNumSteps() - 1);
    return parameter.getValueForText(juce::String(plain));
}
} // namespace

void applySettings(juce::AudioPluginInstance& plugin, std::span<const Setting> settings)
{
    for (auto* p : plugin.getParameters())
        p->setValue(p->getDefaultValue());
    for (const auto& setting : settings)
        if (auto* p = findParameter(plugin, setting.id))
            p->setValue(normalised(*p, setting.value));
}

juce::NamedValueSet processorValues(juce::AudioPluginInstance& plugin)
{
    // The hosted state is Turtle; the processor's own blob is one of its string literals.
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    const auto pieces = juce::StringArray::fromTokens(state.toString(), "\"", "");
    for (int i = 1; i < pieces.size(); i += 2)
    {
        juce::MemoryBlock blob;
        if (!blob.fromBase64Encoding(pieces[i]))
            continue;
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
        if (xml == nullptr || !xml->hasTagName("PARAMETERS"))
            continue;
        juce::NamedValueSet values;
        for (const auto* param : xml->getChildWithTagNameIterator("PARAM"))
            values.set(param->getStringAttribute("id"), param->getDoubleAttribute("value"));
        return values;
    }
    return {};
}

juce::String valuesNotHeld(juce::AudioPluginInstance& plugin, const juce::NamedValueSet& defaults,
                           std::span<const Setting> settings)
{
    const auto held = processorValues(plugin);
    if (held.isEmpty() || defaults.isEmpty())
        return "no readable processor state";
    auto wanted = defaults;
    for (const auto& setting : settings)
        wanted.set(setting.id, setting.value);

    juce::StringArray wrong;
    for (const auto& want : wanted)
    {
        const auto* actual = held.getVarPointer(want.name);
        if (actual == nullptr ||
            std::abs(static_cast<double>(*actual) - static_cast<double>(want.value)) > 1.0e-3)
            wrong.add(want.name.toString() + "=" + want.value.toString() + " (holds " +
                      (actual == nullptr ? juce::String("nothing") : actual->toString()) + ")");
    }
    return wrong.joinIntoString(", ");
}
} // namespace chainbench
