/*
 * Holds the debug tab's choice of area, scene and entrance and the name lists its drop-downs show,
 * and passes warps and time changes to the game. Each list depends on the choice above it, so
 * changing an area or scene resets the lower indices and rebuilds the lists from the warp table.
 */
#include "kilnui/debug_model.hpp"

#include <cstdint>

#include "kilnui/setting_values.hpp"
#include "vale/debug.hpp"

namespace {

template <typename T>
bool in_range(int index, const std::vector<T>& list) {
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

} // namespace

kilnui::DebugContext::DebugContext() {
    for (const vale::AreaWarps& area : vale::game_warps) {
        area_names_.push_back(area.name);
    }
    update_warp_names();
}

bool kilnui::DebugContext::debug_enabled() const { return vale::get_debug_mode_enabled(); }

void kilnui::DebugContext::set_debug_enabled(bool enabled) const { vale::set_debug_mode_enabled(enabled); }

void kilnui::DebugContext::area_index_changed(int index) {
    if (!in_range(index, vale::game_warps)) {
        return;
    }
    // The old scene and entrance index the previous area's lists, so both return to 0 before the
    // rebuild.
    area_index_ = index;
    scene_index_ = 0;
    entrance_index_ = 0;
    update_warp_names();
}

void kilnui::DebugContext::scene_index_changed(int index) {
    if (!in_range(index, scene_names_)) {
        return;
    }
    scene_index_ = index;
    entrance_index_ = 0;
    update_warp_names();
}

void kilnui::DebugContext::set_entrance_index(int index) {
    if (in_range(index, entrance_names_)) {
        entrance_index_ = index;
    }
}

void kilnui::DebugContext::do_warp() const { vale::do_warp(area_index_, scene_index_, entrance_index_); }

void kilnui::DebugContext::set_time() const {
    // The tab's sliders end at 255, 23 and 59, so their values fit the byte casts.
    vale::set_time(static_cast<uint8_t>(debug_time_day), static_cast<uint8_t>(debug_time_hour),
                   static_cast<uint8_t>(debug_time_minute));
}

void kilnui::DebugContext::update_warp_names() {
    // Cleared first, so an area outside the table leaves both lists empty rather than stale.
    scene_names_.clear();
    entrance_names_.clear();
    if (!in_range(area_index_, vale::game_warps)) {
        return;
    }
    const vale::AreaWarps& area = vale::game_warps[static_cast<size_t>(area_index_)];
    for (const vale::SceneWarps& scene : area.scenes) {
        scene_names_.push_back(scene.name);
    }
    if (in_range(scene_index_, area.scenes)) {
        entrance_names_ = area.scenes[static_cast<size_t>(scene_index_)].entrance_names;
    }
}

kilnui::DebugContext& kilnui::debug_context() {
    // Built at the first call, which is when the area names are copied from the warp table.
    static DebugContext context;
    return context;
}
