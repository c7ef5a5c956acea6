#include "dsp/EffectEngine.h"

#include "dsp/blocks/VectorMaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORREL_ENGINE_SSE2 1
#else
#define VORREL_ENGINE_SSE2 0
#endif

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float butterworthResonance = 0.70710677f;
constexpr float minimumCutoff = 20.0f;
constexpr double cutoffLimitRatio = 0.49;

constexpr float wavesResonance = 2.0f;
constexpr float spreadHighPassCutoff = 120.0f;
constexpr double spreadMaximumSeconds = 0.02;
constexpr double preDelayMaximumSeconds = 0.25;
constexpr int delayHeadroomSamples = 4;
constexpr float spreadThreshold = 0.01f;

// Band-pass centre per waves mode; any other index takes the last.
constexpr std::array<float, 4> wavesCentres{50.0f, 150.0f, 350.0f, 600.0f};

// Decay time per space mode, in seconds.
constexpr std::array<float, 6> spaceDecayTimes{2.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f};

// The whole output of a mode falls 60 dB below its level within this many times the mode's decay
// time: the low band decays 1.5 times slower than the high band, whose measured T60 is about 1.25
// times the nominal time, and renders of noise that stops at 44.1, 48 and 96 kHz reached -60 dB
// after at most 2.06 times it. The factor leaves 7 % above that.
constexpr double spaceRingOutFactor = 2.2;

// The rate the reverb's delay lengths and decay formulas are made for; at other rates its times
// scale with the rate.
constexpr double reverbDesignRate = 48000.0;

// The waves band fed back onto itself: a band-pass with peak gain 1 / R2 = 2 and feedback fb leaves
// the loop damping R2 - fb, so it rings with a T60 of 2 ln(1000) / ((R2 - fb) 2 pi f) seconds and
// sustains itself once fb reaches R2 (above 52.6 % "wavesFeedback").
constexpr double wavesLoopDamping = 1.0 / wavesResonance;
constexpr double twoLnThousand = 13.815510557964274;

float wavesCentreOf(int mode) noexcept
{
    return mode >= 0 && mode < static_cast<int>(wavesCentres.size())
               ? wavesCentres[static_cast<std::size_t>(mode)]
               : wavesCentres.back();
}

float spaceDecayTimeOf(int mode) noexcept
{
    return spaceDecayTimes[static_cast<std::size_t>(juce::jlimit(0, 5, mode))];
}

// The share of the waves band fed back, from the "wavesFeedback" percentage.
float wavesFeedbackOf(float percent) noexcept
{
    return std::clamp(percent * 0.01f * 0.95f, 0.0f, 0.95f);
}

float limitCutoff(float frequency, float upper) noexcept
{
    return frequency < minimumCutoff ? minimumCutoff : std::min(frequency, upper);
}

void setBufferSize(juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize(channels, samples);
}
} // namespace

float EffectEngine::lfoValue(int shape, float phase, float heldRandomValue) noexcept
{
    switch (shape)
    {
        case 0:
            return std::sin(phase * twoPi);
        case 1:
            return std::abs(phase - 0.5f) * 4.0f - 1.0f;
        case 2:
            return phase * 2.0f - 1.0f;
        case 3:
            return phase < 0.5f ? 1.0f : -1.0f;
        default:
            return heldRandomValue;
    }
}

