/*
 * Tests the binary symbol file in both directions: symbols_to_bin_v1 turns a Context into bytes,
 * and parse_mod_symbols fills a Context from those bytes and the code binary they describe. Random
 * contexts go through the writer, the reader and the writer again and must come out unchanged.
 * Files built by hand from plain words pin down the status and message for single errors, the
 * decoding of relocations and callbacks, and the limit on sections. The last test damages a valid
 * file in many ways. Throughout, a parse that does not return Ok must leave the context empty.
 */
#include "crucible/mod_symbols.hpp"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

using namespace Crucible;

namespace {

using Bytes = std::vector<uint8_t>;

// The record counts of a file header. With the defaults of zero, a case can use designated
// initializers and name just the counts it needs; those must follow the order declared here.
struct Counts {
    uint32_t sections = 0, dependencies = 0, imports = 0, dependency_events = 0, replacements = 0,
             exports = 0, callbacks = 0, events = 0, hooks = 0;
};

// A symbol file from its counts, string area and the little-endian words that follow it.
Bytes make_file(const Counts& c, const std::string& strings, const std::vector<uint32_t>& body,
                uint32_t version = 1) {
    // The header is 52 bytes: 8 of magic, then eleven words of 4 bytes, namely the version, the
    // nine counts and the size of the string area.
    Bytes out{'C', 'R', 'B', 'L', 'S', 'Y', 'M', 'S'};
    // Shifting out the low byte first gives little-endian words whatever the byte order of the
    // machine running the test.
    auto put = [&](uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    };
    for (uint32_t v : {version, c.sections, c.dependencies, c.imports, c.dependency_events, c.replacements,
                       c.exports, c.callbacks, c.events, c.hooks, static_cast<uint32_t>(strings.size())}) {
        put(v);
    }
    out.insert(out.end(), strings.begin(), strings.end());
    for (uint32_t v : body) {
        put(v);
    }
    return out;
}

// Maps the ROM address of a base section to its index. The entries must agree with
// reference_sections in generate: the context holds the index, the file holds the ROM address, and
// a round trip translates there and back.
const std::unordered_map<uint32_t, uint16_t> base_sections = {{0x1000, 0}, {0x20000, 1}};

struct ParseResult {
    ModSymbolsStatus status;
    std::string out;
};

ParseResult parse(const Bytes& syms, const Bytes& binary, Context& ctx) {
    // The parser's messages go to stdout, unlike those of the config loader, so that is the stream
    // to capture. The capture must be closed before the next one starts, which happens while the
    // result is built.
    testing::internal::CaptureStdout();
    ModSymbolsStatus status = parse_mod_symbols(syms, binary, base_sections, ctx);
    return {status, testing::internal::GetCapturedStdout()};
}

// Used after a failed parse, where neither half-read records nor what the caller had in the
// context before may remain.
bool is_empty(const Context& ctx) {
    return ctx.sections.empty() && ctx.functions.empty() && ctx.functions_by_vram.empty() &&
           ctx.dependencies_by_name.empty() && ctx.import_symbols.empty() && ctx.dependency_events.empty() &&
           ctx.replacements.empty() && ctx.exported_functions.empty() && ctx.callbacks.empty() &&
           ctx.event_symbols.empty() && ctx.hooks.empty() && ctx.reference_symbols_by_name.empty();
}

// A random mod context that the writer can encode, with its code binary.
struct Generated {
    Context ctx;
    Bytes binary;
};

// The contents depend on the sequence of draws from rng, so adding, removing or moving a draw
// changes everything generated after it for the same seed. What is built must stay within what the
// file can carry, or the comparison after the round trip fails although reader and writer are
// right.
Generated generate(std::mt19937& rng) {
    // Gives 0 to n - 1. n must not be zero, because it is a divisor; that is why the draws below
    // are guarded against empty lists.
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    Generated g;
    Context& ctx = g.ctx;
    ctx.reference_sections = {{0x1000, 0x80000400, 0x100, true}, {0x20000, 0x80100000, 0x100, false}};

    uint32_t num_deps = below(3);
    for (uint32_t d = 0; d < num_deps; d++) {
        ctx.dependencies_by_name.emplace("dep" + std::to_string(d), d);
    }
    ctx.dependency_event_indices.resize(num_deps);
    ctx.import_symbol_indices.resize(num_deps);
    if (num_deps > 0) {
        // The counter is part of the name, so no name repeats. A repeated dependency event would
        // share an entry, and the lists before and after the round trip could differ.
        for (uint32_t i = below(4); i > 0; i--) {
            ctx.add_import_symbol("import" + std::to_string(i), below(num_deps));
        }
        for (uint32_t i = below(4); i > 0; i--) {
            size_t index;
            ctx.add_dependency_event("devent" + std::to_string(i), below(num_deps), index);
        }
    }
    for (uint32_t i = below(3); i > 0; i--) {
        ctx.add_event_symbol("event" + std::to_string(i));
    }

    uint32_t num_sections = 1 + below(3);
    ctx.section_functions.resize(num_sections);
    for (uint32_t s = 0; s < num_sections; s++) {
        // The reference holds until the next emplace_back on sections, which may move the
        // elements. It is used within this pass only.
        Section& section = ctx.sections.emplace_back();
        // Sections lie one after another in the binary, so the current size is where this one
        // begins.
        section.rom = static_cast<uint32_t>(g.binary.size());
        section.vram = 0x80800000 + 0x10000 * s;
        section.bss_size = below(3) * 16;
        section.relocatable = true;
        // The file has no field for a section name. The reader makes up this same pattern from the
        // index, so another name here would not compare equal.
        section.name = "mod_section_" + std::to_string(s);
        uint32_t offset = 0;
        // Up to three functions of zero to four words each. A function without words does not
        // advance offset, so the next one gets the same vram; functions_by_vram therefore holds a
        // list of indices per address.
        for (uint32_t f = below(4); f > 0; f--) {
            Function func;
            func.vram = section.vram + offset;
            func.rom = section.rom + offset;
            func.section_index = static_cast<uint16_t>(s);
            for (uint32_t w = below(5); w > 0; w--) {
                func.words.push_back(static_cast<uint32_t>(rng()));
            }
            offset += static_cast<uint32_t>(func.words.size() * 4);
            ctx.section_functions[s].push_back(ctx.functions.size());
            ctx.functions_by_vram[func.vram].push_back(ctx.functions.size());
            for (uint32_t word : func.words) {
                // The code is stored little-endian, the order in which the reader must put the
                // words together again for the comparison to hold.
                for (int shift = 0; shift < 32; shift += 8) {
                    g.binary.push_back(static_cast<uint8_t>(word >> shift));
                }
            }
            ctx.functions.push_back(std::move(func));
        }
        section.size = offset;
    }
    for (uint32_t s = 0; s < num_sections; s++) {
        // The bound is drawn anew before each pass, so r gets no higher than 3 and a section has
        // at most four relocations.
        for (uint32_t r = 0; r < below(5); r++) {
            Reloc reloc{ctx.sections[s].vram + 4 * r, below(0x100), 0, 0,
                        static_cast<RelocType>(1 + below(6)), false};
            // A relocation points at a section of the mod, a section of the base program, an
            // import or an event. A file record has one word for either the offset in the target
            // section or the symbol index, so the kinds that set one leave the other at zero; with
            // both set, one would be lost in the file.
            switch (below(4)) {
            case 0:
                reloc.target_section = static_cast<uint16_t>(below(num_sections));
                break;
            case 1:
                reloc.target_section = static_cast<uint16_t>(below(2));
                reloc.reference_symbol = true;
                break;
            case 2:
                if (ctx.import_symbols.empty()) {
                    // Inside the switch, continue applies to the loop, so this pass ends without
                    // adding a relocation. Without the check, below would divide by zero.
                    continue;
                }
                reloc = Reloc{reloc.address, 0, below(static_cast<uint32_t>(ctx.import_symbols.size())),
                              section_import, reloc.type, true};
                break;
            default:
                if (ctx.event_symbols.empty()) {
                    continue;
                }
                reloc = Reloc{reloc.address, 0, below(static_cast<uint32_t>(ctx.event_symbols.size())),
                              section_event, reloc.type, true};
                break;
            }
            ctx.sections[s].relocs.push_back(reloc);
        }
    }

    uint32_t num_funcs = static_cast<uint32_t>(ctx.functions.size());
    if (num_funcs > 0) {
        for (uint32_t f = 0; f < num_funcs; f++) {
            // Only exported functions get a name, since the file stores a function's name in its
            // export record. The others must stay unnamed to compare equal after reading.
            if (below(2)) {
                ctx.functions[f].name = "export" + std::to_string(f);
                ctx.functions_by_name[ctx.functions[f].name] = f;
                ctx.exported_functions.push_back(f);
            }
        }
        for (uint32_t i = below(3); i > 0; i--) {
            // Flags are 0 or 1 because the writer keeps just the lowest bit. Replacements and
            // hooks are added in pairs, which expect_same_symbols uses.
            ctx.replacements.push_back({below(num_funcs), 0x1000, 0x80000400 + 4 * i, below(2)});
            ctx.hooks.push_back({below(num_funcs), 0x20000, 0x80100000 + 4 * i, below(2)});
        }
        if (!ctx.dependency_events.empty()) {
            for (uint32_t i = below(3); i > 0; i--) {
                ctx.add_callback(below(static_cast<uint32_t>(ctx.dependency_events.size())), below(num_funcs));
            }
        }
    }
    return g;
}

// a is the generated context and b the one read back. List sizes are asserted before the elements
// are indexed. A failed assertion returns from this function but not from the calling test, which
// goes on to its next step.
void expect_same_symbols(const Context& a, const Context& b) {
    ASSERT_EQ(a.sections.size(), b.sections.size());
    for (size_t s = 0; s < a.sections.size(); s++) {
        const Section& x = a.sections[s];
        const Section& y = b.sections[s];
        EXPECT_EQ(x.rom, y.rom);
        EXPECT_EQ(x.vram, y.vram);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.bss_size, y.bss_size);
        EXPECT_EQ(x.name, y.name);
        // Tested on b alone: a section that was read counts as relocatable without the file saying
        // so in a record field compared here.
        EXPECT_TRUE(y.relocatable);
        ASSERT_EQ(x.relocs.size(), y.relocs.size());
        for (size_t r = 0; r < x.relocs.size(); r++) {
            EXPECT_EQ(x.relocs[r].address, y.relocs[r].address);
            EXPECT_EQ(x.relocs[r].target_section_offset, y.relocs[r].target_section_offset);
            EXPECT_EQ(x.relocs[r].symbol_index, y.relocs[r].symbol_index);
            EXPECT_EQ(x.relocs[r].target_section, y.relocs[r].target_section);
            EXPECT_EQ(x.relocs[r].type, y.relocs[r].type);
            EXPECT_EQ(x.relocs[r].reference_symbol, y.relocs[r].reference_symbol);
        }
    }
    ASSERT_EQ(a.functions.size(), b.functions.size());
    for (size_t f = 0; f < a.functions.size(); f++) {
        EXPECT_EQ(a.functions[f].vram, b.functions[f].vram);
        EXPECT_EQ(a.functions[f].rom, b.functions[f].rom);
        EXPECT_EQ(a.functions[f].words, b.functions[f].words);
        EXPECT_EQ(a.functions[f].name, b.functions[f].name);
        EXPECT_EQ(a.functions[f].section_index, b.functions[f].section_index);
    }
    EXPECT_EQ(a.functions_by_vram, b.functions_by_vram);
    EXPECT_EQ(a.dependencies_by_name, b.dependencies_by_name);
    ASSERT_EQ(a.import_symbols.size(), b.import_symbols.size());
    for (size_t i = 0; i < a.import_symbols.size(); i++) {
        EXPECT_EQ(a.import_symbols[i].base.name, b.import_symbols[i].base.name);
        EXPECT_EQ(a.import_symbols[i].dependency_index, b.import_symbols[i].dependency_index);
    }
    EXPECT_EQ(a.import_symbol_indices, b.import_symbol_indices);
    ASSERT_EQ(a.dependency_events.size(), b.dependency_events.size());
    for (size_t i = 0; i < a.dependency_events.size(); i++) {
        EXPECT_EQ(a.dependency_events[i].event_name, b.dependency_events[i].event_name);
        EXPECT_EQ(a.dependency_events[i].dependency_index, b.dependency_events[i].dependency_index);
    }
    EXPECT_EQ(a.dependency_event_indices, b.dependency_event_indices);
    ASSERT_EQ(a.replacements.size(), b.replacements.size());
    // One loop serves both lists, because generate adds a hook with each replacement.
    for (size_t i = 0; i < a.replacements.size(); i++) {
        EXPECT_EQ(a.replacements[i].func_index, b.replacements[i].func_index);
        EXPECT_EQ(a.replacements[i].base_vram, b.replacements[i].base_vram);
        EXPECT_EQ(a.replacements[i].flags, b.replacements[i].flags);
        EXPECT_EQ(a.hooks[i].base_section_vrom, b.hooks[i].base_section_vrom);
        EXPECT_EQ(a.hooks[i].flags, b.hooks[i].flags);
    }
    EXPECT_EQ(a.exported_functions, b.exported_functions);
    ASSERT_EQ(a.callbacks.size(), b.callbacks.size());
    for (size_t i = 0; i < a.callbacks.size(); i++) {
        EXPECT_EQ(a.callbacks[i].function_index, b.callbacks[i].function_index);
        EXPECT_EQ(a.callbacks[i].dependency_event_index, b.callbacks[i].dependency_event_index);
    }
    ASSERT_EQ(a.event_symbols.size(), b.event_symbols.size());
    for (size_t i = 0; i < a.event_symbols.size(); i++) {
        EXPECT_EQ(a.event_symbols[i].base.name, b.event_symbols[i].base.name);
    }
}

} // namespace

