/*
 * Turns a TOML configuration into the fields of a Config, checking the values on the way. The
 * constructor parses the file, takes the scalar settings from the input table and passes each
 * array to a helper that builds records from its elements. Scalars that are absent or unusable
 * come back as an empty optional or a default, while array helpers report bad elements through
 * fail_at, except where a name list skips them. Relative paths are resolved against the directory
 * of the configuration file. The order of reading matters, because later settings are checked
 * against earlier ones or take their default from them.
 */
#include "crucible/config.hpp"

#include "toml_values.hpp"

namespace Crucible {

namespace {

namespace fs = std::filesystem;
using toml_values::fail_at;
using toml_values::get_string;
using toml_values::get_u32;

// The empty path for an empty path, else the path joined to the directory (an absolute path
// replaces it).
fs::path concat_if_not_empty(const fs::path& dir, const fs::path& path) {
    // Joining an empty path to a non-empty directory would give the directory itself, and a
    // setting left blank would then look as if it had been filled in.
    if (path.empty()) {
        return {};
    }
    return dir / path;
}

// Keeps a key that gives no string (nullopt) apart from one set to an empty string (an empty
// path). With the directory "cfg", the value "out/a.elf" becomes "cfg/out/a.elf".
std::optional<fs::path> get_path(const toml::table& table, std::string_view key, const fs::path& dir) {
    if (auto value = get_string(table, key)) {
        return concat_if_not_empty(dir, *value);
    }
    return std::nullopt;
}

// A boolean, or an integer (true when not 0); anything else gives the default.
bool get_flag(const toml::table& table, std::string_view key, bool fallback) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return fallback;
    }
    // value_exact does not convert between types, so booleans and integers have to be asked for
    // separately.
    if (auto value = node->value_exact<bool>()) {
        return *value;
    }
    if (auto value = node->value_exact<int64_t>()) {
        return *value != 0;
    }
    return fallback;
}

// A boolean, an integer or an integral float that fits 32 bits.
std::optional<int32_t> get_i32(const toml::node* node) {
    if (node == nullptr) {
        return std::nullopt;
    }
    if (auto value = node->value_exact<bool>()) {
        return *value ? 1 : 0;
    }
    // Integers and floats both go through a double so that one range test serves them. The 32-bit
    // bounds are exact in a double, and an int64 large enough to be rounded lies far outside them,
    // so rounding cannot change the answer. 50.0 gives 50, while 2.5 and 2147483648 give nothing.
    std::optional<double> number;
    if (auto value = node->value_exact<int64_t>()) {
        number = static_cast<double>(*value);
    } else if (auto value = node->value_exact<double>()) {
        number = *value;
    }
    // These tests must come before the cast, because converting an out-of-range double to int32_t
    // is undefined.
    if (!number || !std::isfinite(*number) || *number != std::trunc(*number) || *number < INT32_MIN ||
        *number > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*number);
}

// The dereference after the check relies on fail_at not returning, as do the other helpers here
// that use a value straight after a failed check. The result refers into the parsed document and
// is valid only as long as that is.
const toml::table& element_table(const toml::node& element, const char* message) {
    const toml::table* table = element.as_table();
    if (table == nullptr) {
        fail_at(message, element);
    }
    return *table;
}

// The four keys are required, and one message serves both for an element that is not a table and
// for one that lacks a key.
std::vector<ManualFunction> get_manual_funcs(const toml::array& array) {
    std::vector<ManualFunction> out;
    for (const toml::node& element : array) {
        const char* message = "Missing required value in manual_funcs array";
        const toml::table& table = element_table(element, message);
        auto name = get_string(table, "name");
        auto section = get_string(table, "section");
        auto vram = get_u32(table, "vram");
        auto size = get_u32(table, "size");
        if (!name || !section || !vram || !size) {
            fail_at(message, element);
        }
        out.push_back(ManualFunction{std::move(*name), std::move(*section), *vram, *size});
    }
    return out;
}

std::vector<FunctionSize> get_func_sizes(const toml::array& array) {
    std::vector<FunctionSize> out;
    for (const toml::node& element : array) {
        const toml::table& table = element_table(element, "Missing required value in function_sizes array");
        auto name = get_string(table, "name");
        auto size = get_u32(table, "size");
        if (!name || !size) {
            fail_at("Manually sized function is missing required value(s)", element);
        }
        // MIPS instructions are four bytes long, so a size of 0x1A would end inside one; 0x1C
        // passes.
        if (*size % 4 != 0) {
            fail_at("Function size is not divisible by 4", element);
        }
        out.push_back(FunctionSize{std::move(*name), *size});
    }
    return out;
}

