// Overlays: loading and unloading sections of game code at guest addresses, the function map
// that get_function answers from, the patch code, and the lookups mod loading makes.
//
// A "position" is a record's place in the registered code-section array, which init_overlays
// sorts by ROM address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "kiln/functions.hpp"
#include "kiln/sections.hpp"

// Loads every code section lying entirely inside ROM [rom, rom + size) at ram + its distance
// from rom.
extern "C" void load_overlays(uint32_t rom, int32_t ram, uint32_t size);
// Unloads every loaded section inside [ram, ram + size). A section only partly inside ends the
// process.
extern "C" void unload_overlays(int32_t ram, uint32_t size);
// Unknown overlay ids do nothing.
extern "C" void load_overlay_by_id(uint32_t id, int32_t ram);
extern "C" void unload_overlay_by_id(uint32_t id);
// Whether the address lies in the manual patch symbol range (top byte 0x8F).
extern "C" bool is_manual_patch_symbol(uint32_t address);

namespace kiln::overlays {

using ext_export_func_t = void (*)(uint8_t* rdram, kiln_context* ctx, size_t mod_index);

struct BasePatchedFunction {
    size_t patch_section;
    size_t function_index;
};

// Registration, before start.
void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays);
void register_patches(const char* image, size_t size, SectionTableEntry* sections, size_t count);
void register_base_export(const std::string& name, kiln_func_t func);
void register_ext_base_export(const std::string& name, ext_export_func_t func);
void register_base_exports(const FunctionExport* exports);
void register_base_events(const char* const* event_names);
void register_manual_patch_symbols(const ManualPatchSymbol* symbols);

// Boot: resets the function map and the section addresses and maps every patch function.
void init_overlays();
// Copies the patch image into guest memory at a guest address.
void read_patch_data(uint8_t* rdram, uint64_t ram_addr);

// Current guest address of every section, by its index.
std::span<const uint32_t> get_section_addresses();

// Queries of mod loading. Absence is reported by null, false, 0xFFFFFFFF, -1 or an empty span.
const std::unordered_map<uint32_t, uint16_t>& get_vrom_to_section_map();
const std::unordered_map<uint32_t, uint16_t>& get_patch_vrom_to_section_map();
uint32_t get_section_ram_addr(uint16_t position);
uint32_t get_section_size(uint16_t position);
// The section's slot in get_section_addresses(), which counts sections without functions too.
size_t get_section_address_slot(uint16_t position);
std::span<const RelocEntry> get_section_relocs(uint16_t position);
bool get_func_entry_by_section_index_function_offset(uint16_t position, uint32_t offset, FuncEntry& out);
kiln_func_t get_func_by_section_index_function_offset(uint16_t position, uint32_t offset);
kiln_func_t get_func_by_section_rom_function_vram(uint32_t rom, uint32_t vram);

uint32_t get_patch_section_ram_addr(uint16_t position);
uint32_t get_patch_section_rom_addr(uint16_t position);
uint32_t get_patch_section_size(uint16_t position);
const FuncEntry* get_patch_function_entry(uint16_t position, size_t function_index);
bool get_patch_func_entry_by_section_index_function_offset(uint16_t position, uint32_t offset, FuncEntry& out);
std::span<const RelocEntry> get_patch_section_relocs(uint16_t position);
std::span<const uint8_t> get_patch_binary();

kiln_func_t get_base_export(const std::string& name);
ext_export_func_t get_ext_base_export(const std::string& name);
size_t get_base_event_index(const std::string& name);
size_t num_base_events();
std::unordered_map<kiln_func_t, BasePatchedFunction> get_base_patched_funcs();

} // namespace kiln::overlays
