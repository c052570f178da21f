// sv_mod_fixture: builds the symbol file ("mod_syms.bin") and the code file ("mod_binary.bin") of
// a code mod from a big-endian MIPS object file (compiled with -c) and a description.
//
//   sv_mod_fixture <mod.o> <game.toml> <game.bin> <rom offset> <description> <mod_syms.bin> <mod_binary.bin>
//
// The object's .text, .rodata and .data sections are laid out one after the other as the mod's
// only section, linked at 0x80000000, with .bss after them as the section's bss. References
// inside the mod are resolved here; R_MIPS_32 words and HI16/LO16 pairs also become relocations
// of the section, so that the loader and the translator can move them. Undefined names are:
//   - a function of the game (from its symbol context): a call into the game (R_MIPS_26 only);
//   - an event the description declares: raising that event (R_MIPS_26 only);
//   - anything else: an import, from the dependency the description names ("*" by default).
//
// Description lines ("#" starts a comment):
//   replace <function> <game function> [force]
//   hook <function> <game function> entry|return
//   export <function>
//   event <name>
//   callback <function> <dependency> <event>
//   import <symbol> <dependency> [<name>]    the import's name defaults to the symbol's
//   dependency <mod id>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "crucible/context.hpp"
#include "crucible/mod_symbols.hpp"

