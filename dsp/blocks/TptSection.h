#pragma once

#include "dsp/blocks/ChannelStates.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// The design of a 2-pole TPT state-variable filter with exactly the arithmetic of
// juce::dsp::StateVariableTPTFilter<float>, but with its coefficients handed in and its states
// kept by the caller: sections that share a cutoff share one tan per sample, and a per-sample loop
// can keep the states in registers.
struct TptSection
{
    static constexpr float butterworthResonance = 0.70710677f;
    static constexpr float butterworthR2 = static_cast<float>(1.0 / butterworthResonance);

    float cutoff = 1000.0f;
    float resonance = butterworthResonance;
    float R2 = butterworthR2;

    void setResonance(float newResonance) noexcept
    {
        resonance = newResonance;
        R2 = static_cast<float>(1.0 / resonance);
    }

    // Cutoffs stay between 20 Hz and 0.49 of the rate.
    static constexpr float minimumCutoff = 20.0f;
    static constexpr double cutoffLimitRatio = 0.49;
    static float upperCutoff(double rate) noexcept { return static_cast<float>(rate * cutoffLimitRatio); }
    static float limitCutoff(float frequency, float upper) noexcept
    {
        return frequency < minimumCutoff ? minimumCutoff : std::min(frequency, upper);
    }

    // g = tan(pi f / rate) and h = 1 / (1 + R2 g + g^2), as the JUCE filter forms them.
    static float gFor(float frequency, double rate) noexcept
    {
        return static_cast<float>(std::tan(juce::MathConstants<double>::pi * frequency / rate));
    }
    float hFor(float g) const noexcept { return static_cast<float>(1.0 / (1.0 + R2 * g + g * g)); }

    struct Outputs
    {
        float highPass, bandPass, lowPass;
    };
    // One sample on the state pair (s1, s2); gR2 = g + R2.
    static Outputs step(float& s1, float& s2, float x, float g, float gR2, float h) noexcept
    {
        const float yHP = h * (x - s1 * gR2 - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return {yHP, yBP, yLP};
    }
    // The same, returning the low-pass output and setting the band-pass output.
    static float tick(float& s1, float& s2, float x, float g, float gR2, float h, float& bandPass) noexcept
    {
        const auto y = step(s1, s2, x, g, gR2, h);
        bandPass = y.bandPass;
        return y.lowPass;
    }
};

// A section's two states for every channel.
struct TptStates
{
    PerChannel<float> s1{}, s2{};

    void clear() noexcept
    {
        s1.fill(0.0f);
        s2.fill(0.0f);
    }
};
