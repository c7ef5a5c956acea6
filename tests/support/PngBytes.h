#pragma once

// PNG data with one fault each, made from a real picture, for the tests of the skin's decoding:
// what an interrupted copy, a flipped bit or a hostile file puts where a picture should be.
// Header-only and JUCE-only, so the unit tests and the test hosts (which never link the product)
// share it.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstring>
#include <optional>

namespace pngbytes
{
constexpr std::size_t signatureBytes = 8;
constexpr std::size_t chunkHeaderBytes = 8; // length, type
constexpr std::size_t crcBytes = 4;

inline juce::MemoryBlock encode(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

inline juce::uint32 crc32(const juce::uint8* data, std::size_t size) noexcept
{
    juce::uint32 crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline juce::uint32 readBigEndian(const juce::uint8* p) noexcept
{
    return (juce::uint32(p[0]) << 24) | (juce::uint32(p[1]) << 16) | (juce::uint32(p[2]) << 8) | p[3];
}

inline void writeBigEndian(juce::uint8* p, juce::uint32 value) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<juce::uint8>(value >> (24 - 8 * i));
}

inline juce::uint8* bytesOf(juce::MemoryBlock& block) noexcept
{
    return static_cast<juce::uint8*>(block.getData());
}

// Where the first chunk of a type starts (its length field).
inline std::optional<std::size_t> findChunk(const juce::MemoryBlock& png, const char* type)
{
    const auto* bytes = static_cast<const juce::uint8*>(png.getData());
    for (std::size_t at = signatureBytes; at + chunkHeaderBytes <= png.getSize();)
    {
        if (std::memcmp(bytes + at + 4, type, 4) == 0)
            return at;
        at += chunkHeaderBytes + readBigEndian(bytes + at) + crcBytes;
    }
    return std::nullopt;
}

// The size the header declares; {0, 0} without one.
inline juce::Point<int> declaredSize(const juce::MemoryBlock& png)
{
    const auto header = findChunk(png, "IHDR");
    if (!header || *header + chunkHeaderBytes + 8 > png.getSize())
        return {};
    const auto* bytes = static_cast<const juce::uint8*>(png.getData()) + *header + chunkHeaderBytes;
    return {static_cast<int>(readBigEndian(bytes)), static_cast<int>(readBigEndian(bytes + 4))};
}

// A header declaring another size, its check sum made right again: a valid PNG whose data then
// ends early or runs long.
inline juce::MemoryBlock withDeclaredSize(juce::MemoryBlock png, juce::uint32 width, juce::uint32 height)
{
    if (const auto header = findChunk(png, "IHDR"))
    {
        auto* chunk = bytesOf(png) + *header;
        const auto length = readBigEndian(chunk);
        writeBigEndian(chunk + chunkHeaderBytes, width);
        writeBigEndian(chunk + chunkHeaderBytes + 4, height);
        writeBigEndian(chunk + chunkHeaderBytes + length, crc32(chunk + 4, 4 + length));
    }
    return png;
}

// The first image data chunk's check sum changed, as one flipped bit in a copy would.
inline juce::MemoryBlock withBadCrc(juce::MemoryBlock png)
{
    if (const auto data = findChunk(png, "IDAT"))
    {
        auto* chunk = bytesOf(png) + *data;
        chunk[chunkHeaderBytes + readBigEndian(chunk)] ^= 0x10;
    }
    return png;
}

inline juce::MemoryBlock cutShort(const juce::MemoryBlock& png, std::size_t bytes)
{
    return {png.getData(), juce::jmin(bytes, png.getSize())};
}

inline juce::MemoryBlock garbage(std::size_t bytes, juce::int64 seed)
{
    juce::MemoryBlock block(bytes);
    juce::Random random(seed);
    for (std::size_t i = 0; i < bytes; ++i)
        bytesOf(block)[i] = static_cast<juce::uint8>(random.nextInt(256));
    return block;
}

// A picture with something in every pixel (so its data does not compress to nothing).
inline juce::Image noisyPicture(int width, int height, bool withAlpha, juce::int64 seed)
{
    juce::Image image(withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true,
                      juce::SoftwareImageType());
    juce::Random random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<juce::uint8>(random.nextInt(256)),
                                          static_cast<juce::uint8>(random.nextInt(256)),
                                          static_cast<juce::uint8>(random.nextInt(256)),
                                          static_cast<juce::uint8>(withAlpha ? random.nextInt(256) : 255)));
    return image;
}
} // namespace pngbytes
