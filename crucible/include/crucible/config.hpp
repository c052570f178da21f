// The configuration file of an ahead-of-time recompilation to C text (TOML: the `input` table
// and the `patches` table).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Crucible {

// A function that the symbols do not describe, given by hand.
struct ManualFunction {
    std::string func_name;
    std::string section_name;
    uint32_t vram;
    uint32_t size;
};

// A size that replaces the one the symbols give.
struct FunctionSize {
    std::string func_name;
    uint32_t size_bytes;
};

// One instruction word of a function replaced before translation.
struct InstructionPatch {
    std::string func_name;
    int32_t vram;
    uint32_t value;
};

// A line of text written into a function's output before an instruction (0: at its entry).
struct FunctionTextHook {
    std::string func_name;
    int32_t before_vram;
    std::string text;
};

struct Config {
    uint32_t entrypoint = 0;
    int32_t functions_per_output_file = 50;
    bool has_entrypoint = false;
    bool uses_mips3_float_mode = false;
    bool single_file_output = false;
    bool use_absolute_symbols = false;
    bool unpaired_lo16_warnings = true;
    bool trace_mode = false;
    bool allow_exports = false;
    bool strict_patch_mode = false;
    std::filesystem::path elf_path;
    std::filesystem::path symbols_file_path;
    std::filesystem::path func_reference_syms_file;
    std::vector<std::filesystem::path> data_reference_syms_files;
    std::filesystem::path rom_file_path;
    std::filesystem::path output_func_path;
    std::filesystem::path relocatable_sections_path;
    std::filesystem::path output_binary_path;
    std::vector<std::string> stubbed_names;
    std::vector<std::string> ignored_names;
    std::vector<std::string> renamed_names;
    std::vector<InstructionPatch> instruction_patches;
    std::vector<FunctionTextHook> function_hooks;
    std::vector<FunctionSize> manual_func_sizes;
    std::vector<ManualFunction> manual_functions;
    std::string bss_section_suffix = ".bss";
    std::string kiln_include = "#include \"kiln.h\"";
    // True until the whole file has been read; a failure is reported on standard error.
    bool bad = true;

    explicit Config(const char* path);
};

} // namespace Crucible
