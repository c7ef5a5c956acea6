#include "dsp/depth/DepthFilter.h"

#include "dsp/blocks/VectorMaths.h"
#include "dsp/waves/WavesBand.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORREL_DEPTH_SSE2 1
#else
#define VORREL_DEPTH_SSE2 0
#endif

static_assert(DepthFilter::modulationChunk <= WavesBand::maxChunk);
static_assert(DepthFilter::modulationChunk <= DepthLfo::maxChunk);

namespace
{
// How long a new setting takes to arrive: the LFO's depth moves along a smoothed parameter's curve,
// the cutoff along the same curve by equal ratios, and a new slope crossfades from the old cascade
// to the new one.
constexpr double cutoffSeconds = 0.03;
constexpr double lfoDepthSeconds = 0.02;
constexpr double slopeCrossfadeSeconds = 0.015;

int stagesOfSlope(int slope) noexcept
{
    return slope <= 0 ? 1 : (slope == 1 ? 2 : 4);
}
} // namespace

void DepthFilter::prepare(double rate) noexcept
{
    sampleRate = rate;
    upperCutoff = TptSection::upperCutoff(sampleRate);
    cutoff.prepare(sampleRate, cutoffSeconds);
    octaveDepth.prepare(sampleRate, lfoDepthSeconds);
    stageCount.prepare(sampleRate, slopeCrossfadeSeconds);
    lfo.prepare(sampleRate);
    reset();
}

void DepthFilter::reset() noexcept
{
    for (auto& stage : states)
        stage.clear();
    lfo.reset();
    // Nothing is playing: the next block's settings are taken at once.
    cutoff.snapToNextTarget();
    octaveDepth.snapToNextTarget();
    stageCount.snapToNextTarget();
}

void DepthFilter::setParameters(const Settings& s) noexcept
{
    if (stageCount.setTarget(stagesOfSlope(s.slope)))
    {
        // The old cascade runs on from the states as they are; in the new one, stages that join
        // start from rest.
        fadingStates = states;
        for (int k = stageCount.getPrevious(); k < stageCount.getCurrent(); ++k)
            states[static_cast<std::size_t>(k)].clear();
    }
    stages = stageCount.getCurrent();

    // The last active stage carries the resonance, the ones before it are Butterworth-damped.
    const float q = s.resonance * 0.01f * 4.0f + 0.5f;
    for (int k = 0; k < maxStages; ++k)
        sections[static_cast<std::size_t>(k)].setResonance(
            k == stages - 1 ? q : TptSection::butterworthResonance);

    cutoff.setTarget(s.cutoff);
    lfo.setShape(s.lfoShape);
    octaveDepth.setTarget(s.lfoDepth * 0.01f * 2.0f);
    lfoStep = static_cast<float>(static_cast<double>(s.lfoRate) / sampleRate);
}

