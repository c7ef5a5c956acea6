#include "dsp/saturator/OversampledSaturator.h"

#include "dsp/blocks/VectorMaths.h"
#include "dsp/saturator/OutputSaturator.h"
#include "dsp/saturator/SaturatorAntiderivatives.h"

#include <algorithm>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORREL_OVERSAMPLED_SSE2 1
#else
#define VORREL_OVERSAMPLED_SSE2 0
#endif

namespace
{
// Rates from which the drive curve runs at four times, and at twice, the host rate: it always runs
// at 350 kHz or more, where the few harmonics that still fold back land near a multiple of that
// rate, which the antiderivative form takes out.
constexpr double fourTimesFrom = 120000.0;
constexpr double twiceFrom = 240000.0;
// The rate from which the last decimation stops at the host's Nyquist.
constexpr double lowpassFrom = 60000.0;

// The filters of the chain. The first interpolation, and the last decimation at the base rates, is
// the steep 127-tap half-band: flat to 20 kHz at 44.1 kHz, which folds back nothing from above
// 24.7 kHz. From 60 kHz, where the audio band is far below the host's Nyquist, the last decimation
// is a low-pass that stops there. The middle stages have room for wide transitions: 31 and 15
// taps.
constexpr double secondStageBeta = 10.0; // 100 dB
constexpr double thirdStageBeta = 8.0;   // 78 dB
constexpr double lowpassCutoff = 0.2;    // of the faster rate: flat to 0.15, 100 dB down from 0.25
constexpr double lowpassBeta = 10.0;

const auto secondStageTaps = halfband::kaiserHalfband<8>(secondStageBeta);
const auto thirdStageTaps = halfband::kaiserHalfband<4>(thirdStageBeta);

double step(const saturatorkernels::Section& k, saturatorkernels::SectionState& s, double x) noexcept
{
    const double y = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a2 * s.y2 - k.a1 * s.y1;
    s = {x, s.x1, y, s.y1};
    return y;
}
} // namespace

int OversampledSaturator::factorFor(double sampleRate) noexcept
{
    return sampleRate < fourTimesFrom ? 8 : (sampleRate < twiceFrom ? 4 : 2);
}

int OversampledSaturator::filterDelay(int f, bool lowpassLast) noexcept
{
    // Each filter's delay in samples of the fastest rate, up and back down.
    int total = decltype(Channel::inputUp)::delay * (f / 2);
    if (f >= 4)
        total += 2 * decltype(Channel::secondUp)::delay * (f / 4);
    if (f >= 8)
        total += 2 * decltype(Channel::thirdUp)::delay;
    const int last =
        lowpassLast ? decltype(Channel::lowpassDown)::delay : decltype(Channel::firstDown)::delay;
    return total + last * (f / 2);
}

int OversampledSaturator::latencyFor(double sampleRate) noexcept
{
    const int f = factorFor(sampleRate);
    return (filterDelay(f, sampleRate >= lowpassFrom) + f - 1) / f;
}

void OversampledSaturator::Channel::clear() noexcept
{
    sideChain = first = second = {};
    inputUp.reset();
    sideChainUp.reset();
    secondUp.reset();
    thirdUp.reset();
    thirdDown.reset();
    secondDown.reset();
    firstDown.reset();
    lowpassDown.reset();
    lastSideChain = lastDriveInput = lastShapeIntegral = lastDriveIntegral = 0.0;
    padding.fill(0.0);
}

void OversampledSaturator::prepare(double sampleRate) noexcept
{
    const auto designed = OutputSaturator::designCore(sampleRate);
    sideChainDesign = designed.sideChain;
    firstDesign = designed.first;
    secondDesign = designed.second;
    gain = designed.gain;
    offset = designed.offset;

    factor = factorFor(sampleRate);
    lowpassLast = sampleRate >= lowpassFrom;
    latency = latencyFor(sampleRate);
    // What the filters leave over a whole number of host samples is made up at the fastest rate.
    padding = latency * factor - filterDelay(factor, lowpassLast);

    for (auto& c : channels)
    {
        c.inputUp.setTaps(halfband::steepTaps);
        c.sideChainUp.setTaps(halfband::steepTaps);
        c.secondUp.setTaps(secondStageTaps);
        c.thirdUp.setTaps(thirdStageTaps);
        c.thirdDown.setTaps(thirdStageTaps);
        c.secondDown.setTaps(secondStageTaps);
        c.firstDown.setTaps(halfband::steepTaps);
        c.lowpassDown.design(lowpassCutoff, lowpassBeta);
    }
    reset();
}

void OversampledSaturator::reset() noexcept
{
    for (auto& c : channels)
        c.clear();
    rightMissedMonoBlocks = false;
}

void OversampledSaturator::continueFrom(const saturatorkernels::Core& standard) noexcept
{
    for (std::size_t ch = 0; ch < channels.size(); ++ch)
    {
        channels[ch].sideChain = standard.channels[ch].sideChain;
        channels[ch].first = standard.channels[ch].first;
        channels[ch].second = standard.channels[ch].second;
    }
    offset = standard.offset;
}

