// The graphics tab: an edit copy of the graphics settings. The tab changes the copy only; the
// stored settings (hostos::renderer::get_graphics_config) change when the copy is applied, and
// the Gfx thread then hands them to the renderer. Present thread, but for the two posted calls.
#pragma once

#include <string>
#include <string_view>

#include "hostos/renderer.hpp"

namespace kilnui {

using hostos::renderer::GraphicsConfig;

// Whether two configurations differ in any of the eleven settings the tab edits or carries:
// developer mode, resolution, window mode, HUD ratio, graphics API, aspect ratio, antialiasing,
// refresh-rate mode, high-precision framebuffers, manual refresh rate, downsampling.
bool graphics_configs_differ(const GraphicsConfig& a, const GraphicsConfig& b);
// Copies those eleven settings.
void copy_graphics_config(const GraphicsConfig& from, GraphicsConfig& to);

// The edit copy. It is filled from the stored settings at its first use and whenever
// reset_new_options runs. The tab edits resolution, window mode, HUD ratio, aspect ratio,
// antialiasing, refresh-rate mode, the manual refresh rate (in Hz, over kilnui::setting_ranges) and
// downsampling (1, 2 or 4, or the factor in use when the settings hold another); the other fields
// are carried unchanged.
GraphicsConfig& new_options();
// Copies the stored settings into the edit copy, dropping its edits.
void reset_new_options();
// Whether the edit copy differs from the stored settings.
bool options_changed();
// Stores the edit copy as the graphics settings.
void apply_graphics_config();

// The downsampling the tab shows: 1 at the automatic resolution, whatever the copy holds.
int shown_ds_option();
// What the chosen downsampling does at the chosen resolution, e.g. "Rendered in 480p and scaled
// to 240p"; empty when the resolution is fixed and the factor is neither 2 nor 4.
std::string_view ds_info();

// The display's refresh rate as the Gfx thread last published it.
unsigned display_refresh_rate();
// Reads the published refresh rate once per frame while the menu is shown; true when it differs
// from the value the previous call read.
bool update_rml_display_refresh_rate();

// What the device supports, all false until update_supported_options has run.
struct SupportedOptions {
    bool msaa2x = false;
    bool msaa4x = false;
    bool msaa8x = false;
    bool sample_positions = false;
};
const SupportedOptions& supported_options();

// Gfx thread, once the render context is valid; posted: records what the device supports,
// lowers a stored antialiasing the device cannot do to the best it can, and copies the stored
// settings into the edit copy.
void update_supported_options();
// Main thread, the full-screen shortcut; posted: flips the edit copy's window mode (windowed
// becomes full screen, anything else windowed) and stores the copy, pending edits included.
void toggle_fullscreen();

} // namespace kilnui
