#pragma once

#include "dsp/blocks/ChannelStates.h"
#include "dsp/blocks/Crossfade.h"
#include "dsp/blocks/HalfbandFilters.h"
#include "dsp/blocks/SmoothedParameter.h"
#include "dsp/blocks/TptSection.h"
#include "dsp/blocks/VectorMaths.h"

#include <array>

// The "waves" band: a resonant band-pass at the mode's centre whose output comes back onto its
// input through a soft saturator, its level swelling with a sine at the waves rate. The depth
// filter runs it in its own loop (see DepthFilter), one sample at a time through Run.
//
// Its depth and feedback move sample by sample to a new setting; a new mode crossfades from the
// band at the old centre, which runs on beside it for the crossfade, to the band at the new one.
class WavesBand
{
    // The band-pass's coefficients for a centre.
    struct Design
    {
        float g = 0.0f, h = 0.0f, gR2 = 0.0f;
    };

public:
    // The amplitude modulation is rendered for at most this many samples at a time.
    static constexpr int maxChunk = 64;

    struct Settings
    {
        int mode = 0;
        float rate = 1.0f;     // Hz
        float depth = 50.0f;   // percent
        float feedback = 0.0f; // percent
    };

    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // Block-rate settings, taken before each block; the band's design changes only with the mode
    // or the rate.
    void setParameters(const Settings& settings) noexcept;

    // The amplitude modulation of a chunk of at most maxChunk samples: its phases, accumulated
    // sample by sample in a loop of the caller's, then finishChunk for the chunk's n samples.
    struct GainPhases
    {
        float* out;
        float phase, step;

        forcedinline void operator()(int i) noexcept
        {
            out[i] = phase * juce::MathConstants<float>::twoPi;
            phase += step;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
    };
    GainPhases gainPhases() noexcept { return {gain.data(), phase, phaseStep}; }
    void finishChunk(float endPhase, int n) noexcept;

    // How the chunk's feedback comes: none at all, one value, or a value per sample while it moves
    // (also in the chunk where the move ends, so that it lands on the sample its ramp ends on).
    enum class Feedback
    {
        none,
        fixed,
        moving
    };
    Feedback feedbackKind() const noexcept
    {
        return chunkFeedbackMoves ? Feedback::moving
                                  : (feedbackRamp.getTarget() > 0.0f ? Feedback::fixed : Feedback::none);
    }

    // The band over Channels channels from firstChannel, for the samples of the chunk that starts at
    // start: the states live in locals from construction to store(). Each kind of feedback has a
    // loop of its own, so none carries a branch or a value it does not need.
    template <int Channels, Feedback Kind> class Run
    {
        static constexpr auto channels = static_cast<std::size_t>(Channels);

    public:
        Run(WavesBand& owner, int firstChannel, int chunkStart, const float* const* input,
            float* const* output) noexcept
            : band(owner)
            , first(static_cast<std::size_t>(firstChannel))
            , start(chunkStart)
            , in(input)
            , out(output)
            , feedback(owner.feedbackRamp.getTarget())
            , gR2(owner.design.gR2)
        {
            for (std::size_t c = 0; c < channels; ++c)
            {
                s1[c] = band.states.s1[first + c];
                s2[c] = band.states.s2[first + c];
                fed[c] = band.fed[first + c];
            }
        }

        // Sample i of the chunk on every channel.
        forcedinline void step(int i) noexcept
        {
            const auto k = static_cast<std::size_t>(i);
            const float swell = band.gain[k];
            const int j = start + i;
            for (std::size_t c = 0; c < channels; ++c)
            {
                const float x = in[first + c][j];
                float u = x;
                if constexpr (Kind == Feedback::fixed)
                    u = x + feedback * vectormaths::tanh(fed[c]);
                else if constexpr (Kind == Feedback::moving)
                    u = withFeedback(x, band.feedbackValues[k], fed[c]);
                // The design is read from the band itself: kept in registers, its two values
                // pushed the recursion's own states onto the stack in the stereo loop.
                out[first + c][j] =
                    bandStep(s1[c], s2[c], fed[c], u, band.design.g, gR2, band.design.h) * swell;
            }
        }

        void store() noexcept
        {
            for (std::size_t c = 0; c < channels; ++c)
            {
                band.states.s1[first + c] = s1[c];
                band.states.s2[first + c] = s2[c];
                band.fed[first + c] = fed[c];
            }
        }

    private:
        WavesBand& band;
        const std::size_t first;
        const int start;
        const float* const* in;
        float* const* out;
        const float feedback, gR2;
        std::array<float, channels> s1{}, s2{}, fed{};
    };

