#include "dsp/waves/WavesSpread.h"

#include "dsp/blocks/TptSection.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float highPassCutoff = 120.0f;
constexpr double maximumSeconds = 0.02;
constexpr int delayHeadroomSamples = 4;
constexpr float threshold = 0.01f;
} // namespace

void WavesSpread::prepare(double rate, int maximumBlockSize, int numChannels)
{
    sampleRate = rate;
    TptSection section;
    section.cutoff = highPassCutoff;
    const float g = TptSection::gFor(highPassCutoff, sampleRate);
    highPass = TptStateSpace::highPass(g, section.hFor(g), section.R2);
    highPassPairs = TptStateSpacePairs(highPass);

    delay.setMaximumDelayInSamples(delayHeadroomSamples +
                                   static_cast<int>(std::floor(maximumSeconds * sampleRate)));
    delay.prepare(numChannels);
    echo.assign(static_cast<std::size_t>(std::max(1, maximumBlockSize)), 0.0f);
    reset();
}

void WavesSpread::reset() noexcept
{
    state1 = state2 = 0.0;
    delay.reset();
}

void WavesSpread::process(float* left, float* right, int numSamples, float spread) noexcept
{
    if (!(spread > threshold))
        return;

    const float l = std::clamp(spread * 0.01f * 0.5f, 0.0f, 0.5f);
    const auto delaySamples = static_cast<float>((static_cast<double>(l) * 0.013 + 0.002) * sampleRate);
    delay.setDelay(std::clamp(delaySamples, 0.0f, static_cast<float>(delay.getMaximumDelayInSamples())));
    const float k = 1.0f - l * l;

    // The high-passed mid of the block, then its delay in one run, then the mix.
    float* e = echo.data();
    const auto mid = [&](int i) { return static_cast<double>((left[i] + right[i]) * 0.5f); };
    int i = 0;
    for (; i + 2 <= numSamples; i += 2)
    {
        double y0 = 0.0, y1 = 0.0;
        highPassPairs.step(state1, state2, mid(i), mid(i + 1), y0, y1);
        e[i] = static_cast<float>(y0);
        e[i + 1] = static_cast<float>(y1);
    }
    if (i < numSamples)
        e[i] = static_cast<float>(highPass.step(state1, state2, mid(i)));
    delay.processInPlace(0, e, numSamples);
    for (i = 0; i < numSamples; ++i)
    {
        const float value = e[i];
        left[i] = left[i] * k + value * l;
        right[i] = right[i] * k - value * l;
    }
}
