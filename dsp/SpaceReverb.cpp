#include "dsp/SpaceReverb.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORREL_REVERB_SSE2 1
#else
#define VORREL_REVERB_SSE2 0
#endif

namespace
{
// Polyphase half-band pair shared by the decimator and the interpolator.
constexpr std::array<float, 4> pathACoefficients{0.0358327888f, 0.272040129f, 0.572057188f, 0.827124774f};
constexpr std::array<float, 4> pathBCoefficients{0.13409014f, 0.42432487f, 0.706292152f, 0.941503108f};
constexpr float decimatorPreFilter = -0.755499125f;

struct OutputSectionDesign
{
    float a1, b0, b1;
};
// A gentle unity-DC low-pass, a DC blocker, and the one-pole that completes the decimator's
// pre-filter D x[n] + x[n-1] to a first-order all-pass.
constexpr std::array<OutputSectionDesign, 3> outputSectionDesigns{{
    {-0.312681854f, 0.350222498f, 0.337095678f},
    {-0.998691857f, 1.0f, -1.0f},
    {-0.755499125f, 1.0f, 0.0f},
}};
constexpr float outputTrim = 0.999928474f;

constexpr int inputTapAge = 480;
constexpr int leftEntryReadAge = 13464;
constexpr int rightEntryReadAge = 7200;
constexpr int rightEntryWriteAge = 7224;
constexpr std::array<int, 2> insertionAges{4631, 12025};

struct OutputTap
{
    int age;
    float gain;
};
constexpr std::array<OutputTap, 4> leftTaps{
    {{642, 0.734375f}, {3144, 0.546875f}, {10368, -0.34375f}, {6480, 0.3125f}}};
constexpr std::array<OutputTap, 4> rightTaps{
    {{7708, 0.734375f}, {10560, 0.546875f}, {3336, -0.34375f}, {13458, 0.3125f}}};

// Split of the tank signal into a low band (one-pole low-pass) and the rest.
constexpr float splitInputGain = 0.0755720735f;
constexpr float splitFeedback = 0.924427927f;

constexpr float tankRate = 24000.0f;
constexpr double shelfBilinearRate = 48000.0;

inline float allPassSection(float input, float coefficient, float& state) noexcept
{
    const float next = input - coefficient * state;
    const float output = coefficient * next + state;
    state = next;
    return output;
}

inline float runPath(float input, const std::array<float, 4>& coefficients,
                     std::array<float, 4>& states) noexcept
{
    for (std::size_t k = 0; k < 4; ++k)
        input = allPassSection(input, coefficients[k], states[k]);
    return input;
}

#if VORREL_REVERB_SSE2
// The two paths of both channels are four independent all-pass chains, so they run as the four
// lanes of one register, ordered (left A, left B, right A, right B). Packed float arithmetic
// rounds each lane exactly as the scalar code does.
inline __m128 allPassLanes(__m128 input, __m128 coefficient, __m128& state) noexcept
{
    const __m128 next = _mm_sub_ps(input, _mm_mul_ps(coefficient, state));
    const __m128 output = _mm_add_ps(_mm_mul_ps(coefficient, next), state);
    state = next;
    return output;
}

inline __m128 runPathLanes(__m128 input, const __m128 (&coefficients)[4], __m128 (&states)[4]) noexcept
{
    for (std::size_t k = 0; k < 4; ++k)
        input = allPassLanes(input, coefficients[k], states[k]);
    return input;
}

inline float lane(__m128 v, int index) noexcept
{
    alignas(16) float values[4];
    _mm_store_ps(values, v);
    return values[index];
}
#endif
} // namespace

SpaceReverb::SpaceReverb()
    : tankRing(tankSize, 0.0f)
    , inputRingLeft(inputRingSize, 0.0f)
    , inputRingRight(inputRingSize, 0.0f)
{
    reset();
}

void SpaceReverb::prepare(double, int maximumBlockSize)
{
    const auto size = static_cast<std::size_t>(std::max(0, maximumBlockSize) + 2);
    for (auto* buffer : {&pairInputLeft, &pairInputRight, &pairOutputLeft, &pairOutputRight})
        buffer->assign(size, 0.0f);
    reset();
}