void EffectEngine::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // The per-channel state of the depth and waves paths has room for maxChannels.
    numChannels = juce::jlimit(1, maxChannels, static_cast<int>(spec.numChannels));
    const auto blockSize = static_cast<int>(spec.maximumBlockSize);

    wavesFilter.setResonance(wavesResonance);
    // The rate may have changed: the next block designs the waves band and the tone filter anew.
    wavesFilter.cutoff = std::numeric_limits<float>::quiet_NaN();
    designedTone = std::numeric_limits<float>::quiet_NaN();
    toneFilter.setResonance(butterworthResonance);
    spreadFilter.setResonance(butterworthResonance);
    spreadFilter.cutoff = spreadHighPassCutoff;
    const float spreadG = TptSection::gFor(spreadHighPassCutoff, sampleRate);
    spreadHighPass = TptStateSpace::highPass(spreadG, spreadFilter.hFor(spreadG), spreadFilter.R2);
    spreadHighPassPairs = TptStateSpacePairs(spreadHighPass);

    spreadDelay.setMaximumDelayInSamples(delayHeadroomSamples +
                                         static_cast<int>(std::floor(spreadMaximumSeconds * sampleRate)));
    spreadDelay.prepare(numChannels);
    preDelayLine.setMaximumDelayInSamples(delayHeadroomSamples +
                                          static_cast<int>(std::floor(preDelayMaximumSeconds * sampleRate)));
    preDelayLine.prepare(numChannels);

    reverb.prepare(sampleRate, blockSize);
    lastSpaceMode = -1;
    lastDamp = -1.0f;

    outputSaturator.prepare(sampleRate);
    echoBuffer.assign(static_cast<std::size_t>(juce::jmax(1, blockSize)), 0.0f);

    colourStage.prepare(sampleRate, blockSize);

    setBufferSize(filterBuffer, numChannels, blockSize);
    setBufferSize(wavesBuffer, numChannels, blockSize);
    setBufferSize(sendBuffer, numChannels, blockSize);

    reset();
}

void EffectEngine::reset()
{
    for (auto& stage : depthFilters)
        stage.clear();
    wavesFilter.clear();
    toneFilter.clear();
    spreadFilter.clear();
    toneState1.fill(0.0);
    toneState2.fill(0.0);
    spreadState1 = spreadState2 = 0.0;
    spreadDelay.reset();
    preDelayLine.reset();
    reverb.reset();
    colourStage.reset();
    lastSpaceMode = -1;
    lastDamp = -1.0f;
    wavesFeedbackState.fill(0.0f);
    filterBuffer.clear();
    wavesBuffer.clear();
    sendBuffer.clear();
    lfoPhase = wavesPhase = 0.0f;
    randomValue = 0.0f;
}

double EffectEngine::tailSeconds(double rate) const noexcept
{
    const double preDelay =
        std::clamp(static_cast<double>(params.preDelay) * 0.001, 0.0, preDelayMaximumSeconds);
    const double spaceRingOut =
        spaceRingOutFactor * spaceDecayTimeOf(params.spaceMode) * reverbDesignRate / rate;

    const double damping = wavesLoopDamping - wavesFeedbackOf(params.wavesFeedback);
    if (damping <= 0.0)
        return std::numeric_limits<double>::infinity();
    const double centre = wavesCentreOf(params.wavesMode);
    const double wavesRingOut = twoLnThousand / (damping * juce::MathConstants<double>::twoPi * centre);

    return preDelay + spaceRingOut + wavesRingOut;
}

void EffectEngine::process(juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int c = juce::jmin(numChannels, buffer.getNumChannels());
    if (n == 0 || c == 0)
        return;

    // The processor re-prepares before it would pass a longer block than prepared; should one
    // arrive anyway, it is worked through in prepared-size pieces rather than overrun the working
    // buffers (and before any prepare, when there are none, it is left alone).
    if (const int capacity = filterBuffer.getNumSamples(); n > capacity)
    {
        for (int start = 0; capacity > 0 && start < n; start += capacity)
        {
            juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                           juce::jmin(capacity, n - start));
            process(piece);
        }
        return;
    }

    const auto settings = beginBlock();
    renderFilterAndWaves(buffer, n, c, settings);
    spreadWaves(n, c);
    colourFilterPath(n, c);
    sumDryPaths(n, c);
    addSpace(buffer, n, c);
    saturateOutput(buffer, n, c);
}

