// The functions mods import by name: their configuration values, their version, the save file
// and the mods folder.
//
// Every guest address a mod passes is the low 32 bits of its register, a KSEG0 address that must
// lie inside usable guest memory (words 4-aligned); an address outside reads as an empty string
// and writes nothing.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kiln/heap.hpp"
#include "kiln/memory.hpp"
#include "kiln/mods.hpp"
#include "kiln/overlays.hpp"
#include "kiln/registers.hpp"
#include "kiln/saves.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;

namespace {

// Longest guest string read; longer strings end there.
constexpr uint32_t max_guest_string = 4096;
// Longest save file name a mod may choose (the ".bin" is added to it).
constexpr size_t max_save_name = 200;

bool guest_range_valid(uint32_t address, uint32_t size) {
    uint32_t offset = address - kiln::kseg0_base;
    return address >= kiln::kseg0_base && offset < kiln::rdram_usable_size && size <= kiln::rdram_usable_size - offset;
}

// The zero-terminated guest string at the address in argument register n.
std::string arg_string(uint8_t* rdram, const kiln_context* ctx, int n) {
    uint32_t address = kiln::arg_u32(ctx, n);
    if (!guest_range_valid(address, 1)) {
        return {};
    }
    uint32_t room = kiln::rdram_usable_size - (address - kiln::kseg0_base);
    uint32_t limit = std::min(room, max_guest_string);
    std::string text;
    for (uint32_t i = 0; i < limit; i++) {
        char c = static_cast<char>(kiln::guest_u8(rdram, address + i));
        if (c == '\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

// Copies text into a new heap block (room for the terminator, in multiples of 16 bytes) and
// returns its guest address in v0; 0 when the heap has no room.
void return_guest_string(uint8_t* rdram, kiln_context* ctx, const std::string& text) {
    size_t size = (text.size() & ~size_t{15}) + 16;
    void* block = kiln::alloc(rdram, size);
    if (block == nullptr) {
        kiln::set_result_s32(ctx, 0);
        return;
    }
    uint32_t address = kiln::kseg0_base + static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram);
    for (size_t i = 0; i < text.size(); i++) {
        kiln::guest_u8(rdram, address + static_cast<uint32_t>(i)) = static_cast<uint8_t>(text[i]);
    }
    kiln::guest_u8(rdram, address + static_cast<uint32_t>(text.size())) = 0;
    kiln::set_result_s32(ctx, address);
}

int32_t truncate_to_s32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

void kiln_get_config_u32(uint8_t* rdram, kiln_context* ctx, size_t mod_index) {
    mods::ConfigValueVariant value = mods::get_mod_config_value(mod_index, arg_string(rdram, ctx, 0));
    uint32_t result = 0;
    if (const uint32_t* u = std::get_if<uint32_t>(&value)) {
        result = *u;
    } else if (const double* d = std::get_if<double>(&value)) {
        result = static_cast<uint32_t>(truncate_to_s32(*d));
    }
    kiln::set_result_s32(ctx, result);
}

void kiln_get_config_double(uint8_t* rdram, kiln_context* ctx, size_t mod_index) {
    mods::ConfigValueVariant value = mods::get_mod_config_value(mod_index, arg_string(rdram, ctx, 0));
    double result = 0.0;
    if (const uint32_t* u = std::get_if<uint32_t>(&value)) {
        result = static_cast<double>(*u);
    } else if (const double* d = std::get_if<double>(&value)) {
        result = *d;
    }
    ctx->f0.d = result;
}

void kiln_get_config_string(uint8_t* rdram, kiln_context* ctx, size_t mod_index) {
    mods::ConfigValueVariant value = mods::get_mod_config_value(mod_index, arg_string(rdram, ctx, 0));
    if (const std::string* text = std::get_if<std::string>(&value)) {
        return_guest_string(rdram, ctx, *text);
    } else {
        kiln::set_result_s32(ctx, 0);
    }
}

void kiln_free_config_string(uint8_t* rdram, kiln_context* ctx) {
    kiln_free(rdram, ctx);
}

void kiln_get_mod_version(uint8_t* rdram, kiln_context* ctx, size_t mod_index) {
    kiln::Version version = mods::get_mod_version(mod_index);
    const int32_t numbers[3] = {version.major, version.minor, version.patch};
    for (int n = 0; n < 3; n++) {
        uint32_t address = kiln::arg_u32(ctx, n);
        if (address % 4 == 0 && guest_range_valid(address, 4)) {
            kiln::guest_s32(rdram, address) = numbers[n];
        }
    }
}

void kiln_change_save_file(uint8_t* rdram, kiln_context* ctx, size_t mod_index) {
    std::string name = arg_string(rdram, ctx, 0);
    if (name.empty() || name.size() > max_save_name || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos) {
        return;
    }
    std::string mod_id = mods::get_mod_id(mod_index);
    hostos::change_save_file(std::u8string(mod_id.begin(), mod_id.end()), std::u8string(name.begin(), name.end()));
}

void kiln_get_save_file_path(uint8_t* rdram, kiln_context* ctx) {
    std::error_code ec;
    fs::path path = fs::absolute(hostos::get_save_file_path(), ec);
    return_guest_string(rdram, ctx, path.string());
}

void kiln_get_mod_folder_path(uint8_t* rdram, kiln_context* ctx) {
    std::error_code ec;
    fs::path path = fs::absolute(mods::get_mods_directory(), ec);
    return_guest_string(rdram, ctx, path.string());
}

} // namespace

void mods::register_config_exports() {
    overlays::register_ext_base_export("kiln_get_config_u32", kiln_get_config_u32);
    overlays::register_ext_base_export("kiln_get_config_double", kiln_get_config_double);
    overlays::register_ext_base_export("kiln_get_config_string", kiln_get_config_string);
    overlays::register_base_export("kiln_free_config_string", kiln_free_config_string);
    overlays::register_ext_base_export("kiln_get_mod_version", kiln_get_mod_version);
    overlays::register_ext_base_export("kiln_change_save_file", kiln_change_save_file);
    overlays::register_base_export("kiln_get_save_file_path", kiln_get_save_file_path);
    overlays::register_base_export("kiln_get_mod_folder_path", kiln_get_mod_folder_path);
}
