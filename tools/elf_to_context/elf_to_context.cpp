// sv_elf_to_context: writes the symbol context of a big-endian 32-bit MIPS ELF file, i.e. its
// loaded sections and the functions inside them, as the TOML text the recompiler reads.
//
//   sv_elf_to_context <input.elf> <output.toml> [--rom-offset <bytes>]
//
// Sections are the allocated sections with file contents, in section-header order. A section's
// `rom` is its offset in the flat image that `objcopy -O binary` makes of the same file (ordered
// by load address), plus the ROM offset given (0 by default). Functions are the symbols of type
// FUNC with a nonzero size, listed in address order under the section that holds them.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint16_t EM_MIPS = 8;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHF_ALLOC = 0x2;
constexpr uint32_t PT_LOAD = 1;
constexpr uint8_t STT_FUNC = 2;
// Section indexes from here up are reserved values, such as the one for absolute symbols, and name
// no ordinary section.
constexpr uint32_t SHN_LORESERVE = 0xFF00;

struct Section {
    std::string name;
    uint32_t index = 0;
    uint32_t vram = 0;
    uint32_t load_address = 0;
    uint32_t size = 0;
};

struct Function {
    std::string name;
    uint32_t vram = 0;
    uint32_t size = 0;
};

struct SymbolContext {
    std::vector<Section> sections;
    std::vector<std::vector<Function>> functions; // parallel to sections
};

class ElfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds-checked big-endian reads from the file's bytes.
class ElfBytes {
public:
    explicit ElfBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    size_t size() const { return bytes_.size(); }

    void require(uint64_t offset, uint64_t length, const char* what) const {
        // Subtracting instead of adding the two means no sum can overflow, and the first test
        // keeps the subtraction from going below 0. In a file of 100 bytes, offset 96 takes length
        // 4 but not 5.
        if (offset > bytes_.size() || length > bytes_.size() - offset) {
            throw ElfError(std::string(what) + " lies outside the file");
        }
    }
    uint8_t u8(uint64_t offset) const {
        require(offset, 1, "a header field");
        return bytes_[offset];
    }
    uint16_t u16(uint64_t offset) const {
        require(offset, 2, "a header field");
        return static_cast<uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
    }
    uint32_t u32(uint64_t offset) const {
        require(offset, 4, "a header field");
        // Each byte is widened first, since shifting one of 0x80 or more by 24 as an int would
        // reach the sign bit.
        return uint32_t{bytes_[offset]} << 24 | uint32_t{bytes_[offset + 1]} << 16 |
               uint32_t{bytes_[offset + 2]} << 8 | uint32_t{bytes_[offset + 3]};
    }
    // A NUL-terminated string at `offset` inside the table [table, table + table_size).
    std::string string(uint64_t table, uint32_t table_size, uint32_t offset) const {
        require(table, table_size, "a string table");
        if (offset >= table_size) {
            throw ElfError("a name lies outside its string table");
        }
        auto begin = bytes_.begin() + static_cast<ptrdiff_t>(table + offset);
        auto end = bytes_.begin() + static_cast<ptrdiff_t>(table + table_size);
        // The search stops at the table's end, so an unterminated last name can't draw in the
        // bytes that follow the table.
        auto nul = std::find(begin, end, uint8_t{0});
        if (nul == end) {
            throw ElfError("a name in a string table is not terminated");
        }
        return std::string(begin, nul);
    }

private:
    std::vector<uint8_t> bytes_;
};

struct SectionHeader {
    uint32_t name, type, flags, addr, offset, size, link, entsize;
};

struct ProgramHeader {
    uint32_t type, offset, vaddr, paddr, filesz;
};

