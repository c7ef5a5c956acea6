#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "plugin/NumberText.h"
#include "plugin/UntrustedXml.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr double onOffRampSeconds = 0.012;
constexpr float halfPi = 1.5707964f;
constexpr float meterDecay = 0.85f;
constexpr float minimumGainDb = -24.0f;
constexpr double fallbackSampleRate = 44100.0;
constexpr int latencyLookMilliseconds = 50;
// The MIDI events of a whole block: every sample position.
constexpr int firstPosition = std::numeric_limits<int>::min(), endPosition = std::numeric_limits<int>::max();

// A project file is outside input. The parameter tree state reads the "value" of any child that
// carries an "id", whatever its type; each is read here first, so the framework never parses the
// text itself. A value that reads as NaN or infinity would pass through the parameters into the
// audio, so it is treated like a missing value: the parameter's default.
void readStoredValues(juce::ValueTree& state)
{
    for (auto child : state)
    {
        if (!child.hasProperty("id") || !child.hasProperty("value"))
            continue;
        const auto& stored = child.getProperty("value");
        const double number =
            stored.isString() ? readUntrustedNumber(stored.toString()) : static_cast<double>(stored);
        if (std::isfinite(number))
            child.setProperty("value", number, nullptr);
        else
        {
            // Every one: a repeated attribute behind the first would be read instead.
            while (child.hasProperty("value"))
                child.removeProperty("value", nullptr);
        }
    }
}

float decibelsToGainOrSilence(float decibels) noexcept
{
    return decibels > minimumGainDb ? std::pow(10.0f, 0.05f * decibels) : 0.0f;
}

// The depth filter's cutoff for a "depth" percentage: 14 kHz at 0 %, 20 Hz at 100 %.
float cutoffOfDepth(float depthPercent) noexcept
{
    return 14000.0f * std::pow(0.0014285714f, depthPercent * 0.01f);
}
} // namespace

PMVorrelAudioProcessor::PMVorrelAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , apvts(*this, nullptr, stateType, createParameterLayout())
    , midiLearnManager(apvts)
{
    onOffRamp.setCurrentAndTargetValue(0.0f);

    for (std::size_t i = 0; i < parameterIDs.size(); ++i)
    {
        rawValues[i] = apvts.getRawParameterValue(parameterIDs[i]);
        jassert(rawValues[i] != nullptr);
    }
    rawQuality = apvts.getRawParameterValue(ParamID::quality);
    jassert(rawQuality != nullptr);
    apvts.addParameterListener(ParamID::quality, this);
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread = std::this_thread::get_id();
    latencyTimer.startTimer(latencyLookMilliseconds);
}

PMVorrelAudioProcessor::~PMVorrelAudioProcessor()
{
    latencyTimer.stopTimer();
    apvts.removeParameterListener(ParamID::quality, this);
}

const juce::String PMVorrelAudioProcessor::getName() const
{
    return "Vorrel";
}

void PMVorrelAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Longer blocks are worked through in pieces of this size (see processFramed).
    const int pieceSize = juce::jmax(1, maximumExpectedSamplesPerBlock);
    const auto outputChannels = getTotalNumOutputChannels();
    engine.prepare(
        {sampleRate, static_cast<juce::uint32>(pieceSize), static_cast<juce::uint32>(outputChannels)});

    onOffRamp.reset(sampleRate, onOffRampSeconds);
    onOffRamp.setCurrentAndTargetValue(rawValue(indexOf(ParamID::on)) >= 0.5f ? 1.0f : 0.0f);
    // Until the first block nothing plays, so values set before it are taken at once.
    inputGainRamp.prepare(sampleRate, gainRampSeconds);
    outputGainRamp.prepare(sampleRate, gainRampSeconds);
    mixRamp.prepare(sampleRate, mixRampSeconds);
    hostActiveRamp.reset(sampleRate, onOffRampSeconds);
    hostActiveStartsAfresh = true;

    preparedBlockSize = pieceSize;
    preparedRate.store(sampleRate);

    const auto scratchChannels = juce::jmax(getTotalNumInputChannels(), outputChannels, 1);
    dryBuffer.setSize(scratchChannels, pieceSize);
    wetBuffer.setSize(scratchChannels, pieceSize);
    undelayed.setSize(scratchChannels, pieceSize);
    curves.setSize(numCurves, pieceSize);

    const int highLatency = EffectEngine::latencySamples(Quality::high, sampleRate);
    for (auto* delay : {&dryDelay, &gainedDelay})
    {
        delay->setMaximumDelayInSamples(highLatency);
        delay->prepare(scratchChannels);
        delay->setDelay(highLatency);
    }

    setLatencySamples(EffectEngine::latencySamples(getQuality(), sampleRate));
}

