#include "dsp/depth/DepthLfo.h"

#include "dsp/blocks/VectorMaths.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
}

float DepthLfo::value(int shape, float phase, float heldRandomValue) noexcept
{
    switch (shape)
    {
        case 0:
            return std::sin(phase * twoPi);
        case 1:
            return std::abs(phase - 0.5f) * 4.0f - 1.0f;
        case 2:
            return phase * 2.0f - 1.0f;
        case 3:
            return phase < 0.5f ? 1.0f : -1.0f;
        default:
            return heldRandomValue;
    }
}

void DepthLfo::sineInPlace(float* values, int n) noexcept
{
    vectormaths::sine(values, values, n);
}
