#include "EditorTestSupport.h"

#include "presets/PresetManager.h"

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <typeinfo>
#include <vector>

using editortest::pumpFor;
using editortest::pumpUntil;

// The accessibility tree and the keyboard focus exist only for a window on screen, so these tests
// run under a virtual X server (the screen label); a plain run has no display and skips them.
namespace
{
// JUCE installs its forgiving X error handler only for applications, and Xlib's default one ends
// the process on the first harmless error, so the test program installs one before JUCE starts.
const bool haveDisplay = []
{
    const auto* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    auto* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (xlib == nullptr)
        return false;
    using ErrorHandler = int (*)(void*, void*);
    if (auto* initThreads = reinterpret_cast<int (*)()>(dlsym(xlib, "XInitThreads")))
        initThreads();
    if (auto* setHandler = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(xlib, "XSetErrorHandler")))
        setHandler([](void*, void*) { return 0; });
    return true;
}();

using Role = juce::AccessibilityRole;

juce::String roleName(Role role)
{
    const std::pair<Role, const char*> names[]{
        {Role::button, "button"}, {Role::comboBox, "combo box"}, {Role::slider, "slider"},
        {Role::group, "group"},   {Role::menuItem, "menu item"}, {Role::popupMenu, "popup menu"},
    };
    for (const auto& [r, name] : names)
        if (r == role)
            return name;
    return "role " + juce::String(static_cast<int>(role));
}

// What a screen reader reads for one element: role, title, description and value.
juce::String describe(const juce::AccessibilityHandler& element)
{
    auto text = roleName(element.getRole()) + " \"" + element.getTitle() + "\"";
    if (element.getDescription().isNotEmpty())
        text << ", " << element.getDescription();
    if (const auto* value = element.getValueInterface())
        text << " = \"" << value->getCurrentValueAsString() << "\"";
    return text;
}

void printTree(const juce::AccessibilityHandler& parent, const juce::String& indent, juce::String& out)
{
    for (const auto* child : parent.getChildren())
    {
        out << indent << describe(*child) << "\n";
        printTree(*child, indent + "    ", out);
    }
}

std::vector<juce::String> titlesOf(const std::vector<juce::AccessibilityHandler*>& elements)
{
    std::vector<juce::String> titles;
    for (const auto* element : elements)
        titles.push_back(element->getTitle());
    return titles;
}

// A DAW's window around the plug-in: the host's own transport control holds the keyboard focus
// (so the space bar starts playback), and the editor sits in a plug-in window that comes to the
// front on every click, asking for the keys, as JUCE's plug-in wrappers do.
class HostWindow : public juce::Component
{
public:
    static constexpr int transportHeight = 40;

    explicit HostWindow(juce::Component& editor)
    {
        transport.setWantsKeyboardFocus(true);
        pluginWindow.setBroughtToFrontOnMouseClick(true);
        pluginWindow.setFocusContainerType(FocusContainerType::focusContainer);
        pluginWindow.addAndMakeVisible(editor);
        addAndMakeVisible(transport);
        addAndMakeVisible(pluginWindow);
        transport.setBounds(0, 0, editor.getWidth(), transportHeight);
        pluginWindow.setBounds(0, transportHeight, editor.getWidth(), editor.getHeight());
        setSize(editor.getWidth(), transportHeight + editor.getHeight());
    }

    juce::Component transport, pluginWindow;
};

// What the host learns from the plug-in's parameters, in order.
class HostStandIn : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        char kind; // 'b' gesture begin, 'v' value, 'e' gesture end
        int index;
        bool operator==(const Event&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Event& e)
        {
            return out << e.kind << e.index;
        }
    };

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back({'v', index});
        lastValue = value;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({'b', index});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({'e', index});
    }

    std::vector<Event> events;
    float lastValue = -1.0f;
};