void PMVorrelAudioProcessor::releaseResources()
{
    engine.reset();
}

void PMVorrelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processFramed(buffer, midi, false);
}

// The engine keeps running while the host bypasses, so the crossfade back meets a live sound.
void PMVorrelAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processFramed(buffer, midi, true);
}

void PMVorrelAudioProcessor::processFramed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                           bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;

    // Before the first prepare nothing is sized to process with: the input passes untouched.
    if (preparedBlockSize == 0)
    {
        midiLearnManager.processMidi(midi);
        clearOutputsWithoutInput(buffer);
        return;
    }

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= preparedBlockSize)
    {
        processPiece(buffer, midi, firstPosition, endPosition, hostBypassed);
        return;
    }

    // A block longer than the host announced goes through in pieces of the prepared size, each
    // with its own MIDI events, and comes out as the same audio in prepared-size blocks would:
    // nothing is prepared again, allocated or reset on the audio thread.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const int end = std::min(start + preparedBlockSize, numSamples);
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       end - start);
        processPiece(piece, midi, start == 0 ? firstPosition : start, end == numSamples ? endPosition : end,
                     hostBypassed);
    }
}

void PMVorrelAudioProcessor::processPiece(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                          int fromEvent, int toEvent, bool hostBypassed)
{
    midiLearnManager.processMidi(midi, fromEvent, toEvent);

    const int numSamples = buffer.getNumSamples();
    const int outputChannels = getTotalNumOutputChannels();
    clearOutputsWithoutInput(buffer);
    takeParameters(hostBypassed);

    dryBuffer.makeCopyOf(buffer, true);
    applyInputGain(buffer, numSamples);
    wetBuffer.makeCopyOf(buffer, true);
    engine.process(wetBuffer);
    alignWithEngine(buffer, numSamples, outputChannels);
    mixIntoOutput(buffer, numSamples, outputChannels);
    publishLevel(buffer, outputChannels);
}

// The parameters' raw values are atomics that whichever thread changes a parameter writes, so
// this waits for nothing. Each is read once, here: a change lands in the first block that starts
// after it, and all of the block's stages see the same settings.
void PMVorrelAudioProcessor::takeParameters(bool hostBypassed) noexcept
{
    // The cutoff's power is taken again only for a new depth: once a block, it showed in the cost
    // of small blocks.
    if (const float depth = rawValue(indexOf(ParamID::depth)); !(depth == takenDepth))
    {
        takenDepth = depth;
        takenCutoff = cutoffOfDepth(depth);
    }
    convertEngineParameters(engine.params, takenCutoff);

    const bool on = rawValue(indexOf(ParamID::on)) >= 0.5f;
    const float inputGain = decibelsToGainOrSilence(rawValue(indexOf(ParamID::input)));
    const float outputGain = decibelsToGainOrSilence(rawValue(indexOf(ParamID::output)));
    const float mix = juce::jlimit(0.0f, 1.0f, rawValue(indexOf(ParamID::mix)) * 0.01f);
    const float hostActive = hostBypassed ? 0.0f : 1.0f;

    onOffRamp.setTargetValue(on ? 1.0f : 0.0f);
    inputGainRamp.setTarget(inputGain);
    outputGainRamp.setTarget(outputGain);
    mixRamp.setTarget(mix);
    if (hostActiveStartsAfresh)
        hostActiveRamp.setCurrentAndTargetValue(hostActive);
    else
        hostActiveRamp.setTargetValue(hostActive);
    hostActiveStartsAfresh = false;
}

void PMVorrelAudioProcessor::convertEngineParameters(EngineParameters& p, float cutoff) const noexcept
{
    const auto index = [this](std::size_t i) { return static_cast<int>(rawValue(i)); };

    p.wavesMode = index(indexOf(ParamID::wavesMode));
    p.wavesRate = rawValue(indexOf(ParamID::wavesRate));
    p.wavesDepth = rawValue(indexOf(ParamID::wavesDepth));
    p.wavesFeedback = rawValue(indexOf(ParamID::wavesFeedback));
    p.wavesSpread = rawValue(indexOf(ParamID::wavesSpread));
    p.cutoff = cutoff;
    p.resonance = rawValue(indexOf(ParamID::resonance));
    p.slope = index(indexOf(ParamID::slope));
    p.lfoShape = index(indexOf(ParamID::lfoShape));
    p.lfoRate = rawValue(indexOf(ParamID::lfoRate));
    p.lfoDepth = rawValue(indexOf(ParamID::lfoDepth));
    p.spaceMode = index(indexOf(ParamID::spaceMode));
    p.preDelay = rawValue(indexOf(ParamID::preDelay));
    p.damp = rawValue(indexOf(ParamID::damp));
    p.tone = rawValue(indexOf(ParamID::tone));
    p.wet = rawValue(indexOf(ParamID::wet));
    p.quality = static_cast<int>(getQuality());
}

