#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's art is a set of pictures, so most components laid over it are invisible hit
// areas. These look-and-feels make them so, and give the taskbar's popup menus a plain style.

// Rotary sliders: draw nothing while transparent, otherwise exactly as LookAndFeel_V4.
class TransparentSliderLAF : public juce::LookAndFeel_V4
{
public:
    explicit TransparentSliderLAF(bool isTransparent)
        : transparent(isTransparent)
    {
    }

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                          juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    bool transparent;
};

// Linear sliders: the same, for the linear drawing methods.
class TransparentHorizontalSliderLAF : public juce::LookAndFeel_V4
{
public:
    explicit TransparentHorizontalSliderLAF(bool isTransparent)
        : transparent(isTransparent)
    {
    }

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                          juce::Slider&) override;
    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                    juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;

    bool transparent;
};

// The taskbar's look-and-feels follow the window size: text heights are 16 units of a
// 1920-wide window, times this scale.
class ScaledLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void setScale(float newScale) noexcept { scale = newScale; }
    float getScale() const noexcept { return scale; }

protected:
    float scale = 1.0f;
};

// The preset box: only its white name text shows; its list is a plain white menu.
class PresetDropdownLookAndFeel : public ScaledLookAndFeel
{
public:
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
};

// The previous and next buttons: invisible.
class PresetNavButtonLookAndFeel : public ScaledLookAndFeel
{
public:
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
};

// The save button: invisible.
class PresetSaveButtonLookAndFeel : public ScaledLookAndFeel
{
public:
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
};

// The menu button: invisible; its popup menu is plain white with black text.
class BurgerMenuButtonLookAndFeel : public ScaledLookAndFeel
{
public:
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
};
