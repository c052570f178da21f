// The launcher and the configuration menu in the menus' own context, in headless frames on a
// recording device, driven by keys (and a few clicks) through SDL's queue and the input pump.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <thread>

#include "child_process.hpp"
#include "hostos/renderer.hpp"
#include "kilnui/config_menu.hpp"
#include "kilnui/controls_model.hpp"
#include "kilnui/graphics_model.hpp"
#include "kilnui/launcher.hpp"
#include "kilnui/screens.hpp"
#include "kilnui/setting_ranges.hpp"
#include "kilnui/setting_values.hpp"
#include "ui_fixture.hpp"
#include "vale/settings_files.hpp"

namespace fs = std::filesystem;
namespace renderer = hostos::renderer;

namespace kilnui::test {
namespace {

struct ConfigScreen : UIFixture {
    static void SetUpTestSuite() {
        UIFixture::SetUpTestSuite();
        set_menu_controller_factory(Menu::Launcher, create_launcher_menu);
        set_menu_controller_factory(Menu::Config, create_config_menu);
    }
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "screens-XXXXXX").string();
        data_home = mkdtemp(pattern.data());
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        folder = vale::get_app_folder_path();
        renderer::set_graphics_config(vale::default_graphics_config());
        reset_new_options();
        init_launcher(u8"nosuch.game");
        UIFixture::SetUp();
    }
    void TearDown() override {
        UIFixture::TearDown();
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(data_home);
    }
    void press(SDL_Scancode key, int count = 1) {
        for (int i = 0; i < count; i++) {
            tap(key);
            frames(2);
        }
    }
    // The configuration menu open on a tab, the focus moved down onto one element.
    void focus_on(ConfigTab tab, const std::string& id, int most_presses) {
        set_current_menu(Menu::Config);
        set_config_submenu(tab);
        frames(3);
        for (int i = 0; i < most_presses && focused() != id; i++) {
            press(SDL_SCANCODE_DOWN);
        }
        ASSERT_EQ(focused(), id);
    }
    // The Controls tab with the bindings as they start, for one input device, the focus on A's
    // first slot.
    void focus_first_slot_of_a(kiln::InputDevice device) {
        vale::reset_input_bindings();
        if (get_input_device() != device) {
            toggle_input_device();
        }
        focus_on(Controls, "config__binding-A-0", 5);
    }
    bool saved_once() const {
        for (const char* name : {"general.json", "graphics.json", "controls.json", "sound.json"}) {
            if (!fs::exists(folder / name) || fs::exists(folder / (std::string(name) + ".bak"))) {
                return false;
            }
        }
        return true;
    }
    std::string file_text(const char* name) const {
        std::ifstream in(folder / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The texts of the next drawn frame.
    std::string frame_text() {
        static std::string text;
        text.clear();
        log_next_frame_text([](const std::string& logged) { text = logged; });
        frames(1);
        return text;
    }

    fs::path data_home;
    fs::path folder;
};

TEST_F(ConfigScreen, LauncherButtonsOpenTheConfigurationMenuOnTheirTabs) {
    EXPECT_EQ(focused(), "launcher__select-rom-button");
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), "launcher__controls-button");
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(get_current_menu(), Menu::Config);
    frames(2);
    EXPECT_EQ(focused(), "config__tab-Controls");
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(get_current_menu(), Menu::Launcher);
    frames(2);
    EXPECT_EQ(focused(), "launcher__controls-button") << "back where it was";
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), "launcher__settings-button");
    press(SDL_SCANCODE_RETURN);
    frames(2);
    EXPECT_EQ(focused(), "config__tab-General");
}

TEST_F(ConfigScreen, ArrowsAndReturnChangeAGeneralSettingSavedOnClose) {
    set_current_menu(Menu::Config);
    frames(3);
    const int before = kiln::get_rumble_strength();
    EXPECT_EQ(focused(), "config__tab-General");
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), "config__rumble_strength");
    press(SDL_SCANCODE_RETURN); // edit the slider
    press(SDL_SCANCODE_RIGHT, 3);
    press(SDL_SCANCODE_RETURN); // done
    EXPECT_EQ(kiln::get_rumble_strength(), before + 3);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(get_prompt_context()->open);
    EXPECT_EQ(get_current_menu(), Menu::Launcher);
    EXPECT_TRUE(saved_once());
    EXPECT_NE(file_text("general.json").find("\"rumble_strength\": " + std::to_string(before + 3)), std::string::npos);
}

