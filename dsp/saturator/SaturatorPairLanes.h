#pragma once

// The pair operations both builds of the saturator's loops share (SSE2 instructions, encoded as
// AVX in the AVX2 build), as a base of each build's lane policy: L is that policy, declared in an
// unnamed namespace, so every build keeps its own copy of these functions.
#include <emmintrin.h>

namespace saturatorkernels
{
template <typename L> struct PairLanes
{
    using Pair = __m128d;

    static Pair pair(double lane0, double lane1) noexcept { return _mm_set_pd(lane1, lane0); }
    static Pair loadPair(const double* p) noexcept { return _mm_load_pd(p); }
    static Pair loadBoth(const double* lane0, const double* lane1) noexcept
    {
        return _mm_loadh_pd(_mm_load_sd(lane0), lane1);
    }
    static void storePair(double* p, Pair v) noexcept { _mm_store_pd(p, v); }
    static void storeLane0(double* p, Pair v) noexcept { _mm_store_sd(p, v); }
    static double lane0(Pair v) noexcept { return _mm_cvtsd_f64(v); }
    static double lane1(Pair v) noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    static Pair upper(Pair v) noexcept { return _mm_unpackhi_pd(v, v); }
    static Pair merge(Pair lane0From, Pair lane1From) noexcept { return _mm_move_sd(lane1From, lane0From); }
    static Pair mul(Pair a, Pair b) noexcept { return _mm_mul_pd(a, b); }
    // The alternating output offset of sample i: +offset on even samples.
    static Pair alternating(int i, double offset) noexcept
    {
        return _mm_set1_pd(i % 2 == 0 ? offset : -offset);
    }
};
} // namespace saturatorkernels
