/*
 * Works the editor's taskbar through its menu results, button callbacks, preset box and file
 * dialogs, then looks at the preset manager, the parameters, the box and the files on disk.
 * SimulatedDialog takes the place of the function that launches a file dialog, records what was
 * asked for and hands back the file a test has chosen. The fixture attaches it once the editor
 * exists. Closing and reopening the editor makes a new taskbar, so a test that needs dialogs after
 * that must attach it again.
 */
#include "EditorTestSupport.h"

#include "presets/PresetManager.h"

#include <filesystem>
#include <set>
#include <string>

using editortest::EditorFixture;
using editortest::parameter;
using editortest::plainValue;

namespace
{
// Unless answerLater is set, the result is delivered inside the launch call itself, so answer must
// be set before the action that opens the dialog.
struct SimulatedDialog
{
    // The file the "user" picks; File() stands for a cancelled dialog.
    juce::File answer;
    // Lets a test tell a dialog that was opened and changed nothing from one that was not opened.
    int launches = 0;
    TaskbarComponent::FileDialogRequest lastRequest;
    // Filled only when answerLater is set; the test then calls it when it wants the dialog to
    // finish.
    TaskbarComponent::FileDialogResult pending;
    bool answerLater = false;

    void attachTo(TaskbarComponent& taskbar)
    {
        // The lambda keeps a pointer to this object, which therefore must not move or go away
        // while the taskbar can still launch a dialog.
        taskbar.launchFileDialog = [this](const TaskbarComponent::FileDialogRequest& request,
                                          TaskbarComponent::FileDialogResult onResult)
        {
            ++launches;
            lastRequest = request;
            if (answerLater)
                pending = std::move(onResult);
            else
                onResult(answer);
        };
    }
};

class TaskbarTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the taskbar reached on the next line belongs to the
        // editor.
        EditorFixture::SetUp();
        dialog.attachTo(taskbar());
    }

    // Looked up through the editor on each call, so it also finds the taskbar of a reopened
    // editor. References taken from it end with the editor, and it must not be called while the
    // editor is closed.
    TaskbarComponent& taskbar() { return editor->getTaskbar(); }
    PresetManager& presets() { return taskbar().getPresetManager(); }
    juce::ComboBox& box() { return taskbar().getPresetBox(); }

    void TearDown() override
    {
        EditorFixture::TearDown();
        userFolder.deleteRecursively();
    }

    SimulatedDialog dialog;
    // Only a name at this point; tests that save files create the folder themselves. The random
    // part keeps test runs from sharing one.
    juce::File userFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getChildFile("vorrel-taskbar-test-" + juce::Uuid().toString());
};
} // namespace

TEST_F(TaskbarTest, ChildrenFillTheBarInOrderAtInitialSize)
{
    // The spans below hold for this size only, so another size stops the test here.
    ASSERT_EQ(taskbar().getWidth(), 248);
    ASSERT_EQ(taskbar().getHeight(), 22);

    // Ranges run up to but not including their end: {22, 39} is x 22 and width 17. Next starts at
    // 229 while previous ends at 230, so the two share one pixel column, and next ends at the
    // bar's full width of 248.
    const std::pair<juce::Component*, juce::Range<int>> expected[]{
        {&taskbar().getMenuButton(), {0, 22}},
        {&taskbar().getSaveButton(), {22, 39}},
        {&box(), {39, 210}},
        {&taskbar().getPreviousButton(), {210, 230}},
        {&taskbar().getNextButton(), {229, 248}},
    };
    for (const auto& [child, span] : expected)
    {
        EXPECT_EQ(child->getX(), span.getStart());
        EXPECT_EQ(child->getWidth(), span.getLength());
        EXPECT_EQ(child->getY(), 0);
        EXPECT_EQ(child->getHeight(), 22);
        EXPECT_TRUE(child->isVisible());
    }
}

