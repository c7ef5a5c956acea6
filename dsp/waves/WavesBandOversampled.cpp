// The waves band in high quality: its loop at twice the rate.
#include "dsp/waves/WavesBand.h"

#include <cmath>
#include <limits>

namespace
{
// 63 taps: within 0.001 dB to 18 kHz at 44.1 kHz, 87 dB down from 26 kHz. The band passes little
// up there, so its images and the harmonics of its saturator are well below the rest.
constexpr double oversamplingBeta = 9.0;
const auto oversamplingTaps = halfband::kaiserHalfband<16>(oversamplingBeta);

static_assert(WavesBand::oversampledLatency ==
              (halfband::Interpolator<16, 1>::delay + halfband::Decimator<16, 1>::delay) / 2);
} // namespace

void WavesBand::continueOversampled() noexcept
{
    // The states of a TPT section are its integrators' (twice the band-pass and low-pass outputs),
    // the same at either rate, so the faster loop takes them as they are; both past outputs are the
    // last one. The half-bands start empty: the engine waits for them to fill before it is heard.
    oversampled.states = states;
    oversampled.fed = fed;
    oversampled.fedBefore = fed;
    oversampledFading = oversampled;
    oversampledCentre = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t ch = 0; ch < upsamplers.size(); ++ch)
    {
        upsamplers[ch].setTaps(oversamplingTaps);
        upsamplers[ch].reset();
        downsamplers[ch].setTaps(oversamplingTaps);
        downsamplers[ch].reset();
    }
}

void WavesBand::continueHostRate() noexcept
{
    states = oversampled.states;
    fed = oversampled.fed;
}

template <int Channels>
void WavesBand::runOversampledChannels(OversampledBand& band, const std::array<float, 2 * maxChunk>* in,
                                       std::array<float, 2 * maxChunk>* out, int first, int n) noexcept
{
    constexpr auto channels = static_cast<std::size_t>(Channels);
    const bool feedbackMoving = feedbackRamp.isMoving();
    const float resting = feedbackRamp.getTarget();
    const Design d = band.design;
    std::array<float, channels> s1{}, s2{}, last{}, before{};
    const auto at = static_cast<std::size_t>(first);
    for (std::size_t c = 0; c < channels; ++c)
    {
        s1[c] = band.states.s1[at + c];
        s2[c] = band.states.s2[at + c];
        last[c] = band.fed[at + c];
        before[c] = band.fedBefore[at + c];
    }
    for (int i = 0; i < 2 * n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const float feedback = feedbackMoving ? feedbackValues[k / 2] : resting;
        for (std::size_t c = 0; c < channels; ++c)
        {
            // The output two steps back is one host sample back, as in the host-rate loop.
            const float u = withFeedback(in[c][k], feedback, before[c]);
            before[c] = last[c];
            out[c][k] = bandStep(s1[c], s2[c], last[c], u, d.g, d.gR2, d.h);
        }
    }
    for (std::size_t c = 0; c < channels; ++c)
    {
        band.states.s1[at + c] = s1[c];
        band.states.s2[at + c] = s2[c];
        band.fed[at + c] = last[c];
        band.fedBefore[at + c] = before[c];
    }
}

WavesBand::Design WavesBand::designAt(float frequency, double rate) const noexcept
{
    Design d;
    d.g = TptSection::gFor(frequency, rate);
    d.h = filter.hFor(d.g);
    d.gR2 = d.g + filter.R2;
    return d;
}

WavesBand::Design WavesBand::prepareOversampledDesign() noexcept
{
    if (const float now = centre.getCurrent(); !(now == oversampledCentre))
    {
        oversampled.design = designAt(now, 2.0 * sampleRate);
        oversampledCentre = now;
    }
    return oversampled.design;
}

void WavesBand::upsample(std::size_t channel, const float* in, float* twice, int n) noexcept
{
    std::array<double, maxChunk> input{};
    std::array<double, 2 * maxChunk> wide{};
    for (int i = 0; i < n; ++i)
        input[static_cast<std::size_t>(i)] = in[i];
    upsamplers[channel].process(input.data(), wide.data(), n);
    for (int i = 0; i < 2 * n; ++i)
        twice[i] = static_cast<float>(wide[static_cast<std::size_t>(i)]);
}

void WavesBand::downsample(std::size_t channel, const float* twice, float* out, int n) noexcept
{
    std::array<double, 2 * maxChunk> wide{};
    std::array<double, maxChunk> output{};
    for (int i = 0; i < 2 * n; ++i)
        wide[static_cast<std::size_t>(i)] = twice[i];
    downsamplers[channel].process(wide.data(), output.data(), n);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(output[static_cast<std::size_t>(i)]) * gain[static_cast<std::size_t>(i)];
}

void WavesBand::runOversampled(const float* const* in, float* const* out, int numChannels, int start, int n,
                               bool sharesFilled) noexcept
{
    prepareOversampledDesign();
    const bool fading = centre.isFading();
    if (fading)
    {
        oversampledFading.design = designAt(centre.getPrevious(), 2.0 * sampleRate);
        if (!sharesFilled)
            centre.fill(shares.data(), n);
    }

    // Channels in pairs, so that the two recursions overlap.
    for (int first = 0; first < numChannels; first += 2)
    {
        const int count = std::min(2, numChannels - first);
        std::array<std::array<float, 2 * maxChunk>, 2> twice{}, band{}, old{};
        for (int c = 0; c < count; ++c)
            upsample(static_cast<std::size_t>(first + c), in[first + c] + start,
                     twice[static_cast<std::size_t>(c)].data(), n);
        const auto run = [&](OversampledBand& which, auto* into)
        {
            if (count == 2)
                runOversampledChannels<2>(which, twice.data(), into, first, n);
            else
                runOversampledChannels<1>(which, twice.data(), into, first, n);
        };
        run(oversampled, band.data());
        if (fading)
            run(oversampledFading, old.data());

        for (int c = 0; c < count; ++c)
        {
            auto& y = band[static_cast<std::size_t>(c)];
            if (fading)
                for (int i = 0; i < 2 * n; ++i)
                {
                    const auto k = static_cast<std::size_t>(i);
                    const float share = shares[k / 2];
                    y[k] = share * y[k] + (1.0f - share) * old[static_cast<std::size_t>(c)][k];
                }
            downsample(static_cast<std::size_t>(first + c), y.data(), out[first + c] + start, n);
        }
    }
}
