// The interface's frames: their order, the switch of screens, the named events, the drawing.
#include "ui_fixture.hpp"

namespace kilnui::test {
namespace {

using Frames = UIFixture;

// No frame is asked for here: the state checked is the one the fixture's set-up left.
TEST_F(Frames, TheFirstFrameShowsTheLauncherWithItsDefaultWidgetFocused) {
    const UIState state = get_ui_state();
    EXPECT_EQ(state.shown, Menu::Launcher);
    EXPECT_EQ(state.focused, "first");
    EXPECT_FALSE(list.all<DrawIndexed>().empty());
    EXPECT_FLOAT_EQ(state.font_scale, 1.0f);
}

TEST_F(Frames, F10ReloadsOncePerPress) {
    // This sets a held state, not an event: the key counts as down in each frame until the entry
    // is cleared.
    fake_keys[SDL_SCANCODE_F10] = 1;
    frames(3);
    EXPECT_EQ(get_ui_state().reloads, 1);
    fake_keys[SDL_SCANCODE_F10] = 0;
    // A frame must see the key up, or the next press would look like the same one still held.
    frames();
    fake_keys[SDL_SCANCODE_F10] = 1;
    frames(2);
    EXPECT_EQ(get_ui_state().reloads, 2);
    EXPECT_EQ(get_ui_state().focused, "first") << "the screen is shown again with its default focus";
}

TEST_F(Frames, TheConfigurationMenuSwitchesFirstThenSelectsTheTab) {
    set_current_menu(Menu::Config);
    set_config_submenu(1);
    // Both calls only leave a request; the screen hears of it when the next frame runs.
    EXPECT_TRUE(TestScreen::tabs.empty());
    frames();
    EXPECT_EQ(get_ui_state().shown, Menu::Config);
    EXPECT_EQ(TestScreen::tabs, std::vector<int>{1});
    // The request is used up by the frame that selects the tab, so later frames do not select it
    // again.
    EXPECT_EQ(get_config_submenu(), no_config_submenu);
    frames();
    EXPECT_EQ(TestScreen::updates, (std::vector<bool>{true, false})) << "its upkeep, told of the switch once";
}

TEST_F(Frames, NoMenuRecordsNothingButStillTakesEvents) {
    set_current_menu(Menu::None);
    frames();
    key(SDL_SCANCODE_A);
    frames();
    EXPECT_TRUE(list.commands.empty());
    EXPECT_TRUE(drain_events().empty()) << "the queue was drained";
    // Although no screen was there to take the key, the frame still noted that input came.
    EXPECT_TRUE(get_ui_state().input_seen);
}

TEST_F(Frames, TheScaleFollowsTheFrameHeightAndTheFontsAreRebuiltByQuarterSteps) {
    const size_t textures = device.textureDescs.size();
    framebuffer.height = 1300; // 1.2
    frames();
    // 1300 / 1080 is about 1.204, whose nearest quarter is 1.25, yet the atlas stays at 1.0 while
    // the font scale follows the height exactly.
    EXPECT_FLOAT_EQ(get_ui_state().atlas_scale, 1.0f);
    EXPECT_NEAR(get_ui_state().font_scale, 1300.0f / 1080.0f, 1e-4);
    EXPECT_EQ(device.textureDescs.size(), textures);
    framebuffer.height = 2160;
    frames();
    EXPECT_FLOAT_EQ(get_ui_state().atlas_scale, 2.0f);
    // Going from 1.0 to 2.0 makes one texture, not one for each quarter passed.
    EXPECT_EQ(device.textureDescs.size(), textures + 1) << "a new font texture";
}

TEST_F(Frames, ActionsFiredByWidgetsRunAfterTheFrame) {
    tap(SDL_SCANCODE_RETURN);
    frames(2);
    EXPECT_EQ(TestScreen::fired, std::vector<std::string>{"press:first"}) << "Return activates the focused button";
}

TEST(EventListeners, AValueNamesItsCallbackAndArgument) {
    // Being static, the list can be reached by the callbacks without a capture.
    static std::vector<std::string> calls;
    UiEventListenerInstancer instancer;
    register_event(instancer, "select_rom", [](const std::string& argument, UiEvent& event) { calls.push_back(event.value + "|" + argument); });
    // The first registration of a name wins: the calls checked at the end hold nothing from this
    // one.
    register_event(instancer, "select_rom", [](const std::string&, UiEvent&) { calls.push_back("second registration"); });
    UiEventListener* plain = instancer.instance_event_listener("select_rom");
    UiEventListener* with_argument = instancer.instance_event_listener("select_rom:a:b");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(with_argument, nullptr);
    EXPECT_NE(plain, with_argument);
    EXPECT_EQ(instancer.instance_event_listener("select_rom"), plain) << "one listener per value";
    EXPECT_EQ(plain->argument, "");
    // The value is split at its first colon, and the argument keeps that colon and all after it.
    EXPECT_EQ(with_argument->argument, ":a:b");
    EXPECT_EQ(plain->callback, with_argument->callback);
    EXPECT_EQ(instancer.instance_event_listener("start_game"), nullptr);
    UiEvent event{"select_rom:a:b"};
    // The caller passes the listener's own argument; the event still carries the whole value,
    // hence "select_rom:a:b|:a:b".
    with_argument->callback(with_argument->argument, event);
    EXPECT_EQ(calls, std::vector<std::string>{"select_rom:a:b|:a:b"});
}

} // namespace
} // namespace kilnui::test
