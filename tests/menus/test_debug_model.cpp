/*
 * Drives the debug menu's model from area, scene and entrance choices down to the requests they
 * produce. Each choice resets the levels below it and leaves those above alone, and the name lists
 * follow the chosen indices. The first test uses the shared context, the others a fresh one, and
 * the requests are read back with take_warp and take_time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_requests.hpp"
#include "kilnui/debug_model.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/debug.hpp"

namespace {

// Builds the expected list straight from the warp table, so the test follows changes to scene
// names.
std::vector<std::string> scene_names(size_t area) {
    std::vector<std::string> names;
    for (const vale::SceneWarps& scene : vale::game_warps[area].scenes) {
        names.push_back(scene.name);
    }
    return names;
}

} // namespace

TEST(DebugModel, ChoicesOnTheShippedTable) {
    ASSERT_GE(vale::game_warps.size(), 2u);
    ASSERT_GE(vale::game_warps[0].scenes.size(), 2u);
    kilnui::DebugContext& debug = kilnui::debug_context();
    ASSERT_EQ(debug.area_names().size(), vale::game_warps.size());
    EXPECT_EQ(debug.area_names()[1], vale::game_warps[1].name);
    EXPECT_EQ(debug.scene_names(), scene_names(0));
    EXPECT_EQ(debug.entrance_names(), vale::game_warps[0].scenes[0].entrance_names);

    // A lower level first, so that the higher choice has something to reset.
    debug.scene_index_changed(1);
    EXPECT_EQ(debug.scene_index(), 1);
    EXPECT_EQ(debug.entrance_names(), vale::game_warps[0].scenes[1].entrance_names);
    debug.area_index_changed(1);
    EXPECT_EQ(debug.area_index(), 1);
    EXPECT_EQ(debug.scene_index(), 0);
    EXPECT_EQ(debug.entrance_index(), 0);
    EXPECT_EQ(debug.scene_names(), scene_names(1));
    EXPECT_EQ(debug.entrance_names(), vale::game_warps[1].scenes[0].entrance_names);

    debug.set_entrance_index(2);
    EXPECT_EQ(debug.entrance_index(), 2);
    debug.area_index_changed(0);
    // A nonzero entrance first, so that the reset made by the scene choice can be seen.
    debug.set_entrance_index(1);
    debug.scene_index_changed(1);
    EXPECT_EQ(debug.area_index(), 0) << "a scene choice keeps the area";
    EXPECT_EQ(debug.entrance_index(), 0);

    // Choices outside the table or the chosen lists change nothing.
    const std::vector<std::string> scenes = debug.scene_names();
    const std::vector<std::string> entrances = debug.entrance_names();
    for (int bad : {-1, 99}) {
        debug.area_index_changed(bad);
        debug.scene_index_changed(bad);
        debug.set_entrance_index(bad);
    }
    // A near miss, where 99 is far outside: this relies on area 0 having exactly two scenes.
    debug.scene_index_changed(2);
    EXPECT_EQ(debug.area_index(), 0);
    EXPECT_EQ(debug.scene_index(), 1);
    EXPECT_EQ(debug.entrance_index(), 0);
    EXPECT_EQ(debug.scene_names(), scenes);
    EXPECT_EQ(debug.entrance_names(), entrances);
}

TEST(DebugModel, RequestsReachTheGuestCalls) {
    kilnui::DebugContext debug;
    debug.area_index_changed(1);
    debug.set_entrance_index(2);
    debug.do_warp();
    EXPECT_EQ(take_warp(), vale::pack_warp_request(vale::game_warps[1].scenes[0].entrance_id, 2));
    // Taking a warp consumes it, so a second take finds none.
    EXPECT_EQ(take_warp(), vale::no_pending_warp);

    EXPECT_EQ(debug.debug_time_day, 1);
    EXPECT_EQ(debug.debug_time_hour, 12);
    EXPECT_EQ(debug.debug_time_minute, 0);
    debug.debug_time_day = 2;
    debug.debug_time_hour = 300;
    debug.debug_time_minute = 59;
    debug.set_time();
    // Each part fills one byte of the word: hour 300 keeps its low eight bits, 300 - 256 = 44, and
    // does not spill into the day. The result is 131072 + 11264 + 59 = 142395.
    EXPECT_EQ(take_time(), (2u << 16) | (44u << 8) | 59u);
}

TEST(DebugModel, DebugFlagIsTheSetting) {
    kilnui::DebugContext debug;
    vale::set_debug_mode_enabled(true);
    EXPECT_TRUE(debug.debug_enabled());
    // The context writes through to the global setting, which is why the getter of the setting is
    // asked here.
    debug.set_debug_enabled(false);
    EXPECT_FALSE(vale::get_debug_mode_enabled());
}
