#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

using testing_support::blobFromText;
using testing_support::engineParametersOfNextBlock;
using testing_support::setPlain;

namespace
{
std::array<float, numParameters> values(PMVorrelAudioProcessor& p)
{
    std::array<float, numParameters> v{};
    for (size_t i = 0; i < parameterIDs.size(); ++i)
        v[i] = p.apvts.getRawParameterValue(parameterIDs[i])->load();
    return v;
}

juce::MemoryBlock save(PMVorrelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// A processor moved away from every default, with extra state on its tree.
void customise(PMVorrelAudioProcessor& p)
{
    setPlain(p, ParamID::on, 0.0f);
    setPlain(p, ParamID::mix, 62.5f);
    setPlain(p, ParamID::wavesMode, 0.0f);
    setPlain(p, ParamID::wavesRate, 3.7f);
    setPlain(p, ParamID::depth, 12.25f);
    setPlain(p, ParamID::slope, 2.0f);
    setPlain(p, ParamID::spaceMode, 5.0f);
    setPlain(p, ParamID::preDelay, 88.8f);
    setPlain(p, ParamID::tone, -73.0f);
    p.apvts.state.setProperty("presetIndex", 41, nullptr);
    juce::ValueTree mappings("MIDI_MAPPINGS");
    mappings.appendChild(juce::ValueTree("MAP", {{"cc", 74}, {"ch", 1}, {"param", "depth"}}), nullptr);
    p.apvts.state.removeChild(p.apvts.state.getChildWithName("MIDI_MAPPINGS"), nullptr);
    p.apvts.state.appendChild(mappings, nullptr);
    p.midiLearnManager.loadMappingsFromState();
}
} // namespace

TEST(PluginState, BlobIsXmlInBinary)
{
    PMVorrelAudioProcessor p;
    const auto blob = save(p);
    ASSERT_GT(blob.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*>(blob.getData());
    EXPECT_EQ(juce::String::fromUTF8(reinterpret_cast<const char*>(bytes), 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    EXPECT_EQ(length, blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8), int(length));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_TRUE(text.contains("<PARAMETERS"));
    EXPECT_TRUE(text.contains("<PARAM id=\"depth\" value=\"80.0\"/>"));
}

TEST(PluginState, RoundTripRestoresValuesAndTheTreeExtras)
{
    PMVorrelAudioProcessor source;
    customise(source);
    const auto blob = save(source);

    PMVorrelAudioProcessor restored;
    restored.setStateInformation(blob.getData(), int(blob.getSize()));

    EXPECT_EQ(values(restored), values(source));
    EXPECT_EQ(int(restored.apvts.state.getProperty("presetIndex")), 41);
    const auto mappings = restored.apvts.state.getChildWithName("MIDI_MAPPINGS");
    ASSERT_TRUE(mappings.isValid());
    ASSERT_EQ(mappings.getNumChildren(), 1);
    EXPECT_EQ(mappings.getChild(0).getProperty("param").toString(), "depth");
    EXPECT_NEAR(engineParametersOfNextBlock(restored).cutoff, engineParametersOfNextBlock(source).cutoff,
                1.0e-3f);
}

TEST(PluginState, SavingTwiceGivesIdenticalBlobs)
{
    PMVorrelAudioProcessor p;
    customise(p);
    EXPECT_EQ(save(p), save(p));
}

TEST(PluginState, EmptyParametersRootRestoresDefaults)
{
    PMVorrelAudioProcessor p;
    customise(p);
    const auto blob = blobFromText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS/>");
    p.setStateInformation(blob.getData(), int(blob.getSize()));

    PMVorrelAudioProcessor fresh;
    EXPECT_EQ(values(p), values(fresh));
    EXPECT_FALSE(p.apvts.state.hasProperty("presetIndex"));
}

TEST(PluginState, UnknownAndPartialValuesFallBackSafely)
{
    PMVorrelAudioProcessor p;
    const auto blob =
        blobFromText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS>"
                     "<PARAM id=\"mix\" value=\"250\"/><PARAM id=\"notAParameter\" value=\"3\"/>"
                     "<PARAM id=\"depth\" value=\"-40\"/></PARAMETERS>");
    p.setStateInformation(blob.getData(), int(blob.getSize()));
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::mix)->load(), 100.0f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::depth)->load(), 0.0f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::wet)->load(), 35.0f);
}

