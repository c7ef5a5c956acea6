#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

// A delay line of whole samples that moves a block at a time: each piece of the block is copied
// into the ring, then the delayed piece is copied out (push before pop, so a delay of 0 passes
// the signal through). For whole delays it gives what the linear-interpolating line (and JUCE's)
// gives, whose interpolation fraction is then 0. The ring holds one piece more than the maximum
// delay, so that writing a piece never overwrites samples the piece still has to read.
class WholeSampleDelay
{
public:
    // As the linear line: room for maxDelay samples of delay, at least 3.
    void setMaximumDelayInSamples(int maxDelay)
    {
        maximumDelay = std::max(minimumMaximumDelay, maxDelay);
        prepare(numChannels);
    }
    int getMaximumDelayInSamples() const noexcept { return maximumDelay; }

    void prepare(int channels)
    {
        numChannels = std::max(0, channels);
        ringSize = maximumDelay + 1 + pieceLength;
        ring.assign(static_cast<std::size_t>(numChannels) * static_cast<std::size_t>(ringSize), 0.0f);
        positions.assign(static_cast<std::size_t>(numChannels), 0);
    }

    void reset() noexcept
    {
        std::fill(ring.begin(), ring.end(), 0.0f);
        std::fill(positions.begin(), positions.end(), 0);
    }

    void setDelay(int samples) noexcept { delay = std::clamp(samples, 0, maximumDelay); }
    int getDelay() const noexcept { return delay; }

    // output[i] = the input `delay` samples before input[i], for n samples of one channel; output
    // may be the input itself.
    void process(int channel, const float* input, float* output, int n) noexcept
    {
        processTaps(channel, input, output, n, nullptr, 0);
    }

    // The same, and into otherOutput the input otherDelay samples before: a second tap, for a
    // crossfade from one delay to another.
    void process(int channel, const float* input, float* output, int n, float* otherOutput,
                 int otherDelay) noexcept
    {
        processTaps(channel, input, output, n, otherOutput, std::clamp(otherDelay, 0, maximumDelay));
    }

private:
    static constexpr int minimumMaximumDelay = 3;

    void processTaps(int channel, const float* input, float* output, int n, float* otherOutput,
                     int otherDelay) noexcept
    {
        float* data = ring.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(ringSize);
        int& position = positions[static_cast<std::size_t>(channel)];
        const auto readFrom = [&](int behind)
        { return position >= behind ? position - behind : position - behind + ringSize; };
        for (int done = 0; done < n;)
        {
            const int piece = std::min(pieceLength, n - done);
            copyIn(data, position, input + done, piece);
            copyOut(data, readFrom(delay), output + done, piece);
            if (otherOutput != nullptr)
                copyOut(data, readFrom(otherDelay), otherOutput + done, piece);
            position = (position + piece) % ringSize;
            done += piece;
        }
    }
    static constexpr int pieceLength = 256;

    void copyIn(float* data, int at, const float* source, int count) const noexcept
    {
        const int first = std::min(count, ringSize - at);
        std::memcpy(data + at, source, static_cast<std::size_t>(first) * sizeof(float));
        std::memcpy(data, source + first, static_cast<std::size_t>(count - first) * sizeof(float));
    }
    void copyOut(const float* data, int at, float* destination, int count) const noexcept
    {
        const int first = std::min(count, ringSize - at);
        std::memcpy(destination, data + at, static_cast<std::size_t>(first) * sizeof(float));
        std::memcpy(destination + first, data, static_cast<std::size_t>(count - first) * sizeof(float));
    }

    int maximumDelay = minimumMaximumDelay;
    int ringSize = minimumMaximumDelay + 1 + pieceLength;
    int numChannels = 0;
    std::vector<float> ring;
    std::vector<int> positions;
    int delay = 0;
};
