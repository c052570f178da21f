/*
 * Checks that TOML files on disk turn into the right settings and that bad input is reported
 * exactly. Each test writes its text to a temporary file and loads it, either through the Config
 * constructor or through read_data_reference_syms on a small Context, with stderr captured around
 * the load. Good input is compared field by field. Bad input comes from two tables that share one
 * case struct, and the captured text must equal a report built from path, line, column and
 * message, so changing the spacing or line order of a case's text means changing its numbers too.
 */
#include "crucible/config.hpp"
#include "crucible/context.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace Crucible;
using crucible_test::toml_report;
using crucible_test::write_temp_file;

namespace {

// The constructor signals failure through bad and writes the reason to stderr, so a test needs
// both the object and the text to judge one load.
struct ConfigRead {
    Config config;
    std::string err;
};

ConfigRead read_config(const std::filesystem::path& path) {
    // The capture has to begin before the constructor runs, because the report is written during
    // construction. GoogleTest allows one stderr capture at a time, so it must also be ended
    // before the next load; the return statement does that.
    testing::internal::CaptureStderr();
    Config config(path.c_str());
    return {std::move(config), testing::internal::GetCapturedStderr()};
}

} // namespace

TEST(Config, OutputPathAloneGivesTheDefaults) {
    auto path = write_temp_file("recomp.toml", "[input]\noutput_func_path = \"out\"\n");
    ConfigRead r = read_config(path);
    const Config& c = r.config;
    EXPECT_FALSE(c.bad);
    EXPECT_EQ(r.err, "");
    // A relative path is resolved against the directory of the config file, not the working
    // directory.
    EXPECT_EQ(c.output_func_path, path.parent_path() / "out");
    EXPECT_FALSE(c.has_entrypoint);
    EXPECT_EQ(c.functions_per_output_file, 50);
    EXPECT_TRUE(c.unpaired_lo16_warnings);
    EXPECT_FALSE(c.strict_patch_mode);
    EXPECT_FALSE(c.trace_mode);
    EXPECT_EQ(c.bss_section_suffix, ".bss");
    EXPECT_EQ(c.kiln_include, "#include \"kiln.h\"");
    EXPECT_TRUE(c.elf_path.empty());
    EXPECT_TRUE(c.stubbed_names.empty());
    EXPECT_TRUE(c.manual_functions.empty());
}

// Values such as 10 instead of 50 and "_bss" instead of ".bss" differ from the defaults, so a key
// that is not read would show. The text also holds looser spellings that must be accepted: 1 for a
// boolean, 10.0 for an integer and a number inside a list of names.
TEST(Config, ReadsEveryKey) {
    auto path = write_temp_file("recomp.toml", R"([input]
entrypoint = 0x80000400
elf_path = "game.elf"
rom_file_path = "/abs/game.z64"
output_func_path = ""
uses_mips3_float_mode = 1
single_file_output = true
bss_section_suffix = "_bss"
manual_funcs = [ { name = "m", section = ".text", vram = 0x80001000, size = 0x20 } ]
function_sizes = [ { name = "f", size = 0x40 } ]
unpaired_lo16_warnings = false
kiln_include = "#include \"x.h\""
functions_per_output_file = 10.0
trace_mode = true
func_reference_syms_file = "ref.toml"
data_reference_syms_files = [ "d1.toml", "d2.toml" ]
allow_exports = true

[patches]
stubs = [ "s1" ]
ignored = [ "i1", 3, "i2" ]
renamed = [ "r1" ]
instruction = [ { func = "f", vram = 0x80001004, value = 0 } ]
hook = [ { func = "f", text = "x();" }, { func = "g", text = "y();", before_vram = 0x80001008 } ]
)");
    ConfigRead r = read_config(path);
    const Config& c = r.config;
    ASSERT_FALSE(c.bad) << r.err;
    EXPECT_TRUE(c.has_entrypoint);
    EXPECT_EQ(c.entrypoint, 0x80000400u);
    EXPECT_EQ(c.elf_path, path.parent_path() / "game.elf");
    EXPECT_EQ(c.rom_file_path, "/abs/game.z64");
    // An empty output path counts as present, so the load succeeds, and it stays empty instead of
    // becoming the config's directory.
    EXPECT_TRUE(c.output_func_path.empty());
    EXPECT_TRUE(c.uses_mips3_float_mode);
    EXPECT_TRUE(c.single_file_output);
    EXPECT_EQ(c.bss_section_suffix, "_bss");
    ASSERT_EQ(c.manual_functions.size(), 1u);
    EXPECT_EQ(c.manual_functions[0].section_name, ".text");
    EXPECT_EQ(c.manual_functions[0].size, 0x20u);
    ASSERT_EQ(c.manual_func_sizes.size(), 1u);
    EXPECT_EQ(c.manual_func_sizes[0].size_bytes, 0x40u);
    EXPECT_FALSE(c.unpaired_lo16_warnings);
    // Trace mode adds its include on a new line after the configured text and does not replace it.
    EXPECT_EQ(c.kiln_include, "#include \"x.h\"\n#include \"trace.h\"");
    EXPECT_EQ(c.functions_per_output_file, 10);
    EXPECT_EQ(c.func_reference_syms_file, path.parent_path() / "ref.toml");
    ASSERT_EQ(c.data_reference_syms_files.size(), 2u);
    EXPECT_EQ(c.data_reference_syms_files[1], path.parent_path() / "d2.toml");
    EXPECT_TRUE(c.allow_exports);
    EXPECT_TRUE(c.strict_patch_mode); // defaults to true with a function reference file
    EXPECT_EQ(c.stubbed_names, std::vector<std::string>{"s1"});
    // The 3 between the two names is skipped without an error. The stubs list is stricter:
    // StubNotString expects a number there to fail the load.
    EXPECT_EQ(c.ignored_names, (std::vector<std::string>{"i1", "i2"}));
    EXPECT_EQ(c.renamed_names, std::vector<std::string>{"r1"});
    ASSERT_EQ(c.instruction_patches.size(), 1u);
    // 0x80001004 is too large for a positive int32_t; the cast gives the negative number with the
    // same bits.
    EXPECT_EQ(c.instruction_patches[0].vram, static_cast<int32_t>(0x80001004));
    ASSERT_EQ(c.function_hooks.size(), 2u);
    // The first hook names no before_vram, and 0 stands for that.
    EXPECT_EQ(c.function_hooks[0].before_vram, 0);
    EXPECT_EQ(c.function_hooks[1].before_vram, static_cast<int32_t>(0x80001008));
}

