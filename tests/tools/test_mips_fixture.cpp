// The MIPS fixture toolchain: the symbol context and the flat image written at build time must
// agree with what binutils reports about the same ELF file.

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <cstdint>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Symbol {
    uint32_t vram;
    uint32_t size;
    bool operator==(const Symbol&) const = default;
};

struct SectionInfo {
    uint32_t rom;
    uint32_t vram;
    uint32_t size;
    uint32_t file_offset; // in the ELF file; 0 when read from the symbol context
};

// Gives the command's standard output; error output is included when the command itself redirects
// it. A status of -1 means the command ended by a signal instead of exiting, and the status is
// left as it was when no pipe could be opened.
std::string run(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, n);
    }
    const int result = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }
    return output;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes hex digits with or without 0x, and throws when the text starts with none.
uint32_t hex(const std::string& text) {
    return static_cast<uint32_t>(std::stoull(text, nullptr, 16));
}

// Text-section symbols with a size, as `nm -S` prints them (addresses sign-extended to 64 bits).
std::map<std::string, Symbol> nm_functions() {
    std::map<std::string, Symbol> symbols;
    std::istringstream lines(run(std::string(MIPS_NM) + " -S " + SAMPLE_ELF));
    std::string address, size, type, name;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        // nm leaves the size column out for a symbol without one, so such a line has three fields,
        // the fourth read fails and the line is skipped. T and t are global and local text
        // symbols.
        if ((fields >> address >> size >> type >> name) && (type == "T" || type == "t")) {
            // The last eight digits drop the sign extension: ffffffff80000400 becomes 0x80000400.
            symbols[name] = {hex(address.substr(address.size() - 8)), hex(size)};
        }
    }
    return symbols;
}

