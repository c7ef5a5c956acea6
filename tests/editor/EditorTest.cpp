#include "EditorTestSupport.h"

#include <thread>

using editortest::EditorFixture;
using editortest::parameter;
using editortest::plainValue;

namespace
{
constexpr int depthControl = 5;
constexpr int mixControl = 17;

// The frame a control shows for a parameter at a normalised value: the sliders take the
// parameter's range, so their position along the track is that value.
int expectedFrame(float normalised)
{
    return juce::jlimit(0, 127, static_cast<int>(static_cast<double>(normalised) * 128.0));
}

void typeIntoLabel(juce::Label& label, const juce::String& text)
{
    label.showEditor();
    auto* textEditor = label.getCurrentTextEditor();
    ASSERT_NE(textEditor, nullptr);
    textEditor->setText(text, false);
    label.hideEditor(false);
}
} // namespace

using EditorGeometryTest = EditorFixture;

TEST_F(EditorGeometryTest, OpensAt1152x647WithLimitsAnd16To9Ratio)
{
    EXPECT_EQ(editor->getWidth(), 1152);
    EXPECT_EQ(editor->getHeight(), 647);
    EXPECT_TRUE(editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 768);
    EXPECT_EQ(constrainer->getMinimumHeight(), 431);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1920);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1079);
    EXPECT_EQ(constrainer->getFixedAspectRatio(), static_cast<double>(1920.0f / 1080.0f));

    // A host asking for an oversized, square window gets one within the limits at 16:9.
    juce::Rectangle<int> requested{0, 0, 3000, 3000};
    constrainer->checkBounds(requested, editor->getBounds(), {0, 0, 5000, 5000}, false, false, true, true);
    EXPECT_LE(requested.getWidth(), 1920);
    EXPECT_LE(requested.getHeight(), 1079);
    EXPECT_NEAR(requested.getWidth() / static_cast<double>(requested.getHeight()), 16.0 / 9.0, 0.01);
}

TEST_F(EditorGeometryTest, ControlsAndLabelsAtInitialSize)
{
    EXPECT_EQ(editor->getSlider(0).getBounds(), juce::Rectangle<int>(129, 208, 207, 14));

    // A linear control's label: 120 units wide, right-aligned at the end of its row.
    const auto& linearLabel = editor->getValueLabel(0);
    EXPECT_EQ(linearLabel.getBounds(), juce::Rectangle<int>(264, 224, 72, 16));
    EXPECT_EQ(linearLabel.getJustificationType(), juce::Justification::centredRight);
    EXPECT_NEAR(linearLabel.getFont().getHeight(), 16.0f * 647.0f / 1080.0f, 0.01f);

    // A rotary control's label spans the control and is centred.
    const auto& rotaryLabel = editor->getValueLabel(depthControl);
    EXPECT_EQ(rotaryLabel.getX(), editor->getSlider(depthControl).getX());
    EXPECT_EQ(rotaryLabel.getWidth(), editor->getSlider(depthControl).getWidth());
    EXPECT_EQ(rotaryLabel.getJustificationType(), juce::Justification::centred);

    EXPECT_EQ(editor->getTaskbar().getBounds(), juce::Rectangle<int>(452, 68, 248, 22));
}

TEST_F(EditorGeometryTest, LabelFontNeverBelow9)
{
    editor->setSize(768, 431);
    for (int i = 0; i < numControls; ++i)
        EXPECT_FLOAT_EQ(editor->getValueLabel(i).getFont().getHeight(), 9.0f) << "control " << i;

    editor->setSize(1920, 1079);
    EXPECT_NEAR(editor->getValueLabel(0).getFont().getHeight(), 16.0f * 1079.0f / 1080.0f, 0.01f);
    EXPECT_EQ(editor->getSlider(0).getBounds(),
              toEditorBounds(215.0f, 348.0f, 345.0f, 24.0f, 1.0f, 1079.0f / 1080.0f));
}