// The fixed seed makes a failure repeatable, and the trace prints the round it happened in.
TEST(ModSymbols, WriterThenReaderRoundTrips) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        Generated g = generate(rng);
        Bytes file = symbols_to_bin_v1(g.ctx);
        ASSERT_FALSE(file.empty());
        EXPECT_TRUE(check_magic(reinterpret_cast<const FileHeader*>(file.data())));
        // Holds because the header and the records consist of whole words and the string area is
        // filled up to a multiple of 4, which the reader insists on.
        EXPECT_EQ(file.size() % 4, 0u);

        Context read;
        ParseResult r = parse(file, g.binary, read);
        ASSERT_EQ(r.status, ModSymbolsStatus::Ok) << r.out;
        expect_same_symbols(g.ctx, read);

        // Given its function lists back, the read context writes the same image.
        read.section_functions = g.ctx.section_functions;
        // The writer needs these to turn a base section's index back into the ROM address stored
        // in the file: index 1 becomes 0x20000. The comparison of bytes then also covers what
        // expect_same_symbols does not look at.
        read.reference_sections = g.ctx.reference_sections;
        EXPECT_EQ(symbols_to_bin_v1(read), file);
    }
}

// An empty result is how the writer reports failure. The relocation is put in the second section
// so that the two numbers in the message differ, relocation 0 in section 1, and a mix-up would be
// seen.
TEST(ModSymbols, WriterRefusesRelocationsItCannotEncode) {
    Context ctx;
    ctx.sections.emplace_back();
    ctx.sections.emplace_back();
    ctx.sections[1].relocs.push_back(Reloc{0, 0, 0, section_absolute, RelocType::R_MIPS_32, false});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(symbols_to_bin_v1(ctx).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: reloc 0 in section 1 references an absolute symbol and should have been "
              "relocated already. Please report this issue.\n");

    // With two sections the valid indices are 0 and 1, so 2 is the first one out of range.
    ctx.sections[1].relocs[0].target_section = 2;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(symbols_to_bin_v1(ctx).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: reloc 0 in section 1 references section 2, but only 2 exist. Please report "
              "this issue.\n");
}

