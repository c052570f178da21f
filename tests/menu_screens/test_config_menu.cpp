// The configuration menu's actions: leaving it with and without graphics edits, the prompt's two
// answers, keys under the prompt, quitting. Settings files go to a temporary application folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "child_process.hpp"
#include "hostos/game_status.hpp"
#include "hostos/renderer.hpp"
#include "kilnui/config_menu.hpp"
#include "kilnui/graphics_model.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/prompt.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/settings_files.hpp"

namespace fs = std::filesystem;
namespace renderer = hostos::renderer;

namespace {

// A file that can't be opened gives an empty string, so a later search in it fails the test
// instead of throwing.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both save checks walk this list, so a save counts only when all four files are there, and "not
// saved" means none of them is.
constexpr const char* settings_files[] = {"general.json", "graphics.json", "controls.json", "sound.json"};

// The stored graphics configuration, the edit copy, the prompt and the current menu are
// process-wide, so each test starts by resetting them: default graphics, no pending edit, no
// prompt, the configuration menu showing and a fresh data folder.
class ConfigMenu : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string that
        // outlives the call.
        std::string pattern = (fs::temp_directory_path() / "config-menu-XXXXXX").string();
        data_home = mkdtemp(pattern.data());
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        // Asked for only after XDG_DATA_HOME is set, so that the path falls under the temporary
        // folder.
        folder = vale::get_app_folder_path();
        renderer::set_graphics_config(vale::default_graphics_config());
        // Comes after the stored configuration is set, because the tests count on the edit copy
        // starting out equal to it.
        kilnui::reset_new_options();
        // A test may end with its prompt still open, as the apply-or-discard one does.
        kilnui::get_prompt_context()->close_prompt();
        kilnui::set_current_menu(kilnui::Menu::Config);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(data_home);
    }

    // Each settings file exists and was written once (a second write would leave a ".bak").
    void expect_saved_once() const {
        for (const char* name : settings_files) {
            EXPECT_TRUE(fs::exists(folder / name)) << name;
            EXPECT_FALSE(fs::exists(folder / (std::string(name) + ".bak"))) << name;
        }
    }
    // Usable only before the first save of a test, since the folder starts without these files.
    void expect_not_saved() const {
        for (const char* name : settings_files) {
            EXPECT_FALSE(fs::exists(folder / name)) << name;
        }
    }

    // The temporary root, removed as a whole in TearDown; the application folder below is the one
    // the settings files are looked up in.
    fs::path data_home;
    fs::path folder;
};

TEST_F(ConfigMenu, ClosingWithoutGraphicsEditsSavesOnceAndReturnsToTheLauncher) {
    // The return value tells whether the action name was known, so a renamed action stops the test
    // here.
    ASSERT_TRUE(kilnui::run_config_action("close_config_menu"));
    EXPECT_FALSE(kilnui::get_prompt_context()->open);
    expect_saved_once();
    EXPECT_EQ(kilnui::get_current_menu(), kilnui::Menu::Launcher);
}

// Whether to ask is decided by comparing values, not by remembering that something was touched:
// setting Auto and then the default again leaves no difference.
TEST_F(ConfigMenu, AnEditAndItsUndoAskNothing) {
    kilnui::new_options().res_option = renderer::Resolution::Auto;
    kilnui::new_options().res_option = vale::default_graphics_config().res_option;
    kilnui::run_config_action("close_config_menu");
    EXPECT_FALSE(kilnui::get_prompt_context()->open);
    expect_saved_once();
}

