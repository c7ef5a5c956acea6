#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The "space" reverb: a stereo figure-eight tank of delay lines and nested all-pass diffusers held
// in one ring memory. The tank runs at half the host rate between a polyphase IIR half-band
// decimator and the matching interpolator; its delay lengths are fixed numbers of half-rate samples
// and its decay and damping formulas assume a 24 kHz tank (48 kHz host). At other host rates the
// structure stays and the times scale with the rate.
class SpaceReverb
{
public:
    SpaceReverb();

    // Sizes the block-pairing buffers; the processing itself does not depend on the sample rate.
    void prepare(double sampleRate, int maximumBlockSize);
    // Clears the tank, the rings and every filter state; decay and damping settings stay.
    void reset() noexcept;

    // Decay time in seconds for the tank's high band; the low band decays 1.5 times longer.
    void setDecayTime(float seconds) noexcept;
    // Damping percentage 0..100: a high shelf inside the tank, 0 dB down to -21.6 dB.
    void setDamping(float percent) noexcept;

    // Processes channel 0 (and channel 1 when numChannels >= 2) in place. With one channel, channel
    // 0 feeds both tank inputs and only the left output is written. The output lags the input by
    // one host sample so that any block length works on the half-rate core.
    void processBlock(float* const* channels, int numChannels, int numSamples) noexcept;

    float getHighBandGain() const noexcept { return highBandGain; }
    float getLowBandGain() const noexcept { return lowBandGain; }

private:
    friend struct SpaceReverbProbe;

    // The positions wrap every periodSteps half-rate steps. Each ring keeps its oldest ages once
    // more past the period, copied there at the wrap, so every age is a plain offset from the
    // position and no access needs a mask.
    static constexpr int periodSteps = 1 << 14;
    // The two one-sample insertions of the loop are folded into the ages behind them, so the
    // left entry reads one age further than the loop's nominal length.
    static constexpr int oldestTankAge = 13465;
    static constexpr int inputTapAge = 480;

    void processPairs(int numSamples) noexcept;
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

    // Host-rate samples interleaved (left, right): the paired input and the core's output.
    std::vector<float> pairInput, pairOutput;
    bool pending = false;
    float pendingLeft = 0.0f, pendingRight = 0.0f;
    int useHeld = 1;
    float heldLeft = 0.0f, heldRight = 0.0f;
};
