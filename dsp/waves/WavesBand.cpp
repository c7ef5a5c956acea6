#include "dsp/waves/WavesBand.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float resonance = 2.0f;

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
    // The rate may have changed: the next block designs the band anew.
    filter.cutoff = std::numeric_limits<float>::quiet_NaN();
    reset();
}

void WavesBand::reset() noexcept
{
    states.clear();
    fed.fill(0.0f);
    phase = 0.0f;
}

void WavesBand::setParameters(const Settings& s) noexcept
{
    if (const float newCentre = TptSection::limitCutoff(centreOf(s.mode), upperCutoff);
        !(newCentre == filter.cutoff))
    {
        filter.cutoff = newCentre;
        g = TptSection::gFor(newCentre, sampleRate);
        h = filter.hFor(g);
    }
    feedback = feedbackOf(s.feedback);
    depth = s.depth * 0.01f;
    phaseStep = static_cast<float>(static_cast<double>(s.rate) / sampleRate);
}

void WavesBand::finishGain(float endPhase, int n) noexcept
{
    phase = endPhase;
    vectormaths::sine(gain.data(), gain.data(), n);
    for (int i = 0; i < n; ++i)
    {
        auto& value = gain[static_cast<std::size_t>(i)];
        value = (value * 0.5f + 0.5f) * depth;
    }
}

double WavesBand::ringOutSeconds(float feedbackPercent, int mode) noexcept
{
    const double damping = loopDamping - feedbackOf(feedbackPercent);
    if (damping <= 0.0)
        return std::numeric_limits<double>::infinity();
    return twoLnThousand / (damping * juce::MathConstants<double>::twoPi * centreOf(mode));
}
