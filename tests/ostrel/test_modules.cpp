// The GLSL test modules specialized for a table of constant values, checked with spirv-val.
#include <thread>

#include <gtest/gtest.h>

#include "module_table.hpp"
#include "ostrel.hpp"
#include "spirv_tools.hpp"

namespace Ostrel {
namespace {

// Checks specialized modules at the level of SPIR-V words, without a GPU. instructionsOf cuts a
// word stream into instructions, which the table tests use to look for instructions that must be
// gone, or to build by hand the output expected when nothing is optimized. The last test shares
// one parsed Shader between threads and compares their outputs with those made beforehand on a
// single thread.
struct Instr {
    uint32_t opcode;
    uint32_t firstWord;  // into the module
};

// Starts behind the five header words. An instruction's first word holds its word count in the
// high half and its opcode in the low half: 0x0004002B is opcode 43 with four words, so the next
// one starts four words on. A count of 0 ends the walk, which could not advance otherwise.
std::vector<Instr> instructionsOf(const std::vector<uint32_t> &words) {
    std::vector<Instr> result;
    for (size_t pos = 5; pos < words.size() && (words[pos] >> 16) != 0; pos += words[pos] >> 16) {
        result.push_back({words[pos] & 0xFFFFu, uint32_t(pos)});
    }
    return result;
}

TEST(OstrelModules, EverySpecializationOfTheTableIsValidAndPlain) {
    for (const test::ModuleRow &row : test::moduleTable()) {
        const std::vector<uint8_t> input = test::readShader(row.shader);
        Shader shader;
        ASSERT_TRUE(shader.parse(input.data(), input.size())) << row.shader;
        const std::vector<SpecConstant> constants = row.constants();
        std::vector<uint8_t> output;
        ASSERT_TRUE(Optimizer::run(shader, constants.data(), uint32_t(constants.size()), output, OptionOptimize)) << row.label();
        std::string log;
        EXPECT_TRUE(test::validate(output, log)) << row.label() << "\n" << log << test::disassemble(output);
        // Specializing may only remove or replace words, so the output must never outgrow the
        // input.
        EXPECT_LE(output.size(), input.size()) << row.label();

        const std::vector<uint32_t> words = test::toWords(output);
        for (const Instr &instr : instructionsOf(words)) {
            // OpSource, OpName, OpMemberName, OpSpecConstant; SpecId decorations.
            EXPECT_TRUE(instr.opcode != 3 && instr.opcode != 5 && instr.opcode != 6 && instr.opcode != 50) << row.label() << " opcode " << instr.opcode;
            // In OpDecorate (71) word 1 is the target id and word 2 the decoration, where 1 means
            // SpecId. The opcode is tested first, so word 2 is read only for decorations.
            EXPECT_FALSE(instr.opcode == 71 && words[instr.firstWord + 2] == 1) << row.label();
        }
    }
}

// Without optimizing, the output is the input with the constants patched and their SpecId
// decorations left out.
TEST(OstrelModules, WithoutOptimizingOnlyTheConstantsChange) {
    for (const test::ModuleRow &row : test::moduleTable()) {
        const std::vector<uint8_t> input = test::readShader(row.shader);
        Shader shader;
        ASSERT_TRUE(shader.parse(input.data(), input.size())) << row.shader;
        const std::vector<SpecConstant> constants = row.constants();
        std::vector<uint8_t> output;
        ASSERT_TRUE(Optimizer::run(shader, constants.data(), uint32_t(constants.size()), output, 0)) << row.label();

        // The expected words, built from the input directly.
        const std::vector<uint32_t> in = test::toWords(input);
        // The header is expected to stay as it is, id bound included, since no id is renumbered.
        std::vector<uint32_t> expected(in.begin(), in.begin() + 5);
        std::vector<uint32_t> patchedIds;
        for (const Instr &instr : instructionsOf(in)) {
            const uint32_t *w = &in[instr.firstWord];
            if (instr.opcode == 71 && w[2] == 1) {
                // A decoration is dropped only if the row gives a value for its SpecId; one
                // without a value is copied, and its constant stays a specialization constant.
                bool given = false;
                for (const SpecConstant &c : constants) given |= c.specId == w[3];
                if (given) {
                    patchedIds.push_back(w[1]);
                    continue;
                }
            }
            expected.insert(expected.end(), w, w + (w[0] >> 16));
        }
        // The list of instructions is built once before the loop, and the edits below keep each
        // word count, so the stored positions stay right.
        for (const Instr &instr : instructionsOf(expected)) {
            uint32_t *w = &expected[instr.firstWord];
            // In OpSpecConstant (50) word 1 is the type, word 2 the result id and word 3 the
            // value.
            if (instr.opcode != 50 || std::find(patchedIds.begin(), patchedIds.end(), w[2]) == patchedIds.end()) continue;
            uint32_t specId = 0;
            // The SpecId is looked up in the input, because the first pass has already left this
            // decoration out of the expected words.
            for (const Instr &decoration : instructionsOf(in)) {
                const uint32_t *d = &in[decoration.firstWord];
                if (decoration.opcode == 71 && d[1] == w[2] && d[2] == 1) specId = d[3];
            }
            for (const SpecConstant &c : constants) {
                if (c.specId == specId) w[3] = c.values[0];
            }
            // Keeps the word count and turns the opcode into OpConstant: 0x00040032 becomes
            // 0x0004002B.
            w[0] = (w[0] & 0xFFFF0000u) | 43;
        }
        EXPECT_EQ(test::toWords(output), expected) << row.label();
        // Guards against an empty comparison: a row whose constants match no SpecId would only
        // show that the module is copied.
        EXPECT_FALSE(patchedIds.empty()) << row.label();
    }
}

// Eight threads specialize one parsed module with different values at once; each output equals
// the one a single thread makes for the same values.
TEST(OstrelModules, ThreadsShareOneParsedModule) {
    const std::vector<uint8_t> input = test::readShader("branches.frag");
    Shader shader;
    ASSERT_TRUE(shader.parse(input.data(), input.size()));
    constexpr int Threads = 8;
    constexpr int Rounds = 40;
    // Depends on nothing but thread and round, so a worker rebuilds exactly the list its expected
    // output was made from. Thread 2 in round 3 has v = 17 and passes 1, 0, 6, 0 and 8.
    auto valuesOf = [](int thread, int round) {
        const uint32_t v = uint32_t(thread * 7 + round);
        return test::rendererConstants(v % 4, v & 4, v % 11, 0, v % 9);
    };
    // Filled completely before the first thread starts and only read afterwards, so it needs no
    // lock.
    std::vector<std::vector<std::vector<uint8_t>>> expected(Threads, std::vector<std::vector<uint8_t>>(Rounds));
    for (int t = 0; t < Threads; t++) {
        for (int r = 0; r < Rounds; r++) {
            const std::vector<SpecConstant> constants = valuesOf(t, r);
            ASSERT_TRUE(Optimizer::run(shader, constants.data(), uint32_t(constants.size()), expected[t][r], OptionOptimize));
        }
    }
    // One counter per thread: each worker writes only its own element, and the main thread reads
    // them after the joins.
    std::vector<int> mismatches(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; t++) {
        // t is captured by value because the loop goes on changing it while threads run. The rest
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Reused over all rounds, so a run that left bytes of the previous result behind would
            // show up as a mismatch.
            std::vector<uint8_t> output;
            for (int r = 0; r < Rounds; r++) {
                const std::vector<SpecConstant> constants = valuesOf(t, r);
                if (!Optimizer::run(shader, constants.data(), uint32_t(constants.size()), output, OptionOptimize) || output != expected[t][r]) {
                    mismatches[t]++;
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < Threads; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

} // namespace
} // namespace Ostrel