void PMVorrelAudioProcessor::clearOutputsWithoutInput(juce::AudioBuffer<float>& buffer) const noexcept
{
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());
}

void PMVorrelAudioProcessor::applyInputGain(juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // At rest the buffer's own gain, which marks a block silenced by -24 dB as clear.
    if (!inputGainRamp.isMoving())
    {
        buffer.applyGain(0, numSamples, inputGainRamp.getTarget());
        return;
    }

    float* gains = curves.getWritePointer(inputGainCurve);
    inputGainRamp.fill(gains, numSamples);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply(buffer.getWritePointer(ch), gains, numSamples);
}

void PMVorrelAudioProcessor::alignWithEngine(juce::AudioBuffer<float>& gained, int numSamples,
                                             int numChannels) noexcept
{
    const bool switching = engine.isSwitchingQuality();
    if (!switching && engine.getQuality() == Quality::standard)
        return;
    const float* highShares = engine.getHighQualityShares();
    const auto align = [&](WholeSampleDelay& delay, juce::AudioBuffer<float>& signal)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* samples = signal.getWritePointer(ch);
            if (!switching)
            {
                delay.process(ch, samples, samples, numSamples);
                continue;
            }
            float* now = undelayed.getWritePointer(ch);
            delay.process(ch, samples, samples, numSamples, now, 0);
            for (int i = 0; i < numSamples; ++i)
                samples[i] = now[i] + highShares[i] * (samples[i] - now[i]);
        }
    };
    align(dryDelay, dryBuffer);
    align(gainedDelay, gained);
}

// Equal-power crossfade between the mixed, output-gained wet signal and the untouched input; the
// host's bypass moves the same curve as "on". Channel by channel, so the loops run in vectors.
void PMVorrelAudioProcessor::mixIntoOutput(juce::AudioBuffer<float>& buffer, int numSamples,
                                           int outputChannels) noexcept
{
    const auto crossfaded =
        [](float s, float c, float outputGain, float mix, float gained, float wet, float dry) noexcept
    { return s * (outputGain * (mix * wet + (1.0f - mix) * gained)) + c * dry; };

    const bool fading = onOffRamp.isSmoothing() || hostActiveRamp.isSmoothing();
    const float restingAngle = onOffRamp.getCurrentValue() * hostActiveRamp.getCurrentValue() * halfPi;
    if (!fading && !outputGainRamp.isMoving() && !mixRamp.isMoving())
    {
        // At rest every factor holds for the whole block.
        const float s = std::sin(restingAngle), c = std::cos(restingAngle);
        const float outputGain = outputGainRamp.getTarget(), mix = mixRamp.getTarget();
        for (int ch = 0; ch < outputChannels; ++ch)
        {
            float* __restrict out = buffer.getWritePointer(ch);
            const float* __restrict wet = wetBuffer.getReadPointer(ch);
            const float* __restrict dry = dryBuffer.getReadPointer(ch);
            for (int i = 0; i < numSamples; ++i)
                out[i] = crossfaded(s, c, outputGain, mix, out[i], wet[i], dry[i]);
        }
        return;
    }

    // Something moves: every factor is laid out per sample first (a fill where it rests).
    float* __restrict wetSide = curves.getWritePointer(wetSideCurve);
    float* __restrict drySide = curves.getWritePointer(drySideCurve);
    if (fading)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = onOffRamp.getNextValue() * hostActiveRamp.getNextValue() * halfPi;
            wetSide[i] = std::sin(a);
            drySide[i] = std::cos(a);
        }
    }
    else
    {
        juce::FloatVectorOperations::fill(wetSide, std::sin(restingAngle), numSamples);
        juce::FloatVectorOperations::fill(drySide, std::cos(restingAngle), numSamples);
    }
    float* __restrict outputGains = curves.getWritePointer(outputGainCurve);
    float* __restrict mixes = curves.getWritePointer(mixCurve);
    outputGainRamp.fill(outputGains, numSamples);
    mixRamp.fill(mixes, numSamples);

    for (int ch = 0; ch < outputChannels; ++ch)
    {
        float* __restrict out = buffer.getWritePointer(ch);
        const float* __restrict wet = wetBuffer.getReadPointer(ch);
        const float* __restrict dry = dryBuffer.getReadPointer(ch);
        for (int i = 0; i < numSamples; ++i)
            out[i] = crossfaded(wetSide[i], drySide[i], outputGains[i], mixes[i], out[i], wet[i], dry[i]);
    }
}