void SpaceReverb::reset() noexcept
{
    std::fill(tankRing.begin(), tankRing.end(), 0.0f);
    std::fill(inputRingLeft.begin(), inputRingLeft.end(), 0.0f);
    std::fill(inputRingRight.begin(), inputRingRight.end(), 0.0f);
    tankPosition = inputPosition = 0;

    splitLeft = splitRight = shelfLeft = shelfRight = 0.0f;
    for (auto& channel : outputFilter)
        for (std::size_t k = 0; k < channel.size(); ++k)
            channel[k] = {outputSectionDesigns[k].a1, outputSectionDesigns[k].b0, outputSectionDesigns[k].b1,
                          0.0f};
    decimators = {};
    interpolators = {};
    insertionRegisters = {};

    pending = false;
    pendingLeft = pendingRight = 0.0f;
    useHeld = 1;
    heldLeft = heldRight = 0.0f;
}

void SpaceReverb::setDecayTime(float seconds) noexcept
{
    // The time goes through the normalised decay control and back, as the tank's designer set it.
    const float x = (seconds - 0.2f) / 69.8f;
    const float normalised = std::clamp(std::pow(x, 0.29765007f), 0.0f, 1.0f);
    const double restored = normalised > 0.0f
                                ? std::exp(std::log(static_cast<double>(normalised)) / 0.2976526618003845)
                                : normalised;
    const auto time = static_cast<float>(restored * 69.8 + 0.2);

    // The gain is applied once per half of the tank: its square is the loss of a whole trip.
    const float q = decayLength * -6.9077554f;
    const auto high = static_cast<float>(std::exp(static_cast<double>(q / (time * tankRate))));
    const auto low =
        static_cast<float>(std::exp(static_cast<double>(q / (time * lowBandDecayMultiplier * tankRate))));
    highBandGain = std::pow(high, 0.5f);
    lowBandGain = std::pow(low, 0.5f);
}

void SpaceReverb::setDamping(float percent) noexcept
{
    const float e = std::clamp(percent * 0.01f, 0.0f, 1.0f);
    const float k = std::clamp(1.0f - 0.9f * e, 0.0f, 1.0f);
    dampingGain = static_cast<float>(std::pow(10.0, static_cast<double>((24.0f * k - 24.0f) / 20.0f)));

    float c = std::clamp(0.9f - 0.6f * e, 0.0f, 1.0f);
    if (c > 0.0f)
        c = static_cast<float>(std::exp(std::log(static_cast<double>(c)) / 0.5701314210891724));
    dampingFrequency = c * 19900.0f + 100.0f;

    // First-order high shelf by the bilinear transform for a 24 kHz tank (s = 48000 (1-z^-1)/(1+z^-1)).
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

    // The core works on pairs: an odd sample waits for the next block, and the output runs one
    // host sample late so that every block can be answered in full.
    int j = 0;
    if (pending)
    {
        pairInputLeft[0] = pendingLeft;
        pairInputRight[0] = pendingRight;
        j = 1;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        pairInputLeft[static_cast<std::size_t>(j + i)] = left[i];
        pairInputRight[static_cast<std::size_t>(j + i)] = right[i];
    }
    const int total = j + numSamples;
    const int even = total & ~1;

    if (total > 1)
        processPairs(even);

    std::size_t next = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        float outLeft, outRight;
        if (useHeld != 0 && i == 0)
        {
            outLeft = heldLeft;
            outRight = heldRight;
        }
        else
        {
            outLeft = pairOutputLeft[next];
            outRight = pairOutputRight[next];
            ++next;
        }
        left[i] = outLeft;
        if (stereo)
            right[i] = outRight;
    }

    const int remainder = even + useHeld - numSamples;
    if (remainder == 1)
    {
        heldLeft = pairOutputLeft[static_cast<std::size_t>(even - 1)];
        heldRight = pairOutputRight[static_cast<std::size_t>(even - 1)];
    }
    useHeld = remainder;

    pending = (total & 1) != 0;
    if (pending)
    {
        pendingLeft = pairInputLeft[static_cast<std::size_t>(even)];
        pendingRight = pairInputRight[static_cast<std::size_t>(even)];
    }
}

