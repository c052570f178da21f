#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "child_process.hpp"
#include "hostile_files.hpp"
#include "kiln/game.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using runtime_test::read_bytes;
using runtime_test::write_bytes;

namespace {

// A synthetic ROM image: random bytes with the header word and the internal name in place.
std::vector<uint8_t> make_image(size_t size, uint32_t seed, const char* name = "STARWATCH") {
    std::vector<uint8_t> image = runtime_test::random_bytes(size, seed);
    const uint8_t header[] = {0x80, 0x37, 0x12, 0x40};
    std::copy(std::begin(header), std::end(header), image.begin());
    std::memcpy(image.data() + 0x20, name, std::strlen(name));
    return image;
}

uint64_t digest(const std::vector<uint8_t>& image) {
    return XXH3_64bits(image.data(), image.size());
}

// Rewrites every 4-byte group so that byte k moves to k ^ pattern.
std::vector<uint8_t> swizzle(std::vector<uint8_t> image, size_t pattern) {
    std::vector<uint8_t> out(image.size());
    for (size_t i = 0; i < image.size(); i++) {
        out[(i & ~size_t{3}) | ((i & 3) ^ pattern)] = image[i];
    }
    return out;
}

const std::vector<uint8_t>& expected_image() {
    static const std::vector<uint8_t> image = make_image(0x4000, 1);
    return image;
}

kiln::GameEntry make_entry(const char8_t* game_id, uint64_t hash) {
    kiln::GameEntry entry;
    entry.rom_hash = hash;
    entry.internal_name = "STARWATCH";
    entry.game_id = game_id;
    entry.save_type = kiln::SaveType::Eep4k;
    entry.is_enabled = true;
    entry.entrypoint_address = 0x80000400;
    return entry;
}

const std::u8string game_id = u8"svtest.us";

class SelectRom : public ::testing::Test {
protected:
    void SetUp() override {
        kiln::register_game(make_entry(game_id.c_str(), digest(expected_image())));
        kiln::register_config_path(folder.path());
    }
    void TearDown() override { kiln::register_rom_converter(nullptr); }

    int select(const std::vector<uint8_t>& bytes) {
        fs::path file = folder.path() / "picked.rom";
        write_bytes(file, bytes);
        return kiln::select_rom(file, game_id);
    }

    fs::path stored_path() const { return folder.path() / "svtest.us.z64"; }

    runtime_test::TempFolder folder;
};

} // namespace

TEST_F(SelectRom, AcceptsEveryByteOrderAndStoresTheImageBigEndian) {
    struct Case {
        const char* name;
        size_t pattern;
    };
    for (Case c : {Case{"big-endian", 0}, Case{"16-bit byte-swapped", 1}, Case{"32-bit little-endian", 3}}) {
        fs::remove(stored_path());
        EXPECT_EQ(select(swizzle(expected_image(), c.pattern)), kiln::RomAccepted) << c.name;
        EXPECT_EQ(read_bytes(stored_path()), expected_image()) << c.name;
        EXPECT_FALSE(fs::exists(stored_path().string() + ".temp")) << c.name;
    }
}

TEST_F(SelectRom, PadsAnImageToWholeWordsBeforeTakingItsDigest) {
    std::vector<uint8_t> padded = make_image(0x1004, 2);
    std::fill(padded.end() - 3, padded.end(), 0);
    const std::u8string odd_id = u8"svodd.us";
    kiln::register_game(make_entry(odd_id.c_str(), digest(padded)));

    fs::path file = folder.path() / "odd.rom";
    write_bytes(file, std::vector<uint8_t>(padded.begin(), padded.end() - 3));
    EXPECT_EQ(kiln::select_rom(file, odd_id), kiln::RomAccepted);
    EXPECT_EQ(read_bytes(folder.path() / "svodd.us.z64"), padded);
}

