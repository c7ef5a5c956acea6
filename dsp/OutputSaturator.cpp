#include "dsp/OutputSaturator.h"

#include "dsp/SaturatorTables.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORREL_SATURATOR_SSE2 1
#else
#define VORREL_SATURATOR_SSE2 0
#endif

namespace
{
constexpr double shapePositionScale = 281.47100830078125; // the shape curve spans |x| < 0.707
constexpr double drivePositionScale = 142.14300537109375; // the drive curve spans |x| < 1.4
constexpr float driveDecibelsPerUnit = 0.12f;
constexpr double initialOffset = 1.0e-15;

// A curve with its last entry repeated once, so the lookup needs no branch: a position at or past
// the end lands on the last entry with a zero fraction.
using PaddedTable = std::array<float, 201>;

constexpr PaddedTable padded(const std::array<float, 200>& table) noexcept
{
    PaddedTable result{};
    for (std::size_t i = 0; i < table.size(); ++i)
        result[i] = table[i];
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
    const double clamped = position < 199.0 ? position : 199.0;
    const int i = static_cast<int>(clamped);
    const double fraction = clamped - i;
    return table[static_cast<std::size_t>(i)] * (1.0 - fraction) +
           table[static_cast<std::size_t>(i + 1)] * fraction;
}
} // namespace

#if VORREL_SATURATOR_SSE2
namespace
{
// The left and right channels in the two lanes of an SSE2 register. The coefficients are divided
// by a0 once, and only the feedback of the last output stays on the recursion's critical path, so
// each sample waits on one multiply and one subtraction instead of a division (the results differ
// from the per-channel form by rounding in double, far below the float output's resolution).
struct BiquadPair
{
    __m128d a1, a2, b0, b1, b2, x1, x2, y1, y2;

    static __m128d normalised(double l, double r, const OutputSaturator::Biquad& lq,
                              const OutputSaturator::Biquad& rq) noexcept
    {
        return _mm_set_pd(r / rq.a0, l / lq.a0);
    }

    BiquadPair(const OutputSaturator::Biquad& l, const OutputSaturator::Biquad& r) noexcept
        : a1(normalised(l.a1, r.a1, l, r))
        , a2(normalised(l.a2, r.a2, l, r))
        , b0(normalised(l.b0, r.b0, l, r))
        , b1(normalised(l.b1, r.b1, l, r))
        , b2(normalised(l.b2, r.b2, l, r))
        , x1(_mm_set_pd(r.x1, l.x1))
        , x2(_mm_set_pd(r.x2, l.x2))
        , y1(_mm_set_pd(r.y1, l.y1))
        , y2(_mm_set_pd(r.y2, l.y2))
    {
    }

    void store(OutputSaturator::Biquad& l, OutputSaturator::Biquad& r) const noexcept
    {
        _mm_storel_pd(&l.x1, x1);
        _mm_storeh_pd(&r.x1, x1);
        _mm_storel_pd(&l.x2, x2);
        _mm_storeh_pd(&r.x2, x2);
        _mm_storel_pd(&l.y1, y1);
        _mm_storeh_pd(&r.y1, y1);
        _mm_storel_pd(&l.y2, y2);
        _mm_storeh_pd(&r.y2, y2);
    }