EffectEngine::BlockSettings EffectEngine::beginBlock() noexcept
{
    BlockSettings s;
    const auto upper = static_cast<float>(sampleRate * cutoffLimitRatio);
    s.upperCutoff = upper;

    // Depth cascade: the last active stage carries the resonance, the ones before it are
    // Butterworth-damped.
    const int slope = params.slope;
    s.stages = slope <= 0 ? 1 : (slope == 1 ? 2 : 4);
    const float q = params.resonance * 0.01f * 4.0f + 0.5f;
    for (int k = 0; k < numDepthStages; ++k)
        depthFilters[static_cast<std::size_t>(k)].setResonance(k == s.stages - 1 ? q : butterworthResonance);

    s.cutoff = params.cutoff;
    s.lfoShape = params.lfoShape;
    s.octaveDepth = params.lfoDepth * 0.01f * 2.0f;
    s.lfoStep = static_cast<float>(static_cast<double>(params.lfoRate) / sampleRate);

    // Waves band.
    // The band's coefficients (a tan) change only with the mode or the rate.
    if (const float centre = limitCutoff(wavesCentreOf(params.wavesMode), upper);
        !(centre == wavesFilter.cutoff))
    {
        wavesFilter.cutoff = centre;
        wavesG = TptSection::gFor(centre, sampleRate);
        wavesH = wavesFilter.hFor(wavesG);
    }
    s.wavesFeedback = wavesFeedbackOf(params.wavesFeedback);
    s.wavesDepth = params.wavesDepth * 0.01f;
    s.wavesStep = static_cast<float>(static_cast<double>(params.wavesRate) / sampleRate);
    return s;
}

void EffectEngine::renderFilterAndWaves(const juce::AudioBuffer<float>& input, int numSamples,
                                        int numChannelsToRun, const BlockSettings& s) noexcept
{
    std::array<const float*, maxChannels> in{};
    std::array<float*, maxChannels> filtered{}, waves{};
    for (int ch = 0; ch < numChannelsToRun; ++ch)
    {
        in[static_cast<std::size_t>(ch)] = input.getReadPointer(ch);
        filtered[static_cast<std::size_t>(ch)] = filterBuffer.getWritePointer(ch);
        waves[static_cast<std::size_t>(ch)] = wavesBuffer.getWritePointer(ch);
    }

    // The modulation does not depend on the audio, so each chunk first runs the two LFOs and the
    // coefficients they drive, sample by sample, and then the filters, sample by sample: every
    // sample sees exactly the values it would in one interleaved loop, while the slow library
    // calls of one pass no longer hold up the filter recursions of the other.
    for (int start = 0; start < numSamples; start += modulationChunk)
    {
        const int n = std::min(modulationChunk, numSamples - start);
        renderModulation(s, n);

        // Channels in pairs, so that the recursions of two channels overlap.
        for (int first = 0; first < numChannelsToRun; first += 2)
        {
            const bool pair = first + 1 < numChannelsToRun;
            const auto run = [&](auto channels)
            {
                constexpr int count = decltype(channels)::value;
                switch (s.stages)
                {
                    case 1:
                        runFilterChannels<count, 1>(first, start, n, in.data(), filtered.data(), waves.data(),
                                                    s.wavesFeedback);
                        break;
                    case 2:
                        runFilterChannels<count, 2>(first, start, n, in.data(), filtered.data(), waves.data(),
                                                    s.wavesFeedback);
                        break;
                    default:
                        runFilterChannels<count, 4>(first, start, n, in.data(), filtered.data(), waves.data(),
                                                    s.wavesFeedback);
                        break;
                }
            };
            if (pair)
                run(std::integral_constant<int, 2>{});
            else
                run(std::integral_constant<int, 1>{});
        }
    }
}

