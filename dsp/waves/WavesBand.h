#pragma once

#include "dsp/blocks/ChannelStates.h"
#include "dsp/blocks/TptSection.h"
#include "dsp/blocks/VectorMaths.h"

#include <array>

// The "waves" band: a resonant band-pass at the mode's centre whose output comes back onto its
// input through a soft saturator, its level swelling with a sine at the waves rate. The depth
// filter runs it in its own loop (see DepthFilter), one sample at a time through Run.
class WavesBand
{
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
    // sample by sample in a loop of the caller's, then finishGain for the chunk's n samples.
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
    void finishGain(float endPhase, int n) noexcept;

    // The band over Channels channels from firstChannel, for the samples of the chunk that starts at
    // start: the states live in locals from construction to store().
    template <int Channels> class Run
    {
    public:
        Run(WavesBand& owner, int firstChannel, int chunkStart, const float* const* input,
            float* const* output) noexcept
            : band(owner)
            , first(static_cast<std::size_t>(firstChannel))
            , start(chunkStart)
            , in(input)
            , out(output)
            , feedback(owner.feedback)
            , gR2(owner.g + owner.filter.R2)
        {
            for (std::size_t c = 0; c < static_cast<std::size_t>(Channels); ++c)
            {
                s1[c] = band.states.s1[first + c];
                s2[c] = band.states.s2[first + c];
                fed[c] = band.fed[first + c];
            }
        }

        // Sample i of the chunk on every channel.
        forcedinline void step(int i) noexcept
        {
            const float gain = band.gain[static_cast<std::size_t>(i)];
            const int j = start + i;
            for (std::size_t c = 0; c < static_cast<std::size_t>(Channels); ++c)
            {
                const float x = in[first + c][j];
                // Without feedback the term is an exact zero and the tanh is skipped.
                const float u = feedback > 0.0f ? x + feedback * vectormaths::tanh(fed[c]) : x;
                float bandPass = 0.0f;
                // The design is read from the band itself: kept in registers, its two values
                // pushed the recursion's own states onto the stack in the stereo loop.
                TptSection::tick(s1[c], s2[c], u, band.g, gR2, band.h, bandPass);
                fed[c] = bandPass;
                out[first + c][j] = bandPass * gain;
            }
        }

        void store() noexcept
        {
            for (std::size_t c = 0; c < static_cast<std::size_t>(Channels); ++c)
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
        std::array<float, static_cast<std::size_t>(Channels)> s1{}, s2{}, fed{};
    };

    // Seconds the band rings on after its input stops, down by 60 dB; infinite once the feedback
    // sustains it.
    static double ringOutSeconds(float feedbackPercent, int mode) noexcept;

    float centre() const noexcept { return filter.cutoff; }
    float feedbackState(int channel) const noexcept { return fed[static_cast<std::size_t>(channel)]; }

private:
    double sampleRate = 44100.0;
    float upperCutoff = 0.0f;
    TptSection filter;
    float g = 0.0f, h = 0.0f;
    TptStates states;
    PerChannel<float> fed{}; // each channel's last band output, fed back
    float feedback = 0.0f, depth = 0.0f, phaseStep = 0.0f;
    float phase = 0.0f;
    std::array<float, maxChunk> gain{};
};
