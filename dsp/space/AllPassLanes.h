#pragma once

// The first-order all-pass sections of the reverb's polyphase half-bands, on the four lanes of an
// SSE2 register: (left path A, right path A, left path B, right path B).

#include <array>
#include <cstddef>

#include <emmintrin.h>

namespace allpasslanes
{
// A section with coefficient c maps u to c s' + s, with s' = u - c s the next state.
inline __m128 section(__m128 input, __m128 coefficient, __m128& state) noexcept
{
    const __m128 next = _mm_sub_ps(input, _mm_mul_ps(coefficient, state));
    const __m128 output = _mm_add_ps(_mm_mul_ps(coefficient, next), state);
    state = next;
    return output;
}

// Sections in series, path A's coefficients in the low lanes and path B's in the high ones.
template <std::size_t Sections> struct HalfBand
{
    __m128 coefficients[Sections];

    HalfBand(const std::array<float, Sections>& pathA, const std::array<float, Sections>& pathB) noexcept
    {
        for (std::size_t k = 0; k < Sections; ++k)
            coefficients[k] = _mm_set_ps(pathB[k], pathB[k], pathA[k], pathA[k]);
    }

    __m128 run(__m128 input, __m128 (&states)[Sections]) const noexcept
    {
        for (std::size_t k = 0; k < Sections; ++k)
            input = section(input, coefficients[k], states[k]);
        return input;
    }
};
} // namespace allpasslanes
