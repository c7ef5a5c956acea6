#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// A delay line with linear interpolation between whole samples, push before pop. Sample for
// sample it computes exactly what juce::dsp::DelayLine<float, Linear> computes (the same ring
// length, positions, limits and interpolation formula), but wraps its positions with a compare
// instead of a division on every sample.
class LinearDelay
{
public:
    // As the JUCE line: room for maxDelay samples of delay (a ring of maxDelay + 1, at least 4).
    void setMaximumDelayInSamples(int maxDelay)
    {
        ringSize = std::max(4, maxDelay + 1);
        prepare(numChannels);
    }
    int getMaximumDelayInSamples() const noexcept { return ringSize - 1; }

    void prepare(int channels)
    {
        numChannels = std::max(0, channels);
        ring.assign(static_cast<std::size_t>(numChannels) * static_cast<std::size_t>(ringSize), 0.0f);
        positions.assign(static_cast<std::size_t>(numChannels), 0);
    }

    void reset() noexcept
    {
        std::fill(ring.begin(), ring.end(), 0.0f);
        std::fill(positions.begin(), positions.end(), 0);
    }

    void setDelay(float newDelay) noexcept
    {
        delay = std::clamp(newDelay, 0.0f, static_cast<float>(getMaximumDelayInSamples()));
        delayInt = static_cast<int>(std::floor(delay));
        delayFrac = delay - static_cast<float>(delayInt);
    }
    float getDelay() const noexcept { return delay; }

    void pushSample(int channel, float sample) noexcept
    {
        channelRing(channel)[positions[static_cast<std::size_t>(channel)]] = sample;
    }

    // The sample pushed `delay` samples ago (the one just pushed for a delay of 0); then the line
    // moves on by one sample.
    float popSample(int channel) noexcept
    {
        auto& position = positions[static_cast<std::size_t>(channel)];
        const float value = readAt(channelRing(channel), position);
        position = (position == 0 ? ringSize : position) - 1;
        return value;
    }

    // pushSample then popSample for each of n samples of one channel, in place; the position
    // stays in a register for the run.
    void processInPlace(int channel, float* samples, int n) noexcept
    {
        auto& stored = positions[static_cast<std::size_t>(channel)];
        float* data = channelRing(channel);
        int position = stored;
        for (int i = 0; i < n; ++i)
        {
            data[position] = samples[i];
            const float value = readAt(data, position);
            position = (position == 0 ? ringSize : position) - 1;
            samples[i] = value;
        }
        stored = position;
    }

    // The same, and into otherOutput what a second tap otherDelay samples behind reads (clamped to
    // the line's range): for a crossfade from one delay to another, each tap still.
    void processInPlace(int channel, float* samples, int n, float* otherOutput, float otherDelay) noexcept
    {
        auto& stored = positions[static_cast<std::size_t>(channel)];
        float* data = channelRing(channel);
        const float other = std::clamp(otherDelay, 0.0f, static_cast<float>(getMaximumDelayInSamples()));
        const auto otherWhole = static_cast<int>(other);
        const float otherFraction = other - static_cast<float>(otherWhole);
        int position = stored;
        for (int i = 0; i < n; ++i)
        {
            data[position] = samples[i];
            const float value = readAt(data, position);
            otherOutput[i] = readAt(data, position, otherWhole, otherFraction);
            position = (position == 0 ? ringSize : position) - 1;
            samples[i] = value;
        }
        stored = position;
    }

private:
    // The linear interpolation between the samples `delay` and `delay` + 1 behind the write
    // position, wrapping at the end of the ring.
    float readAt(const float* data, int position) const noexcept
    {
        return readAt(data, position, delayInt, delayFrac);
    }
    float readAt(const float* data, int position, int whole, float fraction) const noexcept
    {
        int index1 = position + whole;
        int index2 = index1 + 1;
        if (index2 >= ringSize)
        {
            index1 -= index1 >= ringSize ? ringSize : 0;
            index2 -= ringSize;
        }
        const float value1 = data[index1];
        const float value2 = data[index2];
        return value1 + fraction * (value2 - value1);
    }

    float* channelRing(int channel) noexcept
    {
        return ring.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(ringSize);
    }

    int ringSize = 4;
    int numChannels = 0;
    std::vector<float> ring;
    std::vector<int> positions;
    float delay = 0.0f;
    int delayInt = 0;
    float delayFrac = 0.0f;
};
