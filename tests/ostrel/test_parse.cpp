/*
 * Feeds hand-built SPIR-V modules to Shader::parse and checks both the verdict and the exact text
 * printed to stderr. fragmentModule and validModule produce the bytes, single cases cut, flip or
 * extend them, and parseMessage captures the output and checks that a rejected module leaves
 * nothing behind in the Shader. Later tests reuse one Shader after a failure and carry
 * specialization constants on into Optimizer::run. Operands are raw numbers, so ids such as 4, 5
 * and 6 must agree with what ModuleBuilder's types and functionStart define.
 */
#include <functional>

#include <gtest/gtest.h>

#include "module_builder.hpp"
#include "ostrel.hpp"
#include "spirv_tools.hpp"

namespace Ostrel {
namespace {

using test::ModuleBuilder;

// Parses `bytes` and returns what was printed; a failed parse must leave the module cleared.
std::string parseMessage(const std::vector<uint8_t> &bytes, bool &parsed) {
    Shader shader;
    // gtest allows one stderr capture at a time, so a caller must not have one open here.
    testing::internal::CaptureStderr();
    parsed = shader.parse(bytes.data(), bytes.size());
    const std::string message = testing::internal::GetCapturedStderr();
    if (!parsed) {
        EXPECT_TRUE(shader.empty());
        EXPECT_EQ(shader.words, nullptr);
        EXPECT_TRUE(shader.results.empty());
        EXPECT_TRUE(shader.listNodes.empty());
        EXPECT_TRUE(shader.specializations.empty());
    }
    return message;
}

// A function body of one block: what `body` adds between the label %6 and the return.
std::vector<uint8_t> fragmentModule(uint32_t bound, const std::function<void(ModuleBuilder &)> &constants,
                                    const std::function<void(ModuleBuilder &)> &body = {}) {
    ModuleBuilder m(bound);
    m.fragmentPreamble().types();
    // Called without a check, and an empty std::function throws, so a case without constants
    // passes a lambda that does nothing. Only body may be left out.
    constants(m);
    m.functionStart(6);
    if (body) body(m);
    m.functionEnd();
    return m.bytes();
}

// The cases that cut or flip bytes start from this module, so it has to keep parsing without a
// message.
std::vector<uint8_t> validModule() {
    return fragmentModule(20, [](ModuleBuilder &m) { m.op(43, {4, 10, 7}); });  // %10 = OpConstant %4 7
}

// The module is built when the loop reaches its case, inside that case's SCOPED_TRACE. The message
// is compared whole, newline included, so an additional printed line fails the case too.
struct ParseFailure {
    const char *name;
    std::function<std::vector<uint8_t>()> module;
    const char *message;
};

TEST(OstrelParse, RejectsModulesWithTheirMessage) {
    // Range and definition are separate checks. Id 12 with a bound of 12, or 40 with a bound of
    // 20, is refused by its number, while id 9 lies below 20 but no instruction defines it, which
    // gives the "is not valid" text.
    const ParseFailure cases[] = {
        {"sixteen bytes", [] { std::vector<uint8_t> b = validModule(); b.resize(16); return b; }, "Not enough words in SPIR-V.\n"},
        {"bad magic", [] { std::vector<uint8_t> b = validModule(); b[0] ^= 1; return b; }, "Invalid SPIR-V Magic Number on header.\n"},
        {"version 1.6 and a bit",
         [] {
             // The version word holds the major number in bits 16 to 23 and the minor in bits 8 to
             // 15, so 0x10601 is 1.6 with the lowest bit set, just past the maximum of 0x10600.
             ModuleBuilder m(20, 0x10601);
             return m.bytes();
         },
         "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n"},
        {"spec constant operation",
         [] {
             return fragmentModule(20, [](ModuleBuilder &m) {
                 m.op(50, {4, 10, 1});              // %10 = OpSpecConstant %4 1
                 m.op(52, {4, 11, 128, 10, 10});    // %11 = OpSpecConstantOp %4 IAdd %10 %10
             });
         },
         "OpSpecConstantOp is not supported yet.\n"},
        {"boolean spec constant", [] { return fragmentModule(20, [](ModuleBuilder &m) { m.op(48, {5, 10}); }); },
         "OpSpecConstantTrue is not supported yet.\n"},
        {"result id at the bound", [] { return fragmentModule(12, [](ModuleBuilder &m) { m.op(43, {4, 12, 7}); }); },
         "SPIR-V Parsing error. Invalid Result ID: 12.\n"},
        {"type id past the bound", [] { return fragmentModule(20, [](ModuleBuilder &m) { m.op(43, {40, 10, 7}); }); },
         "SPIR-V Parsing error. Invalid Type ID: 40.\n"},
        {"undefined type", [] { return fragmentModule(20, [](ModuleBuilder &m) { m.op(43, {9, 10, 7}); }); },
         "SPIR-V Parsing error. Result 9 is not valid.\n"},
        {"operand id past the bound",
         [] { return fragmentModule(20, [](ModuleBuilder &) {}, [](ModuleBuilder &m) { m.op(128, {4, 11, 30, 30}); }); },
         "SPIR-V Parsing error. Invalid Operand ID: 30.\n"},
        {"undefined operand",
         [] { return fragmentModule(20, [](ModuleBuilder &) {}, [](ModuleBuilder &m) { m.op(128, {4, 11, 9, 9}); }); },
         "SPIR-V Parsing error. Result 9 is not valid.\n"},
        {"undefined phi parent",
         [] {
             // OpPhi takes type, result, then pairs of value and parent. The value %10 is fine
             // here; parent 15 is within the bound but no label defines it.
             return fragmentModule(20, [](ModuleBuilder &m) { m.op(43, {4, 10, 7}); },
                                   [](ModuleBuilder &m) { m.op(245, {4, 11, 10, 15}); });
         },
         "SPIR-V Parsing error. Invalid Parent ID: 15.\n"},
        {"phi parent that is no label",
         [] {
             return fragmentModule(20, [](ModuleBuilder &m) { m.op(43, {4, 10, 7}); },
                                   [](ModuleBuilder &m) { m.op(245, {4, 11, 10, 10}); });
         },
         "SPIR-V Parsing error. Invalid Parent ID: 10.\n"},
        {"branch to an undefined label",
         [] {
             // The branch already ends the block, so the function is closed with a bare
             // OpFunctionEnd (56) instead of functionEnd, which would add a return.
             ModuleBuilder m(20);
             m.fragmentPreamble().types().functionStart(6).op(249, {15}).op(56, {});
             return m.bytes();
         },
         "SPIR-V Parsing error. Invalid Operand ID: 15.\n"},
        {"switch without an integer constant",
         [] {
             // The control flow is complete here: merge block %7, a switch on %10 with %7 as
             // default, then the label %7. What is missing is a plain integer OpConstant.
             ModuleBuilder m(20);
             m.fragmentPreamble().types().op(50, {4, 10, 1});  // only a spec constant
             m.functionStart(6).op(247, {7, 0}).op(251, {10, 7}).op(248, {7}).functionEnd();
             return m.bytes();
         },
         "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction automatically is not supported yet.\n"},
        {"loop-carried phi", [] { return test::readShader("loop_phi.frag"); },
         "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop operations).\n"},
        // Damaged modules: they end with a message instead of looping or reading past the input.
        {"word count of zero",
         [] {
             // The word is pushed raw to get a count that matches no real instruction: high half
             // 0, low half opcode 17. Stepping by that count would never leave word 18, the first
             // one after five header words and 13 of preamble.
             ModuleBuilder m(20);
             m.fragmentPreamble().words.push_back(0x00000011);
             return m.bytes();
         },
         "SPIR-V Parsing error. Instruction at word 18 has a word count of 0.\n"},
        {"instruction past the end",
         [] {
             // The high half claims 8 words, but this single word is the last of the module.
             ModuleBuilder m(20);
             m.fragmentPreamble().words.push_back(0x00080015);
             return m.bytes();
         },
         "SPIR-V Parsing error. Instruction at word 18 runs past the end of the module.\n"},
        {"id bound above the limit", [] { return ModuleBuilder(4194304).bytes(); },
         "SPIR-V Parsing error. Id bound 4194304 is above the limit of 4194303.\n"},
        {"result id outside its instruction",
         [] {
             ModuleBuilder m(20);
             m.fragmentPreamble().op(43, {4});  // OpConstant with a type and nothing else
             return m.bytes();
         },
         "SPIR-V Parsing error. OpConstant at word 18 has too few words.\n"},
        {"conditional branch without its labels",
         [] {
             // OpBranchConditional needs a condition and two labels; only one label is given. Word
             // 39 is the 18 words before types, 18 for types and the function's start, and 3 for
             // the OpConstantTrue.
             ModuleBuilder m(20);
             m.fragmentPreamble().types().op(41, {5, 10}).functionStart(6).op(250, {10, 6}).op(56, {});
             return m.bytes();
         },
         "SPIR-V Parsing error. OpBranchConditional at word 39 has too few words.\n"},
        {"switch with half a case",
         [] {
             // After selector %10 and default %6 comes the literal 1 without its label. The
             // constant takes 4 words where the case before used 3, hence word 40 instead of 39.
             ModuleBuilder m(20);
             m.fragmentPreamble().types().op(43, {4, 10, 1}).functionStart(6).op(251, {10, 6, 1}).op(56, {});
             return m.bytes();
         },
         "SPIR-V Parsing error. OpSwitch at word 40 has too few words.\n"},
        // A run reads the target of every decoration.
        {"member decoration of one word",
         [] {
             ModuleBuilder m(20);
             m.fragmentPreamble().op(72, {}).types().functionStart(6).functionEnd();
             return m.bytes();
         },
         "SPIR-V Parsing error. OpMemberDecorate at word 18 has too few words.\n"},
        {"member decoration without its decoration",
         [] {
             ModuleBuilder m(20);
             m.fragmentPreamble().op(72, {4, 0}).types().functionStart(6).functionEnd();
             return m.bytes();
         },
         "SPIR-V Parsing error. OpMemberDecorate at word 18 has too few words.\n"},
        {"entry point naming an undefined interface id",
         [] {
             // The preamble is spelled out so that the entry point can list interface id 13, which
             // is below the bound of 20 but never defined.
             ModuleBuilder m(20);
             m.op(17, {1}).op(14, {0, 1}).opWithString(15, {4, 1}, "main", {13}).op(16, {1, 7}).types().functionStart(6).functionEnd();
             return m.bytes();
         },
         "SPIR-V Parsing error. Result 13 is not valid.\n"},
    };
    for (const ParseFailure &c : cases) {
        SCOPED_TRACE(c.name);
        bool parsed = true;
        EXPECT_EQ(parseMessage(c.module(), parsed), c.message);
        EXPECT_FALSE(parsed);
    }
}

TEST(OstrelParse, AcceptsVersionsUpTo16) {
    for (uint32_t version : {0x10000u, 0x10500u, 0x10600u}) {
        std::vector<uint8_t> bytes = validModule();
        // Bytes 4 to 7 are the second header word, lowest byte first: 0x10500 becomes 00 05 01,
        // and byte 7 stays 0.
        bytes[4] = uint8_t(version);
        bytes[5] = uint8_t(version >> 8);
        bytes[6] = uint8_t(version >> 16);
        bool parsed = false;
        EXPECT_EQ(parseMessage(bytes, parsed), "") << std::hex << version;
        EXPECT_TRUE(parsed) << std::hex << version;
    }
}

TEST(OstrelParse, AFailedParseForgetsTheModuleParsedBefore) {
    const std::vector<uint8_t> good = validModule();
    std::vector<uint8_t> bad = good;
    bad[0] ^= 1;
    Shader shader;
    ASSERT_TRUE(shader.parse(good.data(), good.size()));
    EXPECT_FALSE(shader.empty());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(shader.parse(bad.data(), bad.size()));
    // The text is dropped, but the call is needed: it ends this capture so that the next one can
    // start.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shader.empty());
    EXPECT_TRUE(shader.instructionOrder.empty());

    testing::internal::CaptureStderr();
    const Shader constructed(bad.data(), bad.size());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(constructed.empty());

    // A run on a module that is not there fails with one line.
    std::vector<uint8_t> output = {1, 2, 3};
    // The output starts with three bytes, so finding it empty afterwards shows that the failed run
    // cleared it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Optimizer::run(constructed, nullptr, 0, output, OptionOptimize));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Optimization error. The shader holds no parsed module.\n");
    EXPECT_TRUE(output.empty());
}

TEST(OstrelParse, KeepsHugeSpecIdsWithoutATableOfThatSize) {
    const std::vector<uint8_t> bytes = fragmentModule(20, [](ModuleBuilder &m) {
        m.op(71, {10, 1, 0xFFFFFFFFu});  // OpDecorate %10 SpecId 0xFFFFFFFF
        m.op(71, {11, 1, 7});            // OpDecorate %11 SpecId 7
        m.op(50, {4, 10, 1});            // %10 = OpSpecConstant %4 1
        m.op(50, {4, 11, 2});            // %11 = OpSpecConstant %4 2
    });
    Shader shader;
    ASSERT_TRUE(shader.parse(bytes.data(), bytes.size()));
    // A table indexed by SpecId would need 2^32 entries for 0xFFFFFFFF; two constants have to fit
    // in a small list that is searched.
    EXPECT_LE(shader.specializations.capacity(), 16u);
    ASSERT_NE(shader.findSpecialization(0xFFFFFFFFu), nullptr);
    ASSERT_NE(shader.findSpecialization(7), nullptr);
    EXPECT_EQ(shader.findSpecialization(8), nullptr);

    const SpecConstant constants[] = {{0xFFFFFFFFu, {42}}, {7, {43}}};
    std::vector<uint8_t> output;
    ASSERT_TRUE(Optimizer::run(shader, constants, 2, output, 0));
    const std::vector<uint32_t> words = test::toWords(output);
    // Each OpSpecConstant (50) must come out as an OpConstant (43) of the same four words, type
    // and id, with the new value in the last: 1 becomes 42 and 2 becomes 43. Searching for both as
    // one run also checks that they stay adjacent and in order.
    const std::vector<uint32_t> patched = {(4u << 16) | 43, 4, 10, 42, (4u << 16) | 43, 4, 11, 43};
    EXPECT_NE(std::search(words.begin(), words.end(), patched.begin(), patched.end()), words.end());
}

} // namespace
} // namespace Ostrel