class EditorAccessibility : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveDisplay)
            GTEST_SKIP() << "needs an X display (the screen label runs this suite under Xvfb)";

        processor = std::make_unique<PMVorrelAudioProcessor>();
        editor = std::make_unique<PMVorrelAudioProcessorEditor>(*processor, processor->apvts);
        editor->announceLearnState = [this](const juce::String& text) { announcements.push_back(text); };
        editor->getTaskbar().launchFileDialog =
            [this](const TaskbarComponent::FileDialogRequest& request, TaskbarComponent::FileDialogResult)
        { dialogTitles.push_back(request.title); };
        processor->addListener(&host);

        window = std::make_unique<HostWindow>(*editor);
        window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        window->setVisible(true);
        ASSERT_TRUE(pumpUntil([this] { return editor->isShowing() && root() != nullptr; }));

        // The host is the active application, as when a user works in it: JUCE closes a popup menu
        // within a timer tick while its process is in the background.
        window->toFront(true);
        ASSERT_TRUE(pumpUntil([] { return juce::Process::isForegroundProcess(); }));
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (processor != nullptr)
            processor->removeListener(&host);
        window.reset();
        editor.reset();
        pumpFor(50);
        processor.reset();
    }

    juce::AccessibilityHandler* root() { return window->pluginWindow.getAccessibilityHandler(); }
    std::vector<juce::AccessibilityHandler*> elements() { return root()->getChildren(); }

    juce::AccessibilityHandler& element(const juce::String& title)
    {
        for (auto* e : elements())
            if (e->getTitle() == title)
                return *e;
        throw std::runtime_error(("no element titled " + title).toStdString());
    }

    int controlIndexOf(const juce::AccessibilityHandler& e)
    {
        for (int i = 0; i < numControls; ++i)
            if (&e.getComponent() == &editor->getSlider(i))
                return i;
        return -1;
    }

    juce::String treeText()
    {
        juce::String text;
        printTree(*root(), "  ", text);
        return text;
    }

    // A left click (or several in a row, a double-click) as the mouse delivers it to the window.
    void clickAt(juce::Component& target, juce::Point<int> position, int clicks = 1)
    {
        auto* peer = target.getPeer();
        ASSERT_NE(peer, nullptr);
        const auto inPeer = peer->getComponent().getLocalPoint(&target, position).toFloat();
        for (int i = 0; i < clicks; ++i)
        {
            mouseTime += 50;
            for (const int buttons : {static_cast<int>(juce::ModifierKeys::leftButtonModifier), 0})
                peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer,
                                       juce::ModifierKeys(buttons), juce::MouseInputSource::defaultPressure,
                                       juce::MouseInputSource::defaultOrientation, mouseTime);
        }
        // Far apart in time from whatever click comes next, so no two targets make a double-click.
        mouseTime += 1000;
    }

    std::unique_ptr<PMVorrelAudioProcessor> processor;
    std::unique_ptr<PMVorrelAudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> window;
    HostStandIn host;
    std::vector<juce::String> announcements, dialogTitles;
    juce::int64 mouseTime = juce::Time::currentTimeMillis();
};
} // namespace

TEST_F(EditorAccessibility, TreeReadsEveryControlInThePictureOrder)
{
    std::cout << "Accessibility tree of the plug-in window:\n" << treeText() << std::flush;

    struct Expected
    {
        Role role;
        const char* title;
    };
    const Expected expected[]{
        {Role::button, "Preset menu"},
        {Role::button, "Save preset"},
        {Role::comboBox, "Default"},
        {Role::button, "Previous preset"},
        {Role::button, "Next preset"},
        {Role::slider, "Waves Mode"},
        {Role::slider, "Waves Rate"},
        {Role::slider, "Waves Depth"},
        {Role::slider, "Waves Feedback"},
        {Role::slider, "Waves Spread"},
        {Role::slider, "Depth"},
        {Role::slider, "Reverb Mode"},
        {Role::slider, "Pre-Delay"},
        {Role::slider, "Damp"},
        {Role::slider, "Tone"},
        {Role::slider, "Wet"},
        {Role::slider, "Resonance"},
        {Role::slider, "Slope"},
        {Role::slider, "LFO Shape"},
        {Role::slider, "LFO Rate"},
        {Role::slider, "LFO Depth"},
        {Role::slider, "Input"},
        {Role::slider, "Mix"},
        {Role::slider, "Output"},
    };

    // Nothing else is read: no unnamed parts, no value labels repeating what the controls say.
    const auto all = elements();
    ASSERT_EQ(all.size(), std::size(expected));
    juce::StringArray descriptions;
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto& e = *all[i];
        SCOPED_TRACE(describe(e));
        EXPECT_EQ(e.getRole(), expected[i].role);
        EXPECT_EQ(e.getTitle(), expected[i].title);
        if (e.getRole() != Role::slider)
            continue;

        // Each control says what it does in words of its own, and reads its value as its label.
        const auto control = controlIndexOf(e);
        ASSERT_GE(control, 0);
        EXPECT_TRUE(e.getDescription().isNotEmpty());
        EXPECT_NE(e.getDescription(), e.getTitle());
        EXPECT_FALSE(descriptions.contains(e.getDescription()));
        descriptions.add(e.getDescription());
        ASSERT_NE(e.getValueInterface(), nullptr);
        EXPECT_FALSE(e.getValueInterface()->isReadOnly());
        EXPECT_EQ(e.getValueInterface()->getCurrentValueAsString(), editor->getValueLabel(control).getText());
    }

    // The preset box reads as the current preset, and follows it.
    auto& box = element("Default");
    ASSERT_NE(box.getValueInterface(), nullptr);
    EXPECT_EQ(box.getValueInterface()->getCurrentValueAsString(), "Default");
    editor->getTaskbar().getPresetManager().loadPreset(0);
    editor->getTaskbar().refreshPresetBox();
    const auto first = editor->getTaskbar().getPresetManager().getPresetNames()[0];
    EXPECT_EQ(box.getTitle(), first);
    EXPECT_EQ(box.getValueInterface()->getCurrentValueAsString(), first);
}

