#include "dsp/colour/ColourStage.h"

#include "dsp/blocks/HalfbandFilters.h"
#include "dsp/blocks/TptSection.h"
#include "dsp/blocks/VectorMaths.h"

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

// The 127-tap half-band of the 2x clip, shared with the other oversampled stages.
constexpr const auto& firCoefficients = halfband::steepTaps;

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

// A design frequency stays below 0.49 of the rate it is designed at, as every filter's cutoff does:
// at or past half the rate the tan turns negative or infinite and the section runs away (the
// smoothing low-pass's 15 kHz did so at host rates up to 30 kHz).
double tanFor(double frequency, double rate) noexcept
{
    return std::tan(pi * std::min(frequency, rate * TptSection::cutoffLimitRatio) / rate);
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
struct Sse2Lanes
{
    using D = __m128d;
    static constexpr int lanes = 2;

    static D set(double v) noexcept { return _mm_set1_pd(v); }
    static D load(const double* x) noexcept { return _mm_loadu_pd(x); }
    static void store(double* out, D v) noexcept { _mm_storeu_pd(out, v); }
    static D add(D a, D b) noexcept { return _mm_add_pd(a, b); }
    static D sub(D a, D b) noexcept { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) noexcept { return _mm_mul_pd(a, b); }
    static D div(D a, D b) noexcept { return _mm_div_pd(a, b); }
    static D min(D a, D b) noexcept { return _mm_min_pd(a, b); }
    static D max(D a, D b) noexcept { return _mm_max_pd(a, b); }
    static D greater(D a, D b) noexcept { return _mm_cmpgt_pd(a, b); }
    static D select(D mask, D a, D b) noexcept
    {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    }
    static D mulAdd(D a, D b, D c) noexcept { return _mm_add_pd(_mm_mul_pd(a, b), c); }
    static double firstOf(D v) noexcept { return _mm_cvtsd_f64(v); }
    static D spreadFirst(D v) noexcept { return _mm_unpacklo_pd(v, v); }
    static D spreadSecond(D v) noexcept { return _mm_unpackhi_pd(v, v); }
    static D softClip(D u) noexcept
    {
        const D magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), u);
        const D compressed =
            _mm_div_pd(u, _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(_mm_set1_pd(0.01), magnitude)));
        const D positive = _mm_cmpgt_pd(u, _mm_setzero_pd());
        return _mm_or_pd(_mm_and_pd(positive, u), _mm_andnot_pd(positive, compressed));
    }
};

constexpr colourkernels::SectionKernels sse2Sections = colourkernels::sectionKernels<Sse2Lanes>();
#else
// Without a vector build every frame takes the one-frame form.
template <int Outputs, int Channels>
void runFrames(const colourkernels::BlockSection<Outputs>& f, colourkernels::SectionRun<Outputs>* runs,
               int n) noexcept
{
    for (int c = 0; c < Channels; ++c)
        colourkernels::runTail(f, runs[c], 0, n);
}

void shapeFrames(const double* sums, const double* centre, double* first, double* second, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        first[k] = colourkernels::softClip(2.0 * sums[k]);
        second[k] = colourkernels::softClip(centre[k]);
    }
}

template <bool Blended>
void shapeFramesSmoothed(const double* sums, const double* centre, const float* shares, double* first,
                         double* second, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const double u = 2.0 * sums[k], v = centre[k];
        const double smoothedU = u + colourkernels::meanResidual(centre[k - 1], u);
        const double smoothedV = v + colourkernels::meanResidual(u, v);
        const double share = Blended ? shares[k] : 1.0;
        const double plainU = colourkernels::softClip(u), plainV = colourkernels::softClip(v);
        first[k] = plainU + share * (smoothedU - plainU);
        second[k] = plainV + share * (smoothedV - plainV);
    }
}

constexpr colourkernels::SectionKernels sse2Sections{{runFrames<1, 1>, runFrames<1, 2>},
                                                     {runFrames<2, 1>, runFrames<2, 2>},
                                                     shapeFrames,
                                                     shapeFramesSmoothed<false>,
                                                     shapeFramesSmoothed<true>};
