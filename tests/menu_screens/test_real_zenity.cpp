// The launcher with the real zenity under a virtual X server: the ROM's path goes into the open
// dialog as a person would put it there (the location bar, the path pasted, Return), and the
// launcher accepts the file. Run by CTest under xvfb-run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <xxhash.h>

#include "hostos/zenity.hpp"
#include "kiln/game.hpp"
#include "kilnui/launcher.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The visible zenity window's id; 0 while there is none.
unsigned long zenity_window() {
    FILE* found = popen("xdotool search --onlyvisible --classname zenity 2>/dev/null", "r");
    unsigned long id = 0;
    if (found != nullptr) {
        if (std::fscanf(found, "%lu", &id) != 1) {
            id = 0;
        }
        pclose(found);
    }
    return id;
}

TEST(RealZenity, ThePathPutInTheDialogReachesTheLauncher) {
    std::string pattern = (fs::temp_directory_path() / "real-zenity-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());

    std::mt19937 rng(3);
    std::vector<uint8_t> image(0x2000);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(rng());
    }
    const uint8_t header[] = {0x80, 0x37, 0x12, 0x40};
    std::memcpy(image.data(), header, sizeof(header));
    std::memcpy(image.data() + 0x20, "STARWATCH", 9);
    kiln::GameEntry entry;
    entry.rom_hash = XXH3_64bits(image.data(), image.size());
    entry.internal_name = "STARWATCH";
    entry.game_id = u8"svzenity.us";
    kiln::register_game(entry);
    kiln::register_config_path(folder);
    kilnui::init_launcher(entry.game_id);

    // A name with a blank, quotes and a command substitution, which must arrive as it is.
    const fs::path rom = folder / "my rom's $(touch pwned) \"copy\".z64";
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                               static_cast<std::streamsize>(image.size()));
    const fs::path clip = folder / "clip.txt";
    std::ofstream(clip) << rom.string();

    auto selecting = std::async(std::launch::async, [] { kilnui::select_rom(); });
    unsigned long dialog = 0;
    for (int i = 0; i < 600 && dialog == 0; i++) {
        std::this_thread::sleep_for(50ms);
        dialog = zenity_window();
    }
    ASSERT_NE(dialog, 0u) << "no zenity window";
    // GTK completes typed names in the location bar while they are typed, racing the keys; a
    // pasted path arrives whole. Keys GTK was not ready for yet leave the dialog open (Return
    // with an empty location does nothing): they are sent again.
    ASSERT_TRUE(run("xclip -selection clipboard -i '" + clip.string() + "'"));
    const std::string focus = "xdotool windowfocus --sync " + std::to_string(dialog) + " >/dev/null 2>&1; ";
    for (int attempt = 0; attempt < 20; attempt++) {
        run(focus + "xdotool key --clearmodifiers ctrl+l && xdotool key --clearmodifiers ctrl+a ctrl+v && "
                    "xdotool key --clearmodifiers Return");
        if (selecting.wait_for(3s) == std::future_status::ready) {
            break;
        }
    }
    if (selecting.wait_for(20s) != std::future_status::ready) {
        hostos::zenity::end_dialogs();
        selecting.wait();
        FAIL() << "the dialog did not close";
    }
    EXPECT_TRUE(kilnui::launcher_rom_valid());
    EXPECT_TRUE(fs::exists(folder / "svzenity.us.z64"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    fs::remove_all(folder);
}

} // namespace
