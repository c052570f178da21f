// Jump tables of real compiler output: the switch functions of fixtures/switch.c.
#include "crucible/analysis.hpp"

#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

using namespace Crucible;

namespace {

// A path that can't be opened gives an empty vector, not an error, so a missing fixture only shows
// up in the checks that follow.
std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Assembles the word most significant byte first, whatever the host's byte order: 80 00 10 20
// gives 0x80001020. An offset with fewer than four bytes left throws from at().
uint32_t be_word(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t{bytes.at(offset)} << 24 | uint32_t{bytes.at(offset + 1)} << 16 |
           uint32_t{bytes.at(offset + 2)} << 8 | uint32_t{bytes.at(offset + 3)};
}

} // namespace

TEST(AnalysisFixture, TablesMatchTheRodataWords) {
    Context ctx;
    ASSERT_TRUE(Context::from_symbol_file(SWITCH_TOML, read_file(SWITCH_BIN), ctx, false));
    const std::vector<uint8_t> rodata = read_file(SWITCH_RODATA);
    auto rodata_section = std::find_if(ctx.sections.begin(), ctx.sections.end(),
                                       [](const Section& s) { return s.name == ".rodata"; });
    ASSERT_NE(rodata_section, ctx.sections.end());
    // Offsets computed from the section's vram index this separately read file below, so the two
    // must have equal length.
    ASSERT_EQ(rodata.size(), rodata_section->size);

    struct Expected {
        const char* function;
        std::vector<size_t> table_sizes; // number of cases from the lowest to the highest
    };
    // Sizes are compared by position, so the two tables of sw_two must also come out in this order
    // if their sizes ever differ.
    const Expected expected[] = {{"sw_dense", {8}}, {"sw_two", {6, 6}}, {"sw_sparse", {10}}};
    std::set<size_t> covered; // rodata word offsets that belong to a table
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.function);
        const Function& func = ctx.functions.at(ctx.functions_by_name.at(e.function));
        std::vector<Instruction> instructions;
        for (size_t i = 0; i < func.words.size(); i++) {
            // Each stored word is byte-swapped before decoding, and word i gets the address
            // func.vram + 4 * i.
            instructions.emplace_back(__builtin_bswap32(func.words[i]), func.vram + static_cast<uint32_t>(4 * i));
        }
        FunctionStats stats;
        ASSERT_TRUE(analyze_function(ctx, func, instructions, stats));
        ASSERT_EQ(stats.tables.size(), e.table_sizes.size());
        for (size_t t = 0; t < stats.tables.size(); t++) {
            const JumpTable& table = stats.tables[t];
            ASSERT_EQ(table.targets.size(), e.table_sizes[t]);
            EXPECT_EQ(table.section_index, rodata_section - ctx.sections.begin());
            // A table lies equally far from the section start in ROM and in vram.
            EXPECT_EQ(table.rom_address, table.address - rodata_section->vram + rodata_section->rom);
            size_t offset = table.address - rodata_section->vram;
            for (size_t i = 0; i < table.targets.size(); i++) {
                EXPECT_EQ(table.targets[i], be_word(rodata, offset + 4 * i)) << i;
                // Recorded per word, so the 8 entries of sw_dense mark 32 bytes, for the reverse
                // check at the end.
                covered.insert(offset + 4 * i);
            }
            // Inverts the address mapping used when decoding: func.vram + 8 gives index 2. A site
            // outside the function throws instead of reading a wrong instruction.
            auto at = [&](uint32_t vram) { return instructions.at((vram - func.vram) / 4).id(); };
            EXPECT_EQ(at(table.jump_site), InstrId::jr);
            EXPECT_EQ(at(table.load_site), InstrId::lw);
            EXPECT_EQ(at(table.add_site), InstrId::addu);
        }
    }
    // Every word of .rodata but the alignment padding belongs to a table.
    for (size_t offset = 0; offset < rodata.size(); offset += 4) {
        // Zero words count as padding. A nonzero word outside the covered set means a table was
        // missed or cut short.
        if (be_word(rodata, offset) != 0) {
            EXPECT_TRUE(covered.contains(offset)) << offset;
        }
    }
}