// Set through the platform's interface, a control moves its parameter as a drag does: the host
// sees a gesture begin, the new value and the gesture's end, and the value label follows.
TEST_F(EditorAccessibility, EveryControlIsSetThroughItsValueInterfaceAsByADrag)
{
    struct Case
    {
        const char* title;
        double value; // in the control's own units
        const char* text;
    };
    const Case cases[]{
        {"Waves Mode", 3, "Light"},       {"Waves Rate", 2.5, "2.50 Hz"}, {"Waves Depth", 25, "25.0 %"},
        {"Waves Feedback", 60, "60.0 %"}, {"Waves Spread", 10, "10.0 %"}, {"Depth", 42.5, "42.5 %"},
        {"Reverb Mode", 5, "Extra Long"}, {"Pre-Delay", 37.3, "37.3 ms"}, {"Damp", 75, "75.0 %"},
        {"Tone", -12.5, "-12.5 %"},       {"Wet", 80, "80.0 %"},          {"Resonance", 90, "90.0 %"},
        {"Slope", 2, "48 dB/oct"},        {"LFO Shape", 4, "Random"},     {"LFO Rate", 0.5, "0.50 Hz"},
        {"LFO Depth", 20, "20.0 %"},      {"Input", -6, "-6.00 dB"},      {"Mix", 50, "50.0 %"},
        {"Output", 3.5, "3.50 dB"},
    };
    ASSERT_EQ(std::size(cases), static_cast<size_t>(numControls));

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        auto& e = element(c.title);
        auto* value = e.getValueInterface();
        ASSERT_NE(value, nullptr);
        const auto control = controlIndexOf(e);
        ASSERT_GE(control, 0);
        auto* parameter =
            processor->apvts.getParameter(getControlSpecs()[static_cast<size_t>(control)].parameterID);
        ASSERT_NE(parameter, nullptr);
        const auto index = parameter->getParameterIndex();
        const std::vector<HostStandIn::Event> asByADrag{{'b', index}, {'v', index}, {'e', index}};

        // By number (a range-value set) and by text (a value set), each from the default.
        for (const bool byText : {false, true})
        {
            parameter->setValueNotifyingHost(parameter->getDefaultValue());
            ASSERT_NE(parameter->getCurrentValueAsText(), c.text);
            host.events.clear();

            if (byText)
                value->setValueAsString(c.text);
            else
                value->setValue(c.value);

            EXPECT_EQ(host.events, asByADrag) << (byText ? "by text" : "by number");
            EXPECT_EQ(host.lastValue, parameter->getValue());
            EXPECT_EQ(parameter->getCurrentValueAsText(), c.text);
            EXPECT_EQ(value->getCurrentValueAsString(), c.text);
            EXPECT_TRUE(pumpUntil([&] { return editor->getValueLabel(control).getText() == c.text; }));
        }
    }
}

