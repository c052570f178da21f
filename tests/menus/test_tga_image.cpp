// The TGA reader of the menus' images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hostile_files.hpp"
#include "kilnui/tga_image.hpp"

namespace kilnui {
namespace {

// A valid 2 x 2 image stored bottom row first: bottom row (1, 2), top row (3, 4), each pixel
// B, G, R, A = n, n, n, n.
std::vector<uint8_t> two_by_two() {
    // The 18 zeroed header bytes also leave bytes 0, 1 and 8 to 11 at values the reader accepts;
    // the refusal cases below set some of them to break the image.
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 32;
    // The low four bits of byte 17 give the alpha bits, 8 here, and bits 0x10 and 0x20 the pixel
    // order. With both order bits clear this image loads without a warning.
    bytes[17] = 8;
    // Four pixels of four bytes make 16, so the whole file is 34 bytes and has none to spare.
    for (uint8_t n : {1, 2, 3, 4}) bytes.insert(bytes.end(), {n, n, n, n});
    return bytes;
}

// Each case spoils one byte of a valid image, so the message it gets can come from that byte
// alone.
TEST(TgaImage, HeaderFailuresAreRefusedWithTheirMessage) {
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        const char* message;
    };
    // Multi-byte fields are little-endian: offset 11 is the high byte of the y origin, so a 1
    // there means 256 and shows that both bytes are looked at. In the last case a width of 3 needs
    // 3 x 2 x 4 = 24 bytes, but 16 follow the header.
    const Case cases[] = {
        {"identifier", 0, 1, "  Nonzero ID length not supported"},
        {"colour map", 1, 1, "  Color maps not supported"},
        {"run-length encoded", 2, 10, "  Only uncompressed tga files supported"},
        {"x origin", 8, 1, "  Nonzero origin not supported"},
        {"y origin", 11, 1, "  Nonzero origin not supported"},
        {"24 bits", 16, 24, "  Only 32bpp images supported"},
        {"zero width", 12, 0, "  Zero width or height not supported"},
        {"zero height", 14, 0, "  Zero width or height not supported"},
        {"wider than the pixels", 12, 3, "  File shorter than its pixels"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = two_by_two();
        bytes[c.offset] = c.value;
        TgaImage image = read_tga(bytes);
        EXPECT_FALSE(image.ok) << c.what;
        EXPECT_TRUE(image.pixels.empty()) << c.what;
        // Comparing the whole list also proves that no second message was added.
        EXPECT_EQ(image.messages, std::vector<std::string>{c.message}) << c.what;
    }
    std::vector<uint8_t> bytes = two_by_two();
    // Each cut is one byte short of a limit: 17 of the 18 header bytes, then 33 of the 34 bytes of
    // the file. No bytes at all have a message of their own, not the one for a short header.
    EXPECT_EQ(read_tga(std::span(bytes).first(17)).messages, std::vector<std::string>{"  File shorter than its header"});
    EXPECT_EQ(read_tga(std::span(bytes).first(18 + 15)).messages, std::vector<std::string>{"  File shorter than its pixels"});
    EXPECT_EQ(read_tga({}).messages, std::vector<std::string>{"  File not found or empty"});
}

TEST(TgaImage, PixelsComeTopRowFirstAndWarningsStillLoad) {
    TgaImage image = read_tga(two_by_two());
    ASSERT_TRUE(image.ok);
    EXPECT_TRUE(image.messages.empty());
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    // The file holds 1, 2, 3, 4; the reader swaps the rows but keeps the order within each, giving
    // 3, 4, 1, 2.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{3, 3, 3, 3, 4, 4, 4, 4, 1, 1, 1, 1, 2, 2, 2, 2}));

    std::vector<uint8_t> bytes = two_by_two();
    bytes[17] = 0x20 | 4; // top-left origin, 4 alpha bits
    image = read_tga(bytes);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.messages, (std::vector<std::string>{"  Only 8bpp alpha supported", "  Only bottom-to-top, left-to-right pixel order supported"}));
    // Had the top-left flag been obeyed, the first pixel would be 1. The rows are swapped whatever
    // the flag says, and the warning is the only sign of it.
    EXPECT_EQ(image.pixels[0], 3) << "the pixels are read as stored";
}

TEST(TgaImage, FilesAreReadByTheirExactExtension) {
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sv_tga_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> bytes = two_by_two();
    for (const char* name : {"image.tga", "image.TGA"}) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are written
        // out before the file is loaded. Both names get the same valid image, which leaves the
        // extension as the only reason for a refusal.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    TgaImage image;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(load_tga_file((dir / "image.tga").string(), image));
    EXPECT_FALSE(load_tga_file((dir / "image.TGA").string(), image));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "another extension is refused without a line";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load_tga_file((dir / "missing.tga").string(), image));
    std::ofstream(dir / "empty.tga").close();
    EXPECT_FALSE(load_tga_file((dir / "empty.tga").string(), image));
    // The missing file gives the system's error with its path, then the reader's own line; the
    // empty file that exists adds nothing but that second kind of line would be wrong to expect
    // twice.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  \"" + (dir / "missing.tga").string() + "\": No such file or directory\n  File not found or empty\n");
    std::filesystem::remove_all(dir);
}

