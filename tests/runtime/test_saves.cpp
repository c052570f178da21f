#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "child_process.hpp"
#include "hostile_files.hpp"
#include "hostos/callbacks.hpp"
#include "hostos/game_status.hpp"
#include "hostos/messages.hpp"
#include "kiln/memory.hpp"
#include "kiln/pi.hpp"
#include "kiln/saves.hpp"
#include "kiln/start.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using runtime_test::read_bytes;
using runtime_test::write_bytes;

namespace {

constexpr uint32_t guest_buffer = 0x80001000;

const std::u8string game_id = u8"svsave.us";

class Saves : public ::testing::Test {
protected:
    fs::path saves() const { return folder.path() / "saves"; }
    fs::path save_file() const { return saves() / "svsave.us.bin"; }

    // In a child process: the game (4 Kbit EEPROM unless given) started with this test's folder as
    // its application folder, and its saving thread.
    void start_saving(uint8_t* rdram, kiln::SaveType save_type = kiln::SaveType::Eep4k) const {
        kiln::register_config_path(folder.path());
        kiln::start_game(game_id);
        kiln::set_save_type(save_type);
        hostos::init_saving(rdram);
    }

    // Runs a scenario in a child process with the saving thread of a game (4 Kbit EEPROM unless
    // given) whose application folder is this test's folder.
    ChildResult run_with_saving_thread(const std::function<void(uint8_t* rdram)>& scenario,
                                       kiln::SaveType save_type = kiln::SaveType::Eep4k) {
        ChildResult result = run_in_child([&] {
            runtime_test::GuestMemory memory;
            start_saving(memory.rdram(), save_type);
            scenario(memory.rdram());
            hostos::quit();
            hostos::join_saving_thread();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        });
        EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
        return result;
    }

    runtime_test::TempFolder folder;
};

void eeprom_write(uint8_t* rdram, uint32_t block, uint8_t value) {
    for (uint32_t i = 0; i < 8; i++) {
        kiln::guest_u8(rdram, guest_buffer + i) = value;
    }
    kiln_context ctx{};
    ctx.r5 = block;
    ctx.r6 = 0xFFFFFFFF00000000ull | guest_buffer;
    osEepromWrite_kiln(rdram, &ctx);
}

// The whole 4 Kbit save as the game reads it.
std::vector<uint8_t> eeprom_contents(uint8_t* rdram) {
    kiln_context ctx{};
    ctx.r5 = 0;
    ctx.r6 = 0xFFFFFFFF00000000ull | guest_buffer;
    ctx.r7 = 512;
    osEepromLongRead_kiln(rdram, &ctx);
    std::vector<uint8_t> bytes(512);
    kiln::copy_from_guest(rdram, guest_buffer, bytes.data(), 512);
    return bytes;
}

std::vector<uint8_t> filled(size_t size, uint8_t value) {
    return std::vector<uint8_t>(size, value);
}

} // namespace

// When the writes happen is the batching's business (test_save_batches.cpp); here a burst of
// writes must reach the file, with the previous content kept as the backup.
TEST_F(Saves, ABurstOfWritesIsSavedAndKeepsTheOldFileAsBackup) {
    fs::create_directories(saves());
    write_bytes(save_file(), filled(512, 0x11));

    run_with_saving_thread([&](uint8_t* rdram) {
        EXPECT_EQ(eeprom_contents(rdram), filled(512, 0x11));
        for (uint32_t block = 0; block < 64; block++) {
            eeprom_write(rdram, block, 0x22);
        }
    });

    EXPECT_EQ(read_bytes(save_file()), filled(512, 0x22));
    EXPECT_EQ(read_bytes(saves() / "svsave.us.bin.bak"), filled(512, 0x11));
    EXPECT_FALSE(fs::exists(saves() / "svsave.us.bin.temp"));
}

