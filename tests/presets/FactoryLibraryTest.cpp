#include "presets/PresetManager.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr int numFactoryPresets = 250;
constexpr juce::int64 factoryListBytes = 25718;
constexpr juce::int64 smallestDocument = 348;
constexpr juce::int64 largestDocument = 353;
const char* const declaration = "<?xml version='1.0' encoding='UTF-8'?>";

juce::File resourceFolder()
{
    return juce::File(VORREL_SOURCE_DIR).getChildFile("resources");
}

// What the library may hold per attribute, in file order: a range, and where the values form a
// set, every member of which some preset must use.
struct AttributeRule
{
    const char* name;
    bool integer;
    double low, high;
    std::vector<double> set; // empty: any value in [low, high] at two decimals
    double multipleOf = 0.0; // non-zero: values must be multiples of this
};

std::vector<double> sequence(double from, double to, double step)
{
    std::vector<double> values;
    for (double v = from; v <= to + 1.0e-9; v += step)
        values.push_back(v);
    return values;
}

const std::vector<AttributeRule>& attributeRules()
{
    static const std::vector<AttributeRule> rules{
        {"on", true, 1, 1, {1}},
        {"input", false, 0, 0, {0}},
        {"mix", false, 80, 100, {80, 85, 90, 100}},
        {"output", false, 0, 0, {0}},
        {"wavesMode", true, 0, 3, sequence(0, 3, 1)},
        {"wavesRate", false, 0.05, 2.99, {}},
        {"wavesDepth", false, 20, 85, {}},
        {"wavesFeedback", false, 0, 80, {}, 5},
        {"wavesSpread", false, 30, 90, {}},
        {"depth", false, 30, 92, {}},
        {"resonance", false, 15, 55, {}},
        {"slope", true, 0, 2, sequence(0, 2, 1)},
        {"lfoShape", true, 0, 4, sequence(0, 4, 1)},
        {"lfoRate", false, 0.03, 1.97, {}},
        {"lfoDepth", false, 20, 70, {}},
        {"spaceMode", true, 0, 5, sequence(0, 5, 1)},
        {"preDelay", false, 0, 100, {0, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 80, 100}},
        {"damp", false, 30, 80, {}},
        {"tone", false, -60, 50, {}},
        {"wet", false, 25, 70, {}},
    };
    return rules;
}