void PMVorrelAudioProcessor::publishLevel(const juce::AudioBuffer<float>& buffer, int outputChannels) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < outputChannels; ++ch)
    {
        const auto range = buffer.findMinMax(ch, 0, buffer.getNumSamples());
        peak = juce::jmax(peak, std::abs(range.getStart()), std::abs(range.getEnd()));
    }
    const float level = juce::jlimit(0.0f, 1.0f, juce::jmax(outputLevel.load() * meterDecay, peak));
    outputLevel.exchange(level);
}

// Hosts ask when they set up processing and whenever they decide to stop calling a silent
// plug-in, so the answer follows the parameters as they are now. JUCE's wrappers carry no message
// for a changed tail (the VST3 one restarts the component only for a changed latency), so there is
// nothing to tell the host when it changes; the answer reads only atomics and takes no lock.
double PMVorrelAudioProcessor::getTailLengthSeconds() const
{
    if (rawValue(indexOf(ParamID::on)) < 0.5f)
        return 0.0;
    EngineParameters now;
    convertEngineParameters(now, cutoffOfDepth(rawValue(indexOf(ParamID::depth))));
    return EffectEngine::tailSeconds(now);
}
bool PMVorrelAudioProcessor::acceptsMidi() const
{
    return true;
}
bool PMVorrelAudioProcessor::producesMidi() const
{
    return false;
}
bool PMVorrelAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* PMVorrelAudioProcessor::createEditor()
{
    return new PMVorrelAudioProcessorEditor(*this, apvts);
}

bool PMVorrelAudioProcessor::hasEditor() const
{
    return true;
}

int PMVorrelAudioProcessor::getNumPrograms()
{
    return 1;
}
int PMVorrelAudioProcessor::getCurrentProgram()
{
    return 0;
}
void PMVorrelAudioProcessor::setCurrentProgram(int) {}

// Hosts list the single program by this name; a nameless program fails VST3 validation.
const juce::String PMVorrelAudioProcessor::getProgramName(int)
{
    return "Default";
}

void PMVorrelAudioProcessor::changeProgramName(int, const juce::String&) {}

void PMVorrelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // Hosts may save on a thread of their own. The manager writes the mappings into the live tree
    // only on the message thread and otherwise into the copy, under a lock the audio thread never
    // takes, so a save never sees a half-made learn or clear.
    auto state = midiLearnManager.copyStateWithMappings();
    writeDoublesAsPlainText(state);
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void PMVorrelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The same lock keeps a restore on a host's thread apart from learning on the message thread.
    const juce::ScopedLock lock(getStateLock());

    if (const auto xml = parseStateBlob(data, sizeInBytes, stateType))
    {
        auto restored = juce::ValueTree::fromXml(*xml);
        readStoredValues(restored);
        apvts.replaceState(restored);
    }

    midiLearnManager.loadMappingsFromState();
}

bool PMVorrelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

void PMVorrelAudioProcessor::parameterChanged(const juce::String&, float)
{
    // Only the quality is listened to. JUCE's own test for the message thread takes a lock, which
    // the audio thread must not.
    if (std::this_thread::get_id() == messageThread)
        reportLatency();
}

Quality PMVorrelAudioProcessor::getQuality() const noexcept
{
    return rawQuality->load() >= 0.5f ? Quality::high : Quality::standard;
}

void PMVorrelAudioProcessor::reportLatency()
{
    const double rate = preparedRate.load();
    const int latency = EffectEngine::latencySamples(getQuality(), rate > 0.0 ? rate : fallbackSampleRate);
    if (latency != getLatencySamples())
        setLatencySamples(latency);
}

juce::File PMVorrelAudioProcessor::findResourcesFolder()
{
    return findResourcesFolderFor(juce::File::getSpecialLocation(juce::File::currentExecutableFile));
}

const SkinImages& PMVorrelAudioProcessor::getSkinImages()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!skinImagesLoaded)
        setSkinImages(SkinImages::loadShared(findResourcesFolder()));
    return skinImages;
}

void PMVorrelAudioProcessor::setSkinImages(const SkinImages& images)
{
    skinImages = images;
    skinImagesLoaded = true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PMVorrelAudioProcessor();
}
