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

    static constexpr int tankSize = 1 << 18;
    static constexpr int inputRingSize = 1 << 17;

private:
    friend struct SpaceReverbProbe;

    // One first-order section of the output filter: y = b0 x + s, s = b1 x - a1 y.
    struct OutputSection
    {
        float a1 = 0.0f, b0 = 0.0f, b1 = 0.0f, state = 0.0f;
    };

    // The polyphase half-band decimator of one channel: two paths of four all-pass sections.
    struct Decimator
    {
        std::array<float, 4> pathA{}, pathB{};
        float pendingB = 0.0f;
        float previousOdd = 0.0f;
    };

    struct Interpolator
    {
        std::array<float, 4> pathA{}, pathB{};
    };

    // An all-pass diffuser inside the ring: the sample ages it reads and writes, and its gain.
    struct AllPass
    {
        int nearAge;
        int farAge;
        float gain;
    };

    void processPairs(int numSamples) noexcept;

    float& tankAt(int age) noexcept
    {
        return tankRing[static_cast<std::size_t>((tankPosition + age) & tankMask)];
    }

    static constexpr int tankMask = tankSize - 1;
    static constexpr int inputMask = inputRingSize - 1;

    std::vector<float> tankRing;
    std::vector<float> inputRingLeft, inputRingRight;
    int tankPosition = 0;
    int inputPosition = 0;

    float splitLeft = 0.0f, splitRight = 0.0f;
    float shelfLeft = 0.0f, shelfRight = 0.0f;
    std::array<std::array<OutputSection, 3>, 2> outputFilter{};
    std::array<Decimator, 2> decimators{};

    static constexpr std::array<AllPass, 4> allPassGroup1{{
        {3, 171, -0.75f},
        {172, 460, -0.656f},
        {7227, 7371, -0.75f},
        {7372, 7612, -0.656f},
    }};
    static constexpr std::array<AllPass, 10> allPassGroup2{{
        {1200, 3117, -0.5f},
        {1332, 2688, -0.25f},
        {3360, 6096, -0.5f},
        {3480, 5164, -0.25f},
        {3600, 4632, -0.25f},
        {8424, 10231, -0.5f},
        {8544, 9974, -0.25f},
        {10584, 13452, -0.5f},
        {10704, 12511, -0.25f},
        {10824, 12026, -0.25f},
    }};

    float highBandGain = 0.616328835f;
    float lowBandGain = 0.724227488f;
    float decayLength = 13452.0f;
    float lowBandDecayMultiplier = 1.5f;
    float dampingFrequency = 6000.0f;
    float dampingGain = 0.063095741f;
    float shelfB0 = 0.475240558f, shelfB1 = 0.404560775f, shelfC2 = 0.120198704f;

    std::array<Interpolator, 2> interpolators{};
    std::array<float, 2> insertionRegisters{};

    std::vector<float> pairInputLeft, pairInputRight, pairOutputLeft, pairOutputRight;
    bool pending = false;
    float pendingLeft = 0.0f, pendingRight = 0.0f;
    int useHeld = 1;
    float heldLeft = 0.0f, heldRight = 0.0f;
};