TEST_F(EditorGeometryTest, LabelColoursFollowTheirPanel)
{
    const juce::Colour dark{0xff202020}, light{0xffe6e9ef};
    for (int i = 0; i < numControls; ++i)
    {
        const bool onFrostedPanel = i <= 4 || (i >= 11 && i <= 15);
        EXPECT_EQ(editor->getValueLabel(i).findColour(juce::Label::textColourId),
                  onFrostedPanel ? dark : light)
            << "control " << i;
    }
}

using EditorLabelTest = EditorFixture;

TEST_F(EditorLabelTest, TypedValueSetsParameterAndIsShownFormatted)
{
    auto& label = editor->getValueLabel(mixControl);
    typeIntoLabel(label, "25");

    EXPECT_FLOAT_EQ(plainValue(*processor, ParamID::mix), 25.0f);
    EXPECT_EQ(label.getText(), "25.0 %");
}

TEST_F(EditorLabelTest, EmptyEntryLeavesParameterAndRestoresText)
{
    auto& mix = parameter(*processor, ParamID::mix);
    mix.setValueNotifyingHost(mix.convertTo0to1(40.0f));
    editor->timerCallback();
    ASSERT_EQ(editor->getValueLabel(mixControl).getText(), "40.0 %");

    typeIntoLabel(editor->getValueLabel(mixControl), "");

    EXPECT_FLOAT_EQ(plainValue(*processor, ParamID::mix), 40.0f);
    EXPECT_EQ(editor->getValueLabel(mixControl).getText(), "40.0 %");
}

TEST_F(EditorLabelTest, LabelBeingEditedIsNotOverwrittenUntilTheEditEnds)
{
    auto& label = editor->getValueLabel(mixControl);
    auto& mix = parameter(*processor, ParamID::mix);
    const auto before = label.getText();

    label.showEditor();
    mix.setValueNotifyingHost(mix.convertTo0to1(10.0f));
    editor->timerCallback();
    EXPECT_EQ(label.getText(), before);

    label.hideEditor(true);
    editor->timerCallback();
    EXPECT_EQ(label.getText(), "10.0 %");
}

using EditorRefreshTest = EditorFixture;

TEST_F(EditorRefreshTest, ParameterChangeFromAnyPathShowsInFrameAndLabelByTheNextTick)
{
    auto& mix = parameter(*processor, ParamID::mix);
    auto& depth = parameter(*processor, ParamID::depth);

    struct Path
    {
        const char* name;
        std::function<void()> change;
        juce::RangedAudioParameter& changed;
        int control;
    };
    const std::vector<Path> paths{
        {"host on the message thread", [&] { mix.setValueNotifyingHost(0.0f); }, mix, mixControl},
        {"host automation from another thread",
         [&] { std::thread([&] { depth.setValueNotifyingHost(1.0f); }).join(); }, depth, depthControl},
        {"slider drag", [&] { editor->getSlider(mixControl).setValue(50.0); }, mix, mixControl},
        {"state restored by the host",
         [&]
         {
             juce::MemoryBlock state;
             mix.setValueNotifyingHost(1.0f);
             processor->getStateInformation(state);
             mix.setValueNotifyingHost(0.2f);
             processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
         },
         mix, mixControl},
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE(path.name);
        path.change();
        // One timer period: any asynchronous delivery and at least one tick happen in it.
        editortest::pumpFor(60);

        EXPECT_EQ(editor->getSkin().frames[static_cast<size_t>(path.control)],
                  expectedFrame(path.changed.getValue()));
        EXPECT_EQ(editor->getValueLabel(path.control).getText(), path.changed.getCurrentValueAsText());
    }
    EXPECT_EQ(editor->getSkin().frames[static_cast<size_t>(depthControl)], 127);
    EXPECT_EQ(editor->getSkin().frames[static_cast<size_t>(mixControl)], 127);
}

