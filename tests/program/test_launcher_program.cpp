// The launcher and the configuration menu in the program itself, under a virtual X server on the
// software Vulkan device, driven from outside as a person would: keys and clicks through xdotool,
// the file dialog's double first on PATH, a file dropped on the window (the test build's seam),
// what the window shows read back from the X server.
//
// The program proper (no game data) opens on the launcher, refuses a ROM with its message box and
// quits with status 0 when its window is closed while the dialog is open. The test build on the
// synthetic game: a ROM chosen with the keyboard, the game started, the configuration menu opened
// over it with Escape, a general setting changed and saved, the quit button; a second run with the
// stored copy started by a click; a third with the ROM dropped on the window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <set>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "program_harness.hpp"
#include "screenshot.hpp"
#include "zenity_double.hpp"

namespace {

using namespace program_test;

const char* const title = "Starwatch Native";

// An X connection and the program's window on it.
struct XSession {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;
    ~XSession() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
    bool find(int seconds = 60) {
        return display != nullptr && wait_until(seconds, [&] {
                   window = find_window(display, DefaultRootWindow(display), title).id;
                   return window != 0;
               });
    }
    // A window of the program's title other than its main window, once it is on the screen: a
    // message box (named before it is mapped, when it cannot take the focus yet).
    Window other_window() {
        std::vector<XWindowFound> windows;
        find_windows(display, DefaultRootWindow(display), title, windows);
        for (const XWindowFound& found : windows) {
            if (found.id != window && found.viewable) {
                return found.id;
            }
        }
        return 0;
    }
    void close() { close_window(display, window); }
};

// What the launcher looks like at any size: dark all round, its buttons in a column in the middle
// (the usable ones lighter than the background, "Start game" in the primary blue) and the version
// text in light pixels at the bottom right.
bool launcher_shown(const Image& image) {
    if (image.empty()) {
        return false;
    }
    const int w = image.width, h = image.height;
    int blue = 0, grey = 0, version = 0, left = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t* p = image.at(x, y);
            const bool middle = x > w * 3 / 8 && x < w * 5 / 8;
            if (middle && p[2] > p[0] + 40) {
                blue++;
            }
            if (middle && p[0] > 30 && std::abs(p[0] - p[2]) < 8) {
                grey++;
            }
            if (x > w * 9 / 10 && y > h * 9 / 10 && p[0] > 160 && p[1] > 160 && p[2] > 160) {
                version++;
            }
            if (x < w / 4 && (p[0] > 16 || p[1] > 16 || p[2] > 16)) {
                left++;
            }
        }
    }
    return blue > w * h / 500 && grey > w * h / 500 && version > 10 && left == 0;
}

// The synthetic game's frame seen in the window: its fill in the corners and its picture's
// colours in the middle.
bool game_shown(const Image& image, bool middle = true) {
    if (image.empty()) {
        return false;
    }
    const int w = image.width, h = image.height;
    const int corners[4][2] = {{w / 16, h / 16}, {w - 1 - w / 16, h / 16}, {w / 16, h - 1 - h / 16}, {w - 1 - w / 16, h - 1 - h / 16}};
    for (const auto& corner : corners) {
        if (!near_fill(image.at(corner[0], corner[1]))) {
            return false;
        }
    }
    int picture = 0;
    for (int y = h / 3; y < 2 * h / 3; y += 2) {
        for (int x = w / 3; x < 2 * w / 3; x += 2) {
            picture += picture_colour(image.at(x, y)) ? 1 : 0;
        }
    }
    return !middle || picture > 0;
}

// The ROM dialog's arguments for a program whose home folder is `home`.
std::vector<std::string> rom_dialog(const fs::path& home) {
    return {"--file-selection", "--title=Select ROM",
            "--file-filter=ROM images (.z64, .n64, .v64) | *.z64 *.n64 *.v64 *.Z64 *.N64 *.V64",
            "--file-filter=All files | *", "--filename=" + home.string() + "/"};
}

// Lines a normal start must not print (each either no error at all or an optional file).
const char* const start_noise[] = {"Failed to preload executable", "controller mappings", "Gtk", "dconf",
                                   "will be truncated to 15 characters"};

