// Shader descriptions and specialized raster shaders: the key and its text, program choice,
// raster state from the RDP words, sample patterns, and shaders built on a device in host memory
// from the embedded modules through the specializer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <xxhash.h>

#include "fake_render_device.hpp"
#include "gleam_raster_shader.hpp"

using namespace Gleam;

namespace {

// Other-mode words.
constexpr uint32_t CycleOne = 0u << 20;
// The cycle type sits in bits 20 and 21 of omH, while the blend, depth and coverage bits below
// belong to omL. Calls to description() pass omL first, so a cycle constant in the first argument
// would land among the blender fields instead.
constexpr uint32_t CycleTwo = 1u << 20;
constexpr uint32_t CycleCopy = 2u << 20;
constexpr uint32_t CycleFill = 3u << 20;
constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t ZCompare = 1u << 4;
constexpr uint32_t ZUpdate = 1u << 5;
constexpr uint32_t ZModeDecal = 3u << 10;
constexpr uint32_t CvgWrap = 1u << 8;

// Blender inputs of cycle 0 and cycle 1 (P, A, M, B).
constexpr uint32_t blender0(uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 30) | (a << 26) | (m << 22) | (b << 18); }
// Each field lies two bits below its cycle 0 counterpart, so both results can be ORed into one
// omL. Cycle 0 takes bits 30, 26, 22 and 18 upward, cycle 1 takes 28, 24, 20 and 16. Arguments
// must stay within 0 to 3 or they spill into a neighbouring field. For example blender0(1, 3, 0,
// 3) is 0x4C0C0000, which leaves the low half free for the flag bits.
constexpr uint32_t blender1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 28) | (a << 24) | (m << 20) | (b << 16); }

// Leaves both combiner words at their default of zero, so the result differs only in the
// other-mode words and flags under test.
ShaderDescription description(uint32_t omL, uint32_t omH, uint32_t flags = 0) {
    ShaderDescription desc;
    desc.omL = omL;
    desc.omH = omH;
    desc.flags = flags;
    return desc;
}

TEST(ShaderDescriptionTest, HashIsXxh3OfTheTwentyBytesInMemoryOrder) {
    ShaderDescription desc;
    desc.ccL = 0x11111111;
    desc.ccH = 0x22222222;
    desc.omL = 0x33333333;
    desc.omH = 0x44444444;
    desc.flags = 0x55555555;
    // The array repeats the order the members have in memory, which is not the order of the shader
    // text tested below. Reordering the members or letting padding in would change the hash and
    // fail here.
    const uint32_t words[5] = {desc.ccL, desc.ccH, desc.omL, desc.omH, desc.flags};
    EXPECT_EQ(desc.hash(), XXH3_64bits(words, sizeof(words)));
    ShaderDescription copy = desc;
    EXPECT_EQ(copy.hash(), desc.hash());
    // Flips one bit of the last word, giving 0x55555554, so a hash that stopped short of the
    // twentieth byte would be caught.
    copy.flags ^= 1;
    EXPECT_NE(copy.hash(), desc.hash());
}

// The text puts omL and omH before ccL and ccH, unlike the memory order, and writes flags without
// the U suffix. The distinct values 1 to 5 and the maximum make a swapped pair visible.
TEST(ShaderDescriptionTest, ToShaderAssignsTheWordsInTextOrder) {
    EXPECT_EQ(ShaderDescription().toShader(), "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;");
    ShaderDescription desc;
    desc.ccL = 1;
    desc.ccH = 2;
    desc.omL = 3;
    // The largest 32-bit value has to come out as an unsigned number; formatted as signed it would
    // read -1.
    desc.omH = 4294967295u;
    desc.flags = 5;
    EXPECT_EQ(desc.toShader(), "RenderParams rp;rp.omL = 3U;rp.omH = 4294967295U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 5;");
}