TEST_F(EditorRefreshTest, SliderChangeUpdatesItsFrameAtOnce)
{
    auto& slider = editor->getSlider(mixControl);
    // A drag notifies its listeners synchronously, as these calls do.
    slider.setValue(slider.getMinimum(), juce::sendNotificationSync);
    EXPECT_EQ(editor->getSkin().frames[static_cast<size_t>(mixControl)], 0);
    slider.setValue(slider.getMaximum(), juce::sendNotificationSync);
    EXPECT_EQ(editor->getSkin().frames[static_cast<size_t>(mixControl)], 127);
    slider.setValue(slider.proportionOfLengthToValue(0.5), juce::sendNotificationSync);
    EXPECT_EQ(editor->getSkin().frames[static_cast<size_t>(mixControl)], 64);
}

TEST_F(EditorRefreshTest, GlowRisesWithOutputLevelAndIgnoresTinyMoves)
{
    processor->outputLevel = 0.00001f; // target 0.001: a step of 0.00035 is below the threshold
    editor->timerCallback();
    EXPECT_EQ(editor->getGlowLevel(), 0.0f);

    processor->outputLevel = 4.0f; // clamped to 1
    editor->timerCallback();
    EXPECT_NEAR(editor->getGlowLevel(), 0.35f, 1e-6f);
    editor->timerCallback();
    EXPECT_NEAR(editor->getGlowLevel(), 0.35f + 0.65f * 0.35f, 1e-6f);

    processor->outputLevel = 0.0f;
    const auto high = editor->getGlowLevel();
    editor->timerCallback();
    EXPECT_NEAR(editor->getGlowLevel(), high * 0.65f, 1e-6f);
}

using EditorControlLookupTest = EditorFixture;

TEST_F(EditorControlLookupTest, ParameterAtPointFindsVisibleControlsOnly)
{
    const auto depthCentre = editor->getSlider(depthControl).getBounds().getCentre();
    EXPECT_EQ(editor->parameterAtPoint(depthCentre), "depth");
    EXPECT_EQ(editor->parameterAtPoint(editor->getSlider(0).getBounds().getCentre()), "wavesMode");
    EXPECT_EQ(editor->parameterAtPoint({2, 2}), "");

    editor->getSlider(depthControl).setVisible(false);
    EXPECT_EQ(editor->parameterAtPoint(depthCentre), "");
}

TEST_F(EditorControlLookupTest, ParameterNameComesFromTheParameter)
{
    EXPECT_EQ(editor->parameterName("depth"), "Depth");
    EXPECT_EQ(editor->parameterName("spaceMode"), "Reverb Mode");
    EXPECT_EQ(editor->parameterName("noSuchParameter"), "");
}

using EditorLifecycleTest = EditorFixture;

TEST_F(EditorLifecycleTest, ClosingTheEditorDetachesFromTheLearnManager)
{
    editor->startMidiLearn();
    ASSERT_TRUE(static_cast<bool>(processor->midiLearnManager.onStateChanged));
    editor.reset();
    EXPECT_FALSE(static_cast<bool>(processor->midiLearnManager.onStateChanged));
    processor->midiLearnManager.stopLearning(); // reaches no editor
}

TEST_F(EditorLifecycleTest, ManyEditorsOneAfterAnotherStartFromTheParameters)
{
    auto& mix = parameter(*processor, ParamID::mix);
    for (const float value : {0.0f, 0.5f, 1.0f})
    {
        editor.reset();
        mix.setValueNotifyingHost(value);
        openEditor();
        EXPECT_EQ(editor->getSkin().frames[static_cast<size_t>(mixControl)], expectedFrame(value));
        EXPECT_EQ(editor->getValueLabel(mixControl).getText(), mix.getCurrentValueAsText());
    }
}

TEST_F(EditorLifecycleTest, SnapshotPaintsTheWholeWindow)
{
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getWidth(), 1152);
    EXPECT_EQ(image.getHeight(), 647);
    // The window is opaque everywhere: the black fill lies under every picture.
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 255);
    EXPECT_EQ(image.getPixelAt(1151, 646).getAlpha(), 255);
}