template <int Channels, int Stages>
void EffectEngine::runFilterChannels(int firstChannel, int start, int numSamples, const float* const* in,
                                     float* const* filtered, float* const* waves, float feedback) noexcept
{
    // The states live in locals for the chunk.
    struct State
    {
        std::array<float, static_cast<std::size_t>(Stages)> s1{}, s2{};
        float band1 = 0.0f, band2 = 0.0f, fed = 0.0f;
    };
    std::array<State, static_cast<std::size_t>(Channels)> state;
    for (std::size_t c = 0; c < Channels; ++c)
    {
        const auto ch = static_cast<std::size_t>(firstChannel) + c;
        for (std::size_t k = 0; k < Stages; ++k)
        {
            state[c].s1[k] = depthFilters[k].s1[ch];
            state[c].s2[k] = depthFilters[k].s2[ch];
        }
        state[c].band1 = wavesFilter.s1[ch];
        state[c].band2 = wavesFilter.s2[ch];
        state[c].fed = wavesFeedbackState[ch];
    }

    const float butterworthR2 = depthFilters[0].R2;
    const float lastR2 = depthFilters[Stages - 1].R2;
    const float wavesGR2 = wavesG + wavesFilter.R2;

    // The cascade runs skewed: while stage 0 takes sample i, stage 1 takes sample i - 1, and so
    // on, so the stages' recursions overlap instead of waiting for each other. Each stage still
    // sees its samples in order, with the same coefficients.
    std::array<std::array<float, modulationChunk>, static_cast<std::size_t>(Channels)> y;
    for (std::size_t c = 0; c < Channels; ++c)
        std::copy(in[firstChannel + static_cast<int>(c)] + start,
                  in[firstChannel + static_cast<int>(c)] + start + numSamples, y[c].begin());

    // The waves band takes the unfiltered input, so its recursion (with the tanh on its path when
    // there is feedback) is independent of the cascade's: it runs in the same loop, one sample per
    // cascade step, and the two chains overlap instead of running one after the other.
    const auto wavesStep = [&](int i)
    {
        const auto k = static_cast<std::size_t>(i);
        const float gain = modulation.wavesGain[k];
        const int j = start + i;
        for (std::size_t c = 0; c < Channels; ++c)
        {
            auto& st = state[c];
            const auto ch = static_cast<std::size_t>(firstChannel) + c;
            const float x = in[ch][j];

            // The band's own output comes back through a soft saturator, so it cannot run away.
            // Without feedback the term is an exact zero and the tanh is skipped.
            const float u = feedback > 0.0f ? x + feedback * vectormaths::tanh(st.fed) : x;
            float band = 0.0f;
            TptSection::tick(st.band1, st.band2, u, wavesG, wavesGR2, wavesH, band);
            st.fed = band;
            waves[ch][j] = band * gain;
        }
    };

#if VORREL_ENGINE_SSE2
    if constexpr (Channels == 2 && Stages >= 2)
        runCascadeLanes<Stages>(y[0].data(), y[1].data(), numSamples, state[0].s1.data(), state[0].s2.data(),
                                state[1].s1.data(), state[1].s2.data(), butterworthR2, lastR2, wavesStep);
    else if constexpr (Channels == 1 && Stages >= 2)
    {
        // One channel runs the lanes too, with a copy in the right lanes that is thrown away: the
        // same recursion in fewer instructions than the stages' scalar steps.
        std::array<float, modulationChunk> copy = y[0];
        auto copyS1 = state[0].s1, copyS2 = state[0].s2;
        runCascadeLanes<Stages>(y[0].data(), copy.data(), numSamples, state[0].s1.data(), state[0].s2.data(),
                                copyS1.data(), copyS2.data(), butterworthR2, lastR2, wavesStep);
    }
    else
#endif
    {
        std::array<float*, Channels> s1{}, s2{};
        for (std::size_t c = 0; c < Channels; ++c)
        {
            s1[c] = state[c].s1.data();
            s2[c] = state[c].s2.data();
        }
        for (int i = 0; i < numSamples + Stages - 1; ++i)
        {
            skewedCascadeStep<Stages>(i, numSamples, butterworthR2, lastR2, s1, s2,
                                      [&y](std::size_t c, std::size_t k) -> float& { return y[c][k]; });
            if (i < numSamples)
                wavesStep(i);
        }
    }

    for (std::size_t c = 0; c < Channels; ++c)
        std::copy(y[c].begin(), y[c].begin() + numSamples,
                  filtered[firstChannel + static_cast<int>(c)] + start);

    for (std::size_t c = 0; c < Channels; ++c)
    {
        const auto ch = static_cast<std::size_t>(firstChannel) + c;
        for (std::size_t k = 0; k < Stages; ++k)
        {
            depthFilters[k].s1[ch] = state[c].s1[k];
            depthFilters[k].s2[ch] = state[c].s2[k];
        }
        wavesFilter.s1[ch] = state[c].band1;
        wavesFilter.s2[ch] = state[c].band2;
        wavesFeedbackState[ch] = state[c].fed;
    }
}

