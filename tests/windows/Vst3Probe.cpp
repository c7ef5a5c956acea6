// A small VST3 host that checks one built plug-in library from the outside, the same way on every
// platform it is compiled for: the factory's classes and IDs, the parameters, audio and state.
//
//   vorrel_vst3_probe <plug-in> <library> [--write-reference FILE | --compare FILE]
//   vorrel_vst3_probe <plug-in> <library> --damaged-skins SCRATCH_FOLDER
//
// <plug-in> is what JUCE's hosting is given (the bundle on Linux, the DLL on Windows), <library>
// the binary inside it. The Linux build writes a reference render; the Windows build, run under
// Wine, renders the same input and compares. With --damaged-skins it runs a host's round with
// every damaged skin of the shared table instead, in a copy of the bundle in SCRATCH_FOLDER.

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/ipluginbase.h>

#include "plugin/ParameterIDs.h"
#include "support/DamagedSkins.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int numBlocks = 48;
constexpr float tolerance = 1.0e-4f;
constexpr float outputMinus6dB = 0.375f;

int failures = 0;

void check(bool ok, const juce::String& what)
{
    std::printf("%s %s\n", ok ? "[ ok ]" : "[FAIL]", what.toRawUTF8());
    if (!ok)
        ++failures;
}

using Uid = std::array<unsigned char, 16>;

// The class IDs in their 16-byte form. On Windows a VST3 FUID is a COM GUID: the first word and
// the two halves of the second little-endian, the last two words byte by byte.
#if JUCE_WINDOWS
constexpr Uid componentUid{0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA,
                           0x50, 0x65, 0x6C, 0x6D, 0x56, 0x6F, 0x72, 0x6C};
constexpr Uid controllerUid{0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB,
                            0x50, 0x65, 0x6C, 0x6D, 0x56, 0x6F, 0x72, 0x6C};
#else
constexpr Uid componentUid{0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                           0x50, 0x65, 0x6C, 0x6D, 0x56, 0x6F, 0x72, 0x6C};
constexpr Uid controllerUid{0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD,
                            0x50, 0x65, 0x6C, 0x6D, 0x56, 0x6F, 0x72, 0x6C};
#endif

juce::String hex(const Steinberg::TUID uid)
{
    return juce::String::toHexString(reinterpret_cast<const unsigned char*>(uid), 16, 0).toUpperCase();
}

bool sameUid(const Steinberg::TUID uid, const Uid& expected)
{
    return std::memcmp(uid, expected.data(), expected.size()) == 0;
}

