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
    std::string log;
    EXPECT_TRUE(test::validate(output, log)) << log;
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
OpStore %2 %26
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
    // selection merge becomes the branch. The phi keeps the pair of %22 and resolves to 2, which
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
              "%26 = OpPhi %5 %11 %22\n"
              "OpStore %2 %26\n"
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

// The phi over both arms of a folded branch takes the value of the arm that stays, whichever
// of its pairs that is; the second branch, on the phi's value, shows which one it took.
TEST(OstrelOptimizer, AFoldedBranchsPhiTakesTheValueOfTheArmTaken) {
    const std::vector<uint32_t> words = test::assemble(BranchModule);
    ASSERT_FALSE(words.empty());
    struct Case {
        uint32_t value;       // of SpecId 3
        const char *phi;      // the phi that remains
        const char *second;   // and where the branch on its value goes
    };
    const Case cases[] = {
        {2, "%26 = OpPhi %5 %11 %22\n", "OpBranch %30\n"},  // the first pair's arm: 2 == 2
        {5, "%26 = OpPhi %5 %25 %23\n", "OpBranch %31\n"},  // the second's: 5 + 9 != 2
        {0, "%26 = OpPhi %5 %25 %23\n", "OpBranch %31\n"},  // 0 + 9 != 2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const std::string text = specialize(words, {{3, {c.value}}, {0, {5}}}, OptionOptimize);
        EXPECT_NE(text.find(c.phi), std::string::npos) << text;
        EXPECT_NE(text.find(c.second), std::string::npos) << text;
    }
}