TEST_F(TaskbarTest, MenuHasFiveItemsInThreeGroups)
{
    struct Entry
    {
        int id;
        juce::String text;
        bool separator;
    };
    std::vector<Entry> entries;
    const auto menu = taskbar().createMenu();
    // The iterator returns separators as items too, so they are counted and also checked for being
    // enabled and unticked.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back({item.itemID, item.text, item.isSeparator});
        EXPECT_TRUE(item.isEnabled);
        EXPECT_FALSE(item.isTicked);
    }

    // Five items and two separators. The lines below index up to 6, hence an ASSERT.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].id, TaskbarComponent::LoadPreset);
    EXPECT_EQ(entries[0].text, "Load Preset...");
    EXPECT_EQ(entries[1].id, TaskbarComponent::ResetToDefault);
    EXPECT_EQ(entries[1].text, "Reset to Default");
    EXPECT_TRUE(entries[2].separator);
    EXPECT_EQ(entries[3].id, TaskbarComponent::MidiLearn);
    EXPECT_EQ(entries[3].text, "MIDI Learn...");
    EXPECT_EQ(entries[4].id, TaskbarComponent::ClearMidiMappings);
    EXPECT_EQ(entries[4].text, "Clear All MIDI Mappings");
    EXPECT_TRUE(entries[5].separator);
    EXPECT_EQ(entries[6].id, TaskbarComponent::HighQuality);
    EXPECT_EQ(entries[6].text, "High quality");
}

// The item is ticked while the parameter is High, whoever set it, and switches it both ways as one
// gesture a host can record; a preset or "Reset to Default" leaves it alone.
TEST_F(TaskbarTest, HighQualityItemFollowsAndSwitchesTheQuality)
{
    // Builds a new menu on each call, so the tick shows the parameter as it is now. A missing item
    // fails the test as well as returning false, or it would pass for an unticked one.
    const auto ticked = [this]
    {
        const auto menu = taskbar().createMenu(); // the iterator holds on to it
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().itemID == TaskbarComponent::HighQuality)
                return it.getItem().isTicked;
        ADD_FAILURE() << "no High quality item";
        return false;
    };
    auto& quality = parameter(*processor, ParamID::quality);
    EXPECT_FALSE(ticked());

    taskbar().handleMenuResult(TaskbarComponent::HighQuality);
    EXPECT_FLOAT_EQ(plainValue(*processor, ParamID::quality), 1.0f);
    EXPECT_TRUE(ticked());

    // The quality is on at this point, so a preset or a reset that touched it would show as a
    // change from 1.
    presets().loadPreset(3);
    taskbar().handleMenuResult(TaskbarComponent::ResetToDefault);
    EXPECT_FLOAT_EQ(plainValue(*processor, ParamID::quality), 1.0f);

    // Changed past the taskbar this time, as a host would do it; the tick has to follow. Switched
    // on again the same way, the item must then turn it off.
    quality.setValueNotifyingHost(0.0f);
    EXPECT_FALSE(ticked());
    quality.setValueNotifyingHost(1.0f);
    taskbar().handleMenuResult(TaskbarComponent::HighQuality);
    EXPECT_FLOAT_EQ(plainValue(*processor, ParamID::quality), 0.0f);
}

TEST_F(TaskbarTest, ResetToDefaultShowsDefaultAndRestoresParameters)
{
    ASSERT_GT(presets().getNumPresets(), 3);
    // The synchronous notification runs the box's change handler before the call returns, so the
    // manager can be checked on the next line without a message loop.
    box().setSelectedItemIndex(3, juce::sendNotificationSync);
    ASSERT_EQ(presets().getCurrentPresetIndex(), 3);
    // Moves the mix away from its default of 100, so that the value checked at the end can only
    // come from the reset.
    parameter(*processor, ParamID::mix).setValueNotifyingHost(0.0f);

    taskbar().handleMenuResult(TaskbarComponent::ResetToDefault);

    EXPECT_EQ(box().getText(), "Default");
    // "Default" is text shown in the box and not one of its items, so nothing is selected.
    EXPECT_EQ(box().getSelectedItemIndex(), -1);
    EXPECT_EQ(presets().getCurrentPresetIndex(), -1);
    EXPECT_FLOAT_EQ(plainValue(*processor, ParamID::mix), 100.0f);
}

TEST_F(TaskbarTest, ClearMappingsAndDismissedMenu)
{
    // JUCE reports 0 for a menu closed without a choice. It must neither open the overlay nor
    // launch a dialog.
    taskbar().handleMenuResult(0);
    EXPECT_EQ(editor->getMidiLearnOverlay(), nullptr);
    EXPECT_EQ(dialog.launches, 0);

    taskbar().handleMenuResult(TaskbarComponent::ClearMidiMappings);
    // After clearing, the node must still be there with no children; a node that is absent would
    // come back as an invalid tree.
    const auto mappings = processor->apvts.state.getChildWithName("MIDI_MAPPINGS");
    ASSERT_TRUE(mappings.isValid());
    EXPECT_EQ(mappings.getNumChildren(), 0);

    taskbar().onMidiLearn = nullptr;
    taskbar().handleMenuResult(TaskbarComponent::MidiLearn); // an unset callback does nothing
    EXPECT_EQ(editor->getMidiLearnOverlay(), nullptr);
}

