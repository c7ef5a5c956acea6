#include "dsp/space/SpaceReverb.h"

#include "dsp/space/AllPassLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The core is written for the SSE2 registers every x86-64 processor has.
#include <emmintrin.h>

namespace
{
// Polyphase half-band pair shared by the decimator and the interpolator, as lanes
// (left A, right A, left B, right B): an elliptic half-band of transition width 0.05, flat to
// 1e-10 dB below 0.225 of the core's rate and at least 106.5 dB down from 0.275 of it.
constexpr std::array<float, 4> pathACoefficients{0.0358327888f, 0.272040129f, 0.572057188f, 0.827124774f};
constexpr std::array<float, 4> pathBCoefficients{0.13409014f, 0.42432487f, 0.706292152f, 0.941503108f};
constexpr float decimatorPreFilter = -0.755499125f;

// The output filter: a gentle unity-DC low-pass, a DC blocker (b0 1, b1 -1), and the one-pole
// (b0 1, b1 0) that completes the decimator's pre-filter D x[n] + x[n-1] to a first-order
// all-pass. Each section is y = b0 x + s, s = b1 x - a1 y. The low-pass and the DC blocker are
// the bilinear transforms (s = 2 r (1 - z^-1) / (1 + z^-1)) of a one-pole low-pass at 8 kHz
// with a zero at 800 kHz and of a 10 Hz high-pass, at the core's rate r: the numbers below are
// those for 48 kHz, and other rates make them anew.
constexpr float allPassPoleA1 = -0.755499125f;
constexpr float outputTrim = 0.999928474f;
constexpr double coreDesignRate = 48000.0;
constexpr double lowPassPoleHz = 8000.0;
constexpr double lowPassZeroHz = 800000.0;
constexpr double dcBlockerHz = 10.0;
constexpr float designLowPassA1 = -0.312681854f, designLowPassB0 = 0.350222498f,
                designLowPassB1 = 0.337095678f;
constexpr float designDcBlockerA1 = -0.998691857f;

// The tank's own rate the delay lengths and the constants below were made for; a tank at another
// rate keeps the lengths and computes its gains and filters for its own rate.
constexpr float designTankRate = 24000.0f;
// 24 kHz x sqrt 2: above it a tank is nearer 24 kHz at half the rate.
constexpr double tankRateSplit = 33941.125496954282;
constexpr double inputTapSeconds = 0.02;

// Ages in the tank. The loop's two one-sample insertions (after ages 4631 and 12025) are folded
// into the ages behind them: every age from there to the end of its half is one more than the
// nominal one.
constexpr int leftEntryReadAge = 13465;
constexpr int rightEntryReadAge = 7201;
constexpr int rightEntryWriteAge = 7224;

// Split of the tank signal into a low band (one-pole low-pass at about 300 Hz) and the rest, at
// 24 kHz; at other rates the pole keeps its time constant.
constexpr float splitInputGain = 0.0755720735f;
constexpr float splitFeedback = 0.924427927f;

// The tank is processed a block of steps at a time, operation by operation: each all-pass over
// the whole block, then the next. That is the order of the loop only where no operation reads or
// writes a sample that an operation after it in that order touched at an earlier step of the
// block, i.e. where the ages two operations touch are blockSteps or more apart or the younger
// age's operation goes first. The order below keeps that for blocks of up to 32 steps: the two
// taps just below an all-pass that writes at ages 3360 and 10584 are read before it, that
// all-pass (which writes 13453, read by the left entry twelve steps later) runs before the
// entries, the entries before the all-passes just above where they write, and each nested pair
// before the next. Every all-pass is at least 144 steps long, so within a block it does not read
// what it wrote.
constexpr int blockSteps = 32;

// An all-pass diffuser inside the ring: the ages it reads and writes, and its gain.
struct AllPass
{
    int nearAge;
    int farAge;
    float gain;
};

// Group 1: the feed-forward form below.
constexpr std::array<AllPass, 4> feedForwardAllPasses{{
    {3, 171, -0.75f},
    {172, 460, -0.656f},
    {7227, 7371, -0.75f},
    {7372, 7612, -0.656f},
}};
// Group 2: the nested form below. The pairs nest: 1332..2688 lies inside 1200..3117, and so on.
// The one from 10584 runs before the entries; the rest follow the feed-forward group.
constexpr AllPass earlyNestedAllPass{10584, 13453, -0.5f};
constexpr std::array<AllPass, 9> nestedAllPasses{{
    {1200, 3117, -0.5f},
    {1332, 2688, -0.25f},
    {3360, 6097, -0.5f},
    {3480, 5165, -0.25f},
    {3600, 4633, -0.25f},
    {8424, 10231, -0.5f},
    {8544, 9974, -0.25f},
    {10704, 12512, -0.25f},
    {10824, 12027, -0.25f},
}};

// Output taps: left = 0.734375 t[642] + 0.546875 t[3144] - 0.34375 t[10368] + 0.3125 t[6481],
// right = 0.734375 t[7708] + 0.546875 t[10560] - 0.34375 t[3336] + 0.3125 t[13459], summed in
// that order. The right sum's first three terms are read before the all-passes write near them.
struct OutputTap
{
    int age;
    float gain;
};
constexpr std::array<OutputTap, 4> leftTaps{
    {{642, 0.734375f}, {3144, 0.546875f}, {10368, -0.34375f}, {6481, 0.3125f}}};
constexpr std::array<OutputTap, 4> rightTaps{
    {{7708, 0.734375f}, {10560, 0.546875f}, {3336, -0.34375f}, {13459, 0.3125f}}};

// The element-wise operations of one block, over `count` consecutive samples of the ring (four
// at a time, then one at a time).
template <typename Vector, typename Scalar>
inline void forRange(int count, Vector&& vector, Scalar&& scalar) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        vector(i);
    for (; i < count; ++i)
        scalar(i);
}

