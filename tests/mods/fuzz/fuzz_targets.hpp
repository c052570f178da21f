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

} // namespace mods_fuzz