// Reads the program and section headers, picks the sections to list, then walks the symbol tables
// and files each function under its section. Sections have to come first because a symbol names
// its section by ELF index, which context_index turns into a place in the result. A failed check
// throws ElfError, so no partial context is returned.
SymbolContext read_symbol_context(const ElfBytes& elf) {
    // 52 bytes is the length of a 32-bit ELF header, so the fixed offsets read below lie inside
    // the file once this has passed.
    if (elf.size() < 52 || elf.u32(0) != 0x7F454C46) {
        throw ElfError("not an ELF file");
    }
    // Byte 4 is the class and byte 5 the byte order. They are tested before the fields after them,
    // which are read as 32-bit big-endian layout.
    if (elf.u8(4) != 1 || elf.u8(5) != 2) {
        throw ElfError("not a 32-bit big-endian ELF file");
    }
    if (elf.u16(18) != EM_MIPS) {
        throw ElfError("not a MIPS ELF file");
    }
    const uint32_t phoff = elf.u32(28);
    const uint32_t shoff = elf.u32(32);
    const uint16_t phentsize = elf.u16(42);
    const uint16_t phnum = elf.u16(44);
    const uint16_t shentsize = elf.u16(46);
    const uint16_t shnum = elf.u16(48);
    const uint16_t shstrndx = elf.u16(50);
    // Larger entries are accepted because the loops step by the stated size; a file without
    // program headers may give 0 for theirs.
    if ((phnum != 0 && phentsize < 32) || shentsize < 40) {
        throw ElfError("unexpected header entry sizes");
    }
    // This also turns away a section count of 0, so headers[shstrndx] exists below.
    if (shstrndx >= shnum) {
        throw ElfError("no section name table");
    }

    std::vector<ProgramHeader> segments;
    for (uint32_t i = 0; i < phnum; i++) {
        const uint64_t at = phoff + uint64_t{i} * phentsize;
        elf.require(at, 32, "a program header");
        segments.push_back({elf.u32(at), elf.u32(at + 4), elf.u32(at + 8), elf.u32(at + 12), elf.u32(at + 16)});
    }
    std::vector<SectionHeader> headers;
    for (uint32_t i = 0; i < shnum; i++) {
        const uint64_t at = shoff + uint64_t{i} * shentsize;
        elf.require(at, 40, "a section header");
        headers.push_back({elf.u32(at), elf.u32(at + 4), elf.u32(at + 8), elf.u32(at + 12), elf.u32(at + 16),
                           elf.u32(at + 20), elf.u32(at + 24), elf.u32(at + 36)});
    }
    const SectionHeader& names = headers[shstrndx];

    // The load address of a section is that of its bytes in the loadable segment holding them.
    auto load_address = [&](const SectionHeader& header) {
        for (const ProgramHeader& segment : segments) {
            // The whole section has to lie in the segment's file bytes. For a segment at offset
            // 0x1000 with paddr 0x400, a section at offset 0x1200 loads at 0x600; one that no
            // loadable segment holds falls back to its own address.
            if (segment.type == PT_LOAD && header.offset >= segment.offset &&
                uint64_t{header.offset} + header.size <= uint64_t{segment.offset} + segment.filesz) {
                return segment.paddr + (header.offset - segment.offset);
            }
        }
        return header.addr;
    };

    SymbolContext context;
    // Maps an ELF section index to its place in the context; -1 marks a section that isn't listed,
    // whose functions are skipped too.
    std::vector<int> context_index(shnum, -1);
    for (uint32_t i = 0; i < shnum; i++) {
        const SectionHeader& header = headers[i];
        if ((header.flags & SHF_ALLOC) == 0 || header.type == SHT_NOBITS || header.size == 0) {
            continue;
        }
        elf.require(header.offset, header.size, "a section's contents");
        context_index[i] = static_cast<int>(context.sections.size());
        context.sections.push_back({elf.string(names.offset, names.size, header.name), i, header.addr,
                                    load_address(header), header.size});
    }
    context.functions.resize(context.sections.size());

    std::set<std::string> seen_names;
    for (const SectionHeader& table : headers) {
        if (table.type != SHT_SYMTAB) {
            continue;
        }
        // The minimum size also guarantees that the loop below moves forward, as a stride of 0
        // would repeat the first symbol forever.
        if (table.entsize < 16 || table.link >= shnum) {
            throw ElfError("malformed symbol table");
        }
        const SectionHeader& strings = headers[table.link];
        for (uint32_t at = 0; at + 16 <= table.size; at += table.entsize) {
            const uint64_t symbol = uint64_t{table.offset} + at;
            elf.require(symbol, 16, "a symbol");
            const uint32_t value = elf.u32(symbol + 4);
            const uint32_t size = elf.u32(symbol + 8);
            // The low four bits hold the type and the high ones the binding: 0x12 is a global
            // function.
            const uint8_t type = elf.u8(symbol + 12) & 0xF;
            const uint16_t shndx = elf.u16(symbol + 14);
            // The range tests have to come before the lookup in context_index, which has shnum
            // entries.
            if (type != STT_FUNC || size == 0 || shndx >= SHN_LORESERVE || shndx >= shnum ||
                context_index[shndx] < 0) {
                continue;
            }
            std::string name = elf.string(strings.offset, strings.size, elf.u32(symbol));
            const Section& section = context.sections[context_index[shndx]];
            // A function may end exactly where its section does. In a section at 0x80000400 of
            // size 0x100, one at 0x800004F0 may have size 0x10 but not 0x14.
            if (value < section.vram || uint64_t{value} + size > uint64_t{section.vram} + section.size) {
                throw ElfError("function " + name + " does not lie inside section " + section.name);
            }
            // Names must be unique across all listed sections and symbol tables, so two local
            // functions of the same name also stop the conversion.
            if (!seen_names.insert(name).second) {
                throw ElfError("function name " + name + " occurs twice");
            }
            context.functions[context_index[shndx]].push_back({std::move(name), value, size});
        }
    }
    for (auto& functions : context.functions) {
        // A stable sort keeps functions that share an address in symbol-table order.
        std::stable_sort(functions.begin(), functions.end(),
                         [](const Function& a, const Function& b) { return a.vram < b.vram; });
    }
    return context;
}

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