template <int Stages, std::size_t Channels, typename SampleAt>
void EffectEngine::skewedCascadeStep(int i, int numSamples, float butterworthR2, float lastR2,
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

#if VORREL_ENGINE_SSE2
template <int Stages, typename Alongside>
void EffectEngine::runCascadeLanes(float* left, float* right, int numSamples, float* leftS1, float* leftS2,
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

EffectEngine::TptStateSpace EffectEngine::TptStateSpace::lowPass(float g, float h, float r2) noexcept
{
    // From TptSection::step: yHP = h (x - gR2 s1 - s2), yBP = g yHP + s1, s1' = 2 g yHP + s1,
    // yLP = g yBP + s2, s2' = 2 g yBP + s2.
    const double gd = g, hd = h, gR2 = static_cast<double>(g) + r2;
    const double band1 = 1.0 - gd * hd * gR2; // yBP per s1
    TptStateSpace m{};
    m.a11 = 1.0 - 2.0 * gd * hd * gR2;
    m.a12 = -2.0 * gd * hd;
    m.b1 = 2.0 * gd * hd;
    m.a21 = 2.0 * gd * band1;
    m.a22 = 1.0 - 2.0 * gd * gd * hd;
    m.b2 = 2.0 * gd * gd * hd;
    m.c1 = gd * band1;
    m.c2 = 1.0 - gd * gd * hd;
    m.d = gd * gd * hd;
    return m;
}

EffectEngine::TptStateSpacePairs::TptStateSpacePairs(const TptStateSpace& m) noexcept
    : c1(m.c1)
    , c2(m.c2)
    , d(m.d)
    , e1(m.c1 * m.a11 + m.c2 * m.a21)
    , e2(m.c1 * m.a12 + m.c2 * m.a22)
    , f0(m.c1 * m.b1 + m.c2 * m.b2)
    , p11(m.a11 * m.a11 + m.a12 * m.a21)
    , p12(m.a11 * m.a12 + m.a12 * m.a22)
    , p21(m.a21 * m.a11 + m.a22 * m.a21)
    , p22(m.a21 * m.a12 + m.a22 * m.a22)
    , r1(m.a11 * m.b1 + m.a12 * m.b2)
    , r2(m.a21 * m.b1 + m.a22 * m.b2)
    , b1(m.b1)
    , b2(m.b2)
{
}

EffectEngine::TptStateSpace EffectEngine::TptStateSpace::highPass(float g, float h, float r2) noexcept
{
    auto m = lowPass(g, h, r2);
    const double gR2 = static_cast<double>(g) + r2;
    m.c1 = -static_cast<double>(h) * gR2;
    m.c2 = -static_cast<double>(h);
    m.d = h;
    return m;
}

void EffectEngine::renderModulation(const BlockSettings& s, int n) noexcept
{
    // The stages before the last share one h, the last forms its own.
    const int stages = s.stages;
    const float butterworthR2 = depthFilters[0].R2;
    const float lastR2 = depthFilters[static_cast<std::size_t>(stages - 1)].R2;
    auto& m = modulation;

    // The phases accumulate sample by sample, in locals (stores into the modulation arrays could
    // otherwise alias the members and hold up each next sample); the sines, 2^x and tan of the
    // chunk then run as vectors over the arguments.
    const bool sineLfo = s.lfoShape == 0;
    const float lfoStep = s.lfoStep, wavesStep = s.wavesStep;
    float lfo = lfoPhase, waves = wavesPhase, held = randomValue;
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        m.lfo[k] = sineLfo ? lfo * twoPi : lfoValue(s.lfoShape, lfo, held);
        m.wavesGain[k] = waves * twoPi;

        waves += wavesStep;
        if (waves >= 1.0f)
            waves -= 1.0f;

        const float previous = lfo;
        lfo += lfoStep;
        if (lfo >= 1.0f)
            lfo -= 1.0f;
        // A new random value every cycle whatever the shape, so switching to Random continues
        // with the current cycle's value.
        if (previous > lfo)
            held = random.nextFloat() * 2.0f - 1.0f;
    }
    lfoPhase = lfo;
    wavesPhase = waves;
    randomValue = held;
    if (sineLfo)
        vectormaths::sine(m.lfo.data(), m.lfo.data(), n);
    vectormaths::sine(m.wavesGain.data(), m.wavesGain.data(), n);

    // The LFO sweeps the cutoff in octaves around the base cutoff.
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        m.cutoff[k] = m.lfo[k] * s.octaveDepth;
        m.wavesGain[k] = (m.wavesGain[k] * 0.5f + 0.5f) * s.wavesDepth;
    }
    vectormaths::exp2(m.cutoff.data(), m.cutoff.data(), n);
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        m.cutoff[k] = limitCutoff(s.cutoff * m.cutoff[k], s.upperCutoff);
    }
    // The active stages share the cutoff, so they share g = tan(pi f / rate).
    vectormaths::tanOfCutoff(m.cutoff.data(), m.g.data(), n, sampleRate);
    const float f = m.cutoff[static_cast<std::size_t>(n - 1)];

    // h = 1 / (1 + R2 g + g^2): the products in float, the sums and the quotient in double.
    const auto hFor = [](float r2, float gain)
    { return static_cast<float>(1.0 / (1.0 + r2 * gain + gain * gain)); };
    int k0 = 0;
