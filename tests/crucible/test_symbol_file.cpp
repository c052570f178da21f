/*
 * Checks how Context::from_symbol_file turns a TOML symbol file and a ROM image into sections,
 * functions and relocations, and how it reports input it refuses. Tests write their TOML to a
 * temporary file, pass it with a ROM of known bytes, and compare the filled context or the exact
 * text on stderr. Refusals are also checked for what they leave behind: the context and the ROM
 * must stay as they were. Most malformed inputs sit in one table that drives a parameterized test.
 */
#include "crucible/context.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "hostile_files.hpp"
#include "test_support.hpp"

using namespace Crucible;
using crucible_test::toml_report;
using crucible_test::write_temp_file;

namespace {

// A ROM image whose byte at offset i is i & 0xFF.
std::vector<uint8_t> counting_rom(size_t size) {
    std::vector<uint8_t> rom(size);
    for (size_t i = 0; i < size; i++) {
        // The cast keeps the low 8 bits, so the pattern repeats every 256 bytes. Within that span
        // each value tells its own offset, and a word loaded from the wrong place or in the wrong
        // byte order shows up.
        rom[i] = static_cast<uint8_t>(i);
    }
    return rom;
}

// The outcome of one read, with the text written to stderr and stdout while it ran.
struct ReadResult {
    bool ok;
    std::string err;
    std::string out;
};

// Takes the ROM by value, so a caller can't see here whether a failed read consumed it. Tests that
// check this call from_symbol_file directly.
ReadResult read(const std::filesystem::path& path, std::vector<uint8_t> rom, Context& ctx,
                bool with_relocs = true) {
    // GoogleTest allows one capture per stream at a time, so each capture started here has to be
    // ended below before the next read.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = Context::from_symbol_file(path, std::move(rom), ctx, with_relocs);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    return {ok, err, out};
}

// The second section covers looser input: rom as the float 16.0 and size as the boolean true,
// which must read as 16 and 1. It has no relocs key, so it also serves as the section that isn't
// relocatable.
const char* const good_context = R"([[section]]
name = ".text"
rom = 0x10
vram = 0x80000400
size = 0x20
functions = [
    { name = "a", vram = 0x80000400, size = 0x8 },
    { name = "b", vram = 0x80000408, size = 0x18 },
]
relocs = [
    { vram = 0x80000400, target_vram = 0x80000410, type = "R_MIPS_HI16" },
    { vram = 0x80000404, target_vram = 0x80000410, type = "R_MIPS_LO16" },
]

[[section]]
name = ".csegment"
rom = 16.0
vram = 0x80100000
size = true
functions = []
)";

} // namespace