void DepthFilter::process(const float* const* in, float* const* out, int numChannels, int numSamples,
                          WavesBand& waves, float* const* wavesOut,
                          float* const* oversampledWavesOut) noexcept
{
    // The modulation does not depend on the audio, so each chunk first runs the two LFOs and the
    // coefficients they drive, sample by sample, and then the filters, sample by sample: every
    // sample sees exactly the values it would in one interleaved loop, while the slow library
    // calls of one pass no longer hold up the filter recursions of the other.
    for (int start = 0; start < numSamples; start += modulationChunk)
    {
        const int n = std::min(modulationChunk, numSamples - start);
        renderModulation(n, waves);
        const bool fading = stageCount.isFading();
        if (fading)
            stageCount.fill(shares.data(), n);

        // Channels in pairs, so that the recursions of two channels overlap.
        for (int first = 0; first < numChannels; first += 2)
        {
            const int count = std::min(2, numChannels - first);
            const auto run = [&](auto channels)
            {
                constexpr int pair = decltype(channels)::value;
                switch (stages)
                {
                    case 1:
                        runChannels<pair, 1>(first, start, n, in, out, waves, wavesOut);
                        break;
                    case 2:
                        runChannels<pair, 2>(first, start, n, in, out, waves, wavesOut);
                        break;
                    default:
                        runChannels<pair, 4>(first, start, n, in, out, waves, wavesOut);
                        break;
                }
            };
            // In high quality alone, and while the mode stays, the oversampled band runs alongside
            // the cascade as the host-rate one does; otherwise on its own after it.
            const bool oversampledAlongside = wavesOut == nullptr && !waves.isFading();
            if (oversampledAlongside)
            {
                const auto runOversampled = [&](auto channels)
                {
                    constexpr int pair = decltype(channels)::value;
                    switch (stages)
                    {
                        case 1:
                            runChannelsOversampled<pair, 1>(first, start, n, in, out, waves,
                                                            oversampledWavesOut);
                            break;
                        case 2:
                            runChannelsOversampled<pair, 2>(first, start, n, in, out, waves,
                                                            oversampledWavesOut);
                            break;
                        default:
                            runChannelsOversampled<pair, 4>(first, start, n, in, out, waves,
                                                            oversampledWavesOut);
                            break;
                    }
                };
                if (count == 2)
                    runOversampled(std::integral_constant<int, 2>{});
                else
                    runOversampled(std::integral_constant<int, 1>{});
            }
            else if (wavesOut == nullptr)
                runCascadeAlone(first, count, start, n, in, out);
            else if (count == 2)
                run(std::integral_constant<int, 2>{});
            else
                run(std::integral_constant<int, 1>{});
            if (fading)
                blendFading(first, count, start, n, in, out);
        }
        const bool hostRateFading = wavesOut != nullptr && waves.isFading();
        if (hostRateFading)
            waves.blendFading(in, wavesOut, numChannels, start, n);
        if (oversampledWavesOut != nullptr && (wavesOut != nullptr || waves.isFading()))
            waves.runOversampled(in, oversampledWavesOut, numChannels, start, n, hostRateFading);
    }
}

template <int Channels, int Stages>
void DepthFilter::runChannelsOversampled(int firstChannel, int start, int numSamples, const float* const* in,
                                         float* const* out, WavesBand& waves, float* const* wavesOut) noexcept
{
    const float lastR2 = sections[static_cast<std::size_t>(Stages - 1)].R2;
    WavesBand::OversampledRun<Channels> band(waves, firstChannel, start, numSamples, in, wavesOut);
    runCascade<Channels, Stages>(states, lastR2, firstChannel, start, numSamples, in, out, start,
                                 [&band](int i) { band.step(i); });
    band.store();
}

void DepthFilter::runCascadeAlone(int firstChannel, int count, int start, int numSamples,
                                  const float* const* in, float* const* out) noexcept
{
    const float lastR2 = sections[static_cast<std::size_t>(stages - 1)].R2;
    const auto none = [](int) {};
    const auto run = [&](auto pair)
    {
        constexpr int channels = decltype(pair)::value;
        switch (stages)
        {
            case 1:
                runCascade<channels, 1>(states, lastR2, firstChannel, start, numSamples, in, out, start,
                                        none);
                break;
            case 2:
                runCascade<channels, 2>(states, lastR2, firstChannel, start, numSamples, in, out, start,
                                        none);
                break;
            default:
                runCascade<channels, 4>(states, lastR2, firstChannel, start, numSamples, in, out, start,
                                        none);
                break;
        }
    };
    if (count == 2)
        run(std::integral_constant<int, 2>{});
    else
        run(std::integral_constant<int, 1>{});
}

