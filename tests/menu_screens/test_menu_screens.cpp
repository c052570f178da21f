// The launcher in the menus' own context, in headless frames on a recording device, driven by
// keys and drops through SDL's queue and the input pump. The configuration menu behind it is the
// fixture's test screen, which records the tab asked for.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "child_process.hpp"
#include "hostos/game_status.hpp"
#include "kilnui/launcher.hpp"
#include "kilnui/screens.hpp"
#include "ui_fixture.hpp"
#include "zenity_double.hpp"

namespace fs = std::filesystem;

namespace kilnui::test {
namespace {

// Filled by fake_select_rom, which the launcher calls on its own thread when a file comes from the
// dialog or a drop. The vector has no lock, so a test reads it after wait_for_launcher has
// returned.
std::vector<fs::path> checked;
// The result the fake check hands back: 0 accepts the file, and 3 leads to the message that the
// ROM is not the correct game. Set it before the key press or call that starts the check.
int check_result = 0;
int fake_select_rom(const fs::path& file, const std::u8string&) {
    checked.push_back(file);
    return check_result;
}
std::vector<std::string> messages;
void record_message(const char* text) { messages.emplace_back(text); }

struct LauncherScreen : UIFixture {
    // This static function hides the base's one of the same name, so the base's has to be called
    // by hand. The real launcher factory is registered after it.
    static void SetUpTestSuite() {
        UIFixture::SetUpTestSuite();
        set_menu_controller_factory(Menu::Launcher, create_launcher_menu);
    }
    // The recorders are globals shared by the tests here, so they are emptied first. The fake
    // check, the message sink and the launcher's game are set before the base fixture starts, so
    // its first frames already run against them.
    void SetUp() override {
        checked.clear();
        messages.clear();
        check_result = 0;
        set_select_rom_function(fake_select_rom);
        set_message_box_sink(record_message);
        init_launcher(u8"nosuch.game");
        UIFixture::SetUp();
    }
    // The base goes down first, while the fakes are still installed; after that the launcher's
    // hooks no longer point into this file.
    void TearDown() override {
        UIFixture::TearDown();
        set_select_rom_function(nullptr);
        set_message_box_sink(nullptr);
    }
    // Two frames follow each tap, so the focus has moved before the next key arrives: a count of 3
    // gives three taps and six frames, not three keys in one frame.
    void press(SDL_Scancode key, int count = 1) {
        for (int i = 0; i < count; i++) {
            tap(key);
            frames(2);
        }
    }
};

TEST_F(LauncherScreen, WithoutARomSelectRomHasTheFocusAndStartIsUnusable) {
    EXPECT_EQ(focused(), "launcher__select-rom-button");
    press(SDL_SCANCODE_UP);
    EXPECT_EQ(focused(), "launcher__select-rom-button") << "the unusable start button is skipped";
    ZenityDouble zenity;
    zenity.answer("/roms/game.z64\n");
    // Set before Return, since the check runs on another thread as soon as the dialog has
    // answered.
    check_result = 3;
    press(SDL_SCANCODE_RETURN);
    wait_for_launcher();
    EXPECT_EQ(zenity.last_arguments(), rom_dialog_arguments(home_folder()));
    // The answer ended in a newline, as zenity prints it; the path that reaches the check has lost
    // it.
    EXPECT_EQ(checked, std::vector<fs::path>{"/roms/game.z64"});
    EXPECT_EQ(messages, std::vector<std::string>{"This ROM is not the correct game."});
    EXPECT_FALSE(launcher_rom_valid());
}

TEST_F(LauncherScreen, AnAcceptedRomMakesStartUsableAndFocusesIt) {
    ZenityDouble zenity;
    zenity.answer("/roms/game.z64\n");
    press(SDL_SCANCODE_RETURN);
    wait_for_launcher();
    EXPECT_TRUE(launcher_rom_valid());
    // The ROM is valid as soon as the work ends, but the focus moves while frames are drawn, so
    // two are run before looking.
    frames(2);
    EXPECT_EQ(focused(), "launcher__start-button");
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(get_current_menu(), Menu::None);
    EXPECT_EQ(hostos::get_game_status(), hostos::GameStatus::Running);
}

// A check that stays on the launcher's thread until released.
std::atomic<bool> check_release{false};
// Polls every 10 ms and gives up after 1000 rounds, about ten seconds, so a test that stops before
// releasing it cannot hang the run. Then it answers as the plain fake does, recording the file.
int held_select_rom(const fs::path& file, const std::u8string& id) {
    for (int i = 0; i < 1000 && !check_release; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fake_select_rom(file, id);
}

// The ROM turns valid a moment before the launcher's thread ends, which ignores Start until then:
// Start gets the focus and takes Return only once that thread is done, so the press starts the game.
TEST_F(LauncherScreen, StartIsOfferedOnlyOnceTheLaunchersWorkIsDone) {
    set_select_rom_function(held_select_rom);
    // Reset before the key press: the launcher's thread reads the flag as soon as the check
    // begins, and a leftover true would let it through at once.
    check_release = false;
    ZenityDouble zenity;
    zenity.answer("/roms/game.z64\n");
    press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(launcher_busy());
    rom_selected(); // as the accepted check does, before its thread ends
    frames(2);
    // Either outcome is allowed while the thread is still held: Start has no focus yet, or it has
    // the focus and Return really starts the game. What fails is a focused button that ignores the
    // key.
    if (focused() == "launcher__start-button") {
        press(SDL_SCANCODE_RETURN);
        EXPECT_EQ(hostos::get_game_status(), hostos::GameStatus::Running) << "Start had the focus and did nothing";
    }
    check_release = true;
    wait_for_launcher();
    frames(2);
    EXPECT_EQ(focused(), "launcher__start-button");
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(hostos::get_game_status(), hostos::GameStatus::Running);
    EXPECT_EQ(get_current_menu(), Menu::None);
}

TEST_F(LauncherScreen, ControlsAndSettingsOpenTheConfigurationMenuOnTheirTabs) {
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), "launcher__controls-button");
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(get_current_menu(), Menu::Config);
    // The test screen adds to this list at each opening and nothing here clears it, so the second
    // opening below expects both tabs in order.
    EXPECT_EQ(TestScreen::tabs, std::vector<int>{ConfigTab::Controls});
    set_current_menu(Menu::Launcher);
    frames(3);
    EXPECT_EQ(focused(), "launcher__controls-button") << "back where it was";
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), "launcher__settings-button");
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(get_current_menu(), Menu::Config);
    EXPECT_EQ(TestScreen::tabs, (std::vector<int>{ConfigTab::Controls, ConfigTab::General}));
}

