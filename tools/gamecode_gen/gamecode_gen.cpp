// sv_gamecode_gen: writes the C++ source of the game's forwarders, section table, entry-point
// queries and embedded symbol context from the game's symbol context.
//
//   sv_gamecode_gen <output.cpp> [--context <file.toml>] [--patch <name>]...
//
// Every function of the context is classified by name:
//   - one of the exception handler's labels (config_ignored): nothing;
//   - ignored and reimplemented by the runtime: a record for the runtime's "<name>_kiln", size 0;
//   - ignored only: nothing;
//   - a native patch function (--patch, named with the suffix below): a record for it;
//   - anything else: a weak forwarder and a record for it.
// Names in the recompiler's renamed list and nine further C-library names carry the suffix
// "_kiln". Sections without records get no table entry but keep their index.
//
// The context must describe a sound layout; otherwise the generator names the offending record
// and writes nothing. Without --context the output holds empty tables and an empty text.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "crucible/symbol_lists.hpp"
#include "gamecode/config_ignored.hpp"

namespace {

class GenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const std::set<std::string> extra_suffixed = {
    "isalpha", "isdigit", "isspace", "toupper", "strncmp", "strncpy", "strtol", "acos", "asin",
};

struct Function {
    std::string name;
    uint32_t vram;
    uint32_t size;
};

struct Section {
    std::string name;
    uint32_t rom;
    uint32_t vram;
    uint32_t size;
    std::vector<Function> functions;
};

std::string hex(uint64_t value, int digits = 8) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

uint32_t read_u32(const toml::table& table, const char* key, const std::string& where) {
    std::optional<int64_t> value = table[key].value<int64_t>();
    if (!value || *value < 0 || *value > 0xFFFFFFFF) {
        throw GenError(where + ": missing or invalid \"" + key + "\"");
    }
    return static_cast<uint32_t>(*value);
}

bool is_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::vector<Section> read_context(const std::string& text, const std::string& path) {
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& error) {
        std::ostringstream message;
        message << path << ": " << error.description() << " at line " << error.source().begin.line;
        throw GenError(message.str());
    }
    const toml::array* sections = root["section"].as_array();
    if (sections == nullptr) {
        throw GenError(path + ": no [[section]] entries");
    }
    std::vector<Section> result;
    for (const toml::node& node : *sections) {
        const toml::table* table = node.as_table();
        const std::string where = path + ": section " + std::to_string(result.size());
        if (table == nullptr) {
            throw GenError(where + " is not a table");
        }
        Section section;
        std::optional<std::string> name = (*table)["name"].value<std::string>();
        if (!name) {
            throw GenError(where + ": missing \"name\"");
        }
        section.name = *name;
        section.rom = read_u32(*table, "rom", where);
        section.vram = read_u32(*table, "vram", where);
        section.size = read_u32(*table, "size", where);
        const toml::array* functions = (*table)["functions"].as_array();
        if (functions == nullptr) {
            throw GenError(where + " (" + section.name + "): missing \"functions\" array");
        }
        for (const toml::node& function_node : *functions) {
            const toml::table* function = function_node.as_table();
            const std::string function_where =
                where + " (" + section.name + "), function " + std::to_string(section.functions.size());
            if (function == nullptr) {
                throw GenError(function_where + " is not a table");
            }
            std::optional<std::string> function_name = (*function)["name"].value<std::string>();
            if (!function_name) {
                throw GenError(function_where + ": missing \"name\"");
            }
            section.functions.push_back({*function_name, read_u32(*function, "vram", function_where),
                                         read_u32(*function, "size", function_where)});
        }
        result.push_back(std::move(section));
    }
    return result;
}

// The layout the section table relies on: every function inside its section, word-aligned,
// a nonzero multiple of 4 long, no two overlapping, names and addresses unique.
void check_layout(const std::vector<Section>& sections) {
    std::set<std::string> names;
    std::map<uint32_t, std::string> by_address; // start -> name, across all sections
    std::map<uint32_t, std::pair<uint32_t, std::string>> extents;
    for (const Section& section : sections) {
        for (const Function& function : section.functions) {
            const std::string what = "function " + function.name + " at " + hex(function.vram) + " in " + section.name;
            if (!is_identifier(function.name)) {
                throw GenError(what + ": the name is not an identifier");
            }
            if (function.size == 0 || function.size % 4 != 0) {
                throw GenError(what + ": size " + hex(function.size, 1) + " is not a positive multiple of 4");
            }
            if (function.vram % 4 != 0) {
                throw GenError(what + ": the address is not a multiple of 4");
            }
            if (function.vram < section.vram ||
                uint64_t{function.vram} + function.size > uint64_t{section.vram} + section.size) {
                throw GenError(what + ": lies outside its section");
            }
            if (!names.insert(function.name).second) {
                throw GenError(what + ": the name is repeated");
            }
            if (!by_address.emplace(function.vram, function.name).second) {
                throw GenError(what + ": the address is repeated (" + by_address[function.vram] + ")");
            }
            extents[function.vram] = {function.vram + function.size, function.name};
        }
    }
    uint64_t previous_end = 0;
    std::string previous;
    for (const auto& [start, extent] : extents) {
        if (start < previous_end) {
            throw GenError("function " + extent.second + " at " + hex(start) + " overlaps " + previous);
        }
        previous_end = extent.first;
        previous = extent.second;
    }
}

std::string suffixed(const std::string& name) {
    if (Crucible::renamed_funcs.contains(name) || extra_suffixed.contains(name)) {
        return name + "_kiln";
    }
    return name;
}