void DepthFilter::renderModulation(int n, WavesBand& waves) noexcept
{
    // The stages before the last share one h, the last forms its own; while a new slope fades in,
    // the old cascade may need the Butterworth one when the new one has no such stage.
    const float butterworthR2 = TptSection::butterworthR2;
    const float lastR2 = sections[static_cast<std::size_t>(stages - 1)].R2;
    const bool butterworthStages = stages > 1 || (stageCount.isFading() && stageCount.getPrevious() > 1);
    auto& m = modulation;

    // The waves band's phase accumulates in the LFO's loop, so the two chains overlap. Only its
    // value leaves the loop: the accumulator must not escape, or every store of the loop could
    // alias it and hold up its chain.
    auto wavesPhases = waves.gainPhases();
    lfo.render(m.lfo.data(), n, lfoStep, wavesPhases);
    waves.finishChunk(wavesPhases.phase, n);

    // The LFO sweeps the cutoff in octaves around the base cutoff.
    octaveDepth.forEach(n,
                        [&m](int i, float depth)
                        {
                            const auto k = static_cast<std::size_t>(i);
                            m.cutoff[k] = m.lfo[k] * depth;
                        });
    vectormaths::exp2(m.cutoff.data(), m.cutoff.data(), n);
    cutoff.forEach(n,
                   [&m, upper = upperCutoff](int i, float base)
                   {
                       const auto k = static_cast<std::size_t>(i);
                       m.cutoff[k] = TptSection::limitCutoff(base * m.cutoff[k], upper);
                   });
    // The active stages share the cutoff, so they share g = tan(pi f / rate).
    vectormaths::tanOfCutoff(m.cutoff.data(), m.g.data(), n, sampleRate);
    const float f = m.cutoff[static_cast<std::size_t>(n - 1)];

    // h = 1 / (1 + R2 g + g^2): the products in float, the sums and the quotient in double.
    const auto hFor = [](float r2, float gain)
    { return static_cast<float>(1.0 / (1.0 + r2 * gain + gain * gain)); };
    int k0 = 0;
#if VORREL_DEPTH_SSE2
    // Four samples at a time, each lane rounding exactly as the scalar form.
    const auto hLanes = [](__m128 r2, __m128 gains)
    {
        const __m128 r2g = _mm_mul_ps(r2, gains), g2 = _mm_mul_ps(gains, gains);
        const __m128d one = _mm_set1_pd(1.0);
        const auto half = [&](__m128 a, __m128 b)
        {
            const __m128d sum = _mm_add_pd(_mm_add_pd(one, _mm_cvtps_pd(a)), _mm_cvtps_pd(b));
            return _mm_cvtpd_ps(_mm_div_pd(one, sum));
        };
        return _mm_movelh_ps(half(r2g, g2), half(_mm_movehl_ps(r2g, r2g), _mm_movehl_ps(g2, g2)));
    };
    for (; k0 + 4 <= n; k0 += 4)
    {
        const auto k = static_cast<std::size_t>(k0);
        const __m128 gains = _mm_loadu_ps(m.g.data() + k);
        const __m128 last = hLanes(_mm_set1_ps(lastR2), gains);
        _mm_storeu_ps(m.hLast.data() + k, last);
        _mm_storeu_ps(m.hButterworth.data() + k,
                      butterworthStages ? hLanes(_mm_set1_ps(butterworthR2), gains) : last);
    }
#endif
    for (int i = k0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        m.hLast[k] = hFor(lastR2, m.g[k]);
        m.hButterworth[k] = butterworthStages ? hFor(butterworthR2, m.g[k]) : m.hLast[k];
    }

    // The active stages now hold the last sample's cutoff, as after setting it sample by sample.
    for (int st = 0; st < stages; ++st)
        sections[static_cast<std::size_t>(st)].cutoff = f;
}

template <int Channels, int Stages>
void DepthFilter::runChannels(int firstChannel, int start, int numSamples, const float* const* in,
                              float* const* out, WavesBand& waves, float* const* wavesOut) noexcept
{
    const float lastR2 = sections[static_cast<std::size_t>(Stages - 1)].R2;
    const auto withBand = [&](auto feedback)
    {
        // The band is a local of the loop's own function: behind a pointer its states would have
        // to go back to memory after every store of the output.
        WavesBand::Run<Channels, decltype(feedback)::value> band(waves, firstChannel, start, in, wavesOut);
        // The waves band takes the unfiltered input, so its recursion (with the tanh on its path
        // when there is feedback) is independent of the cascade's: it runs in the same loop, one
        // sample per cascade step, and the two chains overlap instead of running one after the
        // other.
        runCascade<Channels, Stages>(states, lastR2, firstChannel, start, numSamples, in, out, start,
                                     [&band](int i) { band.step(i); });
        band.store();
    };
    using Feedback = WavesBand::Feedback;
    switch (waves.feedbackKind())
    {
        case Feedback::none:
            withBand(std::integral_constant<Feedback, Feedback::none>{});
            break;
        case Feedback::fixed:
            withBand(std::integral_constant<Feedback, Feedback::fixed>{});
            break;
        case Feedback::moving:
            withBand(std::integral_constant<Feedback, Feedback::moving>{});
            break;
    }
}