TEST_F(LauncherScreen, ADroppedFileIsCheckedInPlaceOfTheDialogsAnswer) {
    // The blank, the quote and the $(x) would not survive a pass through a shell, so an unchanged
    // path in the check shows that the name was taken literally.
    const std::string path = "/tmp/dropped rom's $(x).z64";
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // SDL's rule for drop events is that the receiver frees the name with SDL_free, so it has to
    // be allocated by SDL; a pointer into the std::string would not do.
    drop.drop.file = SDL_strdup(path.c_str());
    push(drop);
    frames(2);
    wait_for_launcher();
    EXPECT_EQ(checked, std::vector<fs::path>{path});
    EXPECT_TRUE(launcher_rom_valid());
}

// A message box shown by the launcher's work (here a sink that stays open until the test has seen
// frames) leaves the window's frames going: the work runs off the thread that draws them.
std::atomic<bool> box_open{false};
std::atomic<bool> box_release{false};
// The text is recorded before box_open turns true, so whoever sees the flag knows the message is
// there. The wait ends on release or after 3000 rounds of 10 ms, about 30 seconds, so a failing
// test still comes to an end.
void blocking_message(const char* text) {
    messages.emplace_back(text);
    box_open = true;
    for (int i = 0; i < 3000 && !box_release; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    box_open = false;
}

TEST_F(LauncherScreen, FramesGoOnWhileAMessageBoxIsOpen) {
    set_message_box_sink(blocking_message);
    box_release = false;
    ZenityDouble zenity;
    zenity.answer("/roms/other.z64\n");
    check_result = 3;
    // A plain tap instead of press, because the loop below runs the frames and counts them.
    tap(SDL_SCANCODE_RETURN);
    int frames_with_box = 0;
    for (int i = 0; i < 3000 && frames_with_box < 3; i++) {
        frames(1);
        // The flag is read after the frame, so the box may have opened in the middle of the first
        // one counted. The second and third began with it already open, which is why three are
        // asked for.
        frames_with_box += box_open ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Has to be checked before the release: the box is still holding the launcher's work at this
    // point.
    EXPECT_TRUE(launcher_busy());
    box_release = true;
    wait_for_launcher();
    EXPECT_GE(frames_with_box, 3);
    EXPECT_FALSE(launcher_busy());
    EXPECT_EQ(messages, std::vector<std::string>{"This ROM is not the correct game."});
}

TEST_F(LauncherScreen, WithoutZenityOrWithAFailedDialogAMessageBoxSaysWhy) {
    const std::string warnings = "Gtk-WARNING **: cannot open display: :99\n";
    ZenityDouble zenity;
    zenity.warn(warnings);
    zenity.exit_with(3);
    // Called directly on the test's thread, not through the button, so the message can be read as
    // soon as it returns, with no wait_for_launcher.
    select_rom();
    ASSERT_EQ(messages.size(), 1u);
    // The expected text carries the warning without its last newline, hence the substr that drops
    // one character.
    EXPECT_EQ(messages[0], dialog_failed_message("File dialog: zenity ended with status 3\n" + warnings.substr(0, warnings.size() - 1)));
    EXPECT_NE(messages[0].find("cannot open display"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("drop the ROM file on this window"), std::string::npos) << messages[0];

    messages.clear();
    // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
    const std::string old_path = std::getenv("PATH");
    // With a folder that does not exist as the whole search path, neither the double nor an
    // installed zenity can be found. The old value is put back before the expectations run.
    setenv("PATH", "/nonexistent-folder", 1);
    select_rom();
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(messages, std::vector<std::string>{zenity_missing_message});
    EXPECT_TRUE(checked.empty());
}

TEST(LauncherDialog, AsksForARomWithATitleFiltersAndTheHomeFolder) {
    EXPECT_EQ(rom_dialog_arguments("/home/someone"),
              (std::vector<std::string>{"--file-selection", "--title=Select ROM",
                                        "--file-filter=ROM images (.z64, .n64, .v64) | *.z64 *.n64 *.v64 *.Z64 *.N64 *.V64",
                                        "--file-filter=All files | *", "--filename=/home/someone/"}));
    // Without a home folder the --filename argument is left out, so the five arguments above
    // become four.
    EXPECT_EQ(rom_dialog_arguments("").size(), 4u);
    const char* home = std::getenv("HOME");
    const std::string saved = home != nullptr ? home : "";
    setenv("HOME", "/tmp/some home", 1);
    EXPECT_EQ(home_folder(), fs::path("/tmp/some home"));
    // A relative HOME is not used as it stands: the folder returned must still be absolute.
    setenv("HOME", "relative", 1);
    EXPECT_TRUE(home_folder().is_absolute());
    setenv("HOME", saved.c_str(), 1);
}

TEST_F(LauncherScreen, FocusShowsFromTheFirstFrameAndTheFirstDownMovesOneButton) {
    // Where the window opens under a resting pointer, SDL reports its position: that is no use of
    // the mouse.
    motion(900, 600);
    frames(2);
    // Taken once, so the three checks below describe the same moment.
    UIState state = get_ui_state();
    EXPECT_FALSE(state.mouse_is_active);
    EXPECT_EQ(state.focused, "launcher__select-rom-button");
    EXPECT_TRUE(state.nav_highlight);
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), "launcher__controls-button");
    motion(500, 600);
    frames(2);
    EXPECT_TRUE(get_ui_state().mouse_is_active) << "400 pixels of movement are";
}

TEST_F(LauncherScreen, LeavingTheConfigurationMenuReturnsTheFocusToTheButtonThatOpenedIt) {
    for (const char* name : {"launcher__controls-button", "launcher__settings-button"}) {
        SCOPED_TRACE(name);
        // The focus is compared before each press. The first round needs one Down from the ROM
        // button; the second starts on the controls button, where the first round left it, and
        // needs one more. The limit of five keeps a lost focus from looping for ever.
        for (int i = 0; i < 5 && focused() != name; i++) {
            press(SDL_SCANCODE_DOWN);
        }
        press(SDL_SCANCODE_RETURN);
        ASSERT_EQ(get_current_menu(), Menu::Config);
        set_current_menu(Menu::Launcher); // as the menu's Close does
        frames(2);
        EXPECT_EQ(focused(), name);
        EXPECT_TRUE(get_ui_state().nav_highlight);
    }
}

TEST_F(LauncherScreen, ExitQuits) {
    // Quitting is tried in a child process so that it cannot end the test run. Expectations
    // failing in there would not reach this process, so the outcome travels as the exit status.
    ChildResult child = run_in_child([this] {
        // Three steps down from the ROM button: controls, settings, exit.
        press(SDL_SCANCODE_DOWN, 3);
        const bool on_exit = focused() == "launcher__exit-button";
        press(SDL_SCANCODE_RETURN);
        // Status 0 needs both the focus on Exit before Return and the exit noted after it. _Exit
        // ends the child without running static destructors or the rest of the test program.
        std::_Exit(on_exit && hostos::has_exited() ? 0 : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.out << child.err;
}

} // namespace
} // namespace kilnui::test
