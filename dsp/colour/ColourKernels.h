#pragma once

// The colour stage's filter sections, written once over a vector type V that supplies lanes of
// double: V::lanes (2 or 4), set (one value in every lane), load and store (unaligned), add, sub,
// mul, div, min, max, mulAdd (a x b + c, fused where the build has it), firstOf (lane 0 as a
// double), spreadFirst and spreadSecond, which fill every lane with the first or the second lane of
// each pair, softClip (softClip below, lane by lane), greater (a lane mask) and select (by a mask).
// Each
// instruction-set build includes this with its own V; keep it free of library headers, whose
// inline functions would otherwise be emitted with that build's instructions.
namespace colourkernels
{
// A section's recursion advances four frames per step, so each state waits on its chain once per
// four frames instead of once per frame; the outputs in between follow from the state and the
// inputs directly.
constexpr int blockFrames = 4;

// An array extent from an int count.
constexpr decltype(sizeof 0) extent(int n) noexcept
{
    return static_cast<decltype(sizeof 0)>(n);
}

// A linear section with two states s per channel, at the host rate: s' = A s + b x, and each
// output y = c s + d x, all doubles. Besides the one-frame form (for frames left over), the form
// for a step of four frames: output frame j = (c A^j) s + sum over i <= j of h(j - i) x_i with the
// impulse response h(0) = d, h(m) = c A^(m - 1) b; the state after four frames is A^4 s + sum over
// i of A^(3 - i) b x_i, kept in lanes (first state, second state) repeated.
template <int Outputs> struct BlockSection
{
    double a11 = 0.0, a12 = 0.0, a21 = 0.0, a22 = 0.0, b1 = 0.0, b2 = 0.0;
    double c1[extent(Outputs)]{}, c2[extent(Outputs)]{}, d[extent(Outputs)]{};

    double fromFirst[extent(Outputs)][blockFrames]{};
    double fromSecond[extent(Outputs)][blockFrames]{};
    double fromInput[extent(Outputs)][blockFrames][blockFrames]{}; // [output][input i][frame j]
    double nextFromFirst[4]{};
    double nextFromSecond[4]{};
    double nextFromInput[blockFrames][4]{};
};

// One channel's pass through a section: its two states (read and written back), the input and
// the outputs over the chunk. The input may be the first output (the section runs in place).
template <int Outputs> struct SectionRun
{
    double* state;
    const double* in;
    double* out[extent(Outputs)];
};

// Runs whole blocks of four frames of the section for each channel and returns how many frames
// that covered; runTail does the rest one frame at a time. The channels' recursions are
// independent, so they are interleaved block by block and their chains overlap.
template <typename V, int Outputs, int Channels>
inline int runBlocks(const BlockSection<Outputs>& f, SectionRun<Outputs>* runs, int n) noexcept
{
    using D = typename V::D;
    constexpr int w = V::lanes;
    constexpr int vectors = blockFrames / w;
    static_assert(vectors * w == blockFrames);

    D first[extent(Channels)], second[extent(Channels)];
    for (int c = 0; c < Channels; ++c)
    {
        first[c] = V::set(runs[c].state[0]);
        second[c] = V::set(runs[c].state[1]);
    }

    // Each coefficient vector is loaded once per block and used for every channel.
    int k = 0;
    for (; k + blockFrames <= n; k += blockFrames)
    {
        D xi[extent(Channels)][blockFrames];
        for (int c = 0; c < Channels; ++c)
            for (int i = 0; i < blockFrames; ++i)
                xi[c][i] = V::set(runs[c].in[k + i]);

        // The next state first: it is what the following block waits on. Its two state terms are
        // formed side by side, so the chain is one multiply-add and one addition long.
        D input[extent(Channels)];
        {
            const D from0 = V::load(f.nextFromInput[0]);
            for (int c = 0; c < Channels; ++c)
                input[c] = V::mul(xi[c][0], from0);
        }
        for (int i = 1; i < blockFrames; ++i)
        {
            const D from = V::load(f.nextFromInput[i]);
            for (int c = 0; c < Channels; ++c)
                input[c] = V::mulAdd(xi[c][i], from, input[c]);
        }
        D next[extent(Channels)];
        {
            const D fromFirst = V::load(f.nextFromFirst), fromSecond = V::load(f.nextFromSecond);
            for (int c = 0; c < Channels; ++c)
                next[c] = V::add(V::mulAdd(first[c], fromFirst, input[c]), V::mul(second[c], fromSecond));
        }

        for (int o = 0; o < Outputs; ++o)
            for (int v = 0; v < vectors; ++v)
            {
                D sum[extent(Channels)];
                const D from0 = V::load(f.fromInput[o][0] + v * w);
                for (int c = 0; c < Channels; ++c)
                    sum[c] = V::mul(xi[c][0], from0);
                for (int i = 1; i < (v + 1) * w; ++i)
                {
                    const D from = V::load(f.fromInput[o][i] + v * w);
                    for (int c = 0; c < Channels; ++c)
                        sum[c] = V::mulAdd(xi[c][i], from, sum[c]);
                }
                const D fromFirst = V::load(f.fromFirst[o] + v * w),
                        fromSecond = V::load(f.fromSecond[o] + v * w);
                for (int c = 0; c < Channels; ++c)
                    V::store(runs[c].out[o] + k + v * w,
                             V::mulAdd(first[c], fromFirst, V::mulAdd(second[c], fromSecond, sum[c])));
            }

        for (int c = 0; c < Channels; ++c)
        {
            first[c] = V::spreadFirst(next[c]);
            second[c] = V::spreadSecond(next[c]);
        }
    }

    for (int c = 0; c < Channels; ++c)
    {
        runs[c].state[0] = V::firstOf(first[c]);
        runs[c].state[1] = V::firstOf(second[c]);
    }
    return k;
}

// Frames from start on, one at a time.
template <int Outputs>
inline void runTail(const BlockSection<Outputs>& f, SectionRun<Outputs>& run, int start, int n) noexcept
{
    double s1 = run.state[0], s2 = run.state[1];
    for (int j = start; j < n; ++j)
    {
        const double x = run.in[j];
        for (int o = 0; o < Outputs; ++o)
            run.out[o][j] = f.c1[o] * s1 + f.c2[o] * s2 + f.d[o] * x;
        const double next1 = f.a11 * s1 + f.a12 * s2 + f.b1 * x;
        s2 = f.a21 * s1 + f.a22 * s2 + f.b2 * x;
        s1 = next1;
    }
    run.state[0] = s1;
    run.state[1] = s2;
}

template <typename V, int Outputs, int Channels>
void runSection(const BlockSection<Outputs>& f, SectionRun<Outputs>* runs, int n) noexcept
{
    const int done = runBlocks<V, Outputs, Channels>(f, runs, n);
    for (int c = 0; c < Channels; ++c)
        runTail(f, runs[c], done, n);
}

// The 2x-rate shaper: positive values pass, negative ones are gently compressed.
inline double softClip(double u) noexcept
{
    return u > 0.0 ? u : u / (1.0 + 0.01 * (u < 0.0 ? -u : u));
}

// The shaped pairs of the 2x clip: first[k] = softClip(2 sums[k]) from the interpolator's symmetric
// taps, second[k] = softClip(centre[k]) from its centre tap alone. V::softClip takes the same
// branch in each lane as softClip does (both sides are formed, the unused quotient is dropped), so
// the bits are the same.
template <typename V>
void shapePairs(const double* sums, const double* centre, double* first, double* second, int n) noexcept
{
    constexpr int w = V::lanes;
    int k = 0;
    for (; k + w <= n; k += w)
    {
        const auto sum = V::load(sums + k);
        V::store(first + k, V::softClip(V::add(sum, sum)));
        V::store(second + k, V::softClip(V::load(centre + k)));
    }
    for (; k < n; ++k)
    {
        first[k] = softClip(2.0 * sums[k]);
        second[k] = softClip(centre[k]);
    }
}

// The clip's antiderivative form. What the clip takes off the identity, r(u) = softClip(u) - u, is
// 0.01 u^2 / (1 - 0.01 u) below zero and nothing above; its mean between two inputs is the mean of
// its negative part, which two-point Gauss-Legendre quadrature gives to within its fourth
// derivative (about 1e-9 of a step of 1): no difference of antiderivatives, so no cancellation
// when the inputs are close. Across zero the negative part is only a share of the step.
inline double negativeResidual(double u) noexcept
{
    return 0.01 * u * u / (1.0 - 0.01 * u);
}

inline double meanResidual(double from, double to) noexcept
{
    const double low = from < to ? from : to, high = from < to ? to : from;
    if (low >= 0.0)
        return 0.0;
    const double top = high < 0.0 ? high : 0.0;
    const double middle = 0.5 * (low + top), offset = (top - low) * 0.28867513459481287; // 1 / (2 sqrt 3)
    const double mean = 0.5 * (negativeResidual(middle - offset) + negativeResidual(middle + offset));
    return high > 0.0 ? mean * ((top - low) / (high - low)) : mean;
}

template <typename V> inline typename V::D negativeResidual(typename V::D u) noexcept
{
    const auto a = V::set(0.01);
    return V::div(V::mul(a, V::mul(u, u)), V::sub(V::set(1.0), V::mul(a, u)));
}

template <typename V> inline typename V::D meanResidual(typename V::D from, typename V::D to) noexcept
{
    const auto zero = V::set(0.0);
    const auto low = V::min(from, to), high = V::max(from, to);
    const auto top = V::min(high, zero);
    const auto width = V::sub(top, low);
    const auto middle = V::mul(V::set(0.5), V::add(low, top));
    const auto offset = V::mul(width, V::set(0.28867513459481287));
    const auto mean = V::mul(V::set(0.5), V::add(negativeResidual<V>(V::sub(middle, offset)),
                                                 negativeResidual<V>(V::add(middle, offset))));
    // The share of the step below zero, where the step crosses it (its span then exceeds |low|).
    const auto crosses = V::greater(high, zero);
    const auto share = V::div(width, V::select(crosses, V::sub(high, low), V::set(1.0)));
    const auto result = V::select(crosses, V::mul(mean, share), mean);
    return V::select(V::greater(zero, low), result, zero);
}

// The shaped pairs in the antiderivative form: each 2x sample keeps the identity and takes the
// residual's mean over the step from the sample before; the second samples of the pairs run in
// the centre array, so the sample before the first of pair k is centre[k - 1]. With shares, the
// form's share of each pair, blended with the plain clip.
template <typename V, bool Blended>
void shapePairsSmoothed(const double* sums, const double* centre, const float* shares, double* first,
                        double* second, int n) noexcept
{
    constexpr int w = V::lanes;
    int k = 0;
    const auto blend = [&](auto plain, auto smoothed, int at)
    {
        if constexpr (Blended)
        {
            double lanes[extent(w)];
            for (int j = 0; j < w; ++j)
                lanes[extent(j)] = shares[at + j];
            return V::add(plain, V::mul(V::load(lanes), V::sub(smoothed, plain)));
        }
        else
            return smoothed;
    };
    for (; k + w <= n; k += w)
    {
        const auto sum = V::load(sums + k);
        const auto u = V::add(sum, sum), v = V::load(centre + k), before = V::load(centre + k - 1);
        V::store(first + k, blend(V::softClip(u), V::add(u, meanResidual<V>(before, u)), k));
        V::store(second + k, blend(V::softClip(v), V::add(v, meanResidual<V>(u, v)), k));
    }
    for (; k < n; ++k)
    {
        const double u = 2.0 * sums[k], v = centre[k];
        const double smoothedU = u + meanResidual(centre[k - 1], u), smoothedV = v + meanResidual(u, v);
        const double share = Blended ? shares[k] : 1.0;
        first[k] = Blended ? softClip(u) + share * (smoothedU - softClip(u)) : smoothedU;
        second[k] = Blended ? softClip(v) + share * (smoothedV - softClip(v)) : smoothedV;
    }
}

// A build's section passes, indexed by the channel count less one, and its shapers: the plain clip,
// its antiderivative form alone, and the two blended by shares.
struct SectionKernels
{
    void (*single[2])(const BlockSection<1>&, SectionRun<1>*, int) noexcept;
    void (*pair[2])(const BlockSection<2>&, SectionRun<2>*, int) noexcept;
    void (*shape)(const double* sums, const double* centre, double* first, double* second, int n) noexcept;
    void (*shapeSmoothed)(const double* sums, const double* centre, const float* shares, double* first,
                          double* second, int n) noexcept;
    void (*shapeBlended)(const double* sums, const double* centre, const float* shares, double* first,
                         double* second, int n) noexcept;
};

template <typename V> constexpr SectionKernels sectionKernels() noexcept
{
    return {{runSection<V, 1, 1>, runSection<V, 1, 2>},
            {runSection<V, 2, 1>, runSection<V, 2, 2>},
            shapePairs<V>,
            shapePairsSmoothed<V, false>,
            shapePairsSmoothed<V, true>};
}

#if VORREL_HAS_AVX2_MATHS
namespace avx2
{
// Four lanes with fused multiply-adds (ColourStageAvx2.cpp); used only where the processor has them.
extern const SectionKernels sections;
} // namespace avx2
#endif
} // namespace colourkernels
