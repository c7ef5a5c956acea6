#pragma once

#include "dsp/colour/ColourStage.h"
#include "dsp/EngineParameters.h"
#include "dsp/blocks/LinearDelay.h"
#include "dsp/saturator/OutputSaturator.h"
#include "dsp/space/SpaceReverb.h"
#include "dsp/blocks/WholeSampleDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <limits>
#include <vector>

// The underwater effect chain, run in place on the processor's wet copy of each block:
// depth filter and LFO, waves and spread, colour, sum, pre-delay, reverb, tone and wet, output
// saturator. Everything is sized in prepare; process allocates nothing and takes no lock.
class EffectEngine
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();
    void process(juce::AudioBuffer<float>& buffer) noexcept;

    // Seconds the output needs, once the input stops, to fall 60 dB below its level with the
    // current parameters at the given rate: pre-delay, the space mode's ring-out and the waves
    // loop's. Infinite when the waves loop sustains itself. Reads only the parameter block, so any
    // thread may ask.
    double tailSeconds(double rate) const noexcept;

    // The random LFO shape draws from a generator seeded by the system; tests and renders that
    // must repeat seed it here.
    void seedRandom(juce::int64 seed) noexcept { random.setSeed(seed); }

    // The depth LFO's value for a shape index at a phase in 0..1; any shape outside 0..3 is the
    // held random value.
    static float lfoValue(int shape, float phase, float heldRandomValue) noexcept;

    EngineParameters params;

