#pragma once

#include "midi/MidiLearnManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Covers the whole editor while MIDI learn runs: a dark veil with a message panel that says what
// to do next, and the one place where a click on a control becomes a mapping. Its bounds are
// always the editor's full area, so its coordinates are the editor's.
class MidiLearnOverlay : public juce::Component
{
public:
    // The parameter ID of the control under a point, or empty text.
    using ParameterAtPoint = std::function<juce::String(juce::Point<int>)>;
    // The name to show for a parameter ID; may be empty.
    using ParameterName = std::function<juce::String(const juce::String&)>;
    // Speaks a new panel text to the user.
    using Announcer = std::function<void(const juce::String&)>;

    // Asks the platform's accessibility service to speak the text while a screen reader is active.
    static void announceToScreenReader(const juce::String& text);

    MidiLearnOverlay(MidiLearnManager&, ParameterAtPoint, ParameterName, Announcer = announceToScreenReader);

    // Shows the button and text for the manager's current learn state.
    void update();

    juce::String getStatusText() const;
    juce::Rectangle<int> getPanelBounds() const;

    void setFont(const juce::Font& newFont) { font = newFont; }
    const juce::Font& getFont() const noexcept { return font; }

    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

private:
    // Read as a group titled with the panel text, holding the visible button.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void announceStatus();

    MidiLearnManager& manager;
    ParameterAtPoint parameterAtPoint;
    ParameterName parameterName;
    Announcer announce;
    juce::String announcedText;
    juce::TextButton okButton{"OK"}, cancelButton{"Cancel"};
    juce::Font font{18.0f, juce::Font::plain};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiLearnOverlay)
};