namespace {

// Works as one sequence in `run`: the object is parsed into `Elf`, its wanted sections are copied
// into one image, and relocations are patched in that image before function words are copied out
// of it. The description is walked twice, first for events, import sources and dependencies, which
// relocation lookups need, then for lines that name mod functions, which need the finished
// function table. Object section offsets become mod offsets through the `placed` map. Errors are
// thrown, and `main` turns them into a message and exit code 1.
constexpr uint32_t mod_base = 0x80000000;
constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_REL = 9;
constexpr uint32_t SHF_ALLOC = 0x2;
constexpr uint16_t SHN_UNDEF = 0;
constexpr uint8_t STT_FUNC = 2;
constexpr uint32_t R_MIPS_32 = 2;
constexpr uint32_t R_MIPS_26 = 4;
constexpr uint32_t R_MIPS_HI16 = 5;
constexpr uint32_t R_MIPS_LO16 = 6;

// Being `[[noreturn]]` lets callers such as the `function_index` lambda use it on a failing path
// without returning a value there.
[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        fail("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Writes beside the target under a ".tmp" name and then renames over it. The inner block ends the
// stream's life, so the file is flushed and closed before the rename.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!stream) {
            fail("cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, path);
}

// Base 0 accepts decimal, 0x-prefixed hex and octal with a leading 0. Comparing `used` with the
// length rejects trailing text such as "4096k"; text with no digits at all makes `stoul` throw by
// itself.
uint32_t number(const std::string& text) {
    size_t used = 0;
    unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > 0xFFFFFFFFul) {
        fail("not a 32-bit number: " + text);
    }
    return static_cast<uint32_t>(value);
}

// Owns the object's bytes and decodes them on demand. The readers go through `need`, so an offset
// past the end becomes an error instead of a stray read; a bad section index throws from `at`.
class Elf {
public:
    explicit Elf(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        // 52 is the length of a 32-bit ELF header; byte 4 holds the class (1 is 32-bit) and byte 5
        // the byte order (2 is big-endian). The literal is split because E is a hex digit and
        // would otherwise be taken into the \x7f escape.
        if (bytes_.size() < 52 || std::memcmp(bytes_.data(), "\x7f" "ELF", 4) != 0 || bytes_[4] != 1 || bytes_[5] != 2) {
            fail("not a big-endian 32-bit ELF file");
        }
        // File type 1 is a relocatable object. The layout code depends on this, as symbol values
        // and relocation offsets are then relative to their section.
        if (u16(16) != 1) {
            fail("not a relocatable object (compile with -c)");
        }
        uint32_t shoff = u32(0x20);
        uint16_t shnum = u16(0x30);
        for (uint16_t i = 0; i < shnum; i++) {
            uint32_t at = shoff + i * 40u;
            // The word at +12, the section's address, is skipped: the address used here comes from
            // the layout in `run`.
            sections.push_back({u32(at), u32(at + 4), u32(at + 8), u32(at + 16), u32(at + 20), u32(at + 24),
                                u32(at + 28), u32(at + 32)});
        }
        shstrndx = u16(0x32);
    }

    // `link` and `info` depend on the type: for a symbol table `link` is the index of its string
    // table, and for a relocation section `info` is the index of the section it patches.
    struct SectionHeader {
        uint32_t name, type, flags, offset, size, link, info, align;
    };

    uint16_t u16(uint64_t at) const {
        need(at, 2);
        return static_cast<uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
    }
    uint32_t u32(uint64_t at) const {
        need(at, 4);
        // The bytes are widened to unsigned first; a plain byte would promote to signed int, and
        // shifting 0x80 or more by 24 would reach the sign bit.
        return uint32_t{bytes_[at]} << 24 | uint32_t{bytes_[at + 1]} << 16 | uint32_t{bytes_[at + 2]} << 8 | bytes_[at + 3];
    }
    // `offset` counts from the start of the string section. The scan checks one byte at a time, so
    // a string without a terminator fails at the end of the file.
    std::string string(uint32_t table, uint32_t offset) const {
        uint64_t at = uint64_t{sections.at(table).offset} + offset;
        std::string text;
        while (true) {
            need(at, 1);
            if (bytes_[at] == 0) {
                return text;
            }
            text += static_cast<char>(bytes_[at++]);
        }
    }
    std::string section_name(size_t index) const { return string(shstrndx, sections.at(index).name); }
    // The pointer refers to `bytes_` and is valid while this object lives unchanged.
    const uint8_t* data(uint64_t at, uint64_t size) const {
        need(at, size);
        return bytes_.data() + at;
    }

    std::vector<SectionHeader> sections;
    uint16_t shstrndx = 0;

private:
    void need(uint64_t at, uint64_t size) const {
        // Written as a subtraction so that a huge `size` cannot overflow a sum; the first test
        // keeps the subtraction from wrapping.
        if (at > bytes_.size() || size > bytes_.size() - at) {
            fail("the object file is cut short");
        }
    }
    std::vector<uint8_t> bytes_;
};

// `value` is an offset within the object section numbered `section`, not an address; adding that
// section's `placed` entry gives the offset in the mod.
struct Symbol {
    std::string name;
    uint32_t value;
    uint32_t size;
    uint8_t type;
    uint16_t section;
};

uint32_t load_be(const std::vector<uint8_t>& bytes, uint32_t at) {
    return uint32_t{bytes.at(at)} << 24 | uint32_t{bytes.at(at + 1)} << 16 | uint32_t{bytes.at(at + 2)} << 8 |
           bytes.at(at + 3);
}

// Stores the high byte first: 0x80001234 becomes 80 00 12 34. `at` throws when the word would run
// past the end.
void store_be(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// Splits each line into words at whitespace. Lines left blank once the comment is cut are dropped,
// so users may read `fields[0]` without a check; the kinds and word counts are checked in `run`.
struct Description {
    std::vector<std::vector<std::string>> lines;

    explicit Description(const std::filesystem::path& path) {
        std::ifstream stream(path);
        if (!stream) {
            fail("cannot read " + path.string());
        }
        std::string line;
        while (std::getline(stream, line)) {
            // Without a '#', `find` gives npos and the whole line is kept.
            line = line.substr(0, line.find('#'));
            std::istringstream words(line);
            std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
            if (!fields.empty()) {
                lines.push_back(std::move(fields));
            }
        }
    }
};

int run(int argc, char** argv) {
    // Seven arguments plus the program name. Wrong usage returns 2, apart from the 1 that `main`
    // returns for failures.
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: sv_mod_fixture <mod.o> <game.toml> <game.bin> <rom offset> <description> "
                     "<mod_syms.bin> <mod_binary.bin>\n");
        return 2;
    }
    Elf elf(read_file(argv[1]));

    // The game's functions by name, as calls into the game resolve them.
    std::vector<uint8_t> game_image(number(argv[4]), 0);
    std::vector<uint8_t> game_bin = read_file(argv[3]);
    // The zero bytes in front shift the binary up by the rom offset: with 0x1000, the first byte
    // of the game file sits at index 0x1000.
    game_image.insert(game_image.end(), game_bin.begin(), game_bin.end());
    Crucible::Context game;
    if (!Crucible::Context::from_symbol_file(argv[2], std::move(game_image), game, false)) {
        fail(std::string("cannot read the game's symbol context ") + argv[2]);
    }

    Crucible::Context mod;
    mod.import_reference_context(game);
    Description description(argv[5]);

    // Layout: the contents, then the bss.
    std::map<size_t, uint32_t> placed; // object section index -> offset in the mod section
    std::vector<uint8_t> binary;
    uint32_t bss_size = 0;
    std::vector<size_t> bss_sections;
    for (size_t i = 0; i < elf.sections.size(); i++) {
        const Elf::SectionHeader& header = elf.sections[i];
        std::string name = elf.section_name(i);
        // Prefixes also catch per-function and per-type sections such as .text.foo or
        // .rodata.str1.4.
        bool wanted = name.starts_with(".text") || name.starts_with(".rodata") || name.starts_with(".data") ||
                      name.starts_with(".bss") || name == ".sdata" || name == ".sbss";
        if ((header.flags & SHF_ALLOC) == 0 || !wanted) {
            continue;
        }
        // At least word alignment; this also keeps an alignment of 0 from becoming a division by
        // zero below.
        uint32_t align = std::max<uint32_t>(header.align, 4);
        if (header.type == SHT_NOBITS) {
            // Deferred, because bss must follow all contents and their total size is not known
            // yet.
            bss_sections.push_back(i);
            continue;
        }
        if (header.type != SHT_PROGBITS) {
            continue;
        }
        // Pads up to the alignment before recording the offset: at size 10 with alignment 8, (10 +
        // 7) / 8 * 8 gives 16.
        binary.resize((binary.size() + align - 1) / align * align, 0);
        placed[i] = static_cast<uint32_t>(binary.size());
        const uint8_t* contents = elf.data(header.offset, header.size);
        binary.insert(binary.end(), contents, contents + header.size);
    }
    // Rounds the contents up to 16 bytes, for instance 0x25 to 0x30. The bss offsets start from
    // this size, so nothing may be appended to `binary` afterwards.
    binary.resize((binary.size() + 15) & ~size_t{15}, 0);
    uint32_t contents_size = static_cast<uint32_t>(binary.size());
    for (size_t i : bss_sections) {
        uint32_t align = std::max<uint32_t>(elf.sections[i].align, 4);
        // Aligns the offset in the mod, not within the bss. With contents of 0x30 and a 32-aligned
        // section of 8 bytes, `at` is 0x40 and `bss_size` becomes 0x18, which includes the gap.
        uint32_t at = (contents_size + bss_size + align - 1) / align * align;
        placed[i] = at;
        bss_size = at + elf.sections[i].size - contents_size;
    }

    // Symbols.
    std::vector<Symbol> symbols;
    uint32_t strtab = 0;
    for (size_t i = 0; i < elf.sections.size(); i++) {
        const Elf::SectionHeader& header = elf.sections[i];
        if (header.type != SHT_SYMTAB) {
            continue;
        }
        strtab = header.link;
        // Entries are 16 bytes. All are kept, even the empty first one, so that a position in
        // `symbols` equals the symbol index used by relocations.
        for (uint32_t at = header.offset; at + 16 <= header.offset + header.size; at += 16) {
            symbols.push_back({elf.string(strtab, elf.u32(at)), elf.u32(at + 4), elf.u32(at + 8),
                               static_cast<uint8_t>(elf.data(at + 12, 1)[0] & 0xF), elf.u16(at + 14)});
        }
    }

    // A position here is the event's index in raised-event relocations, so names are added in step
    // with `add_event_symbol`.
    std::vector<std::string> events;
    std::map<std::string, std::pair<std::string, std::string>> import_sources; // symbol -> (dependency, name)
    // Finds a dependency or adds it with the next free index. The two per-dependency lists grow
    // with the map so that the same index fits all three.
    auto dependency_index = [&](const std::string& name) {
        auto [it, added] = mod.dependencies_by_name.try_emplace(name, mod.dependencies_by_name.size());
        if (added) {
            mod.dependency_event_indices.emplace_back();
            mod.import_symbol_indices.emplace_back();
        }
        return it->second;
    };
    // First pass, before relocations: they must already know which undefined names are events and
    // where imports come from. A repeated import line for one symbol replaces the earlier one.
    for (const auto& fields : description.lines) {
        if (fields[0] == "event" && fields.size() == 2) {
            events.push_back(fields[1]);
            mod.add_event_symbol(fields[1]);
        } else if (fields[0] == "import" && (fields.size() == 3 || fields.size() == 4)) {
            import_sources[fields[1]] = {fields[2], fields.size() == 4 ? fields[3] : fields[1]};
        } else if (fields[0] == "dependency" && fields.size() == 2) {
            dependency_index(fields[1]);
        }
    }

    Crucible::Section& section = mod.sections.emplace_back();
    // With rom 0, a function's rom equals its offset in the mod's code file.
    section.rom = 0;
    section.vram = mod_base;
    section.size = contents_size;
    section.bss_size = bss_size;
    section.name = ".text";
    section.relocatable = true;

    // Relocations, resolved in place; those the loader or translator need are kept.
    std::map<std::string, size_t> imports;
    for (size_t r = 0; r < elf.sections.size(); r++) {
        const Elf::SectionHeader& header = elf.sections[r];
        // Relocations for sections that were not laid out, such as debug data, are skipped; bss
        // has no bytes in `binary` to patch.
        if (header.type != SHT_REL || !placed.contains(header.info) || elf.sections[header.info].type == SHT_NOBITS) {
            continue;
        }
        uint32_t section_offset = placed.at(header.info);
        std::vector<std::pair<uint32_t, uint32_t>> pending_hi; // (instruction offset, symbol)
        // Kept after a pair is resolved, since later LO16 entries may share the same HI16 and need
        // its original immediate.
        uint32_t last_hi_immediate = 0;
        // These 8-byte entries carry no addend; it is read from the word being patched, so each
        // word must be read before it is overwritten.
        for (uint32_t at = header.offset; at + 8 <= header.offset + header.size; at += 8) {
            uint32_t where = section_offset + elf.u32(at);
            uint32_t info = elf.u32(at + 4);
            // The low byte is the type and the upper 24 bits the symbol index: 0x00000705 is type
            // 5 against symbol 7.
            uint32_t type = info & 0xFF;
            const Symbol& symbol = symbols.at(info >> 8);
            uint32_t instruction = load_be(binary, where);
            // The cast relies on the enum using the ELF numbers. References inside the mod keep
            // target section 0; the undefined-symbol branch replaces it.
            Crucible::Reloc reloc{mod_base + where, 0, 0, 0, static_cast<Crucible::RelocType>(type), false};

            if (symbol.section == SHN_UNDEF) {
                if (type != R_MIPS_26) {
                    fail("only calls may name " + symbol.name);
                }
                auto game_function = game.functions_by_name.find(symbol.name);
                auto event = std::find(events.begin(), events.end(), symbol.name);
                // The order decides clashes: a game function wins over an event of the same name,
                // and an event over an import.
                if (game_function != game.functions_by_name.end()) {
                    const Crucible::Function& function = game.functions[game_function->second];
                    reloc.target_section = function.section_index;
                    reloc.target_section_offset = function.vram - game.sections[function.section_index].vram;
                    reloc.reference_symbol = true;
                    // Keeps the 6-bit opcode and inserts the word address: a `jal` to 0x80001230
                    // becomes 0x0C00048C.
                    instruction = (instruction & 0xFC000000) | ((function.vram >> 2) & 0x03FFFFFF);
                } else if (event != events.end()) {
                    reloc.target_section = Crucible::section_event;
                    reloc.symbol_index = static_cast<uint32_t>(event - events.begin());
                    reloc.reference_symbol = true;
                } else {
                    // One import entry per symbol name, however many calls there are. The size is
                    // read before the entry is added, so it is the index the new entry will get.
                    auto [it, added] = imports.try_emplace(symbol.name, mod.import_symbols.size());
                    if (added) {
                        auto source = import_sources.find(symbol.name);
                        if (source == import_sources.end()) {
                            mod.add_import_symbol(symbol.name, dependency_index("*"));
                        } else {
                            mod.add_import_symbol(source->second.second, dependency_index(source->second.first));
                        }
                    }
                    reloc.target_section = Crucible::section_import;
                    reloc.symbol_index = static_cast<uint32_t>(it->second);
                    reloc.reference_symbol = true;
                }
                store_be(binary, where, instruction);
                section.relocs.push_back(reloc);
                continue;
            }

            // Also rejects absolute symbols, whose special section number has no place in the
            // layout.
            if (!placed.contains(symbol.section)) {
                fail("a relocation names a section that is not laid out: " + symbol.name);
            }
            uint32_t target = placed.at(symbol.section) + symbol.value; // offset in the mod section
            switch (type) {
            case R_MIPS_32:
                // The word in place is the addend: a target of 0x120 with 4 stored gives offset
                // 0x124 and the word 0x80000124.
                reloc.target_section_offset = target + instruction;
                store_be(binary, where, mod_base + reloc.target_section_offset);
                section.relocs.push_back(reloc);
                break;
            case R_MIPS_26: {
                // The addend is the jump field in words: field 0x10 against a section symbol at
                // offset 0 leads to 0x80000040. No relocation is recorded for such jumps.
                uint32_t address = mod_base + target + ((instruction & 0x03FFFFFF) << 2);
                store_be(binary, where, (instruction & 0xFC000000) | ((address >> 2) & 0x03FFFFFF));
                break;
            }
            case R_MIPS_HI16:
                // Cannot be resolved yet, because the carry into the high half depends on the low
                // half. Several HI16 may wait for one LO16.
                pending_hi.emplace_back(where, info >> 8);
                break;
            case R_MIPS_LO16: {
                // The addend of a HI16/LO16 pair is (HI16 immediate << 16) + signed LO16 immediate.
                int32_t low = static_cast<int16_t>(instruction & 0xFFFF);
                for (const auto& [hi_where, hi_symbol] : pending_hi) {
                    if (hi_symbol != (info >> 8)) {
                        fail("a HI16 relocation without its LO16");
                    }
                    uint32_t hi_instruction = load_be(binary, hi_where);
                    // Must be saved before the store below overwrites the immediate.
                    last_hi_immediate = hi_instruction & 0xFFFF;
                    uint32_t offset = target + (last_hi_immediate << 16) + static_cast<uint32_t>(low);
                    // Adding 0x8000 makes up for the sign extension of the low half. For
                    // 0x80009000 the high half becomes 0x8001, and the low half 0x9000, read as
                    // -0x7000, brings the sum back to 0x80009000.
                    store_be(binary, hi_where,
                             (hi_instruction & 0xFFFF0000) | (((mod_base + offset + 0x8000) >> 16) & 0xFFFF));
                    section.relocs.push_back(
                        {mod_base + hi_where, offset, 0, 0, Crucible::RelocType::R_MIPS_HI16, false});
                }
                pending_hi.clear();
                // Also reached with no HI16 waiting; the addend then uses the last high immediate
                // seen in this relocation section.
                uint32_t offset = target + (last_hi_immediate << 16) + static_cast<uint32_t>(low);
                reloc.target_section_offset = offset;
                store_be(binary, where, (instruction & 0xFFFF0000) | ((mod_base + offset) & 0xFFFF));
                section.relocs.push_back(reloc);
                break;
            }
            default:
                fail("unsupported relocation type " + std::to_string(type));
            }
        }
        // A HI16 left over would keep its unresolved immediate in the code.
        if (!pending_hi.empty()) {
            fail("a HI16 relocation without its LO16");
        }
    }
    // Needed because HI16 records are added late, when their LO16 turns up, and object sections
    // need not be relocated in layout order.
    std::sort(section.relocs.begin(), section.relocs.end(),
              [](const Crucible::Reloc& a, const Crucible::Reloc& b) { return a.address < b.address; });

    // Functions, in address order.
    std::vector<const Symbol*> functions;
    for (const Symbol& symbol : symbols) {
        // Functions without a size are left out, as their words could not be delimited; naming one
        // in the description then fails in `function_index`.
        if (symbol.type == STT_FUNC && symbol.size != 0 && placed.contains(symbol.section)) {
            functions.push_back(&symbol);
        }
    }
    // Compares placed offsets, since raw values from different object sections may coincide.
    std::sort(functions.begin(), functions.end(), [&](const Symbol* a, const Symbol* b) {
        return placed.at(a->section) + a->value < placed.at(b->section) + b->value;
    });
    mod.section_functions.emplace_back();
    std::map<std::string, size_t> function_indices;
    for (const Symbol* symbol : functions) {
        uint32_t offset = placed.at(symbol->section) + symbol->value;
        Crucible::Function& function = mod.functions.emplace_back();
        function.vram = mod_base + offset;
        function.rom = offset;
        function.words.resize(symbol->size / 4);
        // Copied after relocation, so the words hold resolved targets. The bytes are taken as they
        // stand, which keeps them big-endian on any host.
        std::memcpy(function.words.data(), binary.data() + offset, function.words.size() * 4);
        // The name goes into this map and not into the function; the export line below is what
        // sets `name`.
        function_indices[symbol->name] = mod.functions.size() - 1;
        mod.section_functions[0].push_back(mod.functions.size() - 1);
    }
    auto function_index = [&](const std::string& name) -> uint32_t {
        auto found = function_indices.find(name);
        if (found == function_indices.end()) {
            fail("no function " + name + " in the object");
        }
        return static_cast<uint32_t>(found->second);
    };

    // A game function's (section rom, address).
    auto game_function = [&](const std::string& name) {
        auto found = game.functions_by_name.find(name);
        if (found == game.functions_by_name.end()) {
            fail("no function " + name + " in the game");
        }
        const Crucible::Function& function = game.functions[found->second];
        // Gives the rom of the function's section, not of the function itself, together with the
        // function's own address.
        return std::pair{game.sections[function.section_index].rom, function.vram};
    };
    // Second pass: these lines refer to mod functions by name and need `function_indices` filled.
    for (const auto& fields : description.lines) {
        const std::string& kind = fields[0];
        if (kind == "replace" && (fields.size() == 3 || (fields.size() == 4 && fields[3] == "force"))) {
            auto [rom, vram] = game_function(fields[2]);
            mod.replacements.push_back({function_index(fields[1]), rom, vram, fields.size() == 4 ? 1u : 0u});
        } else if (kind == "hook" && fields.size() == 4 && (fields[3] == "entry" || fields[3] == "return")) {
            auto [rom, vram] = game_function(fields[2]);
            mod.hooks.push_back({function_index(fields[1]), rom, vram, fields[3] == "return" ? 1u : 0u});
        } else if (kind == "export" && fields.size() == 2) {
            uint32_t index = function_index(fields[1]);
            mod.exported_functions.push_back(index);
            mod.functions[index].name = fields[1];
        } else if (kind == "callback" && fields.size() == 4) {
            size_t event_index = 0;
            // `event_index` is filled in by this call and ties the callback to the event; the
            // dependency is added here if no earlier line named it.
            mod.add_dependency_event(fields[3], dependency_index(fields[2]), event_index);
            mod.add_callback(event_index, function_index(fields[1]));
        } else if (kind != "event" && kind != "import" && kind != "dependency") {
            fail("cannot read the description line starting with " + kind);
        }
    }

    // Built before either output is written, so a failed conversion leaves both existing files as
    // they were.
    std::vector<uint8_t> symbol_file = Crucible::symbols_to_bin_v1(mod);
    if (symbol_file.empty()) {
        fail("the symbol file could not be written");
    }
    write_file(argv[6], symbol_file);
    // Holds contents and padding; the bss exists just as a size in the symbol file.
    write_file(argv[7], binary);
    return 0;
}

} // namespace

// Also catches what the standard library throws, such as `at` on a bad index or `rename` failing,
// so these end with a message and code 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sv_mod_fixture: %s\n", error.what());
        return 1;
    }
}
