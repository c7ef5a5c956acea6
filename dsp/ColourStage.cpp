#include "dsp/ColourStage.h"

#include "dsp/VectorMaths.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORREL_COLOUR_SSE2 1
#else
#define VORREL_COLOUR_SSE2 0
#endif

namespace
{
constexpr double pi = 3.141592653589793;

// Half-band taps, outermost first; the centre tap is 0.5.
constexpr std::array<double, 16> decimatorCoefficients{
    -0.000016, 0.000067, -0.000189, 0.000438, -0.000891, 0.001653, -0.002862, 0.00469,
    -0.007364, 0.011189, -0.016631, 0.0245,   -0.036479, 0.056928, -0.101933, 0.316897};

constexpr std::array<double, 32> firCoefficients{
    -0.000005, 0.000012, -0.000025, 0.000045, -0.000075, 0.000118, -0.00018,  0.000264,
    -0.000377, 0.000524, -0.000713, 0.000954, -0.001255, 0.001627, -0.002082, 0.002635,
    -0.003301, 0.004099, -0.005051, 0.006187, -0.007542, 0.009163, -0.011119, 0.013505,
    -0.01647,  0.020254, -0.025272, 0.032309, -0.043056, 0.061915, -0.105047, 0.317956};

// The fixed design.
constexpr double preLowPassBase = 420.0;
constexpr double preLowPassQScale = 0.05;
constexpr double oversampledCutoff = 15000.0;
constexpr double oversampledDamping = 1.4144271570014144;
constexpr double shelfFrequency = 4000.0;
constexpr double shelfDecibelsOver20 = -0.4000000059604645; // -8 dB over 20
constexpr double shelfDamping = 2.380952380952381;
constexpr double dcBlockerFrequency = 2.0;
constexpr double dcBlockerDamping = 1.6666666666666667;
constexpr double emphasisExponent = 1.3815510557964275; // +12 dB as a natural exponent

double tanFor(double frequency, double rate) noexcept
{
    return std::tan(pi * frequency / rate);
}

// The half-band passes run on the vector build chosen at load time (VectorMaths.h).
void symmetricFir(double* acc, const double* x, int n, const std::array<double, 16>& c, int newest,
                  int oldest) noexcept
{
    vectormaths::activeKernels().symmetricFir16(acc, x, n, c.data(), newest, oldest);
}

void symmetricFir(double* acc, const double* x, int n, const std::array<double, 32>& c, int newest,
                  int oldest) noexcept
{
    vectormaths::activeKernels().symmetricFir32(acc, x, n, c.data(), newest, oldest);
}

#if VORREL_COLOUR_SSE2
// One SvfSection for each channel in the two lanes of an SSE2 register: the recursions of left and
// right run as one. The outputs are formed as SvfSection forms them; the states advance through
// the equivalent 2 x 2 matrix, so the next state waits on one multiply and two additions instead
// of the four steps of the section's own update (the states then differ by double rounding, far
// below the float output's resolution).
struct SvfPair
{
    __m128d ic1, ic2, a1, a2, a3, m0, m1, m2;
    __m128d k11, k12, k1x, k21, k22, k2x;
    // The same two steps on (x, 0): the squared matrix and the matrix times the input column.
    __m128d q11, q12, q1x, q21, q22, q2x;

    SvfPair(const ColourStage::SvfSection& l, const ColourStage::SvfSection& r) noexcept
        : ic1(_mm_set_pd(r.ic1, l.ic1))
        , ic2(_mm_set_pd(r.ic2, l.ic2))
        , a1(_mm_set_pd(r.a1, l.a1))
        , a2(_mm_set_pd(r.a2, l.a2))
        , a3(_mm_set_pd(r.a3, l.a3))
        , m0(_mm_set_pd(r.m0, l.m0))
        , m1(_mm_set_pd(r.m1, l.m1))
        , m2(_mm_set_pd(r.m2, l.m2))
        // ic1' = 2 bp - ic1 and ic2' = 2 lp - ic2, written out in ic1, ic2 and x.
        , k11(_mm_set_pd(2.0 * r.a1 - 1.0, 2.0 * l.a1 - 1.0))
        , k12(_mm_set_pd(-2.0 * r.a2, -2.0 * l.a2))
        , k1x(_mm_set_pd(2.0 * r.a2, 2.0 * l.a2))
        , k21(_mm_set_pd(2.0 * r.a2, 2.0 * l.a2))
        , k22(_mm_set_pd(1.0 - 2.0 * r.a3, 1.0 - 2.0 * l.a3))
        , k2x(_mm_set_pd(2.0 * r.a3, 2.0 * l.a3))
    {
        q11 = _mm_add_pd(_mm_mul_pd(k11, k11), _mm_mul_pd(k12, k21));
        q12 = _mm_add_pd(_mm_mul_pd(k11, k12), _mm_mul_pd(k12, k22));
        q21 = _mm_add_pd(_mm_mul_pd(k21, k11), _mm_mul_pd(k22, k21));
        q22 = _mm_add_pd(_mm_mul_pd(k21, k12), _mm_mul_pd(k22, k22));
        q1x = _mm_add_pd(_mm_mul_pd(k11, k1x), _mm_mul_pd(k12, k2x));
        q2x = _mm_add_pd(_mm_mul_pd(k21, k1x), _mm_mul_pd(k22, k2x));
    }

