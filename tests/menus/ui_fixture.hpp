// The menus' interface on a recording device in host memory: SDL's event queue with the dummy
// video driver and a virtual controller, the input layer's pump, and a test screen in each menu.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "hostos/game_status.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/ui_context.hpp"
#include "recording_device.hpp"
#include "vale/input_bindings.hpp"
#include "vale/input_devices.hpp"

namespace kilnui::test {

// Three buttons one above the other ("first" takes focus by default), an optional tab, and a
// record of what reached the screen.
struct TestScreen : MenuController {
    // The menu factories create the screens, so a test holds no pointer to them. Static members
    // let it read the records and set the switches; the Launcher and Config screens share them,
    // and reset() clears them before each test.
    static inline std::vector<std::string> fired;
    static inline std::vector<int> tabs;
    // One entry for each update() call, holding the flag it was given.
    static inline std::vector<bool> updates;
    static inline std::vector<std::string> keys;
    static inline std::vector<std::string> drops;
    // draw() reads these three switches anew in each frame, so a test can change the screen
    // between two frames.
    static inline bool autofocus = true;
    static inline bool with_tab = false;
    static inline bool hide_second = false;
    Menu menu;

    explicit TestScreen(Menu menu) : menu(menu) {}
    void register_events(UiEventListenerInstancer& instancer) override {
        // The argument is appended to "press" as it arrives, with no separator added here.
        register_event(instancer, "press", [](const std::string& argument, UiEvent&) { fired.push_back("press" + argument); });
    }
    void draw(MenuFrame& frame) override {
        // Both menus write to the same key list, so the prefix tells which screen saw a key, for
        // example "launcher Down".
        const char* prefix = menu == Menu::Config ? "config " : "launcher ";
        if (with_tab) {
            frame.button("tab_general", "General", ButtonVariant::Tertiary, TrackFlag::Tab);
        }
        for (const char* name : {"first", "second", "third"}) {
            // A hidden button is skipped for the whole frame, so it is neither drawn nor able to
            // be pressed.
            if (hide_second && std::strcmp(name, "second") == 0) continue;
            const uint32_t flags = autofocus && std::strcmp(name, "first") == 0 ? TrackFlag::Autofocus : TrackFlag::None;
            if (frame.button(name, name, ButtonVariant::Primary, flags)) {
                // The text before the colon is the event name registered in register_events(), so
                // the two must be changed together.
                frame.fire(std::string("press:") + name);
            }
        }
        for (SDL_Scancode key : {SDL_SCANCODE_DOWN, SDL_SCANCODE_A, SDL_SCANCODE_F}) {
            // Passing false turns off ImGui's own key repeat, so a held key is recorded once and
            // not again while it stays down.
            if (ImGui::IsKeyPressed(key, false)) keys.push_back(prefix + std::string(SDL_GetScancodeName(key)));
        }
        for (const std::string& file : frame.dropped_files()) drops.push_back(file);
    }
    void select_tab(int tab) override { tabs.push_back(tab); }
    void update(bool changed) override { updates.push_back(changed); }

