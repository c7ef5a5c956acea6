#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <limits>

// Where a render's tail ends. After the input the effect keeps sounding (the reverb, the waves
// band); the tail goes on until its output has stayed below the quiet level for the quiet time, and
// never past its limit. A fixed tail is one that never turns quiet early.
namespace render
{
inline constexpr double quietLevelDb = -96.0;
inline constexpr double quietSeconds = 0.5;
inline constexpr double longestFollowedTailSeconds = 60.0;

class TailFollower
{
public:
    static constexpr juce::int64 never = std::numeric_limits<juce::int64>::max();

    // `quietSamples` of output below `quietLevel` end the tail (`never`: only the limit does).
    TailFollower(juce::int64 limitSamples, juce::int64 quietSamples, float quietLevel) noexcept
        : limit(std::max<juce::int64>(limitSamples, 0))
        , quietNeeded(quietSamples)
        , threshold(quietLevel)
    {
    }

    static TailFollower fixed(juce::int64 samples) noexcept { return {samples, never, 0.0f}; }

    // Takes the next `count` frames of tail output, from frame `start` of `block` on, and returns how
    // many of them belong to the tail: all, or fewer once it has ended.
    int take(const juce::AudioBuffer<float>& block, int start, int count) noexcept
    {
        int taken = 0;
        while (taken < count && !finished())
        {
            bool loud = false;
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                loud = loud || std::abs(block.getSample(ch, start + taken)) >= threshold;
            quietRun = loud ? 0 : quietRun + 1;
            ++length;
            ++taken;
        }
        return taken;
    }

    bool finished() const noexcept { return length >= limit || endedQuietly(); }
    bool endedQuietly() const noexcept { return quietNeeded != never && quietRun >= quietNeeded; }
    juce::int64 samples() const noexcept { return length; }
    juce::int64 limitSamples() const noexcept { return limit; }

private:
    juce::int64 limit, quietNeeded;
    float threshold;
    juce::int64 length = 0, quietRun = 0;
};
} // namespace render
