/*
 * Instantiates the shared kernel templates over a two-lane SSE2 type, or falls back to scalar code
 * where SSE2 is absent, and gathers the resulting functions in tables of pointers. One atomic
 * pointer, set during load from the processor check, names the table in use, and the inline
 * functions of the header call through it. The tanh table is separate from that choice: its
 * constructor works out Taylor coefficients once, and its call operator only reads them.
 */
#include "dsp/blocks/VectorMaths.h"

#include "dsp/blocks/VectorMathsKernels.h"

#include <array>
#include <atomic>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORREL_VECTOR_MATHS_SSE2 1
#else
#define VORREL_VECTOR_MATHS_SSE2 0
#endif

namespace vectormaths
{
#if VORREL_VECTOR_MATHS_SSE2
namespace
{
struct Sse2Lanes
{
    using D = __m128d;
    static constexpr int lanes = 2;

    static D set(double v) noexcept { return _mm_set1_pd(v); }
    // Reads exactly two floats as one 8-byte load, so a pair at the end of an array is never read
    // past, and no alignment is needed.
    static D load(const float* x) noexcept
    {
        return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x))));
    }
    static void store(float* out, D v) noexcept
    {
        _mm_store_sd(reinterpret_cast<double*>(out), _mm_castps_pd(_mm_cvtpd_ps(v)));
    }
    static D loadDoubles(const double* x) noexcept { return _mm_loadu_pd(x); }
    static void storeDoubles(double* out, D v) noexcept { _mm_storeu_pd(out, v); }
    static D add(D a, D b) noexcept { return _mm_add_pd(a, b); }
    static D sub(D a, D b) noexcept { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) noexcept { return _mm_mul_pd(a, b); }
    static D div(D a, D b) noexcept { return _mm_div_pd(a, b); }
    // Rounds after the product and again after the sum, which is why FIR sums can differ from the
    // fused build in their last bits.
    static D mulAdd(D a, D b, D c) noexcept { return _mm_add_pd(_mm_mul_pd(a, b), c); }

    // Adding the magic number left the integer n in the low mantissa bits of shifted: bit 0 picks
    // the cosine, bit 1 flips the sign. For x = 3, n = 2 and r = 3 - pi = -0.1416, so the sine
    // -0.1411 is negated to 0.1411.
    static D quadrant(D shifted, D s, D c) noexcept
    {
        const __m128i q = _mm_castpd_si128(shifted);
        const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(1)), _mm_set1_epi32(1));
        // SSE2 has no 64-bit compare, so the result for the low 32 bits of each lane is copied
        // over its high half to give a full-width mask.
        const D useCosine = _mm_castsi128_pd(_mm_shuffle_epi32(odd, _MM_SHUFFLE(2, 2, 0, 0)));
        const D sign = _mm_castsi128_pd(_mm_slli_epi64(_mm_srli_epi64(q, 1), 63));
        return _mm_xor_pd(_mm_or_pd(_mm_and_pd(useCosine, c), _mm_andnot_pd(useCosine, s)), sign);
    }

    // shifted and magic share an exponent, so their bit patterns differ by exactly k, negative k
    // included. Adding the bias 1023 and moving it to the exponent field gives 2^k: k = 3 gives
    // 1026, which is 8.0. For |k| <= 1000 the field stays within 23 to 2023, so the result is a
    // normal number.
    static D powerOfTwo(D shifted, D magic) noexcept
    {
        const __m128i k = _mm_sub_epi64(_mm_castpd_si128(shifted), _mm_castpd_si128(magic));
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(k, _mm_set1_epi64x(1023)), 52));
    }
};

// The entries are matched to the members of Kernels by position. The FIR pointers share one type,
// so a swapped pair would still compile; the order is 16, 32, 4, 8.
constexpr Kernels sse2{kernels::sineArray<Sse2Lanes>,        kernels::exp2Array<Sse2Lanes>,
                       kernels::tanOfCutoffArray<Sse2Lanes>, kernels::symmetricFir<Sse2Lanes, 16>,
                       kernels::symmetricFir<Sse2Lanes, 32>, kernels::symmetricFir<Sse2Lanes, 4>,
                       kernels::symmetricFir<Sse2Lanes, 8>,  "SSE2"};
} // namespace
#else
namespace
{
void scalarSine(const float* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(std::sin(static_cast<double>(x[i])));
}
void scalarExp2(const float* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(std::exp2(static_cast<double>(x[i])));
}
void scalarTan(const float* f, float* out, int n, double rate) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(std::tan(kernels::pi * f[i] / rate));
}
// With one lane, symmetricFir takes neither of its vector branches and sums each output in tap
// order.
struct ScalarLanes
{
    using D = double;
    static constexpr int lanes = 1;
    static D set(double v) noexcept { return v; }
    static D loadDoubles(const double* x) noexcept { return *x; }
    static void storeDoubles(double* out, D v) noexcept { *out = v; }
    static D add(D a, D b) noexcept { return a + b; }
    static D mulAdd(D a, D b, D c) noexcept { return a * b + c; }
};
// Keeps the name of the vector table so that sse2Kernels() serves both builds.
constexpr Kernels sse2{scalarSine,
                       scalarExp2,
                       scalarTan,
                       kernels::symmetricFir<ScalarLanes, 16>,
                       kernels::symmetricFir<ScalarLanes, 32>,
                       kernels::symmetricFir<ScalarLanes, 4>,
                       kernels::symmetricFir<ScalarLanes, 8>,
                       "scalar"};
} // namespace
#endif