#if VORREL_ENGINE_SSE2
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
        const __m128 gains = _mm_loadu_ps(modulation.g.data() + k);
        const __m128 last = hLanes(_mm_set1_ps(lastR2), gains);
        _mm_storeu_ps(modulation.hLast.data() + k, last);
        _mm_storeu_ps(modulation.hButterworth.data() + k,
                      stages > 1 ? hLanes(_mm_set1_ps(butterworthR2), gains) : last);
    }
#endif
    for (int i = k0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        modulation.hLast[k] = hFor(lastR2, modulation.g[k]);
        modulation.hButterworth[k] = stages > 1 ? hFor(butterworthR2, modulation.g[k]) : modulation.hLast[k];
    }

    // The active stages now hold the last sample's cutoff, as after setting it sample by sample.
    for (int st = 0; st < stages; ++st)
        depthFilters[static_cast<std::size_t>(st)].cutoff = f;
}

void EffectEngine::spreadWaves(int numSamples, int numChannelsToRun) noexcept
{
    const float spread = params.wavesSpread;
    if (numChannelsToRun < 2 || !(spread > spreadThreshold))
        return;

    const float l = std::clamp(spread * 0.01f * 0.5f, 0.0f, 0.5f);
    const auto delay = static_cast<float>((static_cast<double>(l) * 0.013 + 0.002) * sampleRate);
    spreadDelay.setDelay(std::clamp(delay, 0.0f, static_cast<float>(spreadDelay.getMaximumDelayInSamples())));
    const float k = 1.0f - l * l;

    float* left = wavesBuffer.getWritePointer(0);
    float* right = wavesBuffer.getWritePointer(1);
    // The high-passed mid of the block, then its delay in one run, then the mix.
    float* echo = echoBuffer.data();
    const auto mid = [&](int i) { return static_cast<double>((left[i] + right[i]) * 0.5f); };
    int i = 0;
    for (; i + 2 <= numSamples; i += 2)
    {
        double y0 = 0.0, y1 = 0.0;
        spreadHighPassPairs.step(spreadState1, spreadState2, mid(i), mid(i + 1), y0, y1);
        echo[i] = static_cast<float>(y0);
        echo[i + 1] = static_cast<float>(y1);
    }
    if (i < numSamples)
        echo[i] = static_cast<float>(spreadHighPass.step(spreadState1, spreadState2, mid(i)));
    spreadDelay.processInPlace(0, echo, numSamples);
    for (i = 0; i < numSamples; ++i)
    {
        const float e = echo[i];
        left[i] = left[i] * k + e * l;
        right[i] = right[i] * k - e * l;
    }
}