std::string line_of(const std::string& output, const std::string& start) {
    const size_t at = output.find(start);
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

// The value a settings file holds for an integer key; -1 when it has none.
int json_integer(const fs::path& file, const std::string& key) {
    const std::string text = read_text(file);
    const size_t at = text.find("\"" + key + "\": ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 4);
}

// Clicks the middle of the widget. A menu's first frames still lay it out, moving it under the
// pointer: the pointer follows the place printed last until a frame had it there with the widget
// still under it, then clicks.
void click_item(const XSession& x, const fs::path& folder, const std::string& name) {
    bool under = false;
    for (int attempt = 0; attempt < 20 && !under; attempt++) {
        const ItemRect rect = printed_item(output_so_far(folder), name);
        ASSERT_TRUE(rect.found()) << name << ": " << output_so_far(folder);
        const int px = (rect.x0 + rect.x1) / 2, py = (rect.y0 + rect.y1) / 2;
        ASSERT_TRUE(move_pointer(x.window, folder, px, py)) << "no frame had the pointer on " << name;
        // Every frame since the pointer's line had it there; the widget's place in the latest.
        const ItemRect now = printed_item(output_so_far(folder), name);
        under = now.x0 <= px && px < now.x1 && now.y0 <= py && py < now.y1;
    }
    EXPECT_TRUE(under) << name << " kept moving: " << output_so_far(folder);
    xdotool({"click", "1"});
}

// Waits for the message box of `text` to be answered: SDL shows it through zenity where it is
// found (the double answers at once), else in a window of its own, answered here with Return as a
// person would. True once the program printed the text after the box.
bool message_box_answered(XSession& x, const fs::path& folder, const std::string& text, int seconds = 30) {
    std::set<Window> answered;
    return wait_until(seconds, [&] {
        if (output_so_far(folder).find("[ERROR] " + text + "\n") != std::string::npos) {
            return true;
        }
        // One Return a box: a second one, sent once the box is gone, would reach the launcher.
        if (const Window box = x.other_window(); box != 0 && answered.insert(box).second) {
            press_keys(box, {"Return"});
        }
        return false;
    });
}

TEST(ProgramLauncher, OpensOnTheLauncherRefusesTheRomAndQuitsWithTheDialogOpen) {
    TempFolder folder;
    ZenityDouble zenity;
    zenity.answer(std::string(SYNTHETIC_ROM) + "\n");
    // zenity's own warnings, as GTK prints them where dconf is missing: never on the program's console.
    zenity.warn("(zenity:1): dconf-WARNING **: unable to open file\nGtk-Message: GtkDialog mapped without a transient parent.\n");
    Program program(PROGRAM, folder.path(), {}, 180);
    XSession x;
    ASSERT_TRUE(x.find()) << program.wait(5).err;
    // The renderer's set-up on the software device may take long on a loaded machine.
    Image image;
    const bool shown = wait_until(120, [&] { return launcher_shown(image = capture_x_window(x.window)); });
    ASSERT_TRUE(shown) << "the window did not show the launcher";
    EXPECT_EQ(image.width, 1600);
    EXPECT_EQ(image.height, 900);

    // "Select ROM" has the focus, shown at the first arrow: Return opens the dialog, whose answer, a
    // ROM of another game, is refused with its message box; Return dismisses the box.
    press_keys(x.window, {"Down", "Up", "Return"});
    ASSERT_TRUE(message_box_answered(x, folder.path(), "This ROM is not the correct game."))
        << "dialog runs " << zenity.calls() << "\n" << output_so_far(folder.path());
    const int dialogs = zenity.calls();

    // The dialog open while the window is closed: the dialog is ended, the program exits 0.
    // Return again while no dialog opened: the launcher ignores it while it still ends the last
    // choice's work.
    zenity.hold();
    Clock::time_point pressed{};
    ASSERT_TRUE(wait_until(90, [&] {
        if (zenity.holding()) {
            return true;
        }
        if (Clock::now() - pressed > std::chrono::seconds(10)) {
            press_keys(x.window, {"Return"});
            pressed = Clock::now();
        }
        return false;
    })) << "the dialog did not open";
    const Clock::time_point closing = Clock::now();
    x.close();
    const ProgramResult run = program.wait(300);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - closing).count(), 30.0);
    EXPECT_FALSE(zenity.holding());
    EXPECT_EQ(zenity.calls(), dialogs + 1);
    EXPECT_EQ(zenity.last_arguments(), rom_dialog(folder.path()));
    for (const char* noise : start_noise) {
        EXPECT_EQ(run.out.find(noise), std::string::npos) << noise << "\n" << run.out;
        EXPECT_EQ(run.err.find(noise), std::string::npos) << noise << "\n" << run.err;
    }
    EXPECT_EQ(run.err.find(".cpp"), std::string::npos) << run.err;
    // Nothing was stored: Start stays unusable.
    EXPECT_FALSE(fs::exists(folder.path() / ".local/share/StarwatchKiln/svnat.us.z64"));
}

