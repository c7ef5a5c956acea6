// Bytes in place of a skin picture, into the decoder the window's pictures come through. Whatever
// they hold, the decoder returns: a picture no larger than its art, with premultiplied pixels, or
// no picture and a reason.

#include "FuzzSupport.h"

#include "editor/SkinPictureReader.h"

namespace
{
// Small enough that a header declaring more is refused early and a decoded one is cheap to check.
const juce::Point<int> art{96, 64};

bool isPremultiplied(const juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*>(pixels.getPixelPointer(x, y));
            const auto alpha = p->getAlpha();
            if (p->getRed() > alpha || p->getGreen() > alpha || p->getBlue() > alpha)
                return false;
        }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::startJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto result = decodeSkinPicture(data, size, art);
    if (!result.image.isValid())
    {
        fuzzing::require(result.refusal.isNotEmpty(), "a picture left out says why");
        return 0;
    }
    fuzzing::require(result.refusal.isEmpty(), "a decoded picture carries no refusal");
    fuzzing::require(result.image.getWidth() <= art.x && result.image.getHeight() <= art.y,
                     "no picture is larger than its art");
    fuzzing::require(!result.image.hasAlphaChannel() || isPremultiplied(result.image),
                     "a picture with alpha is premultiplied, as JUCE draws it");
    return 0;
}
