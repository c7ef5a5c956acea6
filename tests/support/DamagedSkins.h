#pragma once

// Damaged skins, as a user meets them after an interrupted copy, a bad disk or a hostile
// download, and a host's whole round with the plug-in around each: load, process one second,
// list the parameters, open and close the window, unload. One table for the Linux host tests
// and the Windows test host under Wine; JUCE's hosting only, never the product library.

#include "editor/SkinImages.h"
#include "support/PngBytes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_WINDOWS
#include <windows.h>

// After windows.h, whose types it uses.
#include <psapi.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace damagedskins
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;

// What a case did to the skin folder.
struct Damage
{
    juce::StringArray refused;               // pictures the plug-in must leave out, relative paths
    std::vector<std::shared_ptr<void>> held; // what keeps a picture locked while the case runs
};

struct Case
{
    const char* name;
    std::function<Damage(const juce::File& resources)> apply;
};

inline juce::String filmstrip(const juce::String& name)
{
    return juce::String(filmstripsFolderName) + "/" + name;
}

inline juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

inline void replace(const juce::File& file, const juce::MemoryBlock& bytes)
{
    // JUCE's replaceWithData deletes the file for no bytes; an empty file is what is wanted.
    file.deleteFile();
    juce::FileOutputStream out(file);
    // Writing nothing from no memory would hand JUCE's copy a null pointer.
    if (bytes.getSize() > 0)
        out.write(bytes.getData(), bytes.getSize());
}

// Each named picture rewritten by a function of its bytes; all of them refused.
inline Damage rewrite(const juce::File& resources, const juce::StringArray& paths,
                      const std::function<juce::MemoryBlock(const juce::MemoryBlock&)>& change)
{
    Damage damage;
    for (const auto& path : paths)
    {
        const auto file = resources.getChildFile(path);
        replace(file, change(bytesOf(file)));
        damage.refused.add(path);
    }
    return damage;
}