TEST(RasterShaderTest, ShaderTextForSmoothAndFlatShading) {
    const ShaderDescription flat = description(0, 0, 0);
    const ShaderDescription smooth = description(0, 0, RasterShader::FlagSmoothShade);
    for (const ShaderDescription &desc : {flat, smooth}) {
        const auto [vertex, pixel] = RasterShader::generateShaderText(desc, false);
        // The second argument must not change the text for either description, so both calls have
        // to return the same pair.
        EXPECT_EQ(RasterShader::generateShaderText(desc, true), std::make_pair(vertex, pixel));
        // toShader() already ends with a semicolon, so the expected text holds two in a row before
        // the return. The comparison is exact, and tidying that up on one side only breaks it.
        const std::string prefix = std::string(RenderParamsText) + "RenderParams getRenderParams() {" + desc.toShader() + "; return rp; }";
        // rfind with position 0 can match only at the very start, which makes this a starts-with
        // check.
        EXPECT_EQ(vertex.rfind(prefix, 0), 0u);
        EXPECT_EQ(pixel.rfind(prefix, 0), 0u);
        EXPECT_NE(vertex.find("RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}"), std::string::npos);
        EXPECT_NE(pixel.find("discard;   pixelColor = resultColor;   pixelAlpha = resultAlpha;}"), std::string::npos);
    }
    // The prefix above is built from the same constant and would follow an edit to it unnoticed.
    // Pinning the length makes such an edit fail here.
    EXPECT_EQ(std::strlen(RenderParamsText), 338u);

    const auto [flatVertex, flatPixel] = RasterShader::generateShaderText(flat, false);
    // Flat shading passes a second colour from vertex to pixel stage, and the pixel input is
    // marked nointerpolation so the value arrives unblended across the triangle.
    EXPECT_NE(flatVertex.find("out float4 oSmoothColor : COLOR0, out float4 oFlatColor : COLOR1) {"), std::string::npos);
    EXPECT_NE(flatPixel.find("in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor : COLOR1, out float4 pixelColor"),
              std::string::npos);
    EXPECT_EQ(flatPixel.find("float4 vertexFlatColor = vertexSmoothColor;"), std::string::npos);

    const auto [smoothVertex, smoothPixel] = RasterShader::generateShaderText(smooth, false);
    // With smooth shading the COLOR1 output goes away, but the call to RasterVS still names
    // oFlatColor. It therefore becomes a local variable, so the same call text serves both
    // variants.
    EXPECT_NE(smoothVertex.find("out float4 oSmoothColor : COLOR0) { float4 oFlatColor;"), std::string::npos);
    EXPECT_EQ(smoothVertex.find("COLOR1"), std::string::npos);
    // The pixel side mirrors this: the flat colour is no input any more but a local filled from
    // the smooth one, so code that reads vertexFlatColor still compiles.
    EXPECT_NE(smoothPixel.find("SV_TARGET1) {float4 vertexFlatColor = vertexSmoothColor;"), std::string::npos);
    EXPECT_EQ(smoothPixel.find("nointerpolation"), std::string::npos);
}

// The vertex program depends on smooth shading alone; the pixel program also changes once there is
// more than one sample. The counts 2, 4 and 8 share one multisampled program, so the exact count
// does not enter the choice.
TEST(RasterShaderTest, ProgramChoiceBySmoothShadingAndSampleCount) {
    struct Case {
        bool smooth;
        uint32_t samples;
        RasterProgram vertex;
        RasterProgram pixel;
    };
    const Case cases[] = {
        {false, 1, RasterProgram::VSSpecConstantFlat, RasterProgram::PSSpecConstantFlat},
        {false, 2, RasterProgram::VSSpecConstantFlat, RasterProgram::PSSpecConstantFlatMS},
        {false, 4, RasterProgram::VSSpecConstantFlat, RasterProgram::PSSpecConstantFlatMS},
        {false, 8, RasterProgram::VSSpecConstantFlat, RasterProgram::PSSpecConstantFlatMS},
        {true, 1, RasterProgram::VSSpecConstant, RasterProgram::PSSpecConstant},
        {true, 2, RasterProgram::VSSpecConstant, RasterProgram::PSSpecConstantMS},
        {true, 4, RasterProgram::VSSpecConstant, RasterProgram::PSSpecConstantMS},
        {true, 8, RasterProgram::VSSpecConstant, RasterProgram::PSSpecConstantMS},
    };
    for (const Case &c : cases) {
        const RasterShader::ProgramChoice choice = RasterShader::chooseProgram(description(0, 0, c.smooth ? RasterShader::FlagSmoothShade : 0), c.samples);
        EXPECT_EQ(choice.vertex, c.vertex) << c.smooth << " " << c.samples;
        EXPECT_EQ(choice.pixel, c.pixel) << c.smooth << " " << c.samples;
    }
}