    // While a new mode crossfades in: the band at the old centre over the chunk that starts at
    // start, blended into the new band's output. Once per chunk, after the new band ran.
    bool isFading() const noexcept { return centre.isFading(); }
    // Whether a setting is still on its way to the last one given.
    bool isMoving() const noexcept
    {
        return centre.isMoving() || depthRamp.isMoving() || feedbackRamp.isMoving();
    }
    void blendFading(const float* const* in, float* const* out, int numChannels, int start, int n) noexcept;

    // Seconds the band rings on after its input stops, down by 60 dB; infinite once the feedback
    // sustains it.
    static double ringOutSeconds(float feedbackPercent, int mode) noexcept;

    float getCentre() const noexcept { return centre.getCurrent(); }
    float feedbackState(int channel) const noexcept { return fed[static_cast<std::size_t>(channel)]; }

    // The band in high quality: the same loop at twice the rate, its feedback still one host sample
    // late (two steps of the faster rate), between linear-phase half-bands, so that the saturator in
    // the loop folds back far less. Its output lags its input by oversampledLatency host samples.
    // It takes the chunk's modulation as the host-rate band does (gainPhases, finishChunk) and
    // writes out instead of it, its own mode crossfade included.
    static constexpr int oversampledLatency = 31;
    // sharesFilled: the host-rate band's blendFading has already taken this chunk's crossfade shares.
    void runOversampled(const float* const* in, float* const* out, int numChannels, int start, int n,
                        bool sharesFilled) noexcept;
    // A change of quality: the band that takes over continues from the states of the other.
    void continueOversampled() noexcept;
    void continueHostRate() noexcept;

    // The oversampled band over Channels channels from firstChannel for the chunk that starts at
    // start, run by the depth filter's loop as Run is: two steps of the faster rate per sample, the
    // half-bands before and after. While a new mode crossfades in, runOversampled runs instead.
    template <int Channels> class OversampledRun
    {
        static constexpr auto channels = static_cast<std::size_t>(Channels);

    public:
        OversampledRun(WavesBand& owner, int firstChannel, int chunkStart, int count,
                       const float* const* input, float* const* output) noexcept
            : band(owner)
            , first(static_cast<std::size_t>(firstChannel))
            , start(chunkStart)
            , n(count)
            , out(output)
            , feedbackMoving(owner.feedbackRamp.isMoving())
            , resting(owner.feedbackRamp.getTarget())
            , d(owner.prepareOversampledDesign())
        {
            for (std::size_t c = 0; c < channels; ++c)
            {
                band.upsample(first + c, input[first + c] + start, twice[c].data(), n);
                s1[c] = band.oversampled.states.s1[first + c];
                s2[c] = band.oversampled.states.s2[first + c];
                last[c] = band.oversampled.fed[first + c];
                before[c] = band.oversampled.fedBefore[first + c];
            }
        }

        forcedinline void step(int i) noexcept
        {
            const float feedback =
                feedbackMoving ? band.feedbackValues[static_cast<std::size_t>(i)] : resting;
            for (int half = 0; half < 2; ++half)
            {
                const auto k = static_cast<std::size_t>(2 * i + half);
                for (std::size_t c = 0; c < channels; ++c)
                {
                    // The output two steps back is one host sample back, as in the host-rate loop.
                    const float u = withFeedback(twice[c][k], feedback, before[c]);
                    before[c] = last[c];
                    twice[c][k] = bandStep(s1[c], s2[c], last[c], u, d.g, d.gR2, d.h);
                }
            }
        }

        void store() noexcept
        {
            for (std::size_t c = 0; c < channels; ++c)
            {
                band.oversampled.states.s1[first + c] = s1[c];
                band.oversampled.states.s2[first + c] = s2[c];
                band.oversampled.fed[first + c] = last[c];
                band.oversampled.fedBefore[first + c] = before[c];
                band.downsample(first + c, twice[c].data(), out[first + c] + start, n);
            }
        }

    private:
        WavesBand& band;
        const std::size_t first;
        const int start, n;
        float* const* out;
        const bool feedbackMoving;
        const float resting;
        const Design d;
        std::array<float, channels> s1{}, s2{}, last{}, before{};
        // The chunk at twice the rate: the input, then the band's output in its place.
        std::array<std::array<float, 2 * maxChunk>, channels> twice{};
    };

private:
    // The band's input: its own output comes back through a soft saturator, so it cannot run away.
    // Without feedback the term is an exact zero and the tanh is skipped.
    static forcedinline float withFeedback(float x, float feedback, float fed) noexcept
    {
        return feedback > 0.0f ? x + feedback * vectormaths::tanh(fed) : x;
    }
    // One sample of the band from its input u; its output is fed back next time.
    static forcedinline float bandStep(float& s1, float& s2, float& fed, float u, float g, float gR2,
                                       float h) noexcept
    {
        float bandPass = 0.0f;
        TptSection::tick(s1, s2, u, g, gR2, h, bandPass);
        fed = bandPass;
        return bandPass;
    }