TEST(SymbolFile, ReadsSectionsFunctionsAndRelocations) {
    auto path = write_temp_file("ctx.toml", good_context);
    Context ctx;
    ReadResult r = read(path, counting_rom(0x40), ctx);
    // Asserted, since the lines below index into the sections and would run off an empty vector
    // after a failed read.
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(ctx.sections.size(), 2u);
    const Section& text = ctx.sections[0];
    EXPECT_EQ(text.name, ".text");
    EXPECT_EQ(text.rom, 0x10u);
    EXPECT_TRUE(text.relocatable);
    EXPECT_FALSE(text.got_address.has_value());
    ASSERT_EQ(text.relocs.size(), 2u);
    EXPECT_EQ(text.relocs[1].address, 0x80000404u);
    // The target is stored as an offset from the section's start: 0x80000410 - 0x80000400 = 0x10.
    EXPECT_EQ(text.relocs[1].target_section_offset, 0x10u);
    EXPECT_EQ(text.relocs[1].type, RelocType::R_MIPS_LO16);
    EXPECT_EQ(text.relocs[1].symbol_index, 0xFFFFFFFFu);
    EXPECT_EQ(text.relocs[1].target_section, 0);
    EXPECT_FALSE(text.relocs[1].reference_symbol);

    const Section& cseg = ctx.sections[1];
    EXPECT_EQ(cseg.rom, 16u);
    EXPECT_EQ(cseg.size, 1u);
    EXPECT_FALSE(cseg.relocatable);

    ASSERT_EQ(ctx.functions.size(), 2u);
    const Function& b = ctx.functions[1];
    // A function's ROM offset follows from its distance into the section: 0x10 + (0x80000408 -
    // 0x80000400) = 0x18. Its 0x18 bytes make six words, the first from the bytes 18 19 1A 1B.
    EXPECT_EQ(b.rom, 0x18u);
    ASSERT_EQ(b.words.size(), 6u);
    EXPECT_EQ(b.words[0], 0x1B1A1918u); // bytes as stored, loaded little-endian
    EXPECT_EQ(ctx.functions_by_name.at("b"), 1u);
    EXPECT_EQ(ctx.functions_by_vram.at(0x80000408), std::vector<size_t>{1});
    // A section without functions still gets its own empty list, so this vector can be indexed by
    // section.
    ASSERT_EQ(ctx.section_functions.size(), 2u);
    EXPECT_EQ(ctx.section_functions[0], (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(ctx.section_functions[1].empty());
    EXPECT_EQ(ctx.rom.size(), 0x40u);
}

TEST(SymbolFile, RelocationsOnlyWhenAsked) {
    auto path = write_temp_file("ctx.toml", good_context);
    Context ctx;
    ASSERT_TRUE(read(path, counting_rom(0x40), ctx, false).ok);
    // The flag reflects the relocs key in the file, even when the entries themselves aren't
    // loaded.
    EXPECT_TRUE(ctx.sections[0].relocatable);
    EXPECT_TRUE(ctx.sections[0].relocs.empty());
}

TEST(SymbolFile, NoSectionKeyIsAQuietFailure) {
    auto path = write_temp_file("ctx.toml", "title = \"nothing\"\n");
    Context ctx;
    // A planted entry, to show below that the failed read didn't clear or replace the context.
    ctx.functions.emplace_back();
    std::vector<uint8_t> rom = counting_rom(8);
    testing::internal::CaptureStderr();
    // std::move only casts, so the ROM stays whole unless the callee actually moves from it. The
    // size check below relies on that.
    EXPECT_FALSE(Context::from_symbol_file(path, std::move(rom), ctx, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ctx.functions.size(), 1u);
    EXPECT_EQ(rom.size(), 8u); // left with the caller
}

// Function b would end at ROM offset 0x18 + 0x18 = 0x30, past the end of an empty ROM. The read
// must succeed all the same and leave the function without words.
TEST(SymbolFile, EmptyRomSkipsBoundsAndWords) {
    auto path = write_temp_file("ctx.toml", good_context);
    Context ctx;
    ASSERT_TRUE(read(path, {}, ctx).ok);
    EXPECT_TRUE(ctx.functions[1].words.empty());
}

// Both functions named f are kept, at indices 0 and 1, while the name map holds one index per
// name, and the later entry wins.
TEST(SymbolFile, DuplicateNamesPointAtTheLastFunction) {
    auto path = write_temp_file("ctx.toml", R"([[section]]
name = "s"
rom = 0
vram = 0x80000000
size = 8
functions = [ { name = "f", vram = 0x80000000, size = 4 }, { name = "f", vram = 0x80000004, size = 4 } ]
)");
    Context ctx;
    ASSERT_TRUE(read(path, counting_rom(8), ctx).ok);
    EXPECT_EQ(ctx.functions.size(), 2u);
    EXPECT_EQ(ctx.functions_by_name.at("f"), 1u);
}

// The end offset is exclusive: 0x10 + 0x10 = 0x20 equals the ROM size and passes. The
// FunctionOneWordPastRom case below covers the other side, ending at 0x24.
TEST(SymbolFile, FunctionEndingAtTheRomEndIsAccepted) {
    auto path = write_temp_file("ctx.toml", R"([[section]]
name = "s"
rom = 0x10
vram = 0x80000000
size = 0x10
functions = [ { name = "f", vram = 0x80000000, size = 0x10 } ]
)");
    Context ctx;
    ASSERT_TRUE(read(path, counting_rom(0x20), ctx).ok);
    EXPECT_EQ(ctx.functions[0].words.size(), 4u);
}

// Section indices from section_event up stand for events, imports and absolute symbols, and
// a 16-bit index wraps after 0xFFFF: a context can hold sections 0 to 0xFFFB only.
TEST(SymbolFile, SectionsBeyondTheLastIndexAreRefused) {
    // Builds sections - 1 empty sections of six lines each, then one with a function and a
    // relocation. That last section has index sections - 1, so its function and relocation show
    // whether the highest index is stored intact.
    auto context_text = [](size_t sections) {
        std::string text;
        for (size_t i = 0; i + 1 < sections; i++) {
            text += "[[section]]\nname = \"e\"\nrom = 0\nvram = 0\nsize = 0\nfunctions = []\n";
        }
        return text + "[[section]]\nname = \"last\"\nrom = 0x10\nvram = 0x80000000\nsize = 0x10\n"
                      "functions = [ { name = \"f\", vram = 0x80000000, size = 4 } ]\n"
                      "relocs = [ { vram = 0x80000000, target_vram = 0x80000008, type = \"R_MIPS_HI16\" } ]\n";
    };

    auto fitting = write_temp_file("fitting.toml", context_text(section_event));
    Context ctx;
    ReadResult r = read(fitting, counting_rom(0x20), ctx);
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(ctx.functions.size(), 1u);
    EXPECT_EQ(ctx.functions[0].section_index, section_event - 1);
    // A relocation's target section is the section that lists it, here the last valid index.
    EXPECT_EQ(ctx.sections.back().relocs.at(0).target_section, section_event - 1);

    // The next section's index would read as an event symbol's.
    auto beyond = write_temp_file("beyond.toml", context_text(section_event + 1));
    Context untouched;
    r = read(beyond, counting_rom(0x20), untouched);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, toml_report(beyond, 6 * section_event + 1, 1, "Too many sections"));
    EXPECT_TRUE(untouched.sections.empty());
}

// One file per failure: the message, and the line and column of the entry it names.
struct FailureCase {
    // Also the suffix of the registered test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* label;
    const char* text;
    // Zero turns the bounds check off, so a case about another fault can't fail for lack of ROM
    // data.
    size_t rom_size;
    int line;
    int column;
    const char* message;
};

// A case prints as its label, which keeps the registered test names the same from one
// build to the next.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

class SymbolFileFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SymbolFileFailure, ReportsMessageAndPosition) {
    const FailureCase& c = GetParam();
    auto path = write_temp_file("ctx.toml", c.text);
    Context ctx;
    ctx.functions.emplace_back(); // must survive the failed read
    std::vector<uint8_t> rom = counting_rom(c.rom_size);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Context::from_symbol_file(path, std::move(rom), ctx, true));
    // The whole of stderr is compared, so a second message or a stray line fails the case too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), toml_report(path, c.line, c.column, c.message));
    EXPECT_EQ(ctx.functions.size(), 1u);
    EXPECT_EQ(rom.size(), c.rom_size);
}