TEST_F(EditorAccessibility, SteppedControlsStepThroughTheirChoicesByName)
{
    for (const auto* title : {"Waves Mode", "Slope", "LFO Shape", "Reverb Mode"})
    {
        SCOPED_TRACE(title);
        auto& e = element(title);
        auto* value = e.getValueInterface();
        ASSERT_NE(value, nullptr);
        const auto* choice = dynamic_cast<juce::AudioParameterChoice*>(processor->apvts.getParameter(
            getControlSpecs()[static_cast<size_t>(controlIndexOf(e))].parameterID));
        ASSERT_NE(choice, nullptr);

        const auto range = value->getRange();
        ASSERT_TRUE(range.isValid());
        EXPECT_EQ(range.getMinimumValue(), 0.0);
        EXPECT_EQ(range.getMaximumValue(), choice->choices.size() - 1.0);

        // One step up at a time from the first choice, as a screen reader's increment does.
        juce::StringArray read;
        value->setValue(range.getMinimumValue());
        read.add(value->getCurrentValueAsString());
        while (value->getCurrentValue() < range.getMaximumValue() && read.size() <= choice->choices.size())
        {
            value->setValue(value->getCurrentValue() + range.getInterval());
            read.add(value->getCurrentValueAsString());
        }
        EXPECT_EQ(read, choice->choices);
    }
}

TEST_F(EditorAccessibility, PresetBarButtonsPressThroughTheirHandlers)
{
    auto& presets = editor->getTaskbar().getPresetManager();
    const auto first = presets.getPresetNames()[0];
    const auto press = [this](const juce::String& title)
    { return element(title).getActions().invoke(juce::AccessibilityActionType::press); };
    const auto boxText = [this] { return editor->getTaskbar().getPresetBox().getText(); };

    ASSERT_TRUE(press("Next preset"));
    EXPECT_TRUE(pumpUntil([&] { return boxText() == first; }));
    ASSERT_TRUE(press("Previous preset"));
    EXPECT_TRUE(pumpUntil([&] { return boxText() == "Default"; }));

    ASSERT_TRUE(press("Save preset"));
    EXPECT_TRUE(pumpUntil([this] { return dialogTitles == std::vector<juce::String>{"Save Preset"}; }));

    // The menu opens as JUCE's popup, whose items a screen reader walks.
    auto& desktop = juce::Desktop::getInstance();
    const auto windowsBefore = desktop.getNumComponents();
    ASSERT_TRUE(press("Preset menu"));
    ASSERT_TRUE(pumpUntil([&] { return desktop.getNumComponents() > windowsBefore; }));
    auto* menu = desktop.getComponent(desktop.getNumComponents() - 1)->getAccessibilityHandler();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getRole(), Role::popupMenu);
    EXPECT_EQ(titlesOf(menu->getChildren()),
              (std::vector<juce::String>{"Load Preset...", "Reset to Default", "MIDI Learn...",
                                         "Clear All MIDI Mappings", "High quality"}));
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(pumpUntil([&] { return desktop.getNumComponents() == windowsBefore; }));

    // "High quality" reads as a checked item while the quality is High.
    editor->getTaskbar().handleMenuResult(TaskbarComponent::HighQuality);
    ASSERT_TRUE(press("Preset menu"));
    ASSERT_TRUE(pumpUntil([&] { return desktop.getNumComponents() > windowsBefore; }));
    auto* ticked = desktop.getComponent(desktop.getNumComponents() - 1)->getAccessibilityHandler();
    ASSERT_NE(ticked, nullptr);
    const auto entries = ticked->getChildren();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back()->getTitle(), "High quality");
    EXPECT_TRUE(entries.back()->getCurrentState().isCheckable());
    EXPECT_TRUE(entries.back()->getCurrentState().isChecked());
    EXPECT_FALSE(entries.front()->getCurrentState().isChecked());
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(pumpUntil([&] { return desktop.getNumComponents() == windowsBefore; }));

    // So does the preset list, starting with the first factory preset.
    ASSERT_TRUE(press("Default"));
    ASSERT_TRUE(pumpUntil([&] { return desktop.getNumComponents() > windowsBefore; }));
    auto* list = desktop.getComponent(desktop.getNumComponents() - 1)->getAccessibilityHandler();
    ASSERT_NE(list, nullptr);
    const auto items = list->getChildren();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front()->getRole(), Role::menuItem);
    EXPECT_EQ(items.front()->getTitle(), first);
}