bool is_config_ignored(const std::string& name) {
    return std::find(gamecode::config_ignored.begin(), gamecode::config_ignored.end(), name) !=
           gamecode::config_ignored.end();
}

std::string array_name(size_t index, const std::string& section_name) {
    std::string clean;
    for (char c : section_name) {
        clean += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    while (!clean.empty() && clean.front() == '_') {
        clean.erase(clean.begin());
    }
    return "section_" + std::to_string(index) + "_" + clean + "_funcs";
}

std::string generate(const std::vector<Section>& sections, const std::string& text,
                     const std::set<std::string>& patches) {
    std::ostringstream out;
    std::ostringstream declarations;
    std::ostringstream forwarders;
    std::ostringstream records;
    std::ostringstream table;
    size_t table_size = 0;
    uint64_t entry_point = 0;

    for (size_t index = 0; index < sections.size(); index++) {
        const Section& section = sections[index];
        std::ostringstream entries;
        size_t count = 0;
        for (const Function& function : section.functions) {
            if (function.name == "kiln_entrypoint") {
                entry_point = function.vram;
            }
            const std::string offset = hex(function.vram - section.vram);
            if (is_config_ignored(function.name)) {
                continue;
            }
            if (Crucible::ignored_funcs.contains(function.name)) {
                if (Crucible::reimplemented_funcs.contains(function.name)) {
                    const std::string runtime = function.name + "_kiln";
                    declarations << "void " << runtime << "(uint8_t* rdram, kiln_context* ctx);\n";
                    entries << "    {" << runtime << ", " << offset << ", 0},\n";
                    count++;
                }
                continue;
            }
            const std::string name = suffixed(function.name);
            if (patches.contains(name)) {
                declarations << "void " << name << "(uint8_t* rdram, kiln_context* ctx);\n";
            } else {
                forwarders << "__attribute__((weak)) void " << name << "(uint8_t* rdram, kiln_context* ctx) {\n"
                           << "    live_call(" << hex(function.vram) << ", rdram, ctx);\n}\n";
            }
            entries << "    {" << name << ", " << offset << ", " << hex(function.size, 1) << "},\n";
            count++;
        }
        if (count == 0) {
            continue;
        }
        const std::string array = array_name(index, section.name);
        records << "FuncEntry " << array << "[] = {\n" << entries.str() << "};\n\n";
        table << "    {" << hex(section.rom) << ", " << hex(section.vram) << ", " << hex(section.size, 1) << ", "
              << array << ", " << count << ", nullptr, 0, " << index << "},\n";
        table_size++;
    }

    out << "// Generated by sv_gamecode_gen from the game's symbol context. Do not edit.\n"
        << "#include <cstddef>\n#include <cstdint>\n\n"
        << "#include \"gamecode/dispatch.hpp\"\n#include \"gamecode/game_tables.hpp\"\n"
        << "#include \"gamecode/live_build.hpp\"\n\n";
    out << "extern \"C\" {\n\n" << declarations.str() << "\n" << forwarders.str() << "\n} // extern \"C\"\n\n";
    out << records.str();
    if (table_size == 0) {
        out << "SectionTableEntry section_table[1] = {};\n";
    } else {
        out << "SectionTableEntry section_table[] = {\n" << table.str() << "};\n";
    }
    out << "const size_t section_table_size = " << table_size << ";\n"
        << "const size_t game_section_count = " << sections.size() << ";\n"
        << "uint32_t overlay_sections_by_index[] = {0xFFFFFFFF};\n"
        << "const size_t overlay_sections_by_index_size = 1;\n\n"
        << "uint64_t get_entrypoint_address() {\n    return "
        << hex(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(entry_point))), 16) << "ull;\n}\n\n"
        << "const char* get_rom_name() {\n    return \".z64\";\n}\n\n";

    out << "extern \"C\" const size_t sv_dump_toml_size = " << text.size() << ";\n"
        << "extern \"C\" const unsigned char sv_dump_toml[" << std::max<size_t>(text.size(), 1) << "] = {";
    for (size_t i = 0; i < text.size(); i++) {
        if (i % 20 == 0) {
            out << "\n   ";
        }
        out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(text[i])) << ',';
    }
    out << (text.empty() ? "0" : "") << "\n};\n";
    return out.str();
}

void write_through_temporary(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::path temporary = path;
    temporary += ".temp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << contents;
        out.flush();
        if (!out) {
            throw GenError("cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output.cpp> [--context <file.toml>] [--patch <name>]...\n", argv[0]);
        return 2;
    }
    std::filesystem::path output = argv[1];
    std::string context_path;
    std::set<std::string> patches;
    for (int i = 2; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--context" && i + 1 < argc) {
            context_path = argv[++i];
        } else if (option == "--patch" && i + 1 < argc) {
            patches.insert(argv[++i]);
        } else {
            std::fprintf(stderr, "sv_gamecode_gen: unknown argument %s\n", option.c_str());
            return 2;
        }
    }
    try {
        std::string text;
        std::vector<Section> sections;
        if (!context_path.empty()) {
            std::ifstream in(context_path, std::ios::binary);
            if (!in) {
                throw GenError("cannot read " + context_path);
            }
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            sections = read_context(text, context_path);
            check_layout(sections);
        }
        write_through_temporary(output, generate(sections, text, patches));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sv_gamecode_gen: %s\n", error.what());
        return 1;
    }
    return 0;
}