    __m128d process(__m128d x) noexcept
    {
        __m128d sum = _mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1));
        sum = _mm_add_pd(sum, _mm_mul_pd(b2, x2));
        sum = _mm_sub_pd(sum, _mm_mul_pd(a2, y2));
        const __m128d y = _mm_sub_pd(sum, _mm_mul_pd(a1, y1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

inline __m128d signMask() noexcept
{
    return _mm_set1_pd(-0.0);
}

// A curve as (value, slope to the next entry) in double, one aligned 16-byte load per lookup; the
// last entry's slope is 0, as the padded curve's repeated end.
struct alignas(16) Segment
{
    double value, slope;
};
struct alignas(64) SegmentTable
{
    std::array<Segment, 200> entries;
};

constexpr SegmentTable segmentsOf(const PaddedTable& table) noexcept
{
    SegmentTable result{};
    for (std::size_t i = 0; i < result.entries.size(); ++i)
        result.entries[i] = {table[i], static_cast<double>(table[i + 1]) - static_cast<double>(table[i])};
    return result;
}

constexpr SegmentTable shapeSegments = segmentsOf(shapeCurve);
constexpr SegmentTable drivePositiveSegments = segmentsOf(drivePositiveCurve);
constexpr SegmentTable driveNegativeSegments = segmentsOf(driveNegativeCurve);

// lookup() in both lanes, as value + fraction x slope (the same line, rounded differently in
// double). minpd returns its second operand when the first is NaN, which is the scalar clamp's
// answer too; cvttpd2dq truncates as the int cast does. Only the table reads are per lane.
inline __m128d lookupPair(const SegmentTable& left, const SegmentTable& right, __m128d position) noexcept
{
    const __m128d clamped = _mm_min_pd(position, _mm_set1_pd(199.0));
    const __m128i index = _mm_cvttpd_epi32(clamped);
    const __m128d fraction = _mm_sub_pd(clamped, _mm_cvtepi32_pd(index));
    const auto i0 = static_cast<std::size_t>(_mm_cvtsi128_si32(index));
    const auto i1 = static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1)));
    const __m128d l = _mm_load_pd(&left.entries[i0].value);
    const __m128d r = _mm_load_pd(&right.entries[i1].value);
    return _mm_add_pd(_mm_unpacklo_pd(l, r), _mm_mul_pd(fraction, _mm_unpackhi_pd(l, r)));
}

inline __m128d copySignPair(__m128d magnitude, __m128d sign) noexcept
{
    return _mm_or_pd(_mm_andnot_pd(signMask(), magnitude), _mm_and_pd(signMask(), sign));
}

inline __m128d shapePair(__m128d v) noexcept
{
    const __m128d position = _mm_mul_pd(_mm_andnot_pd(signMask(), v), _mm_set1_pd(shapePositionScale));
    return copySignPair(lookupPair(shapeSegments, shapeSegments, position), v);
}

inline __m128d drivePair(__m128d v) noexcept
{
    const int negative = _mm_movemask_pd(v);
    const auto& leftCurve = (negative & 1) != 0 ? driveNegativeSegments : drivePositiveSegments;
    const auto& rightCurve = (negative & 2) != 0 ? driveNegativeSegments : drivePositiveSegments;
    const __m128d position = _mm_mul_pd(_mm_andnot_pd(signMask(), v), _mm_set1_pd(drivePositionScale));
    return copySignPair(lookupPair(leftCurve, rightCurve, position), v);
}
} // namespace
#endif

double OutputSaturator::shape(double v) noexcept
{
    return std::copysign(lookup(shapeCurve, std::abs(v) * shapePositionScale), v);
}

double OutputSaturator::drive(double v) noexcept
{
    const auto& curve = std::signbit(v) ? driveNegativeCurve : drivePositiveCurve;
    return std::copysign(lookup(curve, std::abs(v) * drivePositionScale), v);
}

OutputSaturator::Biquad OutputSaturator::designCorrection(double r, double x) noexcept
{
    const double r2 = r * r;
    Biquad q;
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
    constexpr double k1 = 1.5552124214760801e-09, k1p = 1.5552435257245099e-09;
    constexpr double k2 = 1.25420356570652e-06, k2p = 1.2542286497778399e-06;
    constexpr double k3 = 3.1104248429521701e-09, k3p = 3.1104870514490301e-09;
    constexpr double k4 = 1.8199294293868999e-06, k4p = 1.8199658279754899e-06;
    constexpr double e1 = 6.5064340762515205e-23, e2 = 1.3012868152503001e-22;
    const double r2 = r * r;

    Biquad q;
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

void OutputSaturator::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    driveGain = std::pow(10.0, static_cast<double>(driveDecibelsPerUnit) * 24.0 / 20.0) * 1.5;
    makeUp = std::pow(10.0, 2.325);
    outputGain = std::pow(10.0, (0.5 * 48.0 - 24.0) / 20.0);
    offset = initialOffset;

    for (auto& channel : channels)
    {
        channel.a = designCorrection(sampleRate, 0.494);
        channel.b = designSideChain(sampleRate, 0.502);
        channel.c = designSideChain(sampleRate, 0.0);
    }
}