#define SECTION_WITH(extra) "[[section]]\nname = \"s\"\nrom = 0x10\nvram = 0x80000000\nsize = 0x100\n" extra

// Absent fields are reported at the table that lacks them, and so are values that don't fit: -1,
// 16.5 and 0x100000000, one past the 32-bit range. A present value of the wrong kind is reported
// at its own position, as with the 3 at column 13 of "functions = 3". In FunctionSizeWrapsAround,
// 0x10 + 0xFFFFFFF0 is 0x100000000, which would wrap to 0 in 32 bits and seem to fit the ROM.
// FunctionSizeNotWords has a ROM large enough that only the size can be at fault.
INSTANTIATE_TEST_SUITE_P(
    Messages, SymbolFileFailure,
    testing::Values(
        FailureCase{"SectionNotATable", "section = [ 1, 2 ]\n", 0, 1, 13, "Invalid section entry"},
        FailureCase{"SectionMissingName", "[[section]]\nrom = 0\nvram = 0\nsize = 4\nfunctions = []\n", 0, 1, 1,
                    "Section entry missing required field(s)"},
        FailureCase{"SectionRomNegative", "\n[[section]]\nname = \"s\"\nrom = -1\nvram = 0\nsize = 4\nfunctions = []\n", 0, 2, 1,
                    "Section entry missing required field(s)"},
        FailureCase{"SectionRomTooLarge", "[[section]]\nname = \"s\"\nrom = 0x100000000\nvram = 0\nsize = 4\nfunctions = []\n", 0, 1, 1,
                    "Section entry missing required field(s)"},
        FailureCase{"SectionRomFractional", "[[section]]\nname = \"s\"\nrom = 16.5\nvram = 0\nsize = 4\nfunctions = []\n", 0, 1, 1,
                    "Section entry missing required field(s)"},
        FailureCase{"FunctionsNotAnArray", SECTION_WITH("functions = 3\n"), 0, 6, 13, "Invalid functions array"},
        FailureCase{"FunctionsMissing", "x = 1\n" SECTION_WITH(""), 0, 2, 1, "Invalid functions array"},
        FailureCase{"FunctionNotATable", SECTION_WITH("functions = [ \"f\" ]\n"), 0, 6, 15, "Invalid function symbol entry"},
        FailureCase{"FunctionMissingSize", SECTION_WITH("functions = [\n  { name = \"f\", vram = 0x80000000 },\n]\n"), 0, 7, 3,
                    "Function symbol entry is missing required field(s)"},
        FailureCase{"FunctionVramUnaligned", SECTION_WITH("functions = [ { name = \"f\", vram = 0x80000002, size = 4 } ]\n"), 0, 6, 15,
                    "Function's vram address isn't word aligned"},
        FailureCase{"FunctionRomUnaligned", "[[section]]\nname = \"s\"\nrom = 0x12\nvram = 0x80000000\nsize = 0x100\nfunctions = [ { name = \"f\", vram = 0x80000000, size = 4 } ]\n",
                    0, 6, 15, "Function's rom address isn't word aligned"},
        FailureCase{"FunctionSizeNotWords", SECTION_WITH("functions = [ { name = \"f\", vram = 0x80000000, size = 6 } ]\n"), 0x100, 6, 15,
                    "Function's size isn't a multiple of 4"},
        FailureCase{"FunctionOneWordPastRom", SECTION_WITH("functions = [ { name = \"f\", vram = 0x80000000, size = 0x14 } ]\n"), 0x20, 6, 15,
                    "Function is out of bounds of the provided rom"},
        FailureCase{"FunctionSizeWrapsAround", SECTION_WITH("functions = [ { name = \"f\", vram = 0x80000000, size = 0xFFFFFFF0 } ]\n"), 0x20, 6, 15,
                    "Function is out of bounds of the provided rom"},
        FailureCase{"RelocNotATable", SECTION_WITH("functions = []\nrelocs = [ 5 ]\n"), 0, 7, 12, "Invalid reloc entry"},
        FailureCase{"RelocMissingType", SECTION_WITH("functions = []\nrelocs = [ { vram = 0x80000000, target_vram = 0x80000010 } ]\n"), 0, 7, 12,
                    "Reloc entry missing required field(s)"},
        FailureCase{"RelocTypeUnknown", SECTION_WITH("functions = []\nrelocs = [ { vram = 0x80000000, target_vram = 0x80000010, type = \"R_MIPS_PC16\" } ]\n"), 0, 7, 12,
                    "Invalid reloc entry type"},
        FailureCase{"RelocTypeGprel", SECTION_WITH("functions = []\nrelocs = [ { vram = 0x80000000, target_vram = 0x80000010, type = \"R_MIPS_GPREL16\" } ]\n"), 0, 7, 12,
                    "Invalid reloc entry type"},
        FailureCase{"RelocTypeNone", SECTION_WITH("functions = []\nrelocs = [ { vram = 0x80000000, target_vram = 0x80000010, type = \"R_MIPS_NONE\" } ]\n"), 0, 7, 12,
                    "Invalid reloc entry type"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

TEST(SymbolFile, SyntaxErrorsAreReportedWithThePath) {
    auto path = write_temp_file("ctx.toml", "[[section]\n");
    Context ctx;
    ReadResult r = read(path, {}, ctx);
    EXPECT_FALSE(r.ok);
    // Only the start is compared, which leaves the column and the parser's own wording open.
    EXPECT_TRUE(r.err.starts_with("Syntax error parsing toml: " + path.string() + " (line 1, column "))
        << r.err;

    // Placed beside the file just written, so the folder exists and the file alone is missing.
    const std::filesystem::path absent = path.parent_path() / "absent.toml";
    ReadResult missing = read(absent, {}, ctx);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.err, "Cannot read the TOML file \"" + absent.string() + "\": No such file or directory\n");
}

// Names match by exact case, and an unknown one gives R_MIPS_NONE. R_MIPS_GPREL16 is recognised
// here, though a relocs entry of that type is refused, as the RelocTypeGprel case shows.
TEST(SymbolFile, RelocTypeNames) {
    EXPECT_EQ(reloc_type_from_name("R_MIPS_GPREL16"), RelocType::R_MIPS_GPREL16);
    EXPECT_EQ(reloc_type_from_name("R_MIPS_26"), RelocType::R_MIPS_26);
    EXPECT_EQ(reloc_type_from_name("r_mips_26"), RelocType::R_MIPS_NONE);
}

namespace {

// A symbol context whose name turns out to be a folder, a FIFO, a device, a huge or unreadable
// file or a link that leads nowhere is refused at once with one line naming it.
TEST(SymbolFile, HostileFilesAreRefusedInOneLine) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("sv_symbol_hostile_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, since process ids are reused.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const test_support::HostileCase& hostile : test_support::hostile_cases()) {
        SCOPED_TRACE(hostile.name);
        const std::filesystem::path path = folder / (std::string(hostile.name) + ".toml");
        // A kind of file that can't be made here is skipped instead of failing the test.
        if (!test_support::make_hostile_file(hostile.kind, path)) {
            continue;
        }
        Context ctx;
        ReadResult r = read(path, {}, ctx);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.err.find(path.string()), std::string::npos) << r.err;
        // Exactly one newline means the refusal is one line, with no second message after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
