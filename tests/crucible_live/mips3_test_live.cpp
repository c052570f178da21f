// The MIPS III cases of mips3/cases.S translated live: registers and guest memory must match what
// qemu gave for the same code with 64-bit registers, and what the C text translation gives.
#include <algorithm>
#include <csetjmp>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "c_runtime_hooks.h"
#include "crucible/context.hpp"
#include "live_build_support.hpp"
#include "mips3/cases.h"

extern "C" {
extern const TranslatedFunction mips3_c_functions[];
extern const size_t mips3_c_function_count;

c_runtime_func (*c_runtime_function_lookup)(uint32_t vram) = nullptr;
int c_runtime_pause_self_calls = 0;
}

namespace {

constexpr uint32_t scratch_vram = 0x80100000;
// The top of the stack the functions get.
constexpr uint32_t stack_vram = 0x801F0000;

// Every switch of the cases keeps its index in range. The handler never returns (the translations
// have nowhere to go on): it leaves the row's run, which says so in the row's line.
std::jmp_buf row_exit;
std::string switch_error_line;

[[noreturn]] void switch_error(const char* function, uint32_t vram, uint32_t table) {
    char line[200];
    std::snprintf(line, sizeof line, "%s: switch index out of range at 0x%08X (table 0x%08X)\n", function, vram, table);
    switch_error_line = line;
    std::longjmp(row_exit, 1);
}

// Calls through a register find the callee among the translated functions. An address where no
// function starts leaves the row's run as the switch error does.
const Crucible::Context* live_context = nullptr;
const Crucible::LiveGeneratorOutput* live_output = nullptr;
uint32_t missing_function = 0;

[[noreturn]] void no_function(uint8_t*, kiln_context*) {
    char line[200];
    std::snprintf(line, sizeof line, "call through a register to 0x%08X, which is no function\n", missing_function);
    switch_error_line = line;
    std::longjmp(row_exit, 1);
}

kiln_func_t live_function_at(int32_t vram) {
    auto found = live_context->functions_by_vram.find(static_cast<uint32_t>(vram));
    if (found == live_context->functions_by_vram.end()) {
        missing_function = static_cast<uint32_t>(vram);
        return no_function;
    }
    return live_output->functions[found->second.front()];
}

c_runtime_func c_function_at(uint32_t vram) {
    const TranslatedFunction* end = mips3_c_functions + mips3_c_function_count;
    auto found = std::find_if(mips3_c_functions, end, [&](const auto& entry) { return entry.vram == vram; });
    if (found == end) {
        missing_function = vram;
        return reinterpret_cast<c_runtime_func>(no_function);
    }
    return found->function;
}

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

// Runs the rows for the FR bit `fr` (those for either mode, then those for this one) on the
// function that `resolve` gives for its name, with the image at its address in guest memory; one
// line per row.
std::vector<std::string> run_rows(const std::vector<uint8_t>& image, uint32_t image_vram, bool fr,
                                  const std::function<kiln_func_t(const char*)>& resolve) {
    std::vector<uint8_t> memory(0x200000);
    for (size_t i = 0; i < image.size(); i++) {
        memory[(image_vram - 0x80000000u + i) ^ 3] = image[i];
    }
    std::vector<std::string> lines;
    for (int mode : {0, fr ? 2 : 1}) {
        for (const mips3_row& row : mips3_rows) {
            if (mips3_row_mode(&row) != mode) {
                continue;
            }
            const char* name = function_names[row.function];
            kiln_func_t function = resolve(name);
            if (function == nullptr) {
                ADD_FAILURE() << "no function " << name;
                return {};
            }
            size_t scratch = scratch_vram - 0x80000000u;
            for (size_t i = 0; i < MIPS3_SCRATCH_SIZE; i++) {
                memory[(scratch + i) ^ 3] = MIPS3_SCRATCH_BYTE(i);
            }
            kiln_context ctx{};
            kiln::set_float_mode(&ctx, fr);
            ctx.r4 = 0xFFFFFFFF00000000ull | scratch_vram;
            ctx.r5 = row.a1;
            ctx.r6 = row.a2;
            ctx.r7 = row.a3;
            // The registers the ABI has a function keep: sp, s0-s7 and fp.
            ctx.r29 = 0xFFFFFFFF00000000ull | stack_vram;
            uint64_t* saved[] = {&ctx.r16, &ctx.r17, &ctx.r18, &ctx.r19, &ctx.r20,
                                 &ctx.r21, &ctx.r22, &ctx.r23, &ctx.r29, &ctx.r30};
            for (size_t i = 0; i < std::size(saved); i++) {
                if (saved[i] != &ctx.r29) {
                    *saved[i] = 0x5A5A5A5A00000000ull + i;
                }
            }
            std::vector<uint64_t> before;
            for (uint64_t* reg : saved) {
                before.push_back(*reg);
            }
            // hi and lo belong to the translated function: the context's two words stay as they were.
            ctx.hi = 0x4849484948494849ull;
            ctx.lo = 0x4C4F4C4F4C4F4C4Full;
            if (setjmp(row_exit) != 0) {
                ADD_FAILURE() << switch_error_line;
                lines.push_back(switch_error_line);
                continue;
            }
            function(memory.data(), &ctx);
            for (size_t i = 0; i < std::size(saved); i++) {
                EXPECT_EQ(*saved[i], before[i]) << name << ": saved register " << i << " of s0-s7, sp, fp";
            }
            EXPECT_EQ(ctx.hi, 0x4849484948494849ull) << name << ": the context's hi word";
            EXPECT_EQ(ctx.lo, 0x4C4F4C4F4C4F4C4Full) << name << ": the context's lo word";
            unsigned char bytes[MIPS3_SCRATCH_SIZE];
            for (size_t i = 0; i < MIPS3_SCRATCH_SIZE; i++) {
                bytes[i] = memory[(scratch + i) ^ 3];
            }
            char line[200];
            int length = mips3_format_line(line, name, &row, ctx.r2, bytes);
            lines.emplace_back(line, static_cast<size_t>(length));
        }
    }
    return lines;
}

void expect_same_lines(const std::vector<std::string>& lines, const std::vector<std::string>& reference,
                       const char* what) {
    ASSERT_EQ(lines.size(), reference.size()) << what;
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i], reference[i]) << what;
    }
}

