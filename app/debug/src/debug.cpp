#include "vale/debug.hpp"

#include <atomic>

namespace {

std::atomic<uint16_t> pending_warp{vale::no_pending_warp};
std::atomic<uint32_t> pending_set_time{vale::no_pending_set_time};

} // namespace

// Neutral rows: the menus need at least one area, one scene per area and one entrance per scene;
// these have more, so that every level of the menus' choice can be tried.
// The game's own destinations are game data supplied with it.
const std::vector<vale::AreaWarps> vale::game_warps = {
    {"Area 1", {{0, "Scene 1", {"Entrance 1", "Entrance 2"}}, {1, "Scene 2", {"Entrance 1"}}}},
    {"Area 2", {{2, "Scene 3", {"Entrance 1", "Entrance 2", "Entrance 3"}}}},
};

void vale::do_warp(int area_index, int scene_index, int entrance_index) {
    if (area_index < 0 || static_cast<size_t>(area_index) >= game_warps.size()) {
        return;
    }
    const AreaWarps& area = game_warps[static_cast<size_t>(area_index)];
    if (scene_index < 0 || static_cast<size_t>(scene_index) >= area.scenes.size()) {
        return;
    }
    const SceneWarps& scene = area.scenes[static_cast<size_t>(scene_index)];
    if (entrance_index < 0 || static_cast<size_t>(entrance_index) >= scene.entrance_names.size()) {
        return;
    }
    pending_warp.store(pack_warp_request(scene.entrance_id, entrance_index));
}

void vale::set_time(uint8_t day, uint8_t hour, uint8_t minute) {
    pending_set_time.store((static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 8) | minute);
}

extern "C" void kiln_get_pending_warp(uint8_t*, kiln_context* ctx) {
    ctx->r2 = pending_warp.exchange(vale::no_pending_warp);
}

extern "C" void kiln_get_pending_set_time(uint8_t*, kiln_context* ctx) {
    const uint32_t word = pending_set_time.exchange(vale::no_pending_set_time);
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word)));
}
