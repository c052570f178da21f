// The ROM converter: turns the retail image of the game into the build the port runs, with the
// byte-level patch embedded in the executable.
//
// Patch format "SVP1" (all numbers unsigned 32-bit little-endian):
//   header, 12 bytes: "SVP1", source size (the exact size of the input image), target size
//   (the exact size of the output);
//   then records, each starting with an opcode byte:
//     0x00 copy   u32 offset, u32 length    append input bytes [offset, offset + length)
//     0x01 insert u32 length, length bytes  append the literal bytes
//     0xFF end                              the output is complete and must be target size long
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vale {

// Header and record layout of the patch format.
inline constexpr uint8_t rom_patch_magic[4] = {'S', 'V', 'P', '1'};
inline constexpr size_t rom_patch_header_size = 12;
inline constexpr uint8_t rom_patch_copy = 0x00;
inline constexpr uint8_t rom_patch_insert = 0x01;
inline constexpr uint8_t rom_patch_end = 0xFF;

// Applies a patch to the image. True: the image holds the patched bytes. False: the patch does
// not apply (wrong magic, an input of another size than the header's source size, a record
// running past the patch or a copy past the input, an unknown opcode, no end record, an output
// of another size than the target size, or a target size above the largest cartridge);
// "Embedded ROM patch failed to apply." is written to stderr and the image is left as it was.
bool apply_rom_patch(std::span<const uint8_t> patch, std::vector<uint8_t>& image);

// Converts the image when its XXH3-64 digest is `retail_digest`, announcing the conversion on
// stdout; any other image (an empty one too) gives false without a message. An empty patch
// declines every image.
bool convert_rom(std::vector<uint8_t>& image, uint64_t retail_digest, std::span<const uint8_t> patch);

// convert_rom with the embedded patch and the retail digest stored beside it.
bool convert_retail_starwatch_rom(std::vector<uint8_t>& image);

// Registers convert_retail_starwatch_rom with the runtime (kiln::register_rom_converter).
void register_rom_conversion();

// The embedded patch: empty when the build had none.
std::span<const uint8_t> embedded_rom_patch();
// Digest of the retail image the embedded patch applies to; meaningless when the patch is empty.
uint64_t embedded_rom_patch_retail_digest();

} // namespace vale
