// The debug tab: the debug flag, a warp destination chosen from the warp table (area, then scene,
// then entrance), and a time of day, each handed to the game's code as a request (vale/debug.hpp).
// Present thread.
#pragma once

#include <string>
#include <vector>

namespace kilnui {

// The chosen area, scene and entrance always name rows of vale::game_warps, and the name lists
// are those of the chosen area and scene; a choice outside the table changes nothing.
class DebugContext {
public:
    DebugContext();

    // vale::get_debug_mode_enabled and its setter: the setting itself.
    bool debug_enabled() const;
    void set_debug_enabled(bool enabled) const;

    const std::vector<std::string>& area_names() const { return area_names_; }
    const std::vector<std::string>& scene_names() const { return scene_names_; }
    const std::vector<std::string>& entrance_names() const { return entrance_names_; }
    int area_index() const { return area_index_; }
    int scene_index() const { return scene_index_; }
    int entrance_index() const { return entrance_index_; }

    // Another area: its first scene and entrance.
    void area_index_changed(int index);
    // Another scene of the area: its first entrance.
    void scene_index_changed(int index);
    void set_entrance_index(int index);

    // Day 1, 12:00 at first; any number is kept, and the request takes the low 8 bits of each.
    int debug_time_day = 1;
    int debug_time_hour = 12;
    int debug_time_minute = 0;

    // Requests a warp to the chosen entrance.
    void do_warp() const;
    // Requests the chosen time of day.
    void set_time() const;

private:
    void update_warp_names();

    std::vector<std::string> area_names_;
    std::vector<std::string> scene_names_;
    std::vector<std::string> entrance_names_;
    int area_index_ = 0;
    int scene_index_ = 0;
    int entrance_index_ = 0;
};

// The debug tab's state, made at its first use (after the warp table exists).
DebugContext& debug_context();

} // namespace kilnui
