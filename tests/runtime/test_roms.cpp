#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "child_process.hpp"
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
    EXPECT_EQ(select(expected_image()), kiln::RomUnknownError);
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
    EXPECT_EQ(result.exit_status, kiln::RomUnknownError) << result.err;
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
