// The four-lane build of the vector maths and FIR passes, compiled with AVX2 and FMA for this file only; the
// library calls it only on a processor that has both.
#include "dsp/blocks/VectorMathsKernels.h"

#include <immintrin.h>

namespace vectormaths::avx2
{
namespace
{
// Being in an unnamed namespace, this type keeps the kernel templates instantiated over it local
// to this file, so the linker cannot share their AVX2 code with other builds.
struct Lanes
{
    using D = __m256d;
    static constexpr int lanes = 4;

    static D set(double v) noexcept { return _mm256_set1_pd(v); }
    static D load(const float* x) noexcept { return _mm256_cvtps_pd(_mm_loadu_ps(x)); }
    static void store(float* out, D v) noexcept { _mm_storeu_ps(out, _mm256_cvtpd_ps(v)); }
    static D loadDoubles(const double* x) noexcept { return _mm256_loadu_pd(x); }
    static void storeDoubles(double* out, D v) noexcept { _mm256_storeu_pd(out, v); }
    static D add(D a, D b) noexcept { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) noexcept { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) noexcept { return _mm256_mul_pd(a, b); }
    static D div(D a, D b) noexcept { return _mm256_div_pd(a, b); }
    // Fused, so product and sum are rounded once together.
    static D mulAdd(D a, D b, D c) noexcept { return _mm256_fmadd_pd(a, b, c); }

    // Takes n from the low bits of shifted, with a direct 64-bit compare for the odd test. For x =
    // 2, n = 1 and r = 0.4292, so the lane takes the cosine, 0.9093, with no sign change.
    static D quadrant(D shifted, D s, D c) noexcept
    {
        const __m256i q = _mm256_castpd_si256(shifted);
        const __m256i one = _mm256_set1_epi64x(1);
        const D useCosine = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, one), one));
        const D sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_srli_epi64(q, 1), 63));
        return _mm256_xor_pd(_mm256_blendv_pd(s, c, useCosine), sign);
    }

    // The difference of the bit patterns is k itself; k = -1 gives the exponent field 1022, which
    // is 0.5.
    static D powerOfTwo(D shifted, D magic) noexcept
    {
        const __m256i k = _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_castpd_si256(magic));
        return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(k, _mm256_set1_epi64x(1023)), 52));
    }
};
} // namespace

// n need not be a multiple of four: for n = 6 one whole vector is followed by a padded one, of
// which two results are copied out.
void sine(const float* x, float* out, int n) noexcept
{
    kernels::sineArray<Lanes>(x, out, n);
}
void exp2(const float* x, float* out, int n) noexcept
{
    kernels::exp2Array<Lanes>(x, out, n);
}
void tanOfCutoff(const float* f, float* out, int n, double rate) noexcept
{
    kernels::tanOfCutoffArray<Lanes>(f, out, n, rate);
}
// Four runs of four taps each. For n = 22, sixteen outputs go in one block, four in a single
// vector and two one by one. The kernel declares its pointers __restrict, so acc must not overlap
// x or c.
void symmetricFir16(double* acc, const double* x, int n, const double* c, int newest, int oldest) noexcept
{
    kernels::symmetricFir<Lanes, 16>(acc, x, n, c, newest, oldest);
}
void symmetricFir32(double* acc, const double* x, int n, const double* c, int newest, int oldest) noexcept
{
    kernels::symmetricFir<Lanes, 32>(acc, x, n, c, newest, oldest);
}
// With four taps each run holds a single tap, so the outputs share no loads along a run.
void symmetricFir4(double* acc, const double* x, int n, const double* c, int newest, int oldest) noexcept
{
    kernels::symmetricFir<Lanes, 4>(acc, x, n, c, newest, oldest);
}
void symmetricFir8(double* acc, const double* x, int n, const double* c, int newest, int oldest) noexcept
{
    kernels::symmetricFir<Lanes, 8>(acc, x, n, c, newest, oldest);
}
} // namespace vectormaths::avx2
