#include "editor/SkinImages.h"

#include "editor/SkinPictureReader.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr float frameWidthFactor = 1.0f / static_cast<float>(framesPerQuarter);
constexpr float minimumGlowLevel = 0.001f;
constexpr unsigned maximumDecodeThreads = 8;
constexpr int cutBorder = 2; // empty pixels kept around a cut-out, beyond the filter's one
const juce::Rectangle<float> fullFrame{0.0f, 0.0f, 1.0f, 1.0f};

// The window pixels that a part (fractions) of a destination rectangle covers, rounded outwards.
juce::Rectangle<int> partOf(const juce::Rectangle<float>& dest, const juce::Rectangle<float>& part)
{
    return juce::Rectangle<float>(dest.getX() + part.getX() * dest.getWidth(),
                                  dest.getY() + part.getY() * dest.getHeight(),
                                  part.getWidth() * dest.getWidth(), part.getHeight() * dest.getHeight())
        .getSmallestIntegerContainer();
}

// A region of an image as an image of its own, row by row (no drawing involved).
juce::Image copyOf(const juce::Image& image, juce::Rectangle<int> region)
{
    if (region.isEmpty())
        return {};
    juce::Image copy(image.getFormat(), region.getWidth(), region.getHeight(), false,
                     juce::SoftwareImageType());
    const juce::Image::BitmapData from(image, region.getX(), region.getY(), region.getWidth(),
                                       region.getHeight());
    const juce::Image::BitmapData to(copy, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = static_cast<size_t>(region.getWidth() * from.pixelStride);
    for (int y = 0; y < region.getHeight(); ++y)
        std::memcpy(to.getLinePointer(y), from.getLinePointer(y), rowBytes);
    return copy;
}

// Two cut-outs show the same: the same place, size and pixels.
bool sameCut(const SkinImages::CutFrame& a, const SkinImages::CutFrame& b)
{
    if (a.position != b.position || a.visible != b.visible || a.pixels.getBounds() != b.pixels.getBounds() ||
        a.pixels.isValid() != b.pixels.isValid() || a.pixels.getFormat() != b.pixels.getFormat())
        return false;
    if (!a.pixels.isValid())
        return true;
    const juce::Image::BitmapData da(a.pixels, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b.pixels, juce::Image::BitmapData::readOnly);
    const auto rowBytes = static_cast<size_t>(da.width * da.pixelStride);
    for (int y = 0; y < da.height; ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), rowBytes) != 0)
            return false;
    return true;
}

// Neighbouring frames that look the same (a stepped control between its steps) share one picture.
void shareRepeatedFrames(SkinImages::CutFilmstrip& strip)
{
    for (size_t f = 1; f < strip.frames.size(); ++f)
        if (strip.isCut[f / framesPerQuarter] && strip.isCut[(f - 1) / framesPerQuarter] &&
            sameCut(strip.frames[f], strip.frames[f - 1]))
            strip.frames[f].pixels = strip.frames[f - 1].pixels;
}

// Each value rounded on its own, as the window rounds its layout.
juce::Rectangle<int> roundedRectangle(const juce::Rectangle<float>& r) noexcept
{
    return {juce::roundToInt(r.getX()), juce::roundToInt(r.getY()), juce::roundToInt(r.getWidth()),
            juce::roundToInt(r.getHeight())};
}

bool isVisibleIn(const juce::Rectangle<float>& dest, const juce::Rectangle<int>& clip) noexcept
{
    const auto rounded = roundedRectangle(dest);
    return !rounded.isEmpty() && !clip.isEmpty() && rounded.intersects(clip);
}

juce::Rectangle<float> scaled(const DesignRect& r, float sx, float sy) noexcept
{
    return {r.x * sx, r.y * sy, r.width * sx, r.height * sy};
}

// A filmstrip quarter holds 32 frames side by side.
juce::Point<int> quarterOf(juce::Point<int> frame) noexcept
{
    return {frame.x * framesPerQuarter, frame.y};
}