void OversampledSaturator::handOver(saturatorkernels::Core& standard) const noexcept
{
    for (std::size_t ch = 0; ch < channels.size(); ++ch)
    {
        standard.channels[ch].sideChain = channels[ch].sideChain;
        standard.channels[ch].first = channels[ch].first;
        standard.channels[ch].second = channels[ch].second;
    }
    standard.offset = offset;
}

#if VORREL_OVERSAMPLED_SSE2
namespace oversampledkernels::sse2
{
namespace
{
struct Lanes
{
    using D = __m128d;
    static constexpr int lanes = 2;

    static D set(double v) noexcept { return _mm_set1_pd(v); }
    static D load(const double* p) noexcept { return _mm_loadu_pd(p); }
    static void store(double* p, D v) noexcept { _mm_storeu_pd(p, v); }
    static D add(D a, D b) noexcept { return _mm_add_pd(a, b); }
    static D sub(D a, D b) noexcept { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) noexcept { return _mm_mul_pd(a, b); }
    static D quotient(D a, D b) noexcept { return _mm_div_pd(a, b); }
    static D mulAdd(D a, D b, D c) noexcept { return _mm_add_pd(_mm_mul_pd(a, b), c); }
    static D min(D a, D b) noexcept { return _mm_min_pd(a, b); }
    static D max(D a, D b) noexcept { return _mm_max_pd(a, b); }
    static D abs(D v) noexcept { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
    static D greater(D a, D b) noexcept { return _mm_cmpgt_pd(a, b); }
    static D select(D mask, D a, D b) noexcept
    {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    }
    static bool allSet(D mask) noexcept { return _mm_movemask_pd(mask) == 0x3; }
    static D bothSet(D a, D b) noexcept { return _mm_and_pd(a, b); }
    // SSE2 has no rounding instruction: truncate, then step down where that went up. The
    // positions are held inside the table, so the truncation cannot overflow.
    static D floor(D v) noexcept
    {
        const D truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
        return _mm_sub_pd(truncated, _mm_and_pd(_mm_cmpgt_pd(truncated, v), _mm_set1_pd(1.0)));
    }
    static void cells(const saturatorcurves::Cell* table, D index, D& c0, D& c1, D& c2) noexcept
    {
        const __m128i i = _mm_cvttpd_epi32(index);
        const auto* a = &table[_mm_cvtsi128_si32(i)];
        const auto* b = &table[_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1))];
        const D a01 = _mm_load_pd(&a->c0), b01 = _mm_load_pd(&b->c0);
        c0 = _mm_unpacklo_pd(a01, b01);
        c1 = _mm_unpackhi_pd(a01, b01);
        c2 = _mm_unpacklo_pd(_mm_load_pd(&a->c2), _mm_load_pd(&b->c2));
    }
    // (previous, v0): each lane's input one sample earlier.
    static D shiftIn(D v, double previous) noexcept { return _mm_shuffle_pd(_mm_set_sd(previous), v, 0); }
    static double lastOf(D v) noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};
} // namespace

void addCurve(const CurveRun& run) noexcept
{
    oversampledkernels::addCurve<Lanes>(run);
}
} // namespace oversampledkernels::sse2
#endif

// A curve's residual in its antiderivative form over `count` inputs, added to what `out` holds: whole
// vectors in the build in use, the last few inputs one by one.
void OversampledSaturator::addMeans(const saturatorcurves::CellTable& table, double slope, const double* in,
                                    double* out, int count, bool add, double& last,
                                    double& lastIntegral) noexcept
{
    int done = 0;
#if VORREL_OVERSAMPLED_SSE2
    done = count / 4 * 4;
    const oversampledkernels::CurveRun run{table, slope, in, out, done, add, last, lastIntegral};
#if VORREL_HAS_AVX2_MATHS
    if (vectormaths::avx2InUse())
        oversampledkernels::avx2::addCurve(run);
    else
#endif
        oversampledkernels::sse2::addCurve(run);
#endif
    for (int i = done; i < count; ++i)
    {
        const double held = in[i] > -saturatorcurves::inputLimit ? in[i] : -saturatorcurves::inputLimit;
        const double x = held < saturatorcurves::inputLimit ? held : saturatorcurves::inputLimit;
        double value = 0.0;
        const double integral = saturatorcurves::integralAt(table, x, value);
        const double step = x - last;
        const bool wide = step > saturatorcurves::closestInputs || step < -saturatorcurves::closestInputs;
        const double halfStep = 0.5 * step;
        const double lead = std::clamp(halfStep, -saturatorcurves::largestLead, saturatorcurves::largestLead);
        const double y = slope * (x - halfStep + lead) + (wide ? (integral - lastIntegral) / step : value);
        out[i] = add ? out[i] + y : y;
        last = x;
        lastIntegral = integral;
    }
}

