// sv_patch_image_gen: the two build steps of the patch image.
//
//   sv_patch_image_gen script <template.ld> <context.toml> <output.ld>
//       The template followed by one symbol assignment per function of the game's symbol
//       context ("PROVIDE(name = 0x80001234);"), so that the image's calls to game functions are
//       linked to the game's addresses, while the image's own functions keep theirs.
//   sv_patch_image_gen embed <image.bin> <context.toml> <output.cpp>
//       The image as the byte array vx_patches_bin (exactly 11,204 bytes: a shorter flat image
//       is padded with zeros, a longer one is refused) and the relocation records of its two
//       code sections: one R_MIPS_26 record per `jal` whose target lies in a section of the
//       game, or in the manual patch symbol range 0x8F000000-0x8FFFFFFF (target section 0xFFFE,
//       the absolute address as the target offset). Calls between functions of the image get no
//       record: the image is only ever loaded at its own address.
//
// Failures print one line naming the file and exit with status 1.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml++/toml.h>

namespace {

constexpr uint32_t image_address = 0x80801000;
constexpr size_t image_size = 11204;
struct CodeSection {
    uint32_t offset;
    uint32_t size;
    const char* relocs_name;
};
constexpr CodeSection code_sections[] = {
    {0x0, 0x410, "section_1_text_relocs"},
    {0x410, 0x25F8, "section_2_kiln_patch_relocs"},
};

struct GameSection {
    uint32_t vram;
    uint32_t size;
    uint16_t index;
};
struct GameFunction {
    std::string name;
    uint32_t vram;
};

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t read_u32(const toml::table& table, const char* key, const std::string& path) {
    std::optional<int64_t> value = table[key].value<int64_t>();
    if (!value || *value < 0 || *value > 0xFFFFFFFF) {
        throw std::runtime_error(path + ": missing or invalid " + key);
    }
    return static_cast<uint32_t>(*value);
}

void read_context(const std::string& path, std::vector<GameSection>& sections, std::vector<GameFunction>& functions) {
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        throw std::runtime_error(path + ": " + std::string(error.description()));
    }
    const toml::array* list = root["section"].as_array();
    if (list == nullptr) {
        throw std::runtime_error(path + ": no sections");
    }
    uint16_t index = 0;
    for (const toml::node& node : *list) {
        const toml::table* section = node.as_table();
        if (section == nullptr) {
            throw std::runtime_error(path + ": a section is not a table");
        }
        sections.push_back({read_u32(*section, "vram", path), read_u32(*section, "size", path), index++});
        if (const toml::array* funcs = (*section)["functions"].as_array()) {
            for (const toml::node& func : *funcs) {
                const toml::table* table = func.as_table();
                std::optional<std::string> name = table ? (*table)["name"].value<std::string>() : std::nullopt;
                if (!name) {
                    throw std::runtime_error(path + ": a function without a name");
                }
                functions.push_back({*name, read_u32(*table, "vram", path)});
            }
        }
    }
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void write_script(const std::string& template_path, const std::string& context_path, const std::string& out_path) {
    std::vector<uint8_t> text = read_bytes(template_path);
    std::vector<GameSection> sections;
    std::vector<GameFunction> functions;
    read_context(context_path, sections, functions);
    std::ostringstream out;
    out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
    out << "\n/* The game's functions, from " << context_path << " */\n";
    char line[32];
    for (const GameFunction& function : functions) {
        std::snprintf(line, sizeof line, " = 0x%08X);\n", function.vram);
        out << "PROVIDE(" << function.name << line;
    }
    write_file(out_path, out.str());
}

void write_embedding(const std::string& image_path, const std::string& context_path, const std::string& out_path) {
    std::vector<uint8_t> image = read_bytes(image_path);
    if (image.size() > image_size) {
        throw std::runtime_error(image_path + ": " + std::to_string(image.size()) + " bytes, more than " +
                                 std::to_string(image_size));
    }
    image.resize(image_size, 0);
    std::vector<GameSection> sections;
    std::vector<GameFunction> functions;
    read_context(context_path, sections, functions);

    std::ostringstream out;
    out << "// Generated by sv_patch_image_gen from " << image_path << ": do not edit.\n"
        << "#include <cstddef>\n#include <cstdint>\n\n#include <kiln/sections.hpp>\n\n";
    out << "extern const char vx_patches_bin[" << image_size << "];\n";
    out << "alignas(8) const char vx_patches_bin[" << image_size << "] = {";
    char text[96];
    for (size_t i = 0; i < image.size(); i++) {
        std::snprintf(text, sizeof text, "%s%d,", i % 24 == 0 ? "\n    " : "", static_cast<int8_t>(image[i]));
        out << text;
    }
    out << "\n};\n";
    for (const CodeSection& code : code_sections) {
        size_t count = 0;
        std::ostringstream records;
        for (uint32_t offset = 0; offset < code.size; offset += 4) {
            const uint8_t* p = &image[code.offset + offset];
            uint32_t word = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
            if ((word >> 26) != 3) {
                continue;
            }
            uint32_t site = image_address + code.offset + offset;
            uint32_t target = ((site + 4) & 0xF0000000) | ((word & 0x03FFFFFF) << 2);
            if (target >= image_address && target < image_address + image_size) {
                continue;
            }
            uint32_t target_offset = 0;
            uint32_t section = 0;
            if ((target >> 24) == 0x8F) {
                section = 0xFFFE;
                target_offset = target;
            } else {
                const GameSection* found = nullptr;
                for (const GameSection& s : sections) {
                    if (target - s.vram < s.size) {
                        found = &s;
                        break;
                    }
                }
                if (found == nullptr) {
                    std::snprintf(text, sizeof text, "%s: jal at 0x%08X to 0x%08X, outside every section",
                                  image_path.c_str(), site, target);
                    throw std::runtime_error(text);
                }
                section = found->index;
                target_offset = target - found->vram;
            }
            std::snprintf(text, sizeof text, "    {0x%X, 0x%X, 0x%X, 4},\n", offset, target_offset, section);
            records << text;
            count++;
        }
        // An array of at least one element, so that an image without calls still compiles.
        out << "\nextern RelocEntry " << code.relocs_name << "[];\n"
            << "extern const size_t " << code.relocs_name << "_count;\n"
            << "RelocEntry " << code.relocs_name << "[" << (count == 0 ? 1 : count) << "] = {\n"
            << records.str() << "};\n"
            << "const size_t " << code.relocs_name << "_count = " << count << ";\n";
    }
    write_file(out_path, out.str());
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "script" && argc == 5) {
            write_script(argv[2], argv[3], argv[4]);
        } else if (mode == "embed" && argc == 5) {
            write_embedding(argv[2], argv[3], argv[4]);
        } else {
            std::fprintf(stderr, "usage: sv_patch_image_gen script <template.ld> <context.toml> <output.ld>\n"
                                 "       sv_patch_image_gen embed <image.bin> <context.toml> <output.cpp>\n");
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sv_patch_image_gen: %s\n", error.what());
        return 1;
    }
    return 0;
}