TEST_F(EditorAccessibility, LearnOverlayReadsAndAnnouncesEachStep)
{
    editor->getTaskbar().handleMenuResult(TaskbarComponent::MidiLearn);
    ASSERT_NE(editor->getMidiLearnOverlay(), nullptr);

    // The panel is read first, with only the button that can be pressed now.
    const auto expectPanel = [this](const juce::String& text, const juce::String& button)
    {
        const auto all = elements();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front()->getRole(), Role::group);
        EXPECT_EQ(all.front()->getTitle(), text);
        const auto buttons = all.front()->getChildren();
        ASSERT_EQ(buttons.size(), 1u);
        EXPECT_EQ(buttons.front()->getRole(), Role::button);
        EXPECT_EQ(buttons.front()->getTitle(), button);
    };
    std::cout << "While MIDI learn waits for a controller:\n" << treeText() << std::flush;
    expectPanel("Touch a MIDI control to begin", "Cancel");

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 100), 0);
    processor->midiLearnManager.processMidi(midi);
    ASSERT_TRUE(pumpUntil(
        [this] { return processor->midiLearnManager.getLearnState() == LearnState::AwaitingParameter; }));
    expectPanel("Now touch a control in the plugin", "Cancel");

    // The mouse still makes the mapping, through the overlay, on the control beneath.
    clickAt(*editor, editor->getSlider(5).getBounds().getCentre());
    ASSERT_EQ(processor->midiLearnManager.getLearnState(), LearnState::Mapped);
    expectPanel("Depth is now mapped to CC 74  (Ch 1)", "OK");

    EXPECT_EQ(announcements,
              (std::vector<juce::String>{"Touch a MIDI control to begin", "Now touch a control in the plugin",
                                         "Depth is now mapped to CC 74  (Ch 1)"}));

    ASSERT_TRUE(
        elements().front()->getChildren().front()->getActions().invoke(juce::AccessibilityActionType::press));
    ASSERT_TRUE(pumpUntil([this] { return editor->getMidiLearnOverlay() == nullptr; }));
    EXPECT_EQ(elements().front()->getTitle(), "Preset menu");
}

// A click on any part of the window, the plug-in window coming to the front with it, leaves the
// keys with the host; only a double-click on a value label, to type a value, takes them.
TEST_F(EditorAccessibility, AClickLeavesTheKeyboardFocusWithTheHost)
{
    auto& transport = window->transport;
    const auto giveTheHostTheKeys = [&]
    {
        return pumpUntil(
            [&]
            {
                transport.grabKeyboardFocus();
                return transport.hasKeyboardFocus(false);
            });
    };
    ASSERT_TRUE(giveTheHostTheKeys());

    struct Target
    {
        juce::String name;
        juce::Component* component;
    };
    auto& taskbar = editor->getTaskbar();
    std::vector<Target> targets{{"menu button", &taskbar.getMenuButton()},
                                {"save button", &taskbar.getSaveButton()},
                                {"preset box", &taskbar.getPresetBox()},
                                {"previous button", &taskbar.getPreviousButton()},
                                {"next button", &taskbar.getNextButton()}};
    for (int i = 0; i < numControls; ++i)
    {
        targets.push_back({"control " + juce::String(i), &editor->getSlider(i)});
        targets.push_back({"value label " + juce::String(i), &editor->getValueLabel(i)});
    }

    for (const auto& target : targets)
    {
        SCOPED_TRACE(target.name);
        clickAt(*target.component, target.component->getLocalBounds().getCentre());
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_EQ(focused, &transport)
            << "the keys went to " << (focused != nullptr ? typeid(*focused).name() : "nothing");

        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor(20);
        ASSERT_TRUE(giveTheHostTheKeys());
    }
    // The window's background, away from every control.
    clickAt(*editor, {4, 4});
    EXPECT_TRUE(transport.hasKeyboardFocus(false));

    // Typing a value is the one way in, and it shows that a click that takes the keys is seen.
    auto& label = editor->getValueLabel(17);
    clickAt(label, label.getLocalBounds().getCentre(), 2);
    ASSERT_NE(label.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE(label.getCurrentTextEditor()->hasKeyboardFocus(false));
    EXPECT_FALSE(transport.hasKeyboardFocus(false));
    label.hideEditor(true);
}