void DepthFilter::blendFading(int firstChannel, int channels, int start, int numSamples,
                              const float* const* in, float* const* out) noexcept
{
    // The old cascade's last stage carries the same resonance as the new one's.
    const float lastR2 = sections[static_cast<std::size_t>(stages - 1)].R2;
    PerChannel<float*> old{};
    for (std::size_t c = 0; c < old.size(); ++c)
        old[c] = fadingOut[c].data();
    const auto none = [](int) {};
    const auto run = [&](auto pair)
    {
        constexpr int count = decltype(pair)::value;
        switch (stageCount.getPrevious())
        {
            case 1:
                runCascade<count, 1>(fadingStates, lastR2, firstChannel, start, numSamples, in, old.data(), 0,
                                     none);
                break;
            case 2:
                runCascade<count, 2>(fadingStates, lastR2, firstChannel, start, numSamples, in, old.data(), 0,
                                     none);
                break;
            default:
                runCascade<count, 4>(fadingStates, lastR2, firstChannel, start, numSamples, in, old.data(), 0,
                                     none);
                break;
        }
    };
    if (channels == 2)
        run(std::integral_constant<int, 2>{});
    else
        run(std::integral_constant<int, 1>{});

    for (int ch = firstChannel; ch < firstChannel + channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            float& y = out[ch][start + i];
            y = blendByShare(shares[k], y, fadingOut[static_cast<std::size_t>(ch)][k]);
        }
}

template <int Channels, int Stages, typename Alongside>
void DepthFilter::runCascade(StageStates& stageStates, float lastR2, int firstChannel, int start,
                             int numSamples, const float* const* in, float* const* out, int outStart,
                             Alongside&& alongside) noexcept
{
    constexpr auto channels = static_cast<std::size_t>(Channels);
    constexpr auto numStages = static_cast<std::size_t>(Stages);
    const float butterworthR2 = TptSection::butterworthR2;

    // The states live in locals for the chunk.
    struct State
    {
        std::array<float, numStages> s1{}, s2{};
    };
    std::array<State, channels> state;
    for (std::size_t c = 0; c < channels; ++c)
    {
        const auto ch = static_cast<std::size_t>(firstChannel) + c;
        for (std::size_t k = 0; k < numStages; ++k)
        {
            state[c].s1[k] = stageStates[k].s1[ch];
            state[c].s2[k] = stageStates[k].s2[ch];
        }
    }

    // The cascade runs skewed: while stage 0 takes sample i, stage 1 takes sample i - 1, and so
    // on, so the stages' recursions overlap instead of waiting for each other. Each stage still
    // sees its samples in order, with the same coefficients.
    std::array<Chunk, channels> y;
    for (std::size_t c = 0; c < channels; ++c)
        std::copy(in[firstChannel + static_cast<int>(c)] + start,
                  in[firstChannel + static_cast<int>(c)] + start + numSamples, y[c].begin());

#if VORREL_DEPTH_SSE2
    if constexpr (Channels == 2 && Stages >= 2)
        runCascadeLanes<Stages>(y[0].data(), y[1].data(), numSamples, state[0].s1.data(), state[0].s2.data(),
                                state[1].s1.data(), state[1].s2.data(), butterworthR2, lastR2, alongside);
    else if constexpr (Channels == 1 && Stages >= 2)
    {
        // One channel runs the lanes too, with a copy in the right lanes that is thrown away: the
        // same recursion in fewer instructions than the stages' scalar steps.
        Chunk copy = y[0];
        auto copyS1 = state[0].s1, copyS2 = state[0].s2;
        runCascadeLanes<Stages>(y[0].data(), copy.data(), numSamples, state[0].s1.data(), state[0].s2.data(),
                                copyS1.data(), copyS2.data(), butterworthR2, lastR2, alongside);
    }
    else
#endif
    {
        std::array<float*, channels> s1{}, s2{};
        for (std::size_t c = 0; c < channels; ++c)
        {
            s1[c] = state[c].s1.data();
            s2[c] = state[c].s2.data();
        }
        for (int i = 0; i < numSamples + Stages - 1; ++i)
        {
            skewedCascadeStep<Stages>(i, numSamples, butterworthR2, lastR2, s1, s2,
                                      [&y](std::size_t c, std::size_t k) -> float& { return y[c][k]; });
            if (i < numSamples)
                alongside(i);
        }
    }

    for (std::size_t c = 0; c < channels; ++c)
        std::copy(y[c].begin(), y[c].begin() + numSamples,
                  out[firstChannel + static_cast<int>(c)] + outStart);

    for (std::size_t c = 0; c < channels; ++c)
    {
        const auto ch = static_cast<std::size_t>(firstChannel) + c;
        for (std::size_t k = 0; k < numStages; ++k)
        {
            stageStates[k].s1[ch] = state[c].s1[k];
            stageStates[k].s2[ch] = state[c].s2[k];
        }
    }
}