void SpaceReverb::processPairs(int numSamples) noexcept
{
    // The filter states live in locals for the block (stores into the rings cannot alias them).
    const float hg = highBandGain, lg = lowBandGain;
    const float b0 = shelfB0, b1 = shelfB1, c2 = shelfC2;
    float split[2] = {splitLeft, splitRight};
    float shelf[2] = {shelfLeft, shelfRight};
    auto dec = decimators;
    auto interp = interpolators;
    auto out = outputFilter;
    auto registers = insertionRegisters;
    int tank = tankPosition, inputAt = inputPosition;

    float* const ring = tankRing.data();
    float* const inputRings[2] = {inputRingLeft.data(), inputRingRight.data()};
    const float* const pairIn[2] = {pairInputLeft.data(), pairInputRight.data()};
    float* const pairOut[2] = {pairOutputLeft.data(), pairOutputRight.data()};
    const auto at = [&](int age) -> float&
    { return ring[static_cast<std::size_t>((tank + age) & tankMask)]; };

#if VORREL_REVERB_SSE2
    __m128 laneCoefficients[4], decimatorStates[4], interpolatorStates[4];
    for (std::size_t k = 0; k < 4; ++k)
    {
        laneCoefficients[k] = _mm_set_ps(pathBCoefficients[k], pathACoefficients[k], pathBCoefficients[k],
                                         pathACoefficients[k]);
        decimatorStates[k] = _mm_set_ps(dec[1].pathB[k], dec[1].pathA[k], dec[0].pathB[k], dec[0].pathA[k]);
        interpolatorStates[k] =
            _mm_set_ps(interp[1].pathB[k], interp[1].pathA[k], interp[0].pathB[k], interp[0].pathA[k]);
    }
    __m128 outputA1[3], outputB0[3], outputB1[3], outputStates[3];
    for (std::size_t k = 0; k < outputSectionDesigns.size(); ++k)
    {
        outputA1[k] = _mm_set_ps(0.0f, 0.0f, out[1][k].a1, out[0][k].a1);
        outputB0[k] = _mm_set_ps(0.0f, 0.0f, out[1][k].b0, out[0][k].b0);
        outputB1[k] = _mm_set_ps(0.0f, 0.0f, out[1][k].b1, out[0][k].b1);
        outputStates[k] = _mm_set_ps(0.0f, 0.0f, out[1][k].state, out[0][k].state);
    }
#endif

    for (int n = 0; n + 1 < numSamples; n += 2)
    {
        const auto i0 = static_cast<std::size_t>(n), i1 = i0 + 1;

        // Decimate both inputs into the input rings at age 0.
        float entering[2];
#if VORREL_REVERB_SSE2
        float pathInput[4];
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            auto& d = dec[ch];
            const float x0 = pairIn[ch][i0], x1 = pairIn[ch][i1];
            pathInput[2 * ch] = decimatorPreFilter * x0 + d.previousOdd;
            pathInput[2 * ch + 1] = d.pendingB;
            d.pendingB = decimatorPreFilter * x1 + x0;
            d.previousOdd = x1;
        }
        const __m128 paths = runPathLanes(_mm_loadu_ps(pathInput), laneCoefficients, decimatorStates);
        // Lane 0 becomes outA + outB of the left channel, lane 2 that of the right.
        const __m128 halves = _mm_mul_ps(
            _mm_set1_ps(0.5f), _mm_add_ps(paths, _mm_shuffle_ps(paths, paths, _MM_SHUFFLE(2, 3, 0, 1))));
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            inputRings[ch][static_cast<std::size_t>(inputAt & inputMask)] =
                lane(halves, 2 * static_cast<int>(ch));
            entering[ch] = inputRings[ch][static_cast<std::size_t>((inputAt + inputTapAge) & inputMask)];
        }
#else
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            auto& d = dec[ch];
            const float x0 = pairIn[ch][i0], x1 = pairIn[ch][i1];
            const float a = decimatorPreFilter * x0 + d.previousOdd;
            const float b = d.pendingB;
            d.pendingB = decimatorPreFilter * x1 + x0;
            d.previousOdd = x1;
            const float outA = runPath(a, pathACoefficients, d.pathA);
            const float outB = runPath(b, pathBCoefficients, d.pathB);
            inputRings[ch][static_cast<std::size_t>(inputAt & inputMask)] = 0.5f * (outA + outB);
            entering[ch] = inputRings[ch][static_cast<std::size_t>((inputAt + inputTapAge) & inputMask)];
        }
