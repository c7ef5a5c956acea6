#pragma once

#include <array>

// The reverb's way down from a high host rate to the rate its core runs at, and back up: up to
// three halvings of the rate on the way in, as many doublings on the way out, on stereo frames
// interleaved (left, right). Each halving or doubling is a polyphase IIR half-band with two
// first-order all-pass sections per path.
//
// These stages need no sharp transition: the core's own half-band pair, which follows, passes only
// up to 0.275 of its input rate. A stage halving the rate R only has to reject what would fold
// onto that band, from R/2 - 0.275 x R/2 upwards; its design (an elliptic half-band of transition
// width 0.225) rejects everything from 0.3625 R up by at least 108 dB, at least as much as the core's
// pair rejects, and is flat to 1e-10 dB below 0.1375 R. The same design serves every stage: further
// out from the core the band to protect is narrower still.
class HalfBandStages
{
public:
    static constexpr int maxStages = 3;

    void setStages(int count) noexcept;
    int getStages() const noexcept { return stages; }
    void reset() noexcept;

    // Halves the rate `stages` times, in place: `frames` frames in, frames >> stages out at the
    // start of the same buffer. `frames` is a multiple of 2^stages.
    void decimate(float* interleaved, int frames) noexcept;

    // Doubles the rate `stages` times, from `frames` frames in `from`, passing them back and forth
    // between the two buffers (each with room for frames << stages); returns the one that holds the
    // result.
    float* interpolate(float* from, float* spare, int frames) noexcept;

private:
    struct alignas(16) Lanes
    {
        std::array<float, 4> values{};
    };
    // Per stage: the two sections' states, as (left path A, right path A, left path B, right path B).
    struct Stage
    {
        std::array<Lanes, 2> decimator{};
        // The previous input pair, (left x0, right x0, left x1, right x1): path B takes its x1.
        Lanes previous{};
        std::array<Lanes, 2> interpolator{};
    };

    int stages = 0;
    std::array<Stage, maxStages> stageStates{};
};
