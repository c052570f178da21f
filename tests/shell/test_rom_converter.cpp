/*
 * Checks the conversion of a retail ROM image by a patch, from single records up to the build that
 * embeds the patch. Images and patches are made in memory: pattern_bytes supplies content and
 * PatchBuilder writes the records, while the expected result is put together separately.
 * convert_rom compares the image's digest first and then applies the patch, and an image that is
 * declined or fails must stay as it was. The later tests run CMake in child processes, in scratch
 * folders named after the process id, and read the source it generates.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "child_process.hpp"
#include "kiln/game.hpp"
#include "patch_builder.hpp"
#include "vale/rom_converter.hpp"

namespace fs = std::filesystem;
using shell_test::PatchBuilder;
using shell_test::pattern_bytes;

namespace {

// Both messages are compared whole, line end included. The detection line goes to standard output
// and the failure line to standard error, so a failed conversion that got past the digest check
// leaves one in each.
constexpr const char* failure_message = "Embedded ROM patch failed to apply.\n";
constexpr const char* detection_message =
    "Retail NTSC-U Starwatch ROM detected; converting to the TLBFREE ROM...\n";

// The 64-bit XXH3 hash with its default seed. The same value serves as the digest that selects an
// image for conversion and as the rom_hash of a registered game.
uint64_t digest(const std::vector<uint8_t>& image) {
    return XXH3_64bits(image.data(), image.size());
}

// Does no range check: offset plus length must not exceed the size of the source vector.
void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& from, size_t offset, size_t length) {
    out.insert(out.end(), from.begin() + offset, from.begin() + offset + length);
}

// A 12 MiB "retail" image with the ROM header word, a patch of every kind of record, and the
// image the patch must produce, assembled independently of the converter.
struct Conversion {
    std::vector<uint8_t> retail;
    std::vector<uint8_t> patch;
    std::vector<uint8_t> expected;
};

// Built on the first call and shared by the tests that need it, since the images are 12 MiB each.
// It is handed out as const; a test that converts the image works on its own copy, because
// convert_rom changes the vector it is given.
const Conversion& conversion() {
    static const Conversion c = [] {
        Conversion c;
        c.retail = pattern_bytes(12 * 1024 * 1024, 7);
        const uint8_t header[] = {0x80, 0x37, 0x12, 0x40};
        std::memcpy(c.retail.data(), header, 4);
        const uint32_t size = static_cast<uint32_t>(c.retail.size());
        const std::vector<uint8_t> literal_a = pattern_bytes(300, 8);
        const std::vector<uint8_t> literal_b = pattern_bytes(4097, 9);

        // These pieces must follow the order of the patch records further down; a record added in
        // one place has to be added in the other too.
        append(c.expected, c.retail, 0, 0x1000);
        c.expected.insert(c.expected.end(), literal_a.begin(), literal_a.end());
        append(c.expected, c.retail, 0x500000, 0x20000);
        append(c.expected, c.retail, 0x10, 0x10); // a range used twice
        c.expected.insert(c.expected.end(), literal_b.begin(), literal_b.end());
        // Starts at 0x1000 and stops 0x800 before the end, exactly where the next piece begins.
        // For 12 MiB, 0xC00000, the length is 0xBFE800 and the end is 0xBFF800.
        append(c.expected, c.retail, 0x1000, size - 0x1000 - 0x800);
        append(c.expected, c.retail, size - 0x800, 0x800); // ends exactly at the input's end

        // The header takes the source size and then the target size. Both have to match what the
        // records really read and produce, or the patch is refused.
        c.patch = PatchBuilder(size, static_cast<uint32_t>(c.expected.size()))
                      .copy(0, 0x1000)
                      .insert(literal_a)
                      .insert({}) // length 0: valid, appends nothing
                      .copy(0x500000, 0x20000)
                      .copy(0x10, 0x10)
                      .insert(literal_b)
                      .copy(0x1000, size - 0x1000 - 0x800)
                      .copy(size - 0x800, 0x800)
                      .end()
                      .bytes();
        return c;
    }();
    return c;
}

struct Output {
    std::string out;
    std::string err;
};

// Runs the callable with both output streams captured and returns what it wrote to each. The
// captures end only after the callable returns, so it must not throw.
template <typename F>
Output capture(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

TEST(RomConverter, ConvertsTheRetailImageRecordByRecord) {
    const Conversion& c = conversion();
    std::vector<uint8_t> image = c.retail;
    bool ok = false;
    const Output o = capture([&] { ok = vale::convert_rom(image, digest(c.retail), c.patch); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(o.out, detection_message);
    EXPECT_EQ(o.err, "");
    ASSERT_EQ(image.size(), c.expected.size());
    EXPECT_TRUE(image == c.expected);
    EXPECT_EQ(digest(image), digest(c.expected));
}

TEST(RomConverter, OtherImagesAreDeclinedSilently) {
    const Conversion& c = conversion();
    std::vector<uint8_t> changed = c.retail;
    // A single changed bit gives another digest, so the image is not recognised although its
    // header and size are still those of the retail one.
    changed[0x123456] ^= 1;
    std::vector<uint8_t> empty;
    for (std::vector<uint8_t>* image : {&changed, &empty}) {
        const std::vector<uint8_t> before = *image;
        // Starts as true, so the false expected below can come only from the converter.
        bool ok = true;
        const Output o = capture([&] { ok = vale::convert_rom(*image, digest(c.retail), c.patch); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(*image == before);
    }
    // Without a patch every image is declined, the retail one too.
    std::vector<uint8_t> retail = c.retail;
    // The digest matches here, so it is the empty patch alone that makes the converter decline.
    EXPECT_FALSE(vale::convert_rom(retail, digest(c.retail), {}));
}

TEST(RomConverter, BrokenPatchesLeaveTheImageAndSaySo) {
    const std::vector<uint8_t> input = pattern_bytes(64, 3);
    const std::vector<uint8_t> four = {1, 2, 3, 4};
    struct Case {
        const char* name;
        std::vector<uint8_t> patch;
    };
    // The raw rows show the format: a copy is opcode 0 with an offset and a length, an insert is
    // opcode 1 with a length and its bytes, and numbers are 32 bits with the low byte first. Each
    // row breaks one rule. A copy of 9 bytes from 56 ends at 65, past the 64 of input. A copy of 2
    // bytes from 0xFFFFFFFF ends at 1 when added in 32 bits, which would pass a check on the
    // wrapped sum. 0x4000001 is one byte over 64 MiB.
    const Case cases[] = {
        {"wrong magic", [] {
             std::vector<uint8_t> p = PatchBuilder(64, 8).copy(0, 8).end().bytes();
             p[3] = '2';
             return p;
         }()},
        {"shorter than the header", {'S', 'V', 'P', '1', 64, 0, 0}},
        {"source size other than the input's", PatchBuilder(65, 8).copy(0, 8).end().bytes()},
        {"copy one byte past the input", PatchBuilder(64, 9).copy(56, 9).end().bytes()},
        {"copy whose end wraps 32 bits", PatchBuilder(64, 2).copy(0xFFFFFFFF, 2).end().bytes()},
        {"copy record cut short", PatchBuilder(64, 8).raw(std::vector<uint8_t>{0x00, 0, 0, 0, 0, 8, 0, 0}).bytes()},
        {"insert running past the patch", PatchBuilder(64, 5).raw(std::vector<uint8_t>{0x01, 5, 0, 0, 0, 1, 2, 3, 4}).bytes()},
        {"insert whose length wraps", PatchBuilder(64, 4).raw(std::vector<uint8_t>{0x01, 0xFF, 0xFF, 0xFF, 0xFF}).insert(four).end().bytes()},
        {"unknown opcode", PatchBuilder(64, 8).copy(0, 8).raw(std::vector<uint8_t>{0x02}).end().bytes()},
        {"no end record", PatchBuilder(64, 8).copy(0, 8).bytes()},
        {"end one byte early", PatchBuilder(64, 9).copy(0, 8).end().bytes()},
        {"output past the target", PatchBuilder(64, 8).copy(0, 8).insert(four).end().bytes()},
        {"target larger than any cartridge", PatchBuilder(64, 0x4000001).copy(0, 8).end().bytes()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> image = input;
        bool ok = true;
        const Output o = capture([&] { ok = vale::apply_rom_patch(k.patch, image); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(o.err, failure_message);
        EXPECT_EQ(o.out, "");
        // Some of these patches fail only after valid records have been read, so the output must
        // be gathered apart from the image and replace it only once the end is reached.
        EXPECT_TRUE(image == input);
    }
    // Through the digest check: the detection line, then the failure line.
    std::vector<uint8_t> image = input;
    // The digest is taken from this very image, so the check passes and the patch is tried. It
    // promises 9 bytes and produces 8.
    const std::vector<uint8_t> patch = PatchBuilder(64, 9).copy(0, 8).end().bytes();
    const Output o = capture([&] { EXPECT_FALSE(vale::convert_rom(image, digest(input), patch)); });
    EXPECT_EQ(o.out, detection_message);
    EXPECT_EQ(o.err, failure_message);
    EXPECT_TRUE(image == input);
}

TEST(RomConverter, EmptyPatchOfEmptyImage) {
    // A patch may produce nothing from nothing: source and target size 0.
    std::vector<uint8_t> image;
    EXPECT_TRUE(vale::apply_rom_patch(PatchBuilder(0, 0).insert({}).end().bytes(), image));
    EXPECT_TRUE(image.empty());
}

TEST(RomConverter, SelectRomStoresTheConvertedImage) {
    const Conversion& c = conversion();
    // The process id keeps test processes that run at the same time out of each other's folders.
    // Leftovers from an earlier run with the same id are removed first.
    const fs::path dir = fs::temp_directory_path() / ("sv_rom_converter_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path picked = dir / "retail.z64";
    {
        // The inner block closes the stream, so the whole file is on disk before select_rom reads
        // it.
        std::ofstream out(picked, std::ios::binary);
        out.write(reinterpret_cast<const char*>(c.retail.data()), static_cast<std::streamsize>(c.retail.size()));
    }

    kiln::GameEntry entry;
    // The game is registered under the digest of the converted image. The picked file does not
    // have it, so it can be accepted only after the converter has run.
    entry.rom_hash = digest(c.expected);
    entry.internal_name = "STARWATCH";
    entry.game_id = u8"svconv.us";
    entry.save_type = kiln::SaveType::Eep4k;
    entry.is_enabled = true;
    kiln::register_game(entry);
    kiln::register_config_path(dir);
    const uint64_t retail_digest = digest(c.retail);
    const std::vector<uint8_t> patch = c.patch;
    // The digest and the patch are captured by value, because the converter stays registered after
    // this test's locals are gone. Registration has to come before select_rom.
    kiln::register_rom_converter(
        [retail_digest, patch](std::vector<uint8_t>& image) { return vale::convert_rom(image, retail_digest, patch); });

    // Keeps the detection line out of the test log; the text is thrown away, since other tests
    // check it.
    testing::internal::CaptureStdout();
    const int result = kiln::select_rom(picked, entry.game_id);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, kiln::RomAccepted);
    // What counts is the file stored in the config folder: it must hold the converted bytes, not a
    // copy of the picked file.
    std::ifstream stored(dir / entry.stored_filename(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stored), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.size(), c.expected.size());
    EXPECT_TRUE(bytes == c.expected);
    fs::remove_all(dir);
}

TEST(RomConverter, WithoutAnEmbeddedPatchNothingIsConverted) {
    std::vector<uint8_t> image = pattern_bytes(4096, 5);
    const std::vector<uint8_t> before = image;
    // Unlike convert_rom, this call is given neither a digest nor a patch and depends on what the
    // build embedded. With nothing embedded it must decline without a message.
    const Output o = capture([&] { EXPECT_FALSE(vale::convert_retail_starwatch_rom(image)); });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(image == before);
}

// The build embeds the patch file and the retail digest read from the text file beside it. A
// digest text is one 64-bit value in hex: anything else stops the build with a line naming the
// digest file, rather than building in another value.
TEST(RomConverter, TheBuildEmbedsTheDigestFileAsOne64BitValue) {
    const fs::path dir = fs::temp_directory_path() / ("sv_rom_patch_embed_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path patch = dir / "patch.svp1";
    const fs::path digest_file = dir / "patch.svp1.xxh3";
    const fs::path out = dir / "embedded.cpp";
    {
        // The smallest valid patch, with both sizes 0 and no records but the end. Only the digest
        // text varies in this test, so a build that stops does so because of that text.
        const std::vector<uint8_t> bytes = PatchBuilder(0, 0).end().bytes();
        std::ofstream(patch, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
    }
    struct Case {
        const char* text;
        bool built; // false: the build stops
        uint64_t value;
    };
    // Space around the digits and an upper-case 0X are accepted. The limit is on the value and not
    // on the length of the text: 24 digits pass when the first 20 are zeros, while 17 digits that
    // start with 1 need more than 64 bits.
    const Case cases[] = {
        {"0123456789abcdef\n", true, 0x0123456789abcdef},
        {"0XFEDCBA9876543210", true, 0xFEDCBA9876543210},
        {"  00000000000000000000ffff  \n", true, 0xffff}, // leading zeros add nothing
        {"0", true, 0},
        {"1fedcba9876543210", false, 0},                // 17 digits
        {"0123456789abcdef0123456789abcdef", false, 0}, // a 128-bit digest
        {"XXH3_0123456789abcdef", false, 0},
        {"", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        std::ofstream(digest_file) << k.text;
        // Removes the output of the previous case, so that the file's presence afterwards tells
        // about this run alone.
        fs::remove(out);
        const ChildResult run = run_in_child([&] {
            // CMake needs the -D definitions ahead of -P, or the script does not see them.
            const std::string args[] = {"-DPATCH=" + patch.string(), "-DDIGEST=" + digest_file.string(),
                                        "-DOUT=" + out.string(), "-P", SV_EMBED_ROM_PATCH_SCRIPT};
            execl(SV_CMAKE_COMMAND, SV_CMAKE_COMMAND, args[0].c_str(), args[1].c_str(), args[2].c_str(),
                  args[3].c_str(), args[4].c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails, since on success it does not return. _Exit skips the
            // exit handlers the child shares with the test program, and 127 tells a CMake that
            // never started from one that refused the digest.
            std::_Exit(127);
        });
        if (k.built) {
            ASSERT_EQ(run.exit_status, 0) << run.err;
            // The literal the compiler reads: a 64-bit value, not one cut to its low bits.
            std::ifstream in(out);
            const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const std::string prefix = "sv_rom_patch_retail_digest = ";
            const size_t at = source.find(prefix);
            ASSERT_NE(at, std::string::npos) << source;
            // Takes the text between the prefix and the next semicolon, which is the whole literal
            // as written in the source.
            const std::string literal = source.substr(at + prefix.size(), source.find(';', at) - at - prefix.size());
            ASSERT_TRUE(literal.starts_with("0x") && literal.ends_with("ull")) << literal;
            // Drops the two characters of 0x and the three of ull, five in all.
            const std::string digits = literal.substr(2, literal.size() - 5);
            // Counts digits after the leading zeros, of which 64 bits hold at most 16. A literal
            // of zeros only has no other digit, and the search returns npos; the min then keeps
            // the last zero, so it counts as one digit. strtoull alone would not do, as it clamps
            // a value that is too large instead of failing.
            EXPECT_LE(digits.size() - std::min(digits.find_first_not_of('0'), digits.size() - 1), 16u) << literal;
            EXPECT_EQ(std::strtoull(digits.c_str(), nullptr, 16), k.value) << literal;
        } else {
            EXPECT_NE(run.exit_status, 0);
            EXPECT_NE(run.exit_status, 127) << "cmake did not run";
            // The message has to name the digest file, so that whoever runs the build knows which
            // file to correct.
            EXPECT_NE(run.err.find(digest_file.string()), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(out));
        }
    }
    fs::remove_all(dir);
}

// A project that builds the ROM converter's embedded patch from the files in its data folder, in a
// scratch folder.
class PatchBuild {
public:
    // Lays out a project folder and an empty data folder beside it. The link makes the project use
    // the repository's own CMake modules, and the converter's folder is added by its real path, so
    // the rules under test are the real ones. libkiln is declared as an empty interface library,
    // so the name exists without building anything for it.
    PatchBuild() : dir_(fs::temp_directory_path() / ("sv_rom_patch_build_" + std::to_string(getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "project");
        fs::create_directories(dir_ / "data");
        fs::create_directory_symlink(fs::path(SV_SOURCE_DIR) / "cmake", dir_ / "project" / "cmake");
        std::ofstream(dir_ / "project" / "CMakeLists.txt")
            << "cmake_minimum_required(VERSION 3.25)\nproject(embed CXX)\ninclude(cmake/SvTargets.cmake)\n"
               "add_library(libkiln INTERFACE)\nadd_subdirectory(\"" SV_SOURCE_DIR "/app/rom_converter\" converter)\n";
    }
    // Runs also when a failed ASSERT returns from the test early, so the scratch folder does not
    // stay behind.
    ~PatchBuild() { fs::remove_all(dir_); }

    fs::path patch() const { return dir_ / "data" / "patch.svp1"; }
    // The digest must have the patch's name with .xxh3 added: the build is told only the patch's
    // path and finds the digest beside it.
    fs::path digest_file() const { return dir_ / "data" / "patch.svp1.xxh3"; }

    // Writes a file dated a year back, as one moved or unpacked into place.
    static void place(const fs::path& path, std::span<const uint8_t> bytes) {
        // The stream is a temporary that closes at the end of this statement. The date has to be
        // set after that, because a later write would make the file new again.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24 * 365));
    }

    struct Result {
        std::string failure; // empty when configuring and building succeeded
        // Kept on success too, since a missing file is reported here as a warning while
        // configuring goes on.
        std::string configure_output;
        std::string source; // the generated source
    };
    // Configures the build (again, as after the files changed) and makes the generated source.
    Result build() const {
        Result r;
        // The folder stays the same from one call to the next, so a later call finds the source
        // generated earlier, which is what makes old timestamps matter.
        const fs::path build = dir_ / "build";
        const ChildResult configured =
            run({SV_CMAKE_COMMAND, "-S", (dir_ / "project").string(), "-B", build.string(), "-G", "Ninja",
                 "-DCMAKE_MAKE_PROGRAM=" SV_MAKE_PROGRAM, "-DCMAKE_CXX_COMPILER=" SV_CXX_COMPILER,
                 "-DSV_ROM_PATCH=" + patch().string()});
        r.configure_output = configured.out + configured.err;
        if (configured.exit_status != 0) {
            r.failure = "configure: " + r.configure_output;
            return r;
        }
        // Asks for the generated source alone, so nothing is compiled. The path is relative to the
        // build folder, where the converter's folder was added under the name converter.
        const ChildResult built = run({SV_MAKE_PROGRAM, "-C", build.string(), "converter/sv_rom_patch.cpp"});
        if (built.exit_status != 0) {
            r.failure = "build: " + built.out + built.err;
        }
        // Read even when the build step failed, in which case it may hold an earlier result;
        // callers check failure before they look at the source.
        std::ifstream in(build / "converter" / "sv_rom_patch.cpp");
        r.source = std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return r;
    }

private:
    // Takes the strings by value, because execv wants pointers to writable text that stay valid
    // until the new program starts. The list of pointers must end in a null, and the first one
    // must be a path to the program, since execv does not search PATH.
    static ChildResult run(std::vector<std::string> argv) {
        return run_in_child([&] {
            std::vector<char*> pointers;
            for (std::string& argument : argv) {
                pointers.push_back(argument.data());
            }
            pointers.push_back(nullptr);
            execv(pointers[0], pointers.data());
            std::_Exit(127);
        });
    }

    fs::path dir_;
};

// The terminating zero is left out, so a file written from these bytes ends with the text itself.
std::vector<uint8_t> text_bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

bool holds(const std::string& source, const std::string& line) {
    return source.find(line) != std::string::npos;
}

// A patch and its digest moved or unpacked into place keep their old timestamps, older than the
// source the build generated without them: the build configured again embeds them all the same,
// and a replaced or removed file in the same way.
TEST(RomConverter, TheBuildEmbedsThePatchFilesWhateverTheirTimestamps) {
    // PatchBuild configures with Ninja and passes it the make program of the surrounding build,
    // which fits only if that build uses Ninja as well.
    if (std::string(SV_CMAKE_GENERATOR) != "Ninja") {
        GTEST_SKIP() << "configured for " << SV_CMAKE_GENERATOR;
    }
    const PatchBuild b;
    // The first build runs with the data folder empty and generates a source dated now. The files
    // placed next are dated a year earlier, so a rule that compared timestamps alone would take
    // the source as up to date.
    PatchBuild::Result r = b.build();
    ASSERT_EQ(r.failure, "");
    EXPECT_TRUE(holds(r.source, "sv_rom_patch_size = 0;")) << r.source;

    const std::vector<uint8_t> first = PatchBuilder(4, 4).copy(0, 4).end().bytes();
    PatchBuild::place(b.patch(), first);
    PatchBuild::place(b.digest_file(), text_bytes("123456789abcdef0\n"));
    r = b.build();
    ASSERT_EQ(r.failure, "");
    EXPECT_TRUE(holds(r.source, "sv_rom_patch_size = " + std::to_string(first.size()) + ";")) << r.source;
    EXPECT_TRUE(holds(r.source, "sv_rom_patch_retail_digest = 0x123456789abcdef0ull;")) << r.source;

    // The extra insert record, five bytes of head and four of text, makes this patch nine bytes
    // longer than the first, so the embedded size tells which of the two was used.
    const std::vector<uint8_t> second = PatchBuilder(4, 8).copy(0, 4).insert(text_bytes("abcd")).end().bytes();
    PatchBuild::place(b.patch(), second);
    PatchBuild::place(b.digest_file(), text_bytes("fedcba9876543210\n"));
    r = b.build();
    ASSERT_EQ(r.failure, "");
    EXPECT_TRUE(holds(r.source, "sv_rom_patch_size = " + std::to_string(second.size()) + ";")) << r.source;
    EXPECT_TRUE(holds(r.source, "sv_rom_patch_retail_digest = 0xfedcba9876543210ull;")) << r.source;

    // Only the digest goes and the patch stays. The size must fall back to 0, because a patch
    // without its digest is not embedded.
    fs::remove(b.digest_file());
    r = b.build();
    ASSERT_EQ(r.failure, "");
    EXPECT_TRUE(holds(r.source, "sv_rom_patch_size = 0;")) << r.source;
}

// Half the pair in place embeds nothing: configuring says which file is missing.
TEST(RomConverter, ConfiguringWithHalfThePatchFilesNamesTheMissingOne) {
    if (std::string(SV_CMAKE_GENERATOR) != "Ninja") {
        GTEST_SKIP() << "configured for " << SV_CMAKE_GENERATOR;
    }
    struct Case {
        const char* name;
        bool patch;
        bool digest;
    };
    // In each turn one of the two files is left out, and the checks below are the same for both.
    for (const Case k : {Case{"the patch alone", true, false}, Case{"the digest alone", false, true}}) {
        SCOPED_TRACE(k.name);
        // Made anew in each turn: the folder's name is the same, but the previous object has
        // removed it by then, so no file carries over from the other case.
        const PatchBuild b;
        if (k.patch) {
            PatchBuild::place(b.patch(), PatchBuilder(4, 4).copy(0, 4).end().bytes());
        }
        if (k.digest) {
            PatchBuild::place(b.digest_file(), text_bytes("123456789abcdef0\n"));
        }
        const PatchBuild::Result r = b.build();
        // A missing half is not an error: configuring and building both succeed, and only the
        // warning tells of it.
        ASSERT_EQ(r.failure, "");
        EXPECT_TRUE(holds(r.source, "sv_rom_patch_size = 0;")) << r.source;
        const std::string missing = (k.patch ? b.digest_file() : b.patch()).string();
        // CMake wraps the warning's lines between words.
        std::string words;
        // Turns every run of white space into one space and drops any at the start, so a message
        // broken over indented lines can be searched as one line.
        for (const char c : r.configure_output) {
            if (!std::isspace(static_cast<unsigned char>(c))) {
                words += c;
            } else if (!words.empty() && words.back() != ' ') {
                words += ' ';
            }
        }
        // The path is matched together with its quotes: the patch's path is also the beginning of
        // the digest's, and the closing quote tells the two apart.
        EXPECT_TRUE(holds(words, "\"" + missing + "\" is missing")) << r.configure_output;
        EXPECT_TRUE(holds(words, "no patch is embedded")) << r.configure_output;
    }
}

} // namespace