TEST_F(ConfigMenu, AGraphicsEditAsksToApplyOrDiscard) {
    kilnui::new_options().msaa_option = renderer::Antialiasing::MSAA4X;
    kilnui::run_config_action("close_config_menu");
    // A reference to the shared prompt, so the check after the key presses sees its state at that
    // moment.
    const kilnui::PromptContext& prompt = *kilnui::get_prompt_context();
    ASSERT_TRUE(prompt.open);
    EXPECT_EQ(prompt.header, "Graphics options have changed");
    EXPECT_EQ(prompt.content, "Would you like to apply or discard the changes?");
    EXPECT_EQ(prompt.confirmLabel, "Apply");
    EXPECT_EQ(prompt.cancelLabel, "Discard");
    EXPECT_EQ(prompt.confirmVariant, kilnui::ButtonVariant::Success);
    EXPECT_EQ(prompt.cancelVariant, kilnui::ButtonVariant::Error);
    EXPECT_TRUE(prompt.focusOnCancel);
    EXPECT_EQ(prompt.returnElementId, "config__close-menu-button");
    // The menu stays under the prompt, nothing saved yet; Escape under the prompt does nothing.
    EXPECT_EQ(kilnui::get_current_menu(), kilnui::Menu::Config);
    kilnui::run_config_action("config_keydown:Escape");
    // Without a prompt F would apply the edit, so the stored MSAA value below shows that the key
    // was ignored.
    kilnui::run_config_action("config_keydown:F");
    EXPECT_TRUE(prompt.open);
    EXPECT_NE(renderer::get_graphics_config().msaa_option, renderer::Antialiasing::MSAA4X);
    expect_not_saved();
}

TEST_F(ConfigMenu, ApplyStoresTheEditAndSaves) {
    kilnui::new_options().msaa_option = renderer::Antialiasing::MSAA4X;
    kilnui::new_options().rr_manual_value = 144;
    kilnui::run_config_action("close_config_menu");
    // Calls the prompt's own callback in place of a button press; it closes the prompt, stores the
    // edit copy, saves and leaves the menu.
    kilnui::get_prompt_context()->on_confirm();
    EXPECT_FALSE(kilnui::get_prompt_context()->open);
    EXPECT_FALSE(kilnui::graphics_configs_differ(renderer::get_graphics_config(), kilnui::new_options()));
    EXPECT_EQ(renderer::get_graphics_config().msaa_option, renderer::Antialiasing::MSAA4X);
    EXPECT_EQ(renderer::get_graphics_config().rr_manual_value, 144);
    expect_saved_once();
    EXPECT_EQ(kilnui::get_current_menu(), kilnui::Menu::Launcher);
    // What was saved is the applied configuration.
    renderer::set_graphics_config(vale::default_graphics_config());
    // The defaults were put back just before, so MSAA4X after this load can only have come from
    // the file.
    ASSERT_TRUE(vale::load_graphics_config(folder / "graphics.json"));
    EXPECT_EQ(renderer::get_graphics_config().msaa_option, renderer::Antialiasing::MSAA4X);
}

TEST_F(ConfigMenu, DiscardRestoresTheStoredCopyAndSaves) {
    // Taken by value before the edit, so it stays a fixed reference for both comparisons after the
    // discard.
    const renderer::GraphicsConfig stored = renderer::get_graphics_config();
    kilnui::new_options().ar_option = renderer::AspectRatio::Manual;
    kilnui::run_config_action("close_config_menu");
    kilnui::get_prompt_context()->on_cancel();
    EXPECT_FALSE(kilnui::graphics_configs_differ(stored, kilnui::new_options()));
    EXPECT_FALSE(kilnui::graphics_configs_differ(stored, renderer::get_graphics_config()));
    expect_saved_once();
    EXPECT_EQ(kilnui::get_current_menu(), kilnui::Menu::Launcher);
}

