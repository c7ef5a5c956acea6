#include "presets/PresetManager.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <string>
#include <sys/resource.h>

using presettest::parameterValues;
using presettest::valueOf;

namespace
{
constexpr float tolerance = 1.0e-4f;

std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// ASCII text as a UTF-16 little-endian file with its byte-order mark.
std::string utf16le(const std::string& ascii)
{
    std::string bytes = "\xff\xfe";
    for (const char c : ascii)
        bytes += {c, '\0'};
    return bytes;
}

class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(manager.getPresetFolder().isAChildOf(home.path())) << "would write into a real home";
        folder = home.path().getChildFile("presets");
        folder.createDirectory();
    }

    juce::File writeFile(const juce::String& name, const juce::String& text) const
    {
        const auto file = folder.getChildFile(name);
        file.replaceWithText(text, false, false, nullptr);
        return file;
    }

    void setParameter(const char* id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    }

    juce::var presetIndexOnState() const { return processor.apvts.state.getProperty("presetIndex"); }

    presettest::TemporaryHome home; // first: the manager below resolves its folder from it
    PMVorrelAudioProcessor processor;
    PresetManager manager{processor};
    juce::File folder;
};

// --- Construction and restore -----------------------------------------------------------------

TEST_F(PresetManagerTest, StartsOnDefaultWithItsFolderInTheDocumentsLocation)
{
    EXPECT_EQ(manager.getCurrentPresetIndex(), -1);
    EXPECT_EQ(manager.getCurrentPresetName(), "Default");
    EXPECT_EQ(manager.getPresetFileExtension(), ".vrln");
    EXPECT_EQ(manager.getPresetFolder(),
              home.path().getChildFile("Documents").getChildFile("PM Vorrel Presets"));
    EXPECT_TRUE(manager.getPresetFolder().isDirectory());
    EXPECT_TRUE(presetIndexOnState().isVoid()) << "construction writes nothing on the state";
}

TEST_F(PresetManagerTest, RestoreTakesIndexAndNameWithoutTouchingParameters)
{
    setParameter("mix", 42.0f);
    const auto before = parameterValues(processor);

    const struct
    {
        int stored;
        int index;
        const char* name;
    } cases[] = {
        {4, 4, "005 - Vorrel's Lair"}, {0, 0, "001 - Abyssal Drift"}, {249, 249, "250 - Endless Maelstrom"},
        {-1, -1, "Default"},           {9999, -1, "Default"},         {250, -1, "Default"},
        {-2, -1, "Default"},
    };
    for (const auto& c : cases)
    {
        PresetManager fresh(processor);
        fresh.restoreCurrentPreset(c.stored);
        EXPECT_EQ(fresh.getCurrentPresetIndex(), c.index) << c.stored;
        EXPECT_EQ(fresh.getCurrentPresetName(), c.name) << c.stored;
    }

    EXPECT_EQ(parameterValues(processor), before);
    EXPECT_TRUE(presetIndexOnState().isVoid());
}

TEST_F(PresetManagerTest, RestoringMinusOneKeepsTheNameAnyOtherStrayIndexResetsIt)
{
    setParameter("depth", 10.0f);
    manager.savePresetToFile(folder.getChildFile("Mine.vrln"));
    ASSERT_EQ(manager.getCurrentPresetName(), "Mine");

    manager.restoreCurrentPreset(-1);
    EXPECT_EQ(manager.getCurrentPresetName(), "Mine");
    manager.restoreCurrentPreset(9999);
    EXPECT_EQ(manager.getCurrentPresetName(), "Default");
    EXPECT_EQ(manager.getCurrentPresetIndex(), -1);
}

// --- Factory presets and stepping ------------------------------------------------------------

