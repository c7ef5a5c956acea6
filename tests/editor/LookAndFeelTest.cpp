/*
 * Paints the plugin's sliders, buttons, menus and preset box through their look-and-feel classes
 * into images in memory and judges them by their pixels, so no window is opened. The helpers make
 * blank pictures and render one slider or one menu item; the tests then compare whole pictures,
 * count pixels of one colour or probe chosen points. A component only refers to its look-and-feel
 * and does not own it, so the code detaches it with setLookAndFeel(nullptr) before either of the
 * two goes out of scope.
 */
#include "editor/LookAndFeels.h"

#include <gtest/gtest.h>

namespace
{
// The image starts cleared, so the default transparent fill leaves it fully transparent. The
// temporary Graphics ends with its statement, which finishes the fill before the image is
// returned.
juce::Image blankImage(int width, int height, juce::Colour fill = juce::Colours::transparentBlack)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics(image).fillAll(fill);
    return image;
}

// The size is taken from the first image alone, so a true result means equal pictures only when
// both have the same size, as the callers here arrange.
bool allPixelsEqual(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

int countPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& matches)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += matches(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

// The range is set before the value because a slider confines its value to its range. At 0.6 the
// thumb stands away from both ends and from the middle.
juce::Image renderSlider(juce::LookAndFeel& lookAndFeel, juce::Slider::SliderStyle style)
{
    juce::Slider slider(style, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&lookAndFeel);
    slider.setRange(0.0, 1.0);
    slider.setValue(0.6);
    slider.setBounds(0, 0, 160, 60);
    auto image = slider.createComponentSnapshot(slider.getLocalBounds(), true, 1.0f);
    slider.setLookAndFeel(nullptr);
    return image;
}

// The picture reaches 4 pixels past the item's right and bottom edges, so an area that does not
// start at the origin has white on all four sides and stray drawing would show there. The item is
// active, unticked and without a submenu.
juce::Image renderMenuItem(juce::LookAndFeel& lookAndFeel, juce::Rectangle<int> area, bool separator,
                           bool highlighted)
{
    auto image = blankImage(area.getRight() + 4, area.getBottom() + 4, juce::Colours::white);
    juce::Graphics g(image);
    lookAndFeel.drawPopupMenuItem(g, area, separator, true, highlighted, false, false, "Load Preset...", {},
                                  nullptr, nullptr);
    return image;
}
} // namespace

TEST(LookAndFeelSliders, TransparentSlidersDrawNothingOpaqueOnesDrawLikeV4)
{
    const struct
    {
        juce::Slider::SliderStyle style;
        // Picks the class under test separately from the slider style, so TransparentSliderLAF is
        // tried on a rotary and on a linear slider.
        bool linearLAF;
    } cases[]{{juce::Slider::RotaryVerticalDrag, false},
              {juce::Slider::LinearHorizontal, false},
              {juce::Slider::LinearHorizontal, true}};

    juce::LookAndFeel_V4 reference;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.linearLAF ? "TransparentHorizontalSliderLAF" : "TransparentSliderLAF");
        std::unique_ptr<juce::LookAndFeel_V4> transparent, opaque;
        if (c.linearLAF)
        {
            transparent = std::make_unique<TransparentHorizontalSliderLAF>(true);
            opaque = std::make_unique<TransparentHorizontalSliderLAF>(false);
        }
        else
        {
            transparent = std::make_unique<TransparentSliderLAF>(true);
            opaque = std::make_unique<TransparentSliderLAF>(false);
        }

        EXPECT_TRUE(allPixelsEqual(renderSlider(*transparent, c.style), blankImage(160, 60)));
        const auto v4 = renderSlider(reference, c.style);
        // Shows that the stock drawing leaves marks for this style; if it were blank, the opaque
        // comparison below could not tell drawing from not drawing.
        EXPECT_FALSE(allPixelsEqual(v4, blankImage(160, 60)));
        EXPECT_TRUE(allPixelsEqual(renderSlider(*opaque, c.style), v4));
    }
}

