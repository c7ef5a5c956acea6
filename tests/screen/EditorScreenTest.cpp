#include "editor/EditorTestSupport.h"

using editortest::pumpFor;
using editortest::pumpUntil;

namespace
{
class EditorWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<PMVorrelAudioProcessorEditor>(processor, processor.apvts);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        editor->setVisible(true);
        ASSERT_TRUE(pumpUntil([this] { return editor->isShowing(); }));
    }

    void TearDown() override
    {
        editor.reset();
        pumpFor(50);
    }

    int desktopWindows() const { return juce::Desktop::getInstance().getNumComponents(); }

    PMVorrelAudioProcessor processor;
    std::unique_ptr<PMVorrelAudioProcessorEditor> editor;
};
} // namespace

TEST_F(EditorWindow, ResizedWindowKeepsItsLimitsAndShape)
{
    ASSERT_NE(editor->getPeer(), nullptr);
    EXPECT_EQ(editor->getPeer()->getBounds().getWidth(), 1152);

    for (const auto& requested :
         {juce::Rectangle<int>(40, 40, 1600, 1600), juce::Rectangle<int>(40, 40, 300, 200),
          juce::Rectangle<int>(40, 40, 1400, 700), juce::Rectangle<int>(40, 40, 2560, 1440)})
    {
        editor->setBoundsConstrained(requested);
        pumpFor(30);
        const auto width = editor->getWidth();
        const auto height = editor->getHeight();
        SCOPED_TRACE(juce::String(width) + " x " + juce::String(height));
        EXPECT_GE(width, 768);
        EXPECT_LE(width, 1920);
        EXPECT_GE(height, 431);
        EXPECT_LE(height, 1079);
        EXPECT_NEAR(width / static_cast<double>(height), 16.0 / 9.0, 0.01);
        EXPECT_EQ(editor->getPeer()->getBounds().getWidth(), width);
        EXPECT_EQ(editor->getTaskbar().getWidth(),
                  juce::roundToInt(414.0f * static_cast<float>(width) / 1920.0f));
    }
}

TEST_F(EditorWindow, MenuOpensAtTheMenuButtonAndDismissingItDoesNothing)
{
    const auto before = desktopWindows();
    editor->getTaskbar().showMenu();
    ASSERT_TRUE(pumpUntil([&] { return desktopWindows() > before; }));

    auto* menuWindow = juce::Desktop::getInstance().getComponent(desktopWindows() - 1);
    ASSERT_NE(menuWindow, nullptr);
    const auto button = editor->getTaskbar().getMenuButton().getScreenBounds();
    const auto menu = menuWindow->getScreenBounds();
    EXPECT_NEAR(menu.getX(), button.getX(), 8);
    EXPECT_NEAR(menu.getY(), button.getBottom(), 8);
    EXPECT_GT(menu.getHeight(), 4 * 9); // four items and a separator

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(pumpUntil([&] { return desktopWindows() == before; }));
    EXPECT_EQ(editor->getMidiLearnOverlay(), nullptr);
    EXPECT_EQ(editor->getTaskbar().getPresetBox().getText(), "Default");
}

TEST_F(EditorWindow, ClosingTheWindowWithItsMenuOpenClosesTheMenu)
{
    const auto before = desktopWindows();
    editor->getTaskbar().showMenu();
    ASSERT_TRUE(pumpUntil([&] { return desktopWindows() > before; }));

    editor.reset();
    EXPECT_TRUE(pumpUntil([&] { return desktopWindows() == before - 1; }));
}

TEST_F(EditorWindow, LearnOverlayCoversTheWindowThroughResizes)
{
    editor->startMidiLearn();
    auto* overlay = editor->getMidiLearnOverlay();
    ASSERT_NE(overlay, nullptr);
    pumpFor(50);
    EXPECT_TRUE(overlay->isShowing());
    EXPECT_TRUE(overlay->getCancelButton().isShowing());

    editor->setBoundsConstrained({40, 40, 1920, 1079});
    pumpFor(50);
    EXPECT_EQ(overlay->getBounds(), editor->getLocalBounds());
    EXPECT_EQ(overlay->getPanelBounds().getWidth(), 640);

    processor.midiLearnManager.stopLearning();
    EXPECT_EQ(editor->getMidiLearnOverlay(), nullptr);
}
