#include "dsp/space/SpaceStage.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORREL_SPACE_SSE2 1
#else
#define VORREL_SPACE_SSE2 0
#endif

namespace
{
constexpr double preDelayMaximumSeconds = 0.25;

// How long a new setting takes to arrive: the wet level and the tone move along a smoothed
// parameter's curve (the tone's design made anew every toneDesignSeconds: 32 samples at 48 kHz),
// a new pre-delay crossfades between the taps.
constexpr double wetSeconds = 0.02;
constexpr double toneSeconds = 0.03;
constexpr double toneDesignSeconds = 32.0 / 48000.0;
constexpr double preDelayCrossfadeSeconds = 0.015;
constexpr int delayHeadroomSamples = 4;

// Decay time per space mode, in seconds.
constexpr std::array<float, 6> decayTimes{2.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f};

// The whole output of a mode falls 60 dB below its level within this many times the mode's decay
// time, at every rate: the low band decays 1.5 times slower than the high band, whose measured T60
// is about 1.25 times the nominal time, and renders of noise that stops reached -60 dB after at
// most 2.06 times it at 48, 96 and 192 kHz and 2.15 times at 44.1 kHz (the darkest setting: the
// 22.05 kHz tank's lowest band rings a little longer). The factor leaves 2.5 % above that.
constexpr double ringOutFactor = 2.2;

float decayTimeOf(int mode) noexcept
{
    return decayTimes[static_cast<std::size_t>(juce::jlimit(0, 5, mode))];
}
} // namespace

void SpaceStage::prepare(double rate, int maximumBlockSize, int numChannels)
{
    sampleRate = rate;
    preDelayLine.setMaximumDelayInSamples(delayHeadroomSamples +
                                          static_cast<int>(std::floor(preDelayMaximumSeconds * sampleRate)));
    preDelayLine.prepare(numChannels);
    preDelayTap.prepare(sampleRate, preDelayCrossfadeSeconds);
    reverb.prepare(sampleRate, maximumBlockSize);
    toneFilter.setResonance(TptSection::butterworthResonance);
    wetLevel.prepare(sampleRate, wetSeconds);
    toneSetting.prepare(sampleRate, toneSeconds);
    toneDesignSamples = std::max(1, static_cast<int>(std::lround(toneDesignSeconds * sampleRate)));
    // A buffer of the same size is kept as it is.
    for (auto* buffer : {&sendBuffer, &oldSendBuffer})
        buffer->setSize(numChannels, maximumBlockSize);
    const auto blockLength = static_cast<std::size_t>(std::max(1, maximumBlockSize));
    shares.assign(blockLength, 0.0f);
    wets.assign(blockLength, 0.0f);
    reset();
}

void SpaceStage::reset() noexcept
{
    preDelayLine.reset();
    reverb.reset();
    lastMode = -1;
    lastDamp = -1.0f;
    // The rate may have changed: the next block designs the tone filter anew.
    designedTone = std::numeric_limits<float>::quiet_NaN();
    toneState1.fill(0.0);
    toneState2.fill(0.0);
    sendBuffer.clear();
    // Nothing is playing: the next block's settings are taken at once.
    preDelayTap.snapToNextTarget();
    wetLevel.snapToNextTarget();
    toneSetting.snapToNextTarget();
}

double SpaceStage::ringOutSeconds(float preDelayMs, int mode) noexcept
{
    const double preDelay = std::clamp(static_cast<double>(preDelayMs) * 0.001, 0.0, preDelayMaximumSeconds);
    return preDelay + ringOutFactor * decayTimeOf(mode);
}

void SpaceStage::process(const float* const* dry, float* const* out, int numChannels, int numSamples,
                         const Settings& s) noexcept
{
    // The send is the dry sum behind the pre-delay, a whole number of samples.
    const auto preDelaySamples =
        static_cast<int>(juce::jlimit(0.0, static_cast<double>(preDelayLine.getMaximumDelayInSamples()),
                                      static_cast<double>(s.preDelay) * 0.001 * sampleRate));
    preDelayTap.setTarget(preDelaySamples);
    preDelayLine.setDelay(preDelayTap.getCurrent());
    PerChannel<float*> send{};
    for (int ch = 0; ch < numChannels; ++ch)
        send[static_cast<std::size_t>(ch)] = sendBuffer.getWritePointer(ch);
    if (preDelayTap.isFading())
    {
        preDelayTap.fill(shares.data(), numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* now = send[static_cast<std::size_t>(ch)];
            float* old = oldSendBuffer.getWritePointer(ch);
            preDelayLine.process(ch, dry[ch], now, numSamples, old, preDelayTap.getPrevious());
            for (int i = 0; i < numSamples; ++i)
                now[i] = blendByShare(shares[static_cast<std::size_t>(i)], now[i], old[i]);
        }
    }
    else
        for (int ch = 0; ch < numChannels; ++ch)
            preDelayLine.process(ch, dry[ch], send[static_cast<std::size_t>(ch)], numSamples);

    // The coefficients change only on a new setting; the tank keeps its contents.
    if (s.mode != lastMode)
    {
        reverb.setDecayTime(decayTimeOf(s.mode));
        lastMode = s.mode;
    }
    if (s.damp != lastDamp)
    {
        reverb.setDamping(s.damp);
        lastDamp = s.damp;
    }
    reverb.processBlock(send.data(), numChannels, numSamples);

    wetLevel.setTarget(s.wet * 0.01f);
    toneSetting.setTarget(s.tone);
    const bool wetMoving = wetLevel.isMoving();
    if (wetMoving)
        wetLevel.fill(wets.data(), numSamples);
    const auto returnPart = [&](int start, int count)
    {
        if (wetMoving)
            returnTone<true>(dry, out, numChannels, start, count, 0.0f);
        else
            returnTone<false>(dry, out, numChannels, start, count, wetLevel.getTarget());
    };
    if (!toneSetting.isMoving())
    {
        designTone(toneSetting.getTarget());
        returnPart(0, numSamples);
        return;
    }
    // A moving tone is designed anew every few samples: the filter's states carry over, and the
    // steps are too small to hear.
    for (int start = 0; start < numSamples; start += toneDesignSamples)
    {
        const int count = std::min(toneDesignSamples, numSamples - start);
        designTone(toneSetting.skip(count));
        returnPart(start, count);
    }
}