// A portable folder for the test build without a stored ROM.
void prepare_empty_synthetic_folder(const fs::path& folder) {
    std::ofstream(folder / "portable.txt").put('\n');
    std::ofstream(folder / "graphics.json") << R"({"res_option": "Original"})";
}

const std::vector<std::string> small_window = {"E2E_WINDOW=640x480"};

TEST(LauncherEndToEnd, KeyboardRunThenAMouseRunWithTheStoredCopy) {
    TempFolder folder;
    const fs::path& home = folder.path();
    prepare_empty_synthetic_folder(home);
    ZenityDouble zenity;
    zenity.answer(std::string(SYNTHETIC_ROM) + "\n");
    {
        Program program(SYNTHETIC_PROGRAM, home, small_window, 300);
        XSession x;
        ASSERT_TRUE(x.find()) << program.wait(5).err;
        ASSERT_TRUE(wait_for_output(home, "e2e: first frame ", 150)) << output_so_far(home);
        const std::string first = line_of(output_so_far(home), "e2e: first frame ");
        EXPECT_TRUE(first.starts_with("e2e: first frame rom valid 0 text ")) << first;
        EXPECT_NE(first.find("v1.2.0-dev"), std::string::npos) << first;
        EXPECT_NE(first.find("Select ROM"), std::string::npos) << first;
        ASSERT_TRUE(wait_for_output(home, "e2e: ui menu 0 focus launcher__select-rom-button\n")) << output_so_far(home);
        // The frame that printed this is in the window once it is presented.
        EXPECT_TRUE(wait_until(60, [&] { return launcher_shown(capture_x_window(x.window)); })) << "the window did not show the launcher";

        // Select ROM (its focus shown at the first arrow), the double's answer accepted: the focus
        // moves to Start; Start.
        press_keys(x.window, {"Down", "Up", "Return"});
        ASSERT_TRUE(wait_for_output(home, "focus launcher__start-button\n", 30)) << output_so_far(home);
        EXPECT_EQ(zenity.last_arguments(), rom_dialog(home));
        press_keys(x.window, {"Return"});
        ASSERT_TRUE(wait_for_output(home, "e2e: game running\n", 150)) << output_so_far(home);
        EXPECT_TRUE(wait_for_output(home, "e2e: ui menu 2 ", 60));
        EXPECT_TRUE(wait_until(90, [&] { return game_shown(capture_x_window(x.window)); })) << "no game frame in the window";

        // Escape opens the configuration menu over the game's frames; arrows and Return change
        // the rumble strength by three; Escape closes the menu, which saves.
        const fs::path general = home / "general.json";
        const int before = json_integer(general, "rumble_strength");
        ASSERT_GE(before, 0) << read_text(general);
        press_keys(x.window, {"Escape"});
        ASSERT_TRUE(wait_for_output(home, "e2e: ui menu 1 focus config__tab-General\n", 30)) << output_so_far(home);
        EXPECT_TRUE(wait_until(60, [&] { return game_shown(capture_x_window(x.window), false); }))
            << "the game's frame is not drawn around the menu";
        press_keys(x.window, {"Down"});
        ASSERT_TRUE(wait_for_output(home, "focus config__rumble_strength\n", 60)) << output_so_far(home);
        press_keys(x.window, {"Return", "Right", "Right", "Right", "Return", "Escape"});
        ASSERT_TRUE(wait_until(60, [&] {
            const std::string out = output_so_far(home);
            return out.rfind("e2e: ui menu 2 ") > out.rfind("e2e: ui menu 1 ");
        })) << output_so_far(home);
        EXPECT_TRUE(wait_until(60, [&] { return json_integer(general, "rumble_strength") == before + 3; }))
            << read_text(general);

        // Reopened, the main volume lowered by three on the sound tab; its quit button (a click)
        // ends the program with status 0, the game's save and the new volume written.
        const fs::path sound = home / "sound.json";
        const int volume = json_integer(sound, "main_volume");
        ASSERT_GE(volume, 3) << read_text(sound);
        press_keys(x.window, {"Escape"});
        ASSERT_TRUE(wait_until(60, [&] {
            const std::string out = output_so_far(home);
            return out.rfind("e2e: ui menu 1 ") > out.rfind("e2e: ui menu 2 ");
        })) << output_so_far(home);
        click_item(x, home, "config__tab-Sound");
        ASSERT_TRUE(wait_for_output(home, "focus config__tab-Sound\n", 60)) << output_so_far(home);
        press_keys(x.window, {"Down"});
        ASSERT_TRUE(wait_for_output(home, "focus config__main_volume\n", 60)) << output_so_far(home);
        // Down after the edit: its focus line says the keys before it were taken.
        press_keys(x.window, {"Return", "Left", "Left", "Left", "Return", "Down"});
        ASSERT_TRUE(wait_for_output(home, "focus config__bgm_volume\n", 60)) << output_so_far(home);
        EXPECT_EQ(json_integer(sound, "main_volume"), volume) << "not written before quitting";
        click_item(x, home, "config__quit-game-button");
        const ProgramResult run = program.wait(300);
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("e2e: message box"), std::string::npos) << run.out;
        EXPECT_TRUE(fs::exists(home / "saves/svnat.synthetic.bin"));
        EXPECT_EQ(json_integer(general, "rumble_strength"), before + 3);
        EXPECT_EQ(json_integer(sound, "main_volume"), volume - 3) << read_text(sound);
    }
    {
        // The stored copy makes Start usable from the first frame; a click starts the game;
        // closing the window ends the program with status 0.
        Program program(SYNTHETIC_PROGRAM, home, small_window, 300);
        XSession x;
        ASSERT_TRUE(x.find()) << program.wait(5).err;
        ASSERT_TRUE(wait_for_output(home, "e2e: first frame ", 150)) << output_so_far(home);
        EXPECT_NE(output_so_far(home).find("e2e: first frame rom valid 1 text "), std::string::npos) << output_so_far(home);
        ASSERT_TRUE(wait_for_output(home, "e2e: item launcher__start-button ", 30)) << output_so_far(home);
        click_item(x, home, "launcher__start-button");
        EXPECT_TRUE(wait_for_output(home, "e2e: game running\n", 150)) << output_so_far(home);
        EXPECT_TRUE(wait_until(90, [&] { return game_shown(capture_x_window(x.window)); })) << "no game frame in the window";
        x.close();
        const ProgramResult run = program.wait(300);
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    }
    EXPECT_EQ(zenity.calls(), 1);
}