bool holdsAnyImage(const SkinImages& skin)
{
    if (skin.base.isValid() || skin.glow.isValid())
        return true;
    if (skin.cutFrames != nullptr)
        for (const auto* strips : {&skin.cutFrames->filmstrips, &skin.cutFrames->shadowFilmstrips})
            for (const auto& strip : *strips)
                for (const bool cut : strip.isCut)
                    if (cut)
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
    if (skin.cutFrames != nullptr)
        return skin.cutFrames.use_count() > 1;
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

    void addUser()
    {
        const std::scoped_lock lock(mutex);
        ++users;
    }

    void removeUser()
    {
        const std::scoped_lock lock(mutex);
        if (--users == 0)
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
    int users = 0;
};

JUCE_IMPLEMENT_SINGLETON(SharedSkinCache)
} // namespace

SkinImages::SkinImages(const SkinImages& other)
    : base(other.base)
    , glow(other.glow)
    , filmstrips(other.filmstrips)
    , shadowFilmstrips(other.shadowFilmstrips)
    , cutFrames(other.cutFrames)
{
}

SkinImages& SkinImages::operator=(const SkinImages& other)
{
    base = other.base;
    glow = other.glow;
    filmstrips = other.filmstrips;
    shadowFilmstrips = other.shadowFilmstrips;
    cutFrames = other.cutFrames;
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
    g.reduceClipRegion(roundedRectangle(dest));
    g.drawImageTransformed(image, transform, false);
}

void drawCutFrame(juce::Graphics& g, const SkinImages::CutFrame& frame, juce::Rectangle<float> dest)
{
    if (!frame.pixels.isValid() || frame.frameSize.x <= 0.0f || frame.frameSize.y <= 0.0f)
        return;

    const float scaleX = dest.getWidth() / frame.frameSize.x;
    const float scaleY = dest.getHeight() / frame.frameSize.y;
    const auto position = frame.position.toFloat();
    const juce::AffineTransform transform{scaleX, 0.0f,   dest.getX() + position.x * scaleX,
                                          0.0f,   scaleY, dest.getY() + position.y * scaleY};

    // Clipped to the frame's rectangle as a whole frame would be, and to its visible pixels.
    const auto visible = frame.visible.toFloat();
    const juce::Rectangle<float> part{visible.getX() / frame.frameSize.x, visible.getY() / frame.frameSize.y,
                                      visible.getWidth() / frame.frameSize.x,
                                      visible.getHeight() / frame.frameSize.y};
    const auto clip = roundedRectangle(dest).getIntersection(partOf(dest, part));
    if (clip.isEmpty())
        return;

    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(clip);
    g.drawImageTransformed(frame.pixels, transform, false);
}

bool cutQuarter(const juce::Image& quarter, int quarterIndex, SkinImages::CutFilmstrip& strip)
{
    if (!quarter.isValid() || quarter.getWidth() % framesPerQuarter != 0)
        return false;

    const int frameWidth = quarter.getWidth() / framesPerQuarter;
    const juce::Point<float> frameSize{static_cast<float>(frameWidth),
                                       static_cast<float>(quarter.getHeight())};
    for (int column = 0; column < framesPerQuarter; ++column)
    {
        const juce::Rectangle<int> frameArea{column * frameWidth, 0, frameWidth, quarter.getHeight()};
        auto& cut = strip.frames[static_cast<size_t>(quarterIndex * framesPerQuarter + column)];
        // A frame drawn small (0.4 at the smallest window) spans more than one of its pixels per
        // window pixel: the cut-out keeps enough empty border that the anti-aliased edge of the
        // drawn image never reaches a visible pixel.
        const auto visible = findVisiblePixels(quarter, frameArea);
        const auto kept =
            visible.isEmpty() ? visible : visible.expanded(cutBorder).getIntersection(frameArea);
        cut.frameSize = frameSize;
        cut.position = kept.getPosition() - frameArea.getPosition();
        cut.visible = visible - frameArea.getPosition();
        cut.pixels = copyOf(quarter, kept);
    }
    strip.isCut[static_cast<size_t>(quarterIndex)] = true;
    return true;
}