TEST_F(ConfigMenu, KeysOfTheMenu) {
    // F applies the edit copy, the menu stays; Escape leaves like the close button.
    kilnui::new_options().hr_option = renderer::HUDRatioMode::Full;
    // F stores the edit without writing files: the single save expected at the end is the one made
    // by Escape, and an earlier write would have left a ".bak".
    kilnui::run_config_action("config_keydown:F");
    EXPECT_EQ(renderer::get_graphics_config().hr_option, renderer::HUDRatioMode::Full);
    EXPECT_EQ(kilnui::get_current_menu(), kilnui::Menu::Config);
    // A key without a binding leaves the menu open.
    kilnui::run_config_action("config_keydown:Q");
    EXPECT_EQ(kilnui::get_current_menu(), kilnui::Menu::Config);
    kilnui::run_config_action("config_keydown:Escape");
    // No prompt this time, because F has already made the stored configuration equal to the edit
    // copy.
    EXPECT_FALSE(kilnui::get_prompt_context()->open);
    EXPECT_EQ(kilnui::get_current_menu(), kilnui::Menu::Launcher);
    expect_saved_once();
}

// The running status is set in a child process so that it can't leak into later tests, which
// expect to return to the launcher. The child reports its verdict through the exit status, and the
// files it saved are checked from here.
TEST_F(ConfigMenu, ClosingWhileAGameRunsShowsNoMenu) {
    ChildResult child = run_in_child([] {
        hostos::set_game_status(hostos::GameStatus::Running);
        kilnui::run_config_action("close_config_menu_backdrop");
        std::_Exit(kilnui::get_current_menu() == kilnui::Menu::None ? 0 : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.err;
    expect_saved_once();
}

// Unlike vale::open_quit_game_prompt, the menu action of that name opens no prompt: it saves and
// quits directly. It runs in a child because the exited state would otherwise stay set for the
// tests that follow.
TEST_F(ConfigMenu, TheQuitEventSavesWhatTheMenuHoldsThenQuitsAtOnce) {
    ChildResult child = run_in_child([] {
        // Changed only in memory, so finding 37 in the file proves that the quit itself wrote the
        // current values.
        vale::set_main_volume(37);
        kilnui::run_config_action("open_quit_game_prompt");
        std::_Exit(hostos::has_exited() && !kilnui::get_prompt_context()->open ? 0 : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.err;
    expect_saved_once();
    // Matches the raw text, so it depends on the single space the writer puts after the colon.
    EXPECT_NE(read_text(folder / "sound.json").find("\"main_volume\": 37"), std::string::npos)
        << read_text(folder / "sound.json");
}

// Needs no fixture, as it checks no files. Results are gathered in booleans and folded into the
// exit status, since a failed expectation inside the child would not be counted by the parent.
TEST(ConfigMenuQuit, TheQuitPromptQuitsOnlyWhenConfirmed) {
    ChildResult child = run_in_child([] {
        kilnui::PromptContext& prompt = *kilnui::get_prompt_context();
        vale::open_quit_game_prompt();
        const bool texts = prompt.open && prompt.header == "Are you sure you want to quit?" &&
                           prompt.content == "Any progress since your last save will be lost." &&
                           prompt.confirmLabel == "Quit" && prompt.cancelLabel == "Cancel" &&
                           prompt.confirmVariant == kilnui::ButtonVariant::Error &&
                           prompt.cancelVariant == kilnui::ButtonVariant::Tertiary && prompt.focusOnCancel &&
                           prompt.returnElementId == "config__quit-game-button";
        // Cancel is tried before confirm, because once the exit has been requested the check that
        // cancelling does not quit could no longer hold.
        prompt.on_cancel();
        const bool cancelled = !prompt.open && !hostos::has_exited();
        // Cancelling closed the prompt, so it is opened again to try the other answer.
        vale::open_quit_game_prompt();
        prompt.on_confirm();
        std::_Exit(texts && cancelled && hostos::has_exited() ? 0 : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.err;
}

// An empty name is treated like any other unknown one: the call returns false, where a known
// action returns true.
TEST(ConfigMenuActions, UnknownNamesAreRefused) {
    EXPECT_FALSE(kilnui::run_config_action("no_such_event"));
    EXPECT_FALSE(kilnui::run_config_action(""));
}

} // namespace