TEST(PluginState, BadBlobsChangeNothing)
{
    PMVorrelAudioProcessor reference;
    customise(reference);
    const auto good = save(reference);

    const auto corrupt = [&good](std::function<void(juce::MemoryBlock&)> change)
    {
        auto b = good;
        change(b);
        return b;
    };
    const auto setLength = [](juce::MemoryBlock& b, juce::uint32 length)
    {
        auto* bytes = static_cast<juce::uint8*>(b.getData());
        juce::ByteOrder::littleEndianInt(bytes + 4); // layout check only
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = juce::uint8(length >> (8 * i));
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    const Case cases[] = {
        {"empty", {}},
        {"eight bytes", juce::MemoryBlock(good.getData(), 8)},
        {"wrong magic", corrupt([](auto& b) { static_cast<char*>(b.getData())[0] = 'W'; })},
        {"zero length", corrupt([&](auto& b) { setLength(b, 0); })},
        {"top bit set", corrupt([&](auto& b) { setLength(b, 0x80000010u); })},
        {"not xml", blobFromText("this is not < xml")},
        {"foreign root",
         blobFromText("<?xml version=\"1.0\"?><SETTINGS><PARAM id=\"mix\" value=\"3\"/></SETTINGS>")},
        {"truncated xml", juce::MemoryBlock(good.getData(), good.getSize() / 2)},
        // The framework's reader overflows its stack on deep nesting and loops for ever on an
        // instruction followed by text inside an element.
        {"nested 200000 deep",
         blobFromText("<PARAMETERS>" + juce::String::repeatedString("<a>", 200000) + "</PARAMETERS>")},
        {"hex reference at the end", blobFromText("<PARAMETERS><PARAM id=\"mix\" value=\"3\"/>&#xb")},
        // An unknown entity stands for its own name, which the reader then reads as markup.
        {"unknown entity standing for markup",
         blobFromText("<PARAMETERS>&<PARAM id=\"mix\" value=\"3\"/>;</PARAMETERS>")},
        {"instruction inside an element", blobFromText("<PARAMETERS><?x?>text<PARAM id=\"mix\" value=\"3\"/>"
                                                       "</PARAMETERS>")},
    };

    for (const auto& c : cases)
    {
        PMVorrelAudioProcessor p;
        customise(p);
        const auto before = p.apvts.copyState().toXmlString();
        p.setStateInformation(c.blob.getData(), int(c.blob.getSize()));
        EXPECT_EQ(p.apvts.copyState().toXmlString(), before) << c.what;
        EXPECT_EQ(values(p), values(reference)) << c.what;
    }
}

// Malformed UTF-8 reads as replacement characters, so a blob cut inside a character, or one with
// a stray Latin-1 byte, still restores what it says and the reader never steps past the text.
TEST(PluginState, MalformedUtf8StillRestoresTheDocument)
{
    for (const std::string tail : {"\xe2\x80", "\xf0", "\xff\xfe", ""})
    {
        PMVorrelAudioProcessor p;
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS note=\"caf\xe9\">"
                                 "<PARAM id=\"mix\" value=\"30\"/></PARAMETERS>" +
                                 tail;
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out(blob, false);
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(text.size()));
        out.write(text.data(), text.size());
        out.writeByte(0);
        out.flush();
        p.setStateInformation(blob.getData(), int(blob.getSize()));
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::mix)->load(), 30.0f) << tail.size();
    }
}

TEST(PluginState, LengthFieldLongerThanTheDataParsesWhatIsThere)
{
    PMVorrelAudioProcessor p;
    auto blob = blobFromText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS>"
                             "<PARAM id=\"wet\" value=\"70\"/></PARAMETERS>");
    auto* bytes = static_cast<juce::uint8*>(blob.getData());
    bytes[4] = 0xff;
    bytes[5] = 0xff;
    p.setStateInformation(blob.getData(), int(blob.getSize()));
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::wet)->load(), 70.0f);
}

// A project file is outside input: whatever text stands in a value, every parameter the
// engine reads stays a finite number within its range.
TEST(PluginState, NonNumericValuesNeverReachTheEngineAsNonFinite)
{
    for (const auto* text :
         {"nan", "NaN", "inf", "-inf", "1e999", "-1e999", "abc", "", "1e4444444444", "-1e-4444444444"})
    {
        PMVorrelAudioProcessor p;
        const auto blob =
            blobFromText(juce::String("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS>") +
                         "<PARAM id=\"depth\" value=\"" + text + "\"/>" + "<PARAM id=\"wavesRate\" value=\"" +
                         text + "\"/>" + "<PARAM id=\"spaceMode\" value=\"" + text + "\"/></PARAMETERS>");
        p.setStateInformation(blob.getData(), int(blob.getSize()));
        for (const auto* id : {ParamID::depth, ParamID::wavesRate, ParamID::spaceMode})
        {
            const float v = p.apvts.getRawParameterValue(id)->load();
            const auto& range = p.apvts.getParameter(id)->getNormalisableRange();
            EXPECT_TRUE(std::isfinite(v)) << id << " from '" << text << "'";
            EXPECT_GE(v, range.start) << id << " from '" << text << "'";
            EXPECT_LE(v, range.end) << id << " from '" << text << "'";
        }
        const auto& e = engineParametersOfNextBlock(p);
        EXPECT_TRUE(std::isfinite(e.cutoff.load()) && std::isfinite(e.wavesRate.load())) << text;
    }
}

// The parameter tree state reads the "value" of any child that names a parameter, whatever the
// child's tag, so those values are guarded too.
TEST(PluginState, ValuesOfChildrenOfAnyTagNeverReachTheEngineAsNonFinite)
{
    PMVorrelAudioProcessor p;
    const auto blob =
        blobFromText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMETERS>"
                     "<X id=\"mix\" value=\"nan\"/><Y id=\"depth\" value=\"-inf\"/>"
                     "<Z id=\"wet\" value=\"42\"/><PARAM id=\"tone\" value=\"nan\" value=\"-50\"/>"
                     "</PARAMETERS>");
    p.setStateInformation(blob.getData(), int(blob.getSize()));
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::mix)->load(), 100.0f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::depth)->load(), 80.0f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::wet)->load(), 42.0f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::tone)->load(), 40.0f)
        << "a repeated value behind NaN";
}

TEST(PluginState, RootNameMustMatchExactlyAndDocumentTypesAreRefused)
{
    const juce::String bomb = "<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"xx&a;\">]>"
                              "<PARAMETERS><PARAM id=\"mix\" value=\"&a;\"/></PARAMETERS>";
    for (const auto& text : {bomb, juce::String("<parameters><PARAM id=\"mix\" value=\"3\"/></parameters>")})
    {
        PMVorrelAudioProcessor p;
        const auto blob = blobFromText(text);
        p.setStateInformation(blob.getData(), int(blob.getSize()));
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(ParamID::mix)->load(), 100.0f) << text;
    }
}