// Guest threads run on while the program shuts down: a change the game makes after the quit, once
// the saving thread has had its last batch, still reaches the file when the thread is joined.
TEST_F(Saves, AChangeMadeWhileTheProgramEndsIsSavedByTheJoin) {
    ChildResult result = run_in_child([&] {
        runtime_test::GuestMemory memory;
        start_saving(memory.rdram());
        eeprom_write(memory.rdram(), 0, 0x22);
        hostos::quit();
        // Well past the saving thread's last batch.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        eeprom_write(memory.rdram(), 1, 0x33);
        hostos::join_saving_thread();
        std::exit(0);
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<uint8_t> saved = filled(512, 0);
    std::fill_n(saved.begin(), 8, 0x22);
    std::fill_n(saved.begin() + 8, 8, 0x33);
    EXPECT_EQ(read_bytes(save_file()), saved);
}

namespace {

// Guest memory of a child whose game goes on saving as the process ends (its threads are never
// joined), after all the program's objects are destroyed.
uint8_t* saving_at_exit = nullptr;

void save_after_everything() {
    if (saving_at_exit == nullptr) {
        return;
    }
    eeprom_write(saving_at_exit, 2, 0x44);
    const std::vector<uint8_t> read = eeprom_contents(saving_at_exit);
    // Past the leak check, which would take the parent's threads, absent from this child, for
    // leaks.
    std::_Exit(read[16] == 0x44 ? 0 : 2);
}

// Registered before any object of the program is built, so it runs after all are destroyed.
__attribute__((constructor(101))) void register_save_at_exit() {
    std::atexit(save_after_everything);
}

} // namespace

// The game's save memory outlives the program's objects: a game thread still saving while the
// process ends finds it whole.
TEST_F(Saves, AGameSavingWhileTheProcessEndsFindsTheSaveMemory) {
    ChildResult result = run_in_child([&] {
        auto* memory = new runtime_test::GuestMemory();
        start_saving(memory->rdram());
        eeprom_write(memory->rdram(), 0, 0x22);
        hostos::quit();
        hostos::join_saving_thread();
        saving_at_exit = memory->rdram();
    });
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::vector<uint8_t> saved = filled(512, 0);
    std::fill_n(saved.begin(), 8, 0x22);
    EXPECT_EQ(read_bytes(save_file()), saved);
}

namespace {

// What keeps the save from being written, and whether the person was told (in the child).
fs::path save_obstruction;
std::atomic<bool> save_failure_shown{false};

// The message box of a failed save, read by a person who then clears the way.
void mend_after_message(const char*) {
    std::error_code ec;
    fs::remove_all(save_obstruction, ec);
    save_failure_shown = true;
}

} // namespace

// A write that fails is reported, and its changes are still to be written when the game changes
// nothing more: before the save moves to another file (whose load replaces the buffer), and at
// the end.
TEST_F(Saves, TheChangesOfAFailedWriteReachTheFileBeforeTheSaveMovesAndAtTheEnd) {
    for (bool moves : {true, false}) {
        SCOPED_TRACE(moves ? "the save moves to another file" : "the program ends");
        fs::remove_all(saves());
        save_obstruction = saves() / "svsave.us.bin.temp";
        fs::create_directories(save_obstruction / "inside");

        run_with_saving_thread([&](uint8_t* rdram) {
            hostos::set_callbacks({}, {}, {}, {}, {}, {}, {mend_after_message}, {});
            eeprom_write(rdram, 0, 0x22);
            for (int waited = 0; waited < 10000 && !save_failure_shown; waited++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(save_failure_shown);
            if (moves) {
                ASSERT_TRUE(hostos::change_save_file(u8"mods", u8"other"));
            }
        });

        std::vector<uint8_t> saved = filled(512, 0);
        std::fill_n(saved.begin(), 8, 0x22);
        EXPECT_EQ(read_bytes(save_file()), saved);
        EXPECT_FALSE(fs::exists(saves() / "mods" / "other.bin"));
    }
}

TEST_F(Saves, LoadingFallsBackToTheBackupAndClearsWhatTheFileDoesNotHold) {
    std::vector<uint8_t> short_file_contents = filled(512, 0);
    std::fill_n(short_file_contents.begin(), 100, 0xAA);
    std::vector<uint8_t> short_backup_contents = filled(512, 0);
    std::fill_n(short_backup_contents.begin(), 8, 0x33);

    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> main; // nullopt: no file
        bool main_is_folder;
        std::optional<std::vector<uint8_t>> backup;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false, std::nullopt, filled(512, 0)},
        {"short file and whole backup", filled(100, 0xAA), false, filled(512, 0x33), filled(512, 0x33)},
        {"short file and short backup", filled(100, 0xAA), false, filled(8, 0x33), short_file_contents},
        {"short file only", filled(100, 0xAA), false, std::nullopt, short_file_contents},
        {"backup only", std::nullopt, false, filled(512, 0x33), filled(512, 0x33)},
        {"unreadable file", std::nullopt, true, filled(512, 0x44), filled(512, 0x44)},
        // The folder opens but gives nothing: the backup is read, short as it is.
        {"unreadable file and short backup", std::nullopt, true, filled(8, 0x33), short_backup_contents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(saves());
        fs::create_directories(saves());
        if (c.main) {
            write_bytes(save_file(), *c.main);
        }
        if (c.main_is_folder) {
            fs::create_directories(save_file());
        }
        if (c.backup) {
            write_bytes(saves() / "svsave.us.bin.bak", *c.backup);
        }
        run_with_saving_thread([&](uint8_t* rdram) { EXPECT_EQ(eeprom_contents(rdram), c.expected); });
    }
}

// Whatever the save file's name turns out to be, loading it neither blocks nor takes in more than
// the save: its whole backup is loaded (a large regular file is the save: its first bytes are),
// and the first save writes the file in its place.
TEST_F(Saves, HostileSaveFilesFallBackToTheBackup) {
    for (const test_support::HostileCase& hostile : test_support::hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        fs::remove_all(saves());
        fs::create_directories(saves());
        if (!test_support::make_hostile_file(hostile.kind, save_file())) {
            continue;
        }
        write_bytes(saves() / "svsave.us.bin.bak", filled(512, 0x33));
        const uint8_t loaded = hostile.kind == test_support::Hostile::Sparse3GiB ? 0 : 0x33;
        run_with_saving_thread([&](uint8_t* rdram) {
            EXPECT_EQ(eeprom_contents(rdram), filled(512, loaded));
            eeprom_write(rdram, 0, 0x22);
        });
        std::vector<uint8_t> saved = filled(512, loaded);
        std::fill_n(saved.begin(), 8, 0x22);
        if (hostile.kind != test_support::Hostile::Folder) {
            EXPECT_EQ(read_bytes(save_file()), saved);
        }
        EXPECT_FALSE(fs::exists(saves() / "svsave.us.bin.temp"));
    }
}

// A save folder that cannot be made is named with the reason, once, where the save is loaded.
TEST_F(Saves, ASaveFolderThatCannotBeMadeIsNamedWithTheReason) {
    write_bytes(saves(), filled(4, 0x11));
    const ChildResult result = run_with_saving_thread([&](uint8_t* rdram) { EXPECT_EQ(eeprom_contents(rdram), filled(512, 0)); });
    EXPECT_EQ(count_occurrences(result.err, "cannot be made"), 1) << result.err;
    EXPECT_NE(result.err.find(saves().string()), std::string::npos) << result.err;
}

// A backup that cannot be kept does not stop the save: the file is written, with one line the
// first time, and no temporary file is left.
TEST_F(Saves, FinalizingWritesTheFileWhenTheBackupCannotBeKept) {
    fs::path settings = folder.path() / "general.json";
    fs::create_directories(folder.path() / "general.json.bak" / "inside");
    testing::internal::CaptureStderr();
    for (uint8_t value : {1, 2, 3}) {
        std::ofstream out = kiln::open_output_file_with_backup(settings, std::ios::binary);
        out.put(static_cast<char>(value));
        out.close();
        EXPECT_TRUE(kiln::finalize_output_file_with_backup(settings));
        EXPECT_EQ(read_bytes(settings), filled(1, value));
        EXPECT_FALSE(fs::exists(folder.path() / "general.json.temp"));
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find("general.json.bak"), std::string::npos) << printed;
}

// The backup that was loaded in place of a short file stays the backup when the game saves.
TEST_F(Saves, AWholeBackupLoadedInPlaceOfAShortFileIsKept) {
    fs::create_directories(saves());
    write_bytes(save_file(), filled(100, 0xAA));
    write_bytes(saves() / "svsave.us.bin.bak", filled(512, 0x33));

    run_with_saving_thread([&](uint8_t* rdram) { eeprom_write(rdram, 0, 0x22); });

    std::vector<uint8_t> saved = filled(512, 0x33);
    std::fill_n(saved.begin(), 8, 0x22);
    EXPECT_EQ(read_bytes(save_file()), saved);
    EXPECT_EQ(read_bytes(saves() / "svsave.us.bin.bak"), filled(512, 0x33));
}

TEST_F(Saves, ChangingTheSaveFileWritesPendingChangesAndLoadsTheNewFileIntoAClearBuffer) {
    fs::create_directories(saves() / "mods");
    write_bytes(saves() / "mods" / "other.bin", filled(8, 0x55));

    run_with_saving_thread([&](uint8_t* rdram) {
        eeprom_write(rdram, 0, 0x44);
        eeprom_write(rdram, 1, 0x66);
        ASSERT_TRUE(hostos::change_save_file(u8"mods", u8"other"));
        EXPECT_EQ(hostos::get_save_file_path(), saves() / "mods" / "other.bin");
        std::vector<uint8_t> expected = filled(512, 0);
        std::fill_n(expected.begin(), 8, 0x55);
        EXPECT_EQ(eeprom_contents(rdram), expected);

        struct Refused {
            std::u8string subfolder, name;
        };
        const Refused refused[] = {
            {u8"", u8""},          {u8"", u8"../escape"}, {u8"..", u8"escape"}, {u8"a/b", u8"save"},
            {u8"/tmp", u8"save"},  {u8"", u8"/tmp/save"}, {u8"a\\b", u8"save"}, {u8"", std::u8string(u8"a\0b", 3)},
        };
        testing::internal::CaptureStderr();
        for (const Refused& r : refused) {
            EXPECT_FALSE(hostos::change_save_file(r.subfolder, r.name));
            EXPECT_EQ(hostos::get_save_file_path(), saves() / "mods" / "other.bin");
        }
        testing::internal::GetCapturedStderr();

        ASSERT_TRUE(hostos::change_save_file(u8"", game_id));
        std::vector<uint8_t> game_save = filled(512, 0);
        std::fill_n(game_save.begin(), 8, 0x44);
        std::fill_n(game_save.begin() + 8, 8, 0x66);
        EXPECT_EQ(eeprom_contents(rdram), game_save);
    });
    EXPECT_FALSE(fs::exists(folder.path() / "escape.bin"));
    EXPECT_FALSE(fs::exists(folder.path() / "saves" / "escape.bin"));
}

TEST_F(Saves, EepromAccessesPastTheSaveAreClipped) {
    run_with_saving_thread([&](uint8_t* rdram) {
        testing::internal::CaptureStderr();
        eeprom_write(rdram, 64, 0x77); // one block past a 4 Kbit save: dropped
        kiln::guest_u32(rdram, guest_buffer) = 0xFFFFFFFF;
        kiln_context ctx{};
        ctx.r5 = 63;
        ctx.r6 = 0xFFFFFFFF00000000ull | guest_buffer;
        ctx.r7 = 16; // runs 8 bytes past the end
        osEepromLongRead_kiln(rdram, &ctx);
        std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count_occurrences(warnings, "[WARN]"), 2) << warnings;
        for (uint32_t i = 8; i < 16; i++) {
            EXPECT_EQ(kiln::guest_u8(rdram, guest_buffer + i), 0);
        }
        EXPECT_EQ(eeprom_contents(rdram), filled(512, 0));

        // Block numbers wrap at 256: 0x105 is block 5.
        eeprom_write(rdram, 0x105, 0x99);
        EXPECT_EQ(eeprom_contents(rdram)[40], 0x99);
    });
}

TEST_F(Saves, SramDmaGoesThroughTheSaveBufferAndIsClippedToIt) {
    constexpr uint32_t queue = 0x80002000;
    run_with_saving_thread(
        [&](uint8_t* rdram) {
            osCreateMesgQueue(rdram, queue, queue + 0x20, 4);
            for (uint32_t i = 0; i < 16; i++) {
                kiln::guest_u8(rdram, 0x80000400 + i) = static_cast<uint8_t>(0xA0 + i);
            }
            kiln::do_dma(rdram, queue, 0x80000400, 0x08000010, 16, 1);
            kiln::do_dma(rdram, queue, 0x80000800, 0x08000010, 16, 0);
            for (uint32_t i = 0; i < 16; i++) {
                EXPECT_EQ(kiln::guest_u8(rdram, 0x80000800 + i), 0xA0 + i);
            }

            testing::internal::CaptureStderr();
            kiln::do_dma(rdram, queue, 0x80000400, 0x08007FF8, 16, 1); // 8 bytes past the 32 KiB save
            kiln::do_dma(rdram, queue, 0x80000900, 0x08007FF8, 16, 0);
            std::string warnings = testing::internal::GetCapturedStderr();
            EXPECT_EQ(count_occurrences(warnings, "[WARN]"), 2) << warnings;
            for (uint32_t i = 0; i < 16; i++) {
                EXPECT_EQ(kiln::guest_u8(rdram, 0x80000900 + i), i < 8 ? 0xA0 + i : 0);
            }
            for (int message = 0; message < 4; message++) {
                EXPECT_EQ(osRecvMesg(rdram, queue, 0, OS_MESG_NOBLOCK), 0);
            }
        },
        kiln::SaveType::Sram);
    // Written although the program quit right after the changes.
    std::vector<uint8_t> file = read_bytes(save_file());
    ASSERT_EQ(file.size(), 32768u);
    EXPECT_EQ(file[0x10], 0xA0);
    EXPECT_EQ(file[0x7FFF], 0xA7);
}

// Nobody would answer the request: the call returns false at once instead of waiting for ever.
TEST_F(Saves, ChangingTheSaveFileWithoutARunningSavingThreadFails) {
    ChildResult result = run_in_child([&] {
        alarm(10); // a call that waits for ever ends the child
        runtime_test::GuestMemory memory;
        kiln::register_config_path(folder.path());
        kiln::start_game(game_id);
        kiln::set_save_type(kiln::SaveType::Eep4k);
        bool before_start = hostos::change_save_file(u8"", u8"other");
        hostos::init_saving(memory.rdram());
        hostos::quit();
        hostos::join_saving_thread();
        bool after_end = hostos::change_save_file(u8"", u8"other");
        std::exit(!before_start && !after_end && hostos::get_save_file_path() == save_file() ? 0 : 1);
    });
    EXPECT_EQ(result.signal, 0) << "the call waited for ever";
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(count_occurrences(result.err, "[WARN] The save cannot move to another file"), 2) << result.err;
}

TEST_F(Saves, SaveReadsWriteNoMoreThanTheSaveAndStayInGuestMemory) {
    constexpr uint32_t queue = 0x80002000;
    constexpr uint32_t guest_end = 0x80000000u + 0x20000000u;
    run_with_saving_thread(
        [&](uint8_t* rdram) {
            osCreateMesgQueue(rdram, queue, queue + 0x20, 4);
            testing::internal::CaptureStderr();
            // A count far larger than the save: the save's 32 KiB are read, nothing after them.
            kiln::guest_u8(rdram, 0x80100000 + 0x8000) = 0x5A;
            kiln::do_dma(rdram, queue, 0x80100000, 0x08000000, 0x40000000, 0);
            EXPECT_EQ(kiln::guest_u8(rdram, 0x80100000 + 0x8000), 0x5A);
            // A read that runs past the end of guest memory stops there.
            kiln::guest_u8(rdram, guest_end - 16) = 0x5A;
            kiln::do_dma(rdram, queue, guest_end - 16, 0x08000000, 64, 0);
            EXPECT_EQ(kiln::guest_u8(rdram, guest_end - 16), 0);
            // And so does a write that reads past it.
            kiln::do_dma(rdram, queue, guest_end - 16, 0x08000000, 64, 1);
            testing::internal::GetCapturedStderr();
        },
        kiln::SaveType::Sram);
}

TEST_F(Saves, StartingTheSavingThreadTwiceEndsTheProcess) {
    ChildResult result = run_in_child([&] {
        runtime_test::GuestMemory memory;
        start_saving(memory.rdram());
        hostos::init_saving(memory.rdram());
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.err.starts_with("The saving thread was started twice\n")) << result.err;
}

TEST_F(Saves, FinalizingKeepsTheOldFileAsBackupAndFailsWithoutATemporaryFile) {
    fs::path settings = folder.path() / "general.json";
    EXPECT_FALSE(kiln::finalize_output_file_with_backup(settings));

    for (uint8_t value : {1, 2}) {
        std::ofstream out = kiln::open_output_file_with_backup(settings, std::ios::binary);
        out.put(static_cast<char>(value));
        out.close();
        ASSERT_TRUE(kiln::finalize_output_file_with_backup(settings));
    }
    EXPECT_EQ(read_bytes(settings), filled(1, 2));
    EXPECT_EQ(read_bytes(folder.path() / "general.json.bak"), filled(1, 1));
    EXPECT_FALSE(fs::exists(folder.path() / "general.json.temp"));
}

// A writer killed at any moment leaves a save that reads back as one of the states it wrote.
TEST_F(Saves, AKilledWriterAlwaysLeavesAWholeSave) {
    constexpr size_t state_size = 16384;
    fs::path file = folder.path() / "killed.bin";
    auto write_state = [&](uint8_t value) {
        std::ofstream out = kiln::open_output_file_with_backup(file, std::ios::binary);
        std::vector<uint8_t> state = filled(state_size, value);
        out.write(reinterpret_cast<const char*>(state.data()), state_size);
        out.close();
        return kiln::finalize_output_file_with_backup(file);
    };
    ASSERT_TRUE(write_state(0));

    std::mt19937 rng(99);
    for (int round = 0; round < 25; round++) {
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            for (uint8_t value = 1;; value = static_cast<uint8_t>(value % 255 + 1)) {
                write_state(value);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);

        // The file itself is never torn: it is always one whole state.
        const std::vector<uint8_t> read = read_bytes(file);
        ASSERT_EQ(read.size(), state_size) << "round " << round;
        ASSERT_EQ(read, filled(state_size, read[0])) << "round " << round;
    }
}

// Two instances of the program writing one file at the same time take turns: every write of
// either succeeds, and the file is always one whole write, never the two mixed.
TEST_F(Saves, TwoWritersOfOneFileTakeTurns) {
    const fs::path file = folder.path() / "general.json";
    const std::string contents[2] = {std::string(20000, 'a'), std::string(3000, 'b')};
    pid_t writers[2];
    for (int w = 0; w < 2; w++) {
        std::fflush(stdout);
        writers[w] = fork();
        if (writers[w] == 0) {
            int failures = 0;
            for (int i = 0; i < 400; i++) {
                failures += kiln::write_output_file_with_backup(file, contents[w]) ? 0 : 1;
            }
            std::_Exit(failures == 0 ? 0 : 1);
        }
    }
    int running = 2;
    int statuses[2] = {-1, -1};
    while (running > 0) {
        const std::vector<uint8_t> read = read_bytes(file);
        if (!read.empty()) {
            const std::string text(read.begin(), read.end());
            ASSERT_TRUE(text == contents[0] || text == contents[1]) << "a file of " << text.size() << " bytes";
        }
        for (int w = 0; w < 2; w++) {
            int status = 0;
            if (statuses[w] == -1 && waitpid(writers[w], &status, WNOHANG) == writers[w]) {
                statuses[w] = status;
                running--;
            }
        }
    }
    for (int w = 0; w < 2; w++) {
        EXPECT_TRUE(WIFEXITED(statuses[w]) && WEXITSTATUS(statuses[w]) == 0) << "writer " << w << " failed";
    }
    EXPECT_FALSE(fs::exists(folder.path() / "general.json.temp"));
}

// A file that is there but cannot be read (left by a run with other rights) was never loaded: a
// write neither replaces it nor rotates it into the backup, where the next write would lose it.
// As root, the writer runs as another user, for whom the root-owned file is unreadable.
TEST_F(Saves, AFileThatCannotBeReadIsNeverWrittenOver) {
    const fs::path file = folder.path() / "svsave.us.bin";
    write_bytes(file, filled(512, 0x5A));
    constexpr uid_t nobody = 65534;
    if (::geteuid() == 0) {
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(::chown(folder.path().c_str(), nobody, nobody), 0);
    } else {
        fs::permissions(file, fs::perms::none);
    }
    const ChildResult result = run_in_child([&] {
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            std::_Exit(2);
        }
        for (int write = 0; write < 2; write++) {
            EXPECT_FALSE(kiln::write_output_file_with_backup(file, std::string(512, 'n'), 512));
        }
        std::exit(testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(count_occurrences(result.err, "Permission denied"), 1) << result.err;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_bytes(file), filled(512, 0x5A));
    EXPECT_FALSE(fs::exists(folder.path() / "svsave.us.bin.bak"));
    EXPECT_FALSE(fs::exists(folder.path() / "svsave.us.bin.temp"));
}

// Whatever lies under the temporary file's name is removed and a file made in its place: a link
// is never written through (to another file, to a device, to a name not yet made), a FIFO never
// holds the writer up. A folder there fails the write and stays.
TEST_F(Saves, WhateverLiesUnderTheTemporaryNameIsReplacedNeverWrittenThrough) {
    const fs::path file = folder.path() / "general.json";
    const fs::path temp = folder.path() / "general.json.temp";
    const fs::path other = folder.path() / "other.txt";
    for (const test_support::HostileCase& hostile : test_support::hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        fs::remove(file);
        fs::remove_all(temp);
        if (!test_support::make_hostile_file(hostile.kind, temp)) {
            continue;
        }
        const bool written = kiln::write_output_file_with_backup(file, "new");
        if (hostile.kind == test_support::Hostile::Folder) {
            EXPECT_FALSE(written);
            EXPECT_TRUE(fs::is_directory(temp));
            continue;
        }
        EXPECT_TRUE(written);
        EXPECT_EQ(read_bytes(file), std::vector<uint8_t>({'n', 'e', 'w'}));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "general.json.temp.nowhere")));
    }
    fs::remove_all(temp);
    write_bytes(other, filled(4, 0x11));
    fs::create_symlink(other, temp);
    EXPECT_TRUE(kiln::write_output_file_with_backup(file, "new"));
    EXPECT_EQ(read_bytes(other), filled(4, 0x11));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
}