#endif

// The section build that goes with the vector maths in use (tests switch them together).
const colourkernels::SectionKernels& activeSections() noexcept
{
#if VORREL_HAS_AVX2_MATHS
    if (vectormaths::avx2InUse())
        return colourkernels::avx2::sections;
#endif
    return sse2Sections;
}

// A section in state-space form: s' = A s + b x over the states (ic1, ic2).
struct StateSpace
{
    double a11, a12, a21, a22, b1, b2;

    // The trapezoidal update: ic1' = 2 bp - ic1, ic2' = 2 lp - ic2.
    static StateSpace of(const ColourStage::SvfSection& s) noexcept
    {
        return {2.0 * s.a1 - 1.0, -2.0 * s.a2, 2.0 * s.a2, 1.0 - 2.0 * s.a3, 2.0 * s.a2, 2.0 * s.a3};
    }

    // Two steps, the second on a zero input.
    StateSpace stepOnZero() const noexcept
    {
        return {a11 * a11 + a12 * a21, a11 * a12 + a12 * a22, a21 * a11 + a22 * a21,
                a21 * a12 + a22 * a22, a11 * b1 + a12 * b2,   a21 * b1 + a22 * b2};
    }
};

// An output y = c1 ic1 + c2 ic2 + d x.
struct OutputRow
{
    double c1, c2, d;

    // The section's own mix m0 x + m1 bp + m2 lp.
    static OutputRow of(const ColourStage::SvfSection& s) noexcept
    {
        return {s.m1 * s.a1 + s.m2 * s.a2, -s.m1 * s.a2 + s.m2 * (1.0 - s.a3),
                s.m0 + s.m1 * s.a2 + s.m2 * s.a3};
    }

    // The same output one step later, on a zero input.
    OutputRow afterStep(const StateSpace& m) const noexcept
    {
        return {c1 * m.a11 + c2 * m.a21, c1 * m.a12 + c2 * m.a22, c1 * m.b1 + c2 * m.b2};
    }
};

template <int Outputs>
colourkernels::BlockSection<Outputs>
blockSection(const StateSpace& m, const std::array<OutputRow, colourkernels::extent(Outputs)>& rows) noexcept
{
    using colourkernels::blockFrames;
    colourkernels::BlockSection<Outputs> f;
    f.a11 = m.a11, f.a12 = m.a12, f.a21 = m.a21, f.a22 = m.a22, f.b1 = m.b1, f.b2 = m.b2;
    for (int o = 0; o < Outputs; ++o)
    {
        const auto& row = rows[static_cast<std::size_t>(o)];
        f.c1[o] = row.c1, f.c2[o] = row.c2, f.d[o] = row.d;
        // c A^j for the state part, and the impulse response h(0) = d, h(j) = c A^(j - 1) b.
        double impulse[blockFrames];
        impulse[0] = row.d;
        OutputRow power = row;
        for (int j = 0; j < blockFrames; ++j)
        {
            f.fromFirst[o][j] = power.c1;
            f.fromSecond[o][j] = power.c2;
            if (j + 1 < blockFrames)
                impulse[j + 1] = power.c1 * m.b1 + power.c2 * m.b2;
            power = power.afterStep(m);
        }
        for (int i = 0; i < blockFrames; ++i)
            for (int j = 0; j < blockFrames; ++j)
                f.fromInput[o][i][j] = j >= i ? impulse[j - i] : 0.0;
    }

    // A^(3 - i) b for each input, then A^4, built up from the last input backwards.
    double p11 = 1.0, p12 = 0.0, p21 = 0.0, p22 = 1.0; // A^(3 - i)
    for (int i = blockFrames - 1; i >= 0; --i)
    {
        const double e1 = p11 * m.b1 + p12 * m.b2, e2 = p21 * m.b1 + p22 * m.b2;
        for (int lane = 0; lane < 4; lane += 2)
            f.nextFromInput[i][lane] = e1, f.nextFromInput[i][lane + 1] = e2;
        const double n11 = p11 * m.a11 + p12 * m.a21, n12 = p11 * m.a12 + p12 * m.a22;
        const double n21 = p21 * m.a11 + p22 * m.a21, n22 = p21 * m.a12 + p22 * m.a22;
        p11 = n11, p12 = n12, p21 = n21, p22 = n22;
    }
    for (int lane = 0; lane < 4; lane += 2)
    {
        f.nextFromFirst[lane] = p11, f.nextFromFirst[lane + 1] = p21;
        f.nextFromSecond[lane] = p12, f.nextFromSecond[lane + 1] = p22;
    }
    return f;
}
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
    for (auto& state : states)
        state[0] = state[1] = 0.0;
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
    // The decimator's gain of 2 goes into its taps (the centre tap 0.5 becomes 1): scaling by two
    // is exact, so the sums round as they would before the doubling.
    static constexpr auto doubledTaps = []
    {
        auto taps = decimatorCoefficients;
        for (auto& tap : taps)
            tap *= 2.0;
        return taps;
    }();
    double* __restrict acc = work.data();
    const double* __restrict first = firsts.now();
    for (int k = 0; k < n; ++k)
        acc[k] = first[k - 16];
    symmetricFir(acc, seconds.now(), n, doubledTaps, -1, -32);
}