// Values of the wrong kind that do not stop the load. A fraction (1.5) or a string ("7") falls
// back to the default of 50, while the whole number 10.0 is accepted in ReadsEveryKey. For the
// boolean, the integer 0 means false, but a string leaves the default of true.
TEST(Config, LenientValues) {
    struct Case {
        const char* extra;
        int32_t functions_per_output_file;
        bool unpaired_lo16_warnings;
        const char* kiln_include;
    };
    const Case cases[] = {
        {"functions_per_output_file = 1.5\n", 50, true, "#include \"kiln.h\""},
        {"functions_per_output_file = \"7\"\n", 50, true, "#include \"kiln.h\""},
        {"unpaired_lo16_warnings = \"no\"\n", 50, true, "#include \"kiln.h\""},
        {"unpaired_lo16_warnings = 0\n", 50, false, "#include \"kiln.h\""},
        {"trace_mode = true\n", 50, true, "#include \"kiln.h\"\n#include \"trace.h\""},
    };
    for (const Case& c : cases) {
        auto path = write_temp_file("recomp.toml", std::string("[input]\noutput_func_path = \"out\"\n") + c.extra);
        ConfigRead r = read_config(path);
        ASSERT_FALSE(r.config.bad) << c.extra << r.err;
        EXPECT_EQ(r.config.functions_per_output_file, c.functions_per_output_file) << c.extra;
        EXPECT_EQ(r.config.unpaired_lo16_warnings, c.unpaired_lo16_warnings) << c.extra;
        EXPECT_EQ(r.config.kiln_include, c.kiln_include) << c.extra;
    }
}

// One bad input with its expected report. Positions count from 1 and point at the offending value
// or table, not at the key: in "entrypoint = -4" the ten letters and " = " take 13 columns, so the
// value is at column 14.
struct ConfigFailure {
    const char* label;
    const char* text;
    int line;
    int column;
    const char* message;
};

// A case prints as its label, which keeps the registered test names the same from one
// build to the next.
void PrintTo(const ConfigFailure& c, std::ostream* os) {
    *os << c.label;
}

class ConfigFailureTest : public testing::TestWithParam<ConfigFailure> {};

TEST_P(ConfigFailureTest, ReportsMessageAndPosition) {
    const ConfigFailure& c = GetParam();
    auto path = write_temp_file("recomp.toml", c.text);
    ConfigRead r = read_config(path);
    EXPECT_TRUE(r.config.bad);
    // The whole of stderr is compared, so an extra second message fails the case too.
    EXPECT_EQ(r.err, toml_report(path, c.line, c.column, c.message));
}