TEST(RasterShaderTest, RasterStateFromTheOtherModeAndFlags) {
    // The four booleans follow the order alphaBlend, zCmp, zUpd, cvgAdd. In the blender arguments
    // of the cases, 1 for P or M selects memory, while 3 for A or B stands for zero.
    struct Case {
        const char *name;
        ShaderDescription desc;
        bool alphaBlend, zCmp, zUpd, cvgAdd;
    };
    // Force blend makes the result depend on the factors: P memory counts only if A is not zero, M
    // memory only if B is not zero. Without it, P memory alone is enough. In two-cycle mode the
    // first cycle follows the force blend rule even with the bit clear, so blender0(1, 3, 0, 0)
    // gives no blending there, while blender1(1, 3, 0, 3) does as long as the bit is clear.
    const Case cases[] = {
        {"copy mode: no blend or depth, coverage still accumulates",
         description(blender0(1, 0, 0, 0) | ForceBlend | ZCompare | ZUpdate | CvgWrap, CycleCopy), false, false, false, true},
        {"decal with compare and update: always, no depth write (read-only depth target)", description(ZCompare | ZUpdate | ZModeDecal, CycleOne), false, false, false, false},
        {"decal with update only: no depth write", description(ZUpdate | ZModeDecal, CycleOne), false, false, false, false},
        {"decal with compare only: depth off", description(ZCompare | ZModeDecal, CycleOne), false, false, false, false},
        {"compare without decal", description(ZCompare, CycleOne), false, true, false, false},
        {"one cycle, P memory, no force blend", description(blender0(1, 3, 0, 3), CycleOne), true, false, false, false},
        {"one cycle, force blend, A zero, M not memory", description(blender0(1, 3, 0, 0) | ForceBlend, CycleOne), false, false, false, false},
        {"one cycle, force blend, A not zero", description(blender0(1, 0, 0, 0) | ForceBlend, CycleOne), true, false, false, false},
        {"one cycle, force blend, M memory, B not zero", description(blender0(0, 3, 1, 0) | ForceBlend, CycleOne), true, false, false, false},
        {"one cycle, force blend, M memory, B zero", description(blender0(0, 3, 1, 3) | ForceBlend, CycleOne), false, false, false, false},
        {"two cycle, only the second reads memory", description(blender1(1, 3, 0, 3), CycleTwo), true, false, false, false},
        {"two cycle, second with force blend and A zero", description(blender1(1, 3, 0, 3) | ForceBlend, CycleTwo), false, false, false, false},
        {"two cycle, first reads memory (force blend rule)", description(blender0(1, 0, 0, 0), CycleTwo), true, false, false, false},
        {"two cycle, first P memory with A zero", description(blender0(1, 3, 0, 0), CycleTwo), false, false, false, false},
        {"fill never blends", description(blender0(1, 0, 1, 0) | blender1(1, 0, 1, 0) | ZCompare, CycleFill), false, true, false, false},
    };
    for (const Case &c : cases) {
        const RasterShader::PipelineCreation state = RasterShader::rasterState(c.desc);
        EXPECT_EQ(state.alphaBlend, c.alphaBlend) << c.name;
        EXPECT_EQ(state.zCmp, c.zCmp) << c.name;
        EXPECT_EQ(state.zUpd, c.zUpd) << c.name;
        EXPECT_EQ(state.cvgAdd, c.cvgAdd) << c.name;
        // None of the cases passes flags, so these three must stay off whatever the other-mode
        // words hold.
        EXPECT_FALSE(state.culling || state.depthClamp || state.usesHDR) << c.name;
    }
    // Copy mode switches off blending and depth, yet the three flags must still get through, since
    // they come from the flags word and not from the cycle type.
    const RasterShader::PipelineCreation flagged =
        RasterShader::rasterState(description(0, CycleCopy, RasterShader::FlagCulling | RasterShader::FlagDepthClamp | RasterShader::FlagUsesHDR));
    EXPECT_TRUE(flagged.culling && flagged.depthClamp && flagged.usesHDR);
}

// What createPipeline hands the device.
struct CapturingDevice : test::FakeDevice {
    // A plain copy, so its specConstants pointer still refers to storage of the caller that may be
    // gone after the call. Tests read the constants from lastSpecConstants and take only the count
    // from here.
    RenderGraphicsPipelineDesc last;
    std::vector<RenderSpecConstant> lastSpecConstants;

    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override {
        last = desc;
        // Copies the elements while the caller's array is still alive. A count of zero gives an
        // empty range and clears what an earlier pipeline left.
        lastSpecConstants.assign(desc.specConstants, desc.specConstants + desc.specConstantsCount);
        return FakeDevice::createGraphicsPipeline(desc);
    }
};

