#pragma once

#include "editor/LookAndFeels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class PMVorrelAudioProcessor;
class PresetManager;

// The bar near the top of the window: menu, save, preset box, previous and next. Its buttons and
// the box frame are invisible hit areas over the background art; only the preset name shows.
// It owns its editor's PresetManager.
class TaskbarComponent : public juce::Component
{
public:
    enum MenuItem
    {
        LoadPreset = 1,
        ResetToDefault = 2,
        MidiLearn = 3,
        ClearMidiMappings = 4,
        HighQuality = 5 // ticked while the "quality" parameter is High; choosing it switches
    };

    // What a file dialog is asked for; the result is the chosen file, or File() when cancelled.
    struct FileDialogRequest
    {
        juce::String title;
        juce::File startFolder;
        juce::String filePattern;
        int flags = 0;
    };
    using FileDialogResult = std::function<void(const juce::File&)>;
    using FileDialogLauncher = std::function<void(const FileDialogRequest&, FileDialogResult)>;

    // Opens the platform's own dialog asynchronously; the chooser keeps itself alive until done.
    static void launchNativeFileDialog(const FileDialogRequest&, FileDialogResult);

    TaskbarComponent(PMVorrelAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~TaskbarComponent() override;

    void resized() override;

    // The editor's scale (window width / 1920) for the text heights of the look-and-feels.
    void setScale(float scale);

    void showMenu();
    juce::PopupMenu createMenu() const;
    void handleMenuResult(int itemID);

    // The "quality" parameter as the menu shows it, and the switch the menu item makes.
    bool isHighQuality() const;
    void toggleHighQuality();

    void refreshPresetBox();
    void openLoadDialog();
    void openSaveDialog();

    std::function<void()> onMidiLearn;
    std::function<void()> onClearMidiMappings;

    // How the two file dialogs are shown. Replaceable so the dialogs' results can be simulated.
    FileDialogLauncher launchFileDialog = launchNativeFileDialog;

    PresetManager& getPresetManager() noexcept { return *presetManager; }
    juce::TextButton& getMenuButton() noexcept { return menuButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }

private:
    // The bar itself is no stop for a screen reader: its children are read as the window's own.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void presetBoxChanged();

    juce::AudioProcessorValueTreeState& valueTreeState;
    std::unique_ptr<PresetManager> presetManager;

    juce::TextButton menuButton, saveButton;
    juce::ComboBox presetBox;
    juce::TextButton previousButton, nextButton;

    std::unique_ptr<BurgerMenuButtonLookAndFeel> menuLookAndFeel;
    std::unique_ptr<PresetSaveButtonLookAndFeel> saveLookAndFeel;
    std::unique_ptr<PresetDropdownLookAndFeel> dropdownLookAndFeel;
    std::unique_ptr<PresetNavButtonLookAndFeel> navLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TaskbarComponent)
};
