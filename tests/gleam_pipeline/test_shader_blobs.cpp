// The embedded GPU programs: every SPIR-V blob is a module with its program's entry point and
// stage, compute programs have their group sizes, the Metal blobs are empty, and the programs
// with specialization constants specialize into valid modules.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "gleam_shader_blobs.hpp"
#include "gleam_shader_library.hpp"
#include "ostrel.hpp"
#include "spirv_tools.hpp"

using namespace Gleam;

namespace {

// What the tests read out of a module. The initial execution model matches no stage, so a module
// without an entry point fails the stage check instead of passing as a vertex program.
struct EntryPoint {
    uint32_t executionModel = ~0u;
    std::string name;
    uint32_t localSize[3] = {0, 0, 0};
    uint32_t specIds = 0; // bit per SpecId decorated on a 32-bit integer constant
};

// Copies the blob into 32-bit words for readEntryPoint(). The size is in bytes, so a trailing part
// of a word would be dropped; the caller checks the size for that separately.
std::vector<uint32_t> words(const ShaderProgramBlobs &program) {
    std::vector<uint32_t> result(program.spirvSize / 4);
    std::memcpy(result.data(), program.spirv, result.size() * 4);
    return result;
}

// The one entry point of a module, its local size and the SpecIds it declares.
EntryPoint readEntryPoint(const std::vector<uint32_t> &module) {
    constexpr uint32_t OpEntryPoint = 15, OpExecutionMode = 16, OpDecorate = 71, DecorationSpecId = 1, ExecutionModeLocalSize = 17;
    EntryPoint entry;
    // Instructions start after the five-word module header.
    for (size_t i = 5; i < module.size();) {
        // The first word of an instruction holds its length in words, itself included, in the high
        // half and the opcode in the low half.
        const uint32_t count = module[i] >> 16, opcode = module[i] & 0xFFFF;
        // A zero length would keep the loop on the same word for ever, and one past the end would
        // read outside the module. Either ends the walk with what has been found so far.
        if (count == 0 || i + count > module.size()) break;
        if (opcode == OpEntryPoint) {
            entry.executionModel = module[i + 1];
            // The name follows the execution model and the function id, as a null-terminated
            // string packed into words, so it can be read in place.
            entry.name = reinterpret_cast<const char *>(&module[i + 3]);
        } else if (opcode == OpExecutionMode && module[i + 2] == ExecutionModeLocalSize) {
            for (int axis = 0; axis < 3; axis++) entry.localSize[axis] = module[i + 3 + axis];
        } else if (opcode == OpDecorate && module[i + 2] == DecorationSpecId) {
            // One bit for each id, which must therefore be below 32; ids 0 to 4 together give
            // 0x1F.
            entry.specIds |= 1u << module[i + 3];
        }
        i += count;
    }
    return entry;
}

// The expected local sizes by program name. The map is static, so the iterators from separate
// calls, as in the find() and end() comparison below, belong to the same container.
const std::map<std::string, std::array<uint32_t, 3>> &computeGroupSizes() {
    static const std::map<std::string, std::array<uint32_t, 3>> sizes = {
        {"BicubicScalingCS", {8, 8, 1}},  {"BoxFilterCS", {8, 8, 1}},      {"IdleCS", {1, 1, 1}},
        {"FbChangesClearCS", {1, 1, 1}},  {"FbReadAnyChangesCS", {8, 8, 1}}, {"FbReadAnyFullCS", {8, 8, 1}},
        {"FbReinterpretCS", {8, 8, 1}},   {"FbWriteColorCS", {8, 8, 1}},   {"FbWriteDepthCS", {8, 8, 1}},
        {"FbWriteDepthCSMS", {8, 8, 1}},  {"GaussianFilterRGB3x3CS", {8, 8, 1}}, {"HistogramAverageCS", {8, 8, 1}},
        {"HistogramClearCS", {8, 8, 1}},  {"HistogramSetCS", {1, 1, 1}},   {"LuminanceHistogramCS", {8, 8, 1}},
        {"RSPModifyCS", {64, 1, 1}},      {"RSPProcessCS", {64, 1, 1}},    {"RSPSmoothNormalCS", {64, 1, 1}},
        {"RSPWorldCS", {64, 1, 1}},       {"TextureDecodeCS", {8, 8, 1}},  {"RSPVertexTestZCS", {1, 1, 1}},
        {"RSPVertexTestZCSMS", {1, 1, 1}},
    };
    return sizes;
}

const char *const SpecConstantPrograms[] = {"RasterPSSpecConstant",     "RasterPSSpecConstantMS", "RasterPSSpecConstantFlat",
                                            "RasterPSSpecConstantFlatMS", "RasterVSSpecConstant",  "RasterVSSpecConstantFlat"};

// Returns null for a name that is not in the table, which the caller asserts on, so a renamed
// program fails the test rather than being skipped.
const ShaderProgramBlobs *findProgram(const std::string &name) {
    for (const ShaderProgramBlobs &program : ShaderProgramTable) {
        if (name == program.name) return &program;
    }
    return nullptr;
}

} // namespace

