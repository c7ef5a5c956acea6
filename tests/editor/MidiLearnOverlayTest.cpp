/*
 * Takes the MIDI-learn procedure through its states and checks the overlay's layout, texts,
 * buttons and lifetime on the way. Most tests open learning from the taskbar menu, hand controller
 * events straight to the manager, run the message loop until the state has moved on, and then
 * click on the overlay. The learn state lives in the processor's manager and outlives the editor,
 * while the overlay belongs to the editor. Steps that depend on messages or timers have to be
 * waited for with pumpUntil.
 */
#include "EditorTestSupport.h"

using editortest::EditorFixture;
using editortest::mouseDownAt;
using editortest::plainValue;
using editortest::pumpUntil;

namespace
{
// Index of the slider whose click is expected to map "depth"; the texts and parameter IDs checked
// below depend on it.
constexpr int depthControl = 5;

// The event goes to the manager without processBlock, so no audio has to be prepared. Channels
// count from 1, as in JUCE.
void sendController(MidiLearnManager& manager, int channel, int controller, int value)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(channel, controller, value), 0);
    manager.processMidi(midi);
}

class MidiLearnOverlayTest : public EditorFixture
{
protected:
    MidiLearnManager& manager() { return processor->midiLearnManager; }
    // Reads through the editor, so it must not be called between editor.reset() and openEditor().
    // Null means that no overlay is open.
    MidiLearnOverlay* overlay() { return editor->getMidiLearnOverlay(); }

    // Passes the menu's result directly, so no popup has to open. A failing ASSERT leaves only
    // this helper, not the test that called it.
    void startFromTheMenu()
    {
        editor->getTaskbar().handleMenuResult(TaskbarComponent::MidiLearn);
        ASSERT_NE(overlay(), nullptr);
    }

    // Moves the learn procedure on to waiting for a click, through the audio path and the timer.
    void touchController(int channel, int controller)
    {
        sendController(manager(), channel, controller, 100);
        // The wait runs the message loop on this thread, which gives the timer its turn; it gives
        // up after two seconds.
        ASSERT_TRUE(pumpUntil([this] { return manager().getLearnState() == LearnState::AwaitingParameter; }));
    }
};
} // namespace

TEST(MidiLearnOverlayGeometry, PanelAndButtonsFollowTheWindow)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> panel;
    };
    // The expected panels fit 55 % of the width, 18 % of the height and a top at 6 % of the
    // height, fractions dropped, within the limits named beside the rows. For 1920 x 1079 the
    // width 1056 is held to 640, the height 194.22 becomes 194 and the top 64.74 becomes 64.
    const Case cases[]{
        {1152, 647, {259, 38, 633, 120}},  // 116.46 high, raised to the minimum
        {400, 225, {20, 13, 360, 120}},    // the narrowest panel
        {2000, 1125, {680, 67, 640, 200}}, // the widest and highest panel
        {1920, 1079, {640, 64, 640, 194}},
    };

    PMVorrelAudioProcessor processor;
    MidiLearnOverlay overlay(processor.midiLearnManager, nullptr, nullptr);
    for (const auto& c : cases)
    {
        overlay.setBounds(0, 0, c.width, c.height);
        const auto panel = overlay.getPanelBounds();
        EXPECT_EQ(panel, c.panel) << c.width << " x " << c.height;
        // Both buttons share one place because only one of them shows at a time.
        const juce::Rectangle<int> button{panel.getCentreX() - 55, panel.getBottom() - 44, 110, 30};
        EXPECT_EQ(overlay.getOkButton().getBounds(), button);
        EXPECT_EQ(overlay.getCancelButton().getBounds(), button);
    }

    // Fixed numbers back up the formula above: the panel's centre is 259 + 316 = 575, so the
    // button starts at 520, and 158 - 44 gives 114.
    overlay.setBounds(0, 0, 1152, 647);
    EXPECT_EQ(overlay.getCancelButton().getBounds(), juce::Rectangle<int>(520, 114, 110, 30));
}

TEST_F(MidiLearnOverlayTest, LearnFlowFromTheMenuToOk)
{
    startFromTheMenu();
    EXPECT_EQ(overlay()->getBounds(), editor->getLocalBounds());
    EXPECT_EQ(overlay()->getStatusText(), "Touch a MIDI control to begin");
    EXPECT_TRUE(overlay()->getCancelButton().isVisible());
    EXPECT_FALSE(overlay()->getOkButton().isVisible());
    EXPECT_EQ(overlay()->getFont().getTypefaceName(), editor->getLabelFont().getTypefaceName());

    // A click on a control before any controller was touched does nothing.
    const auto depthCentre = editor->getSlider(depthControl).getBounds().getCentre();
    // The overlay covers the editor from its origin, so a slider's position in the editor is also
    // valid in the overlay.
    mouseDownAt(*overlay(), depthCentre);
    EXPECT_EQ(manager().getLearnState(), LearnState::AwaitingController);

    touchController(1, 74);
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->getStatusText(), "Now touch a control in the plugin");
    EXPECT_TRUE(overlay()->getCancelButton().isVisible());

    // Clicks inside the panel and off every control are ignored.
    mouseDownAt(*overlay(), overlay()->getPanelBounds().getCentre());
    mouseDownAt(*overlay(), {2, 2});
    EXPECT_EQ(manager().getLearnState(), LearnState::AwaitingParameter);

    mouseDownAt(*overlay(), depthCentre);
    EXPECT_EQ(manager().getLearnState(), LearnState::Mapped);
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->getStatusText(), "Depth is now mapped to CC 74  (Ch 1)");
    EXPECT_TRUE(overlay()->getOkButton().isVisible());
    EXPECT_FALSE(overlay()->getCancelButton().isVisible());

    // triggerClick only posts the click, so the overlay goes once the message loop has run.
    overlay()->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return overlay() == nullptr; }));
    EXPECT_EQ(manager().getLearnState(), LearnState::Idle);

    // The mapping works: the controller now drives the parameter.
    sendController(manager(), 1, 74, 127);
    EXPECT_TRUE(pumpUntil([this] { return plainValue(*processor, ParamID::depth) == 100.0f; }));
}

