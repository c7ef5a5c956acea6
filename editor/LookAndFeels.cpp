#include "editor/LookAndFeels.h"

namespace
{
constexpr float designTextHeight = 16.0f;
constexpr int menuTextIndent = 5;
constexpr int separatorInset = 2;

const juce::Colour menuBackground{0xffffffff};
const juce::Colour menuOutline{0xff000000};
const juce::Colour menuText{0xff000000};
const juce::Colour menuSeparator{0xff808080};
const juce::Colour menuHighlight = juce::Colour{0xffadd8e6}.withAlpha(0.3f);
const juce::Colour presetNameText{0xffffffff};

// Both taskbar menus share one plain style.
void drawPlainMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(menuBackground);
    g.setColour(menuOutline);
    g.drawRect(0, 0, width, height, 1);
}

// Disabled, ticked and sub-menu items look like any other item: the menus have none of them.
void drawPlainMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                       bool isHighlighted, const juce::String& text, float scale)
{
    if (isSeparator)
    {
        const auto left = area.getX() + separatorInset;
        const auto right = area.getRight() - separatorInset;
        if (left < right)
        {
            g.setColour(menuSeparator);
            g.fillRect(left, area.getY() + area.getHeight() / 2, right - left, 1);
        }
        return;
    }

    if (isHighlighted)
    {
        g.setColour(menuHighlight);
        g.fillRect(area);
    }

    g.setColour(menuText);
    g.setFont(g.getCurrentFont().withHeight(designTextHeight * scale));
    g.drawText(text, area.reduced(menuTextIndent, 0), juce::Justification::centredLeft, true);
}
} // namespace

void TransparentSliderLAF::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float minSliderPos, float maxSliderPos,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (!transparent)
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                         slider);
}

void TransparentSliderLAF::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPosProportional, float rotaryStartAngle,
                                            float rotaryEndAngle, juce::Slider& slider)
{
    if (!transparent)
        LookAndFeel_V4::drawRotarySlider(g, x, y, width, height, sliderPosProportional, rotaryStartAngle,
                                         rotaryEndAngle, slider);
}

void TransparentHorizontalSliderLAF::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                                      float sliderPos, float minSliderPos, float maxSliderPos,
                                                      juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (!transparent)
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                         slider);
}

void TransparentHorizontalSliderLAF::drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width,
                                                                int height, float sliderPos,
                                                                float minSliderPos, float maxSliderPos,
                                                                juce::Slider::SliderStyle style,
                                                                juce::Slider& slider)
{
    if (!transparent)
        LookAndFeel_V4::drawLinearSliderBackground(g, x, y, width, height, sliderPos, minSliderPos,
                                                   maxSliderPos, style, slider);
}

void TransparentHorizontalSliderLAF::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width,
                                                           int height, float sliderPos, float minSliderPos,
                                                           float maxSliderPos,
                                                           juce::Slider::SliderStyle style,
                                                           juce::Slider& slider)
{
    if (!transparent)
        LookAndFeel_V4::drawLinearSliderThumb(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                              style, slider);
}

void PresetDropdownLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    drawPlainMenuBackground(g, width, height);
}

void PresetDropdownLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  bool isSeparator, bool, bool isHighlighted, bool, bool,
                                                  const juce::String& text, const juce::String&,
                                                  const juce::Drawable*, const juce::Colour*)
{
    drawPlainMenuItem(g, area, isSeparator, isHighlighted, text, scale);
}

void PresetDropdownLookAndFeel::drawComboBox(juce::Graphics&, int, int, bool, int, int, int, int,
                                             juce::ComboBox&)
{
}

void PresetDropdownLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    label.setBounds(5, 0, box.getWidth() - 10, box.getHeight());
    label.setFont(juce::Font(designTextHeight * scale, juce::Font::plain));
    label.setColour(juce::Label::textColourId, presetNameText);
    label.setJustificationType(juce::Justification::centredLeft);
    label.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void PresetNavButtonLookAndFeel::drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&,
                                                      bool, bool)
{
}

void PresetNavButtonLookAndFeel::drawButtonText(juce::Graphics&, juce::TextButton&, bool, bool) {}

void PresetSaveButtonLookAndFeel::drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&,
                                                       bool, bool)
{
}

void PresetSaveButtonLookAndFeel::drawButtonText(juce::Graphics&, juce::TextButton&, bool, bool) {}

void BurgerMenuButtonLookAndFeel::drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&,
                                                       bool, bool)
{
}

void BurgerMenuButtonLookAndFeel::drawButtonText(juce::Graphics&, juce::TextButton&, bool, bool) {}

void BurgerMenuButtonLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    drawPlainMenuBackground(g, width, height);
}

void BurgerMenuButtonLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    bool isSeparator, bool, bool isHighlighted, bool, bool,
                                                    const juce::String& text, const juce::String&,
                                                    const juce::Drawable*, const juce::Colour*)
{
    drawPlainMenuItem(g, area, isSeparator, isHighlighted, text, scale);
}
