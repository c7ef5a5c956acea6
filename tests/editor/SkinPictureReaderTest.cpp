/*
 * Follows skin pictures from bytes to a loaded skin: decoding a PNG in memory, opening a file,
 * loading a skin folder and sharing a loaded set. Test pictures are noise encoded by pngbytes or
 * libpng, damaged in a known way where a refusal is wanted, then handed to the loader directly or
 * through a scratch folder. The decoder and the file reader answer with an image or a refusal
 * text. The loading tests instead count the lines written to JUCE's process-wide log, so a
 * LogCapture has to be alive before the load it watches. The shipped skin in the source tree
 * serves as real input and is checked for its sizes.
 */
#include "editor/SkinPictureReader.h"
#include "editor/SkinImages.h"
#include "support/PngBytes.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace
{
using testing_support::ScratchFolder;

// The path is fixed at compile time, so the source tree must still be there when the tests run.
// Building the path reads nothing from disk; a missing folder shows only once a test loads a file
// from it.
const juce::File shippedSkin = juce::File(VORREL_SOURCE_DIR).getChildFile("skin");

// The result of the load is not passed on. A shipped file that cannot be read is caught in the
// decoding test by its check on the number of bytes.
juce::MemoryBlock fileBytes(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

// Two images hold the same pixels in the same format, byte for byte.
::testing::AssertionResult samePixels(const juce::Image& a, const juce::Image& b)
{
    // This has to come first: the loop below takes height, width and pixel stride from the first
    // image alone and would read beyond a smaller second one.
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return ::testing::AssertionFailure() << "format or size differs";
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    // Rows are compared one at a time because a line may end in padding that holds no pixels. At a
    // pixel stride of 3, a row of 37 pixels is 111 bytes, whatever the distance to the next line.
    for (int y = 0; y < da.height; ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y),
                        static_cast<size_t>(da.width * da.pixelStride)) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
}

// PNG kinds JUCE's writer never makes (grey, grey with alpha, a palette with transparency),
// written with libpng's simplified writer.
juce::MemoryBlock writeWithLibpng(png_uint_32 format, int width, int height, juce::int64 seed)
{
    // The braces zero the struct. libpng wants its opaque pointer null at the start and checks the
    // version field before it does anything else.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;

    // A palette of eight greys at four levels of transparency.
    const bool palette = (format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    // Eight greys times four alpha levels.
    constexpr int paletteEntries = 32;
    std::vector<juce::uint8> colourmap;
    if (palette)
    {
        image.colormap_entries = paletteEntries;
        // The size macro reads both the format and colormap_entries, so those are set before it.
        // With RGBA entries it gives 32 * 4 = 128 bytes; the loop below steps by 4 and so fits
        // only a four-channel map.
        colourmap.resize(PNG_IMAGE_COLORMAP_SIZE(image));
        for (size_t entry = 0; entry < paletteEntries; ++entry)
        {
            auto* c = colourmap.data() + entry * 4;
            // Entry 13 gets grey 13 / 4 * 36 = 108 and alpha 13 % 4 * 85 = 85. The last entry, 31,
            // gets 252 and 255, so both products stay within a byte.
            c[0] = c[1] = c[2] = static_cast<juce::uint8>((entry / 4) * 36);
            c[3] = static_cast<juce::uint8>((entry % 4) * 85);
        }
    }

    // A palette picture has one index byte a pixel, 19 * 7 = 133 bytes; grey with alpha has two
    // bytes a pixel, 266. Rows are packed without padding, which matches the row stride of 0
    // passed to the writer.
    std::vector<juce::uint8> pixels(PNG_IMAGE_SIZE(image));
    juce::Random random(seed);
    // Palette pixels are indices and must stay below 32, or they would point outside the map. The
    // other kinds use the whole byte range. The seed is given, so a failing picture comes out the
    // same on the next run.
    for (auto& p : pixels)
        p = static_cast<juce::uint8>(random.nextInt(palette ? paletteEntries : 256));

    const auto* map = palette ? colourmap.data() : nullptr;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out how many bytes the PNG needs. The second call
    // writes them and puts the number written back into size, to which the block is then trimmed.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map);
    juce::MemoryBlock out(size);
    png_image_write_to_memory(&image, out.getData(), &size, 0, pixels.data(), 0, map);
    out.setSize(size);
    return out;
}

TEST(SkinPictureDecoding, GivesThePixelsJucesOwnReaderGives)
{
    // 16384 by 16384, far above the hand-made pictures, so that the size limit plays no part in
    // this comparison.
    const auto large = juce::Point<int>(1 << 14, 1 << 14);
    const std::vector<std::pair<juce::String, juce::MemoryBlock>> cases{
        {"straight alpha", pngbytes::encode(pngbytes::noisyPicture(37, 11, true, 1))},
        {"opaque", pngbytes::encode(pngbytes::noisyPicture(37, 11, false, 2))},
        {"grey", writeWithLibpng(PNG_FORMAT_GRAY, 19, 7, 3)},
        {"grey with alpha", writeWithLibpng(PNG_FORMAT_GA, 19, 7, 4)},
        {"palette with transparency", writeWithLibpng(PNG_FORMAT_RGBA_COLORMAP, 19, 7, 5)},
        {baseFileName, fileBytes(shippedSkin.getChildFile(baseFileName))},
        {glowFileName, fileBytes(shippedSkin.getChildFile(glowFileName))},
        {"a filmstrip quarter",
         fileBytes(shippedSkin.getChildFile(filmstripsFolderName).getChildFile(filmstripFileName(5, 3)))},
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE(name);
        // Eight bytes is the length of the PNG signature. An unreadable shipped file leaves an
        // empty block and stops the test here.
        ASSERT_GT(bytes.getSize(), 8u);
        const auto decoded = decodeSkinPicture(bytes.getData(), bytes.getSize(), large);
        EXPECT_TRUE(decoded.refusal.isEmpty()) << decoded.refusal;
        // JUCE's own loader decodes the same bytes a second time. The comparison covers the format
        // too, so a picture with the right colours in another pixel format still fails.
        const auto reference = juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
        ASSERT_TRUE(reference.isValid());
        EXPECT_TRUE(samePixels(decoded.image, reference));
    }
}

// A text chunk's header put before the pixels, claiming more bytes than the whole file holds.
juce::MemoryBlock withTextChunkClaiming(const juce::MemoryBlock& png, juce::uint32 claimed)
{
    // The file is split at the offset found for IDAT: the part before it, then eight new bytes,
    // then the rest unchanged. No text and no check sum follow the new header, so a reader that
    // believed its length would take the pixel chunks for text.
    const auto pixels = pngbytes::findChunk(png, "IDAT");
    juce::MemoryBlock result(png.getData(), *pixels);
    // A chunk starts with its length, big-endian, followed by its four-letter type.
    juce::uint8 header[8]{};
    pngbytes::writeBigEndian(header, claimed);
    std::memcpy(header + 4, "tEXt", 4);
    result.append(header, sizeof(header));
    result.append(static_cast<const char*>(png.getData()) + *pixels, png.getSize() - *pixels);
    return result;
}

TEST(SkinPictureDecoding, RefusesAnythingButAWholePictureWithinItsArtsSize)
{
    const juce::Point<int> art{64, 4};
    const auto picture = pngbytes::encode(pngbytes::noisyPicture(art.x, art.y, true, 7));
    const auto size = picture.getSize();
    // The signature takes 8 bytes and the IHDR chunk 25, so byte 33 ends the header. With more
    // than 200 bytes, a cut at half the size falls well beyond it.
    ASSERT_GT(size, 200u);

    // A cut at 8 leaves no chunk and a cut at 20 ends inside IHDR. The sizes close in on the limit
    // from both sides: 65 x 4 and 64 x 5 are refused, while 64 x 4 and the smaller 3 x 2 are
    // decoded.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        // Where a picture has two faults, this fixes which one is reported. The one declaring
        // 60000 x 60000 also lacks data, yet must be refused for its size, before room is made for
        // pixels that would take 14.4 GB at four bytes each.
        const char* reason; // a word of the refusal; nullptr: decoded
        juce::Point<int> decoded;
    } cases[] = {
        {"no bytes", {}, "not a readable PNG", {}},
        {"the signature only", pngbytes::cutShort(picture, 8), "not a readable PNG", {}},
        {"cut inside the header", pngbytes::cutShort(picture, 20), "cut short: its IHDR chunk", {}},
        {"cut inside the pixels", pngbytes::cutShort(picture, size / 2), "cut short: its IDAT chunk", {}},
        {"a text chunk claiming 1.9 GB of a few bytes",
         withTextChunkClaiming(picture, 0x73504c54u),
         "cut short: its tEXt chunk",
         {}},
        {"a bad check sum", pngbytes::withBadCrc(picture), "CRC", {}},
        {"garbage", pngbytes::garbage(size, 8), "not a readable PNG", {}},
        {"60000 x 60000 declared, data ending early",
         pngbytes::withDeclaredSize(picture, 60000, 60000),
         "larger than the 64 x 4 of its art",
         {}},
        {"a whole picture one pixel wider than its art",
         pngbytes::encode(pngbytes::noisyPicture(art.x + 1, art.y, true, 9)),
         "larger than",
         {}},
        {"a whole picture one pixel taller than its art",
         pngbytes::encode(pngbytes::noisyPicture(art.x, art.y + 1, false, 10)),
         "larger than",
         {}},
        {"exactly its art's size", picture, nullptr, art},
        {"smaller than its art", pngbytes::encode(pngbytes::noisyPicture(3, 2, false, 11)), nullptr, {3, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = decodeSkinPicture(c.bytes.getData(), c.bytes.getSize(), art);
        if (c.reason == nullptr)
        {
            EXPECT_TRUE(result.refusal.isEmpty()) << result.refusal;
            // An image's bounds start at 0, 0, so the bottom right corner is its width and height.
            EXPECT_EQ(result.image.getBounds().getBottomRight(), c.decoded);
        }
        else
        {
            // A refusal comes without an image, so a caller that looks only at isValid() treats
            // the picture as absent.
            EXPECT_FALSE(result.image.isValid());
            EXPECT_TRUE(result.refusal.contains(c.reason)) << result.refusal;
        }
    }
}

// There are three outcomes: a good file gives an image, a refused one gives a reason, and a
// missing one gives neither, which lets a caller pass over it in silence.
TEST(SkinPictureFiles, OnlyRegularFilesOfAPlausibleSizeAreOpened)
{
    const juce::Point<int> art{64, 4};
    const auto picture = pngbytes::encode(pngbytes::noisyPicture(art.x, art.y, true, 12));
    ScratchFolder scratch;

    const struct
    {
        const char* name;
        // Puts the thing under test at the given path and tells whether that worked. The loop
        // asserts on it, since a setup that failed could pass for a missing file.
        std::function<bool(const juce::File&)> make;
        // The named pipe shares its reason with the file of no bytes.
        const char* reason; // nullptr: no refusal
        bool decoded;
    } cases[] = {
        {"missing", [](const juce::File&) { return true; }, nullptr, false},
        {"a folder", [](const juce::File& f) { return f.createDirectory().wasOk(); }, "folder", false},
        {"empty", [](const juce::File& f) { return f.create().wasOk(); }, "empty", false},
        // Never read: a sparse file is enough.
        {"larger than any picture of its size",
         [&](const juce::File& f)
         {
             std::error_code error;
             // The file must exist before it can be resized. The comma operator runs the resize
             // first and then yields !error; the new length is one byte above the limit.
             return f.create().wasOk() &&
                    (std::filesystem::resize_file(
                         f.getFullPathName().toStdString(),
                         static_cast<std::uintmax_t>(largestSkinPictureFileBytes(art) + 1), error),
                     !error);
         },
         "bytes, more than", false},
        // Opening a pipe for reading would wait for a writer for ever.
        {"a named pipe",
         [](const juce::File& f) { return mkfifo(f.getFullPathName().toRawUTF8(), 0600) == 0; }, "empty",
         false},
        {"a picture",
         [&](const juce::File& f) { return f.replaceWithData(picture.getData(), picture.getSize()); },
         nullptr, true},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh name for each case, so that a folder or pipe left by one is not in the way of
        // the next.
        const auto file = scratch.root.getChildFile("picture" + juce::String(n++) + ".png");
        ASSERT_TRUE(c.make(file));
        const auto result = readSkinPicture(file, art);
        EXPECT_EQ(result.image.isValid(), c.decoded);
        if (c.reason == nullptr)
            EXPECT_TRUE(result.refusal.isEmpty()) << result.refusal;
        else
            EXPECT_TRUE(result.refusal.contains(c.reason)) << result.refusal;
    }
}

// Keeps every line JUCE's log is given while it lives.
struct LogCapture : juce::Logger
{
    // JUCE keeps only a plain pointer to the current logger, hence the reset in the destructor.
    // That reset sets null and not the former logger, so only one capture can be in use at a time.
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }

    juce::StringArray lines;
};

// A whole skin of tiny pictures: every file the loader looks for, each a valid PNG.
void writeTinySkin(const juce::File& folder)
{
    // A failed ASSERT leaves this lambda only: the failure is recorded and the remaining files are
    // still written.
    const auto write = [](const juce::File& file, bool alpha, int width, int height)
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        // The seed comes from the file's path, which gives the pictures different noise.
        const auto bytes = pngbytes::encode(pngbytes::noisyPicture(width, height, alpha, file.hashCode64()));
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    };
    write(folder.getChildFile(baseFileName), false, 16, 9);
    write(folder.getChildFile(glowFileName), true, 8, 4);
    const auto strips = folder.getChildFile(filmstripsFolderName);
    // File names count quarters from 1, while the arrays in SkinImages count from 0: quarter 1 is
    // isCut[0]. Shadow strips are written only for controls that have a shadow spec. Widths are
    // multiples of framesPerQuarter, so a strip divides into whole frames.
    for (int c = 0; c < numControls; ++c)
        for (int q = 1; q <= numQuarters; ++q)
        {
            write(strips.getChildFile(filmstripFileName(c, q)), true, 2 * framesPerQuarter, 2);
            if (findShadowSpec(c) != nullptr)
                write(strips.getChildFile(shadowFilmstripFileName(c, q)), true, framesPerQuarter, 1);
        }
}

// Which images and cut quarters a set holds.
std::vector<bool> presence(const SkinImages& skin)
{
    // The order is fixed: base, glow, then for each control and quarter the strip, its cut, the
    // shadow strip and its cut. Two results can therefore be compared position by position.
    std::vector<bool> held{skin.base.isValid(), skin.glow.isValid()};
    for (size_t c = 0; c < static_cast<size_t>(numControls); ++c)
        for (size_t q = 0; q < static_cast<size_t>(numQuarters); ++q)
            for (const auto& [strips, cuts] :
                 {std::pair{&skin.filmstrips, &skin.cutFrames->filmstrips},
                  std::pair{&skin.shadowFilmstrips, &skin.cutFrames->shadowFilmstrips}})
            {
                held.push_back((*strips)[c][q].isValid());
                held.push_back((*cuts)[c].isCut[q]);
            }
    return held;
}

// Loads the folder twice, first with the damaged files in place and then with them deleted, and
// expects both sets to hold the same pictures.
TEST(SkinLoading, ARefusedPictureIsLeftOutAsAMissingOneWithOneLogLine)
{
    ScratchFolder scratch;
    writeTinySkin(scratch.root);
    const auto strips = scratch.root.getChildFile(filmstripsFolderName);
    // Takes the valid bytes before the file is overwritten, so that the damage is the only thing
    // wrong with it.
    const auto original = [](const juce::File& f) { return fileBytes(f); };

    // One fault of each kind, and one file simply missing.
    const std::map<juce::String, std::function<void(const juce::File&)>> damaged{
        {baseFileName,
         [&](const juce::File& f)
         {
             // Byte 60 lies beyond the 33 bytes of signature and IHDR, so the header is whole and
             // the fault is in what follows.
             const auto bytes = pngbytes::cutShort(original(f), 60);
             f.replaceWithData(bytes.getData(), bytes.getSize());
         }},
        {glowFileName,
         [](const juce::File& f)
         {
             const auto bytes = pngbytes::garbage(300, 13);
             f.replaceWithData(bytes.getData(), bytes.getSize());
         }},
        {juce::String(filmstripsFolderName) + "/" + filmstripFileName(5, 1),
         [](const juce::File& f)
         {
             // The file has to go first, as a folder cannot be made under a name already taken.
             f.deleteFile();
             f.createDirectory();
         }},
        {juce::String(filmstripsFolderName) + "/" + filmstripFileName(6, 2),
         [&](const juce::File& f)
         {
             const auto bytes = pngbytes::withBadCrc(original(f));
             f.replaceWithData(bytes.getData(), bytes.getSize());
         }},
        {juce::String(filmstripsFolderName) + "/" + filmstripFileName(16, 3),
         [&](const juce::File& f)
         {
             const auto bytes = pngbytes::withDeclaredSize(original(f), 60000, 60000);
             f.replaceWithData(bytes.getData(), bytes.getSize());
         }},
        {juce::String(filmstripsFolderName) + "/" + shadowFilmstripFileName(0, 4),
         [](const juce::File& f) { f.replaceWithText({}); }},
    };
    for (const auto& [path, damage] : damaged)
        damage(scratch.root.getChildFile(path));
    // Kept out of the map, whose size is the number of log lines expected below. This file is
    // absent in both loads and must not be logged in either.
    ASSERT_TRUE(strips.getChildFile(filmstripFileName(10, 1)).deleteFile());

    LogCapture log;
    const auto withRefused = SkinImages::loadFrom(scratch.root);
    // Copied before the clear, which makes room to see what the second load logs.
    const auto logged = log.lines;
    log.lines.clear();

    // Recursive because one of these paths is now a folder.
    for (const auto& [path, damage] : damaged)
        ASSERT_TRUE(scratch.root.getChildFile(path).deleteRecursively());
    const auto withMissing = SkinImages::loadFrom(scratch.root);

    EXPECT_EQ(presence(withRefused), presence(withMissing));
    EXPECT_FALSE(withRefused.base.isValid());
    // A strip nobody touched, in its first quarter. Without this check, two loads that both came
    // back with nothing would compare equal.
    EXPECT_TRUE(withRefused.cutFrames->filmstrips[7].isCut[0]);

    // One line per refused file, none for the missing one or for what loaded.
    EXPECT_EQ(logged.size(), static_cast<int>(damaged.size())) << logged.joinIntoString("\n");
    for (const auto& [path, damage] : damaged)
    {
        // The keys are relative paths, which juce::File's usual constructor does not accept. Only
        // the last part is looked for in the log.
        const auto name = juce::File::createFileWithoutCheckingPath(path).getFileName();
        int lines = 0;
        for (const auto& line : logged)
            lines += line.contains(name) && line.contains("left out") ? 1 : 0;
        EXPECT_EQ(lines, 1) << name;
    }
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.joinIntoString("\n");
}

TEST(SkinLoading, SharedSetsLiveWhileAnyInstanceDoes)
{
    ScratchFolder scratch;
    writeTinySkin(scratch.root);
    // A refused file logs a line each time the folder is decoded.
    ASSERT_TRUE(scratch.root.getChildFile(baseFileName).replaceWithText("not a picture"));

    LogCapture log;
    // Counts decodes by their log lines: one refused file in the folder means one line for a
    // decode and none for a set already held. The returned set is dropped at once, so only a
    // SharedUse can keep it.
    const auto decodes = [&]
    {
        const auto before = log.lines.size();
        SkinImages::loadShared(scratch.root);
        return log.lines.size() - before;
    };
    {
        const SkinImages::SharedUse first;
        EXPECT_EQ(decodes(), 1);
        {
            const SkinImages::SharedUse second;
            // No window holds the set now; it stays for the instances.
            EXPECT_EQ(decodes(), 0);
        }
        // The end of the second use must not release the set while the first is alive.
        EXPECT_EQ(decodes(), 0);
    }
    // The last instance took the set with it.
    EXPECT_EQ(decodes(), 1);
}

// The decoder accepts pictures smaller than their art, so a shipped one that is too small would
// load without a word. Here the size declared in the file must be equal.
TEST(SkinShippedFiles, EveryPictureIsExactlyTheSizeItsArtIsMadeAt)
{
    const auto expectSize = [](const juce::File& file, juce::Point<int> art)
    { EXPECT_EQ(pngbytes::declaredSize(fileBytes(file)), art) << file.getFileName(); };

    expectSize(shippedSkin.getChildFile(baseFileName), baseArtSize());
    expectSize(shippedSkin.getChildFile(glowFileName), glowArtSize());
    const auto strips = shippedSkin.getChildFile(filmstripsFolderName);
    for (int c = 0; c < numControls; ++c)
        for (int q = 1; q <= numQuarters; ++q)
        {
            expectSize(strips.getChildFile(filmstripFileName(c, q)), filmstripQuarterArtSize(c));
            if (findShadowSpec(c) != nullptr)
                expectSize(strips.getChildFile(shadowFilmstripFileName(c, q)), shadowQuarterArtSize(c));
        }
}
} // namespace
