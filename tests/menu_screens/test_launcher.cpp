// The launcher's actions: the dialog through a zenity double, real ROM checks on crafted images,
// the message of each result, drops, starting and quitting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <xxhash.h>

#include "child_process.hpp"
#include "hostos/game_status.hpp"
#include "hostos/zenity.hpp"
#include "kiln/game.hpp"
#include "kilnui/launcher.hpp"
#include "kilnui/menus.hpp"
#include "zenity_double.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Checks how the launcher turns a chosen file into a stored ROM or a message. SetUp registers a
// crafted image as the game by its hash; a test then hands over a file through the zenity double
// and select_rom, or straight to select_rom_file, and compares the texts that the sink collected
// in messages. Where a result code or the path alone matters, a fake takes the place of the real
// check. Tests that start or quit the game run in a child process, whose exit status carries the
// verdict.
const std::u8string game_id = u8"svlaunch.us";

// The same seed and name give the same bytes on every run, so an image can be made again and still
// match its hash. The name must fit between 0x20 and the image's end at 0x2000; its terminating
// zero is not copied, so the byte after it stays random.
std::vector<uint8_t> make_image(uint32_t seed, const char* name) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(0x2000);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(rng());
    }
    const uint8_t header[] = {0x80, 0x37, 0x12, 0x40};
    std::memcpy(image.data(), header, sizeof(header));
    std::memcpy(image.data() + 0x20, name, std::strlen(name));
    return image;
}

// Built once, on the first call, so the hash registered in SetUp and the bytes written to disk
// come from the same image. A test that needs altered bytes copies it first.
const std::vector<uint8_t>& good_image() {
    static const std::vector<uint8_t> image = make_image(7, "STARWATCH");
    return image;
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before a check opens it. No bytes still leaves a file, of length zero, which the "empty file"
// case uses.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Global because the sink is a plain function with nowhere else to keep the texts. It outlives a
// test, so SetUp empties it, and so do the loops that judge one case at a time.
std::vector<std::string> messages;
void record_message(const char* text) { messages.emplace_back(text); }

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so it needs this writable string
        // rather than a literal.
        std::string pattern = (fs::temp_directory_path() / "launcher-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        kiln::GameEntry entry;
        // The hash covers the whole image, so one changed byte is enough to make it another
        // version.
        entry.rom_hash = XXH3_64bits(good_image().data(), good_image().size());
        entry.internal_name = "STARWATCH";
        entry.game_id = game_id;
        entry.is_enabled = true;
        kiln::register_game(entry);
        kiln::register_config_path(folder);
        messages.clear();
        kilnui::set_message_box_sink(record_message);
        // Comes last, when the game, its folder and the sink are in place.
        kilnui::init_launcher(game_id);
    }
    // The sink and the select function outlast the fixture. A fake left set would answer for the
    // real check in the next test.
    void TearDown() override {
        kilnui::set_message_box_sink(nullptr);
        kilnui::set_select_rom_function(nullptr);
        fs::remove_all(folder);
    }

    // Both the application folder, where an accepted ROM is stored, and the place where the tests
    // write the files to choose.
    fs::path folder;
};

