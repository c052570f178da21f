// Entry points of the mod fuzz targets: each takes one input and checks what its reader promises
// of what it accepts. They abort on a broken promise; crashes, hangs and unbounded allocations are
// the sanitizers' and the fuzzer's to find.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mods_fuzz {

int manifest(const uint8_t* data, size_t size);  // "mod.json"
int config(const uint8_t* data, size_t size);    // a per-mod configuration file
int mods_list(const uint8_t* data, size_t size); // "mods.json"
int package(const uint8_t* data, size_t size);   // a mod package's bytes
// A code mod's symbol file and code file (a little-endian u32 with the symbol file's size, the
// symbol file, then the code file), loaded into a small game.
int mod_code(const uint8_t* data, size_t size);
// Files of a package (after a first byte, 'D' to deflate them, records "<name>\n<contents>"
// separated by NUL bytes) packed into a valid zip, so the reader behind the checksums is reached.
int package_files(const uint8_t* data, size_t size);
// Mod folders on disk with "mods.json": records of a kind byte, a little-endian u16 length and
// that many bytes (kind 0 "mods.json", 1 a new mod folder named by the bytes, 2 its "mod.json",
// 3 its "mod_syms.bin", 4 its "mod_binary.bin"), scanned, enabled, ordered, loaded into a small
// game and unloaded.
int mod_folders(const uint8_t* data, size_t size);

} // namespace mods_fuzz
