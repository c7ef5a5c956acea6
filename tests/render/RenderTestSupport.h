/*
 * Gives tests known input, a place on disk and ways to judge what came out. A signal from
 * testSignal can go through writeAudioFile into a path taken from a ScratchFolder, and
 * readAudioFile brings such a file back as floats for largestDifference and allFinite. Where exact
 * content matters, bytesOf and the folder's listing work on raw bytes instead. The free functions
 * share no state. Reading and writing audio report failure through the return value, while bytesOf
 * records it in the running test.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

// Files and signals shared by the renderer's tests.
namespace render::test
{
// A fresh folder under the system's temporary folder, removed with everything in it. The name is
// unique across processes, since ctest runs the tests side by side.
class ScratchFolder
{
public:
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("vorrel-render-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }
    // Only builds the path; the file need not exist yet.
    juce::File operator[](const char* name) const { return folder.getChildFile(name); }

    // Every entry, hidden ones included, with a digest of each file's content: what a render may
    // have left behind or changed.
    juce::StringArray listing() const
    {
        juce::StringArray entries;
        // The search does not descend, so a subfolder adds just its name and a slash, whatever it
        // holds.
        for (const auto& entry :
             juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto& file = entry.getFile();
            entries.add(file.getFileName() + (file.isDirectory() ? "/" : " " + contentDigest(file)));
        }
        // Directory order is unspecified; sorting lets listings taken before and after a render be
        // compared directly.
        entries.sort(false);
        return entries;
    }

private:
    // Size and hash together, as in "1024:" followed by hex digits. std::hash is only consistent
    // within one run of a program, so digests must not be stored as expected values.
    static juce::String contentDigest(const juce::File& file)
    {
        juce::MemoryBlock content;
        file.loadFileAsData(content);
        const std::string_view bytes{static_cast<const char*>(content.getData()), content.getSize()};
        return juce::String(content.getSize()) + ":" +
               juce::String::toHexString(static_cast<juce::int64>(std::hash<std::string_view>{}(bytes)));
    }

    juce::File folder;
};

// A deterministic signal with something in every channel: a sine per channel and a little noise.
inline juce::AudioBuffer<float> testSignal(int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> signal{numChannels, numSamples};
    // The fixed seed makes each call with the same arguments return the same samples. Channel 0
    // carries 220 Hz and channel 1 440 Hz, so swapped channels show up. The peak stays within 0.4
    // + 0.05 = 0.45, clear of clipping in integer formats.
    juce::Random noise{42};
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample(ch, i,
                             0.4f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi *
                                                                (220.0 * (ch + 1)) * i / sampleRate)) +
                                 0.05f * (noise.nextFloat() * 2.0f - 1.0f));
    return signal;
}

inline bool writeAudioFile(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                           juce::AudioFormat& format, int bitsPerSample)
{
    // An output stream on an existing file appends to it, so old content has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer{format.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), bitsPerSample, {}, 0)};
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it has been created; without this release both would delete
    // it. When creation fails, the stream still belongs to this function.
    stream.release();
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

// Samples are floats whatever the file stored, so the bit depth and the float flag keep what that
// conversion hides.
struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool isFloat = false;
};

inline std::optional<LoadedAudio> readAudioFile(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader{formats.createReaderFor(file)};
    if (reader == nullptr)
        return std::nullopt;

    LoadedAudio loaded;
    loaded.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&loaded.samples, 0, loaded.samples.getNumSamples(), 0, true, true);
    loaded.sampleRate = reader->sampleRate;
    loaded.bitsPerSample = reader->bitsPerSample;
    loaded.isFloat = reader->usesFloatingPointData;
    return loaded;
}

inline juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    // A failed expectation does not stop the test: the caller still gets a block, but the test is
    // marked as failed.
    EXPECT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
    return bytes;
}

// The largest difference between the first samples of `actual` and all of `expected`.
inline float largestDifference(const juce::AudioBuffer<float>& actual,
                               const juce::AudioBuffer<float>& expected)
{
    // `expected` sets the range, so `actual` needs at least as many channels and samples; anything
    // beyond is ignored, and lengths need their own check. A NaN difference never compares as
    // larger and leaves the result unchanged, which is where allFinite helps.
    float largest = 0.0f;
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            largest = juce::jmax(largest, std::abs(actual.getSample(ch, i) - expected.getSample(ch, i)));
    return largest;
}

// True for an empty buffer; one NaN or infinity makes it false.
inline bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(ch, i)))
                return false;
    return true;
}
} // namespace render::test