double OutputSaturator::saturate(double x, double c) const noexcept
{
    constexpr double k = sideChainScale;
    const double d = driveGain;
    const double p = x + k * shape(c / k);
    return shape(k * drive(d * p)) / k / d;
}

void OutputSaturator::processStereo(float* left, float* right, int numSamples) noexcept
{
    // Chunk by chunk, stage by stage: the three recursive filters each run as one loop over both
    // channels, and the table stages in between (which have no memory) run over the whole chunk,
    // so the long chain of one sample overlaps with the next. Every sample sees exactly the
    // operations of the per-sample chain.
    auto& l = channels[0];
    auto& r = channels[1];
#if VORREL_SATURATOR_SSE2
    // saturate() multiplies and divides by the side-chain scale; by 1 both are exact and left out.
    static_assert(sideChainScale == 1.0);
    BiquadPair a(l.a, r.a), b(l.b, r.b), c(l.c, r.c);
    const __m128d d = _mm_set1_pd(driveGain), inverseDrive = _mm_set1_pd(1.0 / driveGain);
    const __m128d gain = _mm_set1_pd(makeUp);
    const __m128d output = _mm_set1_pd(outputGain);
    // Each biquad is one recursion waiting on its division every sample. The side-chain filter of
    // the next chunk therefore runs in the same loop as the correction filters of this one, so that
    // the three recursions overlap; the memoryless table stage runs over a chunk on its own.
    __m128d in[2][chunkSize], work[2][chunkSize];
    const auto sideChainInput = [&](int current, int i, int at)
    {
        const auto k = static_cast<std::size_t>(i);
        in[current][k] = _mm_set_pd(right[at], left[at]);
        work[current][k] = c.process(in[current][k]);
    };
    for (int i = 0; i < std::min(chunkSize, numSamples); ++i)
        sideChainInput(0, i, i);

    int current = 0;
    for (int start = 0; start < numSamples; start += chunkSize, current = 1 - current)
    {
        const int n = std::min(chunkSize, numSamples - start);
        for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
        {
            const __m128d p = _mm_add_pd(in[current][k], shapePair(work[current][k]));
            work[current][k] = _mm_mul_pd(shapePair(drivePair(_mm_mul_pd(d, p))), inverseDrive);
        }

        const int next = start + chunkSize;
        const int nextLength = next < numSamples ? std::min(chunkSize, numSamples - next) : 0;
        for (int i = 0; i < n; ++i)
        {
            if (i < nextLength)
                sideChainInput(1 - current, i, next + i);

            offset = -offset;
            const __m128d y = _mm_sub_pd(
                _mm_mul_pd(_mm_mul_pd(b.process(a.process(work[current][static_cast<std::size_t>(i)])), gain),
                           output),
                _mm_set1_pd(offset));
            const __m128 narrowed = _mm_cvtpd_ps(y);
            left[start + i] = _mm_cvtss_f32(narrowed);
            right[start + i] = _mm_cvtss_f32(_mm_shuffle_ps(narrowed, narrowed, 1));
        }
    }
    a.store(l.a, r.a);
    b.store(l.b, r.b);
    c.store(l.c, r.c);
#else
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min(chunkSize, numSamples - start);
        float* outLeft = left + start;
        float* outRight = right + start;

        for (int i = 0; i < n; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            inLeft[k] = outLeft[i];
            inRight[k] = outRight[i];
            workLeft[k] = l.c.process(inLeft[k]);
            workRight[k] = r.c.process(inRight[k]);
        }
        for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
        {
            workLeft[k] = saturate(inLeft[k], workLeft[k]);
            workRight[k] = saturate(inRight[k], workRight[k]);
        }
        for (int i = 0; i < n; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            // A tiny alternating offset on the output, far below anything audible.
            offset = -offset;
            outLeft[i] =
                static_cast<float>(l.b.process(l.a.process(workLeft[k])) * makeUp * outputGain - offset);
            outRight[i] =
                static_cast<float>(r.b.process(r.a.process(workRight[k])) * makeUp * outputGain - offset);
        }
    }
#endif
}
