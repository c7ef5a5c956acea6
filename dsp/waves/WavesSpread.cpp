/*
 * Widens a stereo pair in place with a delayed, high-passed copy of its mid, added on the left and
 * taken off on the right so that it cancels in a mono sum. For a block with spread, process sets
 * the targets, highPassMid fills the echo buffer, the delay runs over that buffer, and the result
 * is mixed in. prepare must run first, and no block may exceed its maximumBlockSize, which sizes
 * the buffers.
 */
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
// A new spread arrives in this time, its echo's tap crossfading in a shorter one; after rest at no
// spread the mid fades in.
constexpr double spreadSeconds = 0.03;
constexpr double tapCrossfadeSeconds = 0.015;
constexpr double fadeInSeconds = 0.005;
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
    spread.prepare(sampleRate, spreadSeconds);
    delayTap.prepare(sampleRate, tapCrossfadeSeconds);
    fadeInLength = std::max(1, static_cast<int>(std::lround(fadeInSeconds * sampleRate)));
    const auto blockLength = static_cast<std::size_t>(std::max(1, maximumBlockSize));
    for (auto* buffer : {&echo, &oldEcho, &tapShares})
        buffer->assign(blockLength, 0.0f);
    reset();
}

void WavesSpread::reset() noexcept
{
    state1 = state2 = 0.0;
    delay.reset();
    spread.snapToNextTarget();
    delayTap.snapToNextTarget();
    idle = false;
    fadeInSamples = 0;
}

// At 100 percent the echo's share is 0.5 and the sides keep 0.75.
WavesSpread::Mix WavesSpread::mixOf(float spreadPercent) noexcept
{
    const float l = std::clamp(spreadPercent * 0.01f * 0.5f, 0.0f, 0.5f);
    return {l, 1.0f - l * l};
}

float WavesSpread::delayOf(float echoShare) const noexcept
{
    // A share of 0.5 gives 0.0085 s, which is 408 samples at 48 kHz.
    const auto samples = static_cast<float>((static_cast<double>(echoShare) * 0.013 + 0.002) * sampleRate);
    return std::clamp(samples, 0.0f, static_cast<float>(delay.getMaximumDelayInSamples()));
}

void WavesSpread::process(float* left, float* right, int numSamples, float spreadPercent) noexcept
{
    spread.setTarget(spreadPercent);
    // The tap follows the target, not the moving spread, so a new spread means one crossfade
    // rather than a new delay per sample.
    delayTap.setTarget(delayOf(mixOf(spread.getTarget()).echo));
    // Rest waits for both moves to end, so a turn to 0 fades out first. The threshold is in
    // percent: at 0.01 the echo's share is just 0.00005.
    if (!spread.isMoving() && !delayTap.isFading() && !(spread.getTarget() > threshold))
    {
        idle = true;
        return;
    }
    // Coming back from rest at no spread, the echo starts from silence rather than from what the
    // line held when it stopped, and the mid fades in, so the high-pass meets no step.
    if (idle)
    {
        state1 = state2 = 0.0;
        delay.reset();
        fadeInSamples = fadeInLength;
        idle = false;
    }
    delay.setDelay(delayTap.getCurrent());

    if (fadeInSamples > 0)
        highPassMid<true>(left, right, numSamples);
    else
        highPassMid<false>(left, right, numSamples);
    float* e = echo.data();
    if (delayTap.isFading())
    {
        delayTap.fill(tapShares.data(), numSamples);
        delay.processInPlace(0, e, numSamples, oldEcho.data(), delayTap.getPrevious());
        for (int i = 0; i < numSamples; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            e[i] = blendByShare(tapShares[k], e[i], oldEcho[k]);
        }
    }
    else
        delay.processInPlace(0, e, numSamples);

    spread.forEach(numSamples,
                   [&](int i, float percent)
                   {
                       const auto [l, k] = mixOf(percent);
                       const float value = e[i];
                       // With k 0.75, l 0.5, both sides at 0.8 and an echo of 0.4, left becomes
                       // 0.8 and right 0.4; their sum, 1.2, is 0.75 of the old 1.6.
                       left[i] = left[i] * k + value * l;
                       right[i] = right[i] * k - value * l;
                   });
}

template <bool FadeIn>
void WavesSpread::highPassMid(const float* left, const float* right, int numSamples) noexcept
{
    float* e = echo.data();
    const auto mid = [&](int i)
    {
        const float m = (left[i] + right[i]) * 0.5f;
        if constexpr (FadeIn)
        {
            // With a length of 240 and 100 samples left, i = 0 gives 140, i = 99 gives 239, and
            // later samples stay at 240.
            const int done = fadeInLength - std::max(0, fadeInSamples - i);
            return static_cast<double>(m * raisedCosine(done, fadeInLength));
        }
        else
            return static_cast<double>(m);
    };
    // A block of 5 takes two pairs, then one single step; both forms share coefficients and state,
    // so the filter runs on unbroken.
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
    // Counted down only after the loop, as mid needs the count from the block's start.
    if constexpr (FadeIn)
        fadeInSamples = std::max(0, fadeInSamples - numSamples);
}
