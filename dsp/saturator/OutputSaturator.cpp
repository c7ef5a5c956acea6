/*
 * Runs a stereo or mono block in place through a filtered side-chain added to the input, a gain
 * into two table curves and back out, two correcting biquads and a make-up gain. prepare must come
 * first: it designs the filters and gains into core, which also carries the filter memory and the
 * offset's sign from block to block. shape and drive read the padded curves directly, while the
 * SIMD loops read signed versions of them. With SSE2 the process calls pick the SSE2 or AVX2
 * loops; otherwise a scalar loop does the same steps.
 */
#include "dsp/saturator/OutputSaturator.h"

#include "dsp/blocks/VectorMaths.h"
#include "dsp/saturator/SaturatorTables.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include "dsp/saturator/SaturatorKernelLoops.h"
#include "dsp/saturator/SaturatorPairLanes.h"

#include <emmintrin.h>
#define VORREL_SATURATOR_SSE2 1
#else
#define VORREL_SATURATOR_SSE2 0
#endif

namespace
{
using saturatorkernels::drivePositionScale;
using saturatorkernels::shapePositionScale;

constexpr float driveDecibelsPerUnit = 0.12f;
// The scalar loop flips the sign before each sample and then subtracts, so the first sample after
// prepare gets +1e-15, the second -1e-15.
constexpr double initialOffset = 1.0e-15;

// A curve with its last entry repeated once, so the lookup needs no branch: a position at or past
// the end lands on the last entry with a zero fraction.
using PaddedTable = std::array<float, 201>;

constexpr PaddedTable padded(const std::array<float, 200>& table) noexcept
{
    PaddedTable result{};
    for (std::size_t i = 0; i < table.size(); ++i)
        result[i] = table[i];
    // lookup reads entry i + 1 even when the fraction is zero, so index 200 has to exist for i =
    // 199.
    result[200] = table[199];
    return result;
}

constexpr PaddedTable shapeCurve = padded(saturatorTables::shape);
constexpr PaddedTable drivePositiveCurve = padded(saturatorTables::drivePositive);
constexpr PaddedTable driveNegativeCurve = padded(saturatorTables::driveNegative);

// Linear interpolation in a 200-entry curve; flat beyond its end (which also takes any position
// too large to index, and NaN).
inline double lookup(const PaddedTable& table, double position) noexcept
{
    // The comparison is false for NaN, which therefore becomes 199; std::min(position, 199.0)
    // would pass NaN on to the int cast. There is no lower clamp, so callers pass a magnitude.
    const double clamped = position < 199.0 ? position : 199.0;
    const int i = static_cast<int>(clamped);
    const double fraction = clamped - i;
    // At position 10.25 this is 0.75 of entry 10 plus 0.25 of entry 11.
    return table[static_cast<std::size_t>(i)] * (1.0 - fraction) +
           table[static_cast<std::size_t>(i + 1)] * fraction;
}

// The signed curve of the block loops: entry centre + j holds the positive curve at j, entry
// centre - j the negative curve at j, negated; the slope of each entry leads to the next one up.
constexpr saturatorkernels::Curve signedCurve(const PaddedTable& positive,
                                              const PaddedTable& negative) noexcept
{
    using saturatorkernels::Curve;
    Curve result{};
    for (int k = 0; k < Curve::size; ++k)
    {
        const auto value = [&](int at)
        {
            // Both directions stop at padded entry 200, so the curve stays flat however far the
            // table reaches. The centre itself comes from the positive curve.
            const int j = at - Curve::centre;
            return j >= 0 ? static_cast<double>(positive[static_cast<std::size_t>(std::min(j, 200))])
                          : -static_cast<double>(negative[static_cast<std::size_t>(std::min(-j, 200))]);
        };
        const double here = value(k);
        // Slopes point upwards on the negative side too, so truncation works there: 2.25 steps
        // below the centre truncates to entry centre - 3 with fraction 0.75, giving -(0.75 of
        // negative[2] + 0.25 of negative[3]), just as lookup gives at 2.25. The last entry has no
        // successor, hence slope zero.
        result.entries[k] = {here, k + 1 < Curve::size ? value(k + 1) - here : 0.0};
    }
    return result;
}
} // namespace

namespace saturatorkernels
{
// shape uses one curve for both signs and stays symmetric; drive has a curve for each sign, which
// is where the asymmetry comes from.
constexpr Curves curves{signedCurve(shapeCurve, shapeCurve),
                        signedCurve(drivePositiveCurve, driveNegativeCurve)};
} // namespace saturatorkernels

