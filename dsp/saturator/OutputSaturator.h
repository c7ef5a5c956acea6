#pragma once

#include "dsp/saturator/SaturatorKernels.h"

// The last stage of the chain: a table-driven, slightly asymmetric saturation with a filtered
// side-chain and two correcting biquads. Fixed settings, double precision, one stereo pair.
class OutputSaturator
{
public:
    // Stores the rate, designs the six biquads for it and clears every state.
    void prepare(double sampleRate) noexcept;

    void processStereo(float* left, float* right, int numSamples) noexcept;

    // A mono block: exactly what processStereo gives its left channel when the right one is a copy
    // of it, without working on the copy. Leaves the right channel's filters where the left's are.
    void processMono(float* samples, int numSamples) noexcept;

    // Direct-form-I biquad with unnormalised coefficients: the per-sample form the block loops
    // follow (they divide the coefficients by a0 once, which changes only the rounding).
    struct Biquad
    {
        double a0 = 1.0, a1 = 0.0, a2 = 0.0, b0 = 1.0, b1 = 0.0, b2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process(double x) noexcept
        {
            const double y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    // Near-flat polarity inverter (x = 0.494 at 48 kHz).
    static Biquad designCorrection(double sampleRate, double x) noexcept;
    // Near-flat polarity inverter for x = 0.502, the side-chain low cut for x = 0.
    static Biquad designSideChain(double sampleRate, double x) noexcept;

    static double shape(double v) noexcept;
    static double drive(double v) noexcept;

    // The fixed gains: the drive into the curves and the make-up after the correction.
    static double driveGain() noexcept;
    static double makeUpGain() noexcept;

    // The designs and gains for a rate, with every state cleared.
    static saturatorkernels::Core designCore(double sampleRate) noexcept;
    // The filters' states and the output offset, which the high-quality path takes over on a switch.
    saturatorkernels::Core& getCore() noexcept { return core; }

private:
    double sampleRate = 44100.0;
    saturatorkernels::Core core{};
};