// A phi of two constants whose branch depends on an input keeps both pairs, and so does the
// branch on its value.
TEST(OstrelOptimizer, APhiOfConstantsOverABranchThatStaysIsNoConstant) {
    const std::vector<uint32_t> words = test::assemble(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2 %8
OpExecutionMode %1 OriginUpperLeft
OpDecorate %2 Location 0
OpDecorate %8 Flat
OpDecorate %8 Location 0
%3 = OpTypeVoid
%4 = OpTypeFunction %3
%5 = OpTypeInt 32 0
%6 = OpTypeBool
%7 = OpTypePointer Output %5
%2 = OpVariable %7 Output
%9 = OpTypePointer Input %5
%8 = OpVariable %9 Input
%11 = OpConstant %5 2
%12 = OpConstant %5 7
%1 = OpFunction %3 None %4
%20 = OpLabel
%15 = OpLoad %5 %8
%21 = OpIEqual %6 %15 %11
OpSelectionMerge %24 None
OpBranchConditional %21 %22 %23
%22 = OpLabel
OpBranch %24
%23 = OpLabel
OpBranch %24
%24 = OpLabel
%26 = OpPhi %5 %11 %22 %12 %23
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
OpReturn
OpFunctionEnd
)");
    ASSERT_FALSE(words.empty());
    const std::string text = specialize(words, {}, OptionOptimize);
    EXPECT_NE(text.find("%26 = OpPhi %5 %11 %22 %12 %23\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OpBranchConditional %27 %30 %31\n"), std::string::npos) << text;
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

// A switch whose default is laid out first and entered from a later case falling through: with
// that case chosen, the switch stays, since the default reached only through the case would come
// before it. Other cases are resolved as usual. Each output must pass the validator.
TEST(OstrelOptimizer, KeepsASwitchWhoseCaseFallsBackIntoAnEarlierCase) {
    const std::vector<uint32_t> words = test::assemble(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2
OpExecutionMode %1 OriginUpperLeft
OpDecorate %10 SpecId 0
OpDecorate %2 Location 0
%3 = OpTypeVoid
%4 = OpTypeFunction %3
%5 = OpTypeInt 32 0
%7 = OpTypePointer Output %5
%2 = OpVariable %7 Output
%10 = OpSpecConstant %5 0
%11 = OpConstant %5 1
%12 = OpConstant %5 2
%13 = OpConstant %5 3
%1 = OpFunction %3 None %4
%20 = OpLabel
OpSelectionMerge %40 None
OpSwitch %10 %41 1 %42 2 %43
%41 = OpLabel
OpStore %2 %11
OpBranch %40
%42 = OpLabel
OpStore %2 %12
OpBranch %40
%43 = OpLabel
OpStore %2 %13
OpBranch %41
%40 = OpLabel
OpReturn
OpFunctionEnd
)");
    struct Case {
        uint32_t selector;
        const char *switchLine;
    };
    const Case cases[] = {
        {0, "OpSwitch %11 %41\n"},
        {1, "OpSwitch %11 %42\n"},
        {2, "OpSwitch %10 %41 1 %42 2 %43\n"},
        {7, "OpSwitch %11 %41\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selector);
        const std::string text = specialize(words, {{0, {c.selector}}}, OptionOptimize);
        EXPECT_NE(text.find(c.switchLine), std::string::npos) << text;
    }
}

// The first integer constant, which resolved switches select with, is used only in a block that
// an earlier branch drops: it must stay for the switch.
TEST(OstrelOptimizer, KeepsTheSwitchSelectorConstantWhenItsOtherUsesGo) {
    const std::vector<uint32_t> words = test::assemble(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2
OpExecutionMode %1 OriginUpperLeft
OpDecorate %10 SpecId 0
OpDecorate %2 Location 0
%3 = OpTypeVoid
%4 = OpTypeFunction %3
%5 = OpTypeInt 32 0
%6 = OpTypeBool
%7 = OpTypePointer Output %5
%2 = OpVariable %7 Output
%10 = OpSpecConstant %5 0
%11 = OpConstant %5 9
%12 = OpConstant %5 1
%1 = OpFunction %3 None %4
%20 = OpLabel
%21 = OpIEqual %6 %10 %12
OpSelectionMerge %24 None
OpBranchConditional %21 %22 %23
%22 = OpLabel
OpBranch %24
%23 = OpLabel
OpStore %2 %11
OpBranch %24
%24 = OpLabel
%25 = OpIAdd %5 %10 %12
%26 = OpIAdd %5 %25 %12
OpSelectionMerge %30 None
OpSwitch %26 %31 3 %32
%31 = OpLabel
OpBranch %30
%32 = OpLabel
OpStore %2 %12
OpBranch %30
%30 = OpLabel
OpReturn
OpFunctionEnd
)");
    Shader shader;
    ASSERT_TRUE(shader.parse(words.data(), words.size() * 4));
    const SpecConstant constants[] = {{0, {1}}};
    std::vector<uint8_t> output;
    ASSERT_TRUE(Optimizer::run(shader, constants, 1, output, OptionOptimize));
    std::string log;
    EXPECT_TRUE(test::validate(output, log)) << log;
    const std::string text = test::disassemble(output);
    EXPECT_NE(text.find("%11 = OpConstant %5 9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OpSwitch %11 %32\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("%23 = OpLabel"), std::string::npos) << text;
}

// A value used by an extended instruction after the branch and by the block the branch drops.
TEST(OstrelOptimizer, KeepsWhatExtendedInstructionsUse) {
    const std::vector<uint32_t> words = test::assemble(R"(
OpCapability Shader
%50 = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2 %3
OpExecutionMode %1 OriginUpperLeft
OpDecorate %10 SpecId 0
OpDecorate %2 Location 0
OpDecorate %3 Location 0
%4 = OpTypeVoid
%5 = OpTypeFunction %4
%6 = OpTypeInt 32 0
%7 = OpTypeBool
%8 = OpTypeFloat 32
%9 = OpTypePointer Output %8
%2 = OpVariable %9 Output
%11 = OpTypePointer Input %8
%3 = OpVariable %11 Input
%10 = OpSpecConstant %6 0
%12 = OpConstant %6 1
%1 = OpFunction %4 None %5
%20 = OpLabel
%21 = OpLoad %8 %3
%22 = OpFMul %8 %21 %21
%23 = OpIEqual %7 %10 %12
OpSelectionMerge %25 None
OpBranchConditional %23 %24 %25
%24 = OpLabel
OpStore %2 %22
OpBranch %25
%25 = OpLabel
%26 = OpExtInst %8 %50 Fract %22
OpStore %2 %26
OpReturn
OpFunctionEnd
)");
    const std::string text = specialize(words, {{0, {0}}}, OptionOptimize);
    EXPECT_NE(text.find("%22 = OpFMul %8 %21 %21\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("%24 = OpLabel"), std::string::npos) << text;
}

// A value an image instruction takes as one of its image operands (after the operand mask: a level,
// a bias, gradients, an offset, a sample) and that the block the branch drops also used: the image
// instruction after the branch still needs it.
TEST(OstrelOptimizer, KeepsWhatImageOperandsUse) {
    struct Case {
        const char *what;
        const char *value;     // defines %22 before the branch
        const char *deadUse;   // the dropped block's use of it
        const char *image;     // after the branch: defines %26, a vec4, using %22 as an image operand
    };
    const Case cases[] = {
        {"level", "%22 = OpCompositeExtract %8 %21 0", "%27 = OpFNegate %8 %22", "%26 = OpImageSampleExplicitLod %9 %41 %21 Lod %22"},
        {"bias", "%22 = OpCompositeExtract %8 %21 0", "%27 = OpFNegate %8 %22", "%26 = OpImageSampleImplicitLod %9 %41 %21 Bias %22"},
        {"gradients", "%22 = OpFMul %13 %21 %21", "%27 = OpFNegate %13 %22", "%26 = OpImageSampleExplicitLod %9 %41 %21 Grad %22 %22"},
        {"constant offset", "%22 = OpCopyObject %15 %45", "%27 = OpSNegate %15 %22",
         "%26 = OpImageSampleImplicitLod %9 %41 %21 ConstOffset %45"},
        {"fetched level", "%28 = OpCompositeExtract %8 %21 0\n%22 = OpConvertFToS %14 %28", "%27 = OpSNegate %14 %22",
         "%29 = OpConvertFToS %15 %21\n%26 = OpImageFetch %9 %42 %29 Lod %22"},
        {"sample", "%28 = OpCompositeExtract %8 %21 0\n%22 = OpConvertFToS %14 %28", "%27 = OpSNegate %14 %22",
         "%29 = OpConvertFToS %15 %21\n%30 = OpLoad %47 %48\n%26 = OpImageFetch %9 %30 %29 Sample %22"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> words = test::assemble(std::string(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2 %3 %40 %48
OpExecutionMode %1 OriginUpperLeft
OpDecorate %10 SpecId 0
OpDecorate %2 Location 0
OpDecorate %3 Location 0
OpDecorate %40 DescriptorSet 0
OpDecorate %40 Binding 0
OpDecorate %48 DescriptorSet 0
OpDecorate %48 Binding 1
%4 = OpTypeVoid
%5 = OpTypeFunction %4
%6 = OpTypeInt 32 0
%7 = OpTypeBool
%8 = OpTypeFloat 32
%9 = OpTypeVector %8 4
%13 = OpTypeVector %8 2
%14 = OpTypeInt 32 1
%15 = OpTypeVector %14 2
%16 = OpTypeImage %8 2D 0 0 0 1 Unknown
%17 = OpTypeSampledImage %16
%18 = OpTypePointer UniformConstant %17
%40 = OpVariable %18 UniformConstant
%47 = OpTypeImage %8 2D 0 0 1 1 Unknown
%49 = OpTypePointer UniformConstant %47
%48 = OpVariable %49 UniformConstant
%19 = OpTypePointer Output %9
%2 = OpVariable %19 Output
%11 = OpTypePointer Input %13
%3 = OpVariable %11 Input
%10 = OpSpecConstant %6 0
%12 = OpConstant %6 1
%46 = OpConstant %14 1
%45 = OpConstantComposite %15 %46 %46
%1 = OpFunction %4 None %5
%20 = OpLabel
%21 = OpLoad %13 %3
%41 = OpLoad %17 %40
%42 = OpImage %16 %41
)") + c.value + R"(
%23 = OpIEqual %7 %10 %12
OpSelectionMerge %25 None
OpBranchConditional %23 %24 %25
%24 = OpLabel
)" + c.deadUse + R"(
OpBranch %25
%25 = OpLabel
)" + c.image + R"(
OpStore %2 %26
OpReturn
OpFunctionEnd
)");
        // The helper checks the output with the validator: a dropped operand is an undefined id.
        const std::string text = specialize(words, {{0, {0}}}, OptionOptimize);
        EXPECT_EQ(text.find("%24 = OpLabel"), std::string::npos) << text;
    }
}

// Blocks that a resolved branch or switch leaves without a way in go, even where the count of
// ways in keeps them (a loop's back edge, the merge or continue target its header names), with
// everything in them that used values of the dropped block; a target that a header which stays
// names remains as a stub. Each output must pass the validator.
TEST(OstrelOptimizer, RemovesBlocksLeftWithoutAWayIn) {
    const std::string preamble = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2 %3
OpExecutionMode %1 OriginUpperLeft
OpDecorate %10 SpecId 0
OpDecorate %2 Location 0
OpDecorate %3 BuiltIn FragCoord
%4 = OpTypeVoid
%5 = OpTypeFunction %4
%6 = OpTypeInt 32 0
%7 = OpTypeBool
%8 = OpTypeFloat 32
%9 = OpTypeVector %8 4
%11 = OpTypePointer Output %8
%2 = OpVariable %11 Output
%13 = OpTypePointer Input %9
%3 = OpVariable %13 Input
%14 = OpTypePointer Function %6
%10 = OpSpecConstant %6 0
%12 = OpConstant %6 3
%15 = OpConstant %6 1
%1 = OpFunction %4 None %5
%20 = OpLabel
%30 = OpVariable %14 Function
)";
    // A loop inside the arm that %21 (false) drops, using %25 of that arm.
    const std::string loopInDroppedArm = R"(
OpSelectionMerge %29 None
OpBranchConditional %21 %22 %29
%22 = OpLabel
%24 = OpLoad %9 %3
%25 = OpCompositeExtract %8 %24 0
OpStore %30 %15
OpBranch %40
%40 = OpLabel
OpLoopMerge %41 %42 None
OpBranch %43
%43 = OpLabel
%44 = OpLoad %6 %30
%45 = OpULessThan %7 %44 %12
OpBranchConditional %45 %46 %41
%46 = OpLabel
%47 = OpFMul %8 %25 %25
OpStore %2 %47
OpBranch %42
%42 = OpLabel
%48 = OpIAdd %6 %44 %15
OpStore %30 %48
OpBranch %40
%41 = OpLabel
OpBranch %29
%29 = OpLabel
OpReturn
OpFunctionEnd
)";
    struct Case {
        const char *name;
        std::string body;
        std::vector<const char *> present, absent;
    };
    const Case cases[] = {
        {"the merge block of a switch whose kept default ends in a kill", R"(
OpSelectionMerge %23 None
OpSwitch %10 %21 3 %22
%21 = OpLabel
OpKill
%22 = OpLabel
%24 = OpLoad %9 %3
%25 = OpCompositeExtract %8 %24 0
OpBranch %23
%23 = OpLabel
OpStore %2 %25
OpReturn
OpFunctionEnd
)",
         {"OpSwitch %12 %21\n%21 = OpLabel\nOpKill\n%23 = OpLabel\nOpUnreachable\nOpFunctionEnd\n"},
         {"%22 = OpLabel", "%25 ="}},
        // The branch is resolved before the arm's values: the loop's use of %25 finds it gone.
        {"a loop in a dropped arm, branch resolved first", "%21 = OpIEqual %7 %10 %12\n" + loopInDroppedArm,
         {"OpBranch %29\n%29 = OpLabel\nOpReturn\n"},
         {"%40 = OpLabel", "%42 = OpLabel", "%25 =", "%47 ="}},
        // The arm's values are resolved before the branch, which is deeper.
        {"a loop in a dropped arm, values resolved first",
         "%50 = OpIAdd %6 %10 %15\n%51 = OpIAdd %6 %50 %15\n%52 = OpIAdd %6 %51 %15\n%53 = OpIAdd %6 %52 %15\n"
         "%21 = OpIEqual %7 %53 %12\n" + loopInDroppedArm,
         {"OpBranch %29\n%29 = OpLabel\nOpReturn\n"},
         {"%40 = OpLabel", "%42 = OpLabel", "%25 =", "%47 ="}},
        {"a continue target that only the dropped arm reached", R"(
OpBranch %40
%40 = OpLabel
OpLoopMerge %41 %42 None
OpBranch %43
%43 = OpLabel
%21 = OpIEqual %7 %10 %12
OpSelectionMerge %44 None
OpBranchConditional %21 %45 %41
%45 = OpLabel
%24 = OpLoad %9 %3
%25 = OpCompositeExtract %8 %24 0
OpBranch %44
%44 = OpLabel
OpBranch %42
%42 = OpLabel
OpStore %2 %25
OpBranch %40
%41 = OpLabel
OpReturn
OpFunctionEnd
)",
         {"%43 = OpLabel\nOpBranch %41\n%42 = OpLabel\nOpBranch %40\n%41 = OpLabel\n"},
         {"%44 = OpLabel", "%25 ="}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> words = test::assemble(preamble + c.body);
        ASSERT_FALSE(words.empty());
        std::string log;
        ASSERT_TRUE(test::validate(test::toBytes(words), log)) << log;
        const std::string text = specialize(words, {{0, {0}}}, OptionOptimize);
        for (const char *line : c.present) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        for (const char *line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// A call or an extended instruction that writes through a pointer stays when the arm that
// used its result goes: the load after the branch reads what it wrote.
TEST(OstrelOptimizer, KeepsInstructionsThatWriteThroughPointersWhenTheirResultGoes) {
    struct Case {
        const char *name;
        const char *write;  // defines %31, writing through %30
        const char *kept;
    };
    const Case cases[] = {
        {"function call", "%31 = OpFunctionCall %6 %40 %30\n", "%31 = OpFunctionCall %6 %40 %30\n"},
        {"modf", "%31 = OpExtInst %6 %50 Modf %16 %30\n", "%31 = OpExtInst %6 %50 Modf %16 %30\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string module = std::string(R"(
OpCapability Shader
%50 = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2
OpExecutionMode %1 OriginUpperLeft
OpDecorate %10 SpecId 0
OpDecorate %2 Location 0
%4 = OpTypeVoid
%5 = OpTypeFunction %4
%6 = OpTypeFloat 32
%7 = OpTypeBool
%8 = OpTypeInt 32 0
%11 = OpTypePointer Output %6
%2 = OpVariable %11 Output
%14 = OpTypePointer Function %6
%15 = OpTypeFunction %6 %14
%10 = OpSpecConstant %8 0
%12 = OpConstant %8 3
%13 = OpConstant %6 7
%16 = OpConstant %6 2.5
%1 = OpFunction %4 None %5
%20 = OpLabel
%30 = OpVariable %14 Function
)") + c.write + R"(%21 = OpIEqual %7 %10 %12
OpSelectionMerge %23 None
OpBranchConditional %21 %22 %23
%22 = OpLabel
OpStore %2 %31
OpBranch %23
%23 = OpLabel
%32 = OpLoad %6 %30
OpStore %2 %32
OpReturn
OpFunctionEnd
%40 = OpFunction %6 None %15
%41 = OpFunctionParameter %14
%42 = OpLabel
OpStore %41 %13
OpReturnValue %16
OpFunctionEnd
)";
        const std::vector<uint32_t> words = test::assemble(module);
        ASSERT_FALSE(words.empty());
        const std::string text = specialize(words, {{0, {0}}}, OptionOptimize);
        EXPECT_NE(text.find(c.kept), std::string::npos) << text;
        EXPECT_EQ(text.find("%22 = OpLabel"), std::string::npos) << text;
    }
}

// The conditional branch that ends a do-while loop on a constant: the back edge it holds is the
// loop's only one, which a valid loop must keep, so a false condition leaves the branch as it is;
// a true one makes it the plain back edge, and the merge block nothing reaches becomes a stub.
TEST(OstrelOptimizer, KeepsTheBackEdgeOfALoopOnAConstant) {
    const std::vector<uint32_t> words = test::assemble(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2
OpExecutionMode %1 OriginUpperLeft
OpDecorate %10 SpecId 0
OpDecorate %2 Location 0
%4 = OpTypeVoid
%5 = OpTypeFunction %4
%6 = OpTypeInt 32 0
%7 = OpTypeBool
%11 = OpTypePointer Output %6
%2 = OpVariable %11 Output
%10 = OpSpecConstant %6 0
%12 = OpConstant %6 3
%1 = OpFunction %4 None %5
%20 = OpLabel
OpBranch %40
%40 = OpLabel
OpLoopMerge %41 %42 None
OpBranch %43
%43 = OpLabel
OpStore %2 %12
OpBranch %42
%42 = OpLabel
%21 = OpIEqual %7 %10 %12
OpBranchConditional %21 %40 %41
%41 = OpLabel
OpReturn
OpFunctionEnd
)");
    ASSERT_FALSE(words.empty());
    struct Case {
        uint32_t value;
        const char *end;  // of the continue target %42 onward
    };
    const Case cases[] = {
        {0, "%42 = OpLabel\n%21 = OpIEqual %7 %10 %12\nOpBranchConditional %21 %40 %41\n%41 = OpLabel\nOpReturn\n"},
        {3, "%42 = OpLabel\nOpBranch %40\n%41 = OpLabel\nOpUnreachable\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const std::string text = specialize(words, {{0, {c.value}}}, OptionOptimize);
        EXPECT_NE(text.find(c.end), std::string::npos) << text;
    }
}

// Folding on 32-bit values, seen through a switch on the result: with the folded value equal to
// the case literal the switch keeps only that case.
TEST(OstrelOptimizer, FoldsIntegerAndBooleanOperations) {
    using test::ModuleBuilder;
    enum Inputs { Integers, Booleans, Unary };
    struct Case {
        const char *name;
        uint32_t opcode;
        bool booleanResult;
        Inputs inputs;
        uint32_t a, b, expected;
    };
    const Case cases[] = {
        {"add wraps", 128, false, Integers, 0xFFFFFFFFu, 2, 1},
        {"sub wraps", 130, false, Integers, 1, 2, 0xFFFFFFFFu},
        {"mul wraps", 132, false, Integers, 0x10000u, 0x10000u, 0},
        {"udiv", 134, false, Integers, 0xFFFFFFFEu, 2, 0x7FFFFFFFu},
        {"udiv by zero", 134, false, Integers, 7, 0, 0},
        {"sdiv rounds to zero", 135, false, Integers, uint32_t(-7), 2, uint32_t(-3)},
        {"sdiv by zero", 135, false, Integers, 5, 0, 0},
        {"sdiv minimum by -1", 135, false, Integers, 0x80000000u, 0xFFFFFFFFu, 0x80000000u},
        {"shift left masks the count", 196, false, Integers, 1, 33, 2},
        {"shift right logical", 194, false, Integers, 0x80000000u, 31, 1},
        {"shift right arithmetic", 195, false, Integers, 0x80000000u, 63, 0xFFFFFFFFu},
        {"or", 197, false, Integers, 0x0F, 0xF0, 0xFF},
        {"xor", 198, false, Integers, 0xFF, 0x0F, 0xF0},
        {"and", 199, false, Integers, 0xFF, 0x0F, 0x0F},
        {"not", 200, false, Unary, 0x0F0F0F0Fu, 0, 0xF0F0F0F0u},
        {"bitcast", 124, false, Unary, 1234, 0, 1234},
        {"equal", 170, true, Integers, 3, 3, 1},
        {"not equal", 171, true, Integers, 3, 3, 0},
        {"unsigned greater", 172, true, Integers, 0xFFFFFFFFu, 1, 1},
        {"signed greater", 173, true, Integers, 0xFFFFFFFFu, 1, 0},
        {"unsigned greater or equal", 174, true, Integers, 2, 2, 1},
        {"signed greater or equal", 175, true, Integers, 0x80000000u, 0x7FFFFFFFu, 0},
        {"unsigned less", 176, true, Integers, 1, 0xFFFFFFFFu, 1},
        {"signed less", 177, true, Integers, 1, 0xFFFFFFFFu, 0},
        {"unsigned less or equal", 178, true, Integers, 3, 2, 0},
        {"signed less or equal", 179, true, Integers, 0xFFFFFFFEu, 0xFFFFFFFFu, 1},
        {"logical equal", 164, true, Booleans, 5, 0, 0},
        {"logical not equal", 165, true, Booleans, 5, 0, 1},
        {"logical or", 166, true, Booleans, 0, 9, 1},
        {"logical and", 167, true, Booleans, 4, 9, 1},
        {"logical and of false", 167, true, Booleans, 4, 0, 0},
        {"logical not", 168, true, Unary, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBuilder m(40);
        m.fragmentPreamble().op(71, {10, 1, 0}).op(71, {11, 1, 1}).types();
        m.op(50, {4, 10, 0}).op(50, {4, 11, 0}).op(43, {4, 12, 0}).op(43, {4, 13, 1});
        m.functionStart(6);
        m.op(171, {5, 14, 10, 12}).op(171, {5, 15, 11, 12});  // a != 0, b != 0
        const uint32_t resultType = c.booleanResult ? 5 : 4;
        if (c.inputs == Unary) {
            m.op(c.opcode, {resultType, 20, c.opcode == 168 ? 14u : 10u});
        } else if (c.inputs == Booleans) {
            m.op(c.opcode, {resultType, 20, 14, 15});
        } else {
            m.op(c.opcode, {resultType, 20, 10, 11});
        }
        uint32_t selector = 20;
        if (c.booleanResult) {
            m.op(169, {4, 21, 20, 13, 12});  // OpSelect: 1 or 0
            selector = 21;
        }
        m.op(247, {8, 0}).op(251, {selector, 8, c.expected, 7});
        m.op(248, {7}).op(249, {8}).op(248, {8}).functionEnd();

        Shader shader;
        ASSERT_TRUE(shader.parse(m.words.data(), m.words.size() * 4));
        const SpecConstant constants[] = {{0, {c.a}}, {1, {c.b}}};
        std::vector<uint8_t> output;
        ASSERT_TRUE(Optimizer::run(shader, constants, 2, output, OptionOptimize));
        const std::vector<uint32_t> words = test::toWords(output);
        const std::vector<uint32_t> resolved = {(3u << 16) | 251, 12, 7};
        EXPECT_NE(std::search(words.begin(), words.end(), resolved.begin(), resolved.end()), words.end());
    }
}

// A bitcast of a constant into a vector of two 16-bit lanes is no 32-bit constant: the lanes are
// selected one by one, so the select below gives (9, 7), whose bits equal %15, and the branch on
// that comparison cannot be resolved as if the whole vector took the first operand.
TEST(OstrelOptimizer, FoldsNoBitcastIntoAVector) {
    const std::vector<uint32_t> words = test::assemble(R"(
OpCapability Shader
OpCapability Int16
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2
OpExecutionMode %1 OriginUpperLeft
OpDecorate %10 SpecId 0
OpDecorate %2 Location 0
%4 = OpTypeVoid
%5 = OpTypeFunction %4
%6 = OpTypeInt 32 0
%7 = OpTypeBool
%8 = OpTypeInt 16 0
%9 = OpTypeVector %8 2
%17 = OpTypeVector %7 2
%11 = OpTypePointer Output %6
%2 = OpVariable %11 Output
%10 = OpSpecConstant %6 0
%12 = OpConstant %6 0
%13 = OpConstant %6 0x00070007
%14 = OpConstant %6 0x00090009
%15 = OpConstant %6 0x00070009
%1 = OpFunction %4 None %5
%20 = OpLabel
%21 = OpBitcast %9 %10
%22 = OpBitcast %9 %12
%23 = OpINotEqual %17 %21 %22
%24 = OpBitcast %9 %13
%25 = OpBitcast %9 %14
%26 = OpSelect %9 %23 %24 %25
%27 = OpBitcast %6 %26
%28 = OpIEqual %7 %27 %15
OpSelectionMerge %31 None
OpBranchConditional %28 %29 %30
%29 = OpLabel
OpStore %2 %13
OpBranch %31
%30 = OpLabel
OpStore %2 %14
OpBranch %31
%31 = OpLabel
OpReturn
OpFunctionEnd
)");
    ASSERT_FALSE(words.empty());
    const std::string text = specialize(words, {{0, {0x00010000u}}}, OptionOptimize);
    EXPECT_NE(text.find("%29 = OpLabel\nOpStore %2 %13\n"), std::string::npos) << text;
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