// The function belongs to no section and adds no bytes, so the file is the 52-byte header and one
// replacement of four words. The flags are its last word, at 52 + 12, and the low byte comes
// first: 0xFF has become 1.
TEST(ModSymbols, WriterKeepsOnlyTheFirstFlagBit) {
    Context ctx;
    ctx.functions.emplace_back();
    ctx.replacements.push_back({0, 0x1000, 0x80000400, 0xFF});
    Bytes file = symbols_to_bin_v1(ctx);
    ASSERT_EQ(file.size(), 52u + 16u);
    EXPECT_EQ(file[52 + 12], 1);
}

// binary_size is the length of the code binary, which is filled with zeros because these cases
// depend on its size and not on its contents.
struct StatusCase {
    const char* label;
    Bytes syms;
    size_t binary_size;
    ModSymbolsStatus status;
    const char* message;
};

// A case prints as its label, which keeps the registered test names the same from one
// build to the next.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.label;
}

class ModSymbolsStatusTest : public testing::TestWithParam<StatusCase> {};

// The printed text is compared even when it is empty, so a case with "" also requires that the
// parser stays silent.
TEST_P(ModSymbolsStatusTest, GivesItsCodeAndMessage) {
    const StatusCase& c = GetParam();
    Context ctx;
    ctx.functions.emplace_back(); // stale content must be gone afterwards
    ParseResult r = parse(c.syms, Bytes(c.binary_size, 0), ctx);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.message);
    if (c.status != ModSymbolsStatus::Ok) {
        EXPECT_TRUE(is_empty(ctx));
    }
}