#define INPUT "[input]\noutput_func_path = \"out\"\n"

// When a required value is absent, the report points at the nearest thing that exists: the [input]
// table for output_func_path, the array entry for one of its fields. DataReferenceNotString also
// sets a function reference file, because data references are refused without one. The lambda
// turns labels into test names, so a label must be unique in the table and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Messages, ConfigFailureTest,
    testing::Values(
        ConfigFailure{"NoOutputPath", "[input]\nelf_path = \"a\"\n", 1, 1, "Missing output_func_path in config file"},
        ConfigFailure{"OutputPathNotAString", "[input]\noutput_func_path = 3\n", 2, 20, "Missing output_func_path in config file"},
        ConfigFailure{"InvalidEntrypoint", "[input]\nentrypoint = -4\noutput_func_path = \"out\"\n", 2, 14, "Invalid entrypoint"},
        ConfigFailure{"ZeroFunctionsPerFile", INPUT "functions_per_output_file = 0\n", 3, 29, "Invalid functions_per_output_file value"},
        ConfigFailure{"ManualFuncMissingSize", INPUT "manual_funcs = [ { name = \"m\", section = \"s\", vram = 0 } ]\n", 3, 18,
                      "Missing required value in manual_funcs array"},
        ConfigFailure{"FunctionSizeNotTable", INPUT "function_sizes = [ 4 ]\n", 3, 20, "Missing required value in function_sizes array"},
        ConfigFailure{"FunctionSizeMissing", INPUT "function_sizes = [ { name = \"f\" } ]\n", 3, 20,
                      "Manually sized function is missing required value(s)"},
        ConfigFailure{"FunctionSizeOdd", INPUT "function_sizes = [ { name = \"f\", size = 6 } ]\n", 3, 20,
                      "Function size is not divisible by 4"},
        ConfigFailure{"ReferenceWithSymbolsFile", INPUT "symbols_file_path = \"s.toml\"\nfunc_reference_syms_file = \"r.toml\"\n", 4, 28,
                      "Reference symbol files can only be used in elf input mode"},
        ConfigFailure{"DataReferenceWithoutFunctionReference", INPUT "data_reference_syms_files = [ \"d.toml\" ]\n", 3, 29,
                      "Data reference symbol files can only be used if a function reference symbol file is also in use"},
        ConfigFailure{"DataReferenceNotString", INPUT "func_reference_syms_file = \"r.toml\"\ndata_reference_syms_files = [ 1 ]\n", 4, 31,
                      "Invalid type for data reference symbol file entry"},
        ConfigFailure{"StubNotString", INPUT "[patches]\nstubs = [ \"a\", 2 ]\n", 4, 16, "Invalid stubbed function"},
        ConfigFailure{"InstructionPatchNotTable", INPUT "[patches]\ninstruction = [ 1 ]\n", 4, 17, "Invalid instruction patch entry"},
        ConfigFailure{"InstructionPatchMissing", INPUT "[patches]\ninstruction = [ { func = \"f\", vram = 0 } ]\n", 4, 17,
                      "Instruction patch is missing required value(s)"},
        ConfigFailure{"InstructionPatchUnaligned", INPUT "[patches]\ninstruction = [ { func = \"f\", vram = 2, value = 0 } ]\n", 4, 17,
                      "Instruction patch is not word-aligned"},
        ConfigFailure{"HookNotTable", INPUT "[patches]\nhook = [ \"h\" ]\n", 4, 10, "Invalid function hook entry"},
        ConfigFailure{"HookMissingText", INPUT "[patches]\nhook = [ { func = \"f\" } ]\n", 4, 10, "Function hook is missing required value(s)"},
        ConfigFailure{"HookUnaligned", INPUT "[patches]\nhook = [ { func = \"f\", text = \"t\", before_vram = 6 } ]\n", 4, 10,
                      "before_vram is not word-aligned"}),
    [](const testing::TestParamInfo<ConfigFailure>& info) { return std::string(info.param.label); });

namespace {

// A context whose base program has one relocatable section at ROM 0x1000.
Context reference_context() {
    Context ctx;
    // The failure table further down depends on these numbers: a data section that claims ROM
    // 0x1000 must also have vram 0x80000400 and size 0x1000.
    ctx.reference_sections.push_back(ReferenceSection{0x1000, 0x80000400, 0x1000, true});
    return ctx;
}

} // namespace

