#pragma once

// Loads the built plug-in from disk through JUCE's VST3 hosting, as a DAW does.

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace host
{
inline juce::File vst3Bundle()
{
    return juce::File(VORREL_VST3_BUNDLE);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3(double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, vst3Bundle().getFullPathName());
    if (types.isEmpty())
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (instance != nullptr)
        instance->enableAllBuses();
    return instance;
}

// Loads the plug-in with a mono or stereo layout and prepares it as a host does before playback.
inline std::unique_ptr<juce::AudioPluginInstance> loadPrepared(double rate, int block, int channels = 2)
{
    auto plugin = loadVst3(rate, block);
    if (plugin == nullptr)
        return {};
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (!plugin->setBusesLayout(layout))
        return {};
    // Only prepareToPlay: JUCE's hosting skips a prepare whose rate and size it already holds.
    plugin->prepareToPlay(rate, block);
    return plugin;
}

// The same for helpers that run outside a test's assertions: a plug-in that cannot load throws.
inline std::unique_ptr<juce::AudioPluginInstance> loadPreparedOrThrow(double rate, int block)
{
    auto plugin = loadPrepared(rate, block);
    if (plugin == nullptr)
        throw std::runtime_error("could not load " + vst3Bundle().getFullPathName().toStdString());
    return plugin;
}

// What a validator looks at in a block of output.
struct Signal
{
    bool finite = true;
    bool subnormal = false;
    float peak = 0.0f;

    void add(const Signal& other)
    {
        finite = finite && other.finite;
        subnormal = subnormal || other.subnormal;
        peak = std::max(peak, other.peak);
    }
};

inline Signal measure(const juce::AudioBuffer<float>& audio)
{
    Signal s;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float y = audio.getSample(ch, i);
            s.finite = s.finite && std::isfinite(y);
            s.subnormal = s.subnormal || std::fpclassify(y) == FP_SUBNORMAL;
            s.peak = std::max(s.peak, std::abs(y));
        }
    return s;
}

inline void fillNoise(juce::AudioBuffer<float>& audio, juce::Random& random, float level = 0.5f)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
}

// The hosted plug-in's VST3 component, for calls a host makes that JUCE's hosting does not.
inline Steinberg::Vst::IComponent* vst3Component(juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    return visitor.component;
}

// Hosted VST3 parameters are known by their names; their IDs are the numeric VST3 IDs.
inline juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(256) == name)
            return p;
    return nullptr;
}

// A parameter by its host name and a value as a host's user types it.
struct Setting
{
    const char* name;
    const char* text;
};

inline juce::AudioProcessorParameter& parameterNamed(juce::AudioProcessor& plugin, const char* name)
{
    auto* p = findParameter(plugin, name);
    if (p == nullptr)
        throw std::runtime_error(std::string("no parameter ") + name);
    return *p;
}

inline float normalisedValue(juce::AudioProcessor& plugin, const Setting& s)
{
    return parameterNamed(plugin, s.name).getValueForText(s.text);
}

// Sets the values through the host's parameter interface; they reach the plug-in with the next block.
inline void applySettings(juce::AudioProcessor& plugin, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        parameterNamed(plugin, s.name).setValueNotifyingHost(normalisedValue(plugin, s));
}

// A hosted VST3 state wraps the plug-in's own blob (base64, under "IComponent") in the host's XML.
inline std::unique_ptr<juce::XmlElement> pluginStateIn(const juce::MemoryBlock& hostState)
{
    const auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), int(hostState.getSize()));
    if (outer == nullptr || outer->getChildByName("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(outer->getChildByName("IComponent")->getAllSubText()))
        return {};
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), int(component.getSize()));
}

inline juce::MemoryBlock hostStateWith(const juce::MemoryBlock& hostState,
                                       const juce::XmlElement& pluginState)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), int(hostState.getSize()));
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary(pluginState, component);
    auto* element = outer->getChildByName("IComponent");
    element->deleteAllTextElements();
    element->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*outer, result);
    return result;
}

// Restores a project in which the controller on the MIDI channel (1 to 16) drives the parameter.
inline void restoreLearnedController(juce::AudioProcessor& plugin, int controller, int channel,
                                     const char* parameterID)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation(saved);
    auto state = pluginStateIn(saved);
    if (state == nullptr)
        throw std::runtime_error("no plug-in state in the host's");
    state->deleteAllChildElementsWithTagName("MIDI_MAPPINGS");
    auto* map = state->createNewChildElement("MIDI_MAPPINGS")->createNewChildElement("MAP");
    map->setAttribute("cc", controller);
    map->setAttribute("ch", channel);
    map->setAttribute("param", parameterID);
    const auto project = hostStateWith(saved, *state);
    plugin.setStateInformation(project.getData(), int(project.getSize()));
}

// Lets timers and asynchronous messages of the message thread run for a while.
inline void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

inline bool haveDisplay()
{
    const auto* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// A hosted editor lives in a real X window. JUCE installs its forgiving X error handler only for
// applications, and Xlib's default one ends the process on the first harmless error, so this
// host installs its own before JUCE starts (Xlib is looked up at run time, as JUCE does).
inline const bool xPrepared = []
{
    if (!haveDisplay())
        return false;
    auto* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (xlib == nullptr)
        return false;
    using InitThreads = int (*)();
    using ErrorHandler = int (*)(void*, void*);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    if (auto* initThreads = reinterpret_cast<InitThreads>(dlsym(xlib, "XInitThreads")))
        initThreads();
    if (auto* setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler")))
        setErrorHandler([](void*, void*) { return 0; });
    return true;
}();

// Shows an editor in a window of its own, as a host does, and lets the embedding settle.
inline void showInWindow(juce::AudioProcessorEditor& editor)
{
    editor.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible(true);
    pumpMessages(300);
}

// This JUCE's embedding component answers a late ConfigureNotify with an asynchronous call that
// holds a plain pointer to itself: let every pending event and call run while it still exists,
// and pump nothing after it is gone.
inline void closeWindow(std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    editor->removeFromDesktop();
    pumpMessages(500);
    editor.reset();
}

// Runs blocks of the given audio through the plug-in; MIDI, if given, goes with the first block.
inline void processBlocks(juce::AudioProcessor& plugin, juce::AudioBuffer<float>& audio, int blockSize,
                          juce::MidiBuffer* midi = nullptr)
{
    juce::MidiBuffer none;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin(blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        auto& events = (midi != nullptr && start == 0) ? *midi : none;
        plugin.processBlock(view, events);
        none.clear();
    }
}
} // namespace host