TEST_F(Launcher, EachResultOfTheRealCheckShowsItsMessage) {
    std::vector<uint8_t> wrong_version = good_image();
    // The byte lies well past the header and the name, so the image still reads as the right game
    // and only its hash differs.
    wrong_version[0x1000] ^= 0xFF;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char8_t* game;
        const char* message; // null: accepted
        bool nowhere_to_store = false;
    };
    // The accepted case stands last, so the valid state and the stored copy it leaves cannot reach
    // the cases that expect launcher_rom_valid to be false.
    const Case cases[] = {
        {"empty file", {}, game_id.c_str(), "Failed to open ROM file."},
        {"not a ROM", std::vector<uint8_t>(64, 0x11), game_id.c_str(), "This is not a valid ROM file."},
        {"another game", make_image(8, "OTHERGAME"), game_id.c_str(), "This ROM is not the correct game."},
        {"wrong version", wrong_version, game_id.c_str(),
         "This ROM is the correct game, but the wrong version.\n"
         "This project requires the NTSC-U N64 version of the game."},
        {"unregistered game", good_image(), u8"nosuch.us", "An unknown error has occurred."},
        {"the game, with nowhere to store it", good_image(), game_id.c_str(),
         "This is the right ROM, but it could not be stored in the application folder.\n"
         "Check that the disk has room and the folder can be written to, then select it again.",
         true},
        {"the game", good_image(), game_id.c_str(), nullptr},
    };
    ZenityDouble zenity;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // The missing folder affects only the storing: the image itself is still written to the
        // existing folder below, so it opens and passes the check first.
        kiln::register_config_path(c.nowhere_to_store ? folder / "no" / "such" / "folder" : folder);
        kilnui::init_launcher(c.game);
        // The accepted case's file is "the game.z64", so the svlaunch.us.z64 looked for below can
        // only be the copy the launcher stored.
        const fs::path file = folder / (std::string(c.name) + ".z64");
        write_bytes(file, c.bytes);
        zenity.answer(file.string() + "\n");
        kilnui::select_rom();
        EXPECT_EQ(zenity.last_arguments(), kilnui::rom_dialog_arguments(kilnui::home_folder()));
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(kilnui::launcher_rom_valid());
            EXPECT_TRUE(fs::exists(folder / "svlaunch.us.z64"));
        } else {
            // Comparing the whole list also fails when a message is shown twice or a second one
            // follows.
            EXPECT_EQ(messages, std::vector<std::string>{c.message});
            EXPECT_FALSE(kilnui::launcher_rom_valid());
        }
    }
}

