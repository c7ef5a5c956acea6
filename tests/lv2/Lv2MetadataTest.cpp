// Reads the built LV2 bundle through lilv, as an LV2 host does, and compares what a host learns
// about each parameter with the parameter table. The plug-in reads a host's value as a plain
// value in the parameter's range, so every number here must be plain too.
#include "plugin/Parameters.h"

#include "Lv2World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr const char* lv2Core = "http://lv2plug.in/ns/lv2core#";

class Lv2Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(plugin, nullptr) << "no plug-in " << VORREL_LV2_URI << " in " << VORREL_LV2_BUNDLE;
    }

    void TearDown() override
    {
        for (auto* node : owned)
            lilv_node_free(node);
    }

    LilvNode* uri(const std::string& text)
    {
        auto* node = lilv_new_uri(world, text.c_str());
        owned.push_back(node);
        return node;
    }

    // The one object of (subject, predicate), or null.
    const LilvNode* object(const LilvNode* subject, const std::string& predicate)
    {
        auto* node = lilv_world_get(world, subject, uri(predicate), nullptr);
        if (node != nullptr)
            owned.push_back(node);
        return node;
    }

    float number(const LilvNode* subject, const std::string& predicate)
    {
        const auto* node = object(subject, predicate);
        return node != nullptr ? lilv_node_as_float(node) : NAN;
    }

    Lv2World lv2;
    LilvWorld* world = lv2.world;
    const LilvPlugin* plugin = lv2.plugin;
    std::vector<LilvNode*> owned; // freed before the world
};

std::string parameterId(const LilvNode* parameter)
{
    const std::string text = lilv_node_as_uri(parameter);
    return text.substr(text.rfind(':') + 1);
}

// Host-visible range, default and scale points of every parameter, against the table: a choice's
// points sit at the plain index of the choice their label names, a switch has points 0 and 1,
// a continuous parameter has none.
TEST_F(Lv2Bundle, ParametersCarryPlainRangesAndScalePoints)
{
    LilvNodes* writable = lilv_plugin_get_value(plugin, uri("http://lv2plug.in/ns/ext/patch#writable"));
    ASSERT_NE(writable, nullptr);

    std::map<std::string, const LilvNode*> parameters;
    LILV_FOREACH(nodes, i, writable)
    parameters[parameterId(lilv_nodes_get(writable, i))] = lilv_nodes_get(writable, i);
    // The 20 and the quality.
    EXPECT_EQ(parameters.size(), parameterSpecs().size() + 1);

    const auto check = [&](const char* id, const char* name, float minimum, float maximum, float defaultValue,
                           const std::map<float, std::string>& expected)
    {
        SCOPED_TRACE(id);
        const auto found = parameters.find(id);
        ASSERT_NE(found, parameters.end());
        const LilvNode* parameter = found->second;

        const auto* label = object(parameter, "http://www.w3.org/2000/01/rdf-schema#label");
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(lilv_node_as_string(label), name);
        EXPECT_FLOAT_EQ(number(parameter, std::string(lv2Core) + "minimum"), minimum);
        EXPECT_FLOAT_EQ(number(parameter, std::string(lv2Core) + "maximum"), maximum);
        EXPECT_NEAR(number(parameter, std::string(lv2Core) + "default"), defaultValue, 1e-4f);

        std::map<float, std::string> points;
        LilvNodes* scalePoints =
            lilv_world_find_nodes(world, parameter, uri(std::string(lv2Core) + "scalePoint"), nullptr);
        LILV_FOREACH(nodes, i, scalePoints)
        {
            const auto* point = lilv_nodes_get(scalePoints, i);
            const auto* pointLabel = object(point, "http://www.w3.org/2000/01/rdf-schema#label");
            points[number(point, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value")] =
                pointLabel != nullptr ? lilv_node_as_string(pointLabel) : "";
        }
        lilv_nodes_free(scalePoints);
        EXPECT_EQ(points, expected);
    };

    for (const auto& spec : parameterSpecs())
    {
        std::map<float, std::string> expected;
        if (spec.kind == ParameterSpec::Kind::choice)
        {
            int index = 0;
            for (const auto* choice : spec.choices)
                expected[float(index++)] = choice;
            EXPECT_FLOAT_EQ(spec.maximum, float(spec.choices.size() - 1));
        }
        else if (spec.kind == ParameterSpec::Kind::boolean)
        {
            expected = {{0.0f, "Off"}, {1.0f, "On"}};
        }
        check(spec.id, spec.name, spec.minimum, spec.maximum, spec.defaultValue, expected);
    }
    check(ParamID::quality, ParamName::quality, 0.0f, 1.0f, 0.0f, {{0.0f, "Standard"}, {1.0f, "High"}});
    lilv_nodes_free(writable);
}

// The maintainer's address is a mailto: IRI; a bare address is resolved against the bundle and
// reaches hosts as a file path inside it.
TEST_F(Lv2Bundle, MaintainerEmailIsAMailtoAddress)
{
    LilvNode* email = lilv_plugin_get_author_email(plugin);
    ASSERT_NE(email, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(email), "mailto:" VORREL_COMPANY_EMAIL);
    lilv_node_free(email);
}
} // namespace