TEST_F(TaskbarTest, BoxListsTheFactoryPresetsAndFollowsTheManager)
{
    const auto names = presets().getPresetNames();
    ASSERT_EQ(box().getNumItems(), static_cast<int>(names.size()));
    EXPECT_EQ(box().getItemText(0), names[0]);
    // Item ids are the index plus one, as a ComboBox uses id 0 for nothing selected.
    EXPECT_EQ(box().getItemId(0), 1);
    EXPECT_EQ(box().getText(), "Default");

    // The choice travels from the box to the manager, and the box must still show the same item
    // afterwards.
    box().setSelectedItemIndex(4, juce::sendNotificationSync);
    EXPECT_EQ(presets().getCurrentPresetIndex(), 4);
    EXPECT_EQ(box().getSelectedItemIndex(), 4);
    EXPECT_EQ(box().getText(), names[4]);
}

// Going forward, "Default" lies between the last preset and the first. Going back, the walk ends
// there: previous on the first preset reaches it and a further previous stays.
TEST_F(TaskbarTest, PreviousAndNextWalkTheRing)
{
    auto& previous = taskbar().getPreviousButton();
    auto& next = taskbar().getNextButton();
    const auto count = presets().getNumPresets();
    // The walk goes as far as index 1, so it needs at least two presets.
    ASSERT_GT(count, 1);

    // Calling onClick directly runs the handler at once, whereas triggerClick() would post a
    // message.
    previous.onClick(); // previous on "Default" stays there
    EXPECT_EQ(box().getText(), "Default");

    next.onClick();
    EXPECT_EQ(box().getSelectedItemIndex(), 0);
    next.onClick();
    EXPECT_EQ(box().getSelectedItemIndex(), 1);
    previous.onClick();
    EXPECT_EQ(box().getSelectedItemIndex(), 0);
    previous.onClick(); // previous on the first goes to "Default"
    EXPECT_EQ(box().getText(), "Default");
    EXPECT_EQ(box().getSelectedItemIndex(), -1);

    // Jumps to the end instead of stepping through the whole list.
    box().setSelectedItemIndex(count - 1, juce::sendNotificationSync);
    next.onClick(); // next on the last goes to "Default"
    EXPECT_EQ(box().getText(), "Default");
    next.onClick();
    EXPECT_EQ(box().getSelectedItemIndex(), 0);
}