void OversampledSaturator::curvesOf(Channel& c, int n) noexcept
{
    // Twice the rate: the side-chain's shape curve, summed with the input into the drive's input,
    // p = x + shape(c).
    const int twice = 2 * n;
    addMeans(saturatorcurves::shapeCells, saturatorcurves::shapeSlope(), twiceSideChain.data(),
             twiceInput.data(), twice, true, c.lastSideChain, c.lastShapeIntegral);

    // The fastest rate, after the delay that makes the latency whole; the drive curve in place.
    const int fast = factor * n;
    double* driven = fastest.data() + padding;
    std::copy(c.padding.begin(), c.padding.begin() + padding, fastest.begin());
    if (factor == 2)
        std::copy(twiceInput.begin(), twiceInput.begin() + twice, driven);
    else
    {
        c.secondUp.process(twiceInput.data(), factor == 4 ? driven : fourTimes.data(), twice);
        if (factor == 8)
            c.thirdUp.process(fourTimes.data(), driven, 4 * n);
    }
    addMeans(saturatorcurves::driveCells, saturatorcurves::driveSlope(), driven, driven, fast, false,
             c.lastDriveInput, c.lastDriveIntegral);
    std::copy(fastest.begin() + fast, fastest.begin() + fast + padding, c.padding.begin());

    // Back down to the host rate.
    const double* atTwice = fastest.data();
    if (factor >= 4)
    {
        const double* atFour = fastest.data();
        if (factor == 8)
        {
            c.thirdDown.process(fastest.data(), fourTimesResult.data(), 4 * n);
            atFour = fourTimesResult.data();
        }
        c.secondDown.process(atFour, twiceResult.data(), twice);
        atTwice = twiceResult.data();
    }
    if (lowpassLast)
        c.lowpassDown.process(atTwice, c.result.data(), n);
    else
        c.firstDown.process(atTwice, c.result.data(), n);
}

template <int Channels> void OversampledSaturator::processBlock(float* const* io, int numSamples) noexcept
{
    constexpr auto count = static_cast<std::size_t>(Channels);
    // The input and the side-chain of this chunk and of the next. The side-chain filter of the next
    // chunk runs in the loop of this chunk's correcting filters: each filter waits on its own last
    // output every sample, and side by side the recursions overlap.
    std::array<std::array<std::array<double, chunk>, count>, 2> input, sideChain;
    const auto readAhead = [&](int which, int at, int i) noexcept
    {
        for (std::size_t ch = 0; ch < count; ++ch)
        {
            const auto k = static_cast<std::size_t>(i);
            const double x = io[ch][at + i];
            input[static_cast<std::size_t>(which)][ch][k] = x;
            sideChain[static_cast<std::size_t>(which)][ch][k] =
                step(sideChainDesign, channels[ch].sideChain, x);
        }
    };
    for (int i = 0; i < std::min(chunk, numSamples); ++i)
        readAhead(0, 0, i);

    for (int start = 0, now = 0; start < numSamples; start += chunk, now ^= 1)
    {
        const int n = std::min(chunk, numSamples - start);
        const auto here = static_cast<std::size_t>(now);
        for (std::size_t ch = 0; ch < count; ++ch)
        {
            auto& c = channels[ch];
            c.inputUp.process(input[here][ch].data(), twiceInput.data(), n);
            c.sideChainUp.process(sideChain[here][ch].data(), twiceSideChain.data(), n);
            curvesOf(c, n);
        }

        // The correcting filters and the make-up at the host rate; the tiny alternating offset
        // keeps them out of the denormal range, as in the host-rate path.
        const int next = start + chunk;
        const int ahead = std::max(0, std::min(chunk, numSamples - next));
        double o = offset;
        for (int i = 0; i < std::max(n, ahead); ++i)
        {
            if (i < n)
            {
                o = -o;
                for (std::size_t ch = 0; ch < count; ++ch)
                {
                    auto& c = channels[ch];
                    const double y = step(secondDesign, c.second,
                                          step(firstDesign, c.first, c.result[static_cast<std::size_t>(i)]));
                    io[ch][start + i] = static_cast<float>(y * gain - o);
                }
            }
            if (i < ahead)
                readAhead(now ^ 1, next, i);
        }
        if (n % 2 != 0)
            offset = -offset;
    }
}

void OversampledSaturator::processStereo(float* left, float* right, int numSamples) noexcept
{
    if (rightMissedMonoBlocks)
    {
        channels[1] = channels[0];
        rightMissedMonoBlocks = false;
    }
    float* io[2] = {left, right};
    processBlock<2>(io, numSamples);
}

void OversampledSaturator::processMono(float* samples, int numSamples) noexcept
{
    float* io[1] = {samples};
    processBlock<1>(io, numSamples);
    // The right channel would have run the same computation on the same input: a stereo block
    // after mono ones continues it from the left one's state.
    rightMissedMonoBlocks = true;
}