// The arithmetic of the all-passes, for one sample or four.
inline float add(float a, float b) noexcept
{
    return a + b;
}
inline float sub(float a, float b) noexcept
{
    return a - b;
}
inline float mul(float a, float b) noexcept
{
    return a * b;
}
inline __m128 add(__m128 a, __m128 b) noexcept
{
    return _mm_add_ps(a, b);
}
inline __m128 sub(__m128 a, __m128 b) noexcept
{
    return _mm_sub_ps(a, b);
}
inline __m128 mul(__m128 a, __m128 b) noexcept
{
    return _mm_mul_ps(a, b);
}

// x = near, d = far; far = g x + d; near = x - g (g x + d).
constexpr auto feedForward = [](auto& nearValue, auto& farValue, auto g) noexcept
{
    const auto fed = add(mul(g, nearValue), farValue);
    nearValue = sub(nearValue, mul(g, fed));
    farValue = fed;
};
// x = near, d = far; near = x - g d; far = g (x - g d) + d.
constexpr auto nested = [](auto& nearValue, auto& farValue, auto g) noexcept
{
    const auto v = sub(nearValue, mul(g, farValue));
    farValue = add(mul(g, v), farValue);
    nearValue = v;
};

template <typename Form> inline void runAllPass(float* ring, const AllPass& ap, int count, Form form) noexcept
{
    float* nearAt = ring + ap.nearAge;
    float* farAt = ring + ap.farAge;
    const __m128 g = _mm_set1_ps(ap.gain);
    forRange(
        count,
        [&](int i)
        {
            __m128 nearValues = _mm_loadu_ps(nearAt + i), farValues = _mm_loadu_ps(farAt + i);
            form(nearValues, farValues, g);
            _mm_storeu_ps(nearAt + i, nearValues);
            _mm_storeu_ps(farAt + i, farValues);
        },
        [&](int i) { form(nearAt[i], farAt[i], ap.gain); });
}

// sum + gain * ring[age], over the block.
inline void accumulateTap(const float* ring, const OutputTap& tap, float* sums, int count,
                          bool first) noexcept
{
    const float* at = ring + tap.age;
    const __m128 g = _mm_set1_ps(tap.gain);
    forRange(
        count,
        [&](int i)
        {
            const __m128 term = _mm_mul_ps(g, _mm_loadu_ps(at + i));
            _mm_storeu_ps(sums + i, first ? term : _mm_add_ps(_mm_loadu_ps(sums + i), term));
        },
        [&](int i) { sums[i] = first ? tap.gain * at[i] : sums[i] + tap.gain * at[i]; });
}
} // namespace