// Controls from the launcher, with no controller: the keyboard's bindings; a slot clicked, then a
// key pressed, binds it, and the tab shows the key's name.
TEST(LauncherEndToEnd, ABindingMadeWithAKeyShowsTheKeysName) {
    TempFolder folder;
    const fs::path& home = folder.path();
    prepare_empty_synthetic_folder(home);
    Program program(SYNTHETIC_PROGRAM, home, small_window, 300);
    XSession x;
    ASSERT_TRUE(x.find()) << program.wait(5).err;
    ASSERT_TRUE(wait_for_output(home, "e2e: ui menu 0 focus launcher__select-rom-button\n", 150)) << output_so_far(home);
    EXPECT_NE(output_so_far(home).find("e2e: sdl video 1 game controller 1\n"), std::string::npos)
        << "controllers can open only with SDL's game-controller subsystem";
    EXPECT_NE(line_of(output_so_far(home), "e2e: first frame ").find("Select the game's ROM"), std::string::npos)
        << "why Start is greyed out: " << line_of(output_so_far(home), "e2e: first frame ");
    press_keys(x.window, {"Down", "Return"});
    ASSERT_TRUE(wait_for_output(home, "e2e: ui menu 1 focus config__tab-Controls\n", 30)) << output_so_far(home);
    ASSERT_TRUE(wait_for_output(home, "e2e: item config__binding-A-1 ", 60)) << output_so_far(home);
    EXPECT_NE(output_so_far(home).find("e2e: item config__binding-A-0 "), std::string::npos);
    // The slot's place is the one printed last: a click made while the tab's first frames still
    // moved it lands beside it, so the click is made again at the newer place.
    bool listening = false;
    for (int attempt = 0; attempt < 3 && !listening; attempt++) {
        click_item(x, home, "config__binding-A-1");
        listening = wait_for_output(home, "e2e: scanning input 1\n", 20);
    }
    // The key goes in once the capture listens for it, however long the click took to arrive.
    ASSERT_TRUE(listening) << output_so_far(home);
    press_keys(x.window, {"Shift_L"});
    const std::string bound = "e2e: binding A Space|Left Shift\n";
    ASSERT_TRUE(wait_for_output(home, bound, 60)) << output_so_far(home);
    // The text of the frame drawn after the binding.
    std::string text;
    ASSERT_TRUE(wait_until(60, [&] {
        const std::string out = output_so_far(home);
        text = line_of(out.substr(out.find(bound)), "e2e: frame text ");
        return !text.empty();
    })) << output_so_far(home);
    EXPECT_NE(text.find("Left Shift"), std::string::npos) << text;
    EXPECT_NE(text.find("Showing: keyboard"), std::string::npos) << text;
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
    x.close();
    const ProgramResult run = program.wait(300);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
}

