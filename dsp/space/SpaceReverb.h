#pragma once

#include "dsp/space/HalfBandStages.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The "space" reverb: a stereo figure-eight tank of delay lines and nested all-pass diffusers held
// in one ring memory. The tank runs near 24 kHz whatever the host rate. Its core, at 44.1 or
// 48 kHz, halves the rate into the tank with a polyphase IIR half-band decimator and doubles it
// back with the matching interpolator; above those rates cheap halvings (HalfBandStages) bring the
// host's rate down to the core's and back up. The delay lengths are fixed numbers of tank steps;
// the decay gains, the band split, the damping shelf and the input's 20 ms are computed for the
// tank's real rate, so that every mode decays in the same time at any host rate.
class SpaceReverb
{
public:
    // Host samples per tank step: the power of two from 2 to 16 that brings the tank nearest
    // 24 kHz (22.05 kHz for 44.1, 88.2 and 176.4 kHz, 24 kHz for 48, 96 and 192 kHz).
    static int hostSamplesPerStepFor(double sampleRate) noexcept;

    SpaceReverb();

    // Sets up the tank for the rate (and the decay and damping last given anew for it), sizes the
    // block buffers and resets.
    void prepare(double sampleRate, int maximumBlockSize);
    // Clears the tank, the rings and every filter state; decay and damping settings stay.
    void reset() noexcept;

    // Decay time in seconds for the tank's high band; the low band decays 1.5 times longer.
    void setDecayTime(float seconds) noexcept;
    // Damping percentage 0..100: a high shelf inside the tank, 0 dB down to -21.6 dB.
    void setDamping(float percent) noexcept;

    // Processes channel 0 (and channel 1 when numChannels >= 2) in place. With one channel, channel
    // 0 feeds both tank inputs and only the left output is written. The output lags the input by
    // one host sample less than a tank step so that any block length works on the tank's steps.
    void processBlock(float* const* channels, int numChannels, int numSamples) noexcept;

    float getHighBandGain() const noexcept { return highBandGain; }
    float getLowBandGain() const noexcept { return lowBandGain; }
    double getTankRate() const noexcept { return static_cast<double>(tankRate); }
    int getHostSamplesPerStep() const noexcept { return hostSamplesPerStep; }

private:
    friend struct SpaceReverbProbe;

    // The positions wrap every periodSteps half-rate steps. Each ring keeps its oldest ages once
    // more past the period, copied there at the wrap, so every age is a plain offset from the
    // position and no access needs a mask.
    static constexpr int periodSteps = 1 << 14;
    // The two one-sample insertions of the loop are folded into the ages behind them, so the
    // left entry reads one age further than the loop's nominal length.
    static constexpr int oldestTankAge = 13465;
    // The input enters the tank 20 ms after it arrives: 480 steps at 24 kHz. The input ring has
    // room for a tank of up to 51.2 kHz.
    static constexpr int maxInputTapAge = 1024;
    static constexpr int maxHostSamplesPerStep = 2 << HalfBandStages::maxStages;

    // The rate-dependent parts of the tank and of the core's output filter.
    void configureFor(double sampleRate) noexcept;
    // Runs `hostFrames` frames of pairInput (a whole number of tank steps) through the cheap
    // stages and the core; returns where the host-rate output is.
    const float* processSteps(int hostFrames) noexcept;
    // The core: one tank step per pair of frames at its own rate, from `in` to `out`.
    void processPairs(const float* in, float* out, int numSamples) noexcept;
    void wrapPosition() noexcept;

    float& tankAt(int age) noexcept { return tankRing[static_cast<std::size_t>(position + age)]; }

    std::vector<float> tankRing;
    // Both decimated inputs interleaved (left, right), addressed by age like the tank.
    std::vector<float> inputRing;
    // The write position of both rings; it decreases by one every half-rate step.
    int position = 0;

    // Filter states as the four lanes of the core's vector registers. The decimator and the
    // interpolator run (left path A, right path A, left path B, right path B); the decimator
    // keeps the previous host-rate pair (left x0, right x0, left x1, right x1) for its pre-filter.
    struct alignas(16) Lanes
    {
        std::array<float, 4> values{};
    };
    std::array<Lanes, 4> decimatorStates{}, interpolatorStates{};
    Lanes previousPair{};
    // (left, right) in the low two lanes: the band split, the shelf and the three output sections.
    Lanes splitStates{}, shelfStates{};
    std::array<Lanes, 3> outputStates{};

    float highBandGain = 0.616328835f;
    float lowBandGain = 0.724227488f;
    float decayLength = 13452.0f;
    float lowBandDecayMultiplier = 1.5f;
    float dampingFrequency = 6000.0f;
    float dampingGain = 0.063095741f;
    float shelfB0 = 0.475240558f, shelfB1 = 0.404560775f, shelfC2 = 0.120198704f;
    // The settings last given, made anew when the tank's rate changes.
    std::optional<float> decaySeconds, dampingPercent;

    // The rate (48 kHz until prepared): the tank's, the host samples per step and the cheap stages
    // in between, and what is computed for them.
    int hostSamplesPerStep = 2;
    HalfBandStages rateStages;
    float tankRate = 0.0f;
    double shelfBilinearRate = 0.0;
    int inputTapAge = 0;
    float splitGain = 0.0f, splitPole = 0.0f;
    // The core's output low-pass and DC blocker, designed for the core's rate.
    float lowPassA1 = 0.0f, lowPassB0 = 0.0f, lowPassB1 = 0.0f;
    float dcBlockerA1 = 0.0f;

    // Host-rate samples interleaved (left, right): the block's input, with the samples short of a
    // step from the block before, and the output, in pairOutput or (between the cheap stages)
    // stageOutput.
    std::vector<float> pairInput, pairOutput, stageOutput;
    // Samples short of a whole step wait for the next block; the output runs hostSamplesPerStep - 1
    // samples late, held from one block to the next: as many held as there are not pending.
    int pendingCount = 0, heldCount = 1;
    std::array<float, 2 * maxHostSamplesPerStep> pendingFrames{}, heldFrames{};
};