// Opens the library itself and walks its factory, as a host's scanner does.
class RawModule
{
public:
    explicit RawModule(const juce::String& path)
    {
#if JUCE_WINDOWS
        handle = LoadLibraryW(path.toWideCharPointer());
#else
        handle = dlopen(path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
#endif
    }

    ~RawModule()
    {
        if (handle == nullptr)
            return;
#if JUCE_WINDOWS
        if (auto exitDll = reinterpret_cast<bool (*)()>(symbol("ExitDll")))
            exitDll();
        FreeLibrary(static_cast<HMODULE>(handle));
#else
        if (auto moduleExit = reinterpret_cast<bool (*)()>(symbol("ModuleExit")))
            moduleExit();
        dlclose(handle);
#endif
    }

    bool isOpen() const noexcept
    {
        return handle != nullptr;
    }

    void* symbol(const char* name) const
    {
#if JUCE_WINDOWS
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
        return dlsym(handle, name);
#endif
    }

    bool enter() const
    {
#if JUCE_WINDOWS
        auto initDll = reinterpret_cast<bool (*)()>(symbol("InitDll"));
        return initDll != nullptr && initDll();
#else
        auto moduleEntry = reinterpret_cast<bool (*)(void*)>(symbol("ModuleEntry"));
        return moduleEntry != nullptr && moduleEntry(handle);
#endif
    }

private:
    void* handle = nullptr;
};

#if JUCE_WINDOWS
juce::String versionString(const std::vector<char>& info, const wchar_t* name)
{
    wchar_t* value = nullptr;
    UINT length = 0;
    const auto key = juce::String("\\StringFileInfo\\040904B0\\") + juce::String(name);
    if (!VerQueryValueW(info.data(), key.toWideCharPointer(), reinterpret_cast<void**>(&value), &length) ||
        value == nullptr)
        return {};
    return juce::String(value);
}

// What Windows shows in the library's properties.
void checkVersionResource(const juce::String& libraryPath)
{
    const auto path = libraryPath.toWideCharPointer();
    DWORD ignored = 0;
    const auto size = GetFileVersionInfoSizeW(path, &ignored);
    check(size > 0, "the library has a version resource");
    if (size == 0)
        return;

    std::vector<char> info(size);
    GetFileVersionInfoW(path, 0, size, info.data());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    const bool hasFixed =
        VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr;
    check(hasFixed && fixed->dwFileVersionMS == 0x00010002 && fixed->dwFileVersionLS == 0x00010000,
          "file version 1.2.1.0");
    check(hasFixed && fixed->dwProductVersionMS == 0x00010002 && fixed->dwProductVersionLS == 0x00010000,
          "product version 1.2.1.0");

    const std::pair<const wchar_t*, const char*> strings[] = {{L"FileVersion", "1.2.1"},
                                                              {L"ProductVersion", "1.2.1"},
                                                              {L"FileDescription", "Vorrel"},
                                                              {L"ProductName", "Vorrel"},
                                                              {L"CompanyName", "Pellumar"}};
    for (const auto& [name, expected] : strings)
    {
        const auto value = versionString(info, name);
        check(value == expected, juce::String(name) + " \"" + value + "\"");
    }
}
#endif

void checkFactory(const juce::String& libraryPath)
{
#if JUCE_WINDOWS
    checkVersionResource(libraryPath);
#endif

    RawModule module(libraryPath);
    check(module.isOpen(), "the library loads: " + libraryPath);
    if (!module.isOpen())
        return;

    check(module.enter(), "the module's entry function succeeds");

    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto getFactory = reinterpret_cast<GetFactory>(module.symbol("GetPluginFactory"));
    check(getFactory != nullptr, "GetPluginFactory is exported");
    if (getFactory == nullptr)
        return;

    auto* factory = getFactory();
    check(factory != nullptr, "the factory is created");
    if (factory == nullptr)
        return;

    Steinberg::PFactoryInfo info{};
    factory->getFactoryInfo(&info);
    check(juce::String(info.vendor) == "Pellumar", "factory vendor: " + juce::String(info.vendor));

    Steinberg::IPluginFactory2* factory2 = nullptr;
    factory->queryInterface(Steinberg::IPluginFactory2::iid, reinterpret_cast<void**>(&factory2));
    check(factory2 != nullptr, "the factory speaks IPluginFactory2");

    bool sawComponent = false, sawController = false;
    const auto count = factory->countClasses();
    for (Steinberg::int32 i = 0; i < count; ++i)
    {
        Steinberg::PClassInfo basic{};
        factory->getClassInfo(i, &basic);
        const juce::String category(basic.category);
        std::printf("       class %d: %s \"%s\" %s\n", static_cast<int>(i), category.toRawUTF8(), basic.name,
                    hex(basic.cid).toRawUTF8());

        const bool isComponent = category == "Audio Module Class";
        const bool isController = category == "Component Controller Class";
        check(isComponent || isController, "known class category " + category);
        check(juce::String(basic.name) == "Vorrel", "class name " + juce::String(basic.name));
        check(basic.cardinality == Steinberg::PClassInfo::kManyInstances, "many instances");

        if (isComponent)
        {
            sawComponent = true;
            check(sameUid(basic.cid, componentUid), "component class ID " + hex(basic.cid));
        }
        if (isController)
        {
            sawController = true;
            check(sameUid(basic.cid, controllerUid), "controller class ID " + hex(basic.cid));
        }

        if (factory2 != nullptr)
        {
            Steinberg::PClassInfo2 full{};
            factory2->getClassInfo2(i, &full);
            check(juce::String(full.subCategories) == "Fx",
                  "sub-categories " + juce::String(full.subCategories));
            check(juce::String(full.vendor) == "Pellumar", "class vendor " + juce::String(full.vendor));
            check(juce::String(full.version) == "1.2.1", "class version " + juce::String(full.version));
            check(full.classFlags == 0, "class flags 0");
            // This JUCE carries VST3 SDK 3.7.2.
            check(juce::String(full.sdkVersion).startsWith("VST 3.7"),
                  "SDK version " + juce::String(full.sdkVersion));
        }
    }
    check(count == 2,
          "two classes (this JUCE publishes no compatibility class), found " + juce::String(count));
    check(sawComponent && sawController, "a component and a controller class");

    if (factory2 != nullptr)
        factory2->release();
    factory->release();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::String& path)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, path);
    if (types.isEmpty())
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        std::printf("       %s\n", error.toRawUTF8());
    return instance;
}