// However the program is ended with the configuration menu open, what the menu holds is kept as
// its own close keeps it: a hangup (the terminal it was started from closed) quits as SIGTERM
// does, with status 0; the X server gone, or the window destroyed by another program, end it with
// status 1 and one line naming the cause, never an abort.
TEST(LauncherEndToEnd, AnEditInTheOpenMenuIsKeptHoweverTheProgramEnds) {
    enum class End { Hangup, ServerGone, WindowDestroyed };
    const struct {
        const char* name;
        End end;
        int status;
        const char* line;
    } cases[] = {
        {"hangup", End::Hangup, 0, nullptr},
        {"X server gone", End::ServerGone, 1, "Starwatch Native lost its display \""},
        {"window destroyed", End::WindowDestroyed, 1, "Starwatch Native's window on \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path& home = folder.path();
        prepare_empty_synthetic_folder(home);
        XServer server;
        ASSERT_TRUE(server.started()) << "Xvfb did not start";
        // The test's own connection and xdotool go to the program's server, for this case.
        struct DisplayForTheCase {
            const char* outer = std::getenv("DISPLAY");
            std::string kept = outer != nullptr ? outer : "";
            explicit DisplayForTheCase(const std::string& display) { setenv("DISPLAY", display.c_str(), 1); }
            ~DisplayForTheCase() { outer != nullptr ? setenv("DISPLAY", kept.c_str(), 1) : unsetenv("DISPLAY"); }
        } display_for_the_case(server.display());
        Program program(SYNTHETIC_PROGRAM, home, {"DISPLAY=" + server.display(), "E2E_WINDOW=640x480"}, 300);
        XSession x;
        ASSERT_TRUE(x.find()) << program.wait(5).err;
        ASSERT_TRUE(wait_for_output(home, "e2e: ui menu 0 focus launcher__select-rom-button\n", 150)) << output_so_far(home);
        const fs::path general = home / "general.json";
        const int before = json_integer(general, "rumble_strength");
        ASSERT_GE(before, 0) << read_text(general);
        press_keys(x.window, {"Down", "Down", "Return"});
        ASSERT_TRUE(wait_for_output(home, "e2e: ui menu 1 focus config__tab-General\n", 30)) << output_so_far(home);
        press_keys(x.window, {"Down"});
        ASSERT_TRUE(wait_for_output(home, "focus config__rumble_strength\n", 60)) << output_so_far(home);
        // Down after the edit: its focus line says the keys before it were taken.
        press_keys(x.window, {"Return", "Right", "Right", "Right", "Return", "Down"});
        ASSERT_TRUE(wait_for_output(home, "focus config__gyro_sensitivity\n", 60)) << output_so_far(home);
        EXPECT_EQ(json_integer(general, "rumble_strength"), before) << "not written before the end";
        switch (c.end) {
        case End::Hangup:
            kill(program.program_pid(), SIGHUP);
            break;
        case End::ServerGone:
            // The test's own connection goes before the server does.
            XCloseDisplay(x.display);
            x.display = nullptr;
            server.stop();
            break;
        case End::WindowDestroyed:
            XDestroyWindow(x.display, x.window);
            XSync(x.display, False);
            break;
        }
        const ProgramResult run = program.wait(120);
        EXPECT_EQ(run.exit_status, c.status) << run.err;
        if (c.line != nullptr) {
            EXPECT_EQ(count_occurrences(run.err, c.line), 1) << run.err;
        }
        EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("X Error"), std::string::npos) << run.err;
        EXPECT_EQ(json_integer(general, "rumble_strength"), before + 3) << read_text(general);
    }
}

