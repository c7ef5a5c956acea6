#pragma once

#include "dsp/EngineParameters.h"
#include "dsp/Quality.h"
#include "dsp/blocks/ChannelStates.h"
#include "dsp/blocks/Crossfade.h"
#include "dsp/blocks/WholeSampleDelay.h"
#include "dsp/colour/ColourStage.h"
#include "dsp/depth/DepthFilter.h"
#include "dsp/saturator/OutputSaturator.h"
#include "dsp/saturator/OversampledSaturator.h"
#include "dsp/space/SpaceStage.h"
#include "dsp/waves/WavesBand.h"
#include "dsp/waves/WavesSpread.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The underwater effect chain, run in place on the processor's wet copy of each block: depth filter
// and LFO, waves and spread, colour, sum, pre-delay, reverb, tone and wet, output saturator.
// Everything is sized in prepare; process allocates nothing and takes no lock.
class EffectEngine
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();
    void process(juce::AudioBuffer<float>& buffer) noexcept;

    // Seconds the output needs, once the input stops, to fall 60 dB below its level with the given
    // parameters, at any rate: pre-delay, the space mode's ring-out and the waves loop's. Infinite
    // when the waves loop sustains itself. Any thread may ask.
    static double tailSeconds(const EngineParameters& parameters) noexcept;

    // Whether a setting of a stage is still on its way to the last one given: every move arrives
    // within 50 ms of the last change.
    bool isMoving() const noexcept
    {
        return depthFilter.isMoving() || wavesBand.isMoving() || wavesSpread.isMoving() ||
               spaceStage.isMoving() || quality.isMoving();
    }

    // Samples by which the output lags the input in a quality at a rate: none in Standard.
    static int latencySamples(Quality q, double rate) noexcept;

    // A change of quality crossfades from the old quality's sound to the new one's, after a lead-in
    // in which the new one fills its filters. The processor aligns its dry paths with the same
    // curve: in the last block, whether such a crossfade ran, the share of High for each sample,
    // and the quality the engine is in (or going to).
    bool isSwitchingQuality() const noexcept { return switchingQuality; }
    const float* getHighQualityShares() const noexcept { return highShares.data(); }
    Quality getQuality() const noexcept { return quality.getCurrent(); }

    // The random LFO shape draws from a generator seeded by the system; tests and renders that
    // must repeat seed it here.
    void seedRandom(juce::int64 seed) noexcept { depthFilter.seedRandom(seed); }

    EngineParameters params;

private:
    friend struct EngineProbe;

    // The stages' block-rate settings from the parameter block.
    void applyParameters() noexcept;
    void filterAndWaves(const juce::AudioBuffer<float>& input, int numSamples, int numChannelsToRun) noexcept;
    void spreadWaves(int numSamples, int numChannelsToRun) noexcept;
    void colour(int numSamples, int numChannelsToRun) noexcept;
    void addSpace(juce::AudioBuffer<float>& buffer, int numSamples, int numChannelsToRun) noexcept;
    void saturate(juce::AudioBuffer<float>& buffer, int numSamples, int numChannelsToRun) noexcept;
    // The new quality's stages take up where the old one's are.
    void startHighQuality() noexcept;
    void startStandardQuality() noexcept;
    // In high quality the depth-filtered path waits for the oversampled waves band.
    void alignColour(int numSamples, int numChannelsToRun) noexcept;
    // While the quality crossfades, into every sample of a: High's share of b.
    void blendTowardHigh(juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numChannelsToRun,
                         int numSamples) noexcept;

    double sampleRate = 44100.0;
    int numChannels = 2;

    DepthFilter depthFilter;
    WavesBand wavesBand;
    WavesSpread wavesSpread;
    ColourStage colourStage;
    SpaceStage spaceStage;
    OutputSaturator outputSaturator;
    OversampledSaturator highSaturator;

    // The depth-filtered path and the waves path of the block.
    juce::AudioBuffer<float> filterBuffer, wavesBuffer;

    CrossfadedSetting<Quality> quality;
    bool qualitySnaps = true, switchingQuality = false;
    WholeSampleDelay colourDelay;
    // While the quality crossfades, per sample of a block: High's share; and High's waves path and
    // the second saturator's input.
    std::vector<float> highShares;
    juce::AudioBuffer<float> highScratch;
};
