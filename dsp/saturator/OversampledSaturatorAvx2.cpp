// The four-lane build of the oversampled saturator's curve loop, compiled with AVX2 and FMA for this
// file only; the saturator runs it only while the AVX2 build of the vector maths is in use.
#include "dsp/saturator/OversampledKernels.h"

#include <immintrin.h>

namespace oversampledkernels::avx2
{
namespace
{
struct Lanes
{
    using D = __m256d;
    static constexpr int lanes = 4;

    static D set(double v) noexcept { return _mm256_set1_pd(v); }
    static D load(const double* p) noexcept { return _mm256_loadu_pd(p); }
    static void store(double* p, D v) noexcept { _mm256_storeu_pd(p, v); }
    static D add(D a, D b) noexcept { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) noexcept { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) noexcept { return _mm256_mul_pd(a, b); }
    static D quotient(D a, D b) noexcept { return _mm256_div_pd(a, b); }
    static D mulAdd(D a, D b, D c) noexcept { return _mm256_fmadd_pd(a, b, c); }
    static D min(D a, D b) noexcept { return _mm256_min_pd(a, b); }
    static D max(D a, D b) noexcept { return _mm256_max_pd(a, b); }
    static D abs(D v) noexcept { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
    static D greater(D a, D b) noexcept { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static D select(D mask, D a, D b) noexcept { return _mm256_blendv_pd(b, a, mask); }
    static bool allSet(D mask) noexcept { return _mm256_movemask_pd(mask) == 0xf; }
    static D bothSet(D a, D b) noexcept { return _mm256_and_pd(a, b); }
    static D floor(D v) noexcept { return _mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }

    // Four cells, one load each, turned into the vectors of their coefficients.
    static void cells(const saturatorcurves::Cell* table, D index, D& c0, D& c1, D& c2) noexcept
    {
        alignas(16) int i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm256_cvttpd_epi32(index));
        const D r0 = _mm256_load_pd(&table[i[0]].c0), r1 = _mm256_load_pd(&table[i[1]].c0);
        const D r2 = _mm256_load_pd(&table[i[2]].c0), r3 = _mm256_load_pd(&table[i[3]].c0);
        const D even01 = _mm256_unpacklo_pd(r0, r1), odd01 = _mm256_unpackhi_pd(r0, r1);
        const D even23 = _mm256_unpacklo_pd(r2, r3), odd23 = _mm256_unpackhi_pd(r2, r3);
        c0 = _mm256_permute2f128_pd(even01, even23, 0x20);
        c2 = _mm256_permute2f128_pd(even01, even23, 0x31);
        c1 = _mm256_permute2f128_pd(odd01, odd23, 0x20);
    }

    // (previous, v0, v1, v2): each lane's input one sample earlier.
    static D shiftIn(D v, double previous) noexcept
    {
        return _mm256_blend_pd(_mm256_permute4x64_pd(v, _MM_SHUFFLE(2, 1, 0, 0)), _mm256_set1_pd(previous),
                               0x1);
    }
    static double lastOf(D v) noexcept { return _mm256_cvtsd_f64(_mm256_permute4x64_pd(v, 3)); }
};
} // namespace

void addCurve(const CurveRun& run) noexcept
{
    oversampledkernels::addCurve<Lanes>(run);
}
} // namespace oversampledkernels::avx2
