#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORREL_VECTOR_MATHS_SSE2 1
#else
#define VORREL_VECTOR_MATHS_SSE2 0
#endif

// The engine's transcendental functions over arrays, two lanes of double at a time. Each takes
// float arguments, evaluates in double with polynomials whose truncation error is near 1e-16 and
// rounds the result to float once, so the floats are the correctly rounded values except where the
// exact value lies within about 1e-15 (relative) of a rounding tie; the maths library's float
// functions, which these replace, are within one unit in the last place. Only the ranges the engine
// needs are covered; they are stated per function.
namespace vectormaths
{
#if VORREL_VECTOR_MATHS_SSE2
namespace detail
{
constexpr double halfPiHigh = 1.57079632673412561417e+00; // 33 significant bits: n x this is exact
constexpr double halfPiLow = 6.07710050650619224932e-11;
constexpr double twoOverPi = 0.63661977236758134308;
constexpr double roundingMagic = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer

inline __m128d mulAdd(__m128d a, __m128d b, __m128d c) noexcept
{
    return _mm_add_pd(_mm_mul_pd(a, b), c);
}

// sin r and cos r for |r| <= pi / 4 by their Taylor series to r^15 and r^16 (truncation below
// 5e-17), evaluated in r^2.
inline void sinCosQuarter(__m128d r, __m128d& sine, __m128d& cosine) noexcept
{
    const __m128d r2 = _mm_mul_pd(r, r);
    __m128d s = _mm_set1_pd(-1.0 / 1307674368000.0);
    s = mulAdd(s, r2, _mm_set1_pd(1.0 / 6227020800.0));
    s = mulAdd(s, r2, _mm_set1_pd(-1.0 / 39916800.0));
    s = mulAdd(s, r2, _mm_set1_pd(1.0 / 362880.0));
    s = mulAdd(s, r2, _mm_set1_pd(-1.0 / 5040.0));
    s = mulAdd(s, r2, _mm_set1_pd(1.0 / 120.0));
    s = mulAdd(s, r2, _mm_set1_pd(-1.0 / 6.0));
    sine = mulAdd(_mm_mul_pd(s, r2), r, r);

    __m128d c = _mm_set1_pd(1.0 / 20922789888000.0);
    c = mulAdd(c, r2, _mm_set1_pd(-1.0 / 87178291200.0));
    c = mulAdd(c, r2, _mm_set1_pd(1.0 / 479001600.0));
    c = mulAdd(c, r2, _mm_set1_pd(-1.0 / 3628800.0));
    c = mulAdd(c, r2, _mm_set1_pd(1.0 / 40320.0));
    c = mulAdd(c, r2, _mm_set1_pd(-1.0 / 720.0));
    c = mulAdd(c, r2, _mm_set1_pd(1.0 / 24.0));
    c = mulAdd(c, r2, _mm_set1_pd(-0.5));
    cosine = mulAdd(c, r2, _mm_set1_pd(1.0));
}

// 2^x for |x| <= 0.5: e^(x ln 2) by its Taylor series to the 13th power (truncation below 1e-17).
inline __m128d exp2Half(__m128d x) noexcept
{
    constexpr double ln2 = 0.69314718055994530942;
    const __m128d y = _mm_mul_pd(x, _mm_set1_pd(ln2));
    __m128d p = _mm_set1_pd(1.0 / 6227020800.0);
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 479001600.0));
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 39916800.0));
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 3628800.0));
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 362880.0));
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 40320.0));
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 5040.0));
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 720.0));
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 120.0));
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 24.0));
    p = mulAdd(p, y, _mm_set1_pd(1.0 / 6.0));
    p = mulAdd(p, y, _mm_set1_pd(0.5));
    p = mulAdd(p, y, _mm_set1_pd(1.0));
    return mulAdd(p, y, _mm_set1_pd(1.0));
}

inline __m128d loadFloats(const float* x) noexcept
{
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x))));
}

inline void storeFloats(float* out, __m128d v) noexcept
{
    _mm_store_sd(reinterpret_cast<double*>(out), _mm_castps_pd(_mm_cvtpd_ps(v)));
}

// sin x for 0 <= x < 2^20.
inline __m128d sine(__m128d x) noexcept
{
    const __m128d magic = _mm_set1_pd(roundingMagic);
    const __m128d shifted = mulAdd(x, _mm_set1_pd(twoOverPi), magic);
    const __m128d n = _mm_sub_pd(shifted, magic);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(n, _mm_set1_pd(halfPiHigh))),
                                 _mm_mul_pd(n, _mm_set1_pd(halfPiLow)));
    __m128d s, c;
    sinCosQuarter(r, s, c);
    // The quadrant's low bits are the low bits of the shifted sum: odd quadrants take the cosine,
    // quadrants 2 and 3 the negative.
    const __m128i quadrant = _mm_castpd_si128(shifted);
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(1));
    const __m128d useCosine = _mm_castsi128_pd(_mm_shuffle_epi32(odd, _MM_SHUFFLE(2, 2, 0, 0)));
    const __m128d sign = _mm_castsi128_pd(_mm_slli_epi64(_mm_srli_epi64(quadrant, 1), 63));
    return _mm_xor_pd(_mm_or_pd(_mm_and_pd(useCosine, c), _mm_andnot_pd(useCosine, s)), sign);
}
} // namespace detail