TEST_F(ConfigScreen, AHeldArrowOrDpadRepeatsOnASlider) {
    set_current_menu(Menu::Config);
    frames(3);
    press(SDL_SCANCODE_DOWN);
    ASSERT_EQ(focused(), "config__rumble_strength");
    // Each held for a second and a half; the keyboard with SDL's repeated key-downs as a keyboard
    // sends them.
    for (const bool controller : {false, true}) {
        SCOPED_TRACE(controller ? "d-pad" : "arrow key");
        kiln::set_rumble_strength(10);
        press(SDL_SCANCODE_RETURN); // edit the slider
        if (controller) {
            SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_PRESSED);
            SDL_JoystickUpdate();
        } else {
            key(SDL_SCANCODE_RIGHT);
        }
        for (int i = 0; i < 30; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!controller && i >= 10) {
                key_repeat(SDL_SCANCODE_RIGHT);
            }
            frames(1);
        }
        if (controller) {
            SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_RELEASED);
            SDL_JoystickUpdate();
        } else {
            key(SDL_SCANCODE_RIGHT, false);
        }
        frames(2);
        press(SDL_SCANCODE_RETURN); // done
        EXPECT_GT(kiln::get_rumble_strength(), 13) << "more than a step per press";
        const int after = kiln::get_rumble_strength();
        frames(5);
        EXPECT_EQ(kiln::get_rumble_strength(), after) << "released, it stops";
    }
}

TEST_F(ConfigScreen, AGraphicsEditAsksOnEscapeAndTheKeysStayWithThePrompt) {
    set_current_menu(Menu::Config);
    set_config_submenu(Graphics);
    frames(3);
    new_options().rr_manual_value += 1;
    EXPECT_EQ(focused(), "config__tab-Graphics");
    press(SDL_SCANCODE_ESCAPE);
    const PromptContext& prompt = *get_prompt_context();
    ASSERT_TRUE(prompt.open);
    EXPECT_EQ(prompt.header, "Graphics options have changed");
    frames(2);
    EXPECT_EQ(focused(), "prompt__cancel-button");
    press(SDL_SCANCODE_ESCAPE);
    press(SDL_SCANCODE_F);
    EXPECT_TRUE(prompt.open);
    EXPECT_EQ(get_current_menu(), Menu::Config);
    EXPECT_NE(renderer::get_graphics_config().rr_manual_value, new_options().rr_manual_value);
    press(SDL_SCANCODE_RETURN); // Discard, the default
    EXPECT_FALSE(prompt.open);
    EXPECT_EQ(new_options().rr_manual_value, renderer::get_graphics_config().rr_manual_value);
    EXPECT_EQ(get_current_menu(), Menu::Launcher);
    EXPECT_TRUE(saved_once());
}

// The manual refresh rate's slider spans every rate the settings files keep: pushed all the way,
// it reaches either end of their range.
TEST_F(ConfigScreen, TheManualRefreshRateSliderSpansTheRatesTheSettingsKeep) {
    const SettingRange& rates = setting_range("rr_manual_value");
    struct Case {
        SDL_Scancode key;
        int32_t end;
    };
    for (const Case& c : {Case{SDL_SCANCODE_RIGHT, rates.high}, Case{SDL_SCANCODE_LEFT, rates.low}}) {
        SCOPED_TRACE(c.end);
        renderer::GraphicsConfig stored = vale::default_graphics_config();
        stored.rr_option = renderer::RefreshRate::Manual;
        stored.rr_manual_value = 60;
        renderer::set_graphics_config(stored);
        reset_new_options();
        ASSERT_NO_FATAL_FAILURE(focus_on(Graphics, "config__rr_manual_value", 10));
        press(SDL_SCANCODE_RETURN); // edit the slider
        for (int presses = 0, last = -1; presses < 500 && new_options().rr_manual_value != last; presses++) {
            last = new_options().rr_manual_value;
            press(c.key);
        }
        press(SDL_SCANCODE_RETURN); // done
        EXPECT_EQ(new_options().rr_manual_value, c.end);
        set_current_menu(Menu::Launcher);
        frames(2);
    }
}

// A downsampling factor the settings files keep but the tab's usual choices do not hold (8 here)
// reads as itself, and choosing 1 from it stores 1.
TEST_F(ConfigScreen, ADownsamplingOutsideTheUsualChoicesReadsAsItselfAndCanBeChanged) {
    renderer::GraphicsConfig stored = vale::default_graphics_config();
    stored.res_option = renderer::Resolution::Original;
    stored.rr_option = renderer::RefreshRate::Display;
    stored.ds_option = 8;
    renderer::set_graphics_config(stored);
    reset_new_options();
    set_current_menu(Menu::Config);
    set_config_submenu(Graphics);
    frames(3);
    const std::string text = frame_text();
    EXPECT_NE(text.find("{ 8 } Downsampling"), std::string::npos) << text;
    // Down to the drop-down, the last of the tab's seven; open, up to its first choice, take it.
    press(SDL_SCANCODE_DOWN, 7);
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_UP, 3);
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(new_options().ds_option, 1);
    press(SDL_SCANCODE_F);
    EXPECT_EQ(renderer::get_graphics_config().ds_option, 1);
}