// One entry that is not a string fails the whole list, whereas an empty string stays in it as an
// empty path.
std::vector<fs::path> get_data_syms_paths(const toml::array& array, const fs::path& dir) {
    std::vector<fs::path> out;
    for (const toml::node& element : array) {
        auto value = element.value_exact<std::string>();
        if (!value) {
            fail_at("Invalid type for data reference symbol file entry", element);
        }
        out.push_back(concat_if_not_empty(dir, *value));
    }
    return out;
}

// The strings of a name list; `message` (when given) fails on an element of another type,
// otherwise such elements are skipped.
std::vector<std::string> get_names(const toml::table& patches, std::string_view key, const char* message) {
    std::vector<std::string> out;
    const toml::array* array = patches.get_as<toml::array>(key);
    // An absent key and a value that is not an array both give an empty list.
    if (array == nullptr) {
        return out;
    }
    for (const toml::node& element : *array) {
        if (auto value = element.value_exact<std::string>()) {
            out.push_back(std::move(*value));
        } else if (message != nullptr) {
            fail_at(message, element);
        }
    }
    return out;
}

std::vector<std::string> get_stubbed_funcs(const toml::table& patches) {
    return get_names(patches, "stubs", "Invalid stubbed function");
}

// Passing no message means a stray element is skipped here, whereas the stubs list fails on one.
std::vector<std::string> get_ignored_funcs(const toml::table& patches) {
    return get_names(patches, "ignored", nullptr);
}

std::vector<std::string> get_renamed_funcs(const toml::table& patches) {
    return get_names(patches, "renamed", nullptr);
}

std::vector<InstructionPatch> get_instruction_patches(const toml::table& patches) {
    std::vector<InstructionPatch> out;
    const toml::array* array = patches.get_as<toml::array>("instruction");
    if (array == nullptr) {
        return out;
    }
    for (const toml::node& element : *array) {
        const toml::table& table = element_table(element, "Invalid instruction patch entry");
        auto vram = get_u32(table, "vram");
        auto func = get_string(table, "func");
        auto value = get_u32(table, "value");
        if (!vram || !func || !value) {
            fail_at("Instruction patch is missing required value(s)", element);
        }
        if (*vram % 4 != 0) {
            fail_at("Instruction patch is not word-aligned", element);
        }
        // The address is stored as a signed value with the same bits: 0x80001000 becomes
        // -2147479552, and casting it to uint32_t gives the address back.
        out.push_back(InstructionPatch{std::move(*func), static_cast<int32_t>(*vram), *value});
    }
    return out;
}

std::vector<FunctionTextHook> get_function_hooks(const toml::table& patches) {
    std::vector<FunctionTextHook> out;
    const toml::array* array = patches.get_as<toml::array>("hook");
    if (array == nullptr) {
        return out;
    }
    for (const toml::node& element : *array) {
        const toml::table& table = element_table(element, "Invalid function hook entry");
        auto func = get_string(table, "func");
        auto text = get_string(table, "text");
        if (!func || !text) {
            fail_at("Function hook is missing required value(s)", element);
        }
        auto before_vram = get_u32(table, "before_vram");
        if (before_vram && *before_vram % 4 != 0) {
            fail_at("before_vram is not word-aligned", element);
        }
        // A missing before_vram is stored as 0, so afterwards it cannot be told from an explicit
        // 0.
        out.push_back(FunctionTextHook{std::move(*func), static_cast<int32_t>(before_vram.value_or(0)),
                                       std::move(*text)});
    }
    return out;
}

} // namespace