namespace {

// One section of 0x80 bytes at ROM 0 with the given function and relocation words.
Counts one_section(Counts c = {}) {
    // Takes the other counts and fills in the section count, so a case spells out what it has
    // besides its section.
    c.sections = 1;
    return c;
}

// The seven words that open a section. Its functions follow as pairs of offset and size, then its
// relocations as four words each. Function offsets are relative to the section: with rom 8, the
// pair {4, 4} covers bytes 12 to 16 of the binary, which just fits in 0x10 bytes, while {4, 8}
// ends at 20 and is out of range.
std::vector<uint32_t> section_record(uint32_t rom, uint32_t vram, uint32_t num_funcs, uint32_t num_relocs) {
    return {0, rom, vram, 0x80, 0, num_funcs, num_relocs};
}

std::vector<uint32_t> concat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The file is taken by value, so the caller's bytes stay as they are and the longer copy is
// returned.
Bytes with_byte(Bytes b, uint8_t extra) {
    b.push_back(extra);
    return b;
}

const auto Ok = ModSymbolsStatus::Ok;
const auto BadMagic = ModSymbolsStatus::BadMagic;
const auto BadVersion = ModSymbolsStatus::BadVersion;
const auto Malformed = ModSymbolsStatus::Malformed;
const auto CodeOutOfRange = ModSymbolsStatus::CodeOutOfRange;

} // namespace