TEST_F(SelectRom, RefusedFilesGiveTheirCodesAndStoreNothing) {
    std::vector<uint8_t> wrong_version = expected_image();
    wrong_version[0x1000] ^= 0xFF;
    std::vector<uint8_t> short_rom = {0x80, 0x37, 0x12, 0x40, 'S', 'T', 'A', 'R'};

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    };
    const Case cases[] = {
        {"empty file", {}, kiln::RomFileUnreadable},
        {"one byte", {0x80}, kiln::RomNotARom},
        {"three bytes", {0x80, 0x37, 0x12}, kiln::RomNotARom},
        {"no header word", runtime_test::random_bytes(0x1000, 3), kiln::RomNotARom},
        {"another game", make_image(0x4000, 1, "OTHERGAME"), kiln::RomWrongGame},
        {"image shorter than the name", short_rom, kiln::RomWrongGame},
        {"right name, wrong build", wrong_version, kiln::RomWrongVersion},
        {"wrong build, byte-swapped", swizzle(wrong_version, 1), kiln::RomWrongVersion},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(select(c.bytes), c.result) << c.name;
        EXPECT_FALSE(fs::exists(stored_path())) << c.name;
    }
}

TEST_F(SelectRom, MissingFilesAndUnknownGamesAreRefused) {
    EXPECT_EQ(kiln::select_rom(folder.path() / "missing.rom", game_id), kiln::RomFileUnreadable);
    EXPECT_EQ(kiln::select_rom(folder.path(), game_id), kiln::RomFileUnreadable) << "a folder";
    EXPECT_EQ(kiln::select_rom(folder.path() / "missing.rom", u8"not.registered"), kiln::RomUnknownError);
}

TEST_F(SelectRom, AFileLargerThanAnyRomIsRefusedWithoutReadingIt) {
    fs::path file = folder.path() / "huge.rom";
    write_bytes(file, expected_image());
    fs::resize_file(file, kiln::max_rom_size + 4); // sparse: nothing is written
    EXPECT_EQ(kiln::select_rom(file, game_id), kiln::RomNotARom);
    EXPECT_FALSE(fs::exists(stored_path()));
}

TEST_F(SelectRom, AConverterThatFixesTheImageIsAccepted) {
    std::vector<uint8_t> retail = expected_image();
    retail[0x2000] ^= 0x5A;
    int calls = 0;
    kiln::register_rom_converter([&calls](std::vector<uint8_t>& image) {
        calls++;
        image[0x2000] ^= 0x5A;
        return true;
    });
    EXPECT_EQ(select(swizzle(retail, 3)), kiln::RomAccepted);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(read_bytes(stored_path()), expected_image());

    // A converter that cannot fix the image leads to the name comparison.
    fs::remove(stored_path());
    kiln::register_rom_converter([](std::vector<uint8_t>& image) {
        image[0x3000] ^= 1;
        return true;
    });
    EXPECT_EQ(select(retail), kiln::RomWrongVersion);
    EXPECT_FALSE(fs::exists(stored_path()));
}

TEST_F(SelectRom, AStoredCopyThatCannotBeWrittenIsAFailure) {
    kiln::register_config_path(folder.path() / "no" / "such" / "folder");
    EXPECT_EQ(select(expected_image()), kiln::RomNotStored);
}

