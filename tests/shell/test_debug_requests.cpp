/*
 * Checks how warp and time requests are stored and taken. A request waits in a single place until
 * it is taken: vale::do_warp and vale::set_time store one packed word, and take_warp and take_time
 * return it and leave 0xFFFF, the word for nothing pending. That state outlives a test, so the
 * tests that store a request also take it. Warps are named by indices into vale::game_warps, whose
 * lists the first test checks.
 */
#include <gtest/gtest.h>

#include "debug_requests.hpp"
#include "vale/debug.hpp"

namespace {

TEST(DebugRequests, TableHasEveryLevelTheMenusList) {
    ASSERT_FALSE(vale::game_warps.empty());
    for (const vale::AreaWarps& area : vale::game_warps) {
        ASSERT_FALSE(area.scenes.empty()) << area.name;
        for (const vale::SceneWarps& scene : area.scenes) {
            EXPECT_FALSE(scene.entrance_names.empty()) << scene.name;
            // Packing keeps just the low byte of the id, so a larger id in the table would be cut
            // to another one.
            EXPECT_EQ(scene.entrance_id & ~0xFF, 0) << scene.name;
        }
    }
}

TEST(DebugRequests, NothingPendingGivesNoneAndLeavesIt) {
    EXPECT_EQ(take_warp(), 0xFFFFu);
    EXPECT_EQ(take_warp(), 0xFFFFu);
    EXPECT_EQ(take_time(), 0xFFFFu);
    EXPECT_EQ(take_time(), 0xFFFFu);
}

TEST(DebugRequests, ANewerRequestReplacesOneNotTaken) {
    const vale::SceneWarps& scene = vale::game_warps[0].scenes[0];
    // The day sits above bit 16, the hour in bits 8 to 15 and the minute in the low byte: 23 is
    // 0x17 and 59 is 0x3B.
    vale::set_time(1, 2, 3);
    vale::set_time(3, 23, 59);
    EXPECT_EQ(take_time(), 0x03173Bu); // day 3, 23:59
    EXPECT_EQ(take_time(), 0xFFFFu);

    vale::do_warp(0, 0, 0);
    vale::do_warp(0, 0, static_cast<int>(scene.entrance_names.size()) - 1);
    EXPECT_EQ(take_warp(), vale::pack_warp_request(scene.entrance_id, static_cast<int>(scene.entrance_names.size()) - 1));
    EXPECT_EQ(take_warp(), 0xFFFFu);
}

TEST(DebugRequests, WarpWordPacking) {
    struct Case {
        int32_t id;
        int32_t index;
        uint16_t word;
    };
    // The id's byte goes to bits 8 to 15 and the index to bits 4 to 7, so 5 and 3 give 0x0530.
    const Case cases[] = {
        {0, 0, 0x0000},  {5, 3, 0x0530},
        {300, 0, 0x2C00}, // only the id's low byte: 300 & 0xFF = 44
        {0x7F, 16, 0x7F00}, // only four bits of the index
        {0xFF, 15, 0xFFF0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vale::pack_warp_request(c.id, c.index), c.word) << c.id << " " << c.index;
    }
}

TEST(DebugRequests, TimeWordIsTakenWhole) {
    vale::set_time(255, 255, 255);
    EXPECT_EQ(take_time(), 0xFFFFFFu);
    vale::set_time(0, 255, 255); // the same bits as no request
    EXPECT_EQ(take_time(), 0xFFFFu);
}

TEST(DebugRequests, IndicesOutsideTheTableRequestNothing) {
    const int areas = static_cast<int>(vale::game_warps.size());
    const int scenes = static_cast<int>(vale::game_warps[0].scenes.size());
    const int entrances = static_cast<int>(vale::game_warps[0].scenes[0].entrance_names.size());
    const int cases[][3] = {
        {-1, 0, 0}, {areas, 0, 0}, {0, -1, 0}, {0, scenes, 0}, {0, 0, -1}, {0, 0, entrances}, {1 << 30, 1 << 30, 0},
    };
    for (const auto& c : cases) {
        vale::do_warp(c[0], c[1], c[2]);
        EXPECT_EQ(take_warp(), 0xFFFFu) << c[0] << " " << c[1] << " " << c[2];
    }
}

} // namespace