TEST_F(PresetManagerTest, LoadingAFactoryPresetSetsPlainValuesAndTheIndex)
{
    manager.loadPreset(0);

    EXPECT_EQ(manager.getCurrentPresetIndex(), 0);
    EXPECT_EQ(manager.getCurrentPresetName(), "001 - Abyssal Drift");
    EXPECT_EQ(static_cast<int>(presetIndexOnState()), 0);
    EXPECT_NEAR(valueOf(processor, "wavesRate"), 0.15f, tolerance);
    EXPECT_NEAR(valueOf(processor, "tone"), -30.0f, tolerance);
    EXPECT_EQ(valueOf(processor, "slope"), 2.0f);
    EXPECT_EQ(valueOf(processor, "spaceMode"), 4.0f);

    // The host sees the normalised position of the plain value.
    auto* rate = processor.apvts.getParameter("wavesRate");
    EXPECT_NEAR(rate->getValue(), rate->convertTo0to1(0.15f), 1.0e-6f);

    manager.loadPreset(249);
    EXPECT_EQ(manager.getCurrentPresetName(), "250 - Endless Maelstrom");
    EXPECT_NEAR(valueOf(processor, "mix"), 90.0f, tolerance);
    EXPECT_NEAR(valueOf(processor, "depth"), 92.0f, tolerance);
    EXPECT_EQ(static_cast<int>(presetIndexOnState()), 249);
}

TEST_F(PresetManagerTest, PositionsOutsideTheListChangeNothing)
{
    manager.loadPreset(3);
    const auto before = parameterValues(processor);

    for (const int index : {-1, 250, 9999, std::numeric_limits<int>::min()})
    {
        manager.loadPreset(index);
        EXPECT_EQ(manager.getCurrentPresetIndex(), 3);
        EXPECT_EQ(manager.getCurrentPresetName(), "004 - Sunken Cathedral");
        EXPECT_EQ(static_cast<int>(presetIndexOnState()), 3);
        EXPECT_EQ(parameterValues(processor), before);
    }
}

TEST_F(PresetManagerTest, ResetToDefaultRestoresEveryDefault)
{
    manager.loadPreset(4);
    manager.resetToDefault();

    for (const auto& spec : parameterSpecs())
        EXPECT_NEAR(valueOf(processor, spec.id), spec.defaultValue, tolerance) << spec.id;
    EXPECT_EQ(manager.getCurrentPresetIndex(), -1);
    EXPECT_EQ(manager.getCurrentPresetName(), "Default");
    EXPECT_EQ(static_cast<int>(presetIndexOnState()), -1);
}

TEST_F(PresetManagerTest, SteppingWalksTheRingThroughDefault)
{
    const auto defaults = [&]
    {
        for (const auto& spec : parameterSpecs())
            if (std::abs(valueOf(processor, spec.id) - spec.defaultValue) > tolerance)
                return false;
        return true;
    };

    // Backward from "Default" applies the defaults again and stays there.
    setParameter("wet", 12.0f);
    manager.previousPreset();
    EXPECT_EQ(manager.getCurrentPresetIndex(), -1);
    EXPECT_TRUE(defaults());

    manager.nextPreset();
    EXPECT_EQ(manager.getCurrentPresetIndex(), 0);
    EXPECT_NEAR(valueOf(processor, "wavesRate"), 0.15f, tolerance);
    manager.nextPreset();
    EXPECT_EQ(manager.getCurrentPresetIndex(), 1);
    EXPECT_EQ(manager.getCurrentPresetName(), "002 - Shallow Current");
    manager.previousPreset();
    EXPECT_EQ(manager.getCurrentPresetIndex(), 0);

    manager.previousPreset(); // from 001
    EXPECT_EQ(manager.getCurrentPresetIndex(), -1);
    EXPECT_EQ(manager.getCurrentPresetName(), "Default");
    EXPECT_TRUE(defaults());

    manager.loadPreset(248);
    manager.nextPreset();
    EXPECT_EQ(manager.getCurrentPresetIndex(), 249);
    manager.nextPreset(); // from 250
    EXPECT_EQ(manager.getCurrentPresetIndex(), -1);
    EXPECT_EQ(manager.getCurrentPresetName(), "Default");
    EXPECT_EQ(static_cast<int>(presetIndexOnState()), -1);
    EXPECT_TRUE(defaults());
    manager.nextPreset();
    EXPECT_EQ(manager.getCurrentPresetIndex(), 0);
}

