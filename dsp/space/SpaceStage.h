#pragma once

#include "dsp/blocks/ChannelStates.h"
#include "dsp/blocks/Crossfade.h"
#include "dsp/blocks/SmoothedParameter.h"
#include "dsp/blocks/TptSection.h"
#include "dsp/blocks/TptStateSpace.h"
#include "dsp/blocks/WholeSampleDelay.h"
#include "dsp/space/SpaceReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <vector>

// The "space": the dry sum behind the pre-delay into the reverb, its return through the tone
// low-pass, scaled by the wet level and added to the dry sum. A new wet level and tone move there
// sample by sample (the tone's design every few samples); a new pre-delay crossfades from the old
// tap to the new one.
class SpaceStage
{
public:
    struct Settings
    {
        int mode = 2;          // "Short" .. "Extra Long"
        float preDelay = 0.0f; // ms
        float damp = 50.0f;    // percent
        float tone = 0.0f;     // -100 .. 100
        float wet = 35.0f;     // percent
    };

    void prepare(double sampleRate, int maximumBlockSize, int numChannels);
    void reset() noexcept;

    // out = dry + wet x tone(reverb(pre-delayed dry)), for numChannels channels.
    void process(const float* const* dry, float* const* out, int numChannels, int numSamples,
                 const Settings& settings) noexcept;

    // Whether a setting is still on its way to the last one given.
    bool isMoving() const noexcept
    {
        return preDelayTap.isMoving() || wetLevel.isMoving() || toneSetting.isMoving();
    }

    // Seconds the output needs, once the input stops, to fall 60 dB: the pre-delay and the mode's
    // ring-out, the same at every rate.
    static double ringOutSeconds(float preDelayMs, int mode) noexcept;

    // The reverb's input of the last block: the pre-delayed dry sum.
    const juce::AudioBuffer<float>& getSend() const noexcept { return sendBuffer; }

private:
    // The tone filter designed for a setting, unless it already is.
    void designTone(float tone) noexcept;
    // The tone filter's return of samples [start, start + count) of the send, scaled by the wet
    // level (per sample with WetMoving) and added to the dry sum.
    template <bool WetMoving>
    void returnTone(const float* const* dry, float* const* out, int numChannels, int start, int count,
                    float wet) noexcept;

    double sampleRate = 44100.0;
    WholeSampleDelay preDelayLine;
    CrossfadedSetting<int> preDelayTap;
    SpaceReverb reverb;
    int lastMode = -1;
    float lastDamp = -1.0f;

    TptSection toneFilter;
    // The tone filter's design and the setting it was made for (NaN: none yet).
    TptStateSpace toneLowPass{};
    TptStateSpacePairs toneLowPassPairs{TptStateSpace{}};
    float designedTone = std::numeric_limits<float>::quiet_NaN();
    // While the tone moves, its design is made anew every this many samples.
    int toneDesignSamples = 32;
    PerChannel<double> toneState1{}, toneState2{};
    SmoothedParameter wetLevel, toneSetting;

    juce::AudioBuffer<float> sendBuffer;
    // While something moves: the old tap's send, the new tap's shares and the wet levels.
    juce::AudioBuffer<float> oldSendBuffer;
    std::vector<float> shares, wets;
};