Config::Config(const char* path) {
    toml_values::report_errors([&] {
        toml::table root = toml_values::parse_file(path);
        fs::path dir = fs::path(path).parent_path();
        // Takes the place of an absent input table so that the lookups below need no null checks.
        // Such a file still fails, at output_func_path, which is required.
        static const toml::table no_input;
        const toml::table* input_table = root.get_as<toml::table>("input");
        const toml::table& input = input_table ? *input_table : no_input;
        // The node that an error about a missing key points at: the input table, or the whole
        // document when there is none.
        const toml::node& input_node = input_table ? static_cast<const toml::node&>(*input_table) : root;

        if (const toml::node* node = input.get("entrypoint")) {
            auto value = get_u32(node);
            if (!value) {
                fail_at("Invalid entrypoint", *node);
            }
            entrypoint = *value;
            // Recorded separately so that an entrypoint of 0 differs from having none.
            has_entrypoint = true;
        }
        elf_path = get_path(input, "elf_path", dir).value_or(fs::path{});
        symbols_file_path = get_path(input, "symbols_file_path", dir).value_or(fs::path{});
        rom_file_path = get_path(input, "rom_file_path", dir).value_or(fs::path{});
        auto output = get_path(input, "output_func_path", dir);
        if (!output) {
            const toml::node* node = input.get("output_func_path");
            fail_at("Missing output_func_path in config file", node ? *node : input_node);
        }
        output_func_path = std::move(*output);
        relocatable_sections_path = get_path(input, "relocatable_sections_path", dir).value_or(fs::path{});
        uses_mips3_float_mode = get_flag(input, "uses_mips3_float_mode", false);
        bss_section_suffix = get_string(input, "bss_section_suffix").value_or(".bss");
        single_file_output = get_flag(input, "single_file_output", false);
        use_absolute_symbols = get_flag(input, "use_absolute_symbols", false);
        if (const toml::array* array = input.get_as<toml::array>("manual_funcs")) {
            manual_functions = get_manual_funcs(*array);
        }
        if (const toml::array* array = input.get_as<toml::array>("function_sizes")) {
            manual_func_sizes = get_func_sizes(*array);
        }
        output_binary_path = get_path(input, "output_binary_path", dir).value_or(fs::path{});
        unpaired_lo16_warnings = get_flag(input, "unpaired_lo16_warnings", true);
        kiln_include = get_string(input, "kiln_include").value_or("#include \"kiln.h\"");

        if (const toml::node* node = input.get("functions_per_output_file")) {
            // A value get_i32 cannot use, such as a string or 2.5, falls back to 50, but a usable
            // one below 1 is an error: 0 fails, and so does false, which counts as 0.
            functions_per_output_file = get_i32(node).value_or(50);
            if (functions_per_output_file < 1) {
                fail_at("Invalid functions_per_output_file value", *node);
            }
        }

        if (const toml::table* patches = root.get_as<toml::table>("patches")) {
            stubbed_names = get_stubbed_funcs(*patches);
            ignored_names = get_ignored_funcs(*patches);
            renamed_names = get_renamed_funcs(*patches);
            instruction_patches = get_instruction_patches(*patches);
            function_hooks = get_function_hooks(*patches);
        }

        // Has to follow the assignment of kiln_include, which would otherwise overwrite the
        // appended trace header.
        trace_mode = get_flag(input, "trace_mode", false);
        if (trace_mode) {
            kiln_include += "\n#include \"trace.h\"";
        }

        // Depends on symbols_file_path having been read above. An empty path counts as no
        // reference file, and the node looked up for the error exists because get_path found a
        // value under the same key.
        if (auto reference = get_path(input, "func_reference_syms_file", dir); reference && !reference->empty()) {
            if (!symbols_file_path.empty()) {
                fail_at("Reference symbol files can only be used in elf input mode", *input.get("func_reference_syms_file"));
            }
            func_reference_syms_file = std::move(*reference);
        }
        if (const toml::array* array = input.get_as<toml::array>("data_reference_syms_files")) {
            if (!symbols_file_path.empty()) {
                fail_at("Reference symbol files can only be used in elf input mode", *array);
            }
            // Depends on the block above having stored the function reference file.
            if (func_reference_syms_file.empty()) {
                fail_at("Data reference symbol files can only be used if a function reference symbol file is also in use",
                        *array);
            }
            data_reference_syms_files = get_data_syms_paths(*array, dir);
        }

        allow_exports = get_flag(input, "allow_exports", false);
        // The default is on exactly when a function reference file is in use; an explicit flag
        // overrides it either way.
        strict_patch_mode = get_flag(input, "strict_patch_mode", !func_reference_syms_file.empty());
        // Reached only once the checks above have passed; a failure leaves before this line, with
        // the fields assigned so far keeping their values.
        bad = false;
        return true;
    });
}

} // namespace Crucible
