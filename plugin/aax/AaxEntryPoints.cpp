#include "plugin/aax/AaxEntryPoints.h"

#include <juce_audio_processors/juce_audio_processors.h>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
std::atomic<int> liveInstances{0};

std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_AAX);
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

juce::AudioChannelSet channelSetOf(std::int32_t stemFormat)
{
    return stemFormat == vorrelAaxStemMono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

// The description is made once, from a temporary processor, as JUCE's wrapper does: the names it
// goes by, and one component for every stem-format pair its buses accept.
class Description
{
public:
    static const Description& get()
    {
        static const Description description;
        return description;
    }

    VorrelAaxPlugInDescription plugIn{};
    std::vector<VorrelAaxComponent> components;

    const VorrelAaxComponent* componentFor(std::uint32_t plugInId) const
    {
        for (const auto& c : components)
            if (c.plugInIdNative == plugInId || c.plugInIdAudioSuite == plugInId)
                return &c;
        return nullptr;
    }

private:
    Description()
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto processor = createProcessor();

        names.add(JucePlugin_Name);
        names.addArray(processor->getAlternateDisplayNames());
        names.removeDuplicates(false);
        for (const auto& name : names)
            namePointers.push_back(name.toRawUTF8());

        for (const auto in : {vorrelAaxStemMono, vorrelAaxStemStereo})
            for (const auto out : {vorrelAaxStemMono, vorrelAaxStemStereo})
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add(channelSetOf(in));
                layout.outputBuses.add(channelSetOf(out));
                if (!processor->checkBusesLayoutSupported(layout))
                    continue;

                const auto id = [&](bool audioSuite)
                {
                    return static_cast<std::uint32_t>(processor->getAAXPluginIDForMainBusConfig(
                        channelSetOf(in), channelSetOf(out), audioSuite));
                };
                components.push_back({in, out, static_cast<std::uint32_t>(JucePlugin_ManufacturerCode),
                                      static_cast<std::uint32_t>(JucePlugin_PluginCode), id(false),
                                      id(true)});
            }

        plugIn.effectIdentifier = VORREL_AAX_IDENTIFIER;
        plugIn.manufacturerName = JucePlugin_Manufacturer;
        plugIn.packageNames = packageNames;
        plugIn.numPackageNames = 2;
        plugIn.packageVersion = JucePlugin_VersionCode;
        plugIn.effectNames = namePointers.data();
        plugIn.numEffectNames = static_cast<std::uint32_t>(namePointers.size());
        plugIn.category = VORREL_AAX_CATEGORY;
        plugIn.numComponents = static_cast<std::uint32_t>(components.size());
    }

    static constexpr const char* packageNames[2]{JucePlugin_Desc, JucePlugin_Name};
    juce::StringArray names;
    std::vector<const char*> namePointers;
};

// One effect instance: the processor on the bus layout of its component.
struct Instance
{
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::MidiBuffer midi;
    int numChannels = 0;
    int maximumBlockSize = 0;
};

void* createInstance(std::uint32_t plugInId)
{
    const auto* component = Description::get().componentFor(plugInId);
    if (component == nullptr)
        return nullptr;

    auto instance = std::make_unique<Instance>();
    instance->processor = createProcessor();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSetOf(component->inputStemFormat));
    layout.outputBuses.add(channelSetOf(component->outputStemFormat));
    if (instance->processor == nullptr || !instance->processor->setBusesLayout(layout))
        return nullptr;

    instance->numChannels = juce::jmax(component->inputStemFormat, component->outputStemFormat);
    ++liveInstances;
    return instance.release();
}

void destroyInstance(void* handle)
{
    if (handle == nullptr)
        return;
    auto* instance = static_cast<Instance*>(handle);
    if (instance->maximumBlockSize > 0)
        instance->processor->releaseResources();
    delete instance;
    --liveInstances;
}

VorrelAaxResult prepareInstance(void* handle, double sampleRate, std::int32_t maximumBlockSize)
{
    if (handle == nullptr)
        return vorrelAaxErrorNullArgument;
    if (sampleRate <= 0.0 || maximumBlockSize <= 0)
        return vorrelAaxErrorBadState;

    auto& instance = *static_cast<Instance*>(handle);
    instance.processor->setRateAndBufferSizeDetails(sampleRate, maximumBlockSize);
    instance.processor->prepareToPlay(sampleRate, maximumBlockSize);
    instance.midi.ensureSize(2048);
    instance.maximumBlockSize = maximumBlockSize;
    return vorrelAaxSuccess;
}