juce::Rectangle<int> findVisiblePixels(const juce::Image& image, juce::Rectangle<int> region)
{
    region = region.getIntersection(image.getBounds());
    if (region.isEmpty() || !image.hasAlphaChannel())
        return region;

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
    const int x0 = std::max(0, left - 1), x1 = std::min(region.getWidth(), right + 2);
    const int y0 = std::max(0, top - 1), y1 = std::min(region.getHeight(), bottom + 2);
    return {region.getX() + x0, region.getY() + y0, x1 - x0, y1 - y0};
}

juce::Rectangle<float> findVisiblePart(const juce::Image& image, juce::Rectangle<int> region)
{
    region = region.getIntersection(image.getBounds());
    const auto visible = findVisiblePixels(image, region);
    if (visible.isEmpty())
        return {};
    const float w = static_cast<float>(region.getWidth()), h = static_cast<float>(region.getHeight());
    return {static_cast<float>(visible.getX() - region.getX()) / w,
            static_cast<float>(visible.getY() - region.getY()) / h,
            static_cast<float>(visible.getWidth()) / w, static_cast<float>(visible.getHeight()) / h};
}

void SkinImages::drawControls(juce::Graphics& g, float sx, float sy) const
{
    const auto clip = g.getClipBounds();
    const auto drawFrame =
        [&](const Filmstrip& quarters, const CutFilmstrip* cut, int frame, juce::Rectangle<float> dest)
    {
        frame = juce::jlimit(0, numFilmstripFrames - 1, frame);
        if (cut != nullptr && cut->isCut[static_cast<size_t>(frame / framesPerQuarter)])
            drawCutFrame(g, cut->frames[static_cast<size_t>(frame)], dest);
        else
            drawFilmstripFrame(g, quarters, frame, dest);
    };

    for (const auto& shadow : shadowSpecs)
    {
        const auto dest = scaled(shadow.bounds, sx, sy);
        const auto index = static_cast<size_t>(shadow.controlIndex);
        if (isVisibleIn(dest, clip))
            drawFrame(shadowFilmstrips[index],
                      cutFrames != nullptr ? &cutFrames->shadowFilmstrips[index] : nullptr, frames[index],
                      dest);
    }

    const auto& specs = getControlSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto dest = scaled(specs[i].bounds, sx, sy);
        if (isVisibleIn(dest, clip))
            drawFrame(filmstrips[i], cutFrames != nullptr ? &cutFrames->filmstrips[i] : nullptr, frames[i],
                      dest);
    }
}