    void store(ColourStage::SvfSection& l, ColourStage::SvfSection& r) const noexcept
    {
        _mm_storel_pd(&l.ic1, ic1);
        _mm_storeh_pd(&r.ic1, ic1);
        _mm_storel_pd(&l.ic2, ic2);
        _mm_storeh_pd(&r.ic2, ic2);
    }

    // Two low-pass steps, on x and then on a stuffed zero: the first output from the state, the
    // second from the state after x, while the state two steps on follows from the squared matrix
    // directly, so a pair of samples waits on one chain.
    void twoLowPassSteps(__m128d x, __m128d& first, __m128d& second) noexcept
    {
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d lpFromIc2 = _mm_sub_pd(one, a3);
        first = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a2, ic1), _mm_mul_pd(lpFromIc2, ic2)), _mm_mul_pd(a3, x));
        const __m128d mid1 =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(k11, ic1), _mm_mul_pd(k12, ic2)), _mm_mul_pd(k1x, x));
        const __m128d mid2 =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(k21, ic1), _mm_mul_pd(k22, ic2)), _mm_mul_pd(k2x, x));
        second = _mm_add_pd(_mm_mul_pd(a2, mid1), _mm_mul_pd(lpFromIc2, mid2));
        const __m128d next1 =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(q11, ic1), _mm_mul_pd(q12, ic2)), _mm_mul_pd(q1x, x));
        ic2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(q21, ic1), _mm_mul_pd(q22, ic2)), _mm_mul_pd(q2x, x));
        ic1 = next1;
    }

    // SvfSection::processLowPass; with mixed set, SvfSection::process.
    template <bool Mixed> __m128d step(__m128d x) noexcept
    {
        const __m128d d = _mm_sub_pd(x, ic2);
        const __m128d bp = _mm_add_pd(_mm_mul_pd(a1, ic1), _mm_mul_pd(a2, d));
        const __m128d lp = _mm_add_pd(_mm_add_pd(ic2, _mm_mul_pd(a2, ic1)), _mm_mul_pd(a3, d));
        const __m128d next1 =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(k11, ic1), _mm_mul_pd(k12, ic2)), _mm_mul_pd(k1x, x));
        ic2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(k21, ic1), _mm_mul_pd(k22, ic2)), _mm_mul_pd(k2x, x));
        ic1 = next1;
        if constexpr (Mixed)
            return _mm_add_pd(_mm_add_pd(_mm_mul_pd(m0, x), _mm_mul_pd(m1, bp)), _mm_mul_pd(m2, lp));
        else
            return lp;
    }
};
#endif
} // namespace

