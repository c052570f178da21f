/*
 * Runs the device layer against a fake keyboard and an SDL virtual controller, and checks what
 * reaches the game, the menus and the rumble motors. Held state is set on the fakes and picked up
 * by poll_inputs, while events go through SDL's queue and handle_events or straight into
 * sdl_event_filter. The fixture starts SDL once for the suite, and before each test puts the
 * devices, bindings, sensitivities and queues back to a known state. Tests that close the window,
 * change the game status or remove the controller run in a child process, because those changes
 * would carry over into later tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <SDL.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "sdl_events.hpp"
#include "hostos/callbacks.hpp"
#include "hostos/game_status.hpp"
#include "hostos/renderer.hpp"
#include "kilnui/config_state.hpp"
#include "kilnui/controls_model.hpp"
#include "kilnui/graphics_model.hpp"
#include "kilnui/menus.hpp"
#include "kilnui/setting_values.hpp"
#include "vale/input_bindings.hpp"
#include "vale/input_devices.hpp"
#include "vale/settings_files.hpp"

using kiln::GameInput;
using kiln::InputDevice;
using kiln::InputField;
namespace renderer = hostos::renderer;

namespace {

// The keyboard the polls see.
uint8_t fake_keys[SDL_NUM_SCANCODES];
// Modifiers are polled apart from the keys, so a test that fakes Alt+Return must set both this and
// the key array.
SDL_Keymod fake_mods = KMOD_NONE;
// Has the shape of SDL_GetKeyboardState: it reports the array's length and returns a pointer that
// stays valid, so tests can change keys between polls without installing the source again.
const uint8_t* fake_keyboard_state(int* num_keys) {
    *num_keys = SDL_NUM_SCANCODES;
    return fake_keys;
}
SDL_Keymod fake_mod_state() { return fake_mods; }

// What the virtual controller's motors were last told.
struct RumbleRecord {
    int calls = 0;
    uint16_t low = 0;
    uint16_t high = 0;
};
RumbleRecord rumble_record;
// SDL calls this when the virtual controller is told to rumble. Returning 0 reports success.
int record_rumble(void*, Uint16 low, Uint16 high) {
    rumble_record.calls++;
    rumble_record.low = low;
    rumble_record.high = high;
    return 0;
}

// The event starts zeroed, so fields not set here, including the controller's id, are 0.
SDL_Event axis_motion(int axis, int16_t value) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.axis = static_cast<Uint8>(axis);
    event.caxis.value = value;
    return event;
}

// Gyro data is in radians per second and accelerometer data in m/s². The timestamp is in
// milliseconds, and the gyro tests advance it by 10 to imitate a 100 Hz sensor.
SDL_Event sensor_event(int instance, SDL_SensorType sensor, float a, float b, float c, uint32_t timestamp) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERSENSORUPDATE;
    event.csensor.which = instance;
    event.csensor.sensor = sensor;
    event.csensor.data[0] = a;
    event.csensor.data[1] = b;
    event.csensor.data[2] = c;
    event.csensor.timestamp = timestamp;
    return event;
}

// Reading empties the menus' queue, so a second call returns only what arrived in between.
std::vector<Uint32> drained_types() {
    std::vector<Uint32> types;
    for (const SDL_Event& event : kilnui::drain_events()) {
        types.push_back(event.type);
    }
    return types;
}

struct N64State {
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// Polls before it reads, so changes a test has just made to the fake keys or the virtual
// controller are in the result.
N64State read_n64() {
    kiln::poll_inputs();
    N64State state;
    EXPECT_TRUE(kiln::get_n64_input(0, &state.buttons, &state.x, &state.y));
    return state;
}

class InputDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SDL picks its video driver during SDL_Init, so this must come first. The dummy driver
        // needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        kilnui::register_menu_services();
        kiln::set_keyboard_source({fake_keyboard_state, fake_mod_state});

        SDL_VirtualJoystickDesc desc{};
        // SDL checks this version before it accepts the description, so the attach would fail
        // without it.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Using the full controller counts lets a controller axis or button number double as the
        // joystick's own index, which set_axis and set_button depend on.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.Rumble = record_rumble;
        int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        // The event filter has to see the controller being added before a poll can read it, so the
        // order of these two calls matters.
        kiln::handle_events(); // the controller's added event
        kiln::poll_inputs();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        std::memset(fake_keys, 0, sizeof(fake_keys));
        fake_mods = KMOD_NONE;
        for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; axis++) {
            set_axis(static_cast<SDL_GameControllerAxis>(axis), 0);
        }
        for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; button++) {
            SDL_JoystickSetVirtualButton(joystick_, button, SDL_RELEASED);
        }
        // Carries the released buttons into SDL's state, and must come before the queue is emptied
        // below, since the changes can raise events of their own.
        SDL_JoystickUpdate();
        vale::reset_input_bindings();
        kiln::set_joystick_deadzone(5);
        kiln::set_rumble_strength(100);
        kiln::set_gyro_sensitivity(100);
        kiln::set_mouse_sensitivity(0);
        kiln::set_right_analog_suppressed(false);
        kilnui::set_current_menu(kilnui::Menu::None);
        // A capture left open by an earlier test would swallow events, so it is ended before the
        // queue is pumped.
        kiln::cancel_scanning_input();
        // Pumping moves leftover SDL events on to the menus' queue, and the drain after it throws
        // them away. In the other order they would be counted in the next test.
        kiln::handle_events();
        kilnui::drain_events();
        // Window mode changes are applied by posted calls. Running leftovers before the graphics
        // settings are replaced keeps them from altering the fresh ones.
        kilnui::drain_posted_calls();
        renderer::set_graphics_config(renderer::GraphicsConfig{});
        kilnui::reset_new_options();
    }

    // The controller's value of an axis. The virtual joystick's triggers span the whole raw range,
    // which the controller maps onto 0-32767.
    static void set_axis(SDL_GameControllerAxis axis, int16_t value) {
        bool trigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        // A trigger rests at the raw minimum, so 0 becomes -32768, while a raw 0 would read as
        // half pulled. A value of 16500 becomes 232, which the controller reports as 16500 again.
        // Negative trigger values count as released.
        int raw = trigger ? std::max(0, static_cast<int>(value)) * 2 - 32768 : value;
        SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<int16_t>(std::min(raw, 32767)));
        SDL_JoystickUpdate();
    }
    static void set_button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
        SDL_JoystickUpdate();
    }

    // Static because the suite's setup opens it before any fixture object exists.
    static SDL_Joystick* joystick_;
};

SDL_Joystick* InputDevices::joystick_ = nullptr;

} // namespace

TEST_F(InputDevices, KeyboardButtonMask) {
    struct Case {
        SDL_Scancode key;
        uint16_t mask;
    };
    // Exact masks also show that a shared key adds nothing extra: Return is bound to START and
    // ACCEPT_MENU, yet only 0x1000 appears.
    const Case cases[] = {
        {SDL_SCANCODE_SPACE, 0x8000},  {SDL_SCANCODE_LSHIFT, 0x4000}, {SDL_SCANCODE_Q, 0x2000},
        {SDL_SCANCODE_RETURN, 0x1000}, {SDL_SCANCODE_I, 0x0800},      {SDL_SCANCODE_K, 0x0400},
        {SDL_SCANCODE_J, 0x0200},      {SDL_SCANCODE_L, 0x0100},      {SDL_SCANCODE_E, 0x0020},
        {SDL_SCANCODE_R, 0x0010},      {SDL_SCANCODE_UP, 0x0008},     {SDL_SCANCODE_DOWN, 0x0004},
        {SDL_SCANCODE_LEFT, 0x0002},   {SDL_SCANCODE_RIGHT, 0x0001},
        // Menu inputs set no bit.
        {SDL_SCANCODE_ESCAPE, 0},      {SDL_SCANCODE_F, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Clears the key of the previous row, whose bit would otherwise stay in the mask.
        std::memset(fake_keys, 0, sizeof(fake_keys));
        fake_keys[c.key] = 1;
        N64State state = read_n64();
        EXPECT_EQ(state.buttons, c.mask);
        EXPECT_EQ(state.x, 0.0f);
        EXPECT_EQ(state.y, 0.0f);
    }
}

TEST_F(InputDevices, ControllerButtonsAndAxesReachTheMask) {
    set_button(SDL_CONTROLLER_BUTTON_A, true);
    set_button(SDL_CONTROLLER_BUTTON_BACK, true); // TOGGLE_MENU: no bit
    EXPECT_EQ(read_n64().buttons, 0x8000);
    set_button(SDL_CONTROLLER_BUTTON_A, false);
    // An axis counts as a pressed button beyond half its travel: 16500 / 32768 is 0.504 and sets
    // the bit, while 16200 / 32768 is 0.494 and does not.
    set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16500); // C_UP's second slot, just past half way
    EXPECT_EQ(read_n64().buttons, 0x0008);
    set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16200);
    EXPECT_EQ(read_n64().buttons, 0);
    // Bindings outside the ranges read as released.
    kiln::set_input_binding(GameInput::B, 1, InputDevice::Controller, {3, 21});
    // Id 7 means axis index 6, one past the right trigger at index 5. The button 21 above is
    // likewise one past the touchpad button at 20, and type 2 below is no known kind of field.
    kiln::set_input_binding(GameInput::Z, 1, InputDevice::Controller, {4, 7});
    kiln::set_input_binding(GameInput::R, 1, InputDevice::Controller, {2, 0});
    EXPECT_EQ(read_n64().buttons, 0);
}

TEST_F(InputDevices, StickDeadZoneAndKeyboardScale) {
    struct Case {
        int deadzone;
        int16_t controller_x; // left stick X
        bool key_d;
        float x;
    };
    // Travel beyond the dead zone is stretched back to the full range, then scaled by 0.65. Half a
    // push at 5 percent gives (0.5 - 0.05) / 0.95 = 0.474, times 0.65 = 0.308. A key alone gives
    // 0.65, and a key with a full stick would make 1.3 but is held to 1.0. Dead zones outside 0 to
    // 100 behave like the nearest limit.
    const Case cases[] = {
        {5, static_cast<int16_t>(0.04 * 32768), false, 0.0f},
        {5, 16384, false, (0.5f - 0.05f) / 0.95f * 0.65f},
        {5, -16384, false, -(0.5f - 0.05f) / 0.95f * 0.65f},
        {5, 0, true, 0.65f},
        {5, 32767, true, 1.0f},
        {100, 32767, false, 0.0f},
        {250, -32768, false, 0.0f},
        {-5, 16384, false, 0.5f * 0.65f},
        {0, 16384, false, 0.5f * 0.65f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dead zone " << c.deadzone << " x " << c.controller_x << " key " << c.key_d);
        kiln::set_joystick_deadzone(c.deadzone);
        set_axis(SDL_CONTROLLER_AXIS_LEFTX, c.controller_x);
        fake_keys[SDL_SCANCODE_D] = c.key_d;
        N64State state = read_n64();
        if (c.key_d && c.controller_x == 0) {
            // The key's value must be exactly 0.65. Cases using the stick go through a division
            // and get a tolerance.
            EXPECT_EQ(state.x, 0.65f);
        } else {
            EXPECT_NEAR(state.x, c.x, 1e-4f);
        }
        // At a dead zone of 100 the stretch would divide by 1 - 1 = 0, and a resting Y could turn
        // into NaN, so the untouched axis is checked as well.
        EXPECT_TRUE(std::isfinite(state.y));
        EXPECT_EQ(state.y, 0.0f);
    }
    // Up on the stick is Y_AXIS_POS, the stick's negative Y.
    kiln::set_joystick_deadzone(5);
    set_axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    // SDL reports up as negative, so a full push up must come out as positive 0.65.
    set_axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    fake_keys[SDL_SCANCODE_D] = 0;
    EXPECT_NEAR(read_n64().y, 0.65f, 1e-6f);
}

TEST_F(InputDevices, OpenMenuIdlesTheControllerAndOtherControllersDoNotAnswer) {
    fake_keys[SDL_SCANCODE_SPACE] = 1;
    fake_keys[SDL_SCANCODE_D] = 1;
    kilnui::set_current_menu(kilnui::Menu::Config);
    // Filled with junk so that the zeros below prove the call wrote its outputs instead of leaving
    // them alone.
    N64State state{0xFFFF, 5.0f, 5.0f};
    kiln::poll_inputs();
    EXPECT_TRUE(kiln::get_n64_input(0, &state.buttons, &state.x, &state.y));
    EXPECT_EQ(state.buttons, 0);
    EXPECT_EQ(state.x, 0.0f);
    EXPECT_EQ(state.y, 0.0f);

    kilnui::set_current_menu(kilnui::Menu::None);
    N64State untouched{0x1234, 7.0f, -7.0f};
    // For a controller that is not there the call returns false and must leave the caller's values
    // as they were.
    EXPECT_FALSE(kiln::get_n64_input(1, &untouched.buttons, &untouched.x, &untouched.y));
    EXPECT_EQ(untouched.buttons, 0x1234);
    EXPECT_EQ(untouched.x, 7.0f);
    EXPECT_EQ(untouched.y, -7.0f);
    EXPECT_EQ(kiln::get_connected_device_info(0), (std::pair<uint32_t, uint32_t>{1, 1}));
    EXPECT_EQ(kiln::get_connected_device_info(3), (std::pair<uint32_t, uint32_t>{0, 0}));
}

// With a menu open, whose keys repeat, a held full-screen shortcut still toggles the window mode
// once, not at every repeat.
TEST_F(InputDevices, AHeldFullScreenShortcutTogglesOnceWithAMenuOpen) {
    kilnui::set_current_menu(kilnui::Menu::Config);
    const struct {
        SDL_Scancode key;
        uint16_t mod;
    } shortcuts[] = {{SDL_SCANCODE_F11, KMOD_NONE}, {SDL_SCANCODE_RETURN, KMOD_LALT}};
    for (const auto& shortcut : shortcuts) {
        SCOPED_TRACE(SDL_GetScancodeName(shortcut.key));
        // Read again for each shortcut, because the first one leaves the mode toggled.
        const renderer::WindowMode before = renderer::get_graphics_config().wm_option;
        push(key_down(shortcut.key, shortcut.mod));
        // With the first press this makes four events. If each of them toggled, the even count
        // would bring back the old mode and the check below would fail.
        for (int i = 0; i < 3; i++) {
            push(key_down(shortcut.key, shortcut.mod, true));
        }
        kiln::handle_events();
        // Handling the event only posts the change, so the posted calls must run before the mode
        // is read.
        kilnui::drain_posted_calls();
        EXPECT_NE(renderer::get_graphics_config().wm_option, before);
        kilnui::drain_events();
    }
}

TEST_F(InputDevices, RightStickSuppression) {
    set_axis(SDL_CONTROLLER_AXIS_RIGHTY, -32768); // right stick up: C_UP
    // 8000 / 32768 is 0.244, short of the 0.5 that an axis needs to act as a button, so only C_UP
    // is set.
    set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 8000); // below C_RIGHT's half way
    EXPECT_EQ(read_n64().buttons, 0x0008);
    kiln::set_right_analog_suppressed(true);
    EXPECT_EQ(read_n64().buttons, 0);
    float x = 0.0f;
    float y = 0.0f;
    kiln::get_right_analog(&x, &y); // not suppressed
    // The dead zone still applies to the direct reading: (0.244 - 0.05) / 0.95 is about 0.204.
    EXPECT_NEAR(x, (8000 / 32768.0f - 0.05f) / 0.95f, 1e-4f);
    EXPECT_NEAR(y, -1.0f, 1e-6f);
    // The triggers are not the right stick.
    set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // The stick is still held fully up and suppressed, so this bit can only come from C_UP's
    // second slot, the right trigger.
    EXPECT_EQ(read_n64().buttons, 0x0008);
}

TEST_F(InputDevices, AltReturnTogglesOnceAndNeverReachesTheGameOrTheMenus) {
    push(key_down(SDL_SCANCODE_RETURN, KMOD_LALT));
    push(key_down(SDL_SCANCODE_RETURN, KMOD_LALT, true));
    push(key_down(SDL_SCANCODE_RETURN, KMOD_LALT, true));
    kiln::handle_events();
    kilnui::drain_posted_calls();
    EXPECT_EQ(renderer::get_graphics_config().wm_option, renderer::WindowMode::Fullscreen);
    // The shortcut is consumed entirely: neither the press nor its repeats reach the menus.
    EXPECT_TRUE(drained_types().empty());

    // The game polls held keys, so dropping the event does not hide Return from it. The poll must
    // ignore Return itself while Alt is held, and right Alt counts as well as left.
    fake_keys[SDL_SCANCODE_RETURN] = 1;
    fake_mods = KMOD_RALT;
    EXPECT_EQ(read_n64().buttons & 0x1000, 0);
    fake_mods = KMOD_NONE;
    // The same key without Alt is START again, so the suppression depends on the modifier and not
    // on the key alone.
    EXPECT_EQ(read_n64().buttons & 0x1000, 0x1000);

    // F11 toggles back and reaches the menus; a held key's repeats reach nothing.
    push(key_down(SDL_SCANCODE_F11));
    push(key_down(SDL_SCANCODE_A));
    push(key_down(SDL_SCANCODE_A, KMOD_NONE, true));
    kiln::handle_events();
    kilnui::drain_posted_calls();
    EXPECT_EQ(renderer::get_graphics_config().wm_option, renderer::WindowMode::Windowed);
    // The two events are the F11 press and the A press. With no menu open, the repeat of A is
    // dropped.
    EXPECT_EQ(kilnui::drain_events().size(), 2u);

    // With a menu open, repeats are forwarded.
    kilnui::set_current_menu(kilnui::Menu::Config);
    push(key_down(SDL_SCANCODE_DOWN, KMOD_NONE, true));
    kiln::handle_events();
    EXPECT_EQ(drained_types(), std::vector<Uint32>{SDL_KEYDOWN});
}

TEST_F(InputDevices, BindingCapture) {
    struct Step {
        SDL_Event event;
        // Whether the capture is expected to be still running once this event has been handled.
        bool still_scanning;
    };
    struct Case {
        const char* name;
        InputDevice device;
        int edited; // input index the menu edits
        std::vector<Step> steps;
        // Empty when the capture is expected to be cancelled.
        InputField captured;
        std::vector<Uint32> queued; // event types the menus received
    };
    // A stick must pass about 0.6 of its travel to be captured: -16000 / 32768 is -0.49 and is
    // ignored, while -19661 / 32768 is just past -0.6. Left stick Y is axis index 1, so its
    // negative half is stored as -2, and the left trigger, index 4, as 5. A captured axis also
    // queues a user event for the menus, while captured keys and buttons queue nothing.
    const Case cases[] = {
        {"key during a keyboard capture", InputDevice::Keyboard, 3, {{key_down(SDL_SCANCODE_G), false}}, {1, SDL_SCANCODE_G}, {}},
        {"escape cancels", InputDevice::Keyboard, 3, {{key_down(SDL_SCANCODE_ESCAPE), false}}, {}, {}},
        {"escape cancels a controller capture", InputDevice::Controller, 3, {{key_down(SDL_SCANCODE_ESCAPE), false}}, {}, {}},
        {"toggle-menu button cancels a keyboard capture",
         InputDevice::Keyboard, 3,
         {{button_down(SDL_CONTROLLER_BUTTON_A), true}, {axis_motion(0, 32767), true}, {button_down(SDL_CONTROLLER_BUTTON_BACK), false}},
         {}, {}},
        {"keys are dropped during a controller capture",
         InputDevice::Controller, 3,
         {{key_down(SDL_SCANCODE_G), true}, {button_down(SDL_CONTROLLER_BUTTON_Y), false}},
         {3, SDL_CONTROLLER_BUTTON_Y}, {}},
        {"menu inputs ignore the D-pad and the sticks",
         InputDevice::Controller, static_cast<int>(GameInput::ACCEPT_MENU),
         {{button_down(SDL_CONTROLLER_BUTTON_DPAD_UP), true},
          {axis_motion(SDL_CONTROLLER_AXIS_LEFTX, 32767), true},
          {button_down(SDL_CONTROLLER_BUTTON_B), false}},
         {3, SDL_CONTROLLER_BUTTON_B}, {}},
        {"other inputs take the D-pad", InputDevice::Controller, 3,
         {{button_down(SDL_CONTROLLER_BUTTON_DPAD_LEFT), false}}, {3, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {}},
        {"left stick Y at -0.6", InputDevice::Controller, static_cast<int>(GameInput::Y_AXIS_POS),
         {{axis_motion(SDL_CONTROLLER_AXIS_LEFTY, -16000), true}, {axis_motion(SDL_CONTROLLER_AXIS_LEFTY, -19661), false}},
         {4, -2}, {SDL_USEREVENT}},
        {"trigger pulled", InputDevice::Controller, 3,
         {{axis_motion(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000), false}}, {4, 5}, {SDL_USEREVENT}},
        // What the menus saw held when the capture started is let go there.
        {"releases reach the menus during a keyboard capture",
         InputDevice::Keyboard, 3,
         {{key_up(SDL_SCANCODE_RETURN), true},
          {button_up(SDL_CONTROLLER_BUTTON_DPAD_DOWN), true},
          {mouse_button_up(SDL_BUTTON_LEFT), true},
          {axis_motion(SDL_CONTROLLER_AXIS_LEFTY, 20000), true}, // pushed: dropped
          {axis_motion(SDL_CONTROLLER_AXIS_LEFTY, 4000), true},  // back near rest
          {key_down(SDL_SCANCODE_G), false}},
         {1, SDL_SCANCODE_G},
         {SDL_KEYUP, SDL_CONTROLLERBUTTONUP, SDL_MOUSEBUTTONUP, SDL_CONTROLLERAXISMOTION}},
        {"releases reach the menus during a controller capture",
         InputDevice::Controller, 3,
         {{button_up(SDL_CONTROLLER_BUTTON_A), true},
          {axis_motion(SDL_CONTROLLER_AXIS_LEFTX, -10000), true}, // between rest and a press: dropped
          {axis_motion(SDL_CONTROLLER_AXIS_LEFTX, -4000), true},
          {button_down(SDL_CONTROLLER_BUTTON_Y), false}},
         {3, SDL_CONTROLLER_BUTTON_Y},
         {SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERAXISMOTION}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device is changed by a toggle, so it is flipped only when the current one differs.
        if (kilnui::get_input_device() != c.device) {
            kilnui::toggle_input_device();
        }
        kilnui::start_input_binding(static_cast<GameInput>(c.edited), 0);
        EXPECT_TRUE(kiln::all_input_disabled());
        for (const Step& step : c.steps) {
            push(step.event);
            // Events are handled one at a time so that the step which ends the capture is pinned
            // down, not just the final result.
            kiln::handle_events();
            EXPECT_EQ(kiln::all_input_disabled(), step.still_scanning) << step.event.type;
        }
        EXPECT_EQ(kiln::get_scanned_input(), c.captured);
        // Reading the result also clears it, so a second read must find it empty.
        EXPECT_TRUE(kiln::get_scanned_input().empty()) << "taken once";
        std::vector<SDL_Event> queued = kilnui::drain_events();
        // Stops here on a mismatch, since the loop below indexes both lists by the same number.
        ASSERT_EQ(queued.size(), c.queued.size());
        for (size_t i = 0; i < queued.size(); i++) {
            EXPECT_EQ(queued[i].type, c.queued[i]);
            if (queued[i].type == SDL_USEREVENT) {
                // The code is the zero-based axis index without a direction: a captured -2 gives 2
                // - 1 = 1.
                EXPECT_EQ(queued[i].user.code, static_cast<int>(std::abs(c.captured.input_id) - 1));
                EXPECT_EQ(queued[i].user.data1, nullptr);
            }
        }
        // Leaves no capture or posted call behind to affect the next row.
        kiln::cancel_scanning_input();
        kilnui::drain_posted_calls();
    }
}

TEST_F(InputDevices, CursorRule) {
    struct Case {
        int sensitivity;
        bool menu_open;
        bool game_running;
        bool enabled;
        bool show;
        bool relative;
    };
    // In these rows the mouse is relative when the sensitivity is not zero, no menu is open and a
    // game is running. Otherwise the cursor shows exactly when it is enabled. The row with -3
    // shows that the test is for a non-zero sensitivity, not a positive one.
    const Case cases[] = {
        {50, false, true, true, false, true},   {50, false, false, true, true, false},
        {50, false, false, false, false, false}, {50, true, true, true, true, false},
        {50, true, true, false, false, false},  {0, false, true, true, true, false},
        {0, false, true, false, false, false},  {-3, false, true, true, false, true},
    };
    for (const Case& c : cases) {
        kiln::CursorState state = kiln::cursor_state(c.sensitivity, c.menu_open, c.game_running, c.enabled);
        EXPECT_EQ(state.show_cursor, c.show) << c.sensitivity << c.menu_open << c.game_running << c.enabled;
        EXPECT_EQ(state.relative_mouse, c.relative) << c.sensitivity << c.menu_open << c.game_running << c.enabled;
    }
}

TEST_F(InputDevices, MouseDeltasOnlyWithoutAMenu) {
    kiln::set_mouse_sensitivity(50);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 10;
    motion.motion.yrel = -4;
    // Goes directly to the filter, without passing through SDL's queue.
    sdl_event_filter(nullptr, &motion);
    sdl_event_filter(nullptr, &motion);
    kilnui::set_current_menu(kilnui::Menu::Config);
    sdl_event_filter(nullptr, &motion);
    kiln::poll_inputs();
    float x = 0.0f;
    float y = 0.0f;
    kiln::get_mouse_deltas(&x, &y);
    // Two motions of 10 at 50 percent give 20 * 0.5 = 10, and likewise -8 * 0.5 = -4. The third
    // motion, sent with a menu open, adds nothing to the deltas but is still forwarded, which
    // makes three queued events.
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, -4.0f);
    EXPECT_EQ(kilnui::drain_events().size(), 3u);
    // Each poll takes what has gathered since the last one, so without new motion the delta falls
    // to zero instead of repeating.
    kiln::poll_inputs();
    kiln::get_mouse_deltas(&x, &y);
    EXPECT_EQ(x, 0.0f);
}

TEST_F(InputDevices, RumbleFollowsTheRequest) {
    kiln::poll_inputs();
    kiln::set_rumble(0, true);
    // The strength ramps up over the updates. Comparing the two conditions checks both sides: full
    // at the sixth update and not before it.
    for (int vi = 1; vi <= 6; vi++) {
        kiln::update_rumble();
        EXPECT_EQ(rumble_record.high == 65535, vi == 6) << vi << " " << rumble_record.high;
        EXPECT_EQ(rumble_record.low, 0);
    }
    kiln::set_rumble(1, false); // other controllers are ignored
    kiln::update_rumble();
    EXPECT_EQ(rumble_record.high, 65535);
    kiln::set_rumble(0, false);
    // Fading out is much slower than the rise: the motor first reads zero at the 27th update.
    for (int vi = 1; vi <= 27; vi++) {
        kiln::update_rumble();
        EXPECT_EQ(rumble_record.high == 0, vi == 27) << vi << " " << rumble_record.high;
    }

    struct Case {
        int strength;
        uint16_t full;
    };
    // The strength is a percentage limited to 0 to 100. At 50 the motor gets 65535 * 0.5 =
    // 32767.5, cut to 32767, while 250 acts as 100 and -20 as 0.
    for (Case c : {Case{50, 32767}, Case{0, 0}, Case{250, 65535}, Case{-20, 0}}) {
        kiln::set_rumble_strength(c.strength);
        kiln::set_rumble(0, true);
        for (int vi = 0; vi < 6; vi++) {
            kiln::update_rumble();
        }
        EXPECT_EQ(rumble_record.high, c.full) << c.strength;
        EXPECT_EQ(rumble_record.low, 0);
    }
    // Setup restores the strength but not the request, so it is withdrawn here.
    kiln::set_rumble(0, false);
}

TEST_F(InputDevices, GyroBiasIsLearnedWhileStill) {
    const int instance = 900; // a sensor event may name a controller the map does not hold yet
    const float bias[3] = {2.0f, -1.5f, 0.8f};  // deg/s
    const float to_radians = 3.14159265f / 180.0f;
    uint32_t timestamp = 5000;
    // Both readings share a timestamp, with gravity sent first and the rotation after it. The
    // controller lies still, so the rotation is pure sensor bias.
    auto still_sample = [&] {
        SDL_Event accel = sensor_event(instance, SDL_SENSOR_ACCEL, 0.0f, 9.80665f, 0.0f, timestamp);
        sdl_event_filter(nullptr, &accel);
        SDL_Event gyro = sensor_event(instance, SDL_SENSOR_GYRO, bias[0] * to_radians, bias[1] * to_radians,
                                      bias[2] * to_radians, timestamp);
        sdl_event_filter(nullptr, &gyro);
        timestamp += 10;
    };
    float x = 0.0f;
    float y = 0.0f;
    still_sample(); // the first sample's interval is the whole time since SDL started
    for (int i = 0; i < 10; i++) {
        still_sample();
    }
    kiln::poll_inputs();
    kiln::get_gyro_deltas(&x, &y);
    // Each sample adds its rate in degrees per second, so before calibration the eleven samples
    // carry the full bias: 11 * 2.0 = 22.
    EXPECT_NEAR(x, 11 * bias[0], 0.5f) << "not calibrated yet";
    // 400 samples 10 ms apart give four seconds of stillness in which to learn the bias.
    for (int i = 0; i < 400; i++) {
        still_sample();
    }
    // Throws away what gathered while the bias was being learned, so the next reading covers just
    // the ten samples that follow.
    kiln::poll_inputs();
    for (int i = 0; i < 10; i++) {
        still_sample();
    }
    kiln::poll_inputs();
    kiln::get_gyro_deltas(&x, &y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    // Uncorrected, ten samples would add up to about 20 here, so a value near zero means the bias
    // is being subtracted.
    EXPECT_LT(std::fabs(x), 0.05f);
    EXPECT_LT(std::fabs(y), 0.05f);
    EXPECT_TRUE(kilnui::drain_events().empty()) << "sensor events are not forwarded";
}

TEST_F(InputDevices, GyroTurnAboutGravity) {
    struct Case {
        // Each case uses its own id, so it does not start from the gravity or bias gathered for
        // the controller of an earlier case.
        int instance;
        float gravity[3]; // m/s^2
        float rate[3];    // deg/s
        int sensitivity;
        float expected_x; // per sample, before the sensitivity
        float expected_y;
    };
    // Turning about the direction of gravity moves Y with the opposite sign, whichever sensor axis
    // gravity lies along: the third row has it on Z. Turning about the sensor's X axis moves X
    // with the same sign.
    const Case cases[] = {
        {901, {0.0f, 9.80665f, 0.0f}, {0.0f, 90.0f, 0.0f}, 100, 0.0f, -90.0f},
        {902, {0.0f, 9.80665f, 0.0f}, {0.0f, -60.0f, 0.0f}, 100, 0.0f, 60.0f},
        {903, {0.0f, 0.0f, 9.80665f}, {0.0f, 0.0f, 120.0f}, 50, 0.0f, -120.0f},
        {904, {0.0f, 9.80665f, 0.0f}, {45.0f, 0.0f, 0.0f}, 100, 45.0f, 0.0f},
    };
    const float to_radians = 3.14159265f / 180.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance);
        kiln::set_gyro_sensitivity(c.sensitivity);
        uint32_t timestamp = 4000000; // more than an hour after SDL started
        auto sample = [&] {
            SDL_Event accel = sensor_event(c.instance, SDL_SENSOR_ACCEL, c.gravity[0], c.gravity[1], c.gravity[2], timestamp);
            sdl_event_filter(nullptr, &accel);
            SDL_Event gyro = sensor_event(c.instance, SDL_SENSOR_GYRO, c.rate[0] * to_radians, c.rate[1] * to_radians,
                                          c.rate[2] * to_radians, timestamp);
            sdl_event_filter(nullptr, &gyro);
            timestamp += 10;
        };
        // Half a second of samples lets the estimate settle, and the poll after it discards their
        // motion along with the first sample's very long interval.
        for (int i = 0; i < 50; i++) {
            sample();
        }
        kiln::poll_inputs();
        for (int i = 0; i < 100; i++) {
            sample();
        }
        kiln::poll_inputs();
        float x = 0.0f;
        float y = 0.0f;
        kiln::get_gyro_deltas(&x, &y);
        float scale = c.sensitivity / 100.0f;
        // Dividing by the 100 samples gives the average per sample. The tolerance is 3 percent
        // plus 0.01, so the third case, -120 at 50 percent, expects -60 within 1.81, and an axis
        // that should not move must stay within 0.01.
        EXPECT_NEAR(x / 100.0f, c.expected_x * scale, 0.03f * std::fabs(c.expected_x * scale) + 0.01f);
        EXPECT_NEAR(y / 100.0f, c.expected_y * scale, 0.03f * std::fabs(c.expected_y * scale) + 0.01f);
    }
}

TEST_F(InputDevices, WindowCloseBeforeAGameStopsThePump) {
    // Runs in a child because the exit flag it sets would stay set for the tests that follow.
    ChildResult direct = run_in_child([] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        // A return of 1 tells the pump to stop. Each check in these children has its own exit
        // status, so a failure shows which one it was.
        std::exit(sdl_event_filter(nullptr, &quit) == 1 && hostos::has_exited() ? 0 : 4);
    });
    EXPECT_EQ(direct.exit_status, 0) << direct.err;

    ChildResult result = run_in_child([] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        SDL_Event key = key_down(SDL_SCANCODE_A);
        SDL_PushEvent(&key);
        SDL_PushEvent(&key);
        // The pump must stop at the quit and leave both keys in SDL's queue.
        kiln::handle_events();
        if (!hostos::has_exited() || kilnui::get_current_menu() != kilnui::Menu::None) {
            std::exit(2);
        }
        kiln::handle_events(); // takes one key and drops it
        // Peeking counts without removing. One of the two keys must be left, which shows that the
        // second call took a single event.
        if (!kilnui::drain_events().empty() || SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) {
            std::exit(3);
        }
    });
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST_F(InputDevices, WindowCloseDuringAGameOpensTheConfigurationMenu) {
    ChildResult result = run_in_child([] {
        hostos::set_game_status(hostos::GameStatus::Running);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        kilnui::set_current_menu(kilnui::Menu::Config);
        // With a game running the filter returns 0, so the pump goes on, and a configuration menu
        // that is already open stays open.
        if (sdl_event_filter(nullptr, &quit) != 0 || kilnui::get_current_menu() != kilnui::Menu::Config) {
            std::exit(4);
        }
        kilnui::set_current_menu(kilnui::Menu::None);
        // Clears the flag, so that finding it set later can be put down to the quit.
        kilnui::take_mouse_activated();
        SDL_PushEvent(&quit);
        SDL_Event key = key_down(SDL_SCANCODE_A);
        SDL_PushEvent(&key);
        kiln::handle_events();
        if (!hostos::has_exited() || kilnui::get_current_menu() != kilnui::Menu::Config || !kilnui::take_mouse_activated()) {
            std::exit(2);
        }
        auto queued = kilnui::drain_events();
        if (queued.size() != 1 || queued[0].type != SDL_KEYDOWN) {
            std::exit(3); // the pump went on; the quit itself is not forwarded
        }
    });
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

// The window closed (or a signal) while the configuration menu is open, on the launcher and over a
// running game: the files hold what the menu showed, as after its own quit button.
TEST_F(InputDevices, WindowCloseWithTheConfigurationMenuOpenKeepsItsSettings) {
    // The settings must be saved both with and without a game running, although closing the window
    // stops the pump in one case and not in the other.
    for (const bool game_running : {false, true}) {
        SCOPED_TRACE(game_running ? "game running" : "launcher");
        ChildResult result = run_in_child([game_running] {
            // mkdtemp replaces the X characters in place, so this must be a writable array and not
            // a pointer to a literal.
            char pattern[] = "/tmp/sv_quit_settings_XXXXXX";
            if (mkdtemp(pattern) == nullptr) {
                std::exit(5);
            }
            const std::filesystem::path home = pattern;
            // The settings folder is found from the environment, so both variables are set up
            // before the configuration is loaded. Otherwise the test could overwrite the real
            // settings of whoever runs it.
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            std::filesystem::current_path(home);
            vale::load_config();
            if (game_running) {
                hostos::set_game_status(hostos::GameStatus::Running);
            }
            kilnui::set_current_menu(kilnui::Menu::Config);
            // Changed after loading, so these values can be in the files only if closing the
            // window saved them.
            kiln::set_rumble_strength(83);
            vale::set_main_volume(17);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            sdl_event_filter(nullptr, &quit);
            const std::filesystem::path folder = vale::get_app_folder_path();
            // With exceptions turned off, a missing or broken file parses to a discarded value.
            // That is not an object, so the failure ends in an exit status below and not in an
            // exception.
            const nlohmann::json general = nlohmann::json::parse(std::ifstream(folder / "general.json"), nullptr, false);
            const nlohmann::json sound = nlohmann::json::parse(std::ifstream(folder / "sound.json"), nullptr, false);
            // Removed before the checks, because std::exit would leave the folder behind on a
            // failure.
            std::filesystem::remove_all(home);
            if (!general.is_object() || general.value("rumble_strength", -1) != 83) {
                std::exit(2);
            }
            if (!sound.is_object() || sound.value("main_volume", -1) != 17) {
                std::exit(3);
            }
        });
        EXPECT_EQ(result.exit_status, 0) << result.err;
    }
}

TEST_F(InputDevices, ControllerRemovedLeavesTheList) {
    ChildResult result = run_in_child([] {
        SDL_Event removed{};
        removed.type = SDL_CONTROLLERDEVICEREMOVED;
        // A removal event names the controller by instance id, unlike the added event, which
        // carries a device index.
        removed.cdevice.which = SDL_JoystickInstanceID(joystick_);
        sdl_event_filter(nullptr, &removed);
        // The virtual joystick is still attached and can still be pressed, so an empty mask shows
        // that the polls stopped reading it.
        set_button(SDL_CONTROLLER_BUTTON_A, true);
        if (read_n64().buttons != 0) {
            std::exit(2);
        }
    });
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The message is written by the child, so it is looked for in the child's captured output.
    EXPECT_NE(result.out.find("Controller removed: "), std::string::npos);
}

namespace {

// Set by a child that ends with a guest thread still reading the controller: the guest threads
// are never joined, so a read may come after the program's own objects are destroyed.
bool read_controller_at_exit = false;

void read_controller_after_everything() {
    // The handler is registered in every process of this program, so the flag keeps it idle except
    // in the child that asks for it.
    if (!read_controller_at_exit) {
        return;
    }
    N64State state;
    kiln::get_n64_input(0, &state.buttons, &state.x, &state.y);
    // The normal exit is already under way and std::exit must not be called again from a handler,
    // so _Exit ends the process with the result. 0x8000 means that A could still be read as held.
    std::_Exit(state.buttons == 0x8000 ? 0 : 2);
}

// Registered before any object of the program is built, so it runs after all are destroyed.
__attribute__((constructor(101))) void register_read_at_exit() { std::atexit(read_controller_after_everything); }

} // namespace

TEST_F(InputDevices, ControllerReadWhileTheProcessEnds) {
    ChildResult result = run_in_child([] {
        set_button(SDL_CONTROLLER_BUTTON_A, true);
        // The handler reads without polling, so the press must be taken in here.
        kiln::poll_inputs();
        // Returning after this lets the child end normally, which destroys its static objects and
        // then runs the handler.
        read_controller_at_exit = true;
    });
    // A read of destroyed objects could end the child by a signal, so that is checked apart from
    // the exit status.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

// The OS layer's controller emulation calls these through its input callback record.
static_assert(sizeof(hostos::input::callbacks_t{kiln::poll_inputs, kiln::get_n64_input, kiln::set_rumble,
                                                kiln::get_connected_device_info}) > 0);
