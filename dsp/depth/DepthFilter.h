#pragma once

#include "dsp/blocks/ChannelStates.h"
#include "dsp/blocks/Crossfade.h"
#include "dsp/blocks/SmoothedParameter.h"
#include "dsp/blocks/TptSection.h"
#include "dsp/depth/DepthLfo.h"

#include <array>

class WavesBand;

// The resonant "depth" low-pass: a cascade of one, two or four TPT sections at one cutoff (12, 24
// or 48 dB per octave), the last active section carrying the resonance and the ones before it
// Butterworth-damped, swept in octaves around its cutoff by the LFO.
//
// The waves band takes the same unfiltered input, so its recursion runs in the cascade's loop, one
// sample per cascade step: the two chains of latencies overlap instead of following each other.
//
// The cutoff and the LFO's depth move sample by sample to a new setting. A new slope crossfades
// from the old cascade, which runs on beside the new one for the crossfade, to the new one.
class DepthFilter
{
public:
    static constexpr int maxStages = 4;
    // The LFO and the coefficients it drives are rendered for this many samples at a time.
    static constexpr int modulationChunk = 64;

    struct Settings
    {
        int slope = 1;           // 0, 1, 2: 12, 24, 48 dB per octave
        float resonance = 30.0f; // percent
        float cutoff = 600.0f;   // Hz, before the LFO
        int lfoShape = 0;
        float lfoRate = 0.5f;   // Hz
        float lfoDepth = 50.0f; // percent of two octaves
    };

    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // Block-rate settings, taken before each block.
    void setParameters(const Settings& settings) noexcept;

    // Filters numChannels channels of in into out, and runs the waves band from the same input into
    // wavesOut alongside. With oversampledWavesOut the band also runs in high quality, into that
    // (wavesOut null: in high quality alone).
    void process(const float* const* in, float* const* out, int numChannels, int numSamples, WavesBand& waves,
                 float* const* wavesOut, float* const* oversampledWavesOut = nullptr) noexcept;

    // Whether a setting is still on its way to the last one given.
    bool isMoving() const noexcept
    {
        return cutoff.isMoving() || octaveDepth.isMoving() || stageCount.isMoving() || lfo.isMoving();
    }

    void seedRandom(juce::int64 seed) noexcept { lfo.seedRandom(seed); }
    const DepthLfo& getLfo() const noexcept { return lfo; }
    float stageResonance(int k) const noexcept { return sections[static_cast<std::size_t>(k)].resonance; }
    float stageCutoff(int k) const noexcept { return sections[static_cast<std::size_t>(k)].cutoff; }

private:
    using Chunk = std::array<float, modulationChunk>;
    using StageStates = std::array<TptStates, maxStages>;

    // Per-sample values of the modulation for one chunk of the block.
    struct Modulation
    {
        Chunk lfo{}, cutoff{}, g{}, hButterworth{}, hLast{};
    };

    // The LFO and the coefficients it drives for the next n samples, and the waves band's
    // amplitude modulation.
    void renderModulation(int n, WavesBand& waves) noexcept;

    template <int Channels, int Stages>
    void runChannels(int firstChannel, int start, int numSamples, const float* const* in, float* const* out,
                     WavesBand& waves, float* const* wavesOut) noexcept;
    // The cascade with the waves band oversampled alongside (in high quality).
    template <int Channels, int Stages>
    void runChannelsOversampled(int firstChannel, int start, int numSamples, const float* const* in,
                                float* const* out, WavesBand& waves, float* const* wavesOut) noexcept;
    // The cascade alone, for the chunks whose waves band runs on its own.
    void runCascadeAlone(int firstChannel, int count, int start, int numSamples, const float* const* in,
                         float* const* out) noexcept;

    // The cascade of Stages stages over Channels channels of the chunk at start, from the states
    // given, into out from outStart; lastR2 is the resonant last stage's.
    template <int Channels, int Stages, typename Alongside>
    forcedinline void runCascade(StageStates& stageStates, float lastR2, int firstChannel, int start,
                                 int numSamples, const float* const* in, float* const* out, int outStart,
                                 Alongside&& alongside) noexcept;

    // While a new slope crossfades in: the old cascade over the chunk, blended into the new one's.
    void blendFading(int firstChannel, int channels, int start, int numSamples, const float* const* in,
                     float* const* out) noexcept;

    // Step i of the skewed cascade over a chunk: stage s takes sample i - s of every channel, in
    // place through sampleAt(channel, index), with each channel's stage states in s1 and s2.
    template <int Stages, std::size_t Channels, typename SampleAt>
    void skewedCascadeStep(int i, int numSamples, float butterworthR2, float lastR2,
                           const std::array<float*, Channels>& s1, const std::array<float*, Channels>& s2,
                           SampleAt&& sampleAt) const noexcept;

    // The stereo cascade in SIMD lanes; alongside(i) runs once for every sample i, in order, in the
    // same loop as the cascade's step that takes it in.
    template <int Stages, typename Alongside>
    forcedinline void runCascadeLanes(float* left, float* right, int numSamples, float* leftS1, float* leftS2,
                                      float* rightS1, float* rightS2, float butterworthR2, float lastR2,
                                      Alongside&& alongside) noexcept;

    double sampleRate = 44100.0;
    float upperCutoff = 0.0f;

    // What the per-sample loop needs, taken from the settings at the start of a block.
    int stages = 2;
    float lfoStep = 0.0f;
    RatioParameter cutoff;
    SmoothedParameter octaveDepth;
    CrossfadedSetting<int> stageCount;

    std::array<TptSection, maxStages> sections;
    StageStates states;
    DepthLfo lfo;
    Modulation modulation;

    // The old cascade while a new slope crossfades in: its states, its output and the new one's
    // share of the chunk.
    StageStates fadingStates;
    PerChannel<Chunk> fadingOut{};
    Chunk shares{};
};