// A picture the reader cannot open: no read permission, and on Windows a handle that shares
// nothing. A process that may read anyway (root) decodes it, so it counts as refused only when
// it really cannot be opened.
inline std::shared_ptr<void> makeUnreadable(const juce::File& file)
{
#if JUCE_WINDOWS
    const auto handle = CreateFileW(file.getFullPathName().toWideCharPointer(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    return {handle, [](void* h) { CloseHandle(h); }};
#else
    chmod(file.getFullPathName().toRawUTF8(), 0);
    return {nullptr, [path = file.getFullPathName()](void*) { chmod(path.toRawUTF8(), 0644); }};
#endif
}

inline juce::MemoryBlock oneMorePixelEachWay(const juce::MemoryBlock& png)
{
    const auto picture = juce::ImageFileFormat::loadFrom(png.getData(), png.getSize());
    juce::Image larger(picture.getFormat(), picture.getWidth() + 1, picture.getHeight() + 1, true);
    {
        juce::Graphics g(larger);
        g.drawImageAt(picture, 0, 0);
    }
    return pngbytes::encode(larger);
}

inline std::vector<Case> cases()
{
    const juce::StringArray someFiles{baseFileName, glowFileName, filmstrip("Logo_filmstrip_q1.png"),
                                      filmstrip("Knob_3_filmstrip_q2.png")};
    std::vector<Case> table
    {
        {"intact", [](const juce::File&) { return Damage{}; }},
            {"no Resources folder",
             [](const juce::File& resources)
             {
                 resources.deleteRecursively();
                 return Damage{};
             }},
            // An interrupted copy: every filmstrip cut to its first 3000 bytes, the background to 1000.
            {"cut short",
             [](const juce::File& resources)
             {
                 Damage damage;
                 for (const auto& file : resources.getChildFile(filmstripsFolderName)
                                             .findChildFiles(juce::File::findFiles, false, "*.png"))
                     if (file.getSize() > 3000)
                     {
                         replace(file, pngbytes::cutShort(bytesOf(file), 3000));
                         damage.refused.add(filmstrip(file.getFileName()));
                     }
                 const auto base = resources.getChildFile(baseFileName);
                 replace(base, pngbytes::cutShort(bytesOf(base), 1000));
                 damage.refused.add(baseFileName);
                 return damage;
             }},
            {"bad check sums",
             [=](const juce::File& r) { return rewrite(r, someFiles, pngbytes::withBadCrc); }},
            {"garbage",
             [=](const juce::File& r)
             {
                 return rewrite(r, someFiles,
                                [](const juce::MemoryBlock& b)
                                { return pngbytes::garbage(b.getSize(), 99); });
             }},
            {"zero bytes", [=](const juce::File& r)
             { return rewrite(r, someFiles, [](const juce::MemoryBlock&) { return juce::MemoryBlock{}; }); }},
            {"folders in place of pictures",
             [=](const juce::File& resources)
             {
                 Damage damage;
                 for (const auto& path : someFiles)
                 {
                     const auto file = resources.getChildFile(path);
                     file.deleteFile();
                     file.createDirectory();
                     damage.refused.add(path);
                 }
                 return damage;
             }},
            {"unreadable pictures",
             [=](const juce::File& resources)
             {
                 Damage damage;
                 for (const auto& path : someFiles)
                 {
                     const auto file = resources.getChildFile(path);
                     damage.held.push_back(makeUnreadable(file));
                     if (!juce::FileInputStream(file).openedOk())
                         damage.refused.add(path);
                 }
                 return damage;
             }},
#if !JUCE_WINDOWS
            // Opening a pipe for reading waits for a writer that never comes.
            {"a named pipe in place of the background",
             [](const juce::File& resources)
             {
                 const auto base = resources.getChildFile(baseFileName);
                 base.deleteFile();
                 mkfifo(base.getFullPathName().toRawUTF8(), 0600);
                 return Damage{{baseFileName}, {}};
             }},
#endif
            {"60000 x 60000 declared, data ending early",
             [=](const juce::File& r)
             {
                 return rewrite(r, someFiles,
                                [](const juce::MemoryBlock& b)
                                { return pngbytes::withDeclaredSize(b, 60000, 60000); });
             }},
            {"whole pictures one pixel larger than their art",
             [=](const juce::File& r) { return rewrite(r, someFiles, oneMorePixelEachWay); }},
            // Not refused: drawn stretched, as any picture with the right name is.
            {"a background smaller than its art", [](const juce::File& resources)
             {
                 replace(resources.getChildFile(baseFileName),
                         pngbytes::encode(pngbytes::noisyPicture(640, 360, false, 5)));
                 return Damage{};
             }},
    };
    return table;
}

// A fixed second of input: a tone in each channel and a burst of seeded noise.
inline juce::AudioBuffer<float> oneSecondOfInput()
{
    juce::AudioBuffer<float> input(numChannels, static_cast<int>(sampleRate));
    juce::Random random(2024);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto t = static_cast<double>(i) / sampleRate;
        const float noise = i < 9600 ? 0.3f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            input.setSample(ch, i,
                            0.4f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi *
                                                               (220.0 + 300.0 * ch) * t)) +
                                noise);
    }
    return input;
}

struct Round
{
    bool loaded = false;
    bool prepared = false;
    int parameters = 0;
    bool editorOpened = false;
    juce::AudioBuffer<float> output;
};

