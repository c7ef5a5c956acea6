#pragma once

#include "dsp/EffectEngine.h"
#include "dsp/blocks/VectorMaths.h"
#include "dsp/space/SpaceReverb.h"

#include <cmath>
#include <vector>

// Reaches behind EffectEngine::process to run single steps and look at the working buffers.
struct EngineProbe
{
    // The block-rate settings, then the per-sample depth filter, LFO and waves loop.
    static void renderFilterAndWaves(EffectEngine& e, const juce::AudioBuffer<float>& input)
    {
        e.applyParameters();
        e.filterAndWaves(input, input.getNumSamples(), juce::jmin(e.numChannels, input.getNumChannels()));
    }
    static void spreadWaves(EffectEngine& e, int numSamples) { e.spreadWaves(numSamples, e.numChannels); }
    // The space stage without the preceding steps: pre-delay, reverb and tone on the send taken
    // from wavesBuffer.
    static void addSpace(EffectEngine& e, juce::AudioBuffer<float>& buffer)
    {
        e.addSpace(buffer, buffer.getNumSamples(), juce::jmin(e.numChannels, buffer.getNumChannels()));
    }

    static juce::AudioBuffer<float>& filterBuffer(EffectEngine& e) { return e.filterBuffer; }
    static juce::AudioBuffer<float>& wavesBuffer(EffectEngine& e) { return e.wavesBuffer; }
    static const juce::AudioBuffer<float>& sendBuffer(EffectEngine& e) { return e.spaceStage.getSend(); }

    static float stageResonance(const EffectEngine& e, int k) { return e.depthFilter.stageResonance(k); }
    static float stageCutoff(const EffectEngine& e, int k) { return e.depthFilter.stageCutoff(k); }
    static float wavesCentre(const EffectEngine& e) { return e.wavesBand.getCentre(); }
    static float lfoPhase(const EffectEngine& e) { return e.depthFilter.getLfo().getPhase(); }
    static float randomValue(const EffectEngine& e) { return e.depthFilter.getLfo().getHeldRandomValue(); }
    static float wavesFeedbackState(const EffectEngine& e, int ch) { return e.wavesBand.feedbackState(ch); }
};

// The reverb's tank memory, addressed by sample age as the tank itself does.
struct SpaceReverbProbe
{
    static float tank(SpaceReverb& r, int age) { return r.tankAt(age); }
};

namespace dsptest
{
constexpr double twoPi = 6.283185307179586;

inline void fillSine(juce::AudioBuffer<float>& buffer, double frequency, double sampleRate, float amplitude,
                     int startSample = 0)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(
                ch, i,
                amplitude * static_cast<float>(std::sin(twoPi * frequency * (startSample + i) / sampleRate)));
}

inline void fillNoise(juce::AudioBuffer<float>& buffer, juce::int64 seed, float amplitude)
{
    juce::Random random(seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}

inline double rms(const float* samples, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / (end - start));
}

inline juce::dsp::ProcessSpec processSpec(double sampleRate, int blockSize, int channels)
{
    return {sampleRate, static_cast<juce::uint32>(blockSize), static_cast<juce::uint32>(channels)};
}

// The vector maths builds this processor can run: SSE2 always, AVX2 where it has it (last).
inline std::vector<const vectormaths::Kernels*> mathsBuilds()
{
    std::vector<const vectormaths::Kernels*> builds{&vectormaths::sse2Kernels()};
    if (const auto* wide = vectormaths::avx2Kernels())
        builds.push_back(wide);
    return builds;
}

// Runs a whole buffer through the engine in blocks of the given size.
inline void processInBlocks(EffectEngine& engine, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin(blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        engine.process(view);
    }
}
} // namespace dsptest