void SpaceStage::designTone(float tone) noexcept
{
    // The design (a power and a tan) changes only with the setting or the rate.
    if (tone == designedTone)
        return;
    const float toneCutoff = 20.0f * std::pow(400.0f, (tone + 100.0f) / 200.0f);
    toneFilter.cutoff = TptSection::limitCutoff(toneCutoff, TptSection::upperCutoff(sampleRate));
    const float toneG = TptSection::gFor(toneFilter.cutoff, sampleRate);
    toneLowPass = TptStateSpace::lowPass(toneG, toneFilter.hFor(toneG), toneFilter.R2);
    toneLowPassPairs = TptStateSpacePairs(toneLowPass);
    designedTone = tone;
}

template <bool WetMoving>
void SpaceStage::returnTone(const float* const* dry, float* const* out, int numChannels, int start, int count,
                            float w) noexcept
{
    const auto& lowPass = toneLowPass;
    const auto& tone = toneLowPassPairs;
    PerChannel<const float*> send{};
    for (int ch = 0; ch < numChannels; ++ch)
        send[static_cast<std::size_t>(ch)] = sendBuffer.getReadPointer(ch);
    const float* wet = wets.data();
    const auto wetAt = [&](int i) { return WetMoving ? wet[i] : w; };

    const int end = start + count;
    const int pairsEnd = start + (count & ~1);
    int firstScalar = 0;
#if VORREL_SPACE_SSE2
    if (numChannels == 2)
    {
        // The two channels' tone filters in the two lanes, two samples per turn.
        __m128d s1 = _mm_set_pd(toneState1[1], toneState1[0]), s2 = _mm_set_pd(toneState2[1], toneState2[0]);
        const auto all = [](double v) { return _mm_set1_pd(v); };
        const __m128d p11 = all(tone.p11), p12 = all(tone.p12), p21 = all(tone.p21), p22 = all(tone.p22),
                      r1 = all(tone.r1), r2 = all(tone.r2), b1 = all(tone.b1), b2 = all(tone.b2),
                      c1 = all(tone.c1), c2 = all(tone.c2), d = all(tone.d), e1 = all(tone.e1),
                      e2 = all(tone.e2), f0 = all(tone.f0);
        const __m128 restingWet = _mm_set1_ps(w);
        // (left, right) of the first sample in the low lanes, of the second in the high lanes.
        const auto interleave = [](const float* left, const float* right, int i)
        {
            return _mm_unpacklo_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(left + i))),
                                   _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(right + i))));
        };
        for (int i = start; i < pairsEnd; i += 2)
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
            // The wet level of each lane's sample: (first, first, second, second).
            const __m128 wetLanes =
                WetMoving ? _mm_set_ps(wet[i + 1], wet[i + 1], wet[i], wet[i]) : restingWet;
            const __m128 mixed = _mm_add_ps(_mm_mul_ps(wetLanes, returned), interleave(dry[0], dry[1], i));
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
    for (int ch = firstScalar; ch < numChannels; ++ch)
    {
        const auto c = static_cast<std::size_t>(ch);
        for (int i = start; i < pairsEnd; i += 2)
        {
            double first = 0.0, second = 0.0;
            tone.step(toneState1[c], toneState2[c], send[c][i], send[c][i + 1], first, second);
            out[c][i] = wetAt(i) * static_cast<float>(first) + dry[c][i];
            out[c][i + 1] = wetAt(i + 1) * static_cast<float>(second) + dry[c][i + 1];
        }
    }
    // An odd count ends with one sample on the one-step form.
    if (pairsEnd < end)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto c = static_cast<std::size_t>(ch);
            const auto last = static_cast<std::size_t>(pairsEnd);
            const auto returned =
                static_cast<float>(lowPass.step(toneState1[c], toneState2[c], send[c][last]));
            out[c][last] = wetAt(pairsEnd) * returned + dry[c][last];
        }
}
