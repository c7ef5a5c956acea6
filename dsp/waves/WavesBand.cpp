#include "dsp/waves/WavesBand.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float resonance = 2.0f;

// How long a new setting takes to arrive: a depth or feedback moves along a smoothed parameter's
// curve; a new mode crossfades from the old band to the new one.
constexpr double depthSeconds = 0.02;
constexpr double feedbackSeconds = 0.03;
constexpr double modeCrossfadeSeconds = 0.015;

// Band-pass centre per waves mode; any other index takes the last.
constexpr std::array<float, 4> centres{50.0f, 150.0f, 350.0f, 600.0f};

// The band fed back onto itself: a band-pass with peak gain 1 / R2 = 2 and feedback fb leaves the
// loop damping R2 - fb, so it rings with a T60 of 2 ln(1000) / ((R2 - fb) 2 pi f) seconds and
// sustains itself once fb reaches R2 (above 52.6 % "wavesFeedback").
constexpr double loopDamping = 1.0 / resonance;
constexpr double twoLnThousand = 13.815510557964274;

float centreOf(int mode) noexcept
{
    return mode >= 0 && mode < static_cast<int>(centres.size()) ? centres[static_cast<std::size_t>(mode)]
                                                                : centres.back();
}

// The share of the band fed back, from the "wavesFeedback" percentage.
float feedbackOf(float percent) noexcept
{
    return std::clamp(percent * 0.01f * 0.95f, 0.0f, 0.95f);
}
} // namespace

void WavesBand::prepare(double rate) noexcept
{
    sampleRate = rate;
    upperCutoff = TptSection::upperCutoff(sampleRate);
    filter.setResonance(resonance);
    centre.prepare(sampleRate, modeCrossfadeSeconds);
    depthRamp.prepare(sampleRate, depthSeconds);
    feedbackRamp.prepare(sampleRate, feedbackSeconds);
    reset();
}

void WavesBand::reset() noexcept
{
    states.clear();
    fed.fill(0.0f);
    phase = 0.0f;
    // The settings of the next block are taken at once: the rate may have changed, and nothing
    // is playing that a step could disturb.
    centre.snapToNextTarget();
    depthRamp.snapToNextTarget();
    feedbackRamp.snapToNextTarget();
    designedCentre = std::numeric_limits<float>::quiet_NaN();
}

WavesBand::Design WavesBand::designFor(float frequency) const noexcept
{
    Design d;
    d.g = TptSection::gFor(frequency, sampleRate);
    d.h = filter.hFor(d.g);
    d.gR2 = d.g + filter.R2;
    return d;
}

void WavesBand::setParameters(const Settings& s) noexcept
{
    if (centre.setTarget(TptSection::limitCutoff(centreOf(s.mode), upperCutoff)))
    {
        // The old band runs on from its own states; the new one continues them at its centre.
        fadingDesign = design;
        fadingStates = states;
        fadingFed = fed;
        startOversampledFade();
    }
    // The design (a tan) is made again only for a new centre or rate.
    if (const float now = centre.getCurrent(); !(now == designedCentre))
    {
        design = designFor(now);
        designedCentre = now;
    }

    depthRamp.setTarget(s.depth * 0.01f);
    feedbackRamp.setTarget(feedbackOf(s.feedback));
    phaseStep = static_cast<float>(static_cast<double>(s.rate) / sampleRate);
}

void WavesBand::finishChunk(float endPhase, int n) noexcept
{
    phase = endPhase;
    vectormaths::sine(gain.data(), gain.data(), n);
    depthRamp.forEach(n,
                      [this](int i, float depth)
                      {
                          auto& value = gain[static_cast<std::size_t>(i)];
                          value = (value * 0.5f + 0.5f) * depth;
                      });
    chunkFeedbackMoves = feedbackRamp.isMoving();
    if (chunkFeedbackMoves)
        feedbackRamp.fill(feedbackValues.data(), n);
}

void WavesBand::blendFading(const float* const* in, float* const* out, int numChannels, int start,
                            int n) noexcept
{
    centre.fill(shares.data(), n);
    // Channels in pairs, so that the two recursions overlap.
    for (int first = 0; first < numChannels; first += 2)
    {
        if (first + 1 < numChannels)
            blendFadingChannels<2>(in, out, first, start, n);
        else
            blendFadingChannels<1>(in, out, first, start, n);
    }
}

template <int Channels>
void WavesBand::blendFadingChannels(const float* const* in, float* const* out, int first, int start,
                                    int n) noexcept
{
    constexpr auto channels = static_cast<std::size_t>(Channels);
    const auto at = static_cast<std::size_t>(first);
    const bool feedbackMoving = chunkFeedbackMoves;
    const float feedback = feedbackRamp.getTarget();
    const Design d = fadingDesign;
    std::array<float, channels> s1{}, s2{}, fedBack{};
    for (std::size_t c = 0; c < channels; ++c)
    {
        s1[c] = fadingStates.s1[at + c];
        s2[c] = fadingStates.s2[at + c];
        fedBack[c] = fadingFed[at + c];
    }
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const int j = start + i;
        const float fb = feedbackMoving ? feedbackValues[k] : feedback;
        for (std::size_t c = 0; c < channels; ++c)
        {
            const float u = withFeedback(in[at + c][j], fb, fedBack[c]);
            const float old = bandStep(s1[c], s2[c], fedBack[c], u, d.g, d.gR2, d.h) * gain[k];
            float& y = out[at + c][j];
            y = blendByShare(shares[k], y, old);
        }
    }
    for (std::size_t c = 0; c < channels; ++c)
    {
        fadingStates.s1[at + c] = s1[c];
        fadingStates.s2[at + c] = s2[c];
        fadingFed[at + c] = fedBack[c];
    }
}

double WavesBand::ringOutSeconds(float feedbackPercent, int mode) noexcept
{
    const double damping = loopDamping - feedbackOf(feedbackPercent);
    if (damping <= 0.0)
        return std::numeric_limits<double>::infinity();
    return twoLnThousand / (damping * juce::MathConstants<double>::twoPi * centreOf(mode));
}
