#include "editor/SkinImages.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr float frameWidthFactor = 1.0f / static_cast<float>(framesPerQuarter);
constexpr float minimumGlowLevel = 0.001f;
constexpr unsigned maximumDecodeThreads = 8;

bool isVisibleIn(const juce::Rectangle<float>& dest, const juce::Rectangle<int>& clip) noexcept
{
    const juce::Rectangle<int> rounded{juce::roundToInt(dest.getX()), juce::roundToInt(dest.getY()),
                                       juce::roundToInt(dest.getWidth()), juce::roundToInt(dest.getHeight())};
    return !rounded.isEmpty() && !clip.isEmpty() && rounded.intersects(clip);
}

juce::Rectangle<float> scaled(const DesignRect& r, float sx, float sy) noexcept
{
    return {r.x * sx, r.y * sy, r.width * sx, r.height * sy};
}

bool holdsAnyImage(const SkinImages& skin)
{
    if (skin.base.isValid() || skin.glow.isValid())
        return true;
    for (const auto* strips : {&skin.filmstrips, &skin.shadowFilmstrips})
        for (const auto& strip : *strips)
            for (const auto& image : strip)
                if (image.isValid())
                    return true;
    return false;
}

// True while some instance outside the cache still holds the set's pictures.
bool isInUse(const SkinImages& skin)
{
    for (const auto* image : {&skin.base, &skin.glow, &skin.filmstrips[0][0]})
        if (image->isValid())
            return image->getReferenceCount() > 1;
    return false;
}

// One decoded set per resources folder for the whole process. Deleted with JUCE's other
// singletons at shutdown, so the pictures are released before JUCE's leak checks run. A set
// that no instance uses any more is dropped when another folder is loaded.
class SharedSkinCache : public juce::DeletedAtShutdown
{
public:
    ~SharedSkinCache() override { clearSingletonInstance(); }

    SkinImages get(const juce::File& folder)
    {
        const std::scoped_lock lock(mutex);
        const auto key = folder.getFullPathName();

        for (const auto& entry : entries)
            if (entry.folder == key)
                return entry.skin;

        releaseUnusedLocked();

        auto loaded = SkinImages::loadFrom(folder);
        if (holdsAnyImage(loaded))
            entries.push_back({key, loaded});
        return loaded;
    }

    void releaseUnused()
    {
        const std::scoped_lock lock(mutex);
        releaseUnusedLocked();
    }

    JUCE_DECLARE_SINGLETON(SharedSkinCache, false)

private:
    void releaseUnusedLocked()
    {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const Entry& entry) { return !isInUse(entry.skin); }),
                      entries.end());
    }

    struct Entry
    {
        juce::String folder;
        SkinImages skin;
    };

    std::mutex mutex;
    std::vector<Entry> entries;
};

JUCE_IMPLEMENT_SINGLETON(SharedSkinCache)
} // namespace

SkinImages::SkinImages(const SkinImages& other)
    : base(other.base)
    , glow(other.glow)
    , filmstrips(other.filmstrips)
    , shadowFilmstrips(other.shadowFilmstrips)
{
}

SkinImages& SkinImages::operator=(const SkinImages& other)
{
    base = other.base;
    glow = other.glow;
    filmstrips = other.filmstrips;
    shadowFilmstrips = other.shadowFilmstrips;
    return *this;
}

void drawFilmstripFrame(juce::Graphics& g, const SkinImages::Filmstrip& quarters, int frame,
                        juce::Rectangle<float> dest)
{
    frame = juce::jlimit(0, numFilmstripFrames - 1, frame);
    const int quarter = juce::jlimit(0, numQuarters - 1, frame / framesPerQuarter);
    const int column = frame % framesPerQuarter;

    const auto& image = quarters[static_cast<size_t>(quarter)];
    if (!image.isValid())
        return;

    const float frameWidth = static_cast<float>(image.getWidth()) * frameWidthFactor;
    if (frameWidth <= 0.0f)
        return;

    const float scaleX = dest.getWidth() / frameWidth;
    const float scaleY = dest.getHeight() / static_cast<float>(image.getHeight());
    const juce::AffineTransform transform{
        scaleX, 0.0f,   dest.getX() - static_cast<float>(column) * frameWidth * scaleX,
        0.0f,   scaleY, dest.getY()};

    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion({juce::roundToInt(dest.getX()), juce::roundToInt(dest.getY()),
                        juce::roundToInt(dest.getWidth()), juce::roundToInt(dest.getHeight())});
    g.drawImageTransformed(image, transform, false);
}

