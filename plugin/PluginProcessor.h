#pragma once

#include "dsp/EffectEngine.h"
#include "dsp/blocks/SmoothedParameter.h"
#include "dsp/blocks/WholeSampleDelay.h"
#include "editor/SkinImages.h"
#include "midi/MidiLearnManager.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <limits>
#include <thread>

// The plug-in: its parameters, the engine and the frame around it (gains, mix, the on/off and the
// host's bypass crossfades, the level meter), its state and its editor. Every block takes the
// engine's settings from the parameters' atomic values at its start, so whatever thread a change
// comes from, nothing of the processor waits for it and each block runs on one set of settings.
// The one listener it keeps is for the quality, whose change of latency it tells the host from the
// message thread.
class PMVorrelAudioProcessor : public juce::AudioProcessor,
                               private juce::AudioProcessorValueTreeState::Listener
{
public:
    PMVorrelAudioProcessor();
    ~PMVorrelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    // The host's bypass: the wrapper calls this instead of processBlock while its bypass is set.
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int) override;
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The quality the "quality" parameter asks for, and the latency the plug-in reports for it.
    Quality getQuality() const noexcept;

    // Held by every state save and restore, whatever thread the host makes them on. The message
    // thread takes it to write on the live state tree, so no save or restore meets a half-made
    // write. Never taken on the audio thread.
    juce::CriticalSection& getStateLock() noexcept { return midiLearnManager.getStateLock(); }

    // The state tree's type, fixed for the processor's life. Code off the state lock reads this
    // rather than the live tree, which a host's restore may replace on another thread.
    static constexpr const char* stateType = "PARAMETERS";

    // How long Input and Output, and Mix, take to move to a new value (along a smooth curve): long
    // enough that a jump leaves no click, short enough to follow a hand. A change of level moves
    // everything that is heard, a change of mix only the balance of two sounds of like level.
    static constexpr double gainRampSeconds = 0.03;
    static constexpr double mixRampSeconds = 0.012;

    juce::AudioProcessorValueTreeState apvts;

    // The pictures the editor paints from. Nothing is decoded or read for them until a window
    // asks: the first call decodes the skin folder's pictures (or takes the set another instance
    // of the process decoded), later calls return the same set. Message thread only.
    const SkinImages& getSkinImages();

    // Gives this instance its pictures from elsewhere instead (tests, benchmarks).
    void setSkinImages(const SkinImages& images);

private:
    EffectEngine engine;
    int preparedBlockSize = 0;             // 0 until the first prepare
    std::atomic<double> preparedRate{0.0}; // read by the latency's report on the message thread
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Ramp onOffRamp;

public:
    std::atomic<float> outputLevel{0.0f};
    MidiLearnManager midiLearnManager;

    // The engine, for tests and benchmarks that look behind the framing.
    EffectEngine& getEngine() noexcept { return engine; }

private:
    // The folder holding the skin pictures, found from the running plug-in library's location.
    static juce::File findResourcesFolder();
    float rawValue(std::size_t index) const noexcept { return rawValues[index]->load(); }

    void processFramed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed);
    // One block of at most the prepared size through the whole frame; its MIDI events are those of
    // the host's block at sample positions fromEvent .. toEvent - 1.
    void processPiece(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int fromEvent,
                      int toEvent, bool hostBypassed);
    // The block's settings, read once from the parameters: the engine's parameter block and the
    // targets of the frame's own ramps.
    void takeParameters(bool hostBypassed) noexcept;
    // Every parameter the engine uses, converted to its units (the cutoff is given, already
    // converted from the depth).
    void convertEngineParameters(EngineParameters& into, float cutoff) const noexcept;
    void clearOutputsWithoutInput(juce::AudioBuffer<float>& buffer) const noexcept;
    void applyInputGain(juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // Delays the untouched input and the input-gained signal as the engine delays its output, so
    // the mix and the on/off crossfade stay sample-aligned; during a change of quality the delay
    // crossfades with the engine's sound.
    void alignWithEngine(juce::AudioBuffer<float>& gained, int numSamples, int numChannels) noexcept;
    // Tells the host the latency of the quality asked for, when it differs from what it was told.
    void reportLatency();
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void mixIntoOutput(juce::AudioBuffer<float>& buffer, int numSamples, int outputChannels) noexcept;
    void publishLevel(const juce::AudioBuffer<float>& buffer, int outputChannels) noexcept;

    // The parameters' raw values, looked up once so the audio thread never searches by name.
    std::array<std::atomic<float>*, numParameters> rawValues{};
    // The depth the engine's cutoff was last converted from (NaN: none yet), and that cutoff.
    float takenDepth = std::numeric_limits<float>::quiet_NaN(), takenCutoff = 0.0f;
    std::atomic<float>* rawQuality = nullptr;

    // Scratch copies of a block, sized in prepareToPlay so no block allocates (a longer one goes
    // through in pieces of that size).
    juce::AudioBuffer<float> dryBuffer, wetBuffer;

    // The dry paths' delays in High, and the undelayed side while the quality crossfades.
    WholeSampleDelay dryDelay, gainedDelay;
    juce::AudioBuffer<float> undelayed;

    // A host may set the quality on any thread; the latency is reported from the message thread,
    // at once when the change comes from there, otherwise at this timer's next look.
    struct LatencyTimer : juce::Timer
    {
        explicit LatencyTimer(PMVorrelAudioProcessor& p)
            : owner(p)
        {
        }
        void timerCallback() override { owner.reportLatency(); }
        PMVorrelAudioProcessor& owner;
    };
    LatencyTimer latencyTimer{*this};
    std::thread::id messageThread; // the thread that made this processor, where it was the message thread

    // Input, Output and Mix move to a new value sample by sample; the host's bypass crossfades
    // like "on" (1 while processing, 0 while bypassed). Until the first block after a prepare
    // nothing is playing, so values set then are taken at once.
    SmoothedParameter inputGainRamp, outputGainRamp, mixRamp;
    Ramp hostActiveRamp;
    bool hostActiveStartsAfresh = true;

    // Per-sample values of one block, filled only while something moves.
    enum Curve
    {
        inputGainCurve,
        outputGainCurve,
        mixCurve,
        wetSideCurve,
        drySideCurve,
        numCurves
    };
    juce::AudioBuffer<float> curves;

    // Declared before the pictures, so this instance's copy is gone when its use of the shared
    // sets ends.
    SkinImages::SharedUse sharedSkinUse;
    SkinImages skinImages;
    bool skinImagesLoaded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PMVorrelAudioProcessor)
};
