#pragma once

#include "dsp/EffectEngine.h"
#include "editor/SkinImages.h"
#include "midi/MidiLearnManager.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PMVorrelAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    PMVorrelAudioProcessor();
    ~PMVorrelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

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

    void parameterChanged(const juce::String& parameterID, float newValue) override;

    // Copies every parameter, converted to the engine's units, into the engine's parameter block.
    void updateEngineParameters() noexcept;

    // Held by every state save and restore, whatever thread the host makes them on. The message
    // thread takes it to write on the live state tree, so no save or restore meets a half-made
    // write. Never taken on the audio thread.
    juce::CriticalSection& getStateLock() noexcept { return midiLearnManager.getStateLock(); }

    // The state tree's type, fixed for the processor's life. Code off the state lock reads this
    // rather than the live tree, which a host's restore may replace on another thread.
    static constexpr const char* stateType = "PARAMETERS";

    juce::AudioProcessorValueTreeState apvts;

    // The pictures the editor paints from. Nothing is decoded or read for them until a window
    // asks: the first call decodes the skin folder's pictures (or takes the set another instance
    // of the process decoded), later calls return the same set. Message thread only.
    const SkinImages& getSkinImages();

    // Gives this instance its pictures from elsewhere instead (tests, benchmarks).
    void setSkinImages(const SkinImages& images);

private:
    EffectEngine engine;
    int preparedBlockSize = 0;
    std::atomic<double> preparedRate{0.0}; // read by getTailLengthSeconds on any thread
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> onOffRamp;

public:
    std::atomic<float> outputLevel{0.0f};
    MidiLearnManager midiLearnManager;

    // The engine, for tests and benchmarks that look behind the framing.
    EffectEngine& getEngine() noexcept { return engine; }

private:
    // The folder holding the skin pictures, found from the running plug-in library's location.
    static juce::File findResourcesFolder();
    float rawValue(std::size_t index) const noexcept { return rawValues[index]->load(); }

    // The parameters' raw values, looked up once so the audio thread never searches by name.
    std::array<std::atomic<float>*, numParameters> rawValues{};

    // Scratch copies of a block, sized in prepareToPlay so a normal block allocates nothing.
    juce::AudioBuffer<float> dryBuffer, wetBuffer;

    // Declared before the pictures, so this instance's copy is gone when its use of the shared
    // sets ends.
    SkinImages::SharedUse sharedSkinUse;
    SkinImages skinImages;
    bool skinImagesLoaded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PMVorrelAudioProcessor)
};