// The disk fills up half-way through storing the image again: the copy stored before stays whole.
TEST_F(SelectRom, AStoreThatFailsPartWayKeepsThePreviousCopyWhole) {
    ASSERT_EQ(select(expected_image()), kiln::RomAccepted);
    ChildResult result = run_in_child([&] {
        // Files of the child may grow to half the image; a longer write fails with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {expected_image().size() / 2, expected_image().size() / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::exit(kiln::select_rom(folder.path() / "picked.rom", game_id));
    });
    EXPECT_EQ(result.exit_status, kiln::RomNotStored) << result.err;
    EXPECT_NE(result.err.find("Could not write \"" + stored_path().string() + "\" (File too large)"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_bytes(stored_path()), expected_image());
    EXPECT_FALSE(fs::exists(stored_path().string() + ".temp"));
}

TEST_F(SelectRom, StoredCopiesAreCheckedAtStartAndTamperedOnesDeleted) {
    const std::u8string tampered_id = u8"svtampered.us";
    kiln::register_game(make_entry(tampered_id.c_str(), digest(expected_image())));

    write_bytes(stored_path(), expected_image());
    std::vector<uint8_t> tampered = expected_image();
    tampered[0x100] ^= 1;
    fs::path tampered_path = folder.path() / "svtampered.us.z64";
    write_bytes(tampered_path, tampered);

    kiln::check_all_stored_roms();
    EXPECT_TRUE(kiln::is_rom_valid(game_id));
    EXPECT_FALSE(kiln::is_rom_valid(tampered_id));
    EXPECT_TRUE(fs::exists(stored_path()));
    EXPECT_FALSE(fs::exists(tampered_path));
}

TEST_F(SelectRom, TheStoredCopyIsLoadedAtBootOnlyWhenItMatches) {
    write_bytes(stored_path(), expected_image());
    ASSERT_TRUE(kiln::load_stored_rom(game_id));
    ASSERT_TRUE(kiln::is_rom_loaded());
    std::span<const uint8_t> rom = kiln::get_rom();
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), expected_image().begin(), expected_image().end()));

    std::vector<uint8_t> tampered = expected_image();
    tampered.back() ^= 1;
    write_bytes(stored_path(), tampered);
    EXPECT_FALSE(kiln::load_stored_rom(game_id));
    EXPECT_FALSE(fs::exists(stored_path()));
    EXPECT_FALSE(kiln::load_stored_rom(u8"not.registered"));
}

namespace {

// What became of a stored copy checked at start and loaded at boot, in a child process (the set
// of valid games is the process's own), with a minute at most: a reader that waits on a FIFO
// never returns.
struct StoredCheck {
    ChildResult result;
    bool exists = false;
};

StoredCheck check_stored_copy(const fs::path& stored, bool drop_privileges) {
    StoredCheck check;
    check.result = run_in_child([&] {
        alarm(60);
        // As root every file reads: an unreadable copy is made so for another user, who may still
        // delete it (the folder lets everybody write).
        if (drop_privileges && (setgid(65534) != 0 || setuid(65534) != 0)) {
            std::exit(90);
        }
        kiln::check_all_stored_roms();
        const bool valid = kiln::is_rom_valid(game_id);
        const bool loaded = kiln::load_stored_rom(game_id);
        std::printf("valid %d loaded %d\n", valid, loaded);
    });
    std::error_code ec;
    check.exists = fs::symlink_status(stored, ec).type() != fs::file_type::not_found;
    return check;
}

} // namespace

