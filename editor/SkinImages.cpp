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
const juce::Rectangle<float> fullFrame{0.0f, 0.0f, 1.0f, 1.0f};

// The window pixels that a part (fractions) of a destination rectangle covers, rounded outwards.
juce::Rectangle<int> partOf(const juce::Rectangle<float>& dest, const juce::Rectangle<float>& part)
{
    return juce::Rectangle<float>(dest.getX() + part.getX() * dest.getWidth(),
                                  dest.getY() + part.getY() * dest.getHeight(),
                                  part.getWidth() * dest.getWidth(), part.getHeight() * dest.getHeight())
        .getSmallestIntegerContainer();
}

juce::Rectangle<float> partFor(const SkinImages::VisibleParts::PerFrame& parts, int frame)
{
    return parts[static_cast<size_t>(juce::jlimit(0, numFilmstripFrames - 1, frame))];
}

// The visible part of every frame of one quarter image.
void findVisibleFrameParts(const juce::Image& quarter, int quarterIndex,
                           SkinImages::VisibleParts::PerFrame& parts)
{
    if (!quarter.isValid())
        return;
    const int frameWidth = quarter.getWidth() / framesPerQuarter;
    for (int column = 0; column < framesPerQuarter; ++column)
    {
        auto& part = parts[static_cast<size_t>(quarterIndex * framesPerQuarter + column)];
        // Frames of a width that is not a whole number of pixels are drawn whole.
        part = frameWidth * framesPerQuarter == quarter.getWidth()
                   ? findVisiblePart(quarter, {column * frameWidth, 0, frameWidth, quarter.getHeight()})
                   : fullFrame;
    }
}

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
    , visibleParts(other.visibleParts)
{
}

SkinImages& SkinImages::operator=(const SkinImages& other)
{
    base = other.base;
    glow = other.glow;
    filmstrips = other.filmstrips;
    shadowFilmstrips = other.shadowFilmstrips;
    visibleParts = other.visibleParts;
    return *this;
}

void drawFilmstripFrame(juce::Graphics& g, const SkinImages::Filmstrip& quarters, int frame,
                        juce::Rectangle<float> dest, juce::Rectangle<float> visiblePart)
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

    juce::Rectangle<int> clip{juce::roundToInt(dest.getX()), juce::roundToInt(dest.getY()),
                              juce::roundToInt(dest.getWidth()), juce::roundToInt(dest.getHeight())};
    if (visiblePart != fullFrame)
        clip = clip.getIntersection(partOf(dest, visiblePart));
    if (clip.isEmpty())
        return;

    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(clip);
    g.drawImageTransformed(image, transform, false);
}

juce::Rectangle<float> findVisiblePart(const juce::Image& image, juce::Rectangle<int> region)
{
    region = region.getIntersection(image.getBounds());
    if (region.isEmpty())
        return {};
    if (!image.hasAlphaChannel())
        return fullFrame;

    const juce::Image::BitmapData data(image, region.getX(), region.getY(), region.getWidth(),
                                       region.getHeight());
    const int alphaOffset = image.isARGB() ? juce::PixelARGB::indexA : 0;
    int left = region.getWidth(), right = -1, top = region.getHeight(), bottom = -1;
    for (int y = 0; y < region.getHeight(); ++y)
    {
        const auto* line = data.getLinePointer(y) + alphaOffset;
        for (int x = 0; x < region.getWidth(); ++x)
            if (line[x * data.pixelStride] != 0)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
    }
    if (right < 0)
        return {};

    // One more pixel each side: the resampling filter reaches that far.
    const float w = static_cast<float>(region.getWidth()), h = static_cast<float>(region.getHeight());
    const auto x0 = static_cast<float>(std::max(0, left - 1)),
               x1 = static_cast<float>(std::min(region.getWidth(), right + 2));
    const auto y0 = static_cast<float>(std::max(0, top - 1)),
               y1 = static_cast<float>(std::min(region.getHeight(), bottom + 2));
    return {x0 / w, y0 / h, (x1 - x0) / w, (y1 - y0) / h};
}

