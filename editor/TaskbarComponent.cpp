#include "editor/TaskbarComponent.h"

#include "plugin/PluginProcessor.h"
#include "presets/PresetManager.h"

namespace
{
// The bar's own design space; every child spans its full height.
constexpr float barDesignWidth = 524.4f;
constexpr float barDesignHeight = 43.7f;

struct ChildPlace
{
    float x, width;
};
constexpr ChildPlace menuPlace{0.0f, 45.6f};
constexpr ChildPlace savePlace{45.7f, 36.0f};
constexpr ChildPlace presetBoxPlace{81.7f, 361.8f};
constexpr ChildPlace previousPlace{443.4f, 41.3f};
constexpr ChildPlace nextPlace{484.8f, 39.6f};
} // namespace

void TaskbarComponent::launchNativeFileDialog(const FileDialogRequest& request, FileDialogResult onResult)
{
    auto chooser =
        std::make_shared<juce::FileChooser>(request.title, request.startFolder, request.filePattern, true);
    // The callback holds a share of its chooser; JUCE releases the callback once it has run.
    chooser->launchAsync(request.flags, [chooser, onResult = std::move(onResult)](const juce::FileChooser& fc)
                         { onResult(fc.getResult()); });
}

TaskbarComponent::TaskbarComponent(PMVorrelAudioProcessor& processor,
                                   juce::AudioProcessorValueTreeState& state)
    : valueTreeState(state)
{
    presetManager = std::make_unique<PresetManager>(processor);
    presetManager->restoreCurrentPreset(presetManager->readStoredPresetIndex());

    menuLookAndFeel = std::make_unique<BurgerMenuButtonLookAndFeel>();
    saveLookAndFeel = std::make_unique<PresetSaveButtonLookAndFeel>();
    dropdownLookAndFeel = std::make_unique<PresetDropdownLookAndFeel>();
    navLookAndFeel = std::make_unique<PresetNavButtonLookAndFeel>();

    menuButton.setLookAndFeel(menuLookAndFeel.get());
    saveButton.setLookAndFeel(saveLookAndFeel.get());
    presetBox.setLookAndFeel(dropdownLookAndFeel.get());
    previousButton.setLookAndFeel(navLookAndFeel.get());
    nextButton.setLookAndFeel(navLookAndFeel.get());

    for (auto* child :
         {static_cast<juce::Component*>(&menuButton), static_cast<juce::Component*>(&saveButton),
          static_cast<juce::Component*>(&presetBox), static_cast<juce::Component*>(&previousButton),
          static_cast<juce::Component*>(&nextButton)})
    {
        child->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        // The keys stay the host's: a click, or the plug-in window coming to the front, must not
        // find a child that takes them (the space bar would press it instead of starting playback).
        child->setWantsKeyboardFocus(false);
    }

    // The buttons show no text over the art, so screen readers get their names here; the box
    // reads as the current preset's name.
    menuButton.setTitle("Preset menu");
    saveButton.setTitle("Save preset");
    previousButton.setTitle("Previous preset");
    nextButton.setTitle("Next preset");
    presetBox.setDescription("Preset");

    menuButton.onClick = [this] { showMenu(); };
    saveButton.onClick = [this] { openSaveDialog(); };
    presetBox.onChange = [this] { presetBoxChanged(); };
    previousButton.onClick = [this]
    {
        presetManager->previousPreset();
        refreshPresetBox();
    };
    nextButton.onClick = [this]
    {
        presetManager->nextPreset();
        refreshPresetBox();
    };

    addAndMakeVisible(menuButton);
    addAndMakeVisible(saveButton);
    addAndMakeVisible(presetBox);
    addAndMakeVisible(previousButton);
    addAndMakeVisible(nextButton);

    refreshPresetBox();
}

TaskbarComponent::~TaskbarComponent()
{
    menuButton.setLookAndFeel(nullptr);
    saveButton.setLookAndFeel(nullptr);
    presetBox.setLookAndFeel(nullptr);
    previousButton.setLookAndFeel(nullptr);
    nextButton.setLookAndFeel(nullptr);
}

std::unique_ptr<juce::AccessibilityHandler> TaskbarComponent::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

void TaskbarComponent::resized()
{
    const auto horizontal = static_cast<float>(getWidth()) / barDesignWidth;
    const auto vertical = static_cast<float>(getHeight()) / barDesignHeight;
    const auto height = juce::roundToInt(barDesignHeight * vertical);

    const auto place = [&](juce::Component& child, ChildPlace p) {
        child.setBounds(juce::roundToInt(p.x * horizontal), 0, juce::roundToInt(p.width * horizontal),
                        height);
    };

    place(menuButton, menuPlace);
    place(saveButton, savePlace);
    place(presetBox, presetBoxPlace);
    place(previousButton, previousPlace);
    place(nextButton, nextPlace);
}