// Checks the translation twice with opposite switches, so that a field stuck at one value fails in
// one of the halves. The first creation has compare, blending, coverage, culling and HDR on; the
// second has only depth update and depth clamp.
TEST(RasterShaderTest, CreatePipelineTranslatesTheState) {
    CapturingDevice device;
    RasterShader::PipelineCreation creation;
    creation.device = &device;
    creation.zCmp = true;
    creation.alphaBlend = true;
    creation.cvgAdd = true;
    creation.culling = true;
    creation.usesHDR = true;
    creation.specConstants = {{4, 9}};
    creation.multisampling.sampleCount = 4;
    ASSERT_NE(RasterShader::createPipeline(creation), nullptr);
    const RenderGraphicsPipelineDesc &desc = device.last;
    EXPECT_EQ(desc.cullMode, RenderCullMode::FRONT);
    // Clipping is the inverse of clamping: depthClamp was left off, so the clip stays on. The
    // second half sets it and expects the opposite.
    EXPECT_TRUE(desc.depthClipEnabled);
    EXPECT_TRUE(desc.depthEnabled);
    EXPECT_FALSE(desc.depthWriteEnabled);
    EXPECT_EQ(desc.depthFunction, RenderComparisonFunction::LESS);
    EXPECT_EQ(desc.depthTargetFormat, RenderFormat::D32_FLOAT);
    EXPECT_EQ(desc.renderTargetFormat[0], RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(desc.renderTargetCount, 1u);
    const RenderBlendDesc &blend = desc.renderTargetBlend[0];
    EXPECT_TRUE(blend.blendEnabled);
    // The SRC1 factors read the second colour output of the pixel shader, so blending uses a
    // separate alpha while the first output's own alpha goes to the target.
    EXPECT_EQ(blend.srcBlend, RenderBlend::SRC1_ALPHA);
    EXPECT_EQ(blend.dstBlend, RenderBlend::INV_SRC1_ALPHA);
    // The alpha channel is blended apart from the colour. With cvgAdd both factors are one, so the
    // new alpha is added to the stored alpha; without it the destination factor is zero and the
    // new value replaces the old.
    EXPECT_EQ(blend.srcBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(blend.dstBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(desc.inputSlotsCount, 3u);
    EXPECT_EQ(desc.inputSlots[1].stride, 8u);
    EXPECT_EQ(desc.inputElements[2].format, RenderFormat::R32G32B32A32_FLOAT);
    EXPECT_EQ(desc.multisampling.sampleCount, 4u);
    ASSERT_EQ(device.lastSpecConstants.size(), 1u);
    EXPECT_EQ(device.lastSpecConstants[0].value, 9u);

    RasterShader::PipelineCreation plain;
    plain.device = &device;
    plain.zUpd = true;
    plain.depthClamp = true;
    ASSERT_NE(RasterShader::createPipeline(plain), nullptr);
    EXPECT_FALSE(device.last.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(device.last.renderTargetBlend[0].dstBlendAlpha, RenderBlend::ZERO);
    // Depth update without compare still needs the depth test enabled, because with the test off
    // nothing is written. The function ALWAYS lets each fragment pass so that the write happens.
    EXPECT_EQ(device.last.depthFunction, RenderComparisonFunction::ALWAYS);
    EXPECT_TRUE(device.last.depthEnabled && device.last.depthWriteEnabled);
    EXPECT_FALSE(device.last.depthClipEnabled);
    EXPECT_EQ(device.last.renderTargetFormat[0], RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(device.last.specConstantsCount, 0u);
}

TEST(RasterShaderTest, MultisamplingPatterns) {
    // The false says that sample positions are not supported. The request for 4 samples then falls
    // back to a single sample instead of using default positions.
    const RenderMultisampling unsupported = RasterShader::generateMultisamplingPattern(4, false);
    EXPECT_EQ(unsupported.sampleCount, 1u);
    EXPECT_FALSE(unsupported.sampleLocationsEnabled);

    const RenderMultisampling one = RasterShader::generateMultisamplingPattern(1, true);
    EXPECT_EQ(one.sampleCount, 1u);
    EXPECT_FALSE(one.sampleLocationsEnabled);

    // There is no table for 16 samples: the count is kept and locations are enabled, but the
    // positions stay at zero.
    const RenderMultisampling sixteen = RasterShader::generateMultisamplingPattern(16, true);
    EXPECT_EQ(sixteen.sampleCount, 16u);
    EXPECT_TRUE(sixteen.sampleLocationsEnabled);
    for (const RenderMultisamplingLocation &location : sixteen.sampleLocations) {
        EXPECT_EQ(location.x, 0);
        EXPECT_EQ(location.y, 0);
    }

    struct Case {
        uint32_t count;
        std::vector<std::pair<int, int>> positions;
    };
    // Positions are listed in sample order, and the order matters because they are compared index
    // by index. Coordinates run from 0 to 7.
    const Case cases[] = {
        {2, {{2, 2}, {6, 6}}},
        {4, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
    };
    for (const Case &c : cases) {
        const RenderMultisampling pattern = RasterShader::generateMultisamplingPattern(c.count, true);
        EXPECT_EQ(pattern.sampleCount, c.count);
        EXPECT_TRUE(pattern.sampleLocationsEnabled);
        for (uint32_t i = 0; i < 16; i++) {
            // Entries past the sample count must be zero, so with 2 samples the indices 2 to 15
            // are expected as (0, 0) and no leftovers from a larger pattern get through.
            const std::pair<int, int> expected = i < c.positions.size() ? c.positions[i] : std::make_pair(0, 0);
            EXPECT_EQ(std::make_pair(int(pattern.sampleLocations[i].x), int(pattern.sampleLocations[i].y)), expected) << c.count << " " << i;
        }
    }
}

TEST(RasterShaderTest, SpirvShadersAreSpecializedModulesWithoutConstantsInThePipeline) {
    CapturingDevice device;
    OptimizerCacheSPIRV cache;
    // Fills the modules the specializer works on. A cache without this call makes specialization
    // fail, which a later test relies on.
    cache.initialize();
    ASSERT_FALSE(cache.vertex.empty());
    ASSERT_FALSE(cache.pixelFlatMS.empty());
    RenderMultisampling multisampling;
    const ShaderDescription desc = description(ZCompare, CycleOne, RasterShader::FlagSmoothShade);
    RasterShader shader(&device, desc, nullptr, RenderShaderFormat::SPIRV, multisampling, &cache);
    ASSERT_TRUE(shader.usable());
    // The five values are already baked into the SPIR-V before the shaders are created, so the
    // pipeline must not carry them a second time.
    EXPECT_EQ(device.last.specConstantsCount, 0u);
    EXPECT_EQ(device.last.depthFunction, RenderComparisonFunction::LESS);
    ASSERT_EQ(device.shaders.size(), 2u);
    EXPECT_EQ(device.shaders[0].entryPoint, "VSMain");
    EXPECT_EQ(device.shaders[1].entryPoint, "PSMain");
    // Compares data pointers: the pixel shader given to the device must be a freshly made module
    // and not the embedded generic one.
    const ShaderBlob generic = rasterProgramBlob(RasterProgram::PSSpecConstant, RenderShaderFormat::SPIRV);
    EXPECT_NE(device.shaders[1].data, generic.data);
    EXPECT_GT(device.shaders[1].size, 0u);
}

TEST(RasterShaderTest, MetalShadersCarryTheFiveConstantsInThePipeline) {
    CapturingDevice device;
    ShaderDescription desc;
    desc.ccL = 1;
    desc.ccH = 2;
    desc.omL = 3;
    desc.omH = 4;
    desc.flags = 5;
    // No optimizer cache is passed, since for Metal the values travel as pipeline constants and
    // the module is used without the specializer.
    RasterShader shader(&device, desc, nullptr, RenderShaderFormat::METAL, RenderMultisampling(), nullptr);
    ASSERT_EQ(device.lastSpecConstants.size(), 5u);
    // Pairs of constant index and value. The indices follow the order omL, omH, ccL, ccH, flags,
    // so ccL, which is 1, is expected at index 2 and omL, which is 3, at index 0.
    const uint32_t expected[5][2] = {{0, 3}, {1, 4}, {2, 1}, {3, 2}, {4, 5}};
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(device.lastSpecConstants[i].index, expected[i][0]);
        EXPECT_EQ(device.lastSpecConstants[i].value, expected[i][1]);
    }
    EXPECT_EQ(device.shaders[1].format, RenderShaderFormat::METAL);
}

TEST(RasterShaderTest, FailedSpecializationLeavesNoPipelineAndSaysSo) {
    CapturingDevice device;
    OptimizerCacheSPIRV empty;
    // Capturing has to begin before the constructor runs, because the message is written during
    // construction.
    testing::internal::CaptureStderr();
    RasterShader shader(&device, description(0, 0), nullptr, RenderShaderFormat::SPIRV, RenderMultisampling(), &empty);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(shader.usable());
    // Specialization comes before shader creation, so a failure must leave the device untouched
    // and not with half a pair of shaders.
    EXPECT_TRUE(device.shaders.empty());
    EXPECT_NE(errors.find("could not be specialized; its draws use the uber shader"), std::string::npos) << errors;
}

// Every spec-constant module specialized for a table of descriptions is a valid module.
TEST(RasterShaderTest, SpecializedModulesPassTheValidator) {
    OptimizerCacheSPIRV cache;
    cache.initialize();
    const Ostrel::Shader *modules[] = {&cache.vertex, &cache.vertexFlat, &cache.pixel, &cache.pixelMS, &cache.pixelFlat, &cache.pixelFlatMS};
    // The first description keeps its zeros and the second has almost all bits set. These extremes
    // and two mixed ones drive the optimizer through different branches, with 4 descriptions times
    // 6 modules giving 24 validated outputs.
    ShaderDescription descriptions[4];
    descriptions[1].ccL = 0x00FFFFFF;
    descriptions[1].ccH = 0xFFFFFFFF;
    descriptions[1].flags = 0xFFFFFFFF;
    descriptions[2].ccL = (1u << 20) | (4u << 15) | (1u << 12) | (4u << 9);
    descriptions[2].ccH = (15u << 28) | (7u << 15) | (7u << 12) | (7u << 9);
    descriptions[2].omL = blender0(1, 0, 0, 0) | ZCompare | ZUpdate;
    descriptions[2].flags = RasterShader::FlagSmoothShade;
    descriptions[3].ccL = (3u << 20) | (1u << 15) | (6u << 12) | (6u << 9);
    descriptions[3].ccH = (5u << 28) | (5u << 15);
    descriptions[3].omH = CycleTwo;
    // The process id keeps test processes that run side by side from overwriting each other's
    // module. Within this test the same file is reused for each output.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("sv_specialized_" + std::to_string(::getpid()) + ".spv");
    for (const ShaderDescription &desc : descriptions) {
        std::vector<Ostrel::SpecConstant> constants(5);
        const std::vector<RenderSpecConstant> values = RasterShader::specConstants(desc);
        // An optimizer constant holds a list of words, so each single value is wrapped in braces.
        // The index is taken from specConstants() and not from the loop, which keeps the two
        // interfaces on the same numbering.
        for (uint32_t i = 0; i < 5; i++) constants[i] = {values[i].index, {values[i].value}};
        for (const Ostrel::Shader *module : modules) {
            std::vector<uint8_t> output;
            ASSERT_TRUE(Ostrel::Optimizer::run(*module, constants.data(), 5, output, Ostrel::OptionOptimize));
            {
                // The stream lives in its own block so that it is flushed and closed before the
                // validator opens the file; otherwise the validator could read a truncated module.
                std::ofstream stream(file, std::ios::binary);
                stream.write(reinterpret_cast<const char *>(output.data()), std::streamsize(output.size()));
            }
            // Scalar block layout is switched on because the validator otherwise applies the
            // stricter default rules to buffer member offsets.
            const std::string command = std::string(SV_SPIRV_VAL) + " --target-env vulkan1.2 --scalar-block-layout " + file.string();
            EXPECT_EQ(std::system(command.c_str()), 0) << desc.toShader();
        }
    }
    std::filesystem::remove(file);
}

// With a format that has no program the constructor must stop before it touches the device, and
// the object stays valid enough to report that it is not usable.
TEST(RasterShaderTest, UnsupportedFormatCreatesNothing) {
    CapturingDevice device;
    RasterShader shader(&device, description(0, 0), nullptr, RenderShaderFormat::UNKNOWN, RenderMultisampling(), nullptr);
    EXPECT_FALSE(shader.usable());
    EXPECT_TRUE(device.shaders.empty());
}

} // namespace
