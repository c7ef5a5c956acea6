#pragma once

#include <lilv/lilv.h>

// The built bundle loaded into a lilv world of its own, as a host finds the plug-in.
struct Lv2World
{
    Lv2World()
    {
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, VORREL_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);

        LilvNode* pluginUri = lilv_new_uri(world, VORREL_LV2_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
        lilv_node_free(pluginUri);
    }

    ~Lv2World() { lilv_world_free(world); }

    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr; // null when the bundle does not hold the plug-in
};