// Several cases use numbers that look harmless once cut to 32 bits. 0x20000000 relocations of 16
// bytes and 0x40000000 dependencies of 12 bytes both come to zero, a name at 0xFFFFFFFC with size
// 8 ends at 4, exactly the size of the string area, and ROM 0xFFFFFF00 plus 0x100 gives 0. The
// reader must compare in a wider type or by division. Counts appear in messages as signed numbers,
// hence -1 for 0xFFFFFFFF. Eleven bytes count as bad magic, but a file cut at 40, with magic and
// version intact, is malformed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModSymbolsStatusTest,
    testing::Values(
        StatusCase{"EmptyFile", make_file({}, "", {}), 0, Ok, ""},
        StatusCase{"TrailingByte", with_byte(make_file({}, "", {}), 0), 0, Malformed, ""},
        StatusCase{"ShorterThanTwelve", Bytes{'C', 'R', 'B', 'L', 'S', 'Y', 'M', 'S', 1, 0, 0}, 0, BadMagic, ""},
        StatusCase{"NoData", Bytes{}, 0, BadMagic, ""},
        StatusCase{"WrongMagic", Bytes(60, 'x'), 0, BadMagic, ""},
        StatusCase{"Version2", make_file({}, "", {}, 2), 0, BadVersion, ""},
        StatusCase{"HeaderCutShort", [] { Bytes b = make_file({}, "", {}); b.resize(40); return b; }(), 0, Malformed, ""},
        StatusCase{"StringSizeSix", make_file({}, "abcdef", {}), 0, Malformed, "String data size of 6 is not a multiple of 4\n"},
        StatusCase{"StringAreaPastEnd",
                   [] { Bytes b = make_file({}, "abcd", {}); b.resize(54); return b; }(), 0, Malformed, ""},
        StatusCase{"SectionRecordMissing", make_file(one_section(), "", {}), 0, Malformed, ""},
        StatusCase{"HugeSectionCount", make_file({.sections = 0xFFFFFFFF}, "", {}), 0, Malformed, ""},
        StatusCase{"HugeFunctionCount", make_file(one_section(), "", section_record(0, 0x80000000, 0xFFFFFFFF, 0)), 0,
                   Malformed, "Failed to read funcs (count: -1)\n"},
        StatusCase{"HugeRelocCount", make_file(one_section(), "", section_record(0, 0x80000000, 0, 0x20000000)), 0,
                   Malformed, "Failed to read relocs (count: 536870912)\n"},
        StatusCase{"FunctionOffsetUnaligned", make_file(one_section(), "", concat({section_record(2, 0x80000000, 1, 0), {0, 4}})), 0x10,
                   Malformed, "Function 0 in section 0 file offset is not a multiple of 4\n"},
        StatusCase{"FunctionOffsetWraps", make_file(one_section(), "", concat({section_record(0xFFFFFF00, 0x80000000, 1, 0), {0x100, 4}})), 0x10,
                   Malformed, "Function 0 in section 0 has a file offset beyond 32 bits\n"},
        StatusCase{"FunctionSizeUnaligned", make_file(one_section(), "", concat({section_record(0, 0x80000000, 2, 0), {0, 4, 4, 6}})), 0x10,
                   Malformed, "Function 1 in section 0 size is not a multiple of 4\n"},
        StatusCase{"CodeEndsAtBinaryEnd", make_file(one_section(), "", concat({section_record(8, 0x80000000, 1, 0), {4, 4}})), 0x10, Ok, ""},
        StatusCase{"CodeOneWordPastBinary", make_file(one_section(), "", concat({section_record(8, 0x80000000, 1, 0), {4, 8}})), 0x10,
                   CodeOutOfRange, ""},
        StatusCase{"HugeFunctionSize", make_file(one_section(), "", concat({section_record(0, 0x80000000, 1, 0), {0, 0xFFFFFFFC}})), 0x10,
                   CodeOutOfRange, ""},
        StatusCase{"LocalSectionOutOfRange", make_file(one_section(), "", concat({section_record(0, 0x80000000, 0, 1), {0, 2, 0, 0x80000003}})), 0,
                   Malformed, "Reloc 0 in section 0 references local section 3, but only 1 exist\n"},
        StatusCase{"BaseSectionUnknown", make_file(one_section(), "", concat({section_record(0, 0x80000000, 0, 1), {0, 2, 0, 0x3000}})), 0,
                   Malformed, "Reloc 0 in section 0 has a target section vrom (00003000) that doesn't match any original section\n"},
        StatusCase{"HugeDependencyCount", make_file({.dependencies = 0x40000000}, "", {}), 0, Malformed,
                   "Failed to read dependencies (count: 1073741824)\n"},
        StatusCase{"DependencyNameWraps", make_file({.dependencies = 1}, "abcd", {0, 0xFFFFFFFC, 8}), 0, Malformed,
                   "Dependency 0 has a name start of 4294967292 and size of 8, which extend beyond the string data's total size of 4\n"},
        StatusCase{"RepeatedDependency", make_file({.dependencies = 2}, "abcd", {0, 0, 4, 0, 0, 4}), 0, Malformed,
                   "Dependency 1 repeats the mod id abcd\n"},
        StatusCase{"ImportOfUnknownDependency", make_file({.dependencies = 1, .imports = 1}, "abcd", {0, 0, 4, 0, 4, 1}), 0, Malformed,
                   "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
        StatusCase{"DependencyEventOfUnknownDependency", make_file({.dependencies = 1, .dependency_events = 1}, "abcd", {0, 0, 4, 0, 4, 3}), 0,
                   Malformed, "Dependency event 0 belongs to dependency 3, but only 1 dependencies were specified\n"},
        StatusCase{"ReplacementOfUnknownFunction", make_file({.replacements = 1}, "", {0, 0x1000, 0x80000400, 0}), 0, Malformed,
                   "Replacement 0 has a function index of 0, but the symbol file only has 0 functions\n"},
        StatusCase{"ExportOfUnknownFunction", make_file({.exports = 1}, "abcd", {0, 0, 4}), 0, Malformed,
                   "Export 0 has a function index of 0, but the symbol file only has 0 functions\n"},
        StatusCase{"FunctionExportedTwice",
                   make_file(one_section({.exports = 2}), "abcdefgh", concat({section_record(0, 0x80000000, 1, 0), {0, 4}, {0, 0, 4, 0, 4, 4}})),
                   0x10, Malformed, "Function 0 is exported twice (abcd and efgh)\n"},
        // An empty name would leave the function looking unexported, open to a second export.
        StatusCase{"ExportWithAnEmptyName",
                   make_file(one_section({.exports = 2}), "abcd", concat({section_record(0, 0x80000000, 1, 0), {0, 4}, {0, 0, 0, 0, 0, 4}})),
                   0x10, Malformed, "Export 0 has an empty name\n"},
        StatusCase{"TwoFunctionsExportedUnderOneName",
                   make_file(one_section({.exports = 2}), "abcd", concat({section_record(0, 0x80000000, 2, 0), {0, 4, 4, 4}, {0, 0, 4, 1, 0, 4}})),
                   0x10, Ok, ""},
        StatusCase{"CallbackOfUnknownEvent", make_file({.callbacks = 1}, "", {0, 0}), 0, Malformed,
                   "Callback 0 is connected to dependency event 0, but only 0 dependency events were specified\n"},
        StatusCase{"CallbackOfUnknownFunction",
                   make_file({.dependencies = 1, .dependency_events = 1, .callbacks = 1}, "abcd", {0, 0, 4, 0, 4, 0, 0, 5}), 0, Malformed,
                   "Callback 0 uses function 5, but only 0 functions were specified\n"},
        StatusCase{"EventsPastEnd", make_file({.events = 1}, "", {}), 0, Malformed, "Failed to read events (count: 1)\n"},
        // Only the events themselves have to fit after the callbacks.
        StatusCase{"EventsLastAfterCallbacks",
                   make_file(one_section({.dependencies = 1, .dependency_events = 1, .callbacks = 1, .events = 1}),
                             "depaevta",
                             concat({section_record(0, 0x80000000, 1, 0), {0, 4}, {0, 0, 4}, {4, 4, 0}, {0, 0}, {4, 4}})),
                   0x10, Ok, ""},
        StatusCase{"HookOfUnknownFunction", make_file({.hooks = 1}, "", {7, 0x1000, 0x80000400, 1}), 0, Malformed,
                   "Hook 0 has a function index of 7, but the symbol file only has 0 functions\n"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.label); });