// out[i] = sin(x[i]) for 0 <= x[i] < 2^20.
inline void sine(const float* x, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
        detail::storeFloats(out + i, detail::sine(detail::loadFloats(x + i)));
    for (; i < n; ++i)
        out[i] = _mm_cvtss_f32(_mm_cvtpd_ps(detail::sine(_mm_set1_pd(x[i]))));
}

// out[i] = 2^x[i] for |x[i]| <= 1000.
inline void exp2(const float* x, float* out, int n) noexcept
{
    const auto one = [](__m128d v)
    {
        const __m128d magic = _mm_set1_pd(detail::roundingMagic);
        const __m128d shifted = _mm_add_pd(v, magic);
        const __m128d k = _mm_sub_pd(shifted, magic);
        // 2^k from the rounded integer's bits: (k + 1023) in the exponent field.
        const __m128i bits =
            _mm_slli_epi64(_mm_add_epi64(_mm_sub_epi64(_mm_castpd_si128(shifted), _mm_castpd_si128(magic)),
                                         _mm_set1_epi64x(1023)),
                           52);
        return _mm_mul_pd(detail::exp2Half(_mm_sub_pd(v, k)), _mm_castsi128_pd(bits));
    };
    int i = 0;
    for (; i + 2 <= n; i += 2)
        detail::storeFloats(out + i, one(detail::loadFloats(x + i)));
    for (; i < n; ++i)
        out[i] = _mm_cvtss_f32(_mm_cvtpd_ps(one(_mm_set1_pd(x[i]))));
}

// out[i] = tan(pi x f[i] / rate), rounded to float, for 0 < f[i] <= 0.49 x rate; the argument is
// formed as the filter forms it, (pi x f) / rate in double.
inline void tanOfCutoff(const float* f, float* out, int n, double rate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const __m128d scale = _mm_set1_pd(pi), divisor = _mm_set1_pd(rate);
    const auto one = [&](__m128d frequency)
    {
        // tan a = sin a / cos a with sin a = 2 s c and cos a = (c - s)(c + s) from the half angle,
        // which stays within pi / 4.
        const __m128d half = _mm_mul_pd(_mm_div_pd(_mm_mul_pd(scale, frequency), divisor), _mm_set1_pd(0.5));
        __m128d s, c;
        detail::sinCosQuarter(half, s, c);
        return _mm_div_pd(_mm_mul_pd(_mm_set1_pd(2.0), _mm_mul_pd(s, c)),
                          _mm_mul_pd(_mm_sub_pd(c, s), _mm_add_pd(c, s)));
    };
    int i = 0;
    for (; i + 2 <= n; i += 2)
        detail::storeFloats(out + i, one(detail::loadFloats(f + i)));
    for (; i < n; ++i)
        out[i] = _mm_cvtss_f32(_mm_cvtpd_ps(one(_mm_set1_pd(f[i]))));
}
#else
inline void sine(const float* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(std::sin(static_cast<double>(x[i])));
}
inline void exp2(const float* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(std::exp2(static_cast<double>(x[i])));
}
inline void tanOfCutoff(const float* f, float* out, int n, double rate) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(std::tan(3.14159265358979323846 * f[i] / rate));
}
#endif
} // namespace vectormaths

namespace vectormaths
{
// tanh for one float, evaluated in double and rounded once (see above). Between 2^-6 and 16 the
// magnitude runs through a degree-7 Taylor polynomial around the centre of one of 16 segments per
// octave; below 2^-6 through the odd series to a^7; from 10 on tanh rounds to 1. It is a scalar
// function with a short dependency chain because the waves feedback needs it inside its
// recursion, one value per channel and sample.
class TanhTable
{
public:
    static constexpr int segmentsPerOctave = 16;
    static constexpr int firstExponent = -6; // 2^-6 = 1 / 64
    static constexpr int octaves = 10;       // up to 16
    static constexpr int degree = 7;
    static constexpr int segments = segmentsPerOctave * octaves;

    TanhTable() noexcept;

    float operator()(float x) const noexcept
    {
        constexpr float saturated = 10.0f;
        constexpr std::uint32_t firstBits = static_cast<std::uint32_t>(127 + firstExponent) << 23;
        constexpr int mantissaShift = 23 - 4; // four mantissa bits select one of 16 segments
        static_assert(segmentsPerOctave == 16);

        // NaN takes the saturated branch too, so the index always stays inside the table.
        const float a = std::abs(x) < saturated ? std::abs(x) : saturated;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &a, sizeof bits);
        double magnitude = 0.0;
        const double ad = a;
        if (bits < firstBits)
        {
            const double a2 = ad * ad;
            magnitude = ad + ad * a2 * (-1.0 / 3.0 + a2 * (2.0 / 15.0 + a2 * (-17.0 / 315.0)));
        }
        else
        {
            const auto& s = segment[(bits - firstBits) >> mantissaShift];
            const double t = ad - s.centre;
            const double t2 = t * t;
            const double low = (s.c[0] + s.c[1] * t) + t2 * (s.c[2] + s.c[3] * t);
            const double high = (s.c[4] + s.c[5] * t) + t2 * (s.c[6] + s.c[7] * t);
            magnitude = low + (t2 * t2) * high;
        }
        return std::copysign(static_cast<float>(magnitude), x);
    }

private:
    struct Segment
    {
        double centre;
        double c[degree + 1];
    };
    Segment segment[segments];
};

// Built once when the library loads.
extern const TanhTable tanh;
} // namespace vectormaths
