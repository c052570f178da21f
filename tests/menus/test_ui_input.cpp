// Menu input through SDL's own queue and the input layer's pump: controller keys, the primary
// input, opening the configuration menu, focus repair.
#include <thread>

#include "ui_fixture.hpp"

namespace kilnui::test {
namespace {

using Input = UIFixture;

TEST_F(Input, TheStickPressesPastHalfAndReleasesBelowFifteenPercent) {
    ASSERT_EQ(focused(), "first");
    struct Step {
        float value;
        const char* focused;
    };
    const Step steps[] = {
        {0.5f, "first"},   // exactly half: no press
        {0.51f, "second"}, // one arrow
        {0.9f, "second"},  // held: nothing more
        {0.3f, "second"},  // between the thresholds: still held
        {0.51f, "second"},
        {0.1f, "second"},  // released
        {0.51f, "third"},  // another arrow
    };
    for (const Step& step : steps) {
        stick_y(step.value);
        frames(2);
        EXPECT_EQ(focused(), step.focused) << "stick at " << step.value;
    }
    stick_y(0.0f);
    frames();
    EXPECT_TRUE(get_ui_state().cont_is_active);
}

// The stick that ends a controller capture is held from then on: pushed further it moves nothing,
// let go and pushed again it is an arrow.
TEST_F(Input, TheStickThatEndsACaptureIsHeldUntilLetGo) {
    ASSERT_EQ(focused(), "first");
    kiln::start_scanning_input(kiln::InputDevice::Controller);
    stick_y(0.6f);
    frames(2);
    ASSERT_FALSE(kiln::all_input_disabled()) << "the stick ended the capture";
    stick_y(0.9f);
    frames(2);
    EXPECT_EQ(focused(), "first") << "pushed further after the capture";
    stick_y(0.0f);
    frames(2);
    stick_y(0.9f);
    frames(2);
    EXPECT_EQ(focused(), "second") << "let go and pushed again";
    stick_y(0.0f);
    frames();
}

TEST_F(Input, AButtonBoundToAcceptAndTheDpadGivesReturn) {
    kiln::set_input_binding(kiln::GameInput::ACCEPT_MENU, 0, kiln::InputDevice::Controller,
                            {static_cast<uint32_t>(kiln::InputType::ControllerButton), SDL_CONTROLLER_BUTTON_DPAD_UP});
    button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    frames(2);
    EXPECT_EQ(TestScreen::fired, std::vector<std::string>{"press:first"});
    EXPECT_EQ(focused(), "first") << "no Up arrow";
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    frames(2);
    EXPECT_EQ(focused(), "second");
}

TEST_F(Input, TheMouseTakesOverAfterAHundredPixelsOrAClick) {
    tap(SDL_SCANCODE_A);
    frames();
    ASSERT_FALSE(get_ui_state().mouse_is_active);
    motion(0, 0); // the first position reported is the anchor
    frames();
    motion(99, 0);
    frames();
    EXPECT_FALSE(get_ui_state().mouse_is_active) << "99 pixels from the anchor";
    motion(100, 0);
    frames();
    EXPECT_TRUE(get_ui_state().mouse_is_active) << "100 pixels from the anchor";

    // After a controller press, motion alone keeps the controller; a click hands over.
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    frames(2);
    ASSERT_TRUE(get_ui_state().cont_is_active);
    ASSERT_FALSE(get_ui_state().mouse_is_active);
    EXPECT_TRUE(get_ui_state().nav_highlight);
    motion(600, 600);
    frames();
    EXPECT_FALSE(get_ui_state().mouse_is_active);
    click(5, 1000);
    frames(2);
    const UIState state = get_ui_state();
    EXPECT_TRUE(state.mouse_is_active);
    EXPECT_FALSE(state.cont_is_active);
    EXPECT_FALSE(state.nav_highlight);
    pump();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(Input, EscapeOpensTheConfigurationMenuOnlyDuringAGame) {
    set_current_menu(Menu::None);
    frames();
    tap(SDL_SCANCODE_ESCAPE);
    frames();
    EXPECT_EQ(get_current_menu(), Menu::None) << "no game yet";

    hostos::set_game_status(hostos::GameStatus::Running);
    tap(SDL_SCANCODE_ESCAPE);
    tap(SDL_SCANCODE_DOWN);
    frames();
    EXPECT_EQ(get_current_menu(), Menu::Config);
    EXPECT_EQ(get_ui_state().shown, Menu::Config);
    EXPECT_EQ(TestScreen::keys, std::vector<std::string>{"config Down"}) << "the later key of the frame reached the menu";
}

// Presses that come faster than frames (a loaded machine draws few) reach the menu one a frame, in
// order; a held key's repeats are taken at once.
TEST_F(Input, PressesFasterThanFramesReachTheMenuOneAFrame) {
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_A);
    frames(6);
    EXPECT_EQ(TestScreen::keys, (std::vector<std::string>{"launcher Down", "launcher Down", "launcher A"}));
    EXPECT_EQ(focused(), "third") << "two arrows, two moves";
    EXPECT_TRUE(drain_events().empty());

    // Two clicks on a button: two presses of it.
    click_on("second");
    click_on("second");
    frames(6);
    EXPECT_EQ(TestScreen::fired, (std::vector<std::string>{"press:second", "press:second"}));

    TestScreen::keys.clear();
    key(SDL_SCANCODE_A);
    for (int i = 0; i < 3; i++) {
        key_repeat(SDL_SCANCODE_A);
    }
    key(SDL_SCANCODE_A, false);
    frames();
    EXPECT_EQ(TestScreen::keys, std::vector<std::string>{"launcher A"});
    EXPECT_TRUE(drain_events().empty()) << "repeats wait for no frame";
}

TEST_F(Input, InputDuringABindingCaptureIsDropped) {
    kiln::start_scanning_input(kiln::InputDevice::Keyboard);
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_A;
    queue_event(event);
    frames(2);
    EXPECT_TRUE(TestScreen::keys.empty());
    kiln::stop_scanning_input();
    queue_event(event);
    frames();
    EXPECT_EQ(TestScreen::keys, std::vector<std::string>{"launcher A"});
}

// A key, button or stick held when a capture starts and let go while it runs is not held after
// it: pressed again, it is a new press (a key or mouse button left held kept every later event
// waiting in the queue; a d-pad arrow or stick left held moved the focus on and on).
TEST_F(Input, AnInputLetGoDuringACaptureIsNotHeldAfterIt) {
    struct Case {
        const char* what;
        void (*hold)(bool down);
        std::vector<std::string> keys;  // what each press reaches the screen as
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {"Down key", [](bool down) { key(SDL_SCANCODE_DOWN, down); }, {"launcher Down"}, {}},
        {"Return key", [](bool down) { key(SDL_SCANCODE_RETURN, down); }, {}, {"press:first"}},
        {"d-pad", [](bool down) {
             SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN, down ? SDL_PRESSED : SDL_RELEASED);
             SDL_JoystickUpdate();
         }, {"launcher Down"}, {}},
        {"stick", [](bool down) { stick_y(down ? 0.9f : 0.0f); }, {"launcher Down"}, {}},
        {"mouse button", [](bool down) {
             const ImVec4 rect = rect_of("first");
             SDL_Event event{};
             event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
             event.button.button = SDL_BUTTON_LEFT;
             event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
             event.button.x = int((rect.x + rect.z) / 2);
             event.button.y = int((rect.y + rect.w) / 2);
             push(event);
         }, {}, {"press:first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh interface for each, so that one left held does not hold up the next.
        deinit_hook();
        drain_events();
        init_hook(&renderInterface, &device);
        frames(2);
        TestScreen::reset();
        c.hold(true);
        frames(2);
        ASSERT_EQ(TestScreen::keys, c.keys);
        kiln::start_scanning_input(kiln::InputDevice::Keyboard);
        c.hold(false);
        frames(2);
        kiln::stop_scanning_input();
        frames(2);
        TestScreen::reset();
        c.hold(true);
        frames(2);
        c.hold(false);
        frames(2);
        EXPECT_EQ(TestScreen::keys, c.keys) << "pressed again";
        EXPECT_EQ(TestScreen::fired, c.fired) << "pressed again";
        EXPECT_TRUE(drain_events().empty());
    }
}

TEST_F(Input, AKeyPressWhenTheFocusedWidgetIsGoneFocusesTheDefaultWidget) {
    tap(SDL_SCANCODE_DOWN);
    frames(2);
    ASSERT_EQ(focused(), "second");
    TestScreen::hide_second = true;
    frames();
    EXPECT_EQ(focused(), "");
    tap(SDL_SCANCODE_A);
    frames(2);
    EXPECT_EQ(focused(), "first");
}

TEST_F(Input, WithoutADefaultWidgetTheRepairEndsAfterOnePass) {
    TestScreen::autofocus = false;
    tap(SDL_SCANCODE_DOWN);
    frames(2);
    ASSERT_EQ(focused(), "second");
    TestScreen::hide_second = true;
    tap(SDL_SCANCODE_A);
    frames(2);
    EXPECT_EQ(focused(), "") << "nothing marked to take focus: focus stays as it is";
}

TEST_F(Input, DroppedNamesReachTheShownScreenAndAreFreedOnce) {
    // Run under AddressSanitizer, a name freed twice or never fails the test.
    for (Menu menu : {Menu::Launcher, Menu::None}) {
        set_current_menu(menu);
        frames();
        SDL_Event event{};
        event.type = SDL_DROPFILE;
        event.drop.file = SDL_strdup("/tmp/game.z64");
        push(event);
        frames();
        // During a capture the pump drops what SDL queued, the menus what was queued already.
        kiln::start_scanning_input(kiln::InputDevice::Keyboard);
        event.drop.file = SDL_strdup("/tmp/pumped_during_capture.z64");
        push(event);
        event.drop.file = SDL_strdup("/tmp/queued_during_capture.z64");
        queue_event(event);
        frames();
        kiln::stop_scanning_input();
    }
    EXPECT_EQ(TestScreen::drops, std::vector<std::string>{"/tmp/game.z64"});
}

TEST_F(Input, TheMouseActivationFromAnotherThreadIsTakenByTheNextFrame) {
    tap(SDL_SCANCODE_A);
    frames();
    ASSERT_FALSE(get_ui_state().mouse_is_active);
    std::thread([] { activate_mouse(); }).join();
    EXPECT_FALSE(get_ui_state().mouse_is_active);
    frames();
    EXPECT_TRUE(get_ui_state().mouse_is_active);
}

} // namespace
} // namespace kilnui::test