void ColourStage::SvfSection::design(double g, double k) noexcept
{
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

template <int History> void ColourStage::Run<History>::carry(int n) noexcept
{
    std::copy(data.begin() + n, data.begin() + n + History, data.begin());
}

void ColourStage::Channel::clear() noexcept
{
    for (auto* s : {&preLowPass, &oversampledLowPass, &highShelf, &dcBlocker})
        s->clear();
    firsts.clear();
    seconds.clear();
    clipInputs.clear();
    firstShaped.clear();
    secondShaped.clear();
}

// Half-band decimation: each host-rate output is formed from the pairs before the current one,
// the centre tap on the first sample 16 pairs back, the symmetric taps on second samples.
void ColourStage::Channel::decimate(int n) noexcept
{
    double* __restrict acc = work.data();
    const double* __restrict first = firsts.now();
    const double* __restrict second = seconds.now();
    for (int k = 0; k < n; ++k)
        acc[k] = 0.5 * first[k - 16];
    symmetricFir(acc, second, n, decimatorCoefficients, -1, -32);
    for (int k = 0; k < n; ++k)
        acc[k] = 2.0 * acc[k];
}

// Interpolation by two with zero stuffing: the first sample of each pair sums the symmetric taps
// over real samples (its centre tap falls on a stuffed zero), the second is the centre tap alone.
// Both are shaped.
void ColourStage::Channel::interpolateAndShape(int n) noexcept
{
    double* __restrict acc = work.data();
    const double* __restrict in = clipInputs.now();
    for (int k = 0; k < n; ++k)
        acc[k] = 0.5 * 0.0;
    symmetricFir(acc, in, n, firCoefficients, 0, -63);
    double* __restrict first = firstShaped.now();
    double* __restrict second = secondShaped.now();
    int k0 = 0;
#if VORREL_COLOUR_SSE2
    // softClip two samples at a time: both sides of its branch are formed and each lane takes the
    // one the scalar branch would take, so the bits are the same (a lane's unused quotient is
    // thrown away).
    const auto clipLanes = [](__m128d u)
    {
        const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), u);
        const __m128d compressed =
            _mm_div_pd(u, _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(_mm_set1_pd(0.01), magnitude)));
        const __m128d positive = _mm_cmpgt_pd(u, _mm_setzero_pd());
        return _mm_or_pd(_mm_and_pd(positive, u), _mm_andnot_pd(positive, compressed));
    };
    for (; k0 + 2 <= n; k0 += 2)
    {
        const __m128d sum = _mm_loadu_pd(acc + k0);
        _mm_storeu_pd(first + k0, clipLanes(_mm_mul_pd(_mm_set1_pd(2.0), sum)));
        const __m128d centre = _mm_mul_pd(_mm_set1_pd(0.5), _mm_loadu_pd(in + k0 - 31));
        _mm_storeu_pd(second + k0, clipLanes(_mm_mul_pd(_mm_set1_pd(2.0), centre)));
    }
#endif
    for (int k = k0; k < n; ++k)
    {
        first[k] = softClip(2.0 * acc[k]);
        second[k] = softClip(2.0 * (0.5 * in[k - 31]));
    }
}

// The anti-alias half-band back at the host rate: only the output after the first sample of each
// pair is kept; its centre tap falls on the second sample 32 pairs back.
void ColourStage::Channel::antiAlias(int n) noexcept
{
    double* __restrict acc = work.data();
    const double* __restrict first = firstShaped.now();
    const double* __restrict second = secondShaped.now();
    for (int k = 0; k < n; ++k)
        acc[k] = 0.5 * second[k - 32];
    symmetricFir(acc, first, n, firCoefficients, 0, -63);
}

void ColourStage::prepare(double newSampleRate, int)
{
    sampleRate = newSampleRate;
    outputGain = std::pow(10.0, (0.5 * 24.0 - 12.0) / 20.0);
    coefficientsStale = true;
    reset();
}

void ColourStage::reset() noexcept
{
    for (auto& channel : channels)
        channel.clear();
}

void ColourStage::updateCoefficients() noexcept
{
    const double r = sampleRate;
    const double shape = std::pow(0.5, 1.5);
    const double shelfGain = std::pow(10.0, shelfDecibelsOver20 / 2.0);
    for (auto& c : channels)
    {
        c.preLowPass.design(tanFor((2.0 - shape) * preLowPassBase, r),
                            1.0 / ((2.0 - shape) * preLowPassQScale));
        c.preLowPass.m0 = 0.0, c.preLowPass.m1 = 0.0, c.preLowPass.m2 = 1.0;

        // Designed at the host rate and run at twice the rate.
        c.oversampledLowPass.design(tanFor(oversampledCutoff, r), oversampledDamping);
        c.oversampledLowPass.m0 = 0.0, c.oversampledLowPass.m1 = 0.0, c.oversampledLowPass.m2 = 1.0;

        c.highShelf.design(tanFor(shelfFrequency, r) * std::sqrt(shelfGain), shelfDamping);
        c.highShelf.m0 = shelfGain * shelfGain;
        c.highShelf.m1 = shelfDamping * (1.0 - shelfGain) * shelfGain;
        c.highShelf.m2 = 1.0 - shelfGain * shelfGain;

        c.dcBlocker.design(tanFor(dcBlockerFrequency, r), dcBlockerDamping);
        c.dcBlocker.m0 = 1.0, c.dcBlocker.m1 = -dcBlockerDamping, c.dcBlocker.m2 = -1.0;

        c.preEmphasisGain = std::exp(emphasisExponent) * shape;
    }
}

