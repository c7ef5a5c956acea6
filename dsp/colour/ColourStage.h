#pragma once

#include "dsp/colour/ColourKernels.h"

#include <array>

// The analogue-style colour of the depth-filtered path: a broad low boost, a 2x oversampled
// smoothing low-pass, a -8 dB high shelf at 4 kHz, a DC blocker and a 2x oversampled, very mild soft
// clip of the negative half-wave. Fixed settings, double precision, one stereo pair.
//
// The block is worked through in chunks of up to 128 samples, stage by stage: each recursive filter
// runs over the chunk four frames per step (ColourKernels.h), each half-band FIR over the whole
// chunk at once. Nothing is allocated.
class ColourStage
{
public:
    // Configures the fixed design for the rate and clears all states. Any block length works (the
    // stage keeps its own fixed-size chunk buffers), so the block size is not needed.
    void prepare(double sampleRate, int maximumBlockSize);
    void reset() noexcept;

    // Channel 0 is the left input; the right input is channel 1. When numChannels is 1 only the
    // left channel runs; the right one, which would have run the same computation on the same
    // input, takes the left one's states when a stereo block comes next.
    //
    // The clip runs plain, as it always has, or in its antiderivative form, which folds back far
    // less: what it takes off the identity is averaged over each step of the 2x rate. Blended, the
    // two are mixed by smoothedShares, the form's share for each sample, while a change of quality
    // crossfades.
    enum class Clip
    {
        plain,
        smoothed,
        blended
    };
    void processBlock(float* const* channels, int numChannels, int numSamples, Clip clip = Clip::plain,
                      const float* smoothedShares = nullptr) noexcept;

    // The 2x-rate shaper: positive values pass, negative ones are gently compressed.
    static double softClip(double u) noexcept { return colourkernels::softClip(u); }

    // The design of a trapezoidal state-variable filter section: a1..a3 and the output mix
    // m0 x + m1 bp + m2 lp. The stage steps the sections in state-space form over their states
    // (ic1, ic2).
    struct SvfSection
    {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
        double m0 = 0.0, m1 = 0.0, m2 = 0.0;

        void design(double g, double k) noexcept;
    };

    static constexpr int chunkSize = 128;

private:
    // A signal in time order: the last History values of the previous chunk, then this chunk.
    template <int History> struct Run
    {
        static constexpr int history = History;
        std::array<double, static_cast<std::size_t>(History + chunkSize)> data{};

        double* now() noexcept { return data.data() + static_cast<std::size_t>(History); }
        void clear() noexcept { data.fill(0.0); }
        // Keeps the last History values of a chunk of n for the next chunk.
        void carry(int n) noexcept;
    };

    struct Channel
    {
        // The states (ic1, ic2) of the pre low-pass, the smoothing low-pass, the high shelf and
        // the DC blocker, in signal order.
        double states[4][2]{};

        // The 2x-rate pairs after the smoothing low-pass (first and second of each pair).
        Run<16> firsts;
        Run<32> seconds;
        // Host-rate samples entering the 2x clip, and the shaped pairs leaving it.
        Run<63> clipInputs;
        Run<63> firstShaped;
        Run<32> secondShaped;
        std::array<double, chunkSize> work{};
        // The chunk's input, then the pre-emphasised signal in its place.
        std::array<double, chunkSize> emphasised{};

        void clear() noexcept;
        void decimate(int n) noexcept;
        void interpolateAndShape(int n, Clip clip, const float* smoothedShares) noexcept;
        void antiAlias(int n) noexcept;
    };

    void updateCoefficients() noexcept;
    void runRecursions(int numChannels, int n) noexcept;
    void processChunk(float* const* io, int numChannels, int start, int n, Clip clip,
                      const float* smoothedShares) noexcept;

    double sampleRate = 44100.0;
    double outputGain = 1.0;
    bool coefficientsStale = true;
    bool rightMissedMonoBlocks = false;
    std::array<Channel, 2> channels{};
    // The sections in the four-frame form, the same for both channels; the pre-emphasis is folded
    // into the pre low-pass's output, and the smoothing low-pass's zero-stuffed pair of 2x-rate
    // steps makes one host-rate step with two outputs.
    colourkernels::BlockSection<1> emphasis, shelf, blocker;
    colourkernels::BlockSection<2> smoothing;
};