TEST_F(ConfigScreen, FAppliesTheGraphicsEdits) {
    set_current_menu(Menu::Config);
    frames(3);
    new_options().hr_option = renderer::HUDRatioMode::Full;
    press(SDL_SCANCODE_F);
    EXPECT_EQ(renderer::get_graphics_config().hr_option, renderer::HUDRatioMode::Full);
    EXPECT_EQ(get_current_menu(), Menu::Config);
}

TEST_F(ConfigScreen, EscapeOrFInAnOpenDropDownLeaveTheMenuAndItsEdit) {
    set_current_menu(Menu::Config);
    frames(3);
    vale::set_targeting_mode(vale::TargetingMode::Switch);
    new_options().hr_option = renderer::HUDRatioMode::Full; // an edit F would apply, Escape ask about
    press(SDL_SCANCODE_DOWN, 5);
    ASSERT_EQ(focused(), "config__targeting_mode");

    // F in the open drop-down: nothing applied, and the drop-down is still there to choose from.
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_F);
    EXPECT_EQ(get_current_menu(), Menu::Config);
    EXPECT_NE(renderer::get_graphics_config().hr_option, renderer::HUDRatioMode::Full) << "nothing applied";
    press(SDL_SCANCODE_DOWN);
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(vale::get_targeting_mode(), vale::TargetingMode::Hold);

    // Escape in the open drop-down closes it alone: no prompt, the menu and the edit stay; the
    // next Escape is the menu's.
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(get_current_menu(), Menu::Config);
    EXPECT_FALSE(get_prompt_context()->open);
    EXPECT_EQ(new_options().hr_option, renderer::HUDRatioMode::Full);
    EXPECT_EQ(vale::get_targeting_mode(), vale::TargetingMode::Hold);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(get_prompt_context()->open);
    vale::set_targeting_mode(vale::TargetingMode::Switch);
}

TEST_F(ConfigScreen, TabsShowReadableLabelsAndTheDebugTabOnlyWithTheDebugFlag) {
    set_current_menu(Menu::Config);
    set_config_submenu(Sound);
    frames(3);
    const std::string sound = frame_text();
    EXPECT_NE(sound.find("Music volume"), std::string::npos) << sound;
    EXPECT_EQ(sound.find("Bgm volume"), std::string::npos) << sound;
    EXPECT_EQ(sound.find("Debug"), std::string::npos) << sound;
    vale::set_camera_invert_mode(vale::CameraInvertMode::InvertY);
    set_config_submenu(General);
    frames(3);
    const std::string general = frame_text();
    EXPECT_NE(general.find("Invert Y"), std::string::npos) << general;
    EXPECT_EQ(general.find("InvertY"), std::string::npos) << general;
    vale::set_camera_invert_mode(vale::CameraInvertMode::InvertNone);
    set_config_submenu(Graphics);
    frames(3);
    const std::string graphics = frame_text();
    EXPECT_EQ(graphics.find("MSAA2X"), std::string::npos) << graphics;
    EXPECT_EQ(graphics.find(": 0 Hz"), std::string::npos) << graphics;
    EXPECT_EQ(graphics.find("Apply:"), std::string::npos) << graphics;
    vale::set_debug_mode_enabled(true);
    frames(2); // a tab that appears is laid out first
    EXPECT_NE(frame_text().find("Debug"), std::string::npos);
    vale::set_debug_mode_enabled(false);
}

TEST_F(ConfigScreen, ControlsKeepTheControllerViewWhileOneIsConnected) {
    ASSERT_TRUE(kiln::controller_connected());
    if (get_input_device() != kiln::InputDevice::Controller) {
        toggle_input_device();
    }
    set_current_menu(Menu::Config);
    set_config_submenu(Controls);
    frames(3);
    EXPECT_EQ(get_input_device(), kiln::InputDevice::Controller);
    EXPECT_NE(frame_text().find("Showing: controller"), std::string::npos);
}

