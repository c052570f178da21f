/*
 * Recognises one particular ROM image by its digest and rebuilds it through a patch of copy and
 * insert records. The embedded patch and digest feed the general conversion, which checks the
 * digest before any patch parsing starts. The output grows in a separate buffer and replaces the
 * caller's image only after the end record and the final size check, so a failure part-way leaves
 * the image intact.
 */
#include "vale/rom_converter.hpp"

#include <cstdio>
#include <cstring>
#include <limits>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "kiln/game.hpp"

// Generated at build time from the patch file (see CMakeLists.txt).
extern "C" const uint8_t sv_rom_patch[];
// The array is declared without a bound, so sizeof cannot give its length and the size comes as a
// symbol of its own.
extern "C" const size_t sv_rom_patch_size;
extern "C" const uint64_t sv_rom_patch_retail_digest;

namespace {

// Assembles the value byte by byte, so neither host byte order nor alignment matters: 00 10 00 00
// gives 0x1000.
uint32_t read_u32_le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Builds the output; false on any fault of the patch. Sizes are compared in 64-bit arithmetic, so
// no offset or length can wrap around.
bool build_output(std::span<const uint8_t> patch, const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
    const uint64_t size = patch.size();
    if (size < vale::rom_patch_header_size || std::memcmp(patch.data(), vale::rom_patch_magic, 4) != 0) {
        return false;
    }
    const uint32_t source_size = read_u32_le(&patch[4]);
    const uint64_t target_size = read_u32_le(&patch[8]);
    if (source_size != input.size()) {
        return false;
    }
    // No cartridge is larger; the output is never allowed past the target size either, so a patch
    // cannot make the converter allocate more than this.
    if (target_size > kiln::max_rom_size) {
        return false;
    }
    output.reserve(target_size);

    uint64_t i = vale::rom_patch_header_size;
    while (true) {
        if (i >= size) {
            return false; // no end record
        }
        const uint8_t opcode = patch[i];
        if (opcode == vale::rom_patch_copy) {
            // A copy record takes 9 bytes: the opcode and two 32-bit numbers. This test must
            // precede the reads of both.
            if (i + 9 > size) {
                return false;
            }
            const uint64_t offset = read_u32_le(&patch[i + 1]);
            const uint64_t length = read_u32_le(&patch[i + 5]);
            // Ending exactly at the limit is allowed: with an input of 100 bytes, offset 90 and
            // length 10 pass, length 11 fails.
            if (offset + length > input.size() || output.size() + length > target_size) {
                return false;
            }
            output.insert(output.end(), input.begin() + offset, input.begin() + offset + length);
            i += 9;
        } else if (opcode == vale::rom_patch_insert) {
            if (i + 5 > size) {
                return false;
            }
            const uint64_t length = read_u32_le(&patch[i + 1]);
            // The 5 bytes of opcode and length were checked above; only now is the length known,
            // so the literal bytes get their own test.
            if (i + 5 + length > size || output.size() + length > target_size) {
                return false;
            }
            const uint8_t* literal = patch.data() + i + 5;
            output.insert(output.end(), literal, literal + length);
            i += 5 + length;
        } else if (opcode == vale::rom_patch_end) {
            // Bytes after the end record are not looked at.
            return output.size() == target_size;
        } else {
            return false;
        }
    }
}

} // namespace

bool vale::apply_rom_patch(std::span<const uint8_t> patch, std::vector<uint8_t>& image) {
    std::vector<uint8_t> output;
    if (!build_output(patch, image, output)) {
        std::fputs("Embedded ROM patch failed to apply.\n", stderr);
        return false;
    }
    // Copy records read from the old image until the build is finished, so it can be replaced only
    // here.
    image = std::move(output);
    return true;
}

bool vale::convert_rom(std::vector<uint8_t>& image, uint64_t retail_digest, std::span<const uint8_t> patch) {
    // The cheap tests come first, so the whole image is hashed only when there is a patch to
    // apply.
    if (patch.empty() || image.empty() || XXH3_64bits(image.data(), image.size()) != retail_digest) {
        return false;
    }
    std::puts("Retail NTSC-U Starwatch ROM detected; converting to the TLBFREE ROM...");
    // Flushed so that the announcement is out before the patch runs and before a possible failure
    // message on stderr.
    std::fflush(stdout);
    return apply_rom_patch(patch, image);
}

std::span<const uint8_t> vale::embedded_rom_patch() {
    return {sv_rom_patch, sv_rom_patch_size};
}

uint64_t vale::embedded_rom_patch_retail_digest() {
    return sv_rom_patch_retail_digest;
}

bool vale::convert_retail_starwatch_rom(std::vector<uint8_t>& image) {
    return convert_rom(image, embedded_rom_patch_retail_digest(), embedded_rom_patch());
}

void vale::register_rom_conversion() {
    kiln::register_rom_converter(convert_retail_starwatch_rom);
}