// The last word of a relocation selects its target. With the top bit set it is a mod section,
// 0x80000000 being section 0, except that 0xFFFFFFFE means an import and 0xFFFFFFFD an event;
// otherwise it is the ROM address of a base section. The string area holds three names of four
// letters, so they start at 0, 4 and 8.
TEST(ModSymbols, ReadsRelocationTargets) {
    Bytes syms = make_file(one_section({.dependencies = 1, .imports = 1, .events = 1}), "depaimpaevta",
                           concat({section_record(0, 0x80800000, 0, 4),
                                   {0x0, 5, 0x10, 0x80000000},  // local section 0
                                   {0x4, 6, 0x20, 0x20000},     // base section at ROM 0x20000
                                   {0x8, 4, 0, 0xFFFFFFFE},     // import 0
                                   {0xC, 2, 0, 0xFFFFFFFD},     // event 0
                                   {0, 0, 4},                   // dependency "depa"
                                   {4, 4, 0},                   // import "impa"
                                   {8, 4}}));                   // event "evta"
    Context ctx;
    ParseResult r = parse(syms, {}, ctx);
    ASSERT_EQ(r.status, ModSymbolsStatus::Ok) << r.out;
    const auto& relocs = ctx.sections[0].relocs;
    ASSERT_EQ(relocs.size(), 4u);
    EXPECT_EQ(relocs[0].target_section, 0);
    EXPECT_FALSE(relocs[0].reference_symbol);
    EXPECT_EQ(relocs[0].target_section_offset, 0x10u);
    // ROM 0x20000 was looked up in base_sections and replaced by its index, 1.
    EXPECT_EQ(relocs[1].target_section, 1);
    EXPECT_TRUE(relocs[1].reference_symbol);
    // The file stores the offset 4 within the section, and the reader adds the section's vram.
    EXPECT_EQ(relocs[1].address, 0x80800004u);
    EXPECT_EQ(relocs[2].target_section, section_import);
    EXPECT_EQ(relocs[3].target_section, section_event);
    EXPECT_TRUE(relocs[3].reference_symbol);
    EXPECT_EQ(ctx.sections[0].name, "mod_section_0");
    EXPECT_EQ(ctx.import_symbol_indices[0].at("impa"), 0u);
    EXPECT_EQ(ctx.reference_symbols_by_name.at("evta").section_index, section_event);
}

