#include "dsp/EffectEngine.h"

#include <cmath>
#include <limits>

namespace
{
// The channel pointers of a buffer, for stages that take plain arrays.
template <typename Sample> struct ChannelPointers
{
    PerChannel<Sample*> pointers{};

    Sample* const* get() const noexcept { return pointers.data(); }
};

ChannelPointers<const float> readPointers(const juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    ChannelPointers<const float> p;
    for (int ch = 0; ch < channels; ++ch)
        p.pointers[static_cast<std::size_t>(ch)] = buffer.getReadPointer(ch);
    return p;
}

ChannelPointers<float> writePointers(juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    ChannelPointers<float> p;
    for (int ch = 0; ch < channels; ++ch)
        p.pointers[static_cast<std::size_t>(ch)] = buffer.getWritePointer(ch);
    return p;
}

// A change of quality: the new side's filters fill and settle (the correcting filters after the
// saturator's curves fall by 80 dB in about 5 ms), then the two sounds crossfade, in well under the
// 25 ms that two changes in a row may take together.
constexpr double qualitySettleSeconds = 0.005;
constexpr double qualityCrossfadeSeconds = 0.015;
} // namespace

void EffectEngine::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // The per-channel states of the depth and waves paths have room for maxEngineChannels.
    numChannels = juce::jlimit(1, maxEngineChannels, static_cast<int>(spec.numChannels));
    const auto blockSize = static_cast<int>(spec.maximumBlockSize);

    depthFilter.prepare(sampleRate);
    wavesBand.prepare(sampleRate);
    wavesSpread.prepare(sampleRate, blockSize, numChannels);
    colourStage.prepare(sampleRate, blockSize);
    spaceStage.prepare(sampleRate, blockSize, numChannels);
    outputSaturator.prepare(sampleRate);
    highSaturator.prepare(sampleRate);

    // A buffer of the same size is kept as it is.
    filterBuffer.setSize(numChannels, blockSize);
    wavesBuffer.setSize(numChannels, blockSize);
    highScratch.setSize(numChannels, blockSize);
    highShares.assign(static_cast<std::size_t>(std::max(1, blockSize)), 0.0f);
    colourDelay.setMaximumDelayInSamples(WavesBand::oversampledLatency);
    colourDelay.prepare(numChannels);
    colourDelay.setDelay(WavesBand::oversampledLatency);

    quality.prepare(sampleRate, qualityCrossfadeSeconds);
    quality.setLeadIn(latencySamples(Quality::high, sampleRate) +
                      static_cast<int>(std::lround(qualitySettleSeconds * sampleRate)));

    reset();
}

void EffectEngine::reset()
{
    depthFilter.reset();
    wavesBand.reset();
    wavesSpread.reset();
    colourStage.reset();
    spaceStage.reset();
    filterBuffer.clear();
    wavesBuffer.clear();
    // Nothing is playing: the next block's quality is taken at once.
    quality.snapToNextTarget();
}

int EffectEngine::latencySamples(Quality q, double rate) noexcept
{
    return q == Quality::high ? WavesBand::oversampledLatency + OversampledSaturator::latencyFor(rate) : 0;
}

double EffectEngine::tailSeconds(const EngineParameters& p) noexcept
{
    const double wavesRingOut = WavesBand::ringOutSeconds(p.wavesFeedback, p.wavesMode);
    if (std::isinf(wavesRingOut))
        return std::numeric_limits<double>::infinity();
    return SpaceStage::ringOutSeconds(p.preDelay, p.spaceMode) + wavesRingOut;
}

void EffectEngine::process(juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int c = juce::jmin(numChannels, buffer.getNumChannels());
    if (n == 0 || c == 0)
        return;

    // The processor passes no longer block than prepared; should one arrive anyway, it is worked
    // through in prepared-size pieces rather than overrun the working buffers (and before any
    // prepare, when there are none, it is left alone).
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

    applyParameters();
    switchingQuality = quality.isFading();
    if (switchingQuality)
    {
        quality.fill(highShares.data(), n);
        if (quality.getCurrent() == Quality::standard)
            for (int i = 0; i < n; ++i)
                highShares[static_cast<std::size_t>(i)] = 1.0f - highShares[static_cast<std::size_t>(i)];
    }

    filterAndWaves(buffer, n, c);
    spreadWaves(n, c);
    colour(n, c);
    alignColour(n, c);
    for (int ch = 0; ch < c; ++ch)
        wavesBuffer.addFrom(ch, 0, filterBuffer, ch, 0, n); // the dry sum
    addSpace(buffer, n, c);
    saturate(buffer, n, c);
}

void EffectEngine::applyParameters() noexcept
{
    depthFilter.setParameters(
        {params.slope, params.resonance, params.cutoff, params.lfoShape, params.lfoRate, params.lfoDepth});
    wavesBand.setParameters({params.wavesMode, params.wavesRate, params.wavesDepth, params.wavesFeedback});
    const auto wanted = params.quality != 0 ? Quality::high : Quality::standard;
    if (quality.setTarget(wanted))
    {
        if (wanted == Quality::high)
            startHighQuality();
        else
            startStandardQuality();
    }
    else if (qualitySnaps && wanted == Quality::high)
        startHighQuality();
    qualitySnaps = false;
}