// The stored copy is deleted when it is missing, empty, larger than any ROM or not the expected
// build; a copy that cannot be read for another reason (not a regular file, a link to nothing or
// to itself, no permission) is kept, with a line naming it and the reason, and nothing waits on it.
TEST_F(SelectRom, AStoredCopyIsDeletedOnlyWhenItIsNotTheGamesImage) {
    std::vector<uint8_t> tampered = expected_image();
    tampered[0x100] ^= 1;
    enum class Outcome { Valid, Deleted, Kept };
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make; // false: cannot be made here
        Outcome outcome;
        const char* reason; // in the line for a kept copy
    };
    auto bytes = [](std::vector<uint8_t> content) {
        return [content](const fs::path& path) {
            write_bytes(path, content);
            return true;
        };
    };
    auto hostile = [](test_support::Hostile kind) {
        return [kind](const fs::path& path) { return test_support::make_hostile_file(kind, path); };
    };
    using test_support::Hostile;
    const Case cases[] = {
        {"the expected image", bytes(expected_image()), Outcome::Valid, nullptr},
        {"missing", [](const fs::path&) { return true; }, Outcome::Deleted, nullptr},
        {"empty", bytes({}), Outcome::Deleted, nullptr},
        {"another build", bytes(tampered), Outcome::Deleted, nullptr},
        {"larger than any ROM", hostile(Hostile::Sparse3GiB), Outcome::Deleted, nullptr},
        {"a folder", hostile(Hostile::Folder), Outcome::Kept, "is a folder, not a file"},
        {"a FIFO", hostile(Hostile::Fifo), Outcome::Kept, "is not a regular file"},
        {"a link to a device", hostile(Hostile::DevZero), Outcome::Kept, "is not a regular file"},
        {"a link to nothing", hostile(Hostile::DanglingSymlink), Outcome::Kept, "No such file or directory"},
        {"a link to itself", hostile(Hostile::SymlinkLoop), Outcome::Kept, "is a loop of symbolic links"},
        {"no permission to read",
         [](const fs::path& path) {
             write_bytes(path, expected_image());
             fs::permissions(path, fs::perms::none);
             return true;
         },
         Outcome::Kept, "Permission denied"},
    };
    const bool root = geteuid() == 0;
    if (root) {
        fs::permissions(folder.path(), fs::perms::all);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(stored_path());
        ASSERT_TRUE(c.make(stored_path()));
        const StoredCheck check = check_stored_copy(stored_path(), root && c.reason != nullptr &&
                                                                       std::string(c.reason) == "Permission denied");
        ASSERT_EQ(check.result.exit_status, 0) << check.result.out << check.result.err;
        // (A game made valid by an earlier test of this process stays so: only the load tells.)
        if (c.outcome == Outcome::Valid) {
            EXPECT_EQ(check.result.out, "valid 1 loaded 1\n");
        } else {
            EXPECT_TRUE(check.result.out.ends_with(" loaded 0\n")) << check.result.out;
        }
        EXPECT_EQ(check.exists, c.outcome != Outcome::Deleted);
        if (c.outcome == Outcome::Kept) {
            // Said at the start's check and again at the boot's.
            const std::string line = "\"" + stored_path().string() + "\": " + c.reason;
            EXPECT_EQ(count_occurrences(check.result.err, line), 2) << check.result.err;
            EXPECT_EQ(count_occurrences(check.result.err, "; the stored ROM is kept\n"), 2) << check.result.err;
        } else {
            EXPECT_EQ(check.result.err, "");
        }
    }
    fs::remove_all(stored_path());
}

// The picked file turns into a FIFO between any check and the read (a link swapped back and forth
// between a ROM file and a FIFO without a writer): the ROM is read or refused as unreadable, and
// no pick waits on the FIFO.
TEST_F(SelectRom, APickedFileThatBecomesAFifoIsRefusedWithoutWaiting) {
    const fs::path rom = folder.path() / "rom.z64";
    const fs::path fifo = folder.path() / "fifo";
    const fs::path picked = folder.path() / "picked.rom";
    write_bytes(rom, make_image(0x1000, 7, "OTHERGAME"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink(rom, picked);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const fs::path staged = folder.path() / "staged";
        for (int i = 0; !stop; i++) {
            fs::remove(staged);
            fs::create_symlink(i % 2 == 0 ? fifo : rom, staged);
            fs::rename(staged, picked);
        }
    });
    std::atomic<bool> done{false};
    std::atomic<int> picks{0}, unexpected{0};
    std::thread picker([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            const int result = kiln::select_rom(picked, game_id);
            if (result != kiln::RomWrongGame && result != kiln::RomFileUnreadable) {
                unexpected++;
            }
            picks++;
        }
        done = true;
    });
    const bool returned = [&] {
        for (int i = 0; i < 300 && !done; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done.load();
    }();
    stop = true;
    swapper.join();
    if (!returned) {
        // A writer that comes and goes lets the waiting reader return.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    picker.join();
    EXPECT_TRUE(returned) << "a pick waited on the FIFO after " << picks << " picks";
    EXPECT_EQ(unexpected, 0);
    EXPECT_GT(picks, 100);
    EXPECT_FALSE(fs::exists(stored_path()));
}
