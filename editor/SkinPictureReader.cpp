#include "editor/SkinPictureReader.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
// Text chunks, a colour profile and the like, beyond the pixels themselves.
constexpr juce::int64 metadataBytes = 1 << 20;
constexpr juce::int64 bytesPerPixelAt16Bits = 8;

// libpng's byte orders that match JUCE's pixel layouts on this platform.
using ARGB = juce::PixelARGB;
constexpr png_uint_32 alphaFormat = ARGB::indexA == 3
                                        ? (ARGB::indexB == 0 ? PNG_FORMAT_BGRA : PNG_FORMAT_RGBA)
                                        : (ARGB::indexR == 1 ? PNG_FORMAT_ARGB : PNG_FORMAT_ABGR);
constexpr png_uint_32 opaqueFormat = juce::PixelRGB::indexR == 0 ? PNG_FORMAT_RGB : PNG_FORMAT_BGR;

constexpr std::size_t signatureBytes = 8, chunkHeaderBytes = 8, chunkCrcBytes = 4;

juce::uint32 readBigEndian(const juce::uint8* p) noexcept
{
    return (juce::uint32(p[0]) << 24) | (juce::uint32(p[1]) << 16) | (juce::uint32(p[2]) << 8) | p[3];
}

// libpng allocates what an ancillary chunk claims before reading it, and one claiming more than
// its limit is only a warning to it: a few bytes claiming gigabytes would be allocated for. So
// every chunk up to the end chunk must lie within the data; one that runs past it also says
// plainly that the file was cut short.
std::optional<juce::String> findChunkPastTheEnd(const juce::uint8* data, std::size_t size)
{
    const auto isLetter = [](juce::uint8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (std::size_t at = signatureBytes; at + chunkHeaderBytes <= size;)
    {
        const std::size_t length = readBigEndian(data + at);
        const auto* type = data + at + 4;
        if (length + chunkCrcBytes > size - at - chunkHeaderBytes)
            return "cut short: " +
                   (std::all_of(type, type + 4, isLetter)
                        ? "its " + juce::String::fromUTF8(reinterpret_cast<const char*>(type), 4) + " chunk"
                        : juce::String("a chunk")) +
                   " runs past the end";
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        at += chunkHeaderBytes + length + chunkCrcBytes;
    }
    return std::nullopt;
}

SkinPicture refused(const juce::String& reason)
{
    return {{}, reason};
}

juce::String pixelSize(png_uint_32 width, png_uint_32 height)
{
    return juce::String(static_cast<juce::int64>(width)) + " x " +
           juce::String(static_cast<juce::int64>(height));
}

juce::String libpngMessage(const png_image& png)
{
    return juce::String(png.message, sizeof(png.message));
}

// JUCE draws premultiplied pixels; libpng hands them over straight.
void premultiply(const juce::Image::BitmapData& pixels)
{
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* line = pixels.getLinePointer(y);
        for (int x = 0; x < pixels.width; ++x)
            reinterpret_cast<juce::PixelARGB*>(line + x * pixels.pixelStride)->premultiply();
    }
}

// Frees what libpng holds however decoding ends (freeing twice is harmless).
struct PngImage
{
    PngImage() { png.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&png); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    png_image png{};
};
} // namespace

juce::int64 largestSkinPictureFileBytes(juce::Point<int> largest) noexcept
{
    const juce::int64 rowBytes = 1 + bytesPerPixelAt16Bits * juce::jmax(0, largest.x);
    return juce::jmax(0, largest.y) * rowBytes + metadataBytes;
}

SkinPicture decodeSkinPicture(const void* data, std::size_t size, juce::Point<int> largest)
{
    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (size < signatureBytes || png_sig_cmp(bytes, 0, signatureBytes) != 0)
        return refused("not a readable PNG picture (no PNG signature)");
    if (const auto cutShort = findChunkPastTheEnd(bytes, size))
        return refused(*cutShort);

    PngImage decoder;
    auto& png = decoder.png;
    if (png_image_begin_read_from_memory(&png, data, size) == 0)
        return refused("not a readable PNG picture (" + libpngMessage(png) + ")");

    if (png.width > static_cast<png_uint_32>(juce::jmax(0, largest.x)) ||
        png.height > static_cast<png_uint_32>(juce::jmax(0, largest.y)))
        return refused(pixelSize(png.width, png.height) + " pixels, larger than the " +
                       pixelSize(static_cast<png_uint_32>(largest.x), static_cast<png_uint_32>(largest.y)) +
                       " of its art");

    const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    juce::Image image(hasAlpha ? juce::Image::ARGB : juce::Image::RGB, static_cast<int>(png.width),
                      static_cast<int>(png.height), false);
    {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        png.format = hasAlpha ? alphaFormat : opaqueFormat;
        if (png_image_finish_read(&png, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
            return refused("damaged PNG picture (" + libpngMessage(png) + ")");
        if (hasAlpha)
            premultiply(pixels);
    }
    return {image, {}};
}

SkinPicture readSkinPicture(const juce::File& file, juce::Point<int> largest)
{
    if (file.isDirectory())
        return refused("a folder, not a picture");
    if (!file.exists())
        return {};

    // Special files (a pipe, a device) report no size: they are never opened, so none can block.
    const auto size = file.getSize();
    if (size <= 0)
        return refused("empty, or not a plain file");
    if (size > largestSkinPictureFileBytes(largest))
        return refused(juce::String(size) + " bytes, more than a picture of its size takes");

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return refused("cannot be read (" + in.getStatus().getErrorMessage() + ")");
    juce::MemoryBlock bytes;
    if (in.readIntoMemoryBlock(bytes, static_cast<juce::pointer_sized_int>(size)) !=
        static_cast<size_t>(size))
        return refused("cannot be read whole");

    return decodeSkinPicture(bytes.getData(), bytes.getSize(), largest);
}