template <int Stages, std::size_t Channels, typename SampleAt>
void DepthFilter::skewedCascadeStep(int i, int numSamples, float butterworthR2, float lastR2,
                                    const std::array<float*, Channels>& s1,
                                    const std::array<float*, Channels>& s2,
                                    SampleAt&& sampleAt) const noexcept
{
    for (int stage = 0; stage < Stages; ++stage)
    {
        const int index = i - stage;
        if (index < 0 || index >= numSamples)
            continue;
        const auto k = static_cast<std::size_t>(index);
        const bool last = stage == Stages - 1;
        const float g = modulation.g[k];
        const float gR2 = g + (last ? lastR2 : butterworthR2);
        const float h = last ? modulation.hLast[k] : modulation.hButterworth[k];
        for (std::size_t c = 0; c < Channels; ++c)
        {
            float unused = 0.0f;
            auto& sample = sampleAt(c, k);
            sample = TptSection::tick(s1[c][stage], s2[c][stage], sample, g, gR2, h, unused);
        }
    }
}

#if VORREL_DEPTH_SSE2
template <int Stages, typename Alongside>
void DepthFilter::runCascadeLanes(float* left, float* right, int numSamples, float* leftS1, float* leftS2,
                                  float* rightS1, float* rightS2, float butterworthR2, float lastR2,
                                  Alongside&& alongside) noexcept
{
    // The skewed cascade of a channel pair in SSE lanes: register r holds stages 2r + 1 and 2r of
    // both channels as (left, right) pairs, higher stage first, so that at step i it takes
    // samples i - 2r - 1 and i - 2r, and one unaligned load of a per-sample table duplicated per
    // channel gives its coefficients. Packed float arithmetic rounds each lane exactly as the
    // scalar step does. The first and last Stages - 1 steps, where some stage has no sample,
    // run the scalar step.
    static_assert(Stages == 2 || Stages == 4);
    constexpr auto registers = static_cast<std::size_t>(Stages / 2);
    constexpr std::size_t pairSamples = 2 * modulationChunk;

    alignas(16) std::array<float, pairSamples> x, g2, hButterworth2, hLast2;
    for (int k = 0; k < numSamples; ++k)
    {
        const auto at = static_cast<std::size_t>(2 * k);
        const auto m = static_cast<std::size_t>(k);
        x[at] = left[k];
        x[at + 1] = right[k];
        g2[at] = g2[at + 1] = modulation.g[m];
        hButterworth2[at] = hButterworth2[at + 1] = modulation.hButterworth[m];
        hLast2[at] = hLast2[at + 1] = modulation.hLast[m];
    }

    const std::array<float*, 2> s1{leftS1, rightS1};
    const std::array<float*, 2> s2{leftS2, rightS2};
    const auto scalarStep = [&](int i)
    {
        skewedCascadeStep<Stages>(i, numSamples, butterworthR2, lastR2, s1, s2,
                                  [&x](std::size_t c, std::size_t k) -> float& { return x[2 * k + c]; });
    };

    const int steps = numSamples + Stages - 1;
    constexpr int firstFull = Stages - 1;
    int i = 0;
    for (; i < std::min(firstFull, steps); ++i)
    {
        scalarStep(i);
        if (i < numSamples)
            alongside(i);
    }

    if (numSamples > firstFull)
    {
        const auto pairAt = [&](int k)
        { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x.data() + 2 * k))); };
        const auto statesOf = [](float* const* s, std::size_t r)
        { return _mm_set_ps(s[1][2 * r], s[0][2 * r], s[1][2 * r + 1], s[0][2 * r + 1]); };

        __m128 state1[registers], state2[registers], r2[registers], previous[registers];
        for (std::size_t r = 0; r < registers; ++r)
        {
            state1[r] = statesOf(s1.data(), r);
            state2[r] = statesOf(s2.data(), r);
            r2[r] = r == registers - 1 ? _mm_set_ps(butterworthR2, butterworthR2, lastR2, lastR2)
                                       : _mm_set1_ps(butterworthR2);
            // What the stages of register r took in at the step before: the outputs of stages
            // 2r and 2r - 1 for their previous samples.
            const int lower = firstFull - 2 * static_cast<int>(r) - 1;
            previous[r] = _mm_movelh_ps(lower - 1 >= 0 ? pairAt(lower - 1) : _mm_setzero_ps(), pairAt(lower));
        }

        for (; i < numSamples; ++i)
        {
            __m128 input[registers];
            input[0] = _mm_shuffle_ps(previous[0], pairAt(i), _MM_SHUFFLE(1, 0, 3, 2));
            for (std::size_t r = 1; r < registers; ++r)
                input[r] = _mm_shuffle_ps(previous[r], previous[r - 1], _MM_SHUFFLE(1, 0, 3, 2));

            for (std::size_t r = 0; r < registers; ++r)
            {
                const auto at = static_cast<std::size_t>(2 * (i - 2 * static_cast<int>(r) - 1));
                const __m128 g = _mm_loadu_ps(g2.data() + at);
                const __m128 h = r == registers - 1 ? _mm_shuffle_ps(_mm_loadu_ps(hLast2.data() + at),
                                                                     _mm_loadu_ps(hButterworth2.data() + at),
                                                                     _MM_SHUFFLE(3, 2, 1, 0))
                                                    : _mm_loadu_ps(hButterworth2.data() + at);
                const __m128 gR2 = _mm_add_ps(g, r2[r]);

                // TptSection::step, operation for operation.
                const __m128 highPass =
                    _mm_mul_ps(h, _mm_sub_ps(_mm_sub_ps(input[r], _mm_mul_ps(state1[r], gR2)), state2[r]));
                const __m128 bandPass = _mm_add_ps(_mm_mul_ps(highPass, g), state1[r]);
                state1[r] = _mm_add_ps(_mm_mul_ps(highPass, g), bandPass);
                const __m128 lowPass = _mm_add_ps(_mm_mul_ps(bandPass, g), state2[r]);
                state2[r] = _mm_add_ps(_mm_mul_ps(bandPass, g), lowPass);

                previous[r] = lowPass;
                _mm_storeu_ps(x.data() + at, lowPass);
            }
            alongside(i);
        }

        for (std::size_t r = 0; r < registers; ++r)
        {
            alignas(16) float values[4];
            _mm_store_ps(values, state1[r]);
            s1[0][2 * r + 1] = values[0];
            s1[1][2 * r + 1] = values[1];
            s1[0][2 * r] = values[2];
            s1[1][2 * r] = values[3];
            _mm_store_ps(values, state2[r]);
            s2[0][2 * r + 1] = values[0];
            s2[1][2 * r + 1] = values[1];
            s2[0][2 * r] = values[2];
            s2[1][2 * r] = values[3];
        }
    }

    for (; i < steps; ++i)
        scalarStep(i);

    for (int k = 0; k < numSamples; ++k)
    {
        left[k] = x[static_cast<std::size_t>(2 * k)];
        right[k] = x[static_cast<std::size_t>(2 * k + 1)];
    }
}
#endif