#endif

        // Left entry: the end of the right half returns into the left half with the left input;
        // right entry: the end of the left half enters the right half with the right input.
        constexpr int readAges[2] = {leftEntryReadAge, rightEntryReadAge};
        constexpr int writeAges[2] = {0, rightEntryWriteAge};
        for (std::size_t half = 0; half < 2; ++half)
        {
            const float v = at(readAges[half]);
            const float lp = splitInputGain * v + split[half];
            split[half] = splitFeedback * lp;
            const float u = (v - lp) * hg + lp * lg + entering[half];
            const float y = b0 * u + shelf[half];
            shelf[half] = c2 * y + b1 * u;
            at(writeAges[half]) = y;
        }

        for (const auto& ap : allPassGroup1)
        {
            const float x = at(ap.nearAge);
            const float delayed = at(ap.farAge);
            const float fed = ap.gain * x + delayed;
            at(ap.farAge) = fed;
            at(ap.nearAge) = x - ap.gain * fed;
        }
        for (const auto& ap : allPassGroup2)
        {
            const float x = at(ap.nearAge);
            const float delayed = at(ap.farAge);
            const float v = x - ap.gain * delayed;
            at(ap.nearAge) = v;
            at(ap.farAge) = ap.gain * v + delayed;
        }

        float taps[2];
        taps[0] = leftTaps[0].gain * at(leftTaps[0].age) + leftTaps[1].gain * at(leftTaps[1].age) +
                  leftTaps[2].gain * at(leftTaps[2].age) + leftTaps[3].gain * at(leftTaps[3].age);
        taps[1] = rightTaps[0].gain * at(rightTaps[0].age) + rightTaps[1].gain * at(rightTaps[1].age) +
                  rightTaps[2].gain * at(rightTaps[2].age) + rightTaps[3].gain * at(rightTaps[3].age);

        // One extra half-rate sample of delay at two points of the loop.
        for (std::size_t k = 0; k < insertionAges.size(); ++k)
            std::swap(at(insertionAges[k]), registers[k]);

        tank = (tank - 1) & tankMask;
        inputAt = (inputAt - 1) & inputMask;

        // Back to the host rate: path A gives the first sample, path B the second.
#if VORREL_REVERB_SSE2
        const __m128 upsampled = runPathLanes(_mm_set_ps(taps[1], taps[1], taps[0], taps[0]),
                                              laneCoefficients, interpolatorStates);
        // The output sections then run on (left, right) in the low two lanes, first sample first.
        __m128 pair[2] = {_mm_shuffle_ps(upsampled, upsampled, _MM_SHUFFLE(2, 2, 2, 0)),
                          _mm_shuffle_ps(upsampled, upsampled, _MM_SHUFFLE(3, 3, 3, 1))};
        for (__m128& sample : pair)
        {
            for (std::size_t k = 0; k < outputSectionDesigns.size(); ++k)
            {
                const __m128 y = _mm_add_ps(_mm_mul_ps(outputB0[k], sample), outputStates[k]);
                outputStates[k] = _mm_sub_ps(_mm_mul_ps(outputB1[k], sample), _mm_mul_ps(outputA1[k], y));
                sample = y;
            }
            sample = _mm_mul_ps(sample, _mm_set1_ps(outputTrim));
        }
        pairOut[0][i0] = _mm_cvtss_f32(pair[0]);
        pairOut[0][i1] = _mm_cvtss_f32(pair[1]);
        pairOut[1][i0] = lane(pair[0], 1);
        pairOut[1][i1] = lane(pair[1], 1);
#else
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            auto& ip = interp[ch];
            float pair[2] = {runPath(taps[ch], pathACoefficients, ip.pathA),
                             runPath(taps[ch], pathBCoefficients, ip.pathB)};
            for (float& sample : pair)
            {
                for (auto& section : out[ch])
                {
                    const float y = section.b0 * sample + section.state;
                    section.state = section.b1 * sample - section.a1 * y;
                    sample = y;
                }
                sample *= outputTrim;
            }
            pairOut[ch][i0] = pair[0];
            pairOut[ch][i1] = pair[1];
        }
#endif
    }

#if VORREL_REVERB_SSE2
    for (std::size_t k = 0; k < 4; ++k)
    {
        alignas(16) float values[4];
        _mm_store_ps(values, decimatorStates[k]);
        dec[0].pathA[k] = values[0];
        dec[0].pathB[k] = values[1];
        dec[1].pathA[k] = values[2];
        dec[1].pathB[k] = values[3];
        _mm_store_ps(values, interpolatorStates[k]);
        interp[0].pathA[k] = values[0];
        interp[0].pathB[k] = values[1];
        interp[1].pathA[k] = values[2];
        interp[1].pathB[k] = values[3];
    }
    for (std::size_t k = 0; k < outputSectionDesigns.size(); ++k)
    {
        out[0][k].state = _mm_cvtss_f32(outputStates[k]);
        out[1][k].state = lane(outputStates[k], 1);
    }
#endif

    splitLeft = split[0];
    splitRight = split[1];
    shelfLeft = shelf[0];
    shelfRight = shelf[1];
    decimators = dec;
    interpolators = interp;
    outputFilter = out;
    insertionRegisters = registers;
    tankPosition = tank;
    inputPosition = inputAt;
}
