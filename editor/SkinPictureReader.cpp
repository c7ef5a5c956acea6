#include "editor/SkinPictureReader.h"

#include <png.h>

namespace
{
// Text chunks, a colour profile and the like, beyond the pixels themselves.
constexpr juce::int64 metadataBytes = 1 << 20;
constexpr juce::int64 bytesPerPixelAt16Bits = 8;

// libpng's byte orders that match JUCE's pixel layouts on this platform.
constexpr png_uint_32 alphaFormat()
{
    using P = juce::PixelARGB;
    if constexpr (P::indexA == 3 && P::indexB == 0)
        return PNG_FORMAT_BGRA;
    else if constexpr (P::indexA == 3 && P::indexR == 0)
        return PNG_FORMAT_RGBA;
    else if constexpr (P::indexA == 0 && P::indexR == 1)
        return PNG_FORMAT_ARGB;
    else
        return PNG_FORMAT_ABGR;
}

constexpr png_uint_32 opaqueFormat()
{
    return juce::PixelRGB::indexR == 0 ? PNG_FORMAT_RGB : PNG_FORMAT_BGR;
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
        png.format = hasAlpha ? alphaFormat() : opaqueFormat();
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