TEST(LauncherEndToEnd, ARomDroppedOnTheWindowIsTakenInPlaceOfTheDialog) {
    TempFolder folder;
    const fs::path& home = folder.path();
    prepare_empty_synthetic_folder(home);
    ZenityDouble zenity;
    std::vector<std::string> environment = small_window;
    environment.push_back(std::string("E2E_DROP=") + SYNTHETIC_ROM);
    Program program(SYNTHETIC_PROGRAM, home, environment, 300);
    XSession x;
    ASSERT_TRUE(x.find()) << program.wait(5).err;
    ASSERT_TRUE(wait_for_output(home, "e2e: dropped ", 150)) << output_so_far(home);
    ASSERT_TRUE(wait_for_output(home, "focus launcher__start-button\n", 30)) << output_so_far(home);
    // Start, with the keyboard: the focus shows at the first arrow.
    press_keys(x.window, {"Down", "Up", "Return"});
    EXPECT_TRUE(wait_for_output(home, "e2e: game running\n", 150)) << output_so_far(home);
    x.close();
    const ProgramResult run = program.wait(300);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(zenity.calls(), 0);
    EXPECT_EQ(run.out.find("e2e: message box"), std::string::npos) << run.out;
}

TEST(ProgramCommandLine, HelpVersionAWrongOptionAndNoDisplay) {
    TempFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--help"}, {}, 0, "Usage: starwatch [ROM]\n", ""},
        {{"--version"}, {}, 0, "Starwatch Native 1.2.0-dev\n", ""},
        {{"--fullscreen"}, {}, 2, "", "starwatch: unknown option '--fullscreen'\nUsage: starwatch [ROM]\n"},
        {{}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, 1, "",
         "Starwatch Native cannot open its window: no display (DISPLAY/WAYLAND_DISPLAY unset)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no display" : c.arguments[0]);
        std::vector<std::string> environment = c.environment;
        Program program(PROGRAM, folder.path(), environment, 60, c.arguments);
        const ProgramResult run = program.wait(90);
        EXPECT_EQ(run.exit_status, c.status) << run.out << run.err;
        EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
        // (SDL's disk audio driver of the test runs announces itself first.)
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(".cpp"), std::string::npos) << run.err;
        if (std::string(c.out).empty()) {
            EXPECT_EQ(run.out.find("Usage"), std::string::npos) << run.out;
        }
    }
}