// A callback names a dependency event by its record's place in the file; a record that repeats
// an earlier one (same dependency, same name) shares that one's entry in the context.
TEST(ModSymbols, CallbacksFollowRepeatedDependencyEvents) {
    // Records 0, 1 and 2 end up as context entries 0, 0 and 1. Using the record number directly
    // would connect the second callback to "evtb" and send the third past the end of a list of
    // two.
    Bytes syms = make_file(one_section({.dependencies = 1, .dependency_events = 3, .callbacks = 3}), "depaevtaevtb",
                           concat({section_record(0, 0x80800000, 3, 0),
                                   {0, 4, 4, 4, 8, 4},             // functions 0, 1, 2
                                   {0, 0, 4},                      // dependency "depa"
                                   {4, 4, 0}, {4, 4, 0}, {8, 4, 0}, // events "evta", "evta" again, "evtb"
                                   {0, 0}, {1, 1}, {2, 2}}));       // callbacks: record i -> function i
    Context ctx;
    ParseResult r = parse(syms, Bytes(0x10, 0), ctx);
    ASSERT_EQ(r.status, ModSymbolsStatus::Ok) << r.out;
    ASSERT_EQ(ctx.dependency_events.size(), 2u);
    ASSERT_EQ(ctx.callbacks.size(), 3u);
    const char* expected[] = {"evta", "evta", "evtb"};
    for (size_t i = 0; i < 3; i++) {
        const Callback& callback = ctx.callbacks[i];
        EXPECT_EQ(callback.function_index, i);
        ASSERT_LT(callback.dependency_event_index, ctx.dependency_events.size()) << i;
        EXPECT_EQ(ctx.dependency_events[callback.dependency_event_index].event_name, expected[i]) << i;
    }
}

