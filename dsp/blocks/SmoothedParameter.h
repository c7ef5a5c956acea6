#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A parameter value that moves to each new target over a fixed time, sample by sample, and lands
// exactly on it. At rest its value is the target itself, so arithmetic on it is that of the plain
// value. After prepare, or snapToNextTarget, the next target is taken at once: nothing was playing.
template <typename Smoothing = juce::ValueSmoothingTypes::Linear> class SmoothedParameter
{
public:
    void prepare(double sampleRate, double seconds) noexcept
    {
        value.reset(sampleRate, seconds);
        snap = true;
    }
    void snapToNextTarget() noexcept { snap = true; }

    void setTarget(float target) noexcept
    {
        if (snap)
            value.setCurrentAndTargetValue(target);
        else
            value.setTargetValue(target);
        snap = false;
    }

    bool isMoving() const noexcept { return value.isSmoothing(); }
    float getTarget() const noexcept { return value.getTargetValue(); }

    float next() noexcept { return value.getNextValue(); }
    // The values of the next n samples.
    void fill(float* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = value.getNextValue();
    }
    // The value n samples on.
    float skip(int n) noexcept { return value.skip(n); }

private:
    juce::SmoothedValue<float, Smoothing> value;
    bool snap = true;
};

// Levels and shares move in a straight line, frequencies by equal ratios.
using LinearParameter = SmoothedParameter<juce::ValueSmoothingTypes::Linear>;
using RatioParameter = SmoothedParameter<juce::ValueSmoothingTypes::Multiplicative>;
