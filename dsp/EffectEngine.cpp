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

    // A buffer of the same size is kept as it is.
    filterBuffer.setSize(numChannels, blockSize);
    wavesBuffer.setSize(numChannels, blockSize);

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
    filterAndWaves(buffer, n, c);
    spreadWaves(n, c);
    colourStage.processBlock(filterBuffer.getArrayOfWritePointers(), juce::jmin(c, 2), n);
    for (int ch = 0; ch < c; ++ch)
        wavesBuffer.addFrom(ch, 0, filterBuffer, ch, 0, n); // the dry sum
    addSpace(buffer, n, c);
    if (c >= 2)
        outputSaturator.processStereo(buffer.getWritePointer(0), buffer.getWritePointer(1), n);
    else
        outputSaturator.processMono(buffer.getWritePointer(0), n);
}

void EffectEngine::applyParameters() noexcept
{
    depthFilter.setParameters(
        {params.slope, params.resonance, params.cutoff, params.lfoShape, params.lfoRate, params.lfoDepth});
    wavesBand.setParameters({params.wavesMode, params.wavesRate, params.wavesDepth, params.wavesFeedback});
}

void EffectEngine::filterAndWaves(const juce::AudioBuffer<float>& input, int numSamples,
                                  int numChannelsToRun) noexcept
{
    depthFilter.process(readPointers(input, numChannelsToRun).get(),
                        writePointers(filterBuffer, numChannelsToRun).get(), numChannelsToRun, numSamples,
                        wavesBand, writePointers(wavesBuffer, numChannelsToRun).get());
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
