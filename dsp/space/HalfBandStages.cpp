#include "dsp/space/HalfBandStages.h"

#include "dsp/space/AllPassLanes.h"

#include <algorithm>
#include <utility>

namespace
{
// The elliptic half-band of transition width 0.225 with four coefficients, alternately to each path.
constexpr std::array<float, 2> pathACoefficients{0.0456299892f, 0.408605451f};
constexpr std::array<float, 2> pathBCoefficients{0.18104742f, 0.755630735f};

using CheapHalfBand = allpasslanes::HalfBand<2>;
} // namespace

void HalfBandStages::setStages(int count) noexcept
{
    stages = std::clamp(count, 0, maxStages);
}

void HalfBandStages::reset() noexcept
{
    stageStates = {};
}

void HalfBandStages::decimate(float* interleaved, int frames) noexcept
{
    const CheapHalfBand halfBand(pathACoefficients, pathBCoefficients);
    const __m128 half = _mm_set1_ps(0.5f);
    for (int s = 0; s < stages; ++s, frames /= 2)
    {
        auto& stage = stageStates[static_cast<std::size_t>(s)];
        __m128 states[2] = {_mm_load_ps(stage.decimator[0].values.data()),
                            _mm_load_ps(stage.decimator[1].values.data())};
        __m128 previous = _mm_load_ps(stage.previous.values.data());
        // Frame j of the output overwrites floats 2j, 2j + 1, which pair j has already been read from.
        for (int j = 0; j < frames / 2; ++j)
        {
            const __m128 pair = _mm_loadu_ps(interleaved + 4 * j);
            // Path A takes this pair's x0, path B the previous pair's x1.
            const __m128 paths =
                halfBand.run(_mm_shuffle_ps(pair, previous, _MM_SHUFFLE(3, 2, 1, 0)), states);
            previous = pair;
            _mm_storel_pi(reinterpret_cast<__m64*>(interleaved + 2 * j),
                          _mm_mul_ps(half, _mm_add_ps(paths, _mm_movehl_ps(paths, paths))));
        }
        _mm_store_ps(stage.decimator[0].values.data(), states[0]);
        _mm_store_ps(stage.decimator[1].values.data(), states[1]);
        _mm_store_ps(stage.previous.values.data(), previous);
    }
}

float* HalfBandStages::interpolate(float* from, float* spare, int frames) noexcept
{
    const CheapHalfBand halfBand(pathACoefficients, pathBCoefficients);
    // The stage next to the core first, then outwards.
    for (int s = stages - 1; s >= 0; --s, frames *= 2)
    {
        auto& stage = stageStates[static_cast<std::size_t>(s)];
        __m128 states[2] = {_mm_load_ps(stage.interpolator[0].values.data()),
                            _mm_load_ps(stage.interpolator[1].values.data())};
        // Path A gives the first of the two frames, path B the second, both from the same input.
        for (int j = 0; j < frames; ++j)
        {
            const __m128 frame = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(from + 2 * j)));
            _mm_storeu_ps(spare + 4 * j, halfBand.run(_mm_movelh_ps(frame, frame), states));
        }
        _mm_store_ps(stage.interpolator[0].values.data(), states[0]);
        _mm_store_ps(stage.interpolator[1].values.data(), states[1]);
        std::swap(from, spare);
    }
    return from;
}