void EffectEngine::colourFilterPath(int numSamples, int numChannelsToRun) noexcept
{
    float* channels[2] = {filterBuffer.getWritePointer(0),
                          numChannelsToRun >= 2 ? filterBuffer.getWritePointer(1) : nullptr};
    colourStage.processBlock(channels, juce::jmin(numChannelsToRun, 2), numSamples);
}

void EffectEngine::sumDryPaths(int numSamples, int numChannelsToRun) noexcept
{
    for (int ch = 0; ch < numChannelsToRun; ++ch)
        wavesBuffer.addFrom(ch, 0, filterBuffer, ch, 0, numSamples);
}

void EffectEngine::addSpace(juce::AudioBuffer<float>& buffer, int numSamples, int numChannelsToRun) noexcept
{
    // The send is the dry sum behind the pre-delay, a whole number of samples.
    const auto preDelaySamples =
        static_cast<int>(juce::jlimit(0.0, static_cast<double>(preDelayLine.getMaximumDelayInSamples()),
                                      static_cast<double>(params.preDelay) * 0.001 * sampleRate));
    preDelayLine.setDelay(preDelaySamples);
    std::array<float*, maxChannels> send{};
    for (int ch = 0; ch < numChannelsToRun; ++ch)
    {
        send[static_cast<std::size_t>(ch)] = sendBuffer.getWritePointer(ch);
        preDelayLine.process(ch, wavesBuffer.getReadPointer(ch), send[static_cast<std::size_t>(ch)],
                             numSamples);
    }

    // The coefficients change only on a new setting; the tank keeps its contents.
    if (const int mode = params.spaceMode; mode != lastSpaceMode)
    {
        reverb.setDecayTime(spaceDecayTimeOf(mode));
        lastSpaceMode = mode;
    }
    if (const float damp = params.damp; damp != lastDamp)
    {
        reverb.setDamping(damp);
        lastDamp = damp;
    }
    reverb.processBlock(send.data(), numChannelsToRun, numSamples);

    // The tone filter's design (a power and a tan) changes only with the setting or the rate.
    if (const float tone = params.tone; !(tone == designedTone))
    {
        const float toneCutoff = 20.0f * std::pow(400.0f, (tone + 100.0f) / 200.0f);
        toneFilter.cutoff = limitCutoff(toneCutoff, static_cast<float>(sampleRate * cutoffLimitRatio));
        const float toneG = TptSection::gFor(toneFilter.cutoff, sampleRate);
        toneLowPass = TptStateSpace::lowPass(toneG, toneFilter.hFor(toneG), toneFilter.R2);
        toneLowPassPairs = TptStateSpacePairs(toneLowPass);
        designedTone = tone;
    }
    const auto& lowPass = toneLowPass;
    const auto& tone = toneLowPassPairs;

    const float w = params.wet * 0.01f;
    std::array<float*, maxChannels> out{};
    std::array<const float*, maxChannels> dry{};
    for (int ch = 0; ch < numChannelsToRun; ++ch)
    {
        out[static_cast<std::size_t>(ch)] = buffer.getWritePointer(ch);
        dry[static_cast<std::size_t>(ch)] = wavesBuffer.getReadPointer(ch);
    }
    const int pairs = numSamples & ~1;
    int firstScalar = 0;
#if VORREL_ENGINE_SSE2
    if (numChannelsToRun == 2)
    {
        // The two channels' tone filters in the two lanes, two samples per turn.
        __m128d s1 = _mm_set_pd(toneState1[1], toneState1[0]), s2 = _mm_set_pd(toneState2[1], toneState2[0]);
        const auto all = [](double v) { return _mm_set1_pd(v); };
        const __m128d p11 = all(tone.p11), p12 = all(tone.p12), p21 = all(tone.p21), p22 = all(tone.p22),
                      r1 = all(tone.r1), r2 = all(tone.r2), b1 = all(tone.b1), b2 = all(tone.b2),
                      c1 = all(tone.c1), c2 = all(tone.c2), d = all(tone.d), e1 = all(tone.e1),
                      e2 = all(tone.e2), f0 = all(tone.f0);
        const __m128 wet = _mm_set1_ps(w);
        // (left, right) of the first sample in the low lanes, of the second in the high lanes.
        const auto interleave = [](const float* left, const float* right, int i)
        {
            return _mm_unpacklo_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(left + i))),
                                   _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(right + i))));
        };
        for (int i = 0; i < pairs; i += 2)
        {
            const __m128 x = interleave(send[0], send[1], i);
            const __m128d x0 = _mm_cvtps_pd(x), x1 = _mm_cvtps_pd(_mm_movehl_ps(x, x));
            const __m128d y0 =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(c1, s1), _mm_mul_pd(c2, s2)), _mm_mul_pd(d, x0));
            const __m128d y1 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(e1, s1), _mm_mul_pd(e2, s2)),
                                          _mm_add_pd(_mm_mul_pd(f0, x0), _mm_mul_pd(d, x1)));
            const __m128d next1 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(p11, s1), _mm_mul_pd(p12, s2)),
                                             _mm_add_pd(_mm_mul_pd(r1, x0), _mm_mul_pd(b1, x1)));
            s2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(p21, s1), _mm_mul_pd(p22, s2)),
                            _mm_add_pd(_mm_mul_pd(r2, x0), _mm_mul_pd(b2, x1)));
            s1 = next1;
            const __m128 returned = _mm_movelh_ps(_mm_cvtpd_ps(y0), _mm_cvtpd_ps(y1));
            const __m128 mixed = _mm_add_ps(_mm_mul_ps(wet, returned), interleave(dry[0], dry[1], i));
            // (left first, left second, right first, right second).
            const __m128 byChannel = _mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storel_pi(reinterpret_cast<__m64*>(out[0] + i), byChannel);
            _mm_storeh_pi(reinterpret_cast<__m64*>(out[1] + i), byChannel);
        }
        _mm_storel_pd(&toneState1[0], s1);
        _mm_storeh_pd(&toneState1[1], s1);
        _mm_storel_pd(&toneState2[0], s2);
        _mm_storeh_pd(&toneState2[1], s2);
        firstScalar = 2;
    }
