#pragma once

// A burst of noise that is the same sound at every sample rate: sines at random phases every 20 Hz
// from 20 Hz to 10 kHz, with raised-cosine ends of 2 ms, at about the rms of uniform noise from
// -0.5 to 0.5. Each seed gives other phases. Feeding it to a processor at two rates compares the
// processor, not two draws of noise.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace testing_support
{
inline std::vector<float> multisineBurst(double sampleRate, double seconds, int seed)
{
    constexpr double spacingHz = 20.0, topHz = 10000.0, fadeSeconds = 0.002, level = 0.29;
    const int length = static_cast<int>(std::lround(seconds * sampleRate));
    const int fade = std::max(1, static_cast<int>(std::lround(fadeSeconds * sampleRate)));
    const int sines = static_cast<int>(topHz / spacingHz);
    std::vector<double> sum(static_cast<std::size_t>(length), 0.0);
    juce::Random random(seed);
    for (int k = 1; k <= sines; ++k)
    {
        const double step = 2.0 * std::numbers::pi * k * spacingHz / sampleRate;
        const double phase = 2.0 * std::numbers::pi * random.nextDouble();
        for (int i = 0; i < length; ++i)
            sum[static_cast<std::size_t>(i)] += std::sin(phase + step * i);
    }
    const double gain = level / std::sqrt(0.5 * sines);
    std::vector<float> out(sum.size());
    for (int i = 0; i < length; ++i)
    {
        const int edge = std::min(i, length - 1 - i);
        const double window = edge < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade) : 1.0;
        out[static_cast<std::size_t>(i)] = static_cast<float>(gain * window * sum[static_cast<std::size_t>(i)]);
    }
    return out;
}
} // namespace testing_support