TEST_F(PresetManagerTest, AfterAUserFileNextGoesToTheFirstPresetAndPreviousToDefault)
{
    manager.loadPreset(10);
    manager.savePresetToFile(folder.getChildFile("Mine.vrln"));
    ASSERT_EQ(manager.getCurrentPresetIndex(), -1);
    manager.nextPreset();
    EXPECT_EQ(manager.getCurrentPresetIndex(), 0);

    manager.loadPresetFromFile(folder.getChildFile("Mine.vrln"));
    ASSERT_EQ(manager.getCurrentPresetName(), "Mine");
    manager.previousPreset();
    EXPECT_EQ(manager.getCurrentPresetName(), "Default");
}

// --- User files -------------------------------------------------------------------------------

TEST_F(PresetManagerTest, SavedFileRoundTripsTheParameters)
{
    manager.loadPreset(6);
    setParameter("mix", 37.5f);
    setParameter("lfoShape", 3.0f);
    const auto saved = parameterValues(processor);

    manager.savePresetToFile(folder.getChildFile("Round.vrln"));
    EXPECT_EQ(manager.getCurrentPresetName(), "Round");
    EXPECT_EQ(manager.getCurrentPresetIndex(), -1);
    EXPECT_EQ(static_cast<int>(presetIndexOnState()), -1);

    // The file is the parameter tree: "PARAM" children, and the index current before the save.
    const auto xml = juce::parseXML(folder.getChildFile("Round.vrln"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PARAMETERS");
    EXPECT_EQ(xml->getIntAttribute("presetIndex", -99), 6);
    int params = 0;
    for (const auto* child : xml->getChildWithTagNameIterator("PARAM"))
        params += child->hasAttribute("id") && child->hasAttribute("value") ? 1 : 0;
    EXPECT_EQ(params, numParameters);
    EXPECT_TRUE(folder.getChildFile("Round.vrln")
                    .loadFileAsString()
                    .startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    manager.resetToDefault();
    manager.loadPresetFromFile(folder.getChildFile("Round.vrln"));
    EXPECT_EQ(parameterValues(processor), saved);
    EXPECT_EQ(manager.getCurrentPresetName(), "Round");
    EXPECT_EQ(manager.getCurrentPresetIndex(), -1);
    EXPECT_EQ(static_cast<int>(presetIndexOnState()), -1) << "the file's index is never applied";
}

TEST_F(PresetManagerTest, SavingFixesTheExtension)
{
    const struct
    {
        const char* requested;
        const char* written;
        const char* shownName;
    } cases[] = {
        {"Bright.old", "Bright.vrln", "Bright"},       {"Loud.VRLN", "Loud.VRLN", "Loud"},
        {"Mixed.VrLn", "Mixed.VrLn", "Mixed"},         {"NoDot", "NoDot.vrln", "NoDot"},
        {"Two.dots.txt", "Two.dots.vrln", "Two.dots"},
    };
    for (const auto& c : cases)
    {
        manager.savePresetToFile(folder.getChildFile(c.requested));
        EXPECT_EQ(manager.getCurrentPresetName(), c.shownName) << c.requested;
        const auto written =
            folder.findChildFiles(juce::File::findFiles, false, juce::String(c.shownName) + ".*");
        ASSERT_EQ(written.size(), 1) << c.requested;
        EXPECT_EQ(written[0].getFileName(), c.written);
    }
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 5) << "no temporary files left behind";
}

TEST_F(PresetManagerTest, SavingReplacesAnExistingFile)
{
    const auto target = writeFile("Over.vrln", "old content");
    setParameter("damp", 66.0f);
    manager.savePresetToFile(target);
    EXPECT_TRUE(target.loadFileAsString().contains("damp"));
    EXPECT_FALSE(target.loadFileAsString().contains("old content"));
}

TEST_F(PresetManagerTest, UserFilesNeverCarryMidiMappings)
{
    juce::ValueTree mappings("MIDI_MAPPINGS");
    mappings.appendChild(juce::ValueTree("MAP", {{"cc", 7}, {"ch", 1}, {"param", "mix"}}), nullptr);
    processor.apvts.state.appendChild(mappings, nullptr);

    manager.savePresetToFile(folder.getChildFile("Clean.vrln"));
    const auto text = folder.getChildFile("Clean.vrln").loadFileAsString();
    EXPECT_TRUE(text.contains("PARAM"));
    EXPECT_FALSE(text.contains("MIDI_MAPPINGS"));
    EXPECT_FALSE(text.contains("MAP"));

    // The live state and the host's blob keep them.
    EXPECT_TRUE(processor.apvts.state.getChildWithName("MIDI_MAPPINGS").isValid());
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    const auto hostState =
        juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_NE(hostState, nullptr);
    EXPECT_NE(hostState->getChildByName("MIDI_MAPPINGS"), nullptr);

    // A file that does carry them loads its parameters and leaves the live mappings alone.
    const auto before = processor.apvts.state.getChildWithName("MIDI_MAPPINGS").createCopy();
    manager.loadPresetFromFile(writeFile(
        "WithMaps.vrln",
        R"(<PARAMETERS mix="55"><MIDI_MAPPINGS><MAP cc="1" ch="2" param="wet"/></MIDI_MAPPINGS></PARAMETERS>)"));
    EXPECT_NEAR(valueOf(processor, "mix"), 55.0f, tolerance);
    EXPECT_TRUE(processor.apvts.state.getChildWithName("MIDI_MAPPINGS").isEquivalentTo(before));
}

TEST_F(PresetManagerTest, OtherExtensionsAreRefusedOnLoad)
{
    manager.loadPreset(2);
    const auto before = parameterValues(processor);
    const auto valid = juce::String(R"(<PARAMETERS mix="12" depth="33"/>)");

    for (const auto* name : {"Valid.xml", "Valid.vrln.bak", "Valid", "Valid.vrl", "vrln"})
    {
        manager.loadPresetFromFile(writeFile(name, valid));
        EXPECT_EQ(parameterValues(processor), before) << name;
        EXPECT_EQ(manager.getCurrentPresetIndex(), 2) << name;
        EXPECT_NE(manager.getPresetFolder(), folder) << name;
    }

    manager.loadPresetFromFile(writeFile("Valid.VRLN", valid));
    EXPECT_NEAR(valueOf(processor, "mix"), 12.0f, tolerance);
    EXPECT_EQ(manager.getCurrentPresetName(), "Valid");
}

TEST_F(PresetManagerTest, TheFolderFollowsTheLastLoadedOrSavedFile)
{
    const auto a = folder.getChildFile("a");
    const auto b = folder.getChildFile("b");
    a.createDirectory();
    b.createDirectory();
    const auto start = manager.getPresetFolder();

    // Failures move nothing.
    manager.loadPresetFromFile(a.getChildFile("Missing.vrln"));
    a.getChildFile("Broken.vrln").replaceWithText("<nope");
    manager.loadPresetFromFile(a.getChildFile("Broken.vrln"));
    manager.savePresetToFile(folder.getChildFile("no-such-folder").getChildFile("X.vrln"));
    EXPECT_EQ(manager.getPresetFolder(), start);

    manager.savePresetToFile(a.getChildFile("One.vrln"));
    EXPECT_EQ(manager.getPresetFolder(), a);
    b.getChildFile("Two.vrln").replaceWithText(R"(<PARAMETERS mix="20"/>)");
    manager.loadPresetFromFile(b.getChildFile("Two.vrln"));
    EXPECT_EQ(manager.getPresetFolder(), b);

    // Factory presets and defaults leave it where it is; a new manager starts over.
    manager.loadPreset(5);
    manager.resetToDefault();
    EXPECT_EQ(manager.getPresetFolder(), b);
    EXPECT_EQ(PresetManager(processor).getPresetFolder(), start);
}

TEST_F(PresetManagerTest, AFailedSaveLeavesTheOldFileAndTheStateAsTheyWere)
{
    manager.loadPreset(8);
    const auto target = writeFile("Keep.vrln", R"(<PARAMETERS mix="81"/>)");
    const auto oldText = target.loadFileAsString();

    // Writes beyond 64 bytes fail: the new document (over 1 kB) cannot be written in full.
    struct rlimit saved
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    manager.savePresetToFile(target);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(target.loadFileAsString(), oldText);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1) << "the temporary file is removed";
    EXPECT_EQ(manager.getCurrentPresetIndex(), 8);
    EXPECT_EQ(manager.getCurrentPresetName(), "009 - Murky Depths");
    EXPECT_EQ(static_cast<int>(presetIndexOnState()), 8);
    EXPECT_NE(manager.getPresetFolder(), folder);

    // A target that is a folder cannot be replaced either.
    const auto occupied = folder.getChildFile("Dir.vrln");
    occupied.createDirectory();
    occupied.getChildFile("inside.txt").replaceWithText("x");
    manager.savePresetToFile(occupied);
    EXPECT_TRUE(occupied.getChildFile("inside.txt").existsAsFile());
    EXPECT_EQ(manager.getCurrentPresetIndex(), 8);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);
}