// A binding slot is rebound from the keyboard (Return held a moment, let go while the capture
// runs) or the controller: the focus stays on the slot, Right goes on to the input's second slot,
// which is captured in turn, and Escape cancels that capture and closes the menu.
TEST_F(ConfigScreen, ARebindKeepsTheFocusOnItsSlotAndTheMenuGoesOn) {
    struct Case {
        kiln::InputDevice device;
        kiln::InputField bound;
    };
    const Case cases[] = {
        {kiln::InputDevice::Keyboard, {static_cast<uint32_t>(kiln::InputType::Keyboard), SDL_SCANCODE_K}},
        {kiln::InputDevice::Controller, {static_cast<uint32_t>(kiln::InputType::ControllerButton), SDL_CONTROLLER_BUTTON_Y}},
    };
    for (const Case& c : cases) {
        const bool keyboard = c.device == kiln::InputDevice::Keyboard;
        SCOPED_TRACE(keyboard ? "keyboard" : "controller");
        ASSERT_NO_FATAL_FAILURE(focus_first_slot_of_a(c.device));
        if (keyboard) {
            key(SDL_SCANCODE_RETURN);
            frames(2);
            ASSERT_GE(active_binding_slot(), 0) << "the capture runs";
            key(SDL_SCANCODE_RETURN, false);
            frames(2);
            tap(SDL_SCANCODE_K);
        } else {
            button(SDL_CONTROLLER_BUTTON_A);
            frames(2);
            ASSERT_GE(active_binding_slot(), 0) << "the capture runs";
            button(SDL_CONTROLLER_BUTTON_Y);
        }
        frames(3);
        EXPECT_EQ(kiln::get_input_binding(kiln::GameInput::A, 0, c.device), c.bound);
        EXPECT_EQ(focused(), "config__binding-A-0");
        if (keyboard) {
            press(SDL_SCANCODE_RIGHT);
        } else {
            button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
            frames(2);
        }
        EXPECT_EQ(focused(), "config__binding-A-1");
        if (keyboard) {
            press(SDL_SCANCODE_RETURN);
        } else {
            button(SDL_CONTROLLER_BUTTON_A);
            frames(2);
        }
        EXPECT_EQ(active_binding_slot(), 1);
        press(SDL_SCANCODE_ESCAPE, 2);
        EXPECT_EQ(active_binding_slot(), -1);
        EXPECT_EQ(get_current_menu(), Menu::Launcher);
        EXPECT_TRUE(drain_events().empty());
    }
    vale::reset_input_bindings();
}

// During a game, Escape held long enough to repeat opens the menu and leaves it open: its repeats
// are no new press of the menu's Escape. A press after the release closes it.
TEST_F(ConfigScreen, EscapeHeldToOpenTheMenuLeavesItOpen) {
    hostos::set_game_status(hostos::GameStatus::Running);
    set_current_menu(Menu::None);
    frames(3);
    key(SDL_SCANCODE_ESCAPE);
    frames(3);
    ASSERT_EQ(get_current_menu(), Menu::Config);
    for (int i = 0; i < 3; i++) {
        key_repeat(SDL_SCANCODE_ESCAPE);
        frames(1);
    }
    EXPECT_EQ(get_current_menu(), Menu::Config);
    key(SDL_SCANCODE_ESCAPE, false);
    frames(2);
    EXPECT_EQ(get_current_menu(), Menu::Config);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(get_current_menu(), Menu::None);
    hostos::set_game_status(hostos::GameStatus::None);
}

// A slot rebound with Return held long enough for the key to repeat: the repeats are no new key,
// and the capture waits for the key pressed after them.
TEST_F(ConfigScreen, AKeyHeldIntoACaptureIsNotBoundByItsRepeats) {
    ASSERT_NO_FATAL_FAILURE(focus_first_slot_of_a(kiln::InputDevice::Keyboard));
    const kiln::InputField before = kiln::get_input_binding(kiln::GameInput::A, 0, kiln::InputDevice::Keyboard);
    key(SDL_SCANCODE_RETURN);
    frames(2);
    ASSERT_EQ(active_binding_slot(), 0) << "the capture runs";
    for (int i = 0; i < 3; i++) {
        key_repeat(SDL_SCANCODE_RETURN);
        frames(1);
    }
    EXPECT_EQ(active_binding_slot(), 0) << "still waiting for a key";
    EXPECT_EQ(kiln::get_input_binding(kiln::GameInput::A, 0, kiln::InputDevice::Keyboard), before);
    key(SDL_SCANCODE_RETURN, false);
    frames(2);
    tap(SDL_SCANCODE_K);
    frames(3);
    EXPECT_EQ(active_binding_slot(), -1);
    EXPECT_EQ(kiln::get_input_binding(kiln::GameInput::A, 0, kiln::InputDevice::Keyboard),
              (kiln::InputField{static_cast<uint32_t>(kiln::InputType::Keyboard), SDL_SCANCODE_K}));
    vale::reset_input_bindings();
}