void TaskbarComponent::setScale(float scale)
{
    menuLookAndFeel->setScale(scale);
    saveLookAndFeel->setScale(scale);
    dropdownLookAndFeel->setScale(scale);

    auto& desktop = juce::Desktop::getInstance();
    if (desktop.getNumComponents() > 0)
        if (auto* topLevel = desktop.getComponent(0))
            topLevel->repaint();

    navLookAndFeel->setScale(scale);
}

juce::PopupMenu TaskbarComponent::createMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(LoadPreset, "Load Preset...");
    menu.addItem(ResetToDefault, "Reset to Default");
    menu.addSeparator();
    menu.addItem(MidiLearn, "MIDI Learn...");
    menu.addItem(ClearMidiMappings, "Clear All MIDI Mappings");
    menu.addSeparator();
    menu.addItem(HighQuality, "High quality", true, isHighQuality());
    return menu;
}

bool TaskbarComponent::isHighQuality() const
{
    const auto* quality = valueTreeState.getParameter(ParamID::quality);
    return quality != nullptr && quality->getValue() >= 0.5f;
}

void TaskbarComponent::toggleHighQuality()
{
    if (auto* quality = valueTreeState.getParameter(ParamID::quality))
    {
        quality->beginChangeGesture();
        quality->setValueNotifyingHost(isHighQuality() ? 0.0f : 1.0f);
        quality->endChangeGesture();
    }
}

void TaskbarComponent::showMenu()
{
    auto menu = createMenu();
    menu.setLookAndFeel(menuLookAndFeel.get());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&menuButton),
                       [safeThis = juce::Component::SafePointer<TaskbarComponent>(this)](int result)
                       {
                           if (safeThis != nullptr)
                               safeThis->handleMenuResult(result);
                       });
}

void TaskbarComponent::handleMenuResult(int itemID)
{
    switch (itemID)
    {
        case LoadPreset:
            openLoadDialog();
            break;
        case ResetToDefault:
            presetManager->resetToDefault();
            refreshPresetBox();
            break;
        case MidiLearn:
            if (onMidiLearn)
                onMidiLearn();
            break;
        case ClearMidiMappings:
            if (onClearMidiMappings)
                onClearMidiMappings();
            break;
        case HighQuality:
            toggleHighQuality();
            break;
        default:
            break;
    }
}

void TaskbarComponent::refreshPresetBox()
{
    if (presetManager == nullptr)
        return;

    presetBox.clear(juce::dontSendNotification);

    int position = 0;
    for (const auto& name : presetManager->getPresetNames())
    {
        if (name.isNotEmpty())
            presetBox.addItem(name, position + 1);
        ++position;
    }

    const auto index = presetManager->getCurrentPresetIndex();
    if (index < 0)
        presetBox.setText(presetManager->getCurrentPresetName(), juce::dontSendNotification);
    else
        presetBox.setSelectedId(presetBox.getItemId(index), juce::dontSendNotification);
}

void TaskbarComponent::presetBoxChanged()
{
    const auto position = presetBox.getSelectedItemIndex();
    if (position < 0)
        return;

    presetManager->loadPreset(position);
    refreshPresetBox();
}

void TaskbarComponent::openSaveDialog()
{
    const FileDialogRequest request{
        "Save Preset", presetManager->getPresetFolder(), "*" + presetManager->getPresetFileExtension(),
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles};

    launchFileDialog(
        request,
        [safeThis = juce::Component::SafePointer<TaskbarComponent>(this)](const juce::File& result)
        {
            if (safeThis == nullptr || result == juce::File())
                return;
            safeThis->presetManager->savePresetToFile(result);
            safeThis->refreshPresetBox();
        });
}

void TaskbarComponent::openLoadDialog()
{
    const FileDialogRequest request{
        "Load Preset", presetManager->getPresetFolder(), "*" + presetManager->getPresetFileExtension(),
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles};

    launchFileDialog(
        request,
        [safeThis = juce::Component::SafePointer<TaskbarComponent>(this)](const juce::File& result)
        {
            if (safeThis == nullptr || result == juce::File() || !result.existsAsFile())
                return;
            safeThis->presetManager->loadPresetFromFile(result);
            safeThis->refreshPresetBox();
        });
}