void ColourStage::processChunk(const float* left, const float* right, float* outLeft, float* outRight,
                               int n) noexcept
{
    auto& l = channels[0];
    auto& r = channels[1];

    // Pre-emphasis and the 2x smoothing low-pass on the zero-stuffed signal. The two channels
    // run side by side so their recursions overlap.
    double* lFirst = l.firsts.now();
    double* lSecond = l.seconds.now();
    double* rFirst = r.firsts.now();
    double* rSecond = r.seconds.now();
#if VORREL_COLOUR_SSE2
    {
        SvfPair pre(l.preLowPass, r.preLowPass), smoothing(l.oversampledLowPass, r.oversampledLowPass);
        const __m128d emphasis = _mm_set_pd(r.preEmphasisGain, l.preEmphasisGain);
        for (int k = 0; k < n; ++k)
        {
            const __m128d x = _mm_set_pd(right[k], left[k]);
            const __m128d p = _mm_add_pd(x, _mm_mul_pd(emphasis, pre.step<false>(x)));
            __m128d first, second;
            smoothing.twoLowPassSteps(p, first, second);
            _mm_storel_pd(lFirst + k, first);
            _mm_storeh_pd(rFirst + k, first);
            _mm_storel_pd(lSecond + k, second);
            _mm_storeh_pd(rSecond + k, second);
        }
        pre.store(l.preLowPass, r.preLowPass);
        smoothing.store(l.oversampledLowPass, r.oversampledLowPass);
    }
#else
    for (int k = 0; k < n; ++k)
    {
        const double xl = left[k], xr = right[k];
        const double pl = xl + l.preEmphasisGain * l.preLowPass.processLowPass(xl);
        const double pr = xr + r.preEmphasisGain * r.preLowPass.processLowPass(xr);
        lFirst[k] = l.oversampledLowPass.processLowPass(pl);
        rFirst[k] = r.oversampledLowPass.processLowPass(pr);
        lSecond[k] = l.oversampledLowPass.processLowPass(0.0);
        rSecond[k] = r.oversampledLowPass.processLowPass(0.0);
    }
#endif

    // In mono (no right output) the right channel's FIR passes, most of the stage's cost, are
    // skipped; its recursions ride along in the second SSE2 lane for free.
    const bool stereo = outRight != nullptr;
    l.decimate(n);
    if (stereo)
        r.decimate(n);

    // High shelf, then the DC blocker.
    double* lClip = l.clipInputs.now();
    double* rClip = r.clipInputs.now();
#if VORREL_COLOUR_SSE2
    {
        SvfPair shelf(l.highShelf, r.highShelf), blocker(l.dcBlocker, r.dcBlocker);
        for (int k = 0; k < n; ++k)
        {
            const auto i = static_cast<std::size_t>(k);
            const __m128d y = blocker.step<true>(shelf.step<true>(_mm_set_pd(r.work[i], l.work[i])));
            _mm_storel_pd(lClip + k, y);
            _mm_storeh_pd(rClip + k, y);
        }
        shelf.store(l.highShelf, r.highShelf);
        blocker.store(l.dcBlocker, r.dcBlocker);
    }
#else
    for (int k = 0; k < n; ++k)
    {
        lClip[k] = l.dcBlocker.process(l.highShelf.process(l.work[static_cast<std::size_t>(k)]));
        rClip[k] = r.dcBlocker.process(r.highShelf.process(r.work[static_cast<std::size_t>(k)]));
    }
#endif

    for (auto* c : {&l, &r})
    {
        if (c == &r && !stereo)
            break;
        c->interpolateAndShape(n);
        c->antiAlias(n);
        c->firsts.carry(n);
        c->seconds.carry(n);
        c->clipInputs.carry(n);
        c->firstShaped.carry(n);
        c->secondShaped.carry(n);
    }

    for (int k = 0; k < n; ++k)
        outLeft[k] = static_cast<float>(l.work[static_cast<std::size_t>(k)] * outputGain);
    if (outRight != nullptr)
        for (int k = 0; k < n; ++k)
            outRight[k] = static_cast<float>(r.work[static_cast<std::size_t>(k)] * outputGain);
}

void ColourStage::processBlock(float* const* io, int numChannels, int numSamples) noexcept
{
    if (numChannels < 1 || numSamples < 1)
        return;
    if (coefficientsStale)
    {
        updateCoefficients();
        coefficientsStale = false;
    }

    // Mono: the right computation runs on the left input and is not written back.
    float* left = io[0];
    float* right = numChannels >= 2 ? io[1] : nullptr;
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min(chunkSize, numSamples - start);
        processChunk(left + start, (right != nullptr ? right : left) + start, left + start,
                     right != nullptr ? right + start : nullptr, n);
    }
}