void SkinImages::drawControls(juce::Graphics& g, float sx, float sy) const
{
    const auto clip = g.getClipBounds();

    for (const auto& shadow : shadowSpecs)
    {
        const auto dest = scaled(shadow.bounds, sx, sy);
        const auto index = static_cast<size_t>(shadow.controlIndex);
        if (isVisibleIn(dest, clip))
            drawFilmstripFrame(g, shadowFilmstrips[index], frames[index], dest);
    }

    const auto& specs = getControlSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto dest = scaled(specs[i].bounds, sx, sy);
        if (isVisibleIn(dest, clip))
            drawFilmstripFrame(g, filmstrips[i], frames[i], dest);
    }
}

void SkinImages::drawGlow(juce::Graphics& g, float sx, float sy, float level) const
{
    if (!glow.isValid() || level <= minimumGlowLevel)
        return;

    const juce::Graphics::ScopedSaveState saved(g);
    g.setOpacity(juce::jlimit(0.0f, 1.0f, level));
    const auto& r = glowDesignBounds;
    g.drawImageTransformed(glow,
                           {r.width * sx / static_cast<float>(glow.getWidth()), 0.0f, r.x * sx, 0.0f,
                            r.height * sy / static_cast<float>(glow.getHeight()), r.y * sy},
                           false);
}

juce::String filmstripFileName(int controlIndex, int quarter)
{
    return juce::String(getControlSpecs()[static_cast<size_t>(controlIndex)].assetName) + "_filmstrip_q" +
           juce::String(quarter) + ".png";
}

juce::String shadowFilmstripFileName(int controlIndex, int quarter)
{
    return juce::String(getControlSpecs()[static_cast<size_t>(controlIndex)].assetName) +
           "_shadow_filmstrip_q" + juce::String(quarter) + ".png";
}

SkinImages SkinImages::loadFrom(const juce::File& resourcesFolder)
{
    SkinImages skin;

    struct Job
    {
        juce::Image* target;
        juce::File file;
    };
    std::vector<Job> jobs;
    jobs.reserve(2 + numControls * numQuarters + numShadows * numQuarters);

    const auto filmstripFolder = resourcesFolder.getChildFile(filmstripsFolderName);
    jobs.push_back({&skin.base, resourcesFolder.getChildFile(baseFileName)});
    jobs.push_back({&skin.glow, resourcesFolder.getChildFile(glowFileName)});
    for (int c = 0; c < numControls; ++c)
        for (int q = 0; q < numQuarters; ++q)
            jobs.push_back({&skin.filmstrips[static_cast<size_t>(c)][static_cast<size_t>(q)],
                            filmstripFolder.getChildFile(filmstripFileName(c, q + 1))});
    for (const auto& shadow : shadowSpecs)
        for (int q = 0; q < numQuarters; ++q)
            jobs.push_back(
                {&skin.shadowFilmstrips[static_cast<size_t>(shadow.controlIndex)][static_cast<size_t>(q)],
                 filmstripFolder.getChildFile(shadowFilmstripFileName(shadow.controlIndex, q + 1))});

    if (!resourcesFolder.isDirectory())
        return skin;

    // PNG decoding dominates the first construction, and the files are independent: decode them
    // on a few threads, each writing only its own images.
    std::atomic<size_t> next{0};
    const auto decode = [&jobs, &next]
    {
        for (auto i = next++; i < jobs.size(); i = next++)
            if (jobs[i].file.existsAsFile())
                *jobs[i].target = juce::ImageFileFormat::loadFrom(jobs[i].file);
    };

    const auto threadCount = std::clamp(std::thread::hardware_concurrency(), 1u, maximumDecodeThreads);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threadCount; ++t)
        helpers.emplace_back(decode);
    decode();
    for (auto& helper : helpers)
        helper.join();

    return skin;
}

SkinImages SkinImages::loadShared(const juce::File& resourcesFolder)
{
    return SharedSkinCache::getInstance()->get(resourcesFolder);
}

void SkinImages::releaseUnusedShared()
{
    if (auto* cache = SharedSkinCache::getInstanceWithoutCreating())
        cache->releaseUnused();
}

juce::File findResourcesFolderFor(const juce::File& libraryFile)
{
    const auto libraryFolder = libraryFile.getParentDirectory();
    const auto aboveLibrary = libraryFolder.getParentDirectory().getChildFile(resourcesFolderName);
    if (aboveLibrary.isDirectory())
        return aboveLibrary;

    const auto besideLibrary = libraryFolder.getChildFile(resourcesFolderName);
    if (besideLibrary.isDirectory())
        return besideLibrary;

    return libraryFolder;
}