juce::String vst3IdOf(const char* id)
{
    juce::uint32 h = 0;
    for (const char* c = id; *c != 0; ++c)
        h = 31u * h + static_cast<juce::uint32>(static_cast<juce::uint8>(*c));
    return juce::String(static_cast<juce::int64>(h & 0x7fffffffu));
}

void checkParameters(juce::AudioPluginInstance& plugin)
{
    const auto& params = plugin.getParameters();
    check(params.size() >= numParameters + 2, "at least 22 parameters, found " + juce::String(params.size()));
    if (params.size() < numParameters + 2)
        return;

    for (int i = 0; i < numParameters; ++i)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[i]);
        const auto* id = parameterIDs[static_cast<std::size_t>(i)];
        check(hosted != nullptr && hosted->getParameterID() == vst3IdOf(id),
              juce::String("parameter ") + juce::String(i) + " is \"" + id + "\" (VST3 ID " + vst3IdOf(id) +
                  ")");
    }

    auto* quality = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[numParameters]);
    check(quality != nullptr && quality->getParameterID() == vst3IdOf(ParamID::quality) &&
              !quality->isAutomatable() && quality->getNumSteps() == 2,
          "the quality, not automatable, comes right after the 20 parameters");
    auto* bypass = plugin.getBypassParameter();
    check(bypass != nullptr && params.indexOf(bypass) == numParameters + 1 && bypass->getName(64) == "Bypass",
          "the wrapper's bypass comes right after the quality");
}

// The host offers arrangements; the plug-in takes mono and stereo effects only.
void checkBusLayouts(juce::AudioPluginInstance& plugin)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    struct Case
    {
        juce::AudioChannelSet in, out;
        bool accepted;
        const char* name;
    };
    const Case cases[] = {{mono, mono, true, "mono to mono"},
                          {stereo, stereo, true, "stereo to stereo"},
                          {mono, stereo, false, "mono to stereo"},
                          {stereo, mono, false, "stereo to mono"}};
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        check(plugin.checkBusesLayoutSupported(layout) == c.accepted,
              juce::String(c.name) + (c.accepted ? " is accepted" : " is refused"));
    }

    juce::AudioProcessor::BusesLayout stereoLayout;
    stereoLayout.inputBuses.add(stereo);
    stereoLayout.outputBuses.add(stereo);
    check(plugin.setBusesLayout(stereoLayout), "the stereo layout is set again");
}

// A fixed test signal: two tones and a burst of seeded noise, different in each channel.
juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input(numChannels, numBlocks * blockSize);
    juce::Random random(1234);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto t = static_cast<double>(i) / sampleRate;
        const float noise = i < 4800 ? 0.3f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
        input.setSample(
            0, i,
            0.4f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t)) + noise);
        input.setSample(
            1, i,
            0.3f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 1250.0 * t)) - noise);
    }
    return input;
}