double OutputSaturator::shape(double v) noexcept
{
    return std::copysign(lookup(shapeCurve, std::abs(v) * shapePositionScale), v);
}

double OutputSaturator::drive(double v) noexcept
{
    // signbit rather than v < 0 sends -0.0 to the negative curve, in agreement with the sign that
    // copysign restores.
    const auto& curve = std::signbit(v) ? driveNegativeCurve : drivePositiveCurve;
    return std::copysign(lookup(curve, std::abs(v) * drivePositionScale), v);
}

double OutputSaturator::driveGain() noexcept
{
    // 0.12 x 24 = 2.88 dB, a factor of about 1.39, times 1.5 gives about 2.09.
    return std::pow(10.0, static_cast<double>(driveDecibelsPerUnit) * 24.0 / 20.0) * 1.5;
}

double OutputSaturator::makeUpGain() noexcept
{
    // A factor of about 211 (46.5 dB); the output term below works out to 0 dB, a factor of one.
    const double makeUp = std::pow(10.0, 2.325);
    const double output = std::pow(10.0, (0.5 * 48.0 - 24.0) / 20.0);
    return makeUp * output;
}

OutputSaturator::Biquad OutputSaturator::designCorrection(double r, double x) noexcept
{
    const double r2 = r * r;
    Biquad q;
    // u is shared by b0 and b2, as w is by a0 and a2; b1 and a1 hold -2u and -2w. In the sums of
    // the b and a terms everything with r or x cancels, so the gain at DC is about -0.99998 at any
    // rate. Changing one constant alone breaks that balance.
    const double u = x * (x * 6.8114761111667405e-10 * r2 - 9.9087924337444807e-10 * r2);
    q.b0 = u - (r * 5.6857010611711402e-11 + 2.4231512322679699e-06) * r - 0.0035183244375861298;
    q.b1 = (r2 * 1.9817584867488999e-09 - x * 1.36229522223335e-09 * r2) * x + r2 * 1.13714021223423e-10 -
           0.0070366488751722502;
    q.b2 = (2.4231512322679699e-06 - r * 5.6857010611711402e-11) * r + u - 0.0035183244375861298;
    const double w = (r2 * 3.7142960181112199e-10 - x * 6.8116123406889601e-10 * r2) * x;
    q.a0 = (r * 3.6659287732602098e-10 + 2.42319969529262e-06) * r + w + 0.0035183948040748798;
    q.a1 = (x * 1.3623224681377899e-09 * r2 - r2 * 7.4285920362224397e-10) * x - r2 * 7.3318575465204104e-10 +
           0.0070367896081497501;
    q.a2 = (r * 3.6659287732602098e-10 - 2.42319969529262e-06) * r + w + 0.0035183948040748798;
    return q;
}

OutputSaturator::Biquad OutputSaturator::designSideChain(double r, double x) noexcept
{
    // Each p constant is its partner times about 1.00002 and belongs to the denominator, so the
    // two sets must be changed together.
    constexpr double k1 = 1.5552124214760801e-09, k1p = 1.5552435257245099e-09;
    constexpr double k2 = 1.25420356570652e-06, k2p = 1.2542286497778399e-06;
    constexpr double k3 = 3.1104248429521701e-09, k3p = 3.1104870514490301e-09;
    constexpr double k4 = 1.8199294293868999e-06, k4p = 1.8199658279754899e-06;
    constexpr double e1 = 6.5064340762515205e-23, e2 = 1.3012868152503001e-22;
    const double r2 = r * r;

    Biquad q;
    // x moves the gain at DC while the rate cancels out of it: x = 0 gives -0.0003696 / 0.0031716,
    // about -0.117, and x = 0.502 about -1.006. At x = 0 the gain rises towards -1 at high
    // frequencies, so only the lows are cut.
    q.b0 = ((r * k1 + k2) * r * x - (r * k1 + k2) * r - 0.00280194413615286) * x - r * k4 -
           0.00036961816264144003;
    q.b1 = (r2 * k3 - x * k3 * r2 - 0.0056038882723057296) * x - 0.00073923632528288005;
    q.b2 = ((k2 - r * k1) * r + (r * k1 - k2) * r * x - 0.00280194413615286) * x + r * k4 -
           0.00036961816264144003;
    q.a0 = ((r * k1p + k2p) * r - ((r * k1p + k2p) * r + e1) * x - 0.00280194413615286) * x + r * k4p +
           0.0031715977105989199;
    q.a1 = ((r2 * k3p - e2) * x - r2 * k3p - 0.0056038882723057296) * x + 0.0063431954211978399;
    q.a2 = (((k2p - r * k1p) * r - e1) * x + (r * k1p - k2p) * r - 0.00280194413615286) * x - r * k4p +
           0.0031715977105989199;
    return q;
}

