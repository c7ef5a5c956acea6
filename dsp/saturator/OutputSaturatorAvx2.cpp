// The four-lane build of the output saturator's loops, compiled with AVX2 and FMA for this file
// only; the saturator runs it only while the AVX2 build of the vector maths is in use.
#include "dsp/saturator/SaturatorKernelLoops.h"
#include "dsp/saturator/SaturatorPairLanes.h"

#include <immintrin.h>

namespace saturatorkernels::avx2
{
namespace
{
struct Lanes : PairLanes<Lanes>
{
    using PairLanes::mul;
    using Quad = __m256d;

    static Pair mulAdd(Pair a, Pair b, Pair c) noexcept { return _mm_fmadd_pd(a, b, c); }
    static Pair negMulAdd(Pair a, Pair b, Pair c) noexcept { return _mm_fnmadd_pd(a, b, c); }

    static Quad combine(Pair low, Pair high) noexcept
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }
    static Pair low(Quad v) noexcept { return _mm256_castpd256_pd128(v); }
    static Pair high(Quad v) noexcept { return _mm256_extractf128_pd(v, 1); }
    static Quad broadcast(double v) noexcept { return _mm256_set1_pd(v); }
    static Quad load(const double* p) noexcept { return _mm256_load_pd(p); }
    static void store(double* p, Quad v) noexcept { _mm256_store_pd(p, v); }
    static Quad add(Quad a, Quad b) noexcept { return _mm256_add_pd(a, b); }
    static Quad mul(Quad a, Quad b) noexcept { return _mm256_mul_pd(a, b); }
    static Quad mulAdd(Quad a, Quad b, Quad c) noexcept { return _mm256_fmadd_pd(a, b, c); }
    static Quad negMulAdd(Quad a, Quad b, Quad c) noexcept { return _mm256_fnmadd_pd(a, b, c); }

    // Four lookups. The indices leave the vector register in two moves; each lane then loads its
    // entry's (value, slope) pair, and two unpacks gather the values and the slopes (gather
    // instructions are slower here on some processors). vminpd returns its second operand for NaN,
    // so NaN lands on the curve's upper end.
    static Quad lookup(const Curve& curve, Quad v, Quad scale) noexcept
    {
        Quad position = _mm256_fmadd_pd(v, scale, _mm256_set1_pd(Curve::centre));
        position = _mm256_max_pd(_mm256_min_pd(position, _mm256_set1_pd(Curve::highest)),
                                 _mm256_set1_pd(Curve::lowest));
        const __m128i index = _mm256_cvttpd_epi32(position);
        const Quad fraction = _mm256_sub_pd(position, _mm256_cvtepi32_pd(index));
        // Byte offsets of the entries, shifted in the vector register rather than lane by lane.
        const __m128i offsets = _mm_slli_epi32(index, 4);
        const auto low = static_cast<unsigned long long>(_mm_cvtsi128_si64(offsets));
        const auto high = static_cast<unsigned long long>(_mm_extract_epi64(offsets, 1));
        const auto* bytes = reinterpret_cast<const char*>(curve.entries);
        const auto entry = [bytes](unsigned long long offset)
        { return _mm_load_pd(reinterpret_cast<const double*>(bytes + static_cast<unsigned int>(offset))); };
        const Quad even = combine(entry(low), entry(high));            // lanes 0 and 2
        const Quad odd = combine(entry(low >> 32), entry(high >> 32)); // lanes 1 and 3
        return _mm256_fmadd_pd(fraction, _mm256_unpackhi_pd(even, odd), _mm256_unpacklo_pd(even, odd));
    }

    // left[i], right[i] to out[2i], out[2i + 1].
    static void interleave(const float* left, const float* right, double* out, int n) noexcept
    {
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
            _mm256_store_pd(out + 2 * i, _mm256_cvtps_pd(_mm_unpacklo_ps(l, r)));
            _mm256_store_pd(out + 2 * i + 4, _mm256_cvtps_pd(_mm_unpackhi_ps(l, r)));
        }
        for (; i < n; ++i)
            _mm_store_pd(out + 2 * i, _mm_set_pd(right[i], left[i]));
    }

    // y x gain plus the alternating offset (+offset on even samples), rounded to float.
    static void deinterleave(const double* y, float* left, float* right, int n, double gain,
                             double offset) noexcept
    {
        const Quad g = _mm256_set1_pd(gain);
        const Quad pattern = _mm256_set_pd(-offset, -offset, offset, offset);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 a = _mm256_cvtpd_ps(_mm256_fmadd_pd(_mm256_load_pd(y + 2 * i), g, pattern));
            const __m128 b = _mm256_cvtpd_ps(_mm256_fmadd_pd(_mm256_load_pd(y + 2 * i + 4), g, pattern));
            _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
        for (; i < n; ++i)
        {
            const __m128 v = _mm_cvtpd_ps(
                _mm_fmadd_pd(_mm_load_pd(y + 2 * i), _mm256_castpd256_pd128(g), alternating(i, offset)));
            left[i] = _mm_cvtss_f32(v);
            right[i] = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
        }
    }

    static void widen(const float* samples, double* out, int n) noexcept
    {
        int i = 0;
        for (; i + 4 <= n; i += 4)
            _mm256_store_pd(out + i, _mm256_cvtps_pd(_mm_loadu_ps(samples + i)));
        for (; i < n; ++i)
            out[i] = samples[i];
    }

    static void narrow(const double* y, float* samples, int n, double gain, double offset) noexcept
    {
        const Quad g = _mm256_set1_pd(gain);
        const Quad pattern = _mm256_set_pd(-offset, offset, -offset, offset);
        int i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(samples + i, _mm256_cvtpd_ps(_mm256_fmadd_pd(_mm256_load_pd(y + i), g, pattern)));
        for (; i < n; ++i)
            samples[i] = _mm_cvtss_f32(
                _mm_cvtsd_ss(_mm_setzero_ps(), _mm_fmadd_sd(_mm_load_sd(y + i), _mm256_castpd256_pd128(g),
                                                            alternating(i, offset))));
    }
};
} // namespace

void processStereo(Core& core, float* left, float* right, int numSamples) noexcept
{
    loops::processStereo<Lanes>(core, left, right, numSamples);
}

void processMono(Core& core, float* samples, int numSamples) noexcept
{
    loops::processMono<Lanes>(core, samples, numSamples);
}
} // namespace saturatorkernels::avx2
