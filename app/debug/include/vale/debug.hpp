// The debug menu's warp table, and the warp and time requests it hands to guest code.
//
// The menu stores a request in one of two atomic words; guest code takes it with
// kiln_get_pending_warp or kiln_get_pending_set_time, which return the word and reset it to
// "none" (0xFFFF) in one step. A newer request replaces one not yet taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiln/context.hpp"

namespace vale {

struct SceneWarps {
    int32_t entrance_id; // only the low 8 bits reach a request
    std::string name;
    std::vector<std::string> entrance_names; // at least one
};

struct AreaWarps {
    std::string name;
    std::vector<SceneWarps> scenes; // at least one
};

// Built before main and constant afterwards.
extern const std::vector<AreaWarps> game_warps;

inline constexpr uint16_t no_pending_warp = 0xFFFF;
inline constexpr uint32_t no_pending_set_time = 0xFFFF;

// A warp request word: (entrance id & 0xFF) << 8 | (entrance index & 0xF) << 4.
constexpr uint16_t pack_warp_request(int32_t entrance_id, int32_t entrance_index) {
    return static_cast<uint16_t>(((entrance_id & 0xFF) << 8) | ((entrance_index & 0xF) << 4));
}

// Requests a warp to the entrance of the scene of the area, by their indices in game_warps.
// Indices outside the table request nothing.
void do_warp(int area_index, int scene_index, int entrance_index);
// Requests a time of day: day << 16 | hour << 8 | minute. Day 0 at hour 255, minute 255 reads as
// no request.
void set_time(uint8_t day, uint8_t hour, uint8_t minute);

} // namespace vale

extern "C" {

// v0: the pending warp word zero-extended, 0xFFFF when none; the word is reset to none.
void kiln_get_pending_warp(uint8_t* rdram, kiln_context* ctx);
// v0: the pending time word sign-extended, 0xFFFF when none; the word is reset to none.
void kiln_get_pending_set_time(uint8_t* rdram, kiln_context* ctx);

} // extern "C"
