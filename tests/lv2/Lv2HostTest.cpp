// Plays host to the built LV2 plug-in through lilv: for every scale point of every parameter it
// sends the point's value as a host does (a patch:Set of the plain value on the control port),
// then saves the plug-in's state and reads back the value the plug-in itself took. A host that
// shows the point labels must land exactly on the value it offers. No JUCE in this process.
#include "Lv2World.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 64;
constexpr uint32_t atomCapacity = 16384;

class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return LV2_URID(i + 1);
        uris.emplace_back(uri);
        return LV2_URID(uris.size());
    }

    LV2_URID_Map mapFeatureData{this, [](LV2_URID_Map_Handle h, const char* uri)
                                { return static_cast<UridMap*>(h)->map(uri); }};

private:
    std::vector<std::string> uris;
};

// The plug-in saves its state blob in JUCE's own base-64 form: "<size>.<characters>", six bits
// per character from this table, least significant bit first.
std::string decodeStateString(const std::string& text)
{
    static constexpr std::string_view table =
        ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return {};
    std::string bytes(size_t(std::strtoul(text.c_str(), nullptr, 10)), '\0');
    size_t bit = 0;
    for (const char c : text.substr(dot + 1))
    {
        const auto value = table.find(c);
        if (value == std::string_view::npos)
            continue;
        for (int j = 0; j < 6; ++j, ++bit)
            if (bit / 8 < bytes.size() && ((value >> j) & 1) != 0)
                bytes[bit / 8] = char(bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

// The plain value of one parameter in the state blob's XML: <PARAM id="x" value="v"/>.
std::optional<double> parameterInState(const std::string& state, const std::string& id)
{
    const std::string key = "<PARAM id=\"" + id + "\" value=\"";
    const auto at = state.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtod(state.c_str() + at + key.size(), nullptr);
}

class Lv2Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(plugin, nullptr);

        options = {{
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
             urids.map(LV2_ATOM__Int), &maxBlockValue},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
             urids.map(LV2_ATOM__Int), &minBlockValue},
            {LV2_OPTIONS_INSTANCE, 0, urids.map("http://lv2plug.in/ns/ext/parameters#sampleRate"),
             sizeof(float), urids.map(LV2_ATOM__Float), &rateValue},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        }};

        const LV2_Feature mapFeature{LV2_URID__map, &urids.mapFeatureData};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, options.data()};
        const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};
        instance = lilv_plugin_instantiate(plugin, sampleRate, features);
        ASSERT_NE(instance, nullptr);

        connectPorts();
        lilv_instance_activate(instance);
    }

    void TearDown() override
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    void connectPorts()
    {
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        size_t audioIndex = 0;
        controls.assign(lilv_plugin_get_num_ports(plugin), 0.0f);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            void* buffer = &controls[i];
            if (lilv_port_is_a(plugin, port, audio))
                buffer = audioBuffers[audioIndex++ % audioBuffers.size()].data();
            else if (lilv_port_is_a(plugin, port, atom))
                buffer = lilv_port_is_a(plugin, port, input) ? static_cast<void*>(controlIn.data())
                                                             : static_cast<void*>(controlOut.data());
            else
            {
                // Control ports (enabled, free-wheeling, latency) at their defaults.
                LilvNode* value = nullptr;
                lilv_port_get_range(plugin, port, &value, nullptr, nullptr);
                controls[i] = value != nullptr ? lilv_node_as_float(value) : 0.0f;
                lilv_node_free(value);
            }
            lilv_instance_connect_port(instance, i, buffer);
        }
        lilv_node_free(audio);
        lilv_node_free(atom);
        lilv_node_free(input);
    }

    // One block in which the host sets `parameter` to the plain `value`.
    void runBlockSetting(const char* parameter, float value)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &urids.mapFeatureData);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(controlIn.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, urids.map(parameter));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
        lv2_atom_forge_pop(&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(controlOut.data());
        out->atom.size = atomCapacity - sizeof(LV2_Atom);
        out->atom.type = urids.map(LV2_ATOM__Chunk);
        lilv_instance_run(instance, blockSize);
    }

    std::string savedState()
    {
        const auto* state = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        if (state == nullptr)
            return {};
        std::string text;
        struct Store
        {
            std::string* text;
            LV2_URID key;
        } store{&text, urids.map(VORREL_LV2_URI ":StateString")};
        state->save(
            lilv_instance_get_handle(instance),
            [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t,
               uint32_t) -> LV2_State_Status
            {
                auto* s = static_cast<Store*>(handle);
                if (key == s->key)
                    s->text->assign(static_cast<const char*>(value),
                                    strnlen(static_cast<const char*>(value), size));
                return LV2_STATE_SUCCESS;
            },
            &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        return decodeStateString(text);
    }

    UridMap urids;
    int32_t maxBlockValue = int32_t(blockSize), minBlockValue = 1;
    float rateValue = float(sampleRate);
    std::array<LV2_Options_Option, 4> options{};
    Lv2World lv2;
    LilvWorld* world = lv2.world;
    const LilvPlugin* plugin = lv2.plugin;
    LilvInstance* instance = nullptr;
    std::array<std::array<float, blockSize>, 4> audioBuffers{};
    std::vector<float> controls;
    std::vector<uint64_t> controlIn = std::vector<uint64_t>(atomCapacity / sizeof(uint64_t));
    std::vector<uint64_t> controlOut = std::vector<uint64_t>(atomCapacity / sizeof(uint64_t));
};

TEST_F(Lv2Host, EveryScalePointSetsThePlainValueItOffers)
{
    LilvNode* writableUri = lilv_new_uri(world, LV2_PATCH__writable);
    LilvNode* scalePointUri = lilv_new_uri(world, LV2_CORE__scalePoint);
    LilvNode* valueUri = lilv_new_uri(world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    LilvNodes* writable = lilv_plugin_get_value(plugin, writableUri);
    int pointsSent = 0;

    LILV_FOREACH(nodes, i, writable)
    {
        const LilvNode* parameter = lilv_nodes_get(writable, i);
        const std::string uri = lilv_node_as_uri(parameter);
        const std::string id = uri.substr(uri.rfind(':') + 1);
        LilvNodes* points = lilv_world_find_nodes(world, parameter, scalePointUri, nullptr);
        LILV_FOREACH(nodes, p, points)
        {
            LilvNode* value = lilv_world_get(world, lilv_nodes_get(points, p), valueUri, nullptr);
            ASSERT_NE(value, nullptr);
            const float offered = lilv_node_as_float(value);
            lilv_node_free(value);

            runBlockSetting(uri.c_str(), offered);
            const auto taken = parameterInState(savedState(), id);
            ASSERT_TRUE(taken.has_value()) << id << " missing from the saved state";
            EXPECT_EQ(*taken, offered) << id << ": offered " << offered << ", the plug-in took " << *taken;
            ++pointsSent;
        }
        lilv_nodes_free(points);
    }
    // The four choices (4 + 3 + 5 + 6 points), the switch (2) and the quality (2).
    EXPECT_EQ(pointsSent, 22);

    lilv_nodes_free(writable);
    lilv_node_free(writableUri);
    lilv_node_free(scalePointUri);
    lilv_node_free(valueUri);
}
} // namespace
