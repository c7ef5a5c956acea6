#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// The skin's pictures are files beside the plug-in that an interrupted copy can cut short and
// anyone can replace. They are decoded with libpng's simplified reader, which catches its own
// errors inside libpng and returns them, so no error unwinds through our frames; a picture
// larger than its art is refused from its header, before anything is allocated for its pixels.

struct SkinPicture
{
    juce::Image image;    // null when the file is missing or refused
    juce::String refusal; // why a file that is there was not used; empty otherwise
};

// PNG data as a JUCE image: premultiplied ARGB when the picture has an alpha channel (or a
// transparent colour), RGB otherwise, as JUCE's own PNG reader makes them. Anything that is not
// a whole PNG of at most `largest` pixels each way is refused with the reason.
SkinPicture decodeSkinPicture(const void* data, std::size_t size, juce::Point<int> largest);

// One picture file. A missing file gives a null image and no refusal; a folder, an empty,
// oversized or unreadable file, or one that does not decode is refused.
SkinPicture readSkinPicture(const juce::File& file, juce::Point<int> largest);

// The most bytes a file may hold for a picture of at most `largest` pixels: its pixels stored
// uncompressed at 16 bits per channel, plus room for metadata such as a colour profile.
juce::int64 largestSkinPictureFileBytes(juce::Point<int> largest) noexcept;