// Renders the test signal with the output gain at -6 dB, so the framing around the engine is
// part of what both platforms must agree on: in Standard, then in High (the quality after the 20),
// one after the other in the channels of the result.
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> result(2 * numChannels, makeInput().getNumSamples());
    for (int high = 0; high < 2; ++high)
    {
        auto audio = makeInput();
        plugin.getParameters()[parameterIndex(ParamID::output)]->setValueNotifyingHost(outputMinus6dB);
        plugin.getParameters()[numParameters]->setValueNotifyingHost(float(high));
        plugin.setPlayConfigDetails(numChannels, numChannels, sampleRate, blockSize);
        plugin.prepareToPlay(sampleRate, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), numChannels, start, blockSize);
            plugin.processBlock(block, midi);
        }
        plugin.releaseResources();
        for (int ch = 0; ch < numChannels; ++ch)
            result.copyFrom(high * numChannels + ch, 0, audio, ch, 0, audio.getNumSamples());
    }
    return result;
}

bool writeReference(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk())
        return false;
    out.writeInt(audio.getNumChannels());
    out.writeInt(audio.getNumSamples());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            out.writeFloat(audio.getSample(ch, i));
    return out.getStatus().wasOk();
}

bool readReference(const juce::File& file, juce::AudioBuffer<float>& audio)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    const int channels = in.readInt();
    const int samples = in.readInt();
    if (channels <= 0 || channels > 8 || samples <= 0 ||
        in.getNumBytesRemaining() != juce::int64(channels) * samples * 4)
        return false;
    audio.setSize(channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            audio.setSample(ch, i, in.readFloat());
    return true;
}

void checkAudio(juce::AudioPluginInstance& plugin, const juce::StringArray& args)
{
    const auto output = render(plugin);
    const auto input = makeInput();

    float changed = 0.0f;
    bool finite = true;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            finite = finite && std::isfinite(output.getSample(ch, i));
            changed =
                juce::jmax(changed, std::abs(output.getSample(ch, i) - input.getSample(ch % numChannels, i)));
        }
    check(finite, "the output is finite");
    check(changed > 1.0e-3f, "the plug-in changes the signal (largest change " + juce::String(changed) + ")");

    if (const int at = args.indexOf("--write-reference"); at >= 0)
        check(writeReference(juce::File(args[at + 1]), output),
              "reference render written to " + args[at + 1]);

    if (const int at = args.indexOf("--compare"); at >= 0)
    {
        juce::AudioBuffer<float> reference;
        const bool read = readReference(juce::File(args[at + 1]), reference);
        check(read && reference.getNumChannels() == output.getNumChannels() &&
                  reference.getNumSamples() == output.getNumSamples(),
              "reference render (Standard and High) read from " + args[at + 1]);
        if (!read || reference.getNumSamples() != output.getNumSamples() ||
            reference.getNumChannels() != output.getNumChannels())
            return;

        float worst = 0.0f;
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                worst = juce::jmax(worst, std::abs(output.getSample(ch, i) - reference.getSample(ch, i)));
        check(worst <= tolerance,
              "matches the other platform's render (largest difference " + juce::String(worst) + ")");
    }
}

// Not a check: what processBlock costs through the host wrapper at the heaviest setting (slope,
// resonance, waves feedback and spread and the space mode all at the top of their ranges), 48 kHz
// stereo, blocks of 512, fastest of five runs of 200 blocks, so the platforms can be compared.
void reportSpeed(juce::AudioPluginInstance& plugin)
{
    for (const char* id : {ParamID::slope, ParamID::resonance, ParamID::wavesFeedback, ParamID::wavesSpread,
                           ParamID::spaceMode})
        plugin.getParameters()[parameterIndex(id)]->setValueNotifyingHost(1.0f);
    plugin.setPlayConfigDetails(numChannels, numChannels, sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> block(numChannels, blockSize);
    juce::Random random(3);
    juce::MidiBuffer midi;
    constexpr int blocksPerRun = 200;
    double fastest = 1.0e30;
    for (int run = 0; run < 6; ++run)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        for (int b = 0; b < blocksPerRun; ++b)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample(ch, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
            plugin.processBlock(block, midi);
        }
        const double seconds =
            juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start);
        if (run > 0) // the first run warms up
            fastest = std::min(fastest, seconds);
    }
    plugin.releaseResources();
    std::printf(
        "       processBlock, heaviest setting: %.0f ns per stereo frame (input generation included)\n",
        fastest * 1.0e9 / (blocksPerRun * blockSize));
}