// ROM 0x1000 matches the context's section, so counter is stored as section 0 with offset
// 0x80000410 - 0x80000400 = 0x10. ROM -1 matches nothing, so buffer becomes absolute and its
// offset is the full address. ROM 0x7000 has no match either, but without symbols it adds nothing
// and is no error.
TEST(DataReferenceSyms, AddsSymbolsBySectionOrAbsolute) {
    auto path = write_temp_file("data.toml", R"([[section]]
name = ".data"
rom = 0x1000
vram = 0x80000400
size = 0x1000
symbols = [ { name = "counter", vram = 0x80000410 } ]

[[section]]
name = ".bss"
rom = -1
vram = 0x80100000
size = 0x100
symbols = [ { name = "buffer", vram = 0x80100020 } ]

[[section]]
name = ".other"
rom = 0x7000
vram = 0x80200000
size = 0x100
symbols = []
)");
    Context ctx = reference_context();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ctx.read_data_reference_syms(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(ctx.reference_symbols.size(), 2u);
    EXPECT_EQ(ctx.reference_symbols[0].section_index, 0);
    EXPECT_EQ(ctx.reference_symbols[0].section_offset, 0x10u);
    EXPECT_FALSE(ctx.reference_symbols[0].is_function);
    EXPECT_EQ(ctx.reference_symbols[1].section_index, section_absolute);
    EXPECT_EQ(ctx.reference_symbols[1].section_offset, 0x80100020u);
}

// Here the false return comes without any text, so a caller cannot count on a message for each
// failure.
TEST(DataReferenceSyms, NoSectionArrayIsAQuietFailure) {
    auto path = write_temp_file("data.toml", "x = 1\n");
    Context ctx = reference_context();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ctx.read_data_reference_syms(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The case struct is shared, but a separate suite is needed because these rows must run against a
// different test body.
class DataReferenceFailure : public testing::TestWithParam<ConfigFailure> {};

TEST_P(DataReferenceFailure, ReportsMessageAndPosition) {
    const ConfigFailure& c = GetParam();
    auto path = write_temp_file("data.toml", c.text);
    Context ctx = reference_context();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ctx.read_data_reference_syms(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), toml_report(path, c.line, c.column, c.message));
}

#define DATA_SECTION(rom, vram, size) "[[section]]\nname = \"d\"\nrom = " rom "\nvram = " vram "\nsize = " size "\n"

// RomTooLarge uses 0x100000000, one more than 32 bits can hold. The two mismatch cases keep ROM
// 0x1000 so that the section is matched, then change one number each. From SymbolsMissing on, the
// section agrees with the context, so the failure must come from the symbols. Errors about a
// section as a whole are placed at its header, 1:1, and a bad symbol entry at its own position,
// 6:13.
INSTANTIATE_TEST_SUITE_P(
    Messages, DataReferenceFailure,
    testing::Values(
        ConfigFailure{"SectionNotTable", "section = [ 1 ]\n", 1, 13, "Invalid section entry"},
        ConfigFailure{"SectionMissingSize", "[[section]]\nname = \"d\"\nvram = 0\nsymbols = []\n", 1, 1,
                      "Section entry missing required field(s)"},
        ConfigFailure{"RomTooLarge", DATA_SECTION("0x100000000", "0", "4") "symbols = []\n", 1, 1, "Section has invalid ROM address"},
        ConfigFailure{"VramDiffers", DATA_SECTION("0x1000", "0x80000000", "0x1000") "symbols = []\n", 1, 1,
                      "Section vram address differs from matching ROM address section in the function symbol reference file"},
        ConfigFailure{"SizeDiffers", DATA_SECTION("0x1000", "0x80000400", "0x10") "symbols = []\n", 1, 1,
                      "Section size address differs from matching ROM address section in the function symbol reference file"},
        ConfigFailure{"SymbolsMissing", DATA_SECTION("0x1000", "0x80000400", "0x1000"), 1, 1, "Invalid symbols array"},
        ConfigFailure{"SymbolNotTable", DATA_SECTION("0x1000", "0x80000400", "0x1000") "symbols = [ \"s\" ]\n", 6, 13,
                      "Invalid data symbol entry"},
        ConfigFailure{"SymbolMissingVram", DATA_SECTION("0x1000", "0x80000400", "0x1000") "symbols = [ { name = \"s\" } ]\n", 6, 13,
                      "Reference data symbol entry is missing required field(s)"}),
    [](const testing::TestParamInfo<ConfigFailure>& info) { return std::string(info.param.label); });
