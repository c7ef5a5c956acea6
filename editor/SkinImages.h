#pragma once

#include <juce_graphics/juce_graphics.h>

// Placeholder: the skin arrives with the editor work.
struct SkinImages
{
    juce::Image base, glow;
};