// Section indices from section_event up stand for events, imports and absolute symbols, and the
// context's indices are 16 bits: a mod has sections 0 to 0xFFFB only.
TEST(ModSymbols, SectionsBeyondTheLastIndexAreRefused) {
    // Empty sections, then one with a function and a relocation against itself.
    auto file = [](uint32_t sections) {
        std::vector<uint32_t> body;
        // Writes one section fewer than asked for, since the last one is added below with its
        // function and relocation.
        for (uint32_t s = 0; s + 1 < sections; s++) {
            auto empty = section_record(0, 0x80000000, 0, 0);
            body.insert(body.end(), empty.begin(), empty.end());
        }
        return make_file({.sections = sections}, "",
                         concat({body, section_record(0, 0x80800000, 1, 1), {0, 4},
                                 {0, 2, 0, 0x80000000 + sections - 1}}));
    };

    Context ctx;
    // section_event is 0xFFFC, or 65532, used here as a count: the sections then run from 0 to
    // 65531, one below the first reserved index.
    ParseResult r = parse(file(section_event), Bytes(0x80, 0), ctx);
    ASSERT_EQ(r.status, ModSymbolsStatus::Ok) << r.out;
    EXPECT_EQ(ctx.functions.at(0).section_index, section_event - 1);
    EXPECT_EQ(ctx.sections.back().relocs.at(0).target_section, section_event - 1);

    // The next section's index would read as an event symbol's.
    r = parse(file(section_event + 1), Bytes(0x80, 0), ctx);
    EXPECT_EQ(r.status, ModSymbolsStatus::Malformed);
    EXPECT_EQ(r.out, "The symbol file has 65533 sections, but only 65532 can be told apart\n");
    EXPECT_TRUE(is_empty(ctx));
}

// Truncations, byte flips and huge counts of a valid file never crash and always give a code.
TEST(ModSymbols, MutatedFilesAreRejectedSafely) {
    std::mt19937 rng(99);
    Generated g;
    // Draws until the context has at least four functions and a dependency, so that there are
    // enough records for the damage to hit.
    do {
        g = generate(rng);
    } while (g.ctx.functions.size() < 4 || g.ctx.dependencies_by_name.empty());
    const Bytes file = symbols_to_bin_v1(g.ctx);

    // A damaged file can still be valid, for instance when the change falls within a name, so Ok
    // is allowed and the empty context is required for failures only. The output is captured and
    // dropped to keep the test log readable. The assertions return from this lambda, not from the
    // test.
    auto check = [&](const Bytes& syms) {
        Context ctx;
        testing::internal::CaptureStdout();
        ModSymbolsStatus status = parse_mod_symbols(syms, g.binary, base_sections, ctx);
        testing::internal::GetCapturedStdout();
        int code = static_cast<int>(status);
        ASSERT_TRUE(code >= 0 && code <= 4);
        if (status != ModSymbolsStatus::Ok) {
            ASSERT_TRUE(is_empty(ctx));
        }
    };

    // Tries each shorter prefix, from no bytes to one less than the full file, so the end falls
    // inside each header field and record in turn.
    for (size_t length = 0; length < file.size(); length++) {
        check(Bytes(file.begin(), file.begin() + length));
    }
    for (int round = 0; round < 3000; round++) {
        Bytes mutated = file;
        for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; flips--) {
            // The XOR value runs from 1 to 255 and is never 0, so a single flip does change its
            // byte.
            mutated[rng() % mutated.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        check(mutated);
    }
    // Starts after the magic and the version, because damage there would end the parse before any
    // count is read. The values lie around the limits of signed and unsigned 32-bit numbers;
    // 0x10000000 is there because 16-byte records times that count come to exactly 2 to the power
    // of 32, which is zero in 32 bits. The file size is a multiple of 4, so the last copy stays
    // inside the buffer.
    for (size_t field = 12; field < file.size(); field += 4) {
        for (uint32_t huge : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x10000000u}) {
            Bytes mutated = file;
            std::memcpy(mutated.data() + field, &huge, 4);
            check(mutated);
        }
    }
}
