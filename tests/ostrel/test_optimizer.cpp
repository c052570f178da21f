#include <gtest/gtest.h>

#include "module_builder.hpp"
#include "ostrel.hpp"
#include "spirv_tools.hpp"

namespace Ostrel {
namespace {

// Specializes `words` and returns the output's disassembly, or the message of a failure.
std::string specialize(const std::vector<uint32_t> &words, const std::vector<SpecConstant> &constants, Options options,
                       bool expectSuccess = true) {
    Shader shader;
    if (!shader.parse(words.data(), words.size() * 4)) {
        ADD_FAILURE() << "parse failed";
        return {};
    }
    std::vector<uint8_t> output;
    testing::internal::CaptureStderr();
    const bool ran = Optimizer::run(shader, constants.data(), uint32_t(constants.size()), output, options);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, expectSuccess) << message;
    if (!ran) {
        EXPECT_TRUE(output.empty()) << "a failed run leaves no partial module";
        return message;
    }
    EXPECT_EQ(message, "");
    return test::disassemble(output);
}

// SpecId 3 (%10) selects a branch whose false block alone uses %13, then a phi over both arms;
// SpecId 0 (%14) selects a switch case.
const char *const BranchModule = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2
OpExecutionMode %1 OriginUpperLeft
OpSource GLSL 450
OpName %1 "main"
OpName %2 "color"
OpDecorate %10 SpecId 3
OpDecorate %14 SpecId 0
OpDecorate %2 Location 0
%3 = OpTypeVoid
%4 = OpTypeFunction %3
%5 = OpTypeInt 32 0
%6 = OpTypeBool
%7 = OpTypePointer Output %5
%2 = OpVariable %7 Output
%10 = OpSpecConstant %5 0
%14 = OpSpecConstant %5 0
%11 = OpConstant %5 2
%12 = OpConstant %5 7
%13 = OpConstant %5 9
%1 = OpFunction %3 None %4
%20 = OpLabel
%21 = OpIEqual %6 %10 %11
OpSelectionMerge %24 None
OpBranchConditional %21 %22 %23
%22 = OpLabel
OpStore %2 %12
OpBranch %24
%23 = OpLabel
%25 = OpIAdd %5 %10 %13
OpStore %2 %25
OpBranch %24
%24 = OpLabel
%26 = OpPhi %5 %11 %22 %25 %23
%27 = OpIEqual %6 %26 %11
OpSelectionMerge %32 None
OpBranchConditional %27 %30 %31
%30 = OpLabel
OpStore %2 %11
OpBranch %32
%31 = OpLabel
OpStore %2 %12
OpBranch %32
%32 = OpLabel
OpSelectionMerge %40 None
OpSwitch %14 %41 1 %42 5 %43
%41 = OpLabel
OpStore %2 %12
OpBranch %40
%42 = OpLabel
OpStore %2 %11
OpBranch %43
%43 = OpLabel
OpBranch %40
%40 = OpLabel
OpReturn
OpFunctionEnd
)";

TEST(OstrelOptimizer, ResolvesBranchesPhisAndSwitchesOnConstants) {
    const std::vector<uint32_t> words = test::assemble(BranchModule);
    ASSERT_FALSE(words.empty());
    // c == 2 with c = 2: the false block %23 goes, and with it %25 and %13 that only it used; the
    // selection merge becomes the branch. The phi keeps the pair of %22 and folds to 2, which
    // resolves the second branch. The switch on 5 keeps case %43 as its default and selects
    // with %11, the first integer constant; the fall-through case %42 goes as well.
    EXPECT_EQ(specialize(words, {{3, {2}}, {0, {5}}}, OptionOptimize),
              "OpCapability Shader\n"
              "OpMemoryModel Logical GLSL450\n"
              "OpEntryPoint Fragment %1 \"main\" %2\n"
              "OpExecutionMode %1 OriginUpperLeft\n"
              "OpDecorate %2 Location 0\n"
              "%3 = OpTypeVoid\n"
              "%4 = OpTypeFunction %3\n"
              "%5 = OpTypeInt 32 0\n"
              "%6 = OpTypeBool\n"
              "%7 = OpTypePointer Output %5\n"
              "%2 = OpVariable %7 Output\n"
              "%10 = OpConstant %5 2\n"
              "%14 = OpConstant %5 5\n"
              "%11 = OpConstant %5 2\n"
              "%12 = OpConstant %5 7\n"
              "%1 = OpFunction %3 None %4\n"
              "%20 = OpLabel\n"
              "OpBranch %22\n"
              "%22 = OpLabel\n"
              "OpStore %2 %12\n"
              "OpBranch %24\n"
              "%24 = OpLabel\n"
              "OpBranch %30\n"
              "%30 = OpLabel\n"
              "OpStore %2 %11\n"
              "OpBranch %32\n"
              "%32 = OpLabel\n"
              "OpSelectionMerge %40 None\n"
              "OpSwitch %11 %43\n"
              "%43 = OpLabel\n"
              "OpBranch %40\n"
              "%40 = OpLabel\n"
              "OpReturn\n"
              "OpFunctionEnd\n");
}