VorrelAaxResult processInstance(void* handle, float* const* channels, std::int32_t numChannels,
                                std::int32_t numSamples, std::int32_t bypassed)
{
    if (handle == nullptr || channels == nullptr)
        return vorrelAaxErrorNullArgument;

    auto& instance = *static_cast<Instance*>(handle);
    if (instance.maximumBlockSize == 0)
        return vorrelAaxErrorNotPrepared;
    if (numChannels != instance.numChannels || numSamples < 0)
        return vorrelAaxErrorBadState;

    juce::AudioBuffer<float> buffer(channels, numChannels, numSamples);
    instance.midi.clear();
    const juce::ScopedLock lock(instance.processor->getCallbackLock());
    if (bypassed != 0)
        instance.processor->processBlockBypassed(buffer, instance.midi);
    else
        instance.processor->processBlock(buffer, instance.midi);
    return vorrelAaxSuccess;
}

VorrelAaxResult getInstanceState(void* handle, void* destination, std::uint32_t capacity, std::uint32_t* size)
{
    if (handle == nullptr || size == nullptr)
        return vorrelAaxErrorNullArgument;

    juce::MemoryBlock state;
    static_cast<Instance*>(handle)->processor->getStateInformation(state);
    *size = static_cast<std::uint32_t>(state.getSize());
    if (destination == nullptr)
        return vorrelAaxSuccess;
    if (capacity < state.getSize())
        return vorrelAaxErrorTooSmall;
    std::memcpy(destination, state.getData(), state.getSize());
    return vorrelAaxSuccess;
}

VorrelAaxResult setInstanceState(void* handle, const void* data, std::uint32_t size)
{
    if (handle == nullptr || (data == nullptr && size > 0))
        return vorrelAaxErrorNullArgument;
    static_cast<Instance*>(handle)->processor->setStateInformation(data, static_cast<int>(size));
    return vorrelAaxSuccess;
}

constexpr VorrelAaxEffectFactory effectFactory{createInstance,  destroyInstance,  prepareInstance,
                                               processInstance, getInstanceState, setInstanceState};

std::mutex startupLock;
int startups = 0;
} // namespace

VORREL_AAX_API VorrelAaxResult ACFStartup(void*)
{
    const std::lock_guard lock(startupLock);
    if (startups++ == 0)
        juce::initialiseJuce_GUI();
    return vorrelAaxSuccess;
}

VORREL_AAX_API VorrelAaxResult ACFShutdown(void*)
{
    const std::lock_guard lock(startupLock);
    if (startups > 0 && --startups == 0)
        juce::shutdownJuce_GUI();
    return vorrelAaxSuccess;
}

VORREL_AAX_API VorrelAaxResult ACFCanUnloadNow(void*)
{
    return liveInstances.load() == 0 ? vorrelAaxSuccess : vorrelAaxErrorBusy;
}

VORREL_AAX_API VorrelAaxResult ACFGetSDKVersion(std::uint64_t* version)
{
    if (version == nullptr)
        return vorrelAaxErrorNullArgument;
    *version = vorrelAaxLayerVersion;
    return vorrelAaxSuccess;
}

VORREL_AAX_API VorrelAaxResult ACFRegisterPlugin(void*, const VorrelAaxPlugInDescription** description)
{
    if (description == nullptr)
        return vorrelAaxErrorNullArgument;
    *description = &Description::get().plugIn;
    return vorrelAaxSuccess;
}

VORREL_AAX_API VorrelAaxResult ACFRegisterComponent(void*, std::uint32_t index,
                                                    const VorrelAaxComponent** component)
{
    if (component == nullptr)
        return vorrelAaxErrorNullArgument;
    const auto& components = Description::get().components;
    if (index >= components.size())
        return vorrelAaxErrorUnknownIndex;
    *component = &components[index];
    return vorrelAaxSuccess;
}

VORREL_AAX_API VorrelAaxResult ACFGetClassFactory(void*, std::uint32_t plugInId,
                                                  const VorrelAaxEffectFactory** factory)
{
    if (factory == nullptr)
        return vorrelAaxErrorNullArgument;
    if (Description::get().componentFor(plugInId) == nullptr)
        return vorrelAaxErrorUnknownPlugIn;
    *factory = &effectFactory;
    return vorrelAaxSuccess;
}

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        juce::Process::setCurrentModuleInstanceHandle(instance);
    return true;
}
#endif