int SpaceReverb::hostSamplesPerStepFor(double sampleRate) noexcept
{
    int samples = 2;
    while (samples < maxHostSamplesPerStep && sampleRate / samples > tankRateSplit)
        samples *= 2;
    return samples;
}

SpaceReverb::SpaceReverb()
    : tankRing(static_cast<std::size_t>(periodSteps + oldestTankAge), 0.0f)
    , inputRing(static_cast<std::size_t>(2 * (periodSteps + maxInputTapAge)), 0.0f)
{
    configureFor(coreDesignRate);
    reset();
}

void SpaceReverb::prepare(double sampleRate, int maximumBlockSize)
{
    configureFor(sampleRate);
    if (decaySeconds)
        setDecayTime(*decaySeconds);
    if (dampingPercent)
        setDamping(*dampingPercent);

    const auto size = static_cast<std::size_t>(2 * (std::max(0, maximumBlockSize) + hostSamplesPerStep));
    pairInput.assign(size, 0.0f);
    pairOutput.assign(size, 0.0f);
    stageOutput.assign(rateStages.getStages() > 0 ? size : 0, 0.0f);
    reset();
}

void SpaceReverb::configureFor(double sampleRate) noexcept
{
    hostSamplesPerStep = hostSamplesPerStepFor(sampleRate);
    int stages = 0;
    while ((2 << stages) < hostSamplesPerStep)
        ++stages;
    rateStages.setStages(stages);

    const double coreRate = sampleRate / (hostSamplesPerStep / 2);
    tankRate = static_cast<float>(coreRate / 2.0);
    shelfBilinearRate = 2.0 * static_cast<double>(tankRate);
    inputTapAge = std::clamp(static_cast<int>(std::lround(inputTapSeconds * tankRate)), 1, maxInputTapAge);

    // The same time constant at any rate: at 24 kHz the power is 1 and the ratio 1, exactly.
    const double pole =
        std::pow(static_cast<double>(splitFeedback), static_cast<double>(designTankRate / tankRate));
    splitPole = static_cast<float>(pole);
    splitGain =
        static_cast<float>(static_cast<double>(splitInputGain) * (1.0 - static_cast<double>(splitPole)) /
                           (1.0 - static_cast<double>(splitFeedback)));

    if (coreRate == coreDesignRate)
    {
        lowPassA1 = designLowPassA1, lowPassB0 = designLowPassB0, lowPassB1 = designLowPassB1;
        dcBlockerA1 = designDcBlockerA1;
        return;
    }
    // A real pole or zero at f Hz lands at z = (K - w) / (K + w), w = 2 pi f, K = 2 r.
    const double k = 2.0 * coreRate;
    const auto mapped = [k](double hz)
    {
        const double w = 6.283185307179586 * hz;
        return (k - w) / (k + w);
    };
    const double lowPassPole = mapped(lowPassPoleHz), lowPassZero = mapped(lowPassZeroHz);
    // (b0 + b1 z^-1) / (1 + a1 z^-1) with unity gain at DC.
    const double b0 = (1.0 - lowPassPole) / (1.0 - lowPassZero);
    lowPassA1 = static_cast<float>(-lowPassPole);
    lowPassB0 = static_cast<float>(b0);
    lowPassB1 = static_cast<float>(-b0 * lowPassZero);
    dcBlockerA1 = static_cast<float>(-mapped(dcBlockerHz));
}

void SpaceReverb::reset() noexcept
{
    std::fill(tankRing.begin(), tankRing.end(), 0.0f);
    std::fill(inputRing.begin(), inputRing.end(), 0.0f);
    position = 0;

    decimatorStates = {};
    interpolatorStates = {};
    previousPair = {};
    splitStates = {};
    shelfStates = {};
    outputStates = {};
    rateStages.reset();

    pendingCount = 0;
    heldCount = hostSamplesPerStep - 1;
    pendingFrames = {};
    heldFrames = {};
}

