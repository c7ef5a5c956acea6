// The colour stage's filter sections in four lanes with fused multiply-adds, compiled with AVX2 and
// FMA for this file only; the stage calls them only on a processor that has both.
#include "dsp/colour/ColourKernels.h"

#include <immintrin.h>

namespace colourkernels::avx2
{
namespace
{
// The unnamed namespace makes this type local to the file, so templates instantiated with it
// cannot be merged by the linker with instantiations built for another instruction set.
struct Lanes
{
    using D = __m256d;
    static constexpr int lanes = 4;

    static D set(double v) noexcept { return _mm256_set1_pd(v); }
    static D load(const double* x) noexcept { return _mm256_loadu_pd(x); }
    static void store(double* out, D v) noexcept { _mm256_storeu_pd(out, v); }
    static D add(D a, D b) noexcept { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) noexcept { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) noexcept { return _mm256_mul_pd(a, b); }
    static D div(D a, D b) noexcept { return _mm256_div_pd(a, b); }
    static D min(D a, D b) noexcept { return _mm256_min_pd(a, b); }
    static D max(D a, D b) noexcept { return _mm256_max_pd(a, b); }
    static D greater(D a, D b) noexcept { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    // Takes a where the mask is set, else b; the blend instruction wants them in the opposite
    // order.
    static D select(D mask, D a, D b) noexcept { return _mm256_blendv_pd(b, a, mask); }
    static D mulAdd(D a, D b, D c) noexcept { return _mm256_fmadd_pd(a, b, c); }
    static double firstOf(D v) noexcept { return _mm256_cvtsd_f64(v); }
    // The permute stays within each 128-bit half: (v0, v1, v2, v3) becomes (v0, v0, v2, v2), not
    // four copies of v0.
    static D spreadFirst(D v) noexcept { return _mm256_permute_pd(v, 0x0); }
    static D spreadSecond(D v) noexcept { return _mm256_permute_pd(v, 0xf); }
    static D softClip(D u) noexcept
    {
        // Clearing the sign bit gives |u|, which keeps the divisor below at 1 or more.
        const D magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), u);
        const D compressed = _mm256_div_pd(
            u, _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_set1_pd(0.01), magnitude)));
        // Both results are computed and one is picked per lane: 1 stays 1, while -1 becomes -1 /
        // 1.01, about -0.990. Zero takes the divided branch and stays zero.
        return _mm256_blendv_pd(compressed, u, _mm256_cmp_pd(u, _mm256_setzero_pd(), _CMP_GT_OQ));
    }
};
} // namespace

const SectionKernels sections = sectionKernels<Lanes>();
} // namespace colourkernels::avx2