TEST_F(MidiLearnOverlayTest, CancelEndsLearningWithoutAMapping)
{
    startFromTheMenu();
    touchController(3, 21);

    overlay()->getCancelButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return overlay() == nullptr; }));
    EXPECT_EQ(manager().getLearnState(), LearnState::Idle);
    // Cancelling keeps the number of the last controller touched; only the mapping is not made.
    EXPECT_EQ(manager().getLearnedController(), 21);

    const auto before = plainValue(*processor, ParamID::depth);
    sendController(manager(), 3, 21, 0);
    // There is no change to wait for, so the loop runs for a fixed time in which a leftover
    // mapping could still act.
    editortest::pumpFor(50);
    EXPECT_EQ(plainValue(*processor, ParamID::depth), before);
}

TEST_F(MidiLearnOverlayTest, PanelBottomEdgeBelongsToTheControlBeneath)
{
    startFromTheMenu();
    touchController(1, 7);

    const auto panel = overlay()->getPanelBounds();
    const auto depthBounds = editor->getSlider(depthControl).getBounds();
    // getBottom() is the first row below the panel. With the panel at y 38 and 120 high, row 157
    // is still panel and row 158 belongs to the control.
    const juce::Point<int> onEdge{depthBounds.getCentreX(), panel.getBottom()};
    ASSERT_TRUE(depthBounds.contains(onEdge));

    mouseDownAt(*overlay(), onEdge.translated(0, -1));
    EXPECT_EQ(manager().getLearnState(), LearnState::AwaitingParameter);
    mouseDownAt(*overlay(), onEdge);
    EXPECT_EQ(manager().getLearnState(), LearnState::Mapped);
    EXPECT_EQ(manager().getLastMappedParameterID(), "depth");
}

TEST_F(MidiLearnOverlayTest, MappedTextUsesTheNameCallbackWhenSet)
{
    manager().startLearning();
    sendController(manager(), 2, 10, 1);
    ASSERT_TRUE(pumpUntil([this] { return manager().getLearnState() == LearnState::AwaitingParameter; }));
    manager().assignLearnedController("wet");

    // Built after the mapping was made, so the text has to come from the manager's present state.
    // Without a callback the parameter ID serves as the name.
    MidiLearnOverlay withoutName(manager(), nullptr, nullptr);
    EXPECT_EQ(withoutName.getStatusText(), "wet is now mapped to CC 10  (Ch 2)");
    // A callback's empty answer is used as it is, without falling back to the ID.
    MidiLearnOverlay emptyName(manager(), nullptr, [](const juce::String&) { return juce::String(); });
    EXPECT_EQ(emptyName.getStatusText(), " is now mapped to CC 10  (Ch 2)");

    manager().stopLearning();
    EXPECT_EQ(withoutName.getStatusText(), "");
}

TEST_F(MidiLearnOverlayTest, ResizingKeepsTheOverlayOverTheWholeWindow)
{
    startFromTheMenu();
    for (const auto& size : {juce::Point<int>(1920, 1079), juce::Point<int>(768, 431)})
    {
        editor->setSize(size.x, size.y);
        EXPECT_EQ(overlay()->getBounds(), editor->getLocalBounds());
        // Holds for sizes that give an even panel width. At 1152 the panel is 633 wide and its
        // integer centre is 575, not 576.
        EXPECT_EQ(overlay()->getPanelBounds().getCentreX(), size.x / 2);
    }
}

TEST_F(MidiLearnOverlayTest, ClosingTheEditorWhileLearningLeavesTheManagerLearning)
{
    startFromTheMenu();
    // From here until openEditor() only the manager may be asked, since the overlay went with the
    // editor.
    editor.reset();
    EXPECT_EQ(manager().getLearnState(), LearnState::AwaitingController);

    // The procedure goes on without a window, and its notifications reach nothing.
    touchController(5, 30);
    manager().assignLearnedController("tone");
    EXPECT_EQ(manager().getLearnState(), LearnState::Mapped);
    manager().stopLearning();

    openEditor();
    EXPECT_EQ(editor->getMidiLearnOverlay(), nullptr);
}

TEST_F(MidiLearnOverlayTest, StartingAgainReplacesTheOverlay)
{
    startFromTheMenu();
    editor->startMidiLearn();
    ASSERT_NE(overlay(), nullptr);
    // In front of every control, label and the taskbar; only the window's resize corner stays
    // above it, so the window can be resized while learning.
    const auto overlayIndex = editor->getIndexOfChildComponent(overlay());
    int overlays = 0;
    for (auto* child : editor->getChildren())
    {
        overlays += dynamic_cast<MidiLearnOverlay*>(child) != nullptr ? 1 : 0;
        if (child != overlay())
        {
            // A higher child index is further in front, so siblings must have a lower one unless
            // they are kept on top.
            EXPECT_TRUE(editor->getIndexOfChildComponent(child) < overlayIndex || child->isAlwaysOnTop());
        }
    }
    EXPECT_EQ(overlays, 1);
}