void checkState(juce::AudioPluginInstance& plugin, const juce::String& path)
{
    const auto& params = plugin.getParameters();
    constexpr std::array<std::pair<const char*, float>, 3> changes{
        {{ParamID::depth, 0.25f}, {ParamID::slope, 1.0f}, {ParamID::tone, 0.1f}}};
    for (const auto& [id, value] : changes)
        params[parameterIndex(id)]->setValueNotifyingHost(value);

    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    check(state.getSize() > 8, "the state blob is written (" + juce::String(state.getSize()) + " bytes)");

    auto second = loadPlugin(path);
    check(second != nullptr, "a second instance loads");
    if (second == nullptr)
        return;
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    for (const auto& [id, value] : changes)
    {
        const float restored = second->getParameters()[parameterIndex(id)]->getValue();
        check(std::abs(restored - value) < 1.0e-4f,
              juce::String("\"") + id + "\" restored as " + juce::String(restored));
    }

    juce::MemoryBlock again;
    second->getStateInformation(again);
    check(again == state, "the restored instance saves the same state");
}
// What a round may take beyond the intact skin's round: a picture decoded at a size it declares
// but does not hold, or a file read whatever its size, would take gigabytes.
constexpr juce::int64 peakHeadroomBytes = 64ll << 20;

// Every damaged skin of the table: the intact skin's round, its output, and no more memory.
void checkDamagedSkins(const juce::String& pluginPath, const juce::String& libraryPath,
                       const juce::File& scratch)
{
    // The library sits in the bundle's Contents/<platform> folder.
    const auto bundle =
        juce::File(libraryPath).getParentDirectory().getParentDirectory().getParentDirectory();
    damagedskins::Workbench bench(bundle, juce::File(pluginPath), scratch);
    check(bench.isReady(), "the bundle is copied into " + scratch.getFullPathName());
    if (!bench.isReady())
        return;

    damagedskins::Round intact;
    juce::int64 intactPeak = -1;
    for (const auto& c : damagedskins::cases())
    {
        auto damage = bench.prepare(c);
        damagedskins::RoundPeak roundPeak;
        const auto round = damagedskins::hostRound(bench.pluginPath());
        damage.held.clear();
        const auto peak = roundPeak.finish();

        const juce::String name(c.name);
        check(round.loaded && round.prepared && round.editorOpened,
              name + ": loads, processes, opens and closes its window (peak " +
                  juce::String(juce::roundToInt(static_cast<double>(peak) / 1048576.0)) +
                  " MB above its start)");
        if (intactPeak < 0)
        {
            intact = round;
            intactPeak = peak;
            continue;
        }
        check(round.parameters == intact.parameters && damagedskins::identical(round.output, intact.output),
              name + ": the same parameters and output as the intact skin");
        check(peak <= intactPeak + peakHeadroomBytes, name + ": no more memory than the intact skin's round");
    }
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    if (args.size() < 2)
    {
        std::printf("usage: vorrel_vst3_probe <plug-in> <library> [--write-reference FILE | --compare FILE | "
                    "--damaged-skins SCRATCH_FOLDER]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (const int at = args.indexOf("--damaged-skins"); at >= 0)
    {
        checkDamagedSkins(args[0], args[1], juce::File(args[at + 1]));
        std::printf("%d failure(s)\n", failures);
        return failures == 0 ? 0 : 1;
    }

    checkFactory(args[1]);

    if (auto plugin = loadPlugin(args[0]))
    {
        check(true, "JUCE's hosting loads " + args[0]);
        checkParameters(*plugin);
        checkBusLayouts(*plugin);
        checkAudio(*plugin, args);
        reportSpeed(*plugin);
        checkState(*plugin, args[0]);
    }
    else
    {
        check(false, "JUCE's hosting loads " + args[0]);
    }

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
