#include "dsp/ColourStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793;

// Outermost tap first; the centre tap is 0.5.
constexpr std::array<double, 16> decimatorCoefficients{
    -0.000016, 0.000067, -0.000189, 0.000438, -0.000891, 0.001653, -0.002862, 0.00469,
    -0.007364, 0.011189, -0.016631, 0.0245,   -0.036479, 0.056928, -0.101933, 0.316897};

constexpr std::array<double, 32> firCoefficients{
    -0.000005, 0.000012, -0.000025, 0.000045, -0.000075, 0.000118, -0.00018,  0.000264,
    -0.000377, 0.000524, -0.000713, 0.000954, -0.001255, 0.001627, -0.002082, 0.002635,
    -0.003301, 0.004099, -0.005051, 0.006187, -0.007542, 0.009163, -0.011119, 0.013505,
    -0.01647,  0.020254, -0.025272, 0.032309, -0.043056, 0.061915, -0.105047, 0.317956};

// The fixed design.
const double emphasisShape = std::pow(0.5, 1.5);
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
} // namespace

void ColourStage::SvfSection::design(double g, double k) noexcept
{
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void ColourStage::HalfbandDecimator::clear() noexcept
{
    ring.fill(0.0);
    newest = 0;
}

double ColourStage::HalfbandDecimator::process(double a, double b) noexcept
{
    auto& h = ring;
    double acc = 0.5 * h[31];
    for (std::size_t j = 0; j < decimatorCoefficients.size(); ++j)
        acc += decimatorCoefficients[j] * (h[2 * j] + h[62 - 2 * j]);
    for (std::size_t k = 62; k >= 2; --k)
        h[k] = h[k - 2];
    h[1] = a;
    h[0] = b;
    return 2.0 * acc;
}

void ColourStage::HalfbandFir::clear() noexcept
{
    ring.fill(0.0);
    newest = 0;
}

double ColourStage::HalfbandFir::process(double u) noexcept
{
    auto& h = ring;
    for (std::size_t k = 127; k >= 2; --k)
        h[k] = h[k - 1];
    h[1] = u;
    double acc = 0.5 * h[64];
    for (std::size_t j = 0; j < firCoefficients.size(); ++j)
        acc += firCoefficients[j] * (h[1 + 2 * j] + h[127 - 2 * j]);
    return acc;
}

void ColourStage::Channel::clear() noexcept
{
    for (auto* s : {&preLowPass, &oversampledLowPass, &highShelf, &dcBlocker})
        s->clear();
    decimator.clear();
    interpolator.clear();
    antiAlias.clear();
}

double ColourStage::Channel::process(double x) noexcept
{
    const double p = x + preEmphasisGain * preLowPass.process(x);

    // Zero-stuffed to the 2x rate through the smoothing low-pass, then back down.
    const double yA = oversampledLowPass.process(p);
    const double yB = oversampledLowPass.process(0.0);
    const double s = decimator.process(yA, yB);

    const double t = dcBlocker.process(highShelf.process(s));

    // The clip softens only the negative half-wave, at the 2x rate.
    const double u0 = 2.0 * interpolator.process(t);
    const double u1 = 2.0 * interpolator.process(0.0);
    const double result = antiAlias.process(softClip(u0));
    antiAlias.process(softClip(u1));
    return result;
}

void ColourStage::prepare(double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    outputGain = std::pow(10.0, (0.5 * 24.0 - 12.0) / 20.0);
    coefficientsStale = true;

    const auto size = static_cast<std::size_t>(std::max(1, maximumBlockSize));
    if (scratchLeft.size() < size)
    {
        scratchLeft.resize(size);
        scratchRight.resize(size);
    }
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
    for (auto& c : channels)
    {
        const double preFrequency = (2.0 - emphasisShape) * preLowPassBase;
        const double preDamping = 1.0 / ((2.0 - emphasisShape) * preLowPassQScale);
        c.preLowPass.design(tanFor(preFrequency, r), preDamping);
        c.preLowPass.m0 = 0.0, c.preLowPass.m1 = 0.0, c.preLowPass.m2 = 1.0;

        // Designed at the host rate and run at twice the rate.
        c.oversampledLowPass.design(tanFor(oversampledCutoff, r), oversampledDamping);
        c.oversampledLowPass.m0 = 0.0, c.oversampledLowPass.m1 = 0.0, c.oversampledLowPass.m2 = 1.0;

        const double a = std::pow(10.0, shelfDecibelsOver20 / 2.0);
        c.highShelf.design(tanFor(shelfFrequency, r) * std::sqrt(a), shelfDamping);
        c.highShelf.m0 = a * a, c.highShelf.m1 = shelfDamping * (1.0 - a) * a, c.highShelf.m2 = 1.0 - a * a;

        c.dcBlocker.design(tanFor(dcBlockerFrequency, r), dcBlockerDamping);
        c.dcBlocker.m0 = 1.0, c.dcBlocker.m1 = -dcBlockerDamping, c.dcBlocker.m2 = -1.0;

        c.preEmphasisGain = std::exp(emphasisExponent) * emphasisShape;
    }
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

    const auto n = static_cast<std::size_t>(std::min(numSamples, static_cast<int>(scratchLeft.size())));
    float* left = io[0];
    const float* right = numChannels >= 2 ? io[1] : io[0];

    for (std::size_t i = 0; i < n; ++i)
    {
        scratchLeft[i] = left[i];
        scratchRight[i] = right[i];
    }
    for (std::size_t i = 0; i < n; ++i)
    {
        scratchLeft[i] = channels[0].process(scratchLeft[i]) * outputGain;
        scratchRight[i] = channels[1].process(scratchRight[i]) * outputGain;
    }
    for (std::size_t i = 0; i < n; ++i)
        left[i] = static_cast<float>(scratchLeft[i]);
    if (numChannels >= 2)
        for (std::size_t i = 0; i < n; ++i)
            io[1][i] = static_cast<float>(scratchRight[i]);
}