// Interpolation by two with zero stuffing: the first sample of each pair sums the symmetric taps
// over real samples (its centre tap falls on a stuffed zero), the second is the centre tap alone.
// Both are shaped.
void ColourStage::Channel::interpolateAndShape(int n, Clip clip, const float* smoothedShares) noexcept
{
    double* __restrict acc = work.data();
    const double* __restrict in = clipInputs.now();
    for (int k = 0; k < n; ++k)
        acc[k] = 0.5 * 0.0;
    symmetricFir(acc, in, n, firCoefficients, 0, -63);
    // The centre tap is 0.5 and the gain 2, so the second sample of a pair is the input 31 back.
    const auto& build = activeSections();
    if (clip == Clip::plain)
        build.shape(acc, in - 31, firstShaped.now(), secondShaped.now(), n);
    else if (clip == Clip::smoothed)
        build.shapeSmoothed(acc, in - 31, nullptr, firstShaped.now(), secondShaped.now(), n);
    else
        build.shapeBlended(acc, in - 31, smoothedShares, firstShaped.now(), secondShaped.now(), n);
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
    rightMissedMonoBlocks = false;
}

void ColourStage::updateCoefficients() noexcept
{
    // Both channels run the same design.
    const double r = sampleRate;
    const double shape = std::pow(0.5, 1.5);
    const double shelfGain = std::pow(10.0, shelfDecibelsOver20 / 2.0);

    SvfSection preLowPass;
    preLowPass.design(tanFor((2.0 - shape) * preLowPassBase, r), 1.0 / ((2.0 - shape) * preLowPassQScale));
    preLowPass.m0 = 0.0, preLowPass.m1 = 0.0, preLowPass.m2 = 1.0;

    // Designed at the host rate and run at twice the rate.
    SvfSection oversampledLowPass;
    oversampledLowPass.design(tanFor(oversampledCutoff, r), oversampledDamping);
    oversampledLowPass.m0 = 0.0, oversampledLowPass.m1 = 0.0, oversampledLowPass.m2 = 1.0;

    SvfSection highShelf;
    highShelf.design(tanFor(shelfFrequency, r) * std::sqrt(shelfGain), shelfDamping);
    highShelf.m0 = shelfGain * shelfGain;
    highShelf.m1 = shelfDamping * (1.0 - shelfGain) * shelfGain;
    highShelf.m2 = 1.0 - shelfGain * shelfGain;

    SvfSection dcBlocker;
    dcBlocker.design(tanFor(dcBlockerFrequency, r), dcBlockerDamping);
    dcBlocker.m0 = 1.0, dcBlocker.m1 = -dcBlockerDamping, dcBlocker.m2 = -1.0;

    // p = x + G lp(x), folded into the pre low-pass's output.
    const double g = std::exp(emphasisExponent) * shape;
    OutputRow emphasised = OutputRow::of(preLowPass);
    emphasised = {g * emphasised.c1, g * emphasised.c2, 1.0 + g * emphasised.d};
    emphasis = blockSection<1>(StateSpace::of(preLowPass), {emphasised});

    const auto smoothingStep = StateSpace::of(oversampledLowPass);
    const auto smoothed = OutputRow::of(oversampledLowPass);
    smoothing = blockSection<2>(smoothingStep.stepOnZero(), {smoothed, smoothed.afterStep(smoothingStep)});

    shelf = blockSection<1>(StateSpace::of(highShelf), {OutputRow::of(highShelf)});
    blocker = blockSection<1>(StateSpace::of(dcBlocker), {OutputRow::of(dcBlocker)});
}

