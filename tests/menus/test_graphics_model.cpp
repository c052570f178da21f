/*
 * Checks the graphics tab's model, which holds an edit copy of the settings beside the stored
 * ones. Edits go into new_options, options_changed compares the two, and applying or the
 * full-screen shortcut moves the edits into the store. Toggling full screen and updating the
 * supported options only post their work, so the tests look at the state both before and after
 * drain_posted_calls. Settings, edit copy and published capabilities are shared by the whole
 * process, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "child_process.hpp"
#include "events_internal.hpp"
#include "fake_render_context.hpp"
#include "gfx_thread.hpp"
#include "hostos/gfx.hpp"
#include "kilnui/config_state.hpp"
#include "kilnui/graphics_model.hpp"
#include "vale/render_capabilities.hpp"

namespace renderer = hostos::renderer;
using kilnui::GraphicsConfig;

namespace {

// The common starting point of the tests. Its values must stay different from those in
// single_edits, since an edit that sets the stored value again would not count as a change.
GraphicsConfig stored_config() {
    GraphicsConfig config;
    config.res_option = renderer::Resolution::Original2x;
    config.wm_option = renderer::WindowMode::Windowed;
    config.hr_option = renderer::HUDRatioMode::Clamp16x9;
    config.api_option = renderer::GraphicsApi::Vulkan;
    config.ar_option = renderer::AspectRatio::Expand;
    config.msaa_option = renderer::Antialiasing::MSAA2X;
    config.rr_option = renderer::RefreshRate::Display;
    config.hpfb_option = renderer::HighPrecisionFramebuffer::On;
    config.rr_manual_value = 60;
    config.ds_option = 2;
    return config;
}

class GraphicsModel : public ::testing::Test {
protected:
    void SetUp() override {
        // Order matters: a call left over from an earlier test is run first, so it cannot
        // overwrite the settings later. The reset comes last because it fills the edit copy from
        // what has just been stored.
        kilnui::drain_posted_calls();
        renderer::set_graphics_config(stored_config());
        kilnui::reset_new_options();
    }
};

// One edit of each of the eleven settings the comparison covers.
const std::function<void(GraphicsConfig&)> single_edits[] = {
    [](GraphicsConfig& c) { c.developer_mode = true; },
    [](GraphicsConfig& c) { c.res_option = renderer::Resolution::Auto; },
    [](GraphicsConfig& c) { c.wm_option = renderer::WindowMode::Fullscreen; },
    [](GraphicsConfig& c) { c.hr_option = renderer::HUDRatioMode::Full; },
    [](GraphicsConfig& c) { c.api_option = renderer::GraphicsApi::Metal; },
    [](GraphicsConfig& c) { c.ar_option = renderer::AspectRatio::Manual; },
    [](GraphicsConfig& c) { c.msaa_option = renderer::Antialiasing::MSAA8X; },
    [](GraphicsConfig& c) { c.rr_option = renderer::RefreshRate::Manual; },
    [](GraphicsConfig& c) { c.hpfb_option = renderer::HighPrecisionFramebuffer::Off; },
    [](GraphicsConfig& c) { c.rr_manual_value = 144; },
    [](GraphicsConfig& c) { c.ds_option = 4; },
};

} // namespace

TEST_F(GraphicsModel, EachOfTheElevenSettingsCounts) {
    EXPECT_FALSE(kilnui::options_changed());
    int index = 0;
    for (const auto& edit : single_edits) {
        SCOPED_TRACE(index++);
        edit(kilnui::new_options());
        EXPECT_TRUE(kilnui::options_changed());
        GraphicsConfig copy;
        kilnui::copy_graphics_config(kilnui::new_options(), copy);
        // The copy starts with default values, so a setting that copy_graphics_config left out
        // would show up here wherever the edit differs from the default.
        EXPECT_FALSE(kilnui::graphics_configs_differ(copy, kilnui::new_options()));
        // Undone by hand: the comparison is by value.
        kilnui::copy_graphics_config(stored_config(), kilnui::new_options());
        EXPECT_FALSE(kilnui::options_changed());
    }
    kilnui::new_options().res_option = renderer::Resolution::Auto;
    kilnui::new_options().res_option = renderer::Resolution::Original2x;
    EXPECT_FALSE(kilnui::options_changed());
}

TEST_F(GraphicsModel, DownsamplingShownAndExplained) {
    struct Case {
        renderer::Resolution resolution;
        int ds;
        int shown;
        const char* info;
    };
    const char* auto_text = "Downsampling is not available at auto resolution";
    // The text multiplies the output height by the factor: 240 x 2 gives 480p, and 480 x 4 gives
    // 1920 lines, which is called 4K. Factors 1 and 3 have no text. At auto resolution the shown
    // factor is 1 whatever was chosen, and the text gives the reason.
    const Case cases[] = {
        {renderer::Resolution::Original, 1, 1, ""},
        {renderer::Resolution::Original, 2, 2, "Rendered in 480p and scaled to 240p"},
        {renderer::Resolution::Original, 3, 3, ""},
        {renderer::Resolution::Original, 4, 4, "Rendered in 960p and scaled to 240p"},
        {renderer::Resolution::Original2x, 1, 1, ""},
        {renderer::Resolution::Original2x, 2, 2, "Rendered in 960p and scaled to 480p"},
        {renderer::Resolution::Original2x, 3, 3, ""},
        {renderer::Resolution::Original2x, 4, 4, "Rendered in 4K and scaled to 480p"},
        {renderer::Resolution::Auto, 1, 1, auto_text},
        {renderer::Resolution::Auto, 2, 1, auto_text},
        {renderer::Resolution::Auto, 3, 1, auto_text},
        {renderer::Resolution::Auto, 4, 1, auto_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.resolution)) + " x " + std::to_string(c.ds));
        kilnui::new_options().res_option = c.resolution;
        kilnui::new_options().ds_option = c.ds;
        EXPECT_EQ(kilnui::shown_ds_option(), c.shown);
        EXPECT_EQ(kilnui::ds_info(), c.info);
        EXPECT_EQ(kilnui::new_options().ds_option, c.ds) << "the edit copy keeps its value";
    }
}

TEST_F(GraphicsModel, SupportFlagsAndEditCopyFromUpdateSupportedOptions) {
    struct Case {
        int max_msaa;
        bool positions;
        kilnui::SupportedOptions expected;
    };
    // Level n allows up to 2 to the power n samples and everything below: 1 gives 2x, 2 gives 2x
    // and 4x, 3 adds 8x. Sample positions are reported separately, so the rows switch them
    // independently of the level.
    const Case cases[] = {
        {0, false, {false, false, false, false}},
        {1, true, {true, false, false, true}},
        {2, false, {true, true, false, false}},
        {3, true, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_msaa);
        vale::renderer::publish_capabilities(c.max_msaa, c.positions, false);
        // Makes the edit copy differ from the store, so that its refresh by the posted call can be
        // told from no call at all.
        kilnui::new_options().hr_option = renderer::HUDRatioMode::Full;
        kilnui::update_supported_options();
        EXPECT_TRUE(kilnui::options_changed()) << "posted, not run";
        kilnui::drain_posted_calls();
        const kilnui::SupportedOptions& flags = kilnui::supported_options();
        EXPECT_EQ(flags.msaa2x, c.expected.msaa2x);
        EXPECT_EQ(flags.msaa4x, c.expected.msaa4x);
        EXPECT_EQ(flags.msaa8x, c.expected.msaa8x);
        EXPECT_EQ(flags.sample_positions, c.expected.sample_positions);
        EXPECT_FALSE(kilnui::options_changed()) << "the edit copy holds the stored settings again";
        EXPECT_EQ(kilnui::new_options().hr_option, renderer::HUDRatioMode::Clamp16x9);
    }
    // Published capabilities outlive the test, so they go back to the lowest level.
    vale::renderer::publish_capabilities(0, false, false);
}

TEST_F(GraphicsModel, FullScreenShortcutStoresPendingEditsWithTheWindowModeFlipped) {
    struct Case {
        int window_mode;
        renderer::WindowMode flipped;
    };
    // 7 matches neither mode named here. Whatever is not windowed flips to windowed, so an odd
    // value ends in a valid mode.
    const Case cases[] = {
        {0, renderer::WindowMode::Fullscreen},
        {1, renderer::WindowMode::Windowed},
        {7, renderer::WindowMode::Windowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window_mode);
        kilnui::new_options().wm_option = static_cast<renderer::WindowMode>(c.window_mode);
        // Edits that were never applied. The shortcut stores the whole edit copy, so these two
        // must arrive together with the new window mode.
        kilnui::new_options().res_option = renderer::Resolution::Original;
        kilnui::new_options().rr_manual_value = 90;
        kilnui::toggle_fullscreen();
        EXPECT_EQ(renderer::get_graphics_config().rr_manual_value, 60) << "posted, not run";
        kilnui::drain_posted_calls();
        GraphicsConfig expected = stored_config();
        expected.wm_option = c.flipped;
        expected.res_option = renderer::Resolution::Original;
        expected.rr_manual_value = 90;
        EXPECT_FALSE(kilnui::graphics_configs_differ(renderer::get_graphics_config(), expected));
        EXPECT_FALSE(kilnui::options_changed());
        // SetUp runs once per test, not per case. Without this the next case would start with a
        // stored manual rate of 90, and its check for 60 would fail.
        renderer::set_graphics_config(stored_config());
        kilnui::reset_new_options();
    }
}

TEST_F(GraphicsModel, ApplyStoresTheEditCopy) {
    kilnui::new_options().msaa_option = renderer::Antialiasing::MSAA4X;
    // Unlike the shortcut, applying takes effect within the call, so nothing is drained before the
    // checks.
    kilnui::apply_graphics_config();
    EXPECT_EQ(renderer::get_graphics_config().msaa_option, renderer::Antialiasing::MSAA4X);
    EXPECT_FALSE(kilnui::options_changed());
}

TEST_F(GraphicsModel, ShownRefreshRateFollowsThePublishedOne) {
    hostos::GfxWorker gfx{std::make_unique<FakeRenderContext>(), renderer::get_graphics_config()};
    // Runs the worker's queued actions on the test's own thread, without waiting, until none is
    // left. The results are therefore ready when it returns.
    const auto handle_all = [&gfx] {
        while (gfx.handle_next_action(std::chrono::microseconds(0))) {
        }
    };
    handle_all();
    // The first update brings the reported rate level with the published one, whatever earlier
    // tests left. Only then does the next call have to answer false.
    kilnui::update_rml_display_refresh_rate();
    const unsigned before = kilnui::display_refresh_rate();
    EXPECT_FALSE(kilnui::update_rml_display_refresh_rate()) << "unchanged";

    hostos::queue_swap_buffers(0x80200000, {});
    testing::internal::CaptureStderr();
    handle_all();
    testing::internal::GetCapturedStderr();
    // The getter already gives the new rate before any update. The update only compares it with
    // the rate last reported, so it answers true once and then false.
    EXPECT_EQ(kilnui::display_refresh_rate(), 144u);
    EXPECT_NE(before, 144u);
    EXPECT_TRUE(kilnui::update_rml_display_refresh_rate());
    EXPECT_FALSE(kilnui::update_rml_display_refresh_rate()) << "reported once";
}

TEST(GraphicsModelFirstUse, ShortcutBeforeTheTabFillsTheEditCopyFromTheStoredSettings) {
    // A fresh process: the edit copy has never been used when the shortcut runs.
    ChildResult result = run_in_child([] {
        renderer::set_graphics_config(stored_config());
        kilnui::toggle_fullscreen();
        kilnui::drain_posted_calls();
        GraphicsConfig expected = stored_config();
        expected.wm_option = renderer::WindowMode::Fullscreen;
        // The comparison happens in the child and reaches the parent as the exit status, 0 for
        // equal. Had the shortcut stored an unfilled edit copy, the settings would have been
        // replaced by defaults and the status would be 1.
        std::exit(kilnui::graphics_configs_differ(renderer::get_graphics_config(), expected) ? 1 : 0);
    });
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST_F(GraphicsModel, AntialiasingTheDeviceCannotDoResolvesToTheBestItCan) {
    using renderer::Antialiasing;
    struct Case {
        int max_msaa;
        Antialiasing stored;
        Antialiasing used;
    };
    // The mode used is the lower of the one stored and the highest allowed: level 2 allows 4x, so
    // a stored 8x becomes 4x, while a stored 2x stays 2x. Level 0 leaves none.
    const Case cases[] = {
        {0, Antialiasing::MSAA2X, Antialiasing::None},   {0, Antialiasing::None, Antialiasing::None},
        {1, Antialiasing::MSAA8X, Antialiasing::MSAA2X}, {2, Antialiasing::MSAA2X, Antialiasing::MSAA2X},
        {3, Antialiasing::MSAA8X, Antialiasing::MSAA8X}, {2, Antialiasing::MSAA8X, Antialiasing::MSAA4X},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max_msaa) + " " + std::to_string(static_cast<int>(c.stored)));
        GraphicsConfig config = stored_config();
        config.msaa_option = c.stored;
        renderer::set_graphics_config(config);
        // The level has to be published before the update is posted and drained, as the resolving
        // is checked against it. Each case stores its own mode first, so none inherits a mode
        // lowered by the case before.
        vale::renderer::publish_capabilities(c.max_msaa, false, false);
        kilnui::update_supported_options();
        kilnui::drain_posted_calls();
        EXPECT_EQ(renderer::get_graphics_config().msaa_option, c.used);
        EXPECT_EQ(kilnui::new_options().msaa_option, c.used) << "the tab shows what is used";
        EXPECT_FALSE(kilnui::options_changed());
    }
    vale::renderer::publish_capabilities(0, false, false);
    renderer::set_graphics_config(stored_config());
    kilnui::reset_new_options();
}
