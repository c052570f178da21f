// The live build of the game code: the game's MIPS functions, named by the embedded symbol
// context, translated into native code once per run, at the first call into game code.
//
// The build runs at most once per process, on a thread with a large stack (32 MiB, or
// SV_LIVE_STACK_KB KiB), and whichever caller comes first runs it while the others wait. What it
// produces (the code, the section tables, the lookup map) lives until the process ends and is
// only read afterwards.
//
// Environment, read when the build runs: SV_LIVE_ROM (translate this ROM file instead of the
// loaded ROM), SV_LIVE_DEBUG (one line per function), SV_LIVE_HYBRID with SV_HYB_LO and SV_HYB_HI
// (route translated functions in [lo, hi) to the symbols of a dynamic library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kiln/context.hpp>

#include "gamecode/dispatch.hpp"

// The embedded symbol context of the game, generated at build time; empty when the program was
// built without one.
extern "C" const unsigned char sv_dump_toml[];
extern "C" const size_t sv_dump_toml_size;

namespace gamecode {

// Generated code of one section: slot i holds the function whose entry is vram + 4i, or null.
struct SectionTable {
    uint32_t vram;
    uint32_t size;
    std::vector<kiln_func_t> functions;
};

// Where the time of one build went, in seconds.
struct LiveBuildTimings {
    double parse = 0;       // writing and reading the symbol context, with the ROM's words
    double translation = 0; // marking, translating every function and finishing the code
    double tables = 0;      // section tables and lookup map
    size_t instructions = 0; // instructions translated
};

// What one build translates.
struct LiveBuildInput {
    std::string_view context_text;             // symbol context, TOML
    std::vector<uint8_t> rom;                  // big-endian ROM image
    std::span<const AddressBinding> overrides; // native patch functions
    LiveBuildTimings* timings = nullptr;       // filled when set
    std::string rom_name = "the loaded ROM";   // how messages name the image
};

// The build itself, on the calling thread: replaces the code, the section tables and the lookup
// map. False, with one line on standard error, when anything fails.
bool build_live_gamecode(LiveBuildInput input);
// The program's build: the embedded context, the ROM of SV_LIVE_ROM or else the loaded ROM, and
// the program's override list.
bool build_live_gamecode();

// Runs `build` through the process's one build once-flag, on the big-stack thread, unless a
// build already ran; returns the stored result. live_call and live_gamecode_selftest build
// through it with build_live_gamecode().
bool run_live_build_once(const std::function<bool()>& build);

// What the last build produced, for tests and diagnostics.
std::span<const SectionTable> live_section_tables();
size_t live_lookup_map_size();

} // namespace gamecode

// Builds the game code (once) and reports whether that succeeded.
extern "C" bool live_gamecode_selftest();
