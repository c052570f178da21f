// What the build generates from the game's symbol context (sv_gamecode_gen): a weak forwarder
// for every named game function, which calls live_call with the function's guest address; the
// game section table with its function records; the overlays-by-index table; two queries; and
// the context's text itself (sv_dump_toml, declared in gamecode/live_build.hpp).
//
// A program built without a symbol context gets empty tables and an empty text.
#pragma once

#include <cstddef>
#include <cstdint>

#include <kiln/sections.hpp>

// One record per section that has functions, in the context's order.
extern SectionTableEntry section_table[];
extern const size_t section_table_size;
// Number of sections of the context, those without functions included.
extern const size_t game_section_count;
// Overlay id -> table position; the game's only entry is -1 (no overlays by id).
extern uint32_t overlay_sections_by_index[];
extern const size_t overlay_sections_by_index_size;

// The game's entry point, sign-extended as a guest register holds it (0 without a context).
uint64_t get_entrypoint_address();
// ".z64".
const char* get_rom_name();