TEST(TgaImage, ARefusedImageHasItsOneReasonAndNoWarnings) {
    std::vector<uint8_t> bytes = two_by_two();
    bytes[17] = 0x30 | 4; // warnings first: alpha bits and pixel order
    bytes[12] = 3;        // then refused: wider than its pixels
    TgaImage image = read_tga(bytes);
    EXPECT_FALSE(image.ok);
    // The two warnings that byte 17 earns are absent from the list: a refusal leaves its reason
    // alone.
    EXPECT_EQ(image.messages, std::vector<std::string>{"  File shorter than its pixels"});
}

TEST(TgaImage, EveryPixelOrderButBottomToTopLeftToRightIsWarnedOf) {
    const std::vector<std::string> warning{"  Only bottom-to-top, left-to-right pixel order supported"};
    for (uint8_t order : {0x10, 0x20, 0x30}) { // right-to-left, top-to-bottom, both
        std::vector<uint8_t> bytes = two_by_two();
        // Keeping the alpha bits at 8 avoids the alpha warning, so the order warning must stand
        // alone.
        bytes[17] = order | 8;
        TgaImage image = read_tga(bytes);
        EXPECT_TRUE(image.ok) << int(order);
        EXPECT_EQ(image.messages, warning) << int(order);
    }
}

// Whatever the ".tga" name turns out to be, it is refused with one line naming it, at once and
// without taking in more than the header.
TEST(TgaImage, HostileFilesAreRefusedWithOneLineNamingThem) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sv_tga_hostile_" + std::to_string(getpid()));
    // A run that stopped halfway may have left a directory under the same process id.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const test_support::HostileCase& hostile : test_support::hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        const std::filesystem::path path = dir / (std::string(hostile.name) + ".tga");
        // A kind that could not be made here is passed over and does not fail the test.
        if (!test_support::make_hostile_file(hostile.kind, path)) {
            continue;
        }
        // The peak never falls, so its growth across the call bounds what the load took in, even
        // if the memory was freed again before returning.
        const long long before = test_support::peak_resident_bytes();
        TgaImage image;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(load_tga_file(path.string(), image));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(image.messages.size(), 1u);
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        if (hostile.kind != test_support::Hostile::Sparse3GiB) { // a regular file: its header is refused
            EXPECT_NE(printed.find(path.string()), std::string::npos) << printed;
        }
        EXPECT_LT(test_support::peak_resident_bytes() - before, 32ll << 20);
    }
    std::filesystem::remove_all(dir);
}

// A header that asks for more pixels than the file holds is refused without reading the rest.
TEST(TgaImage, AFileShorterThanItsHeaderSaysIsNotReadWhole) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sv_tga_big_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> header = two_by_two();
    // Drops the 16 pixel bytes, leaving the header alone to be written.
    header.resize(18);
    header[12] = header[13] = header[14] = header[15] = 0xFF; // 65,535 x 65,535: 16 GiB of pixels
    const std::filesystem::path path = dir / "big.tga";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), 18);
    // Growing the file fills it with zeros without writing them one by one. The header asks for
    // 17,179,344,900 bytes and the file has 3,221,225,472, so the sizes alone settle the refusal.
    std::filesystem::resize_file(path, uintmax_t(3) << 30);
    const long long before = test_support::peak_resident_bytes();
    TgaImage image;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load_tga_file(path.string(), image));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  File shorter than its pixels\n");
    // The limit is 32 MiB, about a hundredth of the file, so reading it whole would fail here.
    EXPECT_LT(test_support::peak_resident_bytes() - before, 32ll << 20);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kilnui
