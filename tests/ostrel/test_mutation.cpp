// Damaged modules: every truncation of the test modules, random word changes, huge counts, ids,
// bounds and SpecIds. Each must end in a result; a failure prints exactly one line and leaves
// the module cleared (parse) or the output empty (run).
#include <random>

#include <gtest/gtest.h>

#include "module_table.hpp"
#include "ostrel.hpp"
#include "spirv_tools.hpp"

namespace Ostrel {
namespace {

bool isOneLine(const std::string &text) {
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// Parses and specializes one module; records a test failure where a failure was not reported as
// it must be.
void check(const std::vector<uint32_t> &words, size_t bytes, const std::string &what) {
    Shader shader;
    testing::internal::CaptureStderr();
    const bool parsed = shader.parse(words.data(), bytes);
    std::string message = testing::internal::GetCapturedStderr();
    if (!parsed) {
        EXPECT_TRUE(isOneLine(message)) << what << ": " << message;
        EXPECT_TRUE(shader.empty() && shader.results.empty() && shader.listNodes.empty()) << what;
        return;
    }
    EXPECT_EQ(message, "") << what;
    EXPECT_LE(shader.results.size(), size_t(MaxIdBound)) << what;
    const std::vector<SpecConstant> constants = test::rendererConstants(2, 4, 9, 0, 5);
    for (Options options : {OptionOptimize, Options(0)}) {
        std::vector<uint8_t> output(7, 0);
        testing::internal::CaptureStderr();
        const bool ran = Optimizer::run(shader, constants.data(), uint32_t(constants.size()), output, options);
        message = testing::internal::GetCapturedStderr();
        if (ran) {
            EXPECT_EQ(message, "") << what;
            EXPECT_GE(output.size(), 20u) << what;
            EXPECT_LE(output.size(), bytes) << what;
        } else {
            EXPECT_TRUE(isOneLine(message)) << what << ": " << message;
            EXPECT_TRUE(output.empty()) << what;
        }
    }
}

std::vector<std::string> mutationModules() {
    std::vector<std::string> names = {"loop_phi.frag"};
    for (const test::ModuleRow &row : test::moduleTable()) {
        if (std::find(names.begin(), names.end(), row.shader) == names.end()) names.push_back(row.shader);
    }
    return names;
}

TEST(OstrelMutation, EveryTruncationEndsInAResult) {
    for (const std::string &name : mutationModules()) {
        const std::vector<uint32_t> words = test::toWords(test::readShader(name));
        for (size_t bytes = 0; bytes < words.size() * 4; bytes += (bytes < 24 ? 1 : 4)) {
            check(words, bytes, name + " cut at byte " + std::to_string(bytes));
        }
    }
}

TEST(OstrelMutation, ChangedWordsEndInAResult) {
    std::mt19937 random(20261214);
    const uint32_t hugeValues[] = {0, 1, 0xFFFFu, 0x10000u, MaxIdBound - 1, MaxIdBound, MaxIdBound + 1, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (const std::string &name : mutationModules()) {
        const std::vector<uint32_t> original = test::toWords(test::readShader(name));
        std::uniform_int_distribution<size_t> position(0, original.size() - 1);
        for (int round = 0; round < 400; round++) {
            std::vector<uint32_t> words = original;
            const size_t pos = position(random);
            std::string what = name + " word " + std::to_string(pos);
            switch (round % 4) {
            case 0: // a random bit
                words[pos] ^= 1u << (random() % 32);
                break;
            case 1: // a huge or edge value: ids, operands, SpecIds, the bound
                words[pos] = hugeValues[random() % std::size(hugeValues)];
                break;
            case 2: // a huge word count on an instruction's first word
                words[pos] = (words[pos] & 0xFFFFu) | (uint32_t(random() % 2 ? 0xFFFFu : 1u + random() % 8) << 16);
                break;
            case 3: // two words at once, one of them in the header
                words[random() % 5] ^= uint32_t(random());
                words[pos] = uint32_t(random());
                break;
            }
            check(words, words.size() * 4, what + " round " + std::to_string(round));
        }
    }
}

} // namespace
} // namespace Ostrel