// --- Applying documents -----------------------------------------------------------------------

TEST_F(PresetManagerTest, DocumentsApplyOnlyWhatTheyName)
{
    manager.loadPreset(1);
    const auto before = parameterValues(processor);

    manager.loadPresetFromFile(writeFile("OnlyMix.vrln", R"(<PARAMETERS mix="50"/>)"));
    auto after = parameterValues(processor);
    EXPECT_NEAR(after[indexOf("mix")], 50.0f, tolerance);
    after[indexOf("mix")] = before[indexOf("mix")];
    EXPECT_EQ(after, before);
}

TEST_F(PresetManagerTest, ParamChildrenWinOverRootAttributes)
{
    manager.loadPresetFromFile(writeFile("Both.vrln", R"(<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS depth="80" wet="44">
  <PARAM id="depth" value="40"/>
  <PARAM id="noSuchParameter" value="3"/>
  <param id="wet" value="10"/>
  <OTHER id="wet" value="11"/>
  <PARAM id="lfoRate" value="1.234"/>
</PARAMETERS>)"));

    EXPECT_NEAR(valueOf(processor, "depth"), 40.0f, tolerance);
    EXPECT_NEAR(valueOf(processor, "wet"), 44.0f, tolerance) << "only children named exactly PARAM apply";
    EXPECT_NEAR(valueOf(processor, "lfoRate"), 1.234f, tolerance);
}

// Outside input: whatever a file holds, parameters stay finite and in range, and documents that
// are not presets change nothing at all.
TEST_F(PresetManagerTest, BadDocumentsChangeNothingUnsafe)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* id; // the parameter to check, or nullptr: nothing may change
        float expected; // its value afterwards; NAN: unchanged
    } cases[] = {
        {"empty file", "", nullptr, 0},
        {"not XML", "mix=50, depth=20", nullptr, 0},
        {"unclosed quote", R"(<PARAMETERS mix="50)", nullptr, 0},
        {"unclosed element", R"(<PARAMETERS><PARAM id="mix" value="50"/>)", nullptr, 0},
        {"binary", std::string("\x00\x01\xff", 3) + R"(<PARAMETERS mix="5"/>)", nullptr, 0},
        {"wrong root", R"(<PRESET mix="50"/>)", nullptr, 0},
        {"root in other case", R"(<Parameters mix="50"/>)", nullptr, 0},
        {"text root", "PARAMETERS", nullptr, 0},
        // The framework's reader overflows its stack on this self-referencing entity.
        {"recursive entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE PARAMETERS [\n<!ENTITY a \"xx&a;\">\n]>\n<PARAMETERS "
         "mix=\"&a;\"/>",
         nullptr, 0},
        {"entity bomb",
         R"(<!DOCTYPE PARAMETERS [<!ENTITY a "1111111111"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
         R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>)"
         R"(<PARAMETERS mix="&d;"/>)",
         nullptr, 0},
        {"nested 200000 deep", "<PARAMETERS>" + repeated("<a>", 200000) + "</PARAMETERS>", nullptr, 0},
        {"instruction inside an element", R"(<PARAMETERS><?x?>text<PARAM id="mix" value="3"/></PARAMETERS>)",
         nullptr, 0},
        {"stray Latin-1 byte", "<PARAMETERS note=\"caf\xe9\" mix=\"44\"/>", "mix", 44.0f},
        {"ends inside a character", "<PARAMETERS mix=\"45\"/>\xe2\x80", "mix", 45.0f},
        {"UTF-16 with its mark", utf16le("<PARAMETERS mix=\"46\"/>"), "mix", 46.0f},
        {"hex reference at the end", R"(<PARAMETERS mix="5">&#xb)", nullptr, 0},
        {"endless exponent", R"(<PARAMETERS mix="1e4444444444"/>)", "mix", NAN},
        {"endless negative exponent", R"(<PARAMETERS wet="7e-4444444444"/>)", "wet", 0.0f},
        {"letters", R"(<PARAMETERS mix="loud"/>)", "mix", 0.0f},
        {"leading number", R"(<PARAMETERS mix="42abc"/>)", "mix", 42.0f},
        {"above maximum", R"(<PARAMETERS mix="150"/>)", "mix", 100.0f},
        {"below minimum", R"(<PARAMETERS tone="-1000"/>)", "tone", -100.0f},
        {"huge", R"(<PARAMETERS mix="1e300"/>)", "mix", 100.0f},
        {"huge negative", R"(<PARAMETERS wet="-3.4e39"/>)", "wet", 0.0f},
        {"overflowing", R"(<PARAMETERS mix="1e999"/>)", "mix", NAN},
        {"NaN", R"(<PARAMETERS mix="nan"/>)", "mix", NAN},
        {"NaN child", R"(<PARAMETERS><PARAM id="depth" value="NaN"/></PARAMETERS>)", "depth", NAN},
        {"infinity", R"(<PARAMETERS wavesRate="inf"/>)", "wavesRate", NAN},
        {"negative infinity", R"(<PARAMETERS preDelay="-inf"/>)", "preDelay", NAN},
        {"between steps", R"(<PARAMETERS preDelay="12.34"/>)", "preDelay", 12.3f},
        {"choice between steps", R"(<PARAMETERS wavesMode="2.6"/>)", "wavesMode", 3.0f},
        {"choice out of range", R"(<PARAMETERS spaceMode="99"/>)", "spaceMode", 5.0f},
        {"negative choice", R"(<PARAMETERS slope="-5"/>)", "slope", 0.0f},
        {"switch in between", R"(<PARAMETERS on="0.4"/>)", "on", 0.0f},
        {"rate below minimum", R"(<PARAMETERS lfoRate="0.0004"/>)", "lfoRate", 0.01f},
        {"reserved index", R"(<PARAMETERS presetIndex="3"/>)", nullptr, 0},
        {"reserved name", R"(<PARAMETERS presetName="Loud"/>)", nullptr, 0},
        {"unknown attribute", R"(<PARAMETERS volume="11" mix="66"/>)", "mix", 66.0f},
        {"child without value", R"(<PARAMETERS><PARAM id="wet"/></PARAMETERS>)", "wet", 0.0f},
        {"text inside", R"(<PARAMETERS>hello<PARAM id="wet" value="61"/>world</PARAMETERS>)", "wet", 61.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        manager.loadPreset(0);
        const auto before = parameterValues(processor);

        const auto file = folder.getChildFile("Bad.vrln");
        file.replaceWithData(c.text.data(), c.text.size());
        manager.loadPresetFromFile(file);

        presettest::expectAllParametersSane(processor);
        if (c.id == nullptr)
        {
            EXPECT_EQ(parameterValues(processor), before);
            const bool refused = manager.getCurrentPresetIndex() == 0;
            const bool reservedOnly = juce::String(c.what).startsWith("reserved");
            EXPECT_TRUE(refused || reservedOnly);
            continue;
        }

        auto after = parameterValues(processor);
        const auto i = static_cast<std::size_t>(parameterIndex(c.id));
        if (std::isnan(c.expected))
            EXPECT_EQ(after[i], before[i]) << "a non-finite value is skipped";
        else
            EXPECT_NEAR(after[i], c.expected, tolerance);
        after[i] = before[i];
        EXPECT_EQ(after, before) << "only " << c.id << " may change";
        EXPECT_EQ(manager.getCurrentPresetName(), "Bad");
    }
}

TEST_F(PresetManagerTest, OversizedFilesAreNotRead)
{
    manager.loadPreset(0);
    const auto before = parameterValues(processor);
    juce::String text = R"(<PARAMETERS mix="50">)";
    text << juce::String::repeatedString("<!-- padding -->", 70000) << "</PARAMETERS>";
    manager.loadPresetFromFile(writeFile("Large.vrln", text));
    EXPECT_EQ(parameterValues(processor), before);
    EXPECT_EQ(manager.getCurrentPresetIndex(), 0);
}
} // namespace