TEST_F(Launcher, ABuildWithoutGameDataSaysSoForTheGamesRomAndByStart) {
    EXPECT_TRUE(kilnui::launcher_has_game_data());
    EXPECT_EQ(kilnui::start_game_hint(), "Select the game's ROM to start the game.");

    kiln::GameEntry entry;
    entry.rom_hash = 0; // what a build without the game's data holds
    entry.internal_name = "STARWATCH";
    entry.game_id = u8"svnodata.us";
    entry.is_enabled = true;
    kiln::register_game(entry);
    kilnui::init_launcher(entry.game_id);
    EXPECT_FALSE(kilnui::launcher_has_game_data());
    EXPECT_NE(kilnui::start_game_hint().find("README"), std::string::npos) << kilnui::start_game_hint();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // Only the game's own ROM gets the message about missing data. The other two are refused for
    // what they are, as in a build that has the data.
    const Case cases[] = {
        {"the game", good_image(), kilnui::no_game_data_message},
        {"another game", make_image(8, "OTHERGAME"), "This ROM is not the correct game."},
        {"not a ROM", std::vector<uint8_t>(64, 0x11), "This is not a valid ROM file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        const fs::path file = folder / (std::string(c.name) + ".z64");
        write_bytes(file, c.bytes);
        kilnui::select_rom_file(file);
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_FALSE(kilnui::launcher_rom_valid());
    }
    EXPECT_NE(std::string(kilnui::no_game_data_message).find("\"The game's symbol context\""), std::string::npos);

    // Back to the game registered with a real hash, in the same process: the missing data belongs
    // to the chosen entry and does not stick to the launcher.
    kilnui::init_launcher(game_id);
    const fs::path file = folder / "good.z64";
    write_bytes(file, good_image());
    kilnui::select_rom_file(file);
    EXPECT_TRUE(kilnui::launcher_rom_valid());
    EXPECT_EQ(kilnui::start_game_hint(), "");
}

// The fake records each path it is given and returns result_to_give without opening anything. Both
// globals outlive a test, so a test that reads checked_files clears it first.
std::vector<fs::path> checked_files;
int result_to_give = 0;
int fake_select_rom(const fs::path& file, const std::u8string&) {
    checked_files.push_back(file);
    return result_to_give;
}

TEST_F(Launcher, CodesTheRuntimeNeverGivesThroughAFake) {
    kilnui::set_select_rom_function(fake_select_rom);
    struct Case {
        int result;
        const char* message;
    };
    // Code 4 has a text of its own, while 8 and -1 show nothing; none of the three may make the
    // ROM valid.
    const Case cases[] = {{4, "This game isn't supported yet."}, {8, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        messages.clear();
        result_to_give = c.result;
        kilnui::select_rom_file("/some/file");
        EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.result;
        EXPECT_FALSE(kilnui::launcher_rom_valid()) << c.result;
    }
    // Accepted: valid, and it stays so when a later choice is refused.
    result_to_give = 0;
    kilnui::select_rom_file("/some/file");
    result_to_give = 2;
    kilnui::select_rom_file("/some/file");
    EXPECT_TRUE(kilnui::launcher_rom_valid());
}

TEST_F(Launcher, CancelledDialogShowsNothingAFailedOneItsReasonNeitherChecks) {
    kilnui::set_select_rom_function(fake_select_rom);
    checked_files.clear();
    ZenityDouble zenity;
    // The double prints a path with both statuses, so the exit status must decide, not the output.
    // Status 1 counts as a cancel and adds no message; 5 is a failure and adds the single one
    // expected below.
    for (int status : {1, 5}) {
        zenity.answer("/chosen/anyway\n", status);
        testing::internal::CaptureStderr();
        kilnui::select_rom();
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(zenity.calls(), 2);
    EXPECT_TRUE(checked_files.empty());
    EXPECT_EQ(messages, std::vector<std::string>{kilnui::dialog_failed_message("File dialog: zenity ended with status 5")});
    EXPECT_FALSE(kilnui::launcher_rom_valid());
}

TEST_F(Launcher, AChosenPathReachesTheCheckUnchanged) {
    kilnui::set_select_rom_function(fake_select_rom);
    checked_files.clear();
    // Spaces, both kinds of quotes and two command substitutions would change if a shell read the
    // path. The comparison shows that only the answer's final newline is taken off.
    const std::string path = "/tmp/my roms/it's \"here\" $(touch pwned) `id`.z64";
    ZenityDouble zenity;
    zenity.answer(path + "\n");
    kilnui::select_rom();
    EXPECT_EQ(checked_files, std::vector<fs::path>{fs::path(path)});
}

TEST_F(Launcher, StoredCopyFromAnEarlierRunIsValidAtOnce) {
    write_bytes(folder / "svlaunch.us.z64", good_image());
    // SetUp's init_launcher ran before this file existed, so the stored copies are checked now and
    // the launcher is set up again to take in the result.
    kiln::check_all_stored_roms();
    kilnui::init_launcher(game_id);
    EXPECT_TRUE(kilnui::launcher_rom_valid());
}


// The runtime's game status and exit flag are process-wide: these run in child processes.
TEST(LauncherActions, StartGameRunsTheGameAndHidesTheMenu) {
    ChildResult child = run_in_child([] {
        kilnui::set_current_menu(kilnui::Menu::Launcher);
        kilnui::init_launcher(game_id);
        kilnui::start_game();
        const bool ok = hostos::get_game_status() == hostos::GameStatus::Running &&
                        hostos::get_current_game() == game_id && kilnui::get_current_menu() == kilnui::Menu::None;
        // _Exit ends the child at once, without static destructors or exit handlers, so the status
        // is this verdict alone.
        std::_Exit(ok ? 0 : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.err;
}

TEST(LauncherActions, ExitQuitsTheProgram) {
    ChildResult child = run_in_child([] {
        kilnui::exit_game();
        std::_Exit(hostos::has_exited() && hostos::get_game_status() == hostos::GameStatus::Quit ? 0 : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.err;
}

// The window closed while the dialog is open: the program quits, the dialog process is ended and
// counts as cancelled, so nothing waits for a person.
TEST(LauncherActions, QuittingEndsAnOpenDialog) {
    ZenityDouble zenity;
    zenity.hold();
    ChildResult child = run_in_child([&] {
        // select_rom waits for the dialog, so it runs on a second thread while this one quits.
        auto selecting = std::async(std::launch::async, [] { kilnui::select_rom(); });
        // Waits up to 3000 times 10 ms, 30 seconds, for the dialog to be up; quitting earlier
        // would not test an open one. Status 2 below tells a dialog that never opened from one
        // that was not ended.
        for (int i = 0; i < 3000 && !zenity.holding(); i++) {
            std::this_thread::sleep_for(10ms);
        }
        if (!zenity.holding()) {
            std::_Exit(2);
        }
        hostos::quit();
        // If select_rom still hangs after 30 seconds, _Exit also skips the future's destructor,
        // which would wait for it without end.
        std::_Exit(selecting.wait_for(30s) == std::future_status::ready && !zenity.holding() ? 0 : 1);
    });
    EXPECT_EQ(child.exit_status, 0) << child.out << child.err;
}

} // namespace
