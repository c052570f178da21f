/*
 * Keeps an edit copy of the graphics settings beside the renderer's stored ones, so that the
 * graphics tab can change values without effect until they are applied. Edits go into new_options,
 * options_changed compares the two, and apply_graphics_config stores the copy. Refreshing the
 * device's capabilities and toggling full screen are posted instead of run in place, so they touch
 * the copy only when the posted calls are drained.
 */
#include "kilnui/graphics_model.hpp"

#include <algorithm>

#include "hostos/gfx.hpp"
#include "posted_calls.hpp"
#include "vale/render_capabilities.hpp"

namespace renderer = hostos::renderer;

namespace {

struct EditCopy {
    kilnui::GraphicsConfig config;
    bool filled = false;
};

EditCopy edit_copy;
kilnui::SupportedOptions supported;
unsigned last_rate = 0;

void run_update_supported_options(uint32_t) {
    const int max_msaa = vale::renderer::GleamMaxMSAA();
    // Each step of the maximum adds one level: a value of 1 enables msaa2x alone, and 3 enables
    // all three.
    supported.msaa2x = max_msaa > 0;
    supported.msaa4x = max_msaa > 1;
    supported.msaa8x = max_msaa > 2;
    supported.sample_positions = vale::renderer::GleamSamplePositionsSupported();
    // Antialiasing the device cannot do (the default asks for 2x) resolves to the best it can, so
    // that the tab shows what is used and offers no greyed-out choice as the current one.
    const auto best = static_cast<renderer::Antialiasing>(std::clamp(max_msaa, 0, 3));
    renderer::GraphicsConfig stored = renderer::get_graphics_config();
    // With a maximum of 1, a stored option of 3 is lowered to 1 and saved; a stored 0 or 1 is left
    // alone.
    if (static_cast<int>(stored.msaa_option) > static_cast<int>(best)) {
        stored.msaa_option = best;
        renderer::set_graphics_config(stored);
    }
    // Refills the edit copy so that it matches what was just stored. Edits not yet applied are
    // lost here.
    kilnui::reset_new_options();
}

void run_toggle_fullscreen(uint32_t) {
    // Works on the edit copy and stores all of it, so other edits still waiting are applied along
    // with the window mode.
    kilnui::GraphicsConfig& options = kilnui::new_options();
    options.wm_option = options.wm_option == renderer::WindowMode::Windowed ? renderer::WindowMode::Fullscreen
                                                                            : renderer::WindowMode::Windowed;
    kilnui::apply_graphics_config();
}

} // namespace

// Must compare the same fields that copy_graphics_config copies. A field compared but not copied
// could keep the menu reporting changes, and one copied but not compared would never enable Apply
// on its own.
bool kilnui::graphics_configs_differ(const GraphicsConfig& a, const GraphicsConfig& b) {
    return a.developer_mode != b.developer_mode || a.res_option != b.res_option || a.wm_option != b.wm_option ||
           a.hr_option != b.hr_option || a.api_option != b.api_option || a.ar_option != b.ar_option ||
           a.msaa_option != b.msaa_option || a.rr_option != b.rr_option || a.hpfb_option != b.hpfb_option ||
           a.rr_manual_value != b.rr_manual_value || a.ds_option != b.ds_option;
}

void kilnui::copy_graphics_config(const GraphicsConfig& from, GraphicsConfig& to) {
    to.developer_mode = from.developer_mode;
    to.res_option = from.res_option;
    to.wm_option = from.wm_option;
    to.hr_option = from.hr_option;
    to.api_option = from.api_option;
    to.ar_option = from.ar_option;
    to.msaa_option = from.msaa_option;
    to.rr_option = from.rr_option;
    to.hpfb_option = from.hpfb_option;
    to.rr_manual_value = from.rr_manual_value;
    to.ds_option = from.ds_option;
}

kilnui::GraphicsConfig& kilnui::new_options() {
    // Filled at the first use rather than at start-up, which comes before the settings are read:
    // an edit copy of all-zero settings would otherwise be stored by the first shortcut.
    if (!edit_copy.filled) {
        reset_new_options();
    }
    return edit_copy.config;
}

void kilnui::reset_new_options() {
    copy_graphics_config(renderer::get_graphics_config(), edit_copy.config);
    edit_copy.filled = true;
}

bool kilnui::options_changed() { return graphics_configs_differ(renderer::get_graphics_config(), new_options()); }

void kilnui::apply_graphics_config() { renderer::set_graphics_config(new_options()); }

int kilnui::shown_ds_option() {
    const GraphicsConfig& options = new_options();
    // Auto resolution shows factor 1 but leaves ds_option untouched, so the earlier factor
    // reappears when a fixed resolution is chosen again.
    return options.res_option == renderer::Resolution::Auto ? 1 : options.ds_option;
}

std::string_view kilnui::ds_info() {
    const GraphicsConfig& options = new_options();
    // The text names the rendered and the final height: factor 4 at Original renders 240 x 4 = 960
    // lines. Factors without a text of their own, such as 1, give an empty view.
    switch (options.res_option) {
    case renderer::Resolution::Original:
        switch (options.ds_option) {
        case 2:
            return "Rendered in 480p and scaled to 240p";
        case 4:
            return "Rendered in 960p and scaled to 240p";
        default:
            return {};
        }
    case renderer::Resolution::Original2x:
        switch (options.ds_option) {
        case 2:
            return "Rendered in 960p and scaled to 480p";
        case 4:
            return "Rendered in 4K and scaled to 480p";
        default:
            return {};
        }
    default:
        return "Downsampling is not available at auto resolution";
    }
}

unsigned kilnui::display_refresh_rate() { return hostos::get_display_refresh_rate(); }

bool kilnui::update_rml_display_refresh_rate() {
    const unsigned rate = hostos::get_display_refresh_rate();
    // last_rate starts at 0, so the first rate other than 0 counts as a change.
    const bool changed = rate != last_rate;
    last_rate = rate;
    return changed;
}

const kilnui::SupportedOptions& kilnui::supported_options() { return supported; }

void kilnui::update_supported_options() { post_to_menus(run_update_supported_options); }

void kilnui::toggle_fullscreen() { post_to_menus(run_toggle_fullscreen); }