void SkinImages::drawControls(juce::Graphics& g, float sx, float sy) const
{
    const auto clip = g.getClipBounds();

    for (const auto& shadow : shadowSpecs)
    {
        const auto dest = scaled(shadow.bounds, sx, sy);
        const auto index = static_cast<size_t>(shadow.controlIndex);
        if (isVisibleIn(dest, clip))
            drawFilmstripFrame(g, shadowFilmstrips[index], frames[index], dest,
                               visibleParts != nullptr
                                   ? partFor(visibleParts->shadowFilmstrips[index], frames[index])
                                   : fullFrame);
    }

    const auto& specs = getControlSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto dest = scaled(specs[i].bounds, sx, sy);
        if (isVisibleIn(dest, clip))
            drawFilmstripFrame(g, filmstrips[i], frames[i], dest,
                               visibleParts != nullptr ? partFor(visibleParts->filmstrips[i], frames[i])
                                                       : fullFrame);
    }
}

void SkinImages::drawGlow(juce::Graphics& g, float sx, float sy, float level) const
{
    if (!glow.isValid() || level <= minimumGlowLevel)
        return;

    const auto& r = glowDesignBounds;
    const juce::Graphics::ScopedSaveState saved(g);
    if (visibleParts != nullptr && visibleParts->glow != fullFrame)
        if (!g.reduceClipRegion(partOf(scaled(r, sx, sy), visibleParts->glow)))
            return;
    g.setOpacity(juce::jlimit(0.0f, 1.0f, level));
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

    auto parts = std::make_shared<VisibleParts>();
    struct Job
    {
        juce::Image* target;
        juce::File file;
        VisibleParts::PerFrame* parts = nullptr; // filmstrip quarters only
        int quarter = 0;
    };
    std::vector<Job> jobs;
    jobs.reserve(2 + numControls * numQuarters + numShadows * numQuarters);

    const auto filmstripFolder = resourcesFolder.getChildFile(filmstripsFolderName);
    jobs.push_back({&skin.base, resourcesFolder.getChildFile(baseFileName)});
    jobs.push_back({&skin.glow, resourcesFolder.getChildFile(glowFileName)});
    for (int c = 0; c < numControls; ++c)
        for (int q = 0; q < numQuarters; ++q)
            jobs.push_back({&skin.filmstrips[static_cast<size_t>(c)][static_cast<size_t>(q)],
                            filmstripFolder.getChildFile(filmstripFileName(c, q + 1)),
                            &parts->filmstrips[static_cast<size_t>(c)], q});
    for (const auto& shadow : shadowSpecs)
        for (int q = 0; q < numQuarters; ++q)
            jobs.push_back(
                {&skin.shadowFilmstrips[static_cast<size_t>(shadow.controlIndex)][static_cast<size_t>(q)],
                 filmstripFolder.getChildFile(shadowFilmstripFileName(shadow.controlIndex, q + 1)),
                 &parts->shadowFilmstrips[static_cast<size_t>(shadow.controlIndex)], q});

    if (!resourcesFolder.isDirectory())
        return skin;

    // PNG decoding dominates the first construction, and the files are independent: decode them
    // on a few threads, each writing only its own images.
    std::atomic<size_t> next{0};
    const auto decode = [&jobs, &next]
    {
        for (auto i = next++; i < jobs.size(); i = next++)
        {
            auto& job = jobs[i];
            if (job.file.existsAsFile())
                *job.target = juce::ImageFileFormat::loadFrom(job.file);
            if (job.parts != nullptr)
                findVisibleFrameParts(*job.target, job.quarter, *job.parts);
        }
    };

    const auto threadCount = std::clamp(std::thread::hardware_concurrency(), 1u, maximumDecodeThreads);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threadCount; ++t)
        helpers.emplace_back(decode);
    decode();
    for (auto& helper : helpers)
        helper.join();

    if (skin.glow.isValid())
        parts->glow = findVisiblePart(skin.glow, skin.glow.getBounds());
    skin.visibleParts = std::move(parts);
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