TEST(ShaderBlobs, EveryProgramIsAModuleWithItsEntryPointStageAndGroupSize) {
    // An exact count, so adding or removing a program means updating this number, and for a
    // compute program the group-size map as well.
    ASSERT_EQ(ShaderProgramCount, 55u);
    constexpr uint32_t SpirvMagic = 0x07230203, ModelVertex = 0, ModelFragment = 4, ModelCompute = 5;
    size_t computeCount = 0;
    for (const ShaderProgramBlobs &program : ShaderProgramTable) {
        SCOPED_TRACE(program.name);
        ASSERT_NE(program.spirv, nullptr);
        // 20 bytes is the header alone, so a module must be longer. The asserts here also protect
        // the reads below from a null or empty blob.
        ASSERT_GT(program.spirvSize, 20u);
        EXPECT_EQ(program.spirvSize % 4, 0u);
        // SPIR-V is a stream of 32-bit words, so the start of the blob has to be aligned to four
        // bytes as well as its length.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(program.spirv) % 4, 0u);
        EXPECT_EQ(program.msl, nullptr);
        EXPECT_EQ(program.mslSize, 0u);

        const std::vector<uint32_t> module = words(program);
        EXPECT_EQ(module[0], SpirvMagic);
        const EntryPoint entry = readEntryPoint(module);
        const std::string name = program.name;
        switch (program.stage) {
        case ShaderProgramStage::Vertex:
            EXPECT_EQ(entry.executionModel, ModelVertex);
            EXPECT_EQ(entry.name, "VSMain");
            break;
        case ShaderProgramStage::Pixel:
            EXPECT_EQ(entry.executionModel, ModelFragment);
            EXPECT_EQ(entry.name, "PSMain");
            break;
        case ShaderProgramStage::Compute: {
            EXPECT_EQ(entry.executionModel, ModelCompute);
            EXPECT_EQ(entry.name, "CSMain");
            const auto size = computeGroupSizes().find(name);
            ASSERT_NE(size, computeGroupSizes().end());
            EXPECT_EQ(entry.localSize[0], size->second[0]);
            EXPECT_EQ(entry.localSize[1], size->second[1]);
            EXPECT_EQ(entry.localSize[2], size->second[2]);
            computeCount++;
            break;
        }
        }
    }
    // Each compute program was found in the map above; equal counts then show that the map has no
    // entry left without a program.
    EXPECT_EQ(computeCount, computeGroupSizes().size());
}

TEST(ShaderBlobs, TheLibraryPicksTheBlobOfTheInterfacesFormat) {
    // The two sizes differ so that pairing one format's data with the other's size would show. The
    // contents do not matter, as the results are compared by address.
    const uint8_t spirv[4] = {}, msl[8] = {};
    const ShaderBlob fromSpirv = selectShaderBlob(RenderShaderFormat::SPIRV, spirv, 4, msl, 8);
    const ShaderBlob fromMetal = selectShaderBlob(RenderShaderFormat::METAL, spirv, 4, msl, 8);
    const ShaderBlob fromOther = selectShaderBlob(RenderShaderFormat::UNKNOWN, spirv, 4, msl, 8);
    const ShaderBlob fromReserved = selectShaderBlob(static_cast<RenderShaderFormat>(1), spirv, 4, msl, 8);
    EXPECT_EQ(fromSpirv.data, spirv);
    EXPECT_EQ(fromSpirv.size, 4u);
    EXPECT_EQ(fromMetal.data, msl);
    EXPECT_EQ(fromMetal.size, 8u);
    EXPECT_EQ(fromOther.data, nullptr);
    EXPECT_EQ(fromOther.size, 0u);
    EXPECT_EQ(fromReserved.data, nullptr);
}

// Each specialization-constant program declares SpecIds 0-4 only, parses with the specializer,
// and specializes into a module that spirv-val accepts, for a table of constant words.
TEST(ShaderBlobs, SpecConstantProgramsSpecializeIntoValidModules) {
    // Each row gives the words for SpecIds 0 to 4 in order. All zeros and all ones are the
    // extremes; the other rows mix set and clear bits.
    const uint32_t wordSets[][5] = {
        {0, 0, 0, 0, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x00000003u, 0x00100000u, 0x00000001u, 0x00000000u, 0x20000008u},
        {0x0C192078u, 0xEF182C30u, 0xFC121824u, 0xFF33FFFFu, 0x00000009u},
        {0x00552D58u, 0x00000000u, 0x00FFFFFEu, 0xFFFFFFFEu, 0x20000000u},
    };
    for (const char *name : SpecConstantPrograms) {
        SCOPED_TRACE(name);
        const ShaderProgramBlobs *program = findProgram(name);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(readEntryPoint(words(*program)).specIds, 0x1Fu);

        // Parsed once and then specialized with every row, so a run must not change the parsed
        // shader in a way that affects the next.
        Ostrel::Shader shader;
        ASSERT_TRUE(shader.parse(program->spirv, program->spirvSize));
        for (const auto &values : wordSets) {
            Ostrel::SpecConstant constants[5];
            for (uint32_t id = 0; id < 5; id++) constants[id] = {id, {values[id]}};
            std::vector<uint8_t> output;
            // An assert rather than an expectation, because the checks after it need the output of
            // a successful run.
            ASSERT_TRUE(Ostrel::Optimizer::run(shader, constants, 5, output, Ostrel::OptionOptimize)) << std::hex << values[0];
            std::string log;
            EXPECT_TRUE(Ostrel::test::validateScalarLayout(output, log)) << std::hex << values[0] << " " << values[4] << "\n" << log;
            // The optimizer returns bytes, so they are repacked into words before the module is
            // walked again.
            std::vector<uint32_t> specialized(output.size() / 4);
            std::memcpy(specialized.data(), output.data(), specialized.size() * 4);
            EXPECT_EQ(readEntryPoint(specialized).specIds, 0u) << "no constant is left to specialize";
        }
    }
}
