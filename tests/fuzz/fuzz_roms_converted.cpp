// The ROM pick with a converter registered, as the program does it: the picked file in any byte
// order, tried as the expected image and then through the converter (digest check, then the
// patch). The input carries the patch as well as the file. Whatever is accepted is stored as
// exactly the expected image; a refused pick stores nothing; the retail image in any byte order
// with the right patch is always accepted.
//
// Input: byte 0 (bits 0-1: the byte order the file is written in, 0 big-endian, 1 16-bit swapped,
// 3 little-endian; bit 2: the patch is the input's rather than the right one), bytes 1-2 the
// patch's length (little-endian), the patch, then the file in big-endian order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "rom_game.hpp"
#include "vale/rom_converter.hpp"

namespace fs = std::filesystem;

namespace {

const std::u8string game_id = u8"fuzz.conv";

// The retail image: the expected one with bytes 0x100-0x1FF changed and 64 bytes appended.
std::vector<uint8_t> retail_image() {
    std::vector<uint8_t> image = fuzz_support::rom_template();
    for (size_t i = 0x100; i < 0x200; i++) {
        image[i] = 0xAA;
    }
    image.insert(image.end(), 64, 0x55);
    return image;
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The patch that turns the retail image into the expected one.
std::vector<uint8_t> right_patch() {
    const std::vector<uint8_t> expected = fuzz_support::rom_template();
    std::vector<uint8_t> patch(vale::rom_patch_magic, vale::rom_patch_magic + 4);
    put_u32(patch, static_cast<uint32_t>(retail_image().size()));
    put_u32(patch, static_cast<uint32_t>(expected.size()));
    patch.push_back(vale::rom_patch_copy);
    put_u32(patch, 0);
    put_u32(patch, 0x100);
    patch.push_back(vale::rom_patch_insert);
    put_u32(patch, 0x100);
    patch.insert(patch.end(), expected.begin() + 0x100, expected.begin() + 0x200);
    patch.push_back(vale::rom_patch_copy);
    put_u32(patch, 0x200);
    put_u32(patch, static_cast<uint32_t>(expected.size() - 0x200));
    patch.push_back(vale::rom_patch_end);
    return patch;
}

std::vector<uint8_t> current_patch;

const fs::path& folder() {
    static const fs::path path = [] {
        const fs::path made = fuzz_support::register_template_game(game_id, "sv-fuzz-roms-converted-");
        const std::vector<uint8_t> retail = retail_image();
        const uint64_t retail_digest = XXH3_64bits(retail.data(), retail.size());
        kiln::register_rom_converter([retail_digest](std::vector<uint8_t>& rom) { return vale::convert_rom(rom, retail_digest, current_patch); });
        return made;
    }();
    return path;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const uint8_t mode = data[0];
    const size_t patch_length = std::min<size_t>(data[1] | (size_t{data[2]} << 8), size - 3);
    static const std::vector<uint8_t> right = right_patch();
    current_patch = (mode & 4) != 0 ? std::vector<uint8_t>(data + 3, data + 3 + patch_length) : right;
    const std::vector<uint8_t> big_endian(data + 3 + patch_length, data + size);
    const size_t order = mode & 3;
    const std::vector<uint8_t> file = order == 0 || big_endian.size() % 4 != 0 ? big_endian : fuzz_support::swizzled(big_endian, order);

    const fs::path stored = folder() / "fuzz.conv.z64";
    const fs::path picked = folder() / "picked.rom";
    fs::remove(stored);
    std::ofstream(picked, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const int result = kiln::select_rom(picked, game_id);
    SV_FUZZ_CHECK(result >= kiln::RomAccepted && result <= kiln::RomNotStored && result != kiln::RomNotSupported);
    if (result == kiln::RomAccepted) {
        SV_FUZZ_CHECK(read_file(stored) == fuzz_support::rom_template());
    } else {
        SV_FUZZ_CHECK(!fs::exists(stored));
    }
    if (big_endian == retail_image() && current_patch == right && order != 2) {
        SV_FUZZ_CHECK(result == kiln::RomAccepted);
    }
    return 0;
}