TEST_F(TaskbarTest, SaveAndLoadUserPresetsThroughTheDialogs)
{
    ASSERT_TRUE(userFolder.createDirectory());
    auto& mix = parameter(*processor, ParamID::mix);
    // The setter takes a value from 0 to 1, so the plain 33 is converted first. It differs from
    // the default of 100, which makes the saved value easy to tell apart.
    mix.setValueNotifyingHost(mix.convertTo0to1(33.0f));

    dialog.answer = userFolder.getChildFile("My Sound.vrln");
    taskbar().getSaveButton().onClick();

    EXPECT_EQ(dialog.lastRequest.title, "Save Preset");
    EXPECT_EQ(dialog.lastRequest.filePattern, "*.vrln");
    EXPECT_EQ(dialog.lastRequest.flags,
              juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles);
    ASSERT_TRUE(dialog.answer.existsAsFile());
    // The box shows the file name without its extension. No item is selected, as the name matches
    // none of the factory presets.
    EXPECT_EQ(box().getText(), "My Sound");
    EXPECT_EQ(box().getSelectedItemIndex(), -1);

    // Puts the mix back to 100, so the 33 expected after loading must have come from the file.
    taskbar().handleMenuResult(TaskbarComponent::ResetToDefault);
    ASSERT_FLOAT_EQ(plainValue(*processor, ParamID::mix), 100.0f);

    // The dialog's answer is still the file just saved, so this reads it back.
    taskbar().handleMenuResult(TaskbarComponent::LoadPreset);
    EXPECT_EQ(dialog.lastRequest.title, "Load Preset");
    EXPECT_EQ(dialog.lastRequest.filePattern, "*.vrln");
    EXPECT_EQ(dialog.lastRequest.flags,
              juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    // The dialog opens where the last user file was saved.
    EXPECT_EQ(dialog.lastRequest.startFolder, userFolder);
    EXPECT_FLOAT_EQ(plainValue(*processor, ParamID::mix), 33.0f);
    EXPECT_EQ(box().getText(), "My Sound");
}

// A dialog hands back a full path; nothing in its name is interpreted: no "~" or "$" expansion, no
// shell, and quotes, semicolons or a line break are characters of the name. The files land in the
// chosen folder and nowhere else, not even their temporaries.
TEST_F(TaskbarTest, DialogFileNamesAreOnlyOpenedNeverInterpreted)
{
    ASSERT_TRUE(userFolder.createDirectory());
    // A sibling of the user folder, so that stray files are not mixed with the expected ones.
    // TearDown does not remove it; the struct below does.
    const auto elsewhere = userFolder.getSiblingFile(userFolder.getFileName() + "-cwd");
    ASSERT_TRUE(elsewhere.createDirectory());
    // Where a path read as relative would land; the previous one comes back whatever happens.
    struct WorkingFolder
    {
        // Read when the struct is built, before the working directory is changed below.
        juce::File previous = juce::File::getCurrentWorkingDirectory(), scratch;
        // Runs even when an ASSERT leaves the test early. The working directory is put back first,
        // so that the process is not left standing in a deleted folder.
        ~WorkingFolder()
        {
            previous.setAsCurrentWorkingDirectory();
            scratch.deleteRecursively();
        }
    } workingFolder{.scratch = elsewhere};
    ASSERT_TRUE(elsewhere.setAsCurrentWorkingDirectory());
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto entries = [](const juce::File& folder)
    {
        std::set<std::string> names;
        // Hidden files are listed as well, so a temporary whose name starts with a dot would be
        // noticed.
        for (const auto& entry : std::filesystem::directory_iterator(folder.getFullPathName().toStdString()))
            names.insert(entry.path().filename().string());
        return names;
    };
    const auto homeBefore = entries(home);

    // Built by hand, as a dialog returns it: JUCE's getChildFile would itself read a leading "~".
    const auto chosen = [this](const char* name)
    { return juce::File(userFolder.getFullPathName() + "/" + name); };
    // The two names typed without an extension get .vrln added; the others already end in it and
    // must be written exactly as typed.
    const struct
    {
        const char* name;    // as typed in the dialog
        const char* written; // the file that must appear in the chosen folder
    } cases[]{
        {"~mine", "~mine.vrln"},
        {"~", "~.vrln"},
        {"~root.vrln", "~root.vrln"},
        {"$HOME.vrln", "$HOME.vrln"},
        {"${HOME}; rm -rf ~ &.vrln", "${HOME}; rm -rf ~ &.vrln"},
        {"$(touch pwned) `touch pwned`.vrln", "$(touch pwned) `touch pwned`.vrln"},
        {"it's \"quoted\".vrln", "it's \"quoted\".vrln"},
        {"two\nlines.vrln", "two\nlines.vrln"},
        {"*?[a].vrln", "*?[a].vrln"},
        {"back\\slash %s%n.vrln", "back\\slash %s%n.vrln"},
        {"-rf.vrln", "-rf.vrln"},
    };

    auto& mix = parameter(*processor, ParamID::mix);
    std::set<std::string> expected;
    // Each file gets its own mix, from 10 in steps of 5 up to 60 for the eleventh. None equals the
    // default of 100, so loading a wrong file, or none, shows in the value.
    float value = 10.0f;
    for (const auto& c : cases)
    {
        mix.setValueNotifyingHost(mix.convertTo0to1(value));
        dialog.answer = chosen(c.name);
        taskbar().openSaveDialog();
        const juce::String shown = juce::File(chosen(c.written)).getFileNameWithoutExtension();
        // Checked through the standard library, so that the test does not rely on JUCE's reading
        // of the path it is testing.
        EXPECT_TRUE(std::filesystem::is_regular_file(chosen(c.written).getFullPathName().toStdString()))
            << c.name;
        EXPECT_EQ(box().getText(), shown) << c.name;
        expected.insert(c.written);

        taskbar().handleMenuResult(TaskbarComponent::ResetToDefault);
        ASSERT_FLOAT_EQ(plainValue(*processor, ParamID::mix), 100.0f);
        // Loading uses the name on disk and not the one typed, which may lack the extension.
        dialog.answer = chosen(c.written);
        taskbar().handleMenuResult(TaskbarComponent::LoadPreset);
        EXPECT_FLOAT_EQ(plainValue(*processor, ParamID::mix), value) << c.name;
        EXPECT_EQ(box().getText(), shown) << c.name;
        value += 5.0f;
    }

    // The sets must be equal, so an extra file fails the test just as a missing one does.
    EXPECT_EQ(entries(userFolder), expected) << "files or temporaries outside the chosen names";
    EXPECT_TRUE(entries(elsewhere).empty()) << "a file landed in the working folder";
    EXPECT_EQ(entries(home), homeBefore) << "a file landed in the home folder";
}

TEST_F(TaskbarTest, CancelledOrUnusableDialogResultsChangeNothing)
{
    ASSERT_TRUE(userFolder.createDirectory());
    box().setSelectedItemIndex(2, juce::sendNotificationSync);
    const auto shown = box().getText();
    const auto mix = plainValue(*processor, ParamID::mix);

    // In turn a cancelled dialog, a folder and a file that does not exist. After each, the box and
    // the manager must still be at preset 2.
    for (const auto& answer : {juce::File(), userFolder, userFolder.getChildFile("missing.vrln")})
    {
        dialog.answer = answer;
        taskbar().handleMenuResult(TaskbarComponent::LoadPreset);
        EXPECT_EQ(box().getText(), shown) << answer.getFullPathName();
        EXPECT_EQ(presets().getCurrentPresetIndex(), 2);
    }

    dialog.answer = juce::File();
    taskbar().openSaveDialog();
    EXPECT_EQ(box().getText(), shown);
    // A cancelled save must not leave a file behind.
    EXPECT_EQ(userFolder.getNumberOfChildFiles(juce::File::findFiles), 0);
    EXPECT_FLOAT_EQ(plainValue(*processor, ParamID::mix), mix);
    // Three loads and one save. The dialogs did open, so the unchanged state is due to how their
    // results were handled.
    EXPECT_EQ(dialog.launches, 4);
}

TEST_F(TaskbarTest, DialogFinishingAfterTheEditorClosedIsIgnored)
{
    ASSERT_TRUE(userFolder.createDirectory());
    dialog.answerLater = true;
    taskbar().openSaveDialog();
    // An empty std::function would throw when called below, so the callback must have been handed
    // over.
    ASSERT_TRUE(static_cast<bool>(dialog.pending));

    editor.reset();
    const auto target = userFolder.getChildFile("Late.vrln");
    // The taskbar that asked is gone by now, while its callback lives on in the test. Calling it
    // must not reach the old taskbar or write the chosen file.
    dialog.pending(target);
    EXPECT_FALSE(target.exists());
}

TEST_F(TaskbarTest, ReopenedEditorShowsTheStoredFactoryPresetButNotAUserName)
{
    box().setSelectedItemIndex(11, juce::sendNotificationSync);
    editor.reset();
    openEditor();
    // Index 11 has id 12. The choice outlives the editor, since the new one shows it again.
    EXPECT_EQ(editor->getTaskbar().getPresetBox().getSelectedId(), 12);

    ASSERT_TRUE(userFolder.createDirectory());
    // The reopened editor has a new taskbar, which knows nothing of the simulated dialog yet.
    dialog.attachTo(taskbar());
    dialog.answer = userFolder.getChildFile("Mine.vrln");
    taskbar().openSaveDialog();
    ASSERT_EQ(box().getText(), "Mine");

    editor.reset();
    openEditor();
    // The name of a user file is not kept across editors: the new box falls back to "Default",
    // with id 0 for no item.
    EXPECT_EQ(editor->getTaskbar().getPresetBox().getText(), "Default");
    EXPECT_EQ(editor->getTaskbar().getPresetBox().getSelectedId(), 0);
}

TEST_F(TaskbarTest, UserFileNamedLikeAFactoryPresetSelectsThatItemWhileTheIndexStaysUnset)
{
    ASSERT_TRUE(userFolder.createDirectory());
    const auto factoryName = presets().getPresetNames()[4];
    dialog.answer = userFolder.getChildFile(factoryName + ".vrln");
    taskbar().openSaveDialog();

    ASSERT_TRUE(dialog.answer.existsAsFile());
    // To the manager this is a user file, so no factory index is set, although the box selects the
    // item with the same text. The box's selection therefore cannot stand in for the manager's
    // index.
    EXPECT_EQ(presets().getCurrentPresetIndex(), -1);
    EXPECT_EQ(box().getSelectedItemIndex(), 4);
    EXPECT_EQ(box().getText(), factoryName);
}
