#include "dsp/depth/DepthLfo.h"

#include "dsp/blocks/VectorMaths.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// A new shape takes over in this time: long enough that the cutoff's jump leaves no click, short
// enough that the sweep follows the switch at once.
constexpr double shapeCrossfadeSeconds = 0.015;
} // namespace

void DepthLfo::prepare(double sampleRate) noexcept
{
    shape.prepare(sampleRate, shapeCrossfadeSeconds);
    reset();
}

float DepthLfo::value(int shapeIndex, float phase, float heldRandomValue) noexcept
{
    switch (shapeIndex)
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
