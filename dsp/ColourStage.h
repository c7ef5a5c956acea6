#pragma once

#include <array>
#include <vector>

// The analogue-style colour of the depth-filtered path: a broad low-mid boost, a 2x oversampled
// smoothing low-pass, a -8 dB high shelf at 4 kHz, a DC blocker and a 2x oversampled, very mild soft
// clip of the negative half-wave. Fixed settings, double precision, one stereo pair.
class ColourStage
{
public:
    void prepare(double sampleRate, int maximumBlockSize);
    void reset() noexcept;

    // Channel 0 is the left input; the right input is channel 1, or channel 0 again when
    // numChannels is 1 (then only channel 0 is written).
    void processBlock(float* const* channels, int numChannels, int numSamples) noexcept;

    // The 2x-rate shaper: positive values pass, negative ones are gently compressed.
    static double softClip(double u) noexcept { return u > 0.0 ? u : u / (1.0 + 0.01 * (u < 0.0 ? -u : u)); }

    // Trapezoidal state-variable filter section; the output mixes input, band and low-pass.
    struct SvfSection
    {
        double ic1 = 0.0, ic2 = 0.0;
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
        double m0 = 0.0, m1 = 0.0, m2 = 0.0;

        void design(double g, double k) noexcept;
        void clear() noexcept { ic1 = ic2 = 0.0; }

        double process(double x) noexcept
        {
            const double d = x - ic2;
            const double bp = a1 * ic1 + a2 * d;
            const double lp = ic2 + a2 * ic1 + a3 * d;
            ic1 = 2.0 * bp - ic1;
            ic2 = 2.0 * lp - ic2;
            return m0 * x + m1 * bp + m2 * lp;
        }
    };

    // Half-band decimator by two (63 taps at the 2x rate, only every other tap non-zero). The
    // history is a ring stored twice, so the whole window is always contiguous.
    class HalfbandDecimator
    {
    public:
        static constexpr int length = 63;
        void clear() noexcept;
        // a, then b, are consecutive 2x-rate samples; returns the host-rate sample formed before
        // they enter the history.
        double process(double a, double b) noexcept;

    private:
        static constexpr int ringSize = 64;
        std::array<double, 2 * ringSize> ring{};
        int newest = 0; // index in ring of h[0]
    };

    // Half-band FIR of 127 taps at the 2x rate.
    class HalfbandFir
    {
    public:
        static constexpr int length = 127;
        void clear() noexcept;
        double process(double u) noexcept;

    private:
        static constexpr int ringSize = 128;
        std::array<double, 2 * ringSize> ring{};
        int newest = 0; // index in ring of h[1]
    };

private:
    struct Channel
    {
        SvfSection preLowPass, oversampledLowPass, highShelf, dcBlocker;
        double preEmphasisGain = 0.0;
        HalfbandDecimator decimator;
        HalfbandFir interpolator, antiAlias;

        double process(double x) noexcept;
        void clear() noexcept;
    };

    void updateCoefficients() noexcept;

    double sampleRate = 44100.0;
    double outputGain = 1.0;
    bool coefficientsStale = true;
    std::array<Channel, 2> channels{};
    std::vector<double> scratchLeft, scratchRight;
};