#endif
    for (int ch = firstScalar; ch < numChannelsToRun; ++ch)
    {
        const auto c = static_cast<std::size_t>(ch);
        for (int i = 0; i < pairs; i += 2)
        {
            double first = 0.0, second = 0.0;
            tone.step(toneState1[c], toneState2[c], send[c][i], send[c][i + 1], first, second);
            out[c][i] = w * static_cast<float>(first) + dry[c][i];
            out[c][i + 1] = w * static_cast<float>(second) + dry[c][i + 1];
        }
    }
    // An odd block ends with one sample on the one-step form.
    if (pairs < numSamples)
        for (int ch = 0; ch < numChannelsToRun; ++ch)
        {
            const auto c = static_cast<std::size_t>(ch);
            const auto last = static_cast<std::size_t>(pairs);
            const auto returned =
                static_cast<float>(lowPass.step(toneState1[c], toneState2[c], send[c][last]));
            out[c][last] = w * returned + dry[c][last];
        }
}

void EffectEngine::saturateOutput(juce::AudioBuffer<float>& buffer, int numSamples,
                                  int numChannelsToRun) noexcept
{
    float* left = buffer.getWritePointer(0);
    if (numChannelsToRun >= 2)
    {
        outputSaturator.processStereo(left, buffer.getWritePointer(1), numSamples);
        return;
    }
    outputSaturator.processMono(left, numSamples);
}