// A TOML basic string. TOML text is UTF-8, which symbol names need not be: bytes from 0x80 up
// are written as the characters of the same number (read as Latin-1).
std::string toml_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string format_symbol_context(const SymbolContext& context, uint32_t rom_offset) {
    // Starting from the maximum, the loop finds the lowest load address, which becomes the start
    // of the image. Load addresses 0x400 and 0x500 with a ROM offset of 0x1000 give rom 0x1000 and
    // 0x1100.
    uint32_t image_start = UINT32_MAX;
    for (const Section& section : context.sections) {
        image_start = std::min(image_start, section.load_address);
    }
    std::ostringstream out;
    out << "# Autogenerated from an ELF via Crucible\n";
    for (size_t i = 0; i < context.sections.size(); i++) {
        const Section& section = context.sections[i];
        out << "[[section]]\n"
            << "name = " << toml_string(section.name) << "\n"
            << "rom = " << hex8(section.load_address - image_start + rom_offset) << "\n"
            << "vram = " << hex8(section.vram) << "\n"
            << "size = " << hex(section.size) << "\n"
            << "\n"
            << "functions = [\n";
        for (const Function& function : context.functions[i]) {
            out << "    { name = " << toml_string(function.name) << ", vram = " << hex8(function.vram)
                << ", size = " << hex(function.size) << " },\n";
        }
        out << "]\n\n";
    }
    return out.str();
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    // The text goes to a neighbouring file that is renamed into place once complete, so a failed
    // write leaves an earlier output as it was.
    std::filesystem::path temporary = path;
    temporary += ".temp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed open or write also shows here, since the stream keeps its error state. The
        // inner block closes the file before the rename.
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, path);
}

// Base 0 accepts 4096 and 0x1000 alike, and reads a leading 0 as octal, so 010 is 8.
std::optional<uint32_t> parse_u32(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    // errno catches values beyond 64 bits, and end catches empty text or trailing characters. The
    // minus sign needs its own test because strtoull accepts it and wraps the value.
    if (errno != 0 || end == text || *end != '\0' || value > UINT32_MAX || text[0] == '-') {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

int usage() {
    std::fprintf(stderr, "usage: sv_elf_to_context <input.elf> <output.toml> [--rom-offset <bytes>]\n");
    // 2 marks a wrong command line, apart from the 1 for a failed conversion.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        return usage();
    }
    uint32_t rom_offset = 0;
    if (argc == 5) {
        const auto parsed = parse_u32(argv[4]);
        if (std::string_view(argv[3]) != "--rom-offset" || !parsed) {
            return usage();
        }
        rom_offset = *parsed;
    }
    const std::filesystem::path input = argv[1];
    const std::filesystem::path output = argv[2];
    try {
        const SymbolContext context = read_symbol_context(ElfBytes(read_file(input)));
        // The input has been read and checked, and the text is formatted, before write_file runs,
        // so a rejected ELF file leaves the output path untouched.
        write_file(output, format_symbol_context(context, rom_offset));
    } catch (const ElfError& error) {
        // ElfError derives from std::exception, so its handler has to stand before the general one
        // to add the input's path.
        std::fprintf(stderr, "sv_elf_to_context: %s: %s\n", input.c_str(), error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sv_elf_to_context: %s\n", error.what());
        return 1;
    }
    return 0;
}