TEST(LiveMips3, MatchesQemuAndTheCTranslation) {
    std::ifstream image_file(MIPS3_IMAGE, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(image_file)), std::istreambuf_iterator<char>());
    Crucible::Context context;
    ASSERT_TRUE(Crucible::Context::from_symbol_file(MIPS3_CONTEXT, std::move(image), context, false));
    Crucible::LiveGeneratorInputs inputs{};
    inputs.switch_error = switch_error;
    inputs.get_function = live_function_at;
    Crucible::LiveGeneratorOutput output = live_test::build_all(context, inputs);
    ASSERT_TRUE(output.good);
    live_context = &context;
    live_output = &output;
    c_runtime_function_lookup = c_function_at;

    uint32_t image_vram = context.sections.at(0).vram - context.sections.at(0).rom;
    // qemu ran the rows for either mode and those for the FR bit set with the bit set, then those
    // for the bit clear.
    std::vector<std::string> reference = read_lines(MIPS3_REFERENCE);
    ASSERT_FALSE(reference.empty()) << MIPS3_REFERENCE;
    auto is_mode = [](const std::string& line, int mode) {
        return std::any_of(std::begin(mips3_rows), std::end(mips3_rows), [&](const mips3_row& row) {
            std::string name = function_names[row.function];
            return mips3_row_mode(&row) == mode && line.compare(0, name.size() + 1, name + " ") == 0;
        });
    };
    for (bool fr : {false, true}) {
        std::vector<std::string> expected;
        std::copy_if(reference.begin(), reference.end(), std::back_inserter(expected),
                     [&](const std::string& line) { return !is_mode(line, fr ? 1 : 2); });
        std::vector<std::string> live = run_rows(context.rom, image_vram, fr, [&](const char* name) {
            return live_test::by_name(context, output, name);
        });
        std::vector<std::string> c_text = run_rows(context.rom, image_vram, fr, [](const char* name) -> kiln_func_t {
            const TranslatedFunction* end = mips3_c_functions + mips3_c_function_count;
            auto found = std::find_if(mips3_c_functions, end, [&](const auto& entry) { return std::string(name) == entry.name; });
            return found != end ? reinterpret_cast<kiln_func_t>(found->function) : nullptr;
        });
        SCOPED_TRACE(fr ? "the FR bit set" : "the FR bit clear");
        expect_same_lines(live, expected, "live against qemu");
        expect_same_lines(live, c_text, "live against C");
    }
}

} // namespace
