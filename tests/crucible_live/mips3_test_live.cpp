// The MIPS III cases of mips3/cases.S translated live: registers and guest memory must match what
// qemu gave for the same code with 64-bit registers.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crucible/context.hpp"
#include "live_build_support.hpp"
#include "mips3/cases.h"

namespace {

constexpr uint32_t scratch_vram = 0x80100000;

const char* const function_names[] = {
#define MIPS3_NAME(name) #name,
    MIPS3_FUNCTIONS(MIPS3_NAME)
#undef MIPS3_NAME
};

std::vector<std::string> read_lines(const char* path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line + "\n");
    }
    return lines;
}

TEST(LiveMips3, MatchesQemuWithSixtyFourBitRegisters) {
    std::ifstream image_file(MIPS3_IMAGE, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(image_file)), std::istreambuf_iterator<char>());
    Crucible::Context context;
    ASSERT_TRUE(Crucible::Context::from_symbol_file(MIPS3_CONTEXT, std::move(image), context, false));
    Crucible::LiveGeneratorInputs inputs{};
    Crucible::LiveGeneratorOutput output = live_test::build_all(context, inputs);
    ASSERT_TRUE(output.good);

    std::vector<uint8_t> memory(0x200000);
    std::vector<std::string> lines;
    for (const mips3_row& row : mips3_rows) {
        const char* name = function_names[row.function];
        kiln_func_t function = live_test::by_name(context, output, name);
        ASSERT_NE(function, nullptr) << name;
        size_t scratch = scratch_vram - 0x80000000u;
        for (size_t i = 0; i < MIPS3_SCRATCH_SIZE; i++) {
            memory[(scratch + i) ^ 3] = MIPS3_SCRATCH_BYTE(i);
        }
        kiln_context ctx{};
        kiln::set_float_mode(&ctx, false);
        ctx.r4 = 0xFFFFFFFF00000000ull | scratch_vram;
        ctx.r5 = row.a1;
        ctx.r6 = row.a2;
        ctx.r7 = row.a3;
        function(memory.data(), &ctx);
        unsigned char bytes[MIPS3_SCRATCH_SIZE];
        for (size_t i = 0; i < MIPS3_SCRATCH_SIZE; i++) {
            bytes[i] = memory[(scratch + i) ^ 3];
        }
        char line[200];
        int length = mips3_format_line(line, name, &row, ctx.r2, bytes);
        lines.emplace_back(line, static_cast<size_t>(length));
    }
    std::vector<std::string> reference = read_lines(MIPS3_REFERENCE);
    ASSERT_EQ(lines.size(), reference.size()) << MIPS3_REFERENCE;
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i], reference[i]);
    }
}

} // namespace