namespace
{
saturatorkernels::Section normalised(const OutputSaturator::Biquad& q) noexcept
{
    // After the division a0 is one and is dropped, which spares the recursion a division per
    // sample.
    return {q.b0 / q.a0, q.b1 / q.a0, q.b2 / q.a0, q.a1 / q.a0, q.a2 / q.a0};
}
} // namespace

saturatorkernels::Core OutputSaturator::designCore(double rate) noexcept
{
    // Value-initialised, so the filter states start from zero.
    saturatorkernels::Core designed{};
    designed.sideChain = normalised(designSideChain(rate, 0.0));
    // The first and second sections each invert polarity, so together they restore it; removing
    // one would flip the output.
    designed.first = normalised(designCorrection(rate, 0.494));
    designed.second = normalised(designSideChain(rate, 0.502));
    designed.drive = driveGain();
    // The drive's division after the curves as a multiply (a rounding apart).
    designed.inverseDrive = 1.0 / designed.drive;
    designed.gain = makeUpGain();
    designed.offset = initialOffset;
    return designed;
}

void OutputSaturator::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // Replaces the whole core, so a call in mid-stream also drops the filters' memory and restarts
    // the offset's sign.
    core = designCore(sampleRate);
}

#if VORREL_SATURATOR_SSE2
namespace saturatorkernels::sse2
{
namespace
{
// The portable build: a quad is two pairs, and a multiply-add is a multiply and an add.
struct Lanes : PairLanes<Lanes>
{
    using PairLanes::mul;
    // lo holds lanes 0 and 1, hi lanes 2 and 3, the order of a four-lane register.
    struct Quad
    {
        __m128d lo, hi;
    };

    // Rounds twice where the fused AVX2 form rounds once, so the two builds can differ in the last
    // bits.
    static Pair mulAdd(Pair a, Pair b, Pair c) noexcept { return _mm_add_pd(_mm_mul_pd(a, b), c); }
    static Pair negMulAdd(Pair a, Pair b, Pair c) noexcept { return _mm_sub_pd(c, _mm_mul_pd(a, b)); }

    static Quad combine(Pair low, Pair high) noexcept { return {low, high}; }
    static Pair low(Quad v) noexcept { return v.lo; }
    static Pair high(Quad v) noexcept { return v.hi; }
    static Quad broadcast(double v) noexcept { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
    // Aligned loads: p must lie on a 16-byte boundary, and so must the target of store.
    static Quad load(const double* p) noexcept { return {_mm_load_pd(p), _mm_load_pd(p + 2)}; }
    static void store(double* p, Quad v) noexcept
    {
        _mm_store_pd(p, v.lo);
        _mm_store_pd(p + 2, v.hi);
    }
    static Quad add(Quad a, Quad b) noexcept { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
    static Quad mul(Quad a, Quad b) noexcept { return {mul(a.lo, b.lo), mul(a.hi, b.hi)}; }
    static Quad mulAdd(Quad a, Quad b, Quad c) noexcept
    {
        return {mulAdd(a.lo, b.lo, c.lo), mulAdd(a.hi, b.hi, c.hi)};
    }
    static Quad negMulAdd(Quad a, Quad b, Quad c) noexcept
    {
        return {negMulAdd(a.lo, b.lo, c.lo), negMulAdd(a.hi, b.hi, c.hi)};
    }

    // Two lookups; only the table reads are per lane. minpd returns its second operand for NaN, so
    // NaN lands on the curve's upper end; cvttpd2dq truncates as the int cast does.
    static Pair lookup(const Curve& curve, Pair v, Pair scale) noexcept
    {
        Pair position = _mm_add_pd(_mm_mul_pd(v, scale), _mm_set1_pd(Curve::centre));
        // The clamp has to precede the truncation, since an index out of range would read outside
        // the table. position must stay the first operand of the min for NaN to be caught.
        position = _mm_max_pd(_mm_min_pd(position, _mm_set1_pd(Curve::highest)), _mm_set1_pd(Curve::lowest));
        const __m128i index = _mm_cvttpd_epi32(position);
        const Pair fraction = _mm_sub_pd(position, _mm_cvtepi32_pd(index));
        // One aligned load fetches an entry's value and slope together; the unpacks below regroup
        // two entries into a pair of values and a pair of slopes.
        const Pair a = _mm_load_pd(&curve.entries[_mm_cvtsi128_si32(index)].value);
        const Pair b = _mm_load_pd(&curve.entries[_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1))].value);
        return _mm_add_pd(_mm_unpacklo_pd(a, b), _mm_mul_pd(fraction, _mm_unpackhi_pd(a, b)));
    }
    static Quad lookup(const Curve& curve, Quad v, Quad scale) noexcept
    {
        return {lookup(curve, v.lo, scale.lo), lookup(curve, v.hi, scale.hi)};
    }