    static void reset() {
        fired.clear();
        tabs.clear();
        updates.clear();
        keys.clear();
        drops.clear();
        autofocus = true;
        with_tab = false;
        hide_second = false;
    }
};

// One byte for each scancode, nonzero while that key is held, as in SDL's own keyboard state.
// Events pushed by key() or tap() do not change it; SetUp() clears it.
inline uint8_t fake_keys[SDL_NUM_SCANCODES];
inline const uint8_t* fake_keyboard(int* count) {
    *count = SDL_NUM_SCANCODES;
    return fake_keys;
}

class UIFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SDL reads the driver name when its video part starts, so this has to be set before
        // SDL_Init.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SV_MENUS_BUILTIN_FONT", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        register_menu_services();
        set_key_state_source(fake_keyboard);
        set_menu_controller_factory(Menu::Launcher, [] { return std::unique_ptr<MenuController>(new TestScreen(Menu::Launcher)); });
        set_menu_controller_factory(Menu::Config, [] { return std::unique_ptr<MenuController>(new TestScreen(Menu::Config)); });
        // The controller has as many axes and buttons as SDL's controller enums, because stick_y()
        // and button() pass those enum values directly as joystick indices.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        ASSERT_NE(joystick, nullptr);
        // Takes the events that attaching the controller queued, before the first test starts.
        kiln::handle_events();
    }
    static void TearDownTestSuite() {
        SDL_JoystickClose(joystick);
        SDL_Quit();
    }

    void SetUp() override {
        // The shared state of the screens, bindings, status and prompt outlives a test, so all of
        // it is put back before init_hook() starts the interface.
        std::memset(fake_keys, 0, sizeof(fake_keys));
        TestScreen::reset();
        vale::reset_input_bindings();
        hostos::set_game_status(hostos::GameStatus::None);
        set_current_menu(Menu::Launcher);
        set_config_submenu(no_config_submenu);
        *get_prompt_context() = PromptContext();
        // Framebuffer and window have the same size, so a rectangle read from the drawn items can
        // be used as a mouse position without scaling.
        framebuffer.width = 1920;
        framebuffer.height = 1080;
        set_window_size(1920, 1080);
        init_hook(&renderInterface, &device);
        // Events left in SDL's queue by an earlier test are moved into the menus' queue and thrown
        // away there. The two frames that follow then start from no input and draw the first
        // screen.
        kiln::handle_events();
        drain_events();
        frames(2);
    }
    void TearDown() override {
        // The interface has to be shut down before the checks below, since they count the buffers
        // and textures it still holds.
        deinit_hook();
        kiln::stop_scanning_input();
        EXPECT_TRUE(device.alive.empty()) << "every buffer goes with the interface";
        EXPECT_EQ(device.liveTextures, 0u) << "every texture goes with the interface";
    }

    // Pumps SDL's queue through the input layer, then draws `count` frames.
    void frames(int count = 1) {
        // The pump runs once, before the first frame, so everything pushed so far is queued by
        // then and later frames only work through what is left.
        kiln::handle_events();
        for (int i = 0; i < count; i++) {
            // Clearing before each draw leaves the list with the commands of the last frame only.
            list.commands.clear();
            draw_hook(&list, &framebuffer);
        }
    }
    // SDL copies the event into its queue, so a local event may be reused or go out of scope after
    // the call. A failed assertion here leaves only push(), and the test goes on.
    static void push(const SDL_Event& event) { ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&event)), 1) << SDL_GetError(); }
    static SDL_Event key_event(SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        return event;
    }
    static void key(SDL_Scancode scancode, bool down = true) { push(key_event(scancode, down)); }
    // A repeat of a held key, as SDL sends it while the key stays down.
    static void key_repeat(SDL_Scancode scancode) {
        SDL_Event event = key_event(scancode, true);
        event.key.repeat = 1;
        push(event);
    }
    // Press and release are both queued before any frame is drawn.
    static void tap(SDL_Scancode scancode) {
        key(scancode, true);
        key(scancode, false);
    }
    static void motion(int x, int y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        push(event);
    }
    // One event is changed from press to release and pushed twice at the same position. No motion
    // event comes before it.
    static void click(int x, int y) {
        SDL_Event event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = SDL_PRESSED;
        event.button.x = x;
        event.button.y = y;
        push(event);
        event.type = SDL_MOUSEBUTTONUP;
        event.button.state = SDL_RELEASED;
        push(event);
    }
    static void stick_y(float value) {
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, static_cast<int16_t>(value * 32768.0f));
        SDL_JoystickUpdate();
    }
    static void button(SDL_GameControllerButton which) {
        SDL_JoystickSetVirtualButton(joystick, which, SDL_PRESSED);
        SDL_JoystickUpdate();
        // The press has to be pumped before the release is set, because SDL compares the button's
        // state at each update. The release stays queued until the next pump, usually the one in
        // frames().
        kiln::handle_events();
        SDL_JoystickSetVirtualButton(joystick, which, SDL_RELEASED);
        SDL_JoystickUpdate();
    }
    // Looks among the items of the interface's current state, so a frame with the widget must have
    // been drawn first. A missing name fails the test and gives a rectangle of zeros.
    static ImVec4 rect_of(const std::string& name) {
        for (const auto& [item, rect] : get_ui_state().items) {
            if (item == name) return rect;
        }
        ADD_FAILURE() << name << " not drawn";
        return {};
    }
    void click_on(const std::string& name) {
        const ImVec4 rect = rect_of(name);
        // x and y are one corner and z and w the opposite one: a button from 100 to 300 across is
        // clicked at 200.
        click(int((rect.x + rect.z) / 2), int((rect.y + rect.w) / 2));
    }
    static std::string focused() { return get_ui_state().focused; }
    // Runs the pump once more, so that it applies the cursor the last frame asked for.
    static void pump() {
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        push(event);
        kiln::handle_events();
    }

    // Opened once for the suite and shared by its tests, unlike the recording objects below, which
    // are new for each test.
    static inline SDL_Joystick* joystick = nullptr;
    Gleam::test::FakeInterface renderInterface;
    RecordingDevice device;
    RecordingList list;
    RecordedFramebuffer framebuffer;
};

} // namespace kilnui::test