TEST(LauncherEndToEnd, ARomNamedOnTheCommandLineIsTakenAsADroppedOne) {
    TempFolder folder;
    const fs::path& home = folder.path();
    prepare_empty_synthetic_folder(home);
    ZenityDouble zenity;
    Program program(SYNTHETIC_PROGRAM, home, small_window, 300, {SYNTHETIC_ROM});
    XSession x;
    ASSERT_TRUE(x.find()) << program.wait(5).err;
    ASSERT_TRUE(wait_for_output(home, "focus launcher__start-button\n", 150)) << output_so_far(home);
    x.close();
    const ProgramResult run = program.wait(300);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(zenity.calls(), 0);
    EXPECT_EQ(run.out.find("e2e: message box"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(home / "svnat.synthetic.z64"));
}

// Wherever its output goes, the program runs and quits as ever: piped into something that has
// already ended (`starwatch | head -n 1`, a pager quit), what it prints goes nowhere; started with
// standard output and error closed (as some launchers start programs), the files and connections
// it opens never take their places. A ROM named on the command line is refused with its box (the
// double answers it) and its line; closing the window ends the program with status 0, its
// settings files holding settings alone. With an ended reader, the program used to be killed by
// SIGPIPE at its first line, before its window opened; with closed output, its lines went into
// what it had opened in their places (its X connection), and it hung.
TEST(ProgramLauncher, RunsAndQuitsWhereverItsOutputGoes) {
    const struct {
        const char* name;
        Output output;
    } cases[] = {{"piped to an ended reader", Output::UnreadPipe}, {"closed", Output::Closed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ZenityDouble zenity;
        const fs::path rom = folder.path() / "other.z64";
        fs::copy_file(SYNTHETIC_ROM, rom);
        // No sound output file (SDL's disk driver would open one first, in stdout's place).
        Program program(PROGRAM, folder.path(), {"SDL_AUDIODRIVER=dummy"}, 120, {rom.string()}, c.output);
        XSession x;
        ASSERT_TRUE(x.find()) << "no window; the run's exit status (-1: ended by a signal) " << program.wait(5).exit_status;
        ASSERT_TRUE(wait_until(120, [&] { return launcher_shown(capture_x_window(x.window)); }))
            << "the window did not show the launcher";
        ASSERT_TRUE(wait_until(60, [&] { return zenity.calls() == 1; })) << "no message box for the refused ROM";
        EXPECT_EQ(zenity.last_arguments().front(), "--error");
        // The line after the box, then a frame more.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        x.close();
        const ProgramResult run = program.wait(150);
        EXPECT_EQ(run.exit_status, 0);
        for (const char* name : {"general.json", "graphics.json", "controls.json", "sound.json"}) {
            const std::string text = read_text(folder.path() / ".local/share/StarwatchKiln" / name);
            EXPECT_TRUE(text.starts_with("{\n") && text.ends_with("\n}")) << name << ": " << text;
        }
    }
}

// Light pixels (text) in the middle column of the window, where the launcher's buttons and its
// notice are.
int light_text_pixels(const Image& image) {
    int count = 0;
    for (int y = 0; y < image.height; y++) {
        for (int x = image.width * 3 / 10; x < image.width * 7 / 10; x++) {
            const uint8_t* p = image.at(x, y);
            count += p[0] > 160 && p[1] > 160 && p[2] > 160 ? 1 : 0;
        }
    }
    return count;
}

TEST(ProgramLauncher, WithoutZenitySelectRomShowsAMessageBoxOfferingTheDrop) {
    TempFolder folder;
    // A PATH without zenity (the program needs nothing else from it).
    Program program(PROGRAM, folder.path(), {"PATH=" + (folder.path() / "bin").string()}, 180);
    XSession x;
    ASSERT_TRUE(x.find()) << program.wait(5).err;
    Image shown;
    ASSERT_TRUE(wait_until(120, [&] { return launcher_shown(shown = capture_x_window(x.window)); }))
        << "the window did not show the launcher";
    const int before = light_text_pixels(shown);
    press_keys(x.window, {"Down", "Up", "Return"});
    const std::string text = "The file dialog needs the program \"zenity\", which is not installed.\n"
                             "Install it (on Debian: sudo apt install zenity), or drop the ROM file on this window instead.";
    // SDL's box, where the X server can draw one (answered with Return), and the same text in the
    // launcher's window under its buttons, which the window keeps drawing meanwhile.
    EXPECT_TRUE(message_box_answered(x, folder.path(), text, 60)) << output_so_far(folder.path());
    EXPECT_TRUE(wait_until(30, [&] { return light_text_pixels(capture_x_window(x.window)) > before + 300; }))
        << "no notice in the window";
    x.close();
    const ProgramResult run = program.wait(300);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
}

// The harness's reads of windows the program makes and ends: a window named before it is mapped
// (as SDL names its windows) and one already gone read as nothing, and the test goes on.
TEST(ProgramHarness, AWindowNotMappedYetOrGoneReadsAsNothing) {
    XSession x;
    ASSERT_NE(x.display, nullptr);
    const Window root = DefaultRootWindow(x.display);
    const Window window = XCreateSimpleWindow(x.display, root, 0, 0, 64, 48, 0, 0, 0);
    XStoreName(x.display, window, "Harness window");
    XSync(x.display, False);
    const XWindowFound found = find_window(x.display, root, "Harness window");
    EXPECT_EQ(found.id, window);
    EXPECT_FALSE(found.viewable);
    EXPECT_TRUE(capture_x_window(window).empty());

    XMapWindow(x.display, window);
    XSync(x.display, False);
    EXPECT_TRUE(find_window(x.display, root, "Harness window").viewable);
    Image image;
    EXPECT_TRUE(wait_until(10, [&] { return !(image = capture_x_window(window)).empty(); }));
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);

    XDestroyWindow(x.display, window);
    XSync(x.display, False);
    EXPECT_TRUE(capture_x_window(window).empty());
    close_window(x.display, window);
    XSync(x.display, False);
    EXPECT_EQ(find_window(x.display, root, "Harness window").id, 0u);
}

} // namespace