void ColourStage::runRecursions(int numChannels, int n) noexcept
{
    const auto& build = activeSections();
    const auto index = static_cast<std::size_t>(numChannels - 1);
    // One section over the chunk for every channel, from one of its arrays into another.
    colourkernels::SectionRun<1> runs[2];
    const auto runSingle =
        [&](const colourkernels::BlockSection<1>& design, int section, auto from, auto into)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& c = channels[static_cast<std::size_t>(ch)];
            runs[ch] = {c.states[section], from(c), {into(c)}};
        }
        build.single[index](design, runs, n);
    };
    const auto emphasised = [](Channel& c) { return c.emphasised.data(); };
    const auto work = [](Channel& c) { return c.work.data(); };

    // Pre-emphasis in place, then the 2x smoothing low-pass into its pairs.
    runSingle(emphasis, 0, emphasised, emphasised);
    colourkernels::SectionRun<2> pairs[2];
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[static_cast<std::size_t>(ch)];
        pairs[ch] = {c.states[1], c.emphasised.data(), {c.firsts.now(), c.seconds.now()}};
    }
    build.pair[index](smoothing, pairs, n);

    for (int ch = 0; ch < numChannels; ++ch)
        channels[static_cast<std::size_t>(ch)].decimate(n);

    // The high shelf in place, then the DC blocker into the clip's input.
    runSingle(shelf, 2, work, work);
    runSingle(blocker, 3, work, [](Channel& c) { return c.clipInputs.now(); });
}

void ColourStage::processChunk(float* const* io, int numChannels, int start, int n, Clip clip,
                               const float* smoothedShares) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* in = io[ch] + start;
        auto& x = channels[static_cast<std::size_t>(ch)].emphasised;
        for (int k = 0; k < n; ++k)
            x[static_cast<std::size_t>(k)] = in[k];
    }

    runRecursions(numChannels, n);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[static_cast<std::size_t>(ch)];
        c.interpolateAndShape(n, clip, smoothedShares == nullptr ? nullptr : smoothedShares + start);
        c.antiAlias(n);
        c.firsts.carry(n);
        c.seconds.carry(n);
        c.clipInputs.carry(n);
        c.firstShaped.carry(n);
        c.secondShaped.carry(n);

        float* out = io[ch] + start;
        for (int k = 0; k < n; ++k)
            out[k] = static_cast<float>(c.work[static_cast<std::size_t>(k)] * outputGain);
    }
}

void ColourStage::processBlock(float* const* io, int numChannels, int numSamples, Clip clip,
                               const float* smoothedShares) noexcept
{
    if (numChannels < 1 || numSamples < 1)
        return;
    if (coefficientsStale)
    {
        updateCoefficients();
        coefficientsStale = false;
    }

    // Mono: only the left channel runs. The right one would have run the same computation on the
    // same input, so a stereo block after mono ones continues it from the left one's state.
    const int active = std::min(numChannels, 2);
    if (active == 1)
        rightMissedMonoBlocks = true;
    else if (rightMissedMonoBlocks)
    {
        channels[1] = channels[0];
        rightMissedMonoBlocks = false;
    }

    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk(io, active, start, std::min(chunkSize, numSamples - start), clip, smoothedShares);
}