#if VORREL_HAS_AVX2_MATHS
namespace
{
constexpr Kernels avx2Build{
    avx2::sine,           avx2::exp2,          avx2::tanOfCutoff,   avx2::symmetricFir16,
    avx2::symmetricFir32, avx2::symmetricFir4, avx2::symmetricFir8, "AVX2+FMA"};

bool processorHasAvx2AndFma() noexcept
{
    // libgcc's check includes the operating system's support for the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
} // namespace
#endif

const Kernels& sse2Kernels() noexcept
{
    return sse2;
}

// The processor is queried on the first call only; null tells the caller to stay with the portable
// table.
const Kernels* avx2Kernels() noexcept
{
#if VORREL_HAS_AVX2_MATHS
    static const bool available = processorHasAvx2AndFma();
    return available ? &avx2Build : nullptr;
#else
    return nullptr;
#endif
}

namespace
{
// Set while the library loads; the audio thread only reads it.
std::atomic<const Kernels*> active{avx2Kernels() != nullptr ? avx2Kernels() : &sse2Kernels()};
} // namespace

const Kernels& activeKernels() noexcept
{
    // Relaxed order is enough because the tables are compile-time constants, so no other data has
    // to become visible with the pointer.
    return *active.load(std::memory_order_relaxed);
}

// Only the address is kept, so the table passed in must outlive its use.
void useKernels(const Kernels& kernels) noexcept
{
    active.store(&kernels, std::memory_order_relaxed);
}
} // namespace vectormaths

namespace vectormaths
{
TanhTable::TanhTable() noexcept
{
    // The n-th derivative of tanh is a polynomial P_n in T = tanh, with P_0 = T and
    // P_(n+1) = P_n'(T) (1 - T^2); the Taylor coefficients at a centre c are P_n(tanh c) / n!.
    using Poly = std::array<long double, degree + 2>;
    std::array<Poly, degree + 1> derivative{};
    derivative[0][1] = 1.0L;
    for (int n = 0; n < degree; ++n)
    {
        // One step of the recurrence: differentiate, then multiply by 1 - T^2. From P_1 = 1 - T^2
        // the slope is -2T, giving P_2 = -2T + 2T^3.
        Poly slope{};
        for (int k = 1; k < static_cast<int>(slope.size()); ++k)
            slope[static_cast<std::size_t>(k - 1)] =
                k * derivative[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
        auto& next = derivative[static_cast<std::size_t>(n + 1)];
        for (std::size_t k = 0; k < slope.size(); ++k)
        {
            next[k] += slope[k];
            // Drops nothing: the slope of P_n has degree n <= 6, so its highest term lands in the
            // last slot, 8.
            if (k + 2 < next.size())
                next[k + 2] -= slope[k];
        }
    }

    // The layout must match the index operator() takes from the float's bits. Segment 20 is octave
    // 1, step 4: width 1/512, start 0.0390625, centre 0.0400390625.
    for (int j = 0; j < segments; ++j)
    {
        const int octave = j / segmentsPerOctave;
        const long double width = std::ldexp(1.0L, firstExponent + octave) / segmentsPerOctave;
        const long double start = std::ldexp(1.0L, firstExponent + octave) + (j % segmentsPerOctave) * width;
        const long double centre = start + width / 2;
        const long double t = std::tanh(centre);
        auto& s = segment[j];
        s.centre = static_cast<double>(centre);
        long double factorial = 1.0L;
        for (int n = 0; n <= degree; ++n)
        {
            if (n > 0)
                factorial *= n;
            long double value = 0.0L;
            const auto& p = derivative[static_cast<std::size_t>(n)];
            // Horner's scheme from the highest power down; the test decrements afterwards because
            // k is unsigned.
            for (std::size_t k = p.size(); k-- > 0;)
                value = value * t + p[k];
            s.c[n] = static_cast<double>(value / factorial);
        }
    }
}

// Filled by a constructor at load, so static initialisers in other source files must not rely on
// it.
const TanhTable tanh;
} // namespace vectormaths
