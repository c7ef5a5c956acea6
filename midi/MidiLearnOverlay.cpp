#include "midi/MidiLearnOverlay.h"

namespace
{
constexpr float panelWidthShare = 0.55f;
constexpr int minimumPanelWidth = 360;
constexpr int maximumPanelWidth = 640;
constexpr float panelTopShare = 0.06f;
constexpr float panelHeightShare = 0.18f;
constexpr float minimumPanelHeight = 120.0f;
constexpr float maximumPanelHeight = 200.0f;

constexpr int buttonWidth = 110;
constexpr int buttonHeight = 30;
constexpr int buttonBottomOffset = 44;

constexpr float cornerSize = 10.0f;
constexpr float outlineThickness = 1.5f;
constexpr float textHeightShare = 0.16f;
constexpr float maximumTextHeight = 22.0f;
constexpr int textInsetX = 24;
constexpr int textInsetY = 16;
constexpr int maximumTextLines = 3;

const juce::Colour veilColour = juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xb8));
const juce::Colour panelColour{0xff1c1c1c};
const juce::Colour panelOutlineColour = juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x40));

void styleButton(juce::TextButton& button)
{
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::white);
    button.setColour(juce::TextButton::textColourOffId, juce::Colours::black);
    button.setColour(juce::TextButton::textColourOnId, juce::Colours::black);
    button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

class OverlayAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit OverlayAccessibilityHandler(MidiLearnOverlay& overlayToWrap)
        : AccessibilityHandler(overlayToWrap, juce::AccessibilityRole::group)
        , overlay(overlayToWrap)
    {
    }

    juce::String getTitle() const override { return overlay.getStatusText(); }

private:
    MidiLearnOverlay& overlay;
};
} // namespace

void MidiLearnOverlay::announceToScreenReader(const juce::String& text)
{
    juce::AccessibilityHandler::postAnnouncement(text,
                                                 juce::AccessibilityHandler::AnnouncementPriority::high);
}

MidiLearnOverlay::MidiLearnOverlay(MidiLearnManager& learnManager, ParameterAtPoint atPoint,
                                   ParameterName name, Announcer announcer)
    : manager(learnManager)
    , parameterAtPoint(std::move(atPoint))
    , parameterName(std::move(name))
    , announce(std::move(announcer))
{
    setInterceptsMouseClicks(true, true);
    // The buttons belong to the panel in the accessibility tree, not to the window beneath.
    setFocusContainerType(FocusContainerType::focusContainer);

    for (auto* button : {&okButton, &cancelButton})
    {
        styleButton(*button);
        addAndMakeVisible(*button);
        button->onClick = [this] { manager.stopLearning(); };
    }

    update();
}

void MidiLearnOverlay::update()
{
    const auto state = manager.getLearnState();
    okButton.setVisible(state == LearnState::Mapped);
    cancelButton.setVisible(state == LearnState::AwaitingController ||
                            state == LearnState::AwaitingParameter);
    resized();
    repaint();
    announceStatus();
}

void MidiLearnOverlay::announceStatus()
{
    const auto text = getStatusText();
    if (text == announcedText)
        return;

    announcedText = text;
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::titleChanged);
    if (announce && text.isNotEmpty())
        announce(text);
}

std::unique_ptr<juce::AccessibilityHandler> MidiLearnOverlay::createAccessibilityHandler()
{
    return std::make_unique<OverlayAccessibilityHandler>(*this);
}

juce::String MidiLearnOverlay::getStatusText() const
{
    switch (manager.getLearnState())
    {
        case LearnState::AwaitingController:
            return "Touch a MIDI control to begin";
        case LearnState::AwaitingParameter:
            return "Now touch a control in the plugin";
        case LearnState::Mapped:
        {
            const auto id = manager.getLastMappedParameterID();
            const auto name = parameterName ? parameterName(id) : id;
            return name + " is now mapped to CC " + juce::String(manager.getLearnedController()) + "  (Ch " +
                   juce::String(manager.getLearnedChannel()) + ")";
        }
        case LearnState::Idle:
        default:
            return {};
    }
}

juce::Rectangle<int> MidiLearnOverlay::getPanelBounds() const
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto panelWidth = juce::jlimit(minimumPanelWidth, maximumPanelWidth,
                                         static_cast<int>(static_cast<float>(width) * panelWidthShare));
    const auto panelHeight = static_cast<int>(
        juce::jlimit(minimumPanelHeight, maximumPanelHeight, static_cast<float>(height) * panelHeightShare));
    return {(width - panelWidth) / 2, static_cast<int>(static_cast<float>(height) * panelTopShare),
            panelWidth, panelHeight};
}

void MidiLearnOverlay::resized()
{
    const auto panel = getPanelBounds();
    const juce::Rectangle<int> buttonArea{panel.getX() + panel.getWidth() / 2 - buttonWidth / 2,
                                          panel.getBottom() - buttonBottomOffset, buttonWidth, buttonHeight};
    okButton.setBounds(buttonArea);
    cancelButton.setBounds(buttonArea);
}

void MidiLearnOverlay::paint(juce::Graphics& g)
{
    g.fillAll(veilColour);

    const auto panel = getPanelBounds();
    g.setColour(panelColour);
    g.fillRoundedRectangle(panel.toFloat(), cornerSize);
    g.setColour(panelOutlineColour);
    g.drawRoundedRectangle(panel.toFloat(), cornerSize, outlineThickness);

    g.setColour(juce::Colours::white);
    font.setHeight(juce::jmin(static_cast<float>(panel.getHeight()) * textHeightShare, maximumTextHeight));
    g.setFont(font);

    const auto textArea = panel.reduced(textInsetX, textInsetY).withTrimmedBottom(buttonBottomOffset);
    g.drawFittedText(getStatusText(), textArea, juce::Justification::centred, maximumTextLines);
}

void MidiLearnOverlay::mouseDown(const juce::MouseEvent& event)
{
    if (manager.getLearnState() != LearnState::AwaitingParameter)
        return;

    const auto position = event.getPosition();
    if (getPanelBounds().contains(position) || !parameterAtPoint)
        return;

    const auto id = parameterAtPoint(position);
    if (id.isEmpty())
        return;

    if (manager.getLearnedController() >= 0)
        manager.assignLearnedController(id);
}