// Loaded sections as `objdump -h` prints them, with ROM offsets by load address.
std::map<std::string, SectionInfo> objdump_sections() {
    std::map<std::string, SectionInfo> sections;
    std::map<std::string, uint32_t> load_addresses;
    std::istringstream lines(run(std::string(MIPS_OBJDUMP) + " -h -w " + SAMPLE_ELF));
    uint32_t image_start = UINT32_MAX;
    for (std::string line; std::getline(lines, line);) {
        // With -w the flags stand on the section's own line, so one test covers both. A .bss
        // section lacks CONTENTS and debug sections lack LOAD; neither is part of the flat image.
        if (line.find("CONTENTS") == std::string::npos || line.find("LOAD") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string index, name, size, vma, lma, offset;
        fields >> index >> name >> size >> vma >> lma >> offset;
        sections[name] = {0, hex(vma), hex(size), hex(offset)};
        load_addresses[name] = hex(lma);
        image_start = std::min(image_start, hex(lma));
    }
    for (auto& [name, section] : sections) {
        // This needs a second pass because the lowest load address is known after all lines are
        // read. With load addresses 0x400 and 0x500 the ROM offsets are 0 and 0x100.
        section.rom = load_addresses[name] - image_start;
    }
    return sections;
}

uint32_t u32_value(const toml::table& table, const char* key) {
    // A missing key becomes 0xFFFFFFFF, which shows up as a mismatch where 0 might pass for a real
    // value.
    return static_cast<uint32_t>(table[key].value<int64_t>().value_or(-1));
}

class MipsFixture : public testing::Test {
protected:
    void SetUp() override {
        text_ = read_text(SAMPLE_TOML);
        ASSERT_FALSE(text_.empty());
        context_ = toml::parse(text_);
    }
    std::string text_;
    toml::table context_;
};

TEST_F(MipsFixture, SymbolContextListsTheElfFunctions) {
    std::map<std::string, Symbol> listed;
    for (const toml::node& section : *context_["section"].as_array()) {
        for (const toml::node& function : *section.as_table()->get_as<toml::array>("functions")) {
            const toml::table& record = *function.as_table();
            listed[record["name"].value<std::string>().value()] = {u32_value(record, "vram"),
                                                                   u32_value(record, "size")};
        }
    }
    const auto expected = nm_functions();
    EXPECT_EQ(listed, expected);
    // The fixture's own names, so that an empty nm output cannot pass.
    for (const char* name : {"entry", "scale", "sum_table", "pick", "greeting", "add64"}) {
        EXPECT_TRUE(listed.count(name)) << name;
    }
    EXPECT_EQ(listed["entry"].vram, 0x80000400u) << "the .text.start function comes first";
}

TEST_F(MipsFixture, SectionsMatchTheElfAndTheFlatImage) {
    const auto expected = objdump_sections();
    const std::string elf = read_text(SAMPLE_ELF);
    const std::string image = read_text(SAMPLE_BIN);
    std::map<std::string, SectionInfo> listed;
    uint32_t image_end = 0;
    for (const toml::node& node : *context_["section"].as_array()) {
        const toml::table& section = *node.as_table();
        const std::string name = section["name"].value<std::string>().value();
        listed[name] = {u32_value(section, "rom"), u32_value(section, "vram"), u32_value(section, "size"), 0};
        image_end = std::max(image_end, listed[name].rom + listed[name].size);
    }
    // Equal counts, together with every expected name being found below, mean that neither side
    // has a section the other lacks.
    ASSERT_EQ(listed.size(), expected.size());
    // The image has to end where its furthest section ends, with no bytes after it.
    EXPECT_EQ(image.size(), image_end);
    for (const auto& [name, want] : expected) {
        ASSERT_TRUE(listed.count(name)) << name;
        const SectionInfo& got = listed[name];
        EXPECT_EQ(got.rom, want.rom) << name;
        EXPECT_EQ(got.vram, want.vram) << name;
        EXPECT_EQ(got.size, want.size) << name;
        // Widening keeps the sum from wrapping, and stopping here keeps a bad offset away from
        // substr, which throws past the end.
        ASSERT_LE(uint64_t{got.rom} + got.size, image.size()) << name;
        EXPECT_EQ(image.substr(got.rom, got.size), elf.substr(want.file_offset, want.size))
            << name << ": the flat image differs from the section's bytes";
    }
}

TEST_F(MipsFixture, TextFollowsTheEmbeddedContextLayout) {
    const std::regex first_line("# Autogenerated from an ELF via Crucible");
    // One section's fixed lines in the order they must appear. The size pattern refuses a leading
    // zero digit, so 0x40 matches while 0x040 and 0x0 don't; rom and vram need exactly eight
    // digits.
    const std::vector<std::regex> section_lines = {
        std::regex(R"(\[\[section\]\])"),          std::regex(R"(name = "[^"]+")"),
        std::regex(R"(rom = 0x[0-9A-F]{8})"),        std::regex(R"(vram = 0x[0-9A-F]{8})"),
        std::regex(R"(size = 0x[1-9A-F][0-9A-F]*)"), std::regex(""),
        std::regex(R"(functions = \[)"),
    };
    const std::regex function_line(
        R"(    \{ name = "[A-Za-z0-9_]+", vram = 0x[0-9A-F]{8}, size = 0x[1-9A-F][0-9A-F]* \},)");

    ASSERT_GE(text_.size(), 2u);
    EXPECT_EQ(text_.substr(text_.size() - 3), "]\n\n");
    std::istringstream in(text_);
    std::vector<std::string> lines;
    // getline drops the line breaks, so a closing "]\n\n" ends the list with "]" and one empty
    // line, which the check after each section relies on.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], first_line));
    size_t at = 1;
    int sections = 0;
    while (at < lines.size()) {
        for (const std::regex& pattern : section_lines) {
            ASSERT_LT(at, lines.size());
            EXPECT_TRUE(std::regex_match(lines[at], pattern)) << "line " << at + 1 << ": " << lines[at];
            at++;
        }
        // Function lines run up to the closing bracket; a section that lists no functions passes
        // straight through.
        while (at < lines.size() && lines[at] != "]") {
            EXPECT_TRUE(std::regex_match(lines[at], function_line)) << "line " << at + 1 << ": " << lines[at];
            at++;
        }
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(lines[at + 1], "");
        at += 2;
        sections++;
    }
    EXPECT_EQ(sections, 3) << ".text, .rodata and .data";
}

// The inputs fail at different stages of the converter, and for each one the exit status, the
// message and the absence of an output file are checked.
TEST(ElfToContext, RejectsFilesThatAreNotMipsElf) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("elf_to_context_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    std::string elf = read_text(SAMPLE_ELF);
    std::string truncated = elf.substr(0, elf.size() / 2); // section headers sit at the end
    std::string wrong_machine = elf;
    // Byte 19 is the low half of the big-endian machine field at offset 18, so the field reads 3
    // instead of 8 while the rest of the file stays as it was.
    wrong_machine[19] = 3;
    const struct {
        std::string input;
        const char* message;
    } cases[] = {
        {write("text.elf", "not an elf file at all"), "not an ELF file"},
        {write("truncated.elf", truncated), "outside the file"},
        {write("machine.elf", wrong_machine), "not a MIPS ELF file"},
        {(dir / "missing.elf").string(), "cannot open"},
    };
    for (const auto& c : cases) {
        int status = 0;
        const auto output = (dir / "out.toml").string();
        // The converter's messages go to its error output, so that is joined to the pipe that run
        // reads.
        const std::string errors = run(std::string(ELF_TO_CONTEXT) + " " + c.input + " " + output + " 2>&1", &status);
        EXPECT_EQ(status, 1) << c.input;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.input;
    }
    std::filesystem::remove_all(dir);
}

TEST(ElfToContext, NamesThatAreNotUtf8StillGiveValidToml) {
    const auto dir = std::filesystem::temp_directory_path() / ("elf_to_context_latin1_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string elf = read_text(SAMPLE_ELF);
    const std::string name = std::string("sum_table") + '\0';
    // The NUL on both sides makes the search match a whole string-table entry and not the tail of
    // a longer name.
    const size_t at = elf.find('\0' + name);
    ASSERT_NE(at, std::string::npos);
    // The match starts at the NUL before the name, so at + 2 is the name's second letter.
    // Replacing one byte with one byte keeps every offset in the file right.
    elf[at + 2] = '\xE9'; // "s\xE9m_table": not UTF-8
    const auto input = (dir / "latin1.elf").string();
    const auto output = (dir / "latin1.toml").string();
    std::ofstream(input, std::ios::binary) << elf;

    int status = 0;
    run(std::string(ELF_TO_CONTEXT) + " " + input + " " + output + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    toml::table parsed;
    try {
        parsed = toml::parse_file(output);
    } catch (const toml::parse_error& error) {
        FAIL() << error.description() << "\n" << read_text(output);
    }
    bool found = false;
    for (const toml::node& section : *parsed["section"].as_array()) {
        for (const toml::node& function : *section.as_table()->get("functions")->as_array()) {
            found = found || function.as_table()->get("name")->value<std::string>() == "s\u00E9m_table";
        }
    }
    EXPECT_TRUE(found) << read_text(output);
    std::filesystem::remove_all(dir);
}

} // namespace
