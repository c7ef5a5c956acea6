#pragma once

// The array functions of VectorMaths.h, written once over a vector type V that supplies lanes of
// double: V::lanes, set, load (floats widened), store (rounded to float), loadDoubles and
// storeDoubles (unaligned), add, sub, mul, div,
// mulAdd (a x b + c, fused where the build has it), bits of a rounded value (quadrant tests and
// 2^k). Each instruction-set build includes this with its own V; keep it free of library headers,
// whose inline functions would otherwise be emitted with that build's instructions.
namespace vectormaths::kernels
{
constexpr double halfPiHigh = 1.57079632673412561417e+00; // 33 significant bits: n x this is exact
constexpr double halfPiLow = 6.07710050650619224932e-11;
constexpr double twoOverPi = 0.63661977236758134308;
constexpr double roundingMagic = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
constexpr double ln2 = 0.69314718055994530942;
constexpr double pi = 3.14159265358979323846;

// sin r and cos r for |r| <= pi / 4 by their Taylor series to r^15 and r^16 (truncation below
// 5e-17), evaluated in r^2.
template <typename V>
inline void sinCosQuarter(typename V::D r, typename V::D& sine, typename V::D& cosine) noexcept
{
    const auto r2 = V::mul(r, r);
    auto s = V::set(-1.0 / 1307674368000.0);
    s = V::mulAdd(s, r2, V::set(1.0 / 6227020800.0));
    s = V::mulAdd(s, r2, V::set(-1.0 / 39916800.0));
    s = V::mulAdd(s, r2, V::set(1.0 / 362880.0));
    s = V::mulAdd(s, r2, V::set(-1.0 / 5040.0));
    s = V::mulAdd(s, r2, V::set(1.0 / 120.0));
    s = V::mulAdd(s, r2, V::set(-1.0 / 6.0));
    sine = V::mulAdd(V::mul(s, r2), r, r);

    auto c = V::set(1.0 / 20922789888000.0);
    c = V::mulAdd(c, r2, V::set(-1.0 / 87178291200.0));
    c = V::mulAdd(c, r2, V::set(1.0 / 479001600.0));
    c = V::mulAdd(c, r2, V::set(-1.0 / 3628800.0));
    c = V::mulAdd(c, r2, V::set(1.0 / 40320.0));
    c = V::mulAdd(c, r2, V::set(-1.0 / 720.0));
    c = V::mulAdd(c, r2, V::set(1.0 / 24.0));
    c = V::mulAdd(c, r2, V::set(-0.5));
    cosine = V::mulAdd(c, r2, V::set(1.0));
}

template <typename V> inline typename V::D sine(typename V::D x) noexcept
{
    const auto magic = V::set(roundingMagic);
    const auto shifted = V::mulAdd(x, V::set(twoOverPi), magic);
    const auto n = V::sub(shifted, magic);
    const auto r = V::sub(V::sub(x, V::mul(n, V::set(halfPiHigh))), V::mul(n, V::set(halfPiLow)));
    typename V::D s, c;
    sinCosQuarter<V>(r, s, c);
    // The quadrant's low bits are the low bits of the shifted sum: odd quadrants take the cosine,
    // quadrants 2 and 3 the negative.
    return V::quadrant(shifted, s, c);
}

// 2^x: 2^k from the rounded integer's bits, times e^(r ln 2) for |r| <= 0.5 by its Taylor
// series to the 13th power (truncation below 1e-17).
template <typename V> inline typename V::D exp2(typename V::D v) noexcept
{
    const auto magic = V::set(roundingMagic);
    const auto shifted = V::add(v, magic);
    const auto y = V::mul(V::sub(v, V::sub(shifted, magic)), V::set(ln2));
    auto p = V::set(1.0 / 6227020800.0);
    p = V::mulAdd(p, y, V::set(1.0 / 479001600.0));
    p = V::mulAdd(p, y, V::set(1.0 / 39916800.0));
    p = V::mulAdd(p, y, V::set(1.0 / 3628800.0));
    p = V::mulAdd(p, y, V::set(1.0 / 362880.0));
    p = V::mulAdd(p, y, V::set(1.0 / 40320.0));
    p = V::mulAdd(p, y, V::set(1.0 / 5040.0));
    p = V::mulAdd(p, y, V::set(1.0 / 720.0));
    p = V::mulAdd(p, y, V::set(1.0 / 120.0));
    p = V::mulAdd(p, y, V::set(1.0 / 24.0));
    p = V::mulAdd(p, y, V::set(1.0 / 6.0));
    p = V::mulAdd(p, y, V::set(0.5));
    p = V::mulAdd(p, y, V::set(1.0));
    return V::mul(V::mulAdd(p, y, V::set(1.0)), V::powerOfTwo(shifted, magic));
}

// tan a = sin a / cos a with sin a = 2 s c and cos a = (c - s)(c + s) from the half angle, which
// stays within pi / 4 for a < pi / 2.
template <typename V> inline typename V::D tanOfCutoff(typename V::D frequency, typename V::D rate) noexcept
{
    const auto half = V::mul(V::div(V::mul(V::set(pi), frequency), rate), V::set(0.5));
    typename V::D s, c;
    sinCosQuarter<V>(half, s, c);
    return V::div(V::mul(V::set(2.0), V::mul(s, c)), V::mul(V::sub(c, s), V::add(c, s)));
}

// Runs f over the array in whole vectors; the last partial vector goes through a padded copy.
template <typename V, typename F> inline void overArray(const float* x, float* out, int n, F&& f) noexcept
{
    int i = 0;
    for (; i + V::lanes <= n; i += V::lanes)
        V::store(out + i, f(V::load(x + i)));
    if (i < n)
    {
        float in[V::lanes] = {}, result[V::lanes];
        for (int k = 0; k < n - i; ++k)
            in[k] = x[i + k];
        V::store(result, f(V::load(in)));
        for (int k = 0; k < n - i; ++k)
            out[i + k] = result[k];
    }
}

template <typename V> void sineArray(const float* x, float* out, int n) noexcept
{
    overArray<V>(x, out, n, [](typename V::D v) { return sine<V>(v); });
}

template <typename V> void exp2Array(const float* x, float* out, int n) noexcept
{
    overArray<V>(x, out, n, [](typename V::D v) { return exp2<V>(v); });
}

template <typename V> void tanOfCutoffArray(const float* f, float* out, int n, double rate) noexcept
{
    const auto r = V::set(rate);
    overArray<V>(f, out, n, [r](typename V::D v) { return tanOfCutoff<V>(v, r); });
}
// Groups x lanes outputs of the symmetric FIR from k0 on, in registers across all taps, the taps
// taken in order. With two lanes there are registers for no more than this.
template <typename V, int Taps, int Groups>
inline void symmetricFirOutputsInTapOrder(double* __restrict acc, const double* __restrict x, int k0,
                                          const double* __restrict c, int newest, int oldest) noexcept
{
    typename V::D a[static_cast<unsigned>(Groups)];
    for (int g = 0; g < Groups; ++g)
        a[g] = V::loadDoubles(acc + k0 + g * V::lanes);
    for (int j = 0; j < Taps; ++j)
    {
        const auto tap = V::set(c[j]);
        const double* newer = x + k0 + newest - j;
        const double* older = x + k0 + oldest + j;
        for (int g = 0; g < Groups; ++g)
            a[g] = V::mulAdd(
                tap, V::add(V::loadDoubles(newer + g * V::lanes), V::loadDoubles(older + g * V::lanes)),
                a[g]);
    }
    for (int g = 0; g < Groups; ++g)
        V::storeDoubles(acc + k0 + g * V::lanes, a[g]);
}

// The same with four lanes, where loads rather than arithmetic set the pace of the form above.
// The taps are taken in runs r, r + lanes, r + 2 lanes, ... (one run per lane): along a run the
// input vectors of neighbouring groups move by one vector, so each input vector is loaded once per
// run and shared by the groups instead of loaded twice per tap and group. The runs alternate
// between two sets of sums (added at the end), since the multiply-add latency needs that many
// independent chains.
template <typename V, int Taps, int Groups>
inline void symmetricFirOutputs(double* __restrict acc, const double* __restrict x, int k0,
                                const double* __restrict c, int newest, int oldest) noexcept
{
    constexpr int w = V::lanes;
    constexpr int steps = Taps / w;
    constexpr int sets = 2;
    static_assert(steps * w == Taps && w % sets == 0);
#if defined(__GNUC__)
    // The taps are broadcast where they are used: hoisted out of the loop over blocks they would
    // need more registers than there are and go to the stack.
    __asm__("" : "+r"(c));
#endif

    typename V::D a[static_cast<unsigned>(sets)][static_cast<unsigned>(Groups)];
    for (int g = 0; g < Groups; ++g)
    {
        a[0][g] = V::loadDoubles(acc + k0 + g * w);
        for (int set = 1; set < sets; ++set)
            a[set][g] = V::set(0.0);
    }
    // Unrolled whole, so that the sums stay in registers and each shared vector is loaded once.
#pragma GCC unroll 4
    for (int r = 0; r < w; ++r)
    {
        auto& sum = a[r % sets];
        const double* newer = x + k0 + newest - r;
        const double* older = x + k0 + oldest + r;
#pragma GCC unroll 16
        for (int s = 0; s < steps; ++s)
        {
            const auto tap = V::set(c[r + w * s]);
#pragma GCC unroll 4
            for (int g = 0; g < Groups; ++g)
                sum[g] = V::mulAdd(
                    tap, V::add(V::loadDoubles(newer + w * (g - s)), V::loadDoubles(older + w * (g + s))),
                    sum[g]);
        }
    }
    for (int g = 0; g < Groups; ++g)
    {
        auto total = a[0][g];
        for (int set = 1; set < sets; ++set)
            total = V::add(total, a[set][g]);
        V::storeDoubles(acc + k0 + g * w, total);
    }
}

// The symmetric FIR over a chunk: with four lanes sixteen outputs at a time in runs of taps, with
// two lanes sixteen at a time in tap order (each accumulator waits on its own multiply-add once per
// tap, so eight of them run side by side), then a vector at a time; the last few outputs one by one
// in tap order.
template <typename V, int Taps>
void symmetricFir(double* __restrict acc, const double* __restrict x, int n, const double* __restrict c,
                  int newest, int oldest) noexcept
{
    int k0 = 0;
    if constexpr (V::lanes >= 4)
    {
        constexpr int wide = 4 * V::lanes;
        for (; k0 + wide <= n; k0 += wide)
            symmetricFirOutputs<V, Taps, 4>(acc, x, k0, c, newest, oldest);
        for (; k0 + V::lanes <= n; k0 += V::lanes)
            symmetricFirOutputs<V, Taps, 1>(acc, x, k0, c, newest, oldest);
    }
    else if constexpr (V::lanes == 2)
    {
        for (; k0 + 16 <= n; k0 += 16)
            symmetricFirOutputsInTapOrder<V, Taps, 8>(acc, x, k0, c, newest, oldest);
        for (; k0 + 2 <= n; k0 += 2)
            symmetricFirOutputsInTapOrder<V, Taps, 1>(acc, x, k0, c, newest, oldest);
    }
    for (int k = k0; k < n; ++k)
        for (int j = 0; j < Taps; ++j)
            acc[k] += c[j] * (x[k + newest - j] + x[k + oldest + j]);
}
} // namespace vectormaths::kernels

// The AVX2+FMA build of these kernels (VectorMathsAvx2.cpp), compiled for that file alone.
namespace vectormaths::avx2
{
void sine(const float* x, float* out, int n) noexcept;
void exp2(const float* x, float* out, int n) noexcept;
void tanOfCutoff(const float* f, float* out, int n, double rate) noexcept;
void symmetricFir16(double* acc, const double* x, int n, const double* c, int newest, int oldest) noexcept;
void symmetricFir32(double* acc, const double* x, int n, const double* c, int newest, int oldest) noexcept;
void symmetricFir4(double* acc, const double* x, int n, const double* c, int newest, int oldest) noexcept;
void symmetricFir8(double* acc, const double* x, int n, const double* c, int newest, int oldest) noexcept;
} // namespace vectormaths::avx2