void SpaceReverb::setDecayTime(float seconds) noexcept
{
    decaySeconds = seconds;
    // The time goes through the normalised decay control and back, as the tank's designer set it.
    const float x = (seconds - 0.2f) / 69.8f;
    const float normalised = std::clamp(std::pow(x, 0.29765007f), 0.0f, 1.0f);
    const double restored = normalised > 0.0f
                                ? std::exp(std::log(static_cast<double>(normalised)) / 0.2976526618003845)
                                : normalised;
    const auto time = static_cast<float>(restored * 69.8 + 0.2);

    // The gain is applied once per half of the tank: its square is the loss of a whole trip, which
    // takes decayLength steps at the tank's rate.
    const float q = decayLength * -6.9077554f;
    const auto high = static_cast<float>(std::exp(static_cast<double>(q / (time * tankRate))));
    const auto low =
        static_cast<float>(std::exp(static_cast<double>(q / (time * lowBandDecayMultiplier * tankRate))));
    highBandGain = std::pow(high, 0.5f);
    lowBandGain = std::pow(low, 0.5f);
}

void SpaceReverb::setDamping(float percent) noexcept
{
    dampingPercent = percent;
    const float e = std::clamp(percent * 0.01f, 0.0f, 1.0f);
    const float k = std::clamp(1.0f - 0.9f * e, 0.0f, 1.0f);
    dampingGain = static_cast<float>(std::pow(10.0, static_cast<double>((24.0f * k - 24.0f) / 20.0f)));

    float c = std::clamp(0.9f - 0.6f * e, 0.0f, 1.0f);
    if (c > 0.0f)
        c = static_cast<float>(std::exp(std::log(static_cast<double>(c)) / 0.5701314210891724));
    dampingFrequency = c * 19900.0f + 100.0f;

    // First-order high shelf by the bilinear transform at the tank's rate r, s = 2 r (1-z^-1)/(1+z^-1).
    const auto rc = static_cast<float>(1.0 / (static_cast<double>(dampingFrequency) * 6.28318));
    const auto a = static_cast<float>(rc * shelfBilinearRate);
    const auto b = static_cast<float>(rc * dampingGain * shelfBilinearRate);
    shelfB0 = (b + 1.0f) / (a + 1.0f);
    shelfB1 = (1.0f - b) / (a + 1.0f);
    shelfC2 = -((1.0f - a) / (a + 1.0f));
}

void SpaceReverb::processBlock(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples < 1 || numChannels < 1)
        return;

    float* left = channels[0];
    float* right = numChannels >= 2 ? channels[1] : channels[0];
    const bool stereo = numChannels >= 2;

    // The core works on whole steps: samples short of one wait for the next block, and the output
    // runs late by as many samples as a step has less one, so that every block can be answered in
    // full.
    std::copy_n(pendingFrames.begin(), 2 * pendingCount, pairInput.begin());
    float* paired = pairInput.data() + 2 * pendingCount;
    for (int i = 0; i < numSamples; ++i)
    {
        paired[2 * i] = left[i];
        paired[2 * i + 1] = right[i];
    }
    const int total = pendingCount + numSamples;
    const int whole = total - total % hostSamplesPerStep;
    const float* output = whole > 0 ? processSteps(whole) : pairOutput.data();

    // The held samples first, then the new output from its start.
    const int fromHeld = std::min(heldCount, numSamples);
    int i = 0;
    for (; i < fromHeld; ++i)
    {
        left[i] = heldFrames[static_cast<std::size_t>(2 * i)];
        if (stereo)
            right[i] = heldFrames[static_cast<std::size_t>(2 * i + 1)];
    }
    const float* next = output;
    if (stereo)
        for (; i < numSamples; ++i, next += 2)
        {
            left[i] = next[0];
            right[i] = next[1];
        }
    else
        for (; i < numSamples; ++i, next += 2)
            left[i] = next[0];

    // What is not written yet is held for the next block: the rest of the held samples, then the
    // rest of the new output.
    const auto held = heldFrames.begin();
    if (fromHeld > 0)
        std::copy(held + 2 * fromHeld, held + 2 * heldCount, held);
    heldCount -= fromHeld;
    const float* outputEnd = output + 2 * whole;
    std::copy(next, outputEnd, held + 2 * heldCount);
    heldCount += static_cast<int>(outputEnd - next) / 2;

    pendingCount = total - whole;
    std::copy_n(pairInput.begin() + 2 * whole, 2 * pendingCount, pendingFrames.begin());
}

