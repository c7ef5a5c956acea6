#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// A rise from 0 at position 0 to 1 at length along a raised cosine, whose slope is zero at both
// ends.
inline float raisedCosine(int position, int length) noexcept
{
    return 0.5f - 0.5f * std::cos(juce::MathConstants<float>::pi * static_cast<float>(position) /
                                  static_cast<float>(length));
}

// One sample of a crossfade: the new side by its share, the old side by the rest.
inline float blendByShare(float share, float newSide, float oldSide) noexcept
{
    return share * newSide + (1.0f - share) * oldSide;
}

// A setting that changes the structure (a number of filter stages, a band, a delay tap) moves by a
// crossfade from the old configuration to the new one: the new side's share rises from 0 to 1 along
// a raised cosine, so the two shares always sum to one and their slopes start and end at zero. A
// change that arrives during a crossfade waits for its end (the setting is offered again every
// block), so the old side is always one whole configuration. A lead-in holds the new side's share
// at 0 for a while first, for a new side that needs time to fill its filters.
template <typename T> class CrossfadedSetting
{
public:
    void prepare(double sampleRate, double seconds) noexcept
    {
        length = std::max(1, static_cast<int>(std::lround(sampleRate * seconds)));
        position = length;
        snap = true;
    }
    void snapToNextTarget() noexcept { snap = true; }
    void setLeadIn(int samples) noexcept { leadIn = std::max(0, samples); }

    // Offers the wanted value; true when a crossfade from getPrevious() to getCurrent() starts.
    bool setTarget(T wanted) noexcept
    {
        latest = wanted;
        if (snap)
        {
            current = previous = wanted;
            position = length;
            snap = false;
            return false;
        }
        if (isFading() || wanted == current)
            return false;
        previous = current;
        current = wanted;
        position = -leadIn;
        return true;
    }

    bool isFading() const noexcept { return position < length; }
    // Fading, or with a change waiting for the crossfade to end.
    bool isMoving() const noexcept { return isFading() || !(latest == current); }
    T getCurrent() const noexcept { return current; }
    T getPrevious() const noexcept { return previous; }

    // The new side's shares for the next n samples (1 once the crossfade is over).
    void fill(float* newShare, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            if (position < length)
                ++position;
            newShare[i] = raisedCosine(std::max(position, 0), length);
        }
    }

private:
    T current{}, previous{}, latest{};
    int length = 1, position = 1, leadIn = 0;
    bool snap = true;
};
