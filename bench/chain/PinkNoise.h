#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace chainbench
{
// Pink noise, each channel from its own seed, scaled to the given peak. Paul Kellett's refined
// filter of white noise: within 0.05 dB of a 1/f slope above 9.2 Hz at 44.1 kHz.
inline juce::AudioBuffer<float> pinkNoise(int channels, int frames, float peak)
{
    juce::AudioBuffer<float> noise(channels, frames);
    float largest = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        juce::Random random(1 + ch);
        float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        auto* out = noise.getWritePointer(ch);
        for (int i = 0; i < frames; ++i)
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            b0 = 0.99886f * b0 + white * 0.0555179f;
            b1 = 0.99332f * b1 + white * 0.0750759f;
            b2 = 0.96900f * b2 + white * 0.1538520f;
            b3 = 0.86650f * b3 + white * 0.3104856f;
            b4 = 0.55000f * b4 + white * 0.5329522f;
            b5 = -0.7616f * b5 - white * 0.0168980f;
            out[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362f;
            b6 = white * 0.115926f;
            largest = std::max(largest, std::abs(out[i]));
        }
    }
    noise.applyGain(peak / largest);
    return noise;
}
} // namespace chainbench