private:
    friend struct EngineProbe;

    static constexpr int maxChannels = 8;
    static constexpr int numDepthStages = 4;

    // What the per-sample loop needs, read from the parameter block once at the start of a block.
    struct BlockSettings
    {
        int stages = 2;
        int lfoShape = 0;
        float cutoff = 600.0f;
        float octaveDepth = 0.0f;
        float lfoStep = 0.0f;
        float upperCutoff = 0.0f;
        float wavesFeedback = 0.0f;
        float wavesDepth = 0.0f;
        float wavesStep = 0.0f;
    };

    // Per-sample values of the modulation for one chunk of the block.
    static constexpr int modulationChunk = 64;
    struct Modulation
    {
        std::array<float, modulationChunk> lfo{}, cutoff{}, g{}, hButterworth{}, hLast{}, wavesGain{};
    };

    BlockSettings beginBlock() noexcept;
    void renderModulation(const BlockSettings& settings, int numSamples) noexcept;
    void renderFilterAndWaves(const juce::AudioBuffer<float>& input, int numSamples, int numChannelsToRun,
                              const BlockSettings& settings) noexcept;
    void spreadWaves(int numSamples, int numChannelsToRun) noexcept;
    void colourFilterPath(int numSamples, int numChannelsToRun) noexcept;
    void sumDryPaths(int numSamples, int numChannelsToRun) noexcept;
    void addSpace(juce::AudioBuffer<float>& buffer, int numSamples, int numChannelsToRun) noexcept;
    void saturateOutput(juce::AudioBuffer<float>& buffer, int numSamples, int numChannelsToRun) noexcept;

    float depthStageResonance(int k) const noexcept
    {
        return depthFilters[static_cast<std::size_t>(k)].resonance;
    }
    float depthStageCutoff(int k) const noexcept { return depthFilters[static_cast<std::size_t>(k)].cutoff; }

    double sampleRate = 44100.0;
    int numChannels = 2;

    // A 2-pole TPT state-variable filter with exactly the arithmetic of
    // juce::dsp::StateVariableTPTFilter<float>, but with its coefficients handed in, so that the
    // depth stages, which share the cutoff, share one tan per sample, and so that the per-sample
    // loop can keep the states in registers.
    struct TptSection
    {
        float cutoff = 1000.0f;
        float resonance = 0.70710677f;
        float R2 = static_cast<float>(1.0 / 0.70710677f);
        std::array<float, maxChannels> s1{}, s2{};

        void setResonance(float newResonance) noexcept
        {
            resonance = newResonance;
            R2 = static_cast<float>(1.0 / resonance);
        }
        void clear() noexcept
        {
            s1.fill(0.0f);
            s2.fill(0.0f);
        }
        // g = tan(pi f / rate) and h = 1 / (1 + R2 g + g^2), as the JUCE filter forms them.
        static float gFor(float frequency, double rate) noexcept
        {
            return static_cast<float>(std::tan(juce::MathConstants<double>::pi * frequency / rate));
        }
        float hFor(float g) const noexcept { return static_cast<float>(1.0 / (1.0 + R2 * g + g * g)); }

        struct Outputs
        {
            float highPass, bandPass, lowPass;
        };
        // One sample on the state pair (s1, s2); gR2 = g + R2.
        static Outputs step(float& s1, float& s2, float x, float g, float gR2, float h) noexcept
        {
            const float yHP = h * (x - s1 * gR2 - s2);
            const float yBP = yHP * g + s1;
            s1 = yHP * g + yBP;
            const float yLP = yBP * g + s2;
            s2 = yBP * g + yLP;
            return {yHP, yBP, yLP};
        }
        // The same, returning the low-pass output and setting the band-pass output.
        static float tick(float& s1, float& s2, float x, float g, float gR2, float h,
                          float& bandPass) noexcept
        {
            const auto y = step(s1, s2, x, g, gR2, h);
            bandPass = y.bandPass;
            return y.lowPass;
        }
    };

    // A TPT section's low- or high-pass output in state-space form, in double: the same filter, but
    // the next state waits on one multiply and two additions instead of the section's chain of
    // five. For the sections outside the feedback loops (the spread high-pass and the tone
    // low-pass), where the double arithmetic differs from the float section by its rounding only.
    struct TptStateSpace
    {
        double a11, a12, b1, a21, a22, b2, c1, c2, d;

        static TptStateSpace lowPass(float g, float h, float r2) noexcept;
        static TptStateSpace highPass(float g, float h, float r2) noexcept;

        double step(double& s1, double& s2, double x) const noexcept
        {
            const double y = c1 * s1 + c2 * s2 + d * x;
            const double next1 = a11 * s1 + a12 * s2 + b1 * x;
            s2 = a21 * s1 + a22 * s2 + b2 * x;
            s1 = next1;
            return y;
        }
    };
    // A TptStateSpace stepped two samples at a time through its squared matrix: the states wait
    // on one multiply and two additions per pair instead of per sample.
    struct TptStateSpacePairs
    {
        double c1, c2, d, e1, e2, f0; // the outputs of the first and the second sample
        double p11, p12, p21, p22;    // the squared state matrix
        double r1, r2, b1, b2;        // the inputs' share of the state two samples on

        explicit TptStateSpacePairs(const TptStateSpace& m) noexcept;

        void step(double& s1, double& s2, double x0, double x1, double& y0, double& y1) const noexcept
        {
            y0 = c1 * s1 + c2 * s2 + d * x0;
            y1 = e1 * s1 + e2 * s2 + (f0 * x0 + d * x1);
            const double next1 = p11 * s1 + p12 * s2 + (r1 * x0 + b1 * x1);
            s2 = p21 * s1 + p22 * s2 + (r2 * x0 + b2 * x1);
            s1 = next1;
        }
    };
    // The states of those two: per channel for the tone, channel 0 for the spread.
    std::array<double, maxChannels> toneState1{}, toneState2{};
    // The tone filter's design and the setting it was made for (NaN: none yet).
    TptStateSpace toneLowPass{};
    TptStateSpacePairs toneLowPassPairs{TptStateSpace{}};
    float designedTone = std::numeric_limits<float>::quiet_NaN();
    double spreadState1 = 0.0, spreadState2 = 0.0;

    template <int Channels, int Stages>
    void runFilterChannels(int firstChannel, int start, int numSamples, const float* const* in,
                           float* const* filtered, float* const* waves, float wavesFeedbackAmount) noexcept;

    // Step i of the skewed cascade over a chunk: stage s takes sample i - s of every channel,
    // in place through sampleAt(channel, index), with each channel's stage states in s1 and s2.
    template <int Stages, std::size_t Channels, typename SampleAt>
    void skewedCascadeStep(int i, int numSamples, float butterworthR2, float lastR2,
                           const std::array<float*, Channels>& s1, const std::array<float*, Channels>& s2,
                           SampleAt&& sampleAt) const noexcept;

    // The stereo cascade in SIMD lanes; alongside(i) runs once for every sample i, in order, in
    // the same loop as the cascade's step that takes it in.
    template <int Stages, typename Alongside>
    forcedinline void runCascadeLanes(float* left, float* right, int numSamples, float* leftS1, float* leftS2,
                                      float* rightS1, float* rightS2, float butterworthR2, float lastR2,
                                      Alongside&& alongside) noexcept;

    std::array<TptSection, numDepthStages> depthFilters;
    Modulation modulation;
    TptSection wavesFilter;
    float wavesG = 0.0f, wavesH = 0.0f;
    TptSection toneFilter;
    WholeSampleDelay preDelayLine;
    SpaceReverb reverb;
    std::array<float, maxChannels> wavesFeedbackState{};
    TptSection spreadFilter;
    // The spread's fixed high-pass, designed for the rate in prepare.
    TptStateSpace spreadHighPass{};
    TptStateSpacePairs spreadHighPassPairs{TptStateSpace{}};
    LinearDelay spreadDelay;
    int lastSpaceMode = -1;
    float lastDamp = -1.0f;
    ColourStage colourStage;
    OutputSaturator outputSaturator;
    std::vector<float> echoBuffer; // the spread's delayed mid, one block
    juce::AudioBuffer<float> filterBuffer, wavesBuffer, sendBuffer;
    float lfoPhase = 0.0f;
    float wavesPhase = 0.0f;
    float randomValue = 0.0f;
    juce::Random random;
};