juce::String formatValue(const AttributeRule& rule, double value)
{
    char text[32];
    if (rule.integer)
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
    else
        std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

// The exact bytes of a factory document holding these values in file order.
juce::String renderDocument(const std::vector<double>& values)
{
    juce::String text = juce::String(declaration) + "\r\n<PARAMETERS";
    for (std::size_t i = 0; i < values.size(); ++i)
        text << " " << attributeRules()[i].name << "=\"" << formatValue(attributeRules()[i], values[i])
             << "\"";
    return text + " />\r\n";
}

// Reads a factory document strictly: the values in file order, or nothing when the bytes are not
// exactly the layout a document is written in.
std::optional<std::vector<double>> readDocument(const juce::String& text)
{
    const auto prefix = juce::String(declaration) + "\r\n<PARAMETERS";
    if (!text.startsWith(prefix))
        return {};

    std::vector<double> values;
    auto rest = text.substring(prefix.length());
    for (const auto& rule : attributeRules())
    {
        const auto head = juce::String(" ") + rule.name + "=\"";
        if (!rest.startsWith(head))
            return {};
        rest = rest.substring(head.length());
        const auto value = rest.upToFirstOccurrenceOf("\"", false, false);
        rest = rest.fromFirstOccurrenceOf("\"", false, false);
        values.push_back(value.getDoubleValue());
        if (formatValue(rule, values.back()) != value)
            return {}; // not written as an integer or with two decimals
    }
    if (rest != " />\r\n")
        return {};
    return values;
}

struct LibraryEntry
{
    juce::String name, fileName;
    std::vector<double> values;
};

// presets.json and the documents it names, as read from the source tree.
const std::vector<LibraryEntry>& library()
{
    static const std::vector<LibraryEntry> entries = []
    {
        std::vector<LibraryEntry> result;
        const auto list = juce::JSON::parse(resourceFolder().getChildFile("presets.json").loadFileAsString());
        if (const auto* array = list.getArray())
        {
            for (const auto& item : *array)
            {
                LibraryEntry entry{item["name"].toString(), item["filename"].toString(), {}};
                if (auto values =
                        readDocument(resourceFolder().getChildFile(entry.fileName).loadFileAsString()))
                    entry.values = *values;
                result.push_back(entry);
            }
        }
        return result;
    }();
    return entries;
}

TEST(FactoryLibrary, HoldsExactlyTheListedDocumentsInTheirLayout)
{
    const auto documents = resourceFolder().findChildFiles(juce::File::findFiles, false, "*.vrln");
    EXPECT_EQ(documents.size(), numFactoryPresets);

    for (const auto& file : documents)
    {
        EXPECT_GE(file.getSize(), smallestDocument) << file.getFileName();
        EXPECT_LE(file.getSize(), largestDocument) << file.getFileName();
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        EXPECT_TRUE(readDocument(bytes.toString()).has_value())
            << file.getFileName() << " is not in the layout";
    }

    ASSERT_EQ(library().size(), static_cast<std::size_t>(numFactoryPresets));
    std::set<juce::String> listed;
    for (std::size_t i = 0; i < library().size(); ++i)
    {
        const auto& entry = library()[i];
        const auto expectedFileName = juce::String(static_cast<int>(i) + 1).paddedLeft('0', 3) + "_" +
                                      entry.name.replace(" ", "_").removeCharacters("'") + ".vrln";
        EXPECT_EQ(entry.fileName, expectedFileName);
        EXPECT_EQ(entry.values.size(), attributeRules().size()) << entry.fileName << " missing or malformed";
        listed.insert(entry.fileName);
    }
    for (const auto& file : documents)
        EXPECT_EQ(listed.count(file.getFileName()), 1u) << file.getFileName() << " is not in the list";
}

TEST(FactoryLibrary, ListFileIsByteExact)
{
    const auto file = resourceFolder().getChildFile("presets.json");
    EXPECT_EQ(file.getSize(), factoryListBytes);

    // Rewriting the parsed entries in the list's layout (CR LF, two-space indentation, no final
    // line end) must give the file back byte for byte.
    juce::String expected = "[\r\n";
    for (std::size_t i = 0; i < library().size(); ++i)
    {
        expected << "  {\r\n    \"index\": " << static_cast<int>(i) << ",\r\n    \"name\": \""
                 << library()[i].name << "\",\r\n    \"filename\": \"" << library()[i].fileName << "\"\r\n  }"
                 << (i + 1 < library().size() ? ",\r\n" : "\r\n");
    }
    expected << "]";

    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    EXPECT_TRUE(bytes.toString() == expected);
}

TEST(FactoryLibrary, ListedPresetsHoldTheirExactValues)
{
    struct Fixed
    {
        int position;
        const char* name;
        std::vector<double> values;
    };
    const std::vector<Fixed> fixed{
        {1, "Abyssal Drift", {1, 0, 100, 0, 0, 0.15, 45, 25, 60, 80, 30, 2, 0, 0.10, 55, 4, 40, 75, -30, 55}},
        {2, "Shallow Current", {1,  0, 100, 0,    3,  0.60, 50, 20, 70, 40,
                                25, 1, 0,   0.30, 45, 1,    15, 45, 20, 35}},
        {3, "Deep Trench", {1, 0, 100, 0, 0, 0.10, 35, 40, 50, 90, 40, 2, 0, 0.08, 40, 5, 60, 80, -50, 60}},
        {5, "Vorrel's Lair", {1, 0, 100, 0, 0, 0.40, 65, 70, 55, 75, 50, 2, 4, 0.30, 65, 4, 50, 70, -40, 55}},
        {250, "Endless Maelstrom", {1,  0, 90, 0,    1,  0.16, 32, 30, 71,  92,
                                    43, 1, 0,  0.06, 36, 2,    10, 52, -31, 61}},
    };

    ASSERT_EQ(library().size(), static_cast<std::size_t>(numFactoryPresets));
    for (const auto& preset : fixed)
    {
        const auto& entry = library()[static_cast<std::size_t>(preset.position - 1)];
        EXPECT_EQ(entry.name, preset.name);
        juce::MemoryBlock bytes;
        resourceFolder().getChildFile(entry.fileName).loadFileAsData(bytes);
        EXPECT_TRUE(bytes.toString() == renderDocument(preset.values)) << entry.fileName;
    }
    EXPECT_EQ(library()[4].fileName, "005_Vorrels_Lair.vrln");
}

TEST(FactoryLibrary, EveryValueLiesInItsSetAndEverySetIsUsed)
{
    ASSERT_EQ(library().size(), static_cast<std::size_t>(numFactoryPresets));

    for (std::size_t a = 0; a < attributeRules().size(); ++a)
    {
        const auto& rule = attributeRules()[a];
        std::set<double> used;
        for (const auto& entry : library())
        {
            ASSERT_EQ(entry.values.size(), attributeRules().size()) << entry.fileName;
            const double value = entry.values[a];
            used.insert(value);
            EXPECT_GE(value, rule.low) << entry.fileName << " " << rule.name;
            EXPECT_LE(value, rule.high) << entry.fileName << " " << rule.name;
            if (!rule.set.empty())
            {
                EXPECT_NE(std::find(rule.set.begin(), rule.set.end(), value), rule.set.end())
                    << entry.fileName << " " << rule.name << " = " << value;
            }
            if (rule.multipleOf > 0.0)
            {
                EXPECT_EQ(std::fmod(value, rule.multipleOf), 0.0) << entry.fileName << " " << rule.name;
            }
        }

        for (const double member : rule.set)
            EXPECT_EQ(used.count(member), 1u) << rule.name << " never uses " << member;
        EXPECT_EQ(*used.begin(), rule.low) << rule.name << " never reaches its low end";
        EXPECT_EQ(*used.rbegin(), rule.high) << rule.name << " never reaches its high end";
    }
}

// The names promise a character; check the broad strokes over the word groups.
TEST(FactoryLibrary, NamesAndSoundsAgreeOnAverage)
{
    const auto column = [](const char* name)
    {
        for (std::size_t a = 0; a < attributeRules().size(); ++a)
            if (juce::String(attributeRules()[a].name) == name)
                return a;
        return attributeRules().size();
    };
    const auto average = [&](std::initializer_list<const char*> words, const char* attribute)
    {
        double sum = 0.0;
        int count = 0;
        for (const auto& entry : library())
        {
            for (const auto* word : words)
            {
                if (entry.name.containsWholeWord(word) && entry.values.size() == attributeRules().size())
                {
                    sum += entry.values[column(attribute)];
                    ++count;
                    break;
                }
            }
        }
        return count > 0 ? sum / count : std::nan("");
    };

    const auto deep = {"Deep", "Dark", "Abyssal", "Trench", "Abyss", "Bottomless", "Fathomless"};
    const auto shallow = {"Shallow", "Surface", "Shimmer", "Shoals"};
    const auto stormy = {"Turbulent", "Riptide", "Maelstrom", "Stormy", "Whirlpool"};
    const auto calm = {"Slow", "Windless", "Serene", "Slumber", "Glacial"};

    EXPECT_GT(average(deep, "depth"), average(shallow, "depth") + 20.0);
    EXPECT_GT(average(deep, "spaceMode"), average(shallow, "spaceMode") + 1.5);
    EXPECT_LT(average(deep, "tone"), average(shallow, "tone") - 30.0);
    EXPECT_GT(average(stormy, "lfoRate"), 2.0 * average(calm, "lfoRate"));
    EXPECT_GT(average(stormy, "wavesFeedback"), average(calm, "wavesFeedback") + 20.0);
}

TEST(EmbeddedResources, AreFoundByExactFileNameWithTheirBytes)
{
    const auto files = resourceFolder().findChildFiles(juce::File::findFiles, false, "*.vrln;*.json");
    ASSERT_EQ(files.size(), numFactoryPresets + 1);

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        const auto resource = PresetManager::findEmbeddedResource(file.getFileName());
        ASSERT_NE(resource.data, nullptr) << file.getFileName();
        ASSERT_EQ(resource.size, static_cast<int>(bytes.getSize())) << file.getFileName();
        EXPECT_EQ(std::memcmp(resource.data, bytes.getData(), bytes.getSize()), 0) << file.getFileName();
    }

    for (const auto* missing : {"001_abyssal_drift.vrln", "Presets.json", "005_Vorrel's_Lair.vrln",
                                "_005_Vorrels_Lair_vrln", "presets_json", ""})
    {
        const auto resource = PresetManager::findEmbeddedResource(missing);
        EXPECT_EQ(resource.data, nullptr) << missing;
        EXPECT_EQ(resource.size, 0) << missing;
    }
}
} // namespace