    template <int Channels>
    void blendFadingChannels(const float* const* in, float* const* out, int first, int start, int n) noexcept;

    Design designFor(float frequency) const noexcept;
    Design designAt(float frequency, double rate) const noexcept;

    double sampleRate = 44100.0;
    float upperCutoff = 0.0f;
    TptSection filter;
    CrossfadedSetting<float> centre;
    Design design;
    float designedCentre = 0.0f; // the centre the design was made for (NaN: none yet)
    TptStates states;
    PerChannel<float> fed{}; // each channel's last band output, fed back
    SmoothedParameter depthRamp, feedbackRamp;
    bool chunkFeedbackMoves = false; // feedbackValues holds the chunk's feedback
    float phaseStep = 0.0f;
    float phase = 0.0f;
    std::array<float, maxChunk> gain{}, feedbackValues{}, shares{};

    // The band at the old centre while a new one crossfades in.
    Design fadingDesign;
    TptStates fadingStates;
    PerChannel<float> fadingFed{};

    // The oversampled band: its states and its last two outputs per channel, at the current centre
    // and, while a new mode crossfades in, at the old one.
    struct OversampledBand
    {
        Design design;
        TptStates states;
        PerChannel<float> fed{}, fedBefore{};
    };
    template <int Channels>
    void runOversampledChannels(OversampledBand& band, const std::array<float, 2 * maxChunk>* in,
                                std::array<float, 2 * maxChunk>* out, int first, int n) noexcept;
    void startOversampledFade() noexcept { oversampledFading = oversampled; }
    // The oversampled design at the current centre, made again only when the centre moved.
    Design prepareOversampledDesign() noexcept;
    // A channel's chunk to twice the rate and, after the band, back with its swell.
    void upsample(std::size_t channel, const float* in, float* twice, int n) noexcept;
    void downsample(std::size_t channel, const float* twice, float* out, int n) noexcept;

    static constexpr int oversamplingPairs = 16;
    OversampledBand oversampled, oversampledFading;
    float oversampledCentre = 0.0f; // the centre the oversampled design was made for (NaN: none yet)
    PerChannel<halfband::Interpolator<oversamplingPairs, maxChunk>> upsamplers{};
    PerChannel<halfband::Decimator<oversamplingPairs, maxChunk>> downsamplers{};
};