// A slot shows its key's name whole when the name holds '#' (a label's "##" starts the widget's id
// in ImGui, which showed "#" as a blank slot and "Keypad #" as "Keypad "); the slot keeps its focus.
TEST_F(ConfigScreen, ASlotShowsAKeyNameHoldingHashesWhole) {
    struct Case {
        SDL_Scancode key;
        const char* shown;
    };
    for (const Case& c : {Case{SDL_SCANCODE_NONUSHASH, "[ # ]"}, Case{SDL_SCANCODE_KP_HASH, "[ Keypad # ]"}}) {
        SCOPED_TRACE(c.shown);
        ASSERT_NO_FATAL_FAILURE(focus_first_slot_of_a(kiln::InputDevice::Keyboard));
        kiln::set_input_binding(kiln::GameInput::A, 0, kiln::InputDevice::Keyboard,
                                {static_cast<uint32_t>(kiln::InputType::Keyboard), c.key});
        frames(2);
        const std::string text = frame_text();
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_EQ(focused(), "config__binding-A-0");
        set_current_menu(Menu::Launcher);
        frames(2);
    }
    vale::reset_input_bindings();
}

// The button that switches the device shown keeps the focus when pressed, though its text changes.
TEST_F(ConfigScreen, TheDeviceSwitchKeepsTheFocusWhenPressed) {
    if (get_input_device() != kiln::InputDevice::Controller) {
        toggle_input_device();
    }
    set_current_menu(Menu::Config);
    set_config_submenu(Controls);
    frames(3);
    ASSERT_EQ(focused(), "config__tab-Controls");
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN); // the switch
    frames(2);
    button(SDL_CONTROLLER_BUTTON_A);
    frames(2);
    EXPECT_EQ(get_input_device(), kiln::InputDevice::Keyboard);
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    frames(2);
    EXPECT_EQ(focused(), "config__binding-A-0") << "one row down from the switch";
}

// A window shrunk to a few pixels' height draws every screen and the prompt (ImGui's sizes scaled
// to nothing ended the program), and they go on at that size and at full size after it.
TEST_F(ConfigScreen, EveryScreenDrawsInAWindowAFewPixelsTall) {
    for (const uint32_t height : {1u, 33u, 67u, 1080u}) {
        SCOPED_TRACE(height);
        framebuffer.height = height;
        set_window_size(1920, int(height));
        set_current_menu(Menu::Launcher);
        frames(2);
        press(SDL_SCANCODE_DOWN);
        for (const ConfigTab tab : {General, Controls, Graphics, Sound}) {
            set_current_menu(Menu::Config);
            set_config_submenu(tab);
            frames(2);
            press(SDL_SCANCODE_DOWN);
        }
        get_prompt_context()->open_prompt("Header", "Content", "Yes", "No", [] {}, [] {});
        frames(2);
        press(SDL_SCANCODE_RETURN);
        EXPECT_FALSE(get_prompt_context()->open);
    }
}

TEST_F(ConfigScreen, AClickOutsideTheMenuClosesItOneInsideDoesNot) {
    set_current_menu(Menu::Config);
    frames(3);
    click_on("config__tab-Sound");
    frames(2);
    EXPECT_EQ(get_current_menu(), Menu::Config);
    click(5, 5);
    frames(2);
    EXPECT_EQ(get_current_menu(), Menu::Launcher);
    EXPECT_TRUE(saved_once());
}

TEST_F(ConfigScreen, TheQuitButtonReadsExitBeforeAGameAndSavesBeforeQuitting) {
    set_current_menu(Menu::Config);
    frames(3);
    EXPECT_NE(frame_text().find("Exit"), std::string::npos);
    EXPECT_EQ(frame_text().find("Quit game"), std::string::npos);
    hostos::set_game_status(hostos::GameStatus::Running);
    EXPECT_NE(frame_text().find("Quit game"), std::string::npos);
    ChildResult child = run_in_child([this] {
        vale::set_main_volume(41);
        click_on("config__quit-game-button");
        frames(2);
        std::_Exit(hostos::has_exited() && !get_prompt_context()->open ? 0 : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.out << child.err;
    EXPECT_TRUE(saved_once());
    EXPECT_NE(file_text("sound.json").find("\"main_volume\": 41"), std::string::npos) << file_text("sound.json");
}

} // namespace
} // namespace kilnui::test