const float* SpaceReverb::processSteps(int hostFrames) noexcept
{
    if (rateStages.getStages() == 0)
    {
        processPairs(pairInput.data(), pairOutput.data(), hostFrames);
        return pairOutput.data();
    }
    rateStages.decimate(pairInput.data(), hostFrames);
    const int coreFrames = hostFrames >> rateStages.getStages();
    processPairs(pairInput.data(), pairOutput.data(), coreFrames);
    return rateStages.interpolate(pairOutput.data(), stageOutput.data(), coreFrames);
}

void SpaceReverb::wrapPosition() noexcept
{
    // The ages beyond the period read the oldest samples again from past the ring's end.
    std::memcpy(tankRing.data() + periodSteps, tankRing.data(),
                static_cast<std::size_t>(oldestTankAge) * sizeof(float));
    std::memcpy(inputRing.data() + 2 * periodSteps, inputRing.data(),
                static_cast<std::size_t>(2 * maxInputTapAge) * sizeof(float));
    position = periodSteps - 1;
}

void SpaceReverb::processPairs(const float* in, float* out, int numSamples) noexcept
{
    const allpasslanes::HalfBand<4> halfBand(pathACoefficients, pathBCoefficients);
    __m128 decimator[4], interpolator[4], output[3];
    for (std::size_t k = 0; k < 4; ++k)
    {
        decimator[k] = _mm_load_ps(decimatorStates[k].values.data());
        interpolator[k] = _mm_load_ps(interpolatorStates[k].values.data());
    }
    for (std::size_t k = 0; k < 3; ++k)
        output[k] = _mm_load_ps(outputStates[k].values.data());
    __m128 previous = _mm_load_ps(previousPair.values.data());
    __m128 split = _mm_load_ps(splitStates.values.data()), shelf = _mm_load_ps(shelfStates.values.data());

    const __m128 preFilter = _mm_set1_ps(decimatorPreFilter), half = _mm_set1_ps(0.5f);
    const __m128 splitGains = _mm_set1_ps(splitGain), splitPoles = _mm_set1_ps(splitPole);
    const __m128 highGain = _mm_set1_ps(highBandGain), lowGain = _mm_set1_ps(lowBandGain);
    const __m128 b0 = _mm_set1_ps(shelfB0), b1 = _mm_set1_ps(shelfB1), c2 = _mm_set1_ps(shelfC2);
    const __m128 lowPassA1s = _mm_set1_ps(lowPassA1), lowPassB0s = _mm_set1_ps(lowPassB0),
                 lowPassB1s = _mm_set1_ps(lowPassB1), dcBlockerA1s = _mm_set1_ps(dcBlockerA1),
                 allPassPoleA1s = _mm_set1_ps(-allPassPoleA1), trim = _mm_set1_ps(outputTrim),
                 signBit = _mm_set1_ps(-0.0f);

    const int inputTap = 2 * inputTapAge;

    // Per block: both output sums over the block's steps, in ring order (the latest step first).
    alignas(16) float leftSums[blockSteps], rightSums[blockSteps];

    for (int remaining = numSamples / 2; remaining > 0;)
    {
        const int count = std::min({blockSteps, remaining, position + 1});
        // The block's steps run at positions position, position - 1, ... down to `last`;
        // ring + age addresses age `age` at the block's last step.
        const int last = position - count + 1;
        float* const ring = tankRing.data() + last;

        for (std::size_t k = 0; k < 3; ++k)
            accumulateTap(ring, rightTaps[k], rightSums, count, k == 0);
        runAllPass(ring, earlyNestedAllPass, count, nested);

        // Decimate the block's input into the input ring and feed both entries, step by step:
        // the left entry takes the end of the right half with the left input, the right entry
        // the end of the left half with the right input.
        for (int step = 0; step < count; ++step)
        {
            const int at = position - step;
            // (left x0, right x0, left x1, right x1) of this pair.
            const __m128 current = _mm_loadu_ps(in + 4 * step);
            // Path A takes D x0 + the previous x1, path B D x1 + x0 of the previous pair.
            const __m128 scaled = _mm_shuffle_ps(current, previous, _MM_SHUFFLE(3, 2, 1, 0));
            const __m128 added = _mm_shuffle_ps(previous, previous, _MM_SHUFFLE(1, 0, 3, 2));
            previous = current;
            const __m128 paths = halfBand.run(_mm_add_ps(_mm_mul_ps(preFilter, scaled), added), decimator);
            float* const inputAt = inputRing.data() + 2 * at;
            _mm_storel_pi(reinterpret_cast<__m64*>(inputAt),
                          _mm_mul_ps(half, _mm_add_ps(paths, _mm_movehl_ps(paths, paths))));

            float* const tank = tankRing.data() + at;
            const __m128 v =
                _mm_unpacklo_ps(_mm_load_ss(tank + leftEntryReadAge), _mm_load_ss(tank + rightEntryReadAge));
            const __m128 entering =
                _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(inputAt + inputTap)));
            const __m128 lp = _mm_add_ps(_mm_mul_ps(splitGains, v), split);
            split = _mm_mul_ps(splitPoles, lp);
            const __m128 u = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, lp), highGain), _mm_mul_ps(lp, lowGain)), entering);
            const __m128 y = _mm_add_ps(_mm_mul_ps(b0, u), shelf);
            shelf = _mm_add_ps(_mm_mul_ps(c2, y), _mm_mul_ps(b1, u));
            _mm_store_ss(tank, y);
            _mm_store_ss(tank + rightEntryWriteAge, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        }

        for (const auto& ap : feedForwardAllPasses)
            runAllPass(ring, ap, count, feedForward);
        for (const auto& ap : nestedAllPasses)
            runAllPass(ring, ap, count, nested);

        accumulateTap(ring, rightTaps[3], rightSums, count, false);
        for (std::size_t k = 0; k < 4; ++k)
            accumulateTap(ring, leftTaps[k], leftSums, count, k == 0);

        // Back to the host rate: path A gives the first sample, path B the second; then both
        // samples, first then second, pass the three output sections of their channel.
        for (int step = 0; step < count; ++step)
        {
            const auto index = static_cast<std::size_t>(count - 1 - step);
            const __m128 taps =
                _mm_unpacklo_ps(_mm_load_ss(leftSums + index), _mm_load_ss(rightSums + index));
            const __m128 upsampled = halfBand.run(_mm_movelh_ps(taps, taps), interpolator);
            __m128 samples[2] = {upsampled, _mm_movehl_ps(upsampled, upsampled)};
            for (__m128& x : samples)
            {
                const __m128 y1 = _mm_add_ps(_mm_mul_ps(lowPassB0s, x), output[0]);
                output[0] = _mm_sub_ps(_mm_mul_ps(lowPassB1s, x), _mm_mul_ps(lowPassA1s, y1));
                const __m128 y2 = _mm_add_ps(y1, output[1]);
                output[1] = _mm_sub_ps(_mm_xor_ps(signBit, y1), _mm_mul_ps(dcBlockerA1s, y2));
                const __m128 y3 = _mm_add_ps(y2, output[2]);
                output[2] = _mm_mul_ps(allPassPoleA1s, y3);
                x = _mm_mul_ps(y3, trim);
            }
            _mm_storeu_ps(out + 4 * step, _mm_movelh_ps(samples[0], samples[1]));
        }

        in += 4 * count;
        out += 4 * count;
        remaining -= count;
        position -= count;
        if (position < 0)
            wrapPosition();
    }

    for (std::size_t k = 0; k < 4; ++k)
    {
        _mm_store_ps(decimatorStates[k].values.data(), decimator[k]);
        _mm_store_ps(interpolatorStates[k].values.data(), interpolator[k]);
    }
    for (std::size_t k = 0; k < 3; ++k)
        _mm_store_ps(outputStates[k].values.data(), output[k]);
    _mm_store_ps(previousPair.values.data(), previous);
    _mm_store_ps(splitStates.values.data(), split);
    _mm_store_ps(shelfStates.values.data(), shelf);
}