void EffectEngine::startHighQuality() noexcept
{
    // The oversampled saturator's side-chain runs on the same input as the host-rate one's, and the
    // faster waves loop continues the host-rate one.
    highSaturator.reset();
    highSaturator.continueFrom(outputSaturator.getCore());
    wavesBand.continueOversampled();
}

void EffectEngine::startStandardQuality() noexcept
{
    highSaturator.handOver(outputSaturator.getCore());
    wavesBand.continueHostRate();
}

void EffectEngine::blendTowardHigh(juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int c,
                                   int n) noexcept
{
    for (int ch = 0; ch < c; ++ch)
    {
        float* out = a.getWritePointer(ch);
        const float* high = b.getReadPointer(ch);
        for (int i = 0; i < n; ++i)
            out[i] += highShares[static_cast<std::size_t>(i)] * (high[i] - out[i]);
    }
}

void EffectEngine::colour(int numSamples, int numChannelsToRun) noexcept
{
    auto* const* channels = filterBuffer.getArrayOfWritePointers();
    const int pair = juce::jmin(numChannelsToRun, 2);
    using Clip = ColourStage::Clip;
    if (switchingQuality)
        colourStage.processBlock(channels, pair, numSamples, Clip::blended, highShares.data());
    else
        colourStage.processBlock(channels, pair, numSamples,
                                 quality.getCurrent() == Quality::high ? Clip::smoothed : Clip::plain);
}

void EffectEngine::saturate(juce::AudioBuffer<float>& buffer, int n, int c) noexcept
{
    const auto run = [c, n](auto& saturator, float* left, float* right)
    {
        if (c >= 2)
            saturator.processStereo(left, right, n);
        else
            saturator.processMono(left, n);
    };
    float* left = buffer.getWritePointer(0);
    float* right = c >= 2 ? buffer.getWritePointer(1) : nullptr;
    if (!switchingQuality)
    {
        if (quality.getCurrent() == Quality::high)
            run(highSaturator, left, right);
        else
            run(outputSaturator, left, right);
        return;
    }

    // Both saturators, the oversampled one on a copy, blended by High's share.
    const int pair = juce::jmin(c, 2);
    for (int ch = 0; ch < pair; ++ch)
        highScratch.copyFrom(ch, 0, buffer, ch, 0, n);
    run(outputSaturator, left, right);
    run(highSaturator, highScratch.getWritePointer(0), pair >= 2 ? highScratch.getWritePointer(1) : nullptr);
    blendTowardHigh(buffer, highScratch, pair, n);
}

void EffectEngine::alignColour(int n, int c) noexcept
{
    if (!switchingQuality && quality.getCurrent() == Quality::standard)
        return;
    for (int ch = 0; ch < c; ++ch)
    {
        float* path = filterBuffer.getWritePointer(ch);
        if (switchingQuality)
            colourDelay.process(ch, path, highScratch.getWritePointer(ch), n);
        else
            colourDelay.process(ch, path, path, n);
    }
    if (switchingQuality)
        blendTowardHigh(filterBuffer, highScratch, c, n);
}

void EffectEngine::filterAndWaves(const juce::AudioBuffer<float>& input, int numSamples,
                                  int numChannelsToRun) noexcept
{
    const auto in = readPointers(input, numChannelsToRun);
    const auto filtered = writePointers(filterBuffer, numChannelsToRun);
    const auto waves = writePointers(wavesBuffer, numChannelsToRun);
    if (switchingQuality)
    {
        // Both bands, the oversampled one into the scratch, blended by High's share.
        const auto high = writePointers(highScratch, numChannelsToRun);
        depthFilter.process(in.get(), filtered.get(), numChannelsToRun, numSamples, wavesBand, waves.get(),
                            high.get());
        blendTowardHigh(wavesBuffer, highScratch, numChannelsToRun, numSamples);
    }
    else if (quality.getCurrent() == Quality::high)
        depthFilter.process(in.get(), filtered.get(), numChannelsToRun, numSamples, wavesBand, nullptr,
                            waves.get());
    else
        depthFilter.process(in.get(), filtered.get(), numChannelsToRun, numSamples, wavesBand, waves.get());
}

void EffectEngine::spreadWaves(int numSamples, int numChannelsToRun) noexcept
{
    if (numChannelsToRun >= 2)
        wavesSpread.process(wavesBuffer.getWritePointer(0), wavesBuffer.getWritePointer(1), numSamples,
                            params.wavesSpread);
}

void EffectEngine::addSpace(juce::AudioBuffer<float>& buffer, int numSamples, int numChannelsToRun) noexcept
{
    spaceStage.process(readPointers(wavesBuffer, numChannelsToRun).get(),
                       writePointers(buffer, numChannelsToRun).get(), numChannelsToRun, numSamples,
                       {params.spaceMode, params.preDelay, params.damp, params.tone, params.wet});
}