    static void interleave(const float* left, const float* right, double* out, int n) noexcept
    {
        // _mm_set_pd takes the high lane first, so left lands in out[2i] and right in out[2i + 1].
        for (int i = 0; i < n; ++i)
            _mm_store_pd(out + 2 * i, _mm_set_pd(right[i], left[i]));
    }

    static void deinterleave(const double* y, float* left, float* right, int n, double gain,
                             double offset) noexcept
    {
        const Pair g = _mm_set1_pd(gain);
        for (int i = 0; i < n; ++i)
        {
            // Gain and offset are applied in double, and only the result is rounded to float.
            const __m128 v = _mm_cvtpd_ps(mulAdd(_mm_load_pd(y + 2 * i), g, alternating(i, offset)));
            left[i] = _mm_cvtss_f32(v);
            right[i] = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
        }
    }

    static void widen(const float* samples, double* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = samples[i];
    }

    static void narrow(const double* y, float* samples, int n, double gain, double offset) noexcept
    {
        const Pair g = _mm_set1_pd(gain);
        // Only the low lane carries the sample; _mm_load_sd zeroes the other one and its result is
        // ignored.
        for (int i = 0; i < n; ++i)
            samples[i] = _mm_cvtss_f32(_mm_cvtpd_ps(mulAdd(_mm_load_sd(y + i), g, alternating(i, offset))));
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
} // namespace saturatorkernels::sse2

void OutputSaturator::processStereo(float* left, float* right, int numSamples) noexcept
{
    // An empty block returns before core is touched, so the states and the offset's sign stay as
    // they were.
    if (numSamples <= 0)
        return;
#if VORREL_HAS_AVX2_MATHS
    // The saturator follows the vector maths' choice of instruction set, made when the library loads.
    if (vectormaths::avx2InUse())
        return saturatorkernels::avx2::processStereo(core, left, right, numSamples);
#endif
    saturatorkernels::sse2::processStereo(core, left, right, numSamples);
}

void OutputSaturator::processMono(float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
#if VORREL_HAS_AVX2_MATHS
    // The same test as in processStereo, so mono and stereo blocks run on the same instruction set
    // and share core without a change of arithmetic.
    if (vectormaths::avx2InUse())
        return saturatorkernels::avx2::processMono(core, samples, numSamples);
#endif
    saturatorkernels::sse2::processMono(core, samples, numSamples);
}
#else
namespace
{
double run(const saturatorkernels::Section& k, saturatorkernels::SectionState& s, double x) noexcept
{
    const double y = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a2 * s.y2 - k.a1 * s.y1;
    // The braces are evaluated from the old state before the assignment, so x1 and y1 move to x2
    // and y2 without temporaries.
    s = {x, s.x1, y, s.y1};
    return y;
}
} // namespace

// Without SSE2: sample by sample, in the same arithmetic.
void OutputSaturator::processStereo(float* left, float* right, int numSamples) noexcept
{
    float* channels[2] = {left, right};
    for (int i = 0; i < numSamples; ++i)
    {
        // Flipped once per frame, outside the channel loop, so both channels get the same sign.
        core.offset = -core.offset;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& state = core.channels[ch];
            const double x = channels[ch][i];
            // The side-chain filter inverts, so its shaped output works against the input: a
            // steady 0.1 settles to about -0.0117 before shape.
            const double p = x + shape(run(core.sideChain, state.sideChain, x));
            // The inverse drive undoes the gain into the curves, leaving their bending but not the
            // extra level.
            const double q = shape(drive(core.drive * p)) * core.inverseDrive;
            const double y = run(core.second, state.second, run(core.first, state.first, q));
            channels[ch][i] = static_cast<float>(y * core.gain - core.offset);
        }
    }
}

void OutputSaturator::processMono(float* samples, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += saturatorkernels::chunkSize)
    {
        const int n = std::min(saturatorkernels::chunkSize, numSamples - start);
        float copy[saturatorkernels::chunkSize];
        // Copied before the call, which overwrites samples in place. Running the copy as the right
        // channel keeps that channel's filters in step, and the states in core join the chunks.
        std::copy(samples + start, samples + start + n, copy);
        processStereo(samples + start, copy, n);
    }
}
#endif