void SkinImages::drawGlow(juce::Graphics& g, float sx, float sy, float level) const
{
    if (!glow.isValid() || level <= minimumGlowLevel)
        return;

    const auto& r = glowDesignBounds;
    const juce::Graphics::ScopedSaveState saved(g);
    if (cutFrames != nullptr && cutFrames->glow != fullFrame)
        if (!g.reduceClipRegion(partOf(scaled(r, sx, sy), cutFrames->glow)))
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

    auto cut = std::make_shared<CutFrames>();
    struct Job
    {
        juce::Image* target;
        juce::File file;
        juce::Point<int> largest;      // the art's size: nothing larger is decoded
        CutFilmstrip* strip = nullptr; // filmstrip quarters only
        int quarter = 0;
        juce::int64 bytes = 0;
        juce::String refusal{};
    };
    std::vector<Job> jobs;
    jobs.reserve(2 + numControls * numQuarters + numShadows * numQuarters);

    const auto filmstripFolder = resourcesFolder.getChildFile(filmstripsFolderName);
    jobs.push_back({&skin.base, resourcesFolder.getChildFile(baseFileName), baseArtSize()});
    jobs.push_back({&skin.glow, resourcesFolder.getChildFile(glowFileName), glowArtSize()});
    for (int c = 0; c < numControls; ++c)
        for (int q = 0; q < numQuarters; ++q)
            jobs.push_back({&skin.filmstrips[static_cast<size_t>(c)][static_cast<size_t>(q)],
                            filmstripFolder.getChildFile(filmstripFileName(c, q + 1)),
                            filmstripQuarterArtSize(c), &cut->filmstrips[static_cast<size_t>(c)], q});
    for (const auto& shadow : shadowSpecs)
        for (int q = 0; q < numQuarters; ++q)
            jobs.push_back(
                {&skin.shadowFilmstrips[static_cast<size_t>(shadow.controlIndex)][static_cast<size_t>(q)],
                 filmstripFolder.getChildFile(shadowFilmstripFileName(shadow.controlIndex, q + 1)),
                 shadowQuarterArtSize(shadow.controlIndex),
                 &cut->shadowFilmstrips[static_cast<size_t>(shadow.controlIndex)], q});

    if (!resourcesFolder.isDirectory())
        return skin;

    // The largest files first, so that no thread is left with a big one at the end (each size read
    // once, not in every comparison). The jobs keep their order for the log.
    std::vector<Job*> order;
    for (auto& job : jobs)
    {
        job.bytes = job.file.getSize();
        order.push_back(&job);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Job* a, const Job* b) { return a->bytes > b->bytes; });

    // PNG decoding dominates the first window, and the files are independent: decode them on a few
    // threads, each writing only its own images and frames. A quarter lives whole only while its
    // frames are cut out of it.
    std::atomic<size_t> next{0};
    const auto decode = [&order, &next]
    {
        for (auto i = next++; i < order.size(); i = next++)
        {
            auto& job = *order[i];
            auto picture = readSkinPicture(job.file, job.largest);
            job.refusal = std::move(picture.refusal);
            if (job.strip == nullptr || !cutQuarter(picture.image, job.quarter, *job.strip))
                *job.target = std::move(picture.image);
        }
    };

    const auto threadCount = std::clamp(std::thread::hardware_concurrency(), 1u, maximumDecodeThreads);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threadCount; ++t)
        helpers.emplace_back(decode);
    decode();
    for (auto& helper : helpers)
        helper.join();

    // Written here, on one thread, so the lines never mix.
    for (const auto& job : jobs)
        if (job.refusal.isNotEmpty())
            juce::Logger::writeToLog("Vorrel: skin picture " + job.file.getFullPathName() +
                                     " left out: " + job.refusal);

    for (auto* strips : {&cut->filmstrips, &cut->shadowFilmstrips})
        for (auto& strip : *strips)
            shareRepeatedFrames(strip);
    if (skin.glow.isValid())
        cut->glow = findVisiblePart(skin.glow, skin.glow.getBounds());
    skin.cutFrames = std::move(cut);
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

SkinImages::SharedUse::SharedUse() noexcept
{
    SharedSkinCache::getInstance()->addUser();
}

SkinImages::SharedUse::~SharedUse()
{
    if (auto* cache = SharedSkinCache::getInstanceWithoutCreating())
        cache->removeUser();
}

juce::Point<int> artPixelSize(const juce::Rectangle<float>& area, float scale) noexcept
{
    return {juce::jmax(1, juce::roundToInt(area.getWidth() * scale)),
            juce::jmax(1, juce::roundToInt(area.getHeight() * scale))};
}

juce::Point<int> baseArtSize() noexcept
{
    return {backgroundPixelWidth, backgroundPixelHeight};
}

juce::Point<int> glowArtSize() noexcept
{
    return artPixelSize(glowDesignBounds.toRectangle(), glowArtScale);
}

juce::Point<int> filmstripQuarterArtSize(int controlIndex) noexcept
{
    return quarterOf(artPixelSize(getControlSpecs()[static_cast<size_t>(controlIndex)].bounds.toRectangle(),
                                  controlArtScale));
}

juce::Point<int> shadowQuarterArtSize(int controlIndex) noexcept
{
    const auto* shadow = findShadowSpec(controlIndex);
    return shadow != nullptr ? quarterOf(artPixelSize(shadow->bounds.toRectangle(), shadowArtScale))
                             : juce::Point<int>{};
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