// What a host does with the plug-in: scan and load it, prepare and process one second, list its
// parameters, open and close its window (`showAndClose` may show it on screen and close it),
// unload it. `beforeWindow` runs after the window-less part, so a caller can tell what happened
// before any window.
using WindowHandler = std::function<void(std::unique_ptr<juce::AudioProcessorEditor>&)>;
inline Round hostRound(const juce::String& pluginPath, const std::function<void()>& beforeWindow = {},
                       const WindowHandler& showAndClose = {})
{
    Round round;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, pluginPath);
    if (types.isEmpty())
        return round;
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        return round;
    round.loaded = true;

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    round.prepared = plugin->setBusesLayout(stereo);
    plugin->prepareToPlay(sampleRate, blockSize);

    round.output = oneSecondOfInput();
    juce::MidiBuffer midi;
    for (int start = 0; start < round.output.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block(round.output.getArrayOfWritePointers(), numChannels, start,
                                       juce::jmin(blockSize, round.output.getNumSamples() - start));
        plugin->processBlock(block, midi);
    }

    for (auto* parameter : plugin->getParameters())
        round.parameters += parameter->getName(256).isNotEmpty() ? 1 : 0;

    if (beforeWindow)
        beforeWindow();

    if (std::unique_ptr<juce::AudioProcessorEditor> editor{plugin->createEditorIfNeeded()})
    {
        round.editorOpened = true;
        if (showAndClose)
            showAndClose(editor);
    }
    plugin->releaseResources();
    return round;
}

// How far above its start the process's resident memory rose while a round ran, in bytes. Linux
// restarts the kernel's high-water mark for it; Windows keeps one peak for a process's life, so
// there a thread samples the working set instead.
class RoundPeak
{
public:
    RoundPeak()
    {
#if JUCE_WINDOWS
        start = highest = workingSetBytes();
        sampler = std::thread(
            [this]
            {
                while (!stopped)
                {
                    highest = std::max(highest.load(), workingSetBytes());
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
#else
        if (auto* marks = std::fopen("/proc/self/clear_refs", "w"))
        {
            std::fputs("5", marks);
            std::fclose(marks);
        }
        start = highWaterMarkBytes();
#endif
    }

    ~RoundPeak()
    {
        finish();
    }

    juce::int64 finish()
    {
#if JUCE_WINDOWS
        stopped = true;
        if (sampler.joinable())
            sampler.join();
        return highest - start;
#else
        return highWaterMarkBytes() - start;
#endif
    }

private:
#if JUCE_WINDOWS
    static juce::int64 workingSetBytes()
    {
        PROCESS_MEMORY_COUNTERS counters{};
        if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
            return 0;
        return static_cast<juce::int64>(counters.WorkingSetSize);
    }

    std::atomic<juce::int64> highest{0};
    std::atomic<bool> stopped{false};
    std::thread sampler;
#else
    static juce::int64 highWaterMarkBytes()
    {
        juce::StringArray lines;
        lines.addLines(juce::File("/proc/self/status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith("VmHWM:"))
                return line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue() * 1024;
        return 0;
    }
#endif
    juce::int64 start = 0;
};

// Copies of the bundle to damage, made fresh for every case from the built one.
class Workbench
{
public:
    // `library` is the plug-in binary inside the built bundle `bundle`; the host is given `plugin`
    // (the bundle on Linux, the binary itself on Windows).
    Workbench(const juce::File& bundle, const juce::File& plugin, const juce::File& scratch)
        : original(bundle)
        , copy(scratch.getChildFile(bundle.getFileName()))
        , pluginInCopy(copy.getChildFile(plugin.getRelativePathFrom(bundle)))
    {
        copy.deleteRecursively();
        ok = bundle.copyDirectoryTo(copy);
    }

    ~Workbench() { copy.deleteRecursively(); }

    bool isReady() const noexcept { return ok; }
    juce::File resources() const { return copy.getChildFile("Contents").getChildFile(resourcesFolderName); }
    juce::String pluginPath() const { return pluginInCopy.getFullPathName(); }

    // The copy's skin as built, then the case's damage.
    Damage prepare(const Case& c)
    {
        resources().deleteRecursively();
        original.getChildFile("Contents").getChildFile(resourcesFolderName).copyDirectoryTo(resources());
        return c.apply(resources());
    }

private:
    juce::File original, copy, pluginInCopy;
    bool ok = false;
};

// Two renders hold the same samples, bit for bit.
inline bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch),
                        sizeof(float) * size_t(a.getNumSamples())) != 0)
            return false;
    return true;
}
} // namespace damagedskins
