// A factory preset chosen in the window's preset bar while audio plays clicks no more than the
// plug-in's own on -> off switch (+3 dB), by the same measure as the host's changes.

#include "EditorTestSupport.h"
#include "presets/PresetManager.h"
#include "support/BurstMeasure.h"
#include "support/ProcessorHelpers.h"

#include <functional>

namespace
{
using testing_support::burstDb;

// Plays the measure's tone through a prepared processor and makes the change one second in.
double burstOf(double rate, int block,
               const std::function<void(PMVorrelAudioProcessor&, PMVorrelAudioProcessorEditor&)>& change)
{
    testing_support::PreparedProcessor prepared(rate, block);
    auto& processor = prepared.processor;
    PMVorrelAudioProcessorEditor editor(processor, processor.apvts);

    auto audio = testing_support::burstTone(rate);
    const int changeAt = testing_support::changeSample(rate, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        if (start == changeAt)
            change(processor, editor);
        const int n = juce::jmin(block, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), 2, start, n);
        processor.processBlock(view, midi);
    }
    return burstDb(audio, rate, {changeAt, changeAt});
}
} // namespace

TEST(PresetBarBurst, NextFactoryPresetWhilePlayingClicksNoMoreThanTheOnSwitch)
{
    for (const auto& [rate, block] : {std::pair{48000.0, 512}, std::pair{44100.0, 128}})
    {
        SCOPED_TRACE(std::to_string(int(rate)) + " Hz, blocks of " + std::to_string(block));
        const double yardstick = burstOf(rate, block,
                                         [](PMVorrelAudioProcessor& p, PMVorrelAudioProcessorEditor&)
                                         { testing_support::setPlain(p, ParamID::on, 0.0f); });

        const auto pressNext = [](PMVorrelAudioProcessor&, PMVorrelAudioProcessorEditor& editor)
        {
            auto& taskbar = editor.getTaskbar();
            taskbar.getNextButton().onClick();
            EXPECT_EQ(taskbar.getPresetManager().getCurrentPresetIndex(), 0) << "the first factory preset";
        };
        const double preset = burstOf(rate, block, pressNext);
        std::printf("factory preset from the preset bar, %g Hz / %d: %.1f dB (on -> off %.1f dB)\n", rate,
                    block, preset, yardstick);
        EXPECT_LE(preset, yardstick + 3.0);
    }
}
