#pragma once

#include "editor/ControlLayout.h"
#include "editor/LookAndFeels.h"
#include "editor/SkinImages.h"
#include "editor/TaskbarComponent.h"
#include "midi/MidiLearnOverlay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class PMVorrelAudioProcessor;

// The plug-in window. Its whole look is pictures: the background, one filmstrip per control,
// shadows and a glow, all drawn by paint(). Over each control lies an invisible slider bound to
// its parameter, under it an editable value label. Positions come from a 1920 x 1080 design
// space scaled to the window, which keeps a 16:9 ratio.
class PMVorrelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer,
                                     public juce::Slider::Listener
{
public:
    PMVorrelAudioProcessorEditor(PMVorrelAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~PMVorrelAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider*) override {}

    // Applies the text typed into control i's value label to its parameter.
    void commitLabelText(int controlIndex);

    // Starts MIDI learn and covers the window with the learn overlay.
    void startMidiLearn();

    juce::Slider& getSlider(int controlIndex) { return sliders[static_cast<size_t>(controlIndex)]; }
    juce::Label& getValueLabel(int controlIndex) { return valueLabels[static_cast<size_t>(controlIndex)]; }
    TaskbarComponent& getTaskbar() noexcept { return taskbar; }
    MidiLearnOverlay* getMidiLearnOverlay() noexcept { return midiLearnOverlay.get(); }
    const SkinImages& getSkin() const noexcept { return skin; }
    const juce::Font& getLabelFont() const noexcept { return labelFont; }
    float getGlowLevel() const noexcept { return glowLevel; }

    // The parameter ID of the first visible control whose bounds hold the point, or empty text.
    juce::String parameterAtPoint(juce::Point<int> point) const;
    // A parameter's own name, or empty text for an unknown ID.
    juce::String parameterName(const juce::String& parameterID) const;

    // How the learn overlay speaks its texts. Replaceable so the announcements can be observed.
    MidiLearnOverlay::Announcer announceLearnState = MidiLearnOverlay::announceToScreenReader;

private:
    // The window is no stop for a screen reader: its parts are read as the plug-in window's own.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void renderBackground();
    void buildInterface();
    juce::RangedAudioParameter* parameterForControl(int controlIndex) const;

    // The window area a control's frame can change: its rectangle joined with its shadow's.
    juce::Rectangle<int> controlArea(int controlIndex) const;
    void showFrame(int controlIndex, int frame);
    void composeScene();
    void renderGlowCache();

    // The caches' size in physical pixels, and design units to cache pixels.
    int physicalWidth() const noexcept;
    int physicalHeight() const noexcept;
    float cacheScaleX() const noexcept;
    float cacheScaleY() const noexcept;

    PMVorrelAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    bool interfaceBuilt = false;

    TaskbarComponent taskbar;
    SkinImages skin;

    std::array<juce::Slider, numControls> sliders;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numControls>
        sliderAttachments;
    std::array<int, numControls> lastFrames{};
    std::array<juce::Label, numControls> valueLabels;

    std::unique_ptr<MidiLearnOverlay> midiLearnOverlay;

    std::unique_ptr<TransparentSliderLAF> rotaryLookAndFeel;
    std::unique_ptr<TransparentHorizontalSliderLAF> linearLookAndFeel;

    juce::Font labelFont;

    juce::Image backgroundCache;
    bool backgroundDirty = true;
    float glowLevel = 0.0f;

    // Stretched drawing is kept out of the frame-to-frame path. The background with every shadow
    // and control at its frame is composed into sceneCache, and only the areas of controls whose
    // frame changed are composed again; the glow is stretched once per size and blended at its
    // level. A repaint is then two unscaled blits. All caches are in physical pixels of the
    // context last painted into (logical size x cacheScale) and are remade when that scale changes.
    float cacheScale = 1.0f;
    juce::Image sceneCache;
    juce::RectangleList<int> sceneDirtyArea; // logical pixels
    juce::Image glowCache;
    juce::Point<int> glowCachePosition;
    bool glowCacheDirty = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PMVorrelAudioProcessorEditor)
};