// A click is accepted by the slider's hit test, not by what was painted, so a slider that draws
// nothing must still answer near its corner as well as in its middle.
TEST(LookAndFeelSliders, TransparentSliderStillTakesTheMouse)
{
    TransparentHorizontalSliderLAF lookAndFeel(true);
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&lookAndFeel);
    slider.setBounds(0, 0, 100, 20);
    EXPECT_TRUE(slider.hitTest(50, 10));
    EXPECT_TRUE(slider.hitTest(1, 1));
    slider.setLookAndFeel(nullptr);
}

TEST(LookAndFeelButtons, TaskbarButtonsAreInvisibleInEveryState)
{
    PresetNavButtonLookAndFeel nav;
    PresetSaveButtonLookAndFeel save;
    BurgerMenuButtonLookAndFeel menu;
    for (juce::LookAndFeel* lookAndFeel : std::initializer_list<juce::LookAndFeel*>{&nav, &save, &menu})
    {
        // The button has a real caption, so drawButtonText has something it could draw and a blank
        // result means that it held back.
        juce::TextButton button("Save");
        button.setLookAndFeel(lookAndFeel);
        button.setBounds(0, 0, 40, 20);
        // Both flags are combined in full: four states for each of three classes, each on a fresh
        // picture so that marks cannot carry over.
        for (const bool highlighted : {false, true})
            for (const bool down : {false, true})
            {
                auto image = blankImage(40, 20);
                juce::Graphics g(image);
                lookAndFeel->drawButtonBackground(g, button, juce::Colours::red, highlighted, down);
                lookAndFeel->drawButtonText(g, button, highlighted, down);
                EXPECT_TRUE(allPixelsEqual(image, blankImage(40, 20)));
            }
        button.setLookAndFeel(nullptr);
    }
}

TEST(LookAndFeelMenus, BackgroundIsWhiteWithABlackOutline)
{
    PresetDropdownLookAndFeel dropdown;
    BurgerMenuButtonLookAndFeel menu;
    for (juce::LookAndFeel* lookAndFeel : std::initializer_list<juce::LookAndFeel*>{&dropdown, &menu})
    {
        // Red appears nowhere in the expected menu, so a pixel the background fails to cover is
        // noticed.
        auto image = blankImage(30, 20, juce::Colours::red);
        juce::Graphics g(image);
        lookAndFeel->drawPopupMenuBackground(g, 30, 20);
        EXPECT_EQ(image.getPixelAt(0, 0), juce::Colour(0xff000000));
        EXPECT_EQ(image.getPixelAt(29, 19), juce::Colour(0xff000000));
        EXPECT_EQ(image.getPixelAt(15, 10), juce::Colour(0xffffffff));
        // White directly inside the black corner shows that the outline is one pixel wide.
        EXPECT_EQ(image.getPixelAt(1, 1), juce::Colour(0xffffffff));
    }
}

TEST(LookAndFeelMenus, SeparatorIsAGreyLineInsetByTwoPixels)
{
    BurgerMenuButtonLookAndFeel menu;
    const auto grey = [](juce::Colour c) { return c == juce::Colour(0xff808080); };

    const auto wide = renderMenuItem(menu, {10, 4, 10, 9}, true, false);
    // The item covers x from 10 to 19. Two pixels off each end leave 12 to 17, which is six grey
    // pixels, in row 4 + 9 / 2 = 8 by integer division.
    EXPECT_EQ(countPixels(wide, grey), 6);
    for (int x = 12; x < 18; ++x)
        EXPECT_TRUE(grey(wide.getPixelAt(x, 4 + 9 / 2))) << x;

    // Taking two pixels off each end leaves 0, -1 and -4, so no line may be drawn when the
    // remaining width is zero or negative.
    for (const int width : {4, 3, 0})
        EXPECT_EQ(countPixels(renderMenuItem(menu, {10, 4, width, 9}, true, false), grey), 0) << width;
}