TEST(OstrelOptimizer, PatchesConstantsAndKeepsTheRestWithoutOptimizing) {
    const std::vector<uint32_t> words = test::assemble(BranchModule);
    ASSERT_FALSE(words.empty());
    // SpecId 3 becomes OpConstant 5 and loses its decoration; SpecId 9 is not declared and is
    // ignored; names and branches stay.
    const std::string text = specialize(words, {{3, {5}}, {9, {1}}}, 0);
    EXPECT_NE(text.find("%10 = OpConstant %5 5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SpecId 3"), std::string::npos) << text;
    EXPECT_NE(text.find("OpDecorate %14 SpecId 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("%14 = OpSpecConstant %5 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OpName %1 \"main\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OpSource GLSL 450\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OpBranchConditional %21 %22 %23\n"), std::string::npos) << text;
    EXPECT_NE(text.find("%26 = OpPhi %5 %11 %22 %25 %23\n"), std::string::npos) << text;
}

TEST(OstrelOptimizer, FailsPatchingWithTheMessageAndNoOutput) {
    struct Case {
        const char *name;
        const char *constants;  // the module's constant declarations
        std::vector<SpecConstant> values;
        const char *message;
    };
    const Case cases[] = {
        {"two values for a one-word constant", "OpDecorate %10 SpecId 3\n%10 = OpSpecConstant %5 0\n", {{3, {5, 6}}},
         "Optimization error. Value count for specialization constant 3 differs from the expected size.\n"},
        {"SpecId on a plain constant", "OpDecorate %10 SpecId 3\n%10 = OpConstant %5 0\n", {{3, {5}}},
         "Optimization error. Can't patch opCode 43.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string module = std::string("OpCapability Shader\nOpMemoryModel Logical GLSL450\n"
                                               "OpEntryPoint Fragment %1 \"main\"\nOpExecutionMode %1 OriginUpperLeft\n") +
                                   c.constants + "%3 = OpTypeVoid\n%4 = OpTypeFunction %3\n%5 = OpTypeInt 32 0\n";
        // Declarations may come before their types in this table; put the types first.
        std::string ordered = module;
        const size_t typesAt = ordered.find("%3 = OpTypeVoid");
        const std::string types = ordered.substr(typesAt);
        ordered.erase(typesAt);
        const size_t constantAt = ordered.find("%10 =");
        ordered.insert(constantAt, types);
        ordered += "%1 = OpFunction %3 None %4\n%20 = OpLabel\nOpReturn\nOpFunctionEnd\n";
        EXPECT_EQ(specialize(test::assemble(ordered), c.values, OptionOptimize, false), c.message);
    }
}

// Modules no assembler writes, and the message of the run that meets them.
TEST(OstrelOptimizer, FailsOnBrokenModulesWithTheMessageAndNoOutput) {
    using test::ModuleBuilder;
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        const char *message;
    };
    ModuleBuilder shortConstant(20);
    shortConstant.fragmentPreamble().op(71, {10, 1, 3}).types().op(50, {4, 10}).functionStart(6).functionEnd();

    // %12 is defined in the block the constant branch drops, and used after it.
    ModuleBuilder unsolved(20);
    unsolved.fragmentPreamble().types().op(41, {5, 10}).op(43, {4, 11, 1});
    unsolved.functionStart(6).op(247, {8, 0}).op(250, {10, 7, 9});
    unsolved.op(248, {9}).op(128, {4, 12, 11, 11}).op(249, {8});
    unsolved.op(248, {7}).op(249, {8});
    unsolved.op(248, {8}).op(128, {4, 13, 12, 11}).functionEnd();

    ModuleBuilder phiFirst(20);
    phiFirst.fragmentPreamble().types().op(43, {4, 10, 1});
    phiFirst.op(54, {2, 1, 0, 3}).op(245, {4, 11, 10, 6}).op(248, {6}).functionEnd();

    const Case cases[] = {
        {"spec constant without a value", shortConstant.words, "Optimization error. Specialization constant has less words than expected.\n"},
        {"operand defined in a removed block", unsolved.words, "Error in resolution of the operations. Operand 12 was not solved.\n"},
        {"phi before any label", phiFirst.words, "Unable to find a label before OpPhi.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(specialize(c.words, {{3, {5}}}, OptionOptimize, false), c.message);
    }
}

} // namespace
} // namespace Ostrel
