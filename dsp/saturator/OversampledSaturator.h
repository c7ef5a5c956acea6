#pragma once

#include "dsp/blocks/HalfbandFilters.h"
#include "dsp/saturator/SaturatorAntiderivatives.h"
#include "dsp/saturator/SaturatorKernels.h"

#include <array>

// The output saturator in high quality: the same side-chain, curves and correcting filters, with
// the curves run at a higher rate. The input and the side-chain are interpolated to twice the rate
// for the side-chain's shape curve, their sum on to eight times the rate (four times from 120 kHz,
// twice from 240 kHz) for the drive curve, and the result comes back to the host rate before the
// correcting filters. Each curve runs in its first-order antiderivative form on the residual beyond
// its slope at zero; the half-band filters are linear-phase, so the path delays by a whole number
// of host samples. Double precision, one stereo pair (or one channel), nothing allocated.
class OversampledSaturator
{
public:
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void processStereo(float* left, float* right, int numSamples) noexcept;
    void processMono(float* samples, int numSamples) noexcept;

    // Host samples by which the output lags the input.
    int latencySamples() const noexcept { return latency; }
    static int latencyFor(double sampleRate) noexcept;

    // Takes the filter states of the host-rate saturator, which runs on the same input, so a switch
    // from one to the other starts without a jump in the filters.
    void continueFrom(const saturatorkernels::Core& standard) noexcept;
    // Hands them back the other way.
    void handOver(saturatorkernels::Core& standard) const noexcept;

private:
    static constexpr int chunk = 32; // host samples per pass through the stages
    static constexpr int maxFactor = 8;

    struct Channel
    {
        saturatorkernels::SectionState sideChain{}, first{}, second{};
        halfband::Interpolator<32, chunk> inputUp, sideChainUp;
        halfband::Interpolator<8, 2 * chunk> secondUp;
        halfband::Interpolator<4, 4 * chunk> thirdUp;
        halfband::Decimator<4, 4 * chunk> thirdDown;
        halfband::Decimator<8, 2 * chunk> secondDown;
        halfband::Decimator<32, chunk> firstDown;
        halfband::LowpassDecimator<16, chunk> lowpassDown;
        // The last input of each curve, for the antiderivative form.
        double lastSideChain = 0.0, lastDriveInput = 0.0;
        double lastShapeIntegral = 0.0, lastDriveIntegral = 0.0;
        // The fastest rate's last outputs, for the delay that makes the latency whole.
        std::array<double, maxFactor> padding{};
        // The curves' result of the chunk at the host rate.
        std::array<double, chunk> result{};

        void clear() noexcept;
    };

    static int factorFor(double sampleRate) noexcept;
    static int filterDelay(int factor, bool lowpassLast) noexcept;
    template <int Channels> void processBlock(float* const* io, int numSamples) noexcept;
    // From the interpolated input and side-chain of one channel to its curves' result at the host
    // rate.
    void curvesOf(Channel& channel, int n) noexcept;
    // out (+)= slope x in + the residual's mean over each step, for count inputs.
    void addMeans(const saturatorcurves::CellTable& table, double slope, const double* in, double* out,
                  int count, bool add, double& last, double& lastIntegral) noexcept;

    int factor = maxFactor;
    bool lowpassLast = false;
    int padding = 0;
    int latency = 0;
    saturatorkernels::Section sideChainDesign{}, firstDesign{}, secondDesign{};
    double gain = 1.0;
    double offset = 0.0;
    std::array<Channel, 2> channels{};
    bool rightMissedMonoBlocks = false;

    // Working signals of one chunk of one channel at each rate.
    std::array<double, 2 * chunk> twiceInput{}, twiceSideChain{}, twiceResult{};
    std::array<double, 4 * chunk> fourTimes{}, fourTimesResult{};
    std::array<double, maxFactor * chunk + maxFactor> fastest{};
};