TEST(LookAndFeelMenus, HighlightedItemHasALightBlueFillUnderBlackText)
{
    PresetDropdownLookAndFeel dropdown;
    BurgerMenuButtonLookAndFeel menu;
    for (juce::LookAndFeel* lookAndFeel : std::initializer_list<juce::LookAndFeel*>{&dropdown, &menu})
    {
        const juce::Rectangle<int> area{0, 0, 200, 24};
        const auto highlighted = renderMenuItem(*lookAndFeel, area, false, true);
        const auto plain = renderMenuItem(*lookAndFeel, area, false, false);

        // The far right of the item holds no text: there the fill shows alone.
        const auto expectedFill = juce::Colours::white.overlaidWith(juce::Colour(0x4cadd8e6));
        // The alpha 0x4c is 76 of 255, so red moves about 30 % of the way from 255 to 173 and ends
        // near 231. The tolerance of 1 takes up rounding in the blend.
        const auto fill = highlighted.getPixelAt(195, 12);
        EXPECT_NEAR(fill.getRed(), expectedFill.getRed(), 1);
        EXPECT_NEAR(fill.getGreen(), expectedFill.getGreen(), 1);
        EXPECT_NEAR(fill.getBlue(), expectedFill.getBlue(), 1);
        EXPECT_EQ(plain.getPixelAt(195, 12), juce::Colours::white);

        // Black text starts after a 5-pixel indent.
        const auto dark = [](juce::Colour c) { return c.getBrightness() < 0.3f; };
        // Without some dark pixels the indent check below would also pass for an item with no text
        // at all.
        EXPECT_GT(countPixels(plain, dark), 20);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_FALSE(dark(plain.getPixelAt(x, y)));
    }
}

TEST(LookAndFeelMenus, ItemTextHeightFollowsTheScale)
{
    // Taller text covers more dark pixels; at scale 1 it is 16 pixels, at 0.6 it is 9.6.
    BurgerMenuButtonLookAndFeel menu;
    const auto dark = [](juce::Colour c) { return c.getBrightness() < 0.5f; };
    // Sets the scale before each rendering, as it stays in the shared menu object, and returns the
    // number of rows from the first to the last dark one.
    const auto inkHeight = [&](float scale)
    {
        menu.setScale(scale);
        const auto image = renderMenuItem(menu, {0, 0, 300, 40}, false, false);
        // Both start beyond the picture, so the first dark pixel replaces them. With no dark pixel
        // the result is -40, and two such results fail the comparison of full with small.
        int top = 40, bottom = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                if (dark(image.getPixelAt(x, y)))
                {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top + 1;
    };
    const auto full = inkHeight(1.0f);
    const auto small = inkHeight(0.6f);
    EXPECT_GT(full, small);
    // Ink heights are whole rows, so the ratio cannot hit 0.6 exactly: if the full text covered 15
    // rows, one row more or less in the small text would shift the ratio by about 0.07.
    EXPECT_NEAR(static_cast<float>(small) / static_cast<float>(full), 0.6f, 0.15f);
}

TEST(LookAndFeelPresetBox, BoxDrawsNoFrameAndLaysOutWhiteScaledText)
{
    PresetDropdownLookAndFeel dropdown;
    // Set before the box uses the look-and-feel, so the label is laid out with this scale: 16 *
    // 0.6 gives the 9.6 pixel font expected below.
    dropdown.setScale(0.6f);
    juce::ComboBox box;
    box.setLookAndFeel(&dropdown);
    box.addItem("001 - Abyssal Drift", 1);
    box.setSelectedId(1, juce::dontSendNotification);
    // Giving the box a size makes it lay out its text through the look-and-feel, so this must come
    // before the label's bounds are read.
    box.setBounds(0, 0, 171, 22);

    // The box creates its label itself and does not hand it out, so it is looked up among the
    // children by type.
    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*>(child))
            label = l;
    ASSERT_NE(label, nullptr);
    // Five pixels are left free at each side: 171 - 2 * 5 = 161.
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(5, 0, 161, 22));
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 9.6f);
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(0xffffffff));
    EXPECT_EQ(label->getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ(label->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));

    auto image = blankImage(171, 22);
    {
        juce::Graphics g(image);
        dropdown.drawComboBox(g, 171, 22, false, 0, 0, 171, 22, box);
    }
    EXPECT_TRUE(allPixelsEqual(image, blankImage(171, 22)));
    box.setLookAndFeel(nullptr);
}
