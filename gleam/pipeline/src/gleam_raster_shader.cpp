/*
 * Turns a ShaderDescription into a graphics pipeline specialized for its draw state. The
 * RasterShader constructor picks a vertex and a pixel program, derives fixed-function state from
 * the description's mode words, and feeds five constants to the shaders: for SPIR-V they are baked
 * in by the optimizer from modules that OptimizerCacheSPIRV parsed beforehand, for Metal they are
 * passed at pipeline creation. When a step fails, pipeline stays null and the object still exists,
 * so users must test it. The same description can also be written out as shader source text, and a
 * helper supplies the sample positions for multisampling.
 */
#include "gleam_raster_shader.hpp"

#include <cinttypes>
#include <cstdio>

#include "gleam_shader_blobs.hpp"

namespace Gleam {

// Prepended to both generated shaders. The line breaks matter: without the one after the embedded
// comment, the rest of the struct would be swallowed by it.
const char RenderParamsText[] = "uint select_uint(bool condition, uint ifTrue, uint ifFalse) { return condition ? ifTrue : ifFalse; }\n"
                                "int select_int(bool condition, int ifTrue, int ifFalse) { return condition ? ifTrue : ifFalse; }\n"
                                "typedef uint RenderFlags;\n"
                                "// A draw\n"
                                "struct RenderParams {\n"
                                "    uint ccL;\n"
                                "    uint ccH;\n"
                                "    uint omL;\n"
                                "    uint omH;\n"
                                "    RenderFlags flags;\n"
                                "};\n";

// Pins the exact length, without the terminating null, so an accidental edit of the text fails to
// compile.
static_assert(sizeof(RenderParamsText) - 1 == 338);

// Pastes the program name into four symbol names, so each program needs a SPIR-V and an MSL blob
// with matching sizes; format picks the pair.
#define SV_RASTER_BLOB(name) selectShaderBlob(format, name##BlobSPIRV, name##BlobSPIRVSize, name##BlobMSL, name##BlobMSLSize)

ShaderBlob rasterProgramBlob(RasterProgram program, RenderShaderFormat format) {
    switch (program) {
    case RasterProgram::VSSpecConstant:
        return SV_RASTER_BLOB(RasterVSSpecConstant);
    case RasterProgram::VSSpecConstantFlat:
        return SV_RASTER_BLOB(RasterVSSpecConstantFlat);
    case RasterProgram::PSSpecConstant:
        return SV_RASTER_BLOB(RasterPSSpecConstant);
    case RasterProgram::PSSpecConstantMS:
        return SV_RASTER_BLOB(RasterPSSpecConstantMS);
    case RasterProgram::PSSpecConstantFlat:
        return SV_RASTER_BLOB(RasterPSSpecConstantFlat);
    case RasterProgram::PSSpecConstantFlatMS:
        return SV_RASTER_BLOB(RasterPSSpecConstantFlatMS);
    case RasterProgram::VSDynamic:
        return SV_RASTER_BLOB(RasterVSDynamic);
    case RasterProgram::PSDynamic:
        return SV_RASTER_BLOB(RasterPSDynamic);
    case RasterProgram::PSDynamicMS:
        return SV_RASTER_BLOB(RasterPSDynamicMS);
    }
    // Reached only for a value outside the enumeration; the caller gets a default blob.
    return {};
}

#undef SV_RASTER_BLOB

namespace {

// Maps a program to its parsed module. chooseProgram never returns the dynamic programs, so for
// the constructor the default case means VSSpecConstant.
const Ostrel::Shader &moduleOf(const OptimizerCacheSPIRV &cache, RasterProgram program) {
    switch (program) {
    case RasterProgram::VSSpecConstantFlat:
        return cache.vertexFlat;
    case RasterProgram::PSSpecConstant:
        return cache.pixel;
    case RasterProgram::PSSpecConstantMS:
        return cache.pixelMS;
    case RasterProgram::PSSpecConstantFlat:
        return cache.pixelFlat;
    case RasterProgram::PSSpecConstantFlatMS:
        return cache.pixelFlatMS;
    default:
        return cache.vertex;
    }
}

// Reused by every specialization on one thread: the five constants and the two modules.
struct SpecializationScratch {
    // The array position equals the specId, which lets the constructor index it directly with
    // RenderSpecConstant::index.
    Ostrel::SpecConstant constants[5];
    std::vector<uint8_t> vertexBytes;
    std::vector<uint8_t> pixelBytes;

    SpecializationScratch() {
        for (uint32_t i = 0; i < 5; i++) {
            constants[i].specId = i;
            // Each constant holds a single 32-bit word; allocating it here means later shaders
            // only overwrite element 0.
            constants[i].values.assign(1, 0);
        }
    }
};

// One instance per thread, created on the first SPIR-V shader, so threads can build shaders in
// parallel without a lock and reuse the byte buffers.
thread_local std::unique_ptr<SpecializationScratch> specializationScratch;

void report(const ShaderDescription &desc, const char *what) {
    std::fprintf(stderr, "Raster shader %016" PRIx64 " %s; its draws use the uber shader.\n", desc.hash(), what);
}

// Blender input fields of the other mode's L word for a cycle (0 or 1).
uint32_t blenderP(uint32_t omL, uint32_t cycle) { return (omL >> (cycle == 0 ? 30 : 28)) & 3; }
// Each field is two bits wide, and the second cycle's copy sits two bits below the first's. With
// omL = 0x00500000, blenderM gives 1 for both cycles and the other three fields give 0.
uint32_t blenderA(uint32_t omL, uint32_t cycle) { return (omL >> (cycle == 0 ? 26 : 24)) & 3; }
uint32_t blenderM(uint32_t omL, uint32_t cycle) { return (omL >> (cycle == 0 ? 22 : 20)) & 3; }
uint32_t blenderB(uint32_t omL, uint32_t cycle) { return (omL >> (cycle == 0 ? 18 : 16)) & 3; }

constexpr uint32_t BlenderMemory = 1;
constexpr uint32_t BlenderZero = 3;

// Whether a cycle's blend reads the memory colour with a weight that can be non-zero.
bool cycleReadsMemory(uint32_t omL, uint32_t cycle) {
    // A blend is the sum of P weighted by A and M weighted by B, so either product can bring in
    // memory. For cycle 0, omL = 0x00400000 has M = 1 and B = 0 and returns true; 0x004C0000
    // raises B to 3, the zero weight, and returns false.
    return (blenderP(omL, cycle) == BlenderMemory && blenderA(omL, cycle) != BlenderZero) ||
           (blenderM(omL, cycle) == BlenderMemory && blenderB(omL, cycle) != BlenderZero);
}

} // namespace

// Parses the six specializable modules once, so that each later shader only pays for
// specialization. It has to run before the cache is given to a RasterShader, which reads it
// through a const pointer.
void OptimizerCacheSPIRV::initialize() {
    const RenderShaderFormat format = RenderShaderFormat::SPIRV;
    const std::pair<Ostrel::Shader *, RasterProgram> modules[] = {
        {&vertex, RasterProgram::VSSpecConstant},   {&vertexFlat, RasterProgram::VSSpecConstantFlat},
        {&pixel, RasterProgram::PSSpecConstant},    {&pixelMS, RasterProgram::PSSpecConstantMS},
        {&pixelFlat, RasterProgram::PSSpecConstantFlat}, {&pixelFlatMS, RasterProgram::PSSpecConstantFlatMS},
    };
    for (const auto &[module, program] : modules) {
        const ShaderBlob blob = rasterProgramBlob(program, format);
        module->parse(blob.data, blob.size);
    }
}

// Position, texture coordinate and colour come from three separate buffers. Each stride is the
// size of the one element read from that slot: four floats take 16 bytes, two floats take 8.
// Changing a format below means changing the stride here.
const RenderInputSlot RasterVertexInput::slots[SlotCount] = {
    {0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
};

// The semantic names match the inputs of VSMain in generateShaderText.
const RenderInputElement RasterVertexInput::elements[SlotCount] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

// Multisampling affects only the pixel program; the vertex program depends on shading alone. The
// flat or smooth choice must be the same for both, since the flat pair passes an extra colour
// between the stages.
RasterShader::ProgramChoice RasterShader::chooseProgram(const ShaderDescription &desc, uint32_t sampleCount) {
    const bool smooth = (desc.flags & FlagSmoothShade) != 0;
    const bool multisampled = sampleCount > 1;
    ProgramChoice choice;
    choice.vertex = smooth ? RasterProgram::VSSpecConstant : RasterProgram::VSSpecConstantFlat;
    if (smooth) {
        choice.pixel = multisampled ? RasterProgram::PSSpecConstantMS : RasterProgram::PSSpecConstant;
    } else {
        choice.pixel = multisampled ? RasterProgram::PSSpecConstantFlatMS : RasterProgram::PSSpecConstantFlat;
    }
    return choice;
}

std::vector<RenderSpecConstant> RasterShader::specConstants(const ShaderDescription &desc) {
    // The ids are a contract with the shader blobs. Their order differs from the RenderParams
    // struct in the text above: here the omL and omH words come before ccL and ccH.
    return {{0, desc.omL}, {1, desc.omH}, {2, desc.ccL}, {3, desc.ccH}, {4, desc.flags}};
}

// Derives blend, depth and raster state from the description alone. Device, layout, shaders and
// multisampling are left for the constructor to fill in.
RasterShader::PipelineCreation RasterShader::rasterState(const ShaderDescription &desc) {
    PipelineCreation creation;
    // Two bits, 20 and 21 of omH: omH = 0x00200000 gives 2, the copy mode below.
    const uint32_t cycleType = (desc.omH >> 20) & 3;
    if (cycleType == 2) {
        // Copy mode: texels are written as they are.
        creation.alphaBlend = false;
        creation.zCmp = false;
        creation.zUpd = false;
    } else {
        const bool forceBlend = (desc.omL & (1u << 14)) != 0;
        bool blend = false;
        if (cycleType == 3) {
            blend = false;
        } else {
            if (cycleType == 1) {
                // In cycle type 1 the second cycle is tested first, and the first cycle is tested
                // below only if this one needs no blending. Without the force bit only the P input
                // counts here.
                blend = forceBlend ? cycleReadsMemory(desc.omL, 1) : blenderP(desc.omL, 1) == BlenderMemory;
            }
            if (!blend) {
                if (cycleType == 0 && !forceBlend) {
                    // For cycle type 0 without the force bit, memory matters only as the P input.
                    // So omL = 0x00400000, with memory in M, does not blend, while 0x00404000 sets
                    // bit 14 and takes the other branch, where cycleReadsMemory returns true.
                    blend = blenderP(desc.omL, 0) == BlenderMemory;
                } else {
                    blend = cycleReadsMemory(desc.omL, 0);
                }
            }
        }
        creation.alphaBlend = blend;
        // Decal is the value 3 in bits 10 and 11. For omL = 0x030 both depth compare and depth
        // update are on; for 0xC30 the same two bits are set but decal turns both off.
        const bool decal = ((desc.omL >> 10) & 3) == 3;
        creation.zCmp = (desc.omL & (1u << 4)) != 0 && !decal;
        // A decal draws with the depth target bound read-only (its program samples the depth):
        // it cannot write depth there.
        creation.zUpd = (desc.omL & (1u << 5)) != 0 && !decal;
    }
    // From here on the state applies to copy mode as well.
    creation.culling = (desc.flags & FlagCulling) != 0;
    creation.depthClamp = (desc.flags & FlagDepthClamp) != 0;
    creation.cvgAdd = (desc.omL & (1u << 8)) != 0;
    creation.usesHDR = (desc.flags & FlagUsesHDR) != 0;
    return creation;
}

std::unique_ptr<RenderPipeline> RasterShader::createPipeline(const PipelineCreation &creation) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = creation.pipelineLayout;
    desc.vertexShader = creation.vertexShader;
    desc.pixelShader = creation.pixelShader;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = creation.culling ? RenderCullMode::FRONT : RenderCullMode::NONE;
    desc.depthClipEnabled = !creation.depthClamp;
    // Writing depth needs the depth stage enabled even without a comparison. With only zUpd set,
    // the function is ALWAYS, so each fragment that gets this far writes its depth.
    desc.depthEnabled = creation.zCmp || creation.zUpd;
    desc.depthWriteEnabled = creation.zUpd;
    desc.depthFunction = creation.zCmp ? RenderComparisonFunction::LESS : RenderComparisonFunction::ALWAYS;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.renderTargetFormat[0] = creation.usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    desc.logicOpEnabled = false;
    desc.alphaToCoverageEnabled = false;

    RenderBlendDesc &blend = desc.renderTargetBlend[0];
    blend = RenderBlendDesc();
    blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;
    if (creation.alphaBlend) {
        blend.blendEnabled = true;
        // Dual-source blending: the weight is the alpha of the pixel shader's second output, not
        // of the colour it writes, which is why only one render target is bound. With weight 0.25,
        // a source of 0.8 over 0.4 gives 0.2 + 0.3 = 0.5.
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = RenderBlendOperation::ADD;
    }
    if (creation.cvgAdd) {
        blend.blendEnabled = true;
        // Keeps the destination alpha in the sum, so alpha accumulates in the target. If
        // alphaBlend is off, the colour factors stay at the RenderBlendDesc defaults.
        blend.dstBlendAlpha = RenderBlend::ONE;
    }

    desc.inputSlots = RasterVertexInput::slots;
    desc.inputSlotsCount = RasterVertexInput::SlotCount;
    desc.inputElements = RasterVertexInput::elements;
    desc.inputElementsCount = RasterVertexInput::SlotCount;
    // Points into the creation's own vector, which therefore has to live until the pipeline is
    // created. It is empty for SPIR-V, where the values are already in the code.
    desc.specConstants = creation.specConstants.empty() ? nullptr : creation.specConstants.data();
    desc.specConstantsCount = uint32_t(creation.specConstants.size());
    desc.multisampling = creation.multisampling;
    return creation.device->createGraphicsPipeline(desc);
}

// Builds everything at once and reports failure through a null pipeline rather than an exception.
// A SPIR-V shader needs a non-null optimizerCache; Metal ignores it. A format other than these two
// returns without a message.
RasterShader::RasterShader(RenderDevice *device, const ShaderDescription &desc, const RenderPipelineLayout *pipelineLayout,
                           RenderShaderFormat shaderFormat, const RenderMultisampling &multisampling, const OptimizerCacheSPIRV *optimizerCache)
    : desc(desc), device(device) {
    const ProgramChoice choice = chooseProgram(desc, multisampling.sampleCount);
    PipelineCreation creation = rasterState(desc);
    creation.device = device;
    creation.pipelineLayout = pipelineLayout;
    creation.multisampling = multisampling;

    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
    if (shaderFormat == RenderShaderFormat::SPIRV) {
        if (!specializationScratch) {
            specializationScratch = std::make_unique<SpecializationScratch>();
        }
        SpecializationScratch &scratch = *specializationScratch;
        const std::vector<RenderSpecConstant> values = specConstants(desc);
        for (uint32_t i = 0; i < 5; i++) {
            // All five values are overwritten, so nothing from the previous shader on this thread
            // carries over.
            scratch.constants[values[i].index].values[0] = values[i].value;
        }
        // A module that failed to specialize is never used: half-specialized output would leave
        // the constants at their defaults.
        const bool specialized = optimizerCache != nullptr &&
                                 Ostrel::Optimizer::run(moduleOf(*optimizerCache, choice.vertex), scratch.constants, 5, scratch.vertexBytes,
                                                        Ostrel::OptionOptimize) &&
                                 Ostrel::Optimizer::run(moduleOf(*optimizerCache, choice.pixel), scratch.constants, 5, scratch.pixelBytes,
                                                        Ostrel::OptionOptimize);
        if (!specialized) {
            report(desc, "could not be specialized");
            return;
        }
        // The scratch buffers are overwritten by the next shader on this thread, so the modules
        // are created from them right away.
        vertexShader = device->createShader(scratch.vertexBytes.data(), scratch.vertexBytes.size(), "VSMain", shaderFormat);
        pixelShader = device->createShader(scratch.pixelBytes.data(), scratch.pixelBytes.size(), "PSMain", shaderFormat);
    } else if (shaderFormat == RenderShaderFormat::METAL) {
        const ShaderBlob vertexBlob = rasterProgramBlob(choice.vertex, shaderFormat);
        const ShaderBlob pixelBlob = rasterProgramBlob(choice.pixel, shaderFormat);
        vertexShader = device->createShader(vertexBlob.data, vertexBlob.size, "VSMain", shaderFormat);
        pixelShader = device->createShader(pixelBlob.data, pixelBlob.size, "PSMain", shaderFormat);
        // The Metal library is not specialized beforehand, so the constants travel with the
        // pipeline description.
        creation.specConstants = specConstants(desc);
    } else {
        return;
    }

    if (vertexShader == nullptr || pixelShader == nullptr) {
        report(desc, "has no shaders");
        return;
    }
    // Raw pointers to the local shader objects, which stay alive until after createPipeline and
    // are freed when the constructor returns.
    creation.vertexShader = vertexShader.get();
    creation.pixelShader = pixelShader.get();
    pipeline = createPipeline(creation);
    if (pipeline == nullptr) {
        report(desc, "has no pipeline");
    }
}

RasterShader::~RasterShader() { pipeline.reset(); }

// Returns the vertex text first and the pixel text second. Both only declare RasterVS or RasterPS,
// so the bodies have to be supplied when the text is compiled or linked.
std::pair<std::string, std::string> RasterShader::generateShaderText(const ShaderDescription &desc, bool) {
    const bool smooth = (desc.flags & FlagSmoothShade) != 0;
    std::string common = RenderParamsText;
    common += "RenderParams getRenderParams() {";
    // The description's text has to declare a variable named rp, because the function closes by
    // returning it.
    common += desc.toShader();
    common += "; return rp; }";

    std::string vertex = common;
    vertex += "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out float4);"
              "[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in float4 iColor : COLOR,   "
              "out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 oSmoothColor : COLOR0";
    // RasterVS always writes a flat colour. With smooth shading it lands in a local and is
    // dropped; with flat shading it becomes the COLOR1 output, which the pixel text must then
    // accept under the same condition.
    vertex += smooth ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {";
    vertex += "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";

    std::string pixel = common;
    pixel += "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);[shader(\"pixel\")]void PSMain(  "
             "in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 vertexSmoothColor : COLOR0";
    if (!smooth) {
        pixel += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    }
    pixel += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    if (smooth) {
        // Smooth shading has no COLOR1 input, so the interpolated colour stands in for the flat
        // argument that RasterPS still expects.
        pixel += "float4 vertexFlatColor = vertexSmoothColor;";
    }
    pixel += "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, "
             "vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;   pixelAlpha = resultAlpha;}";
    return {vertex, pixel};
}

// Without support for custom sample positions the result falls back to one sample, whatever was
// asked for: a request for 4 returns a sampleCount of 1. Callers should therefore use the returned
// count, which also decides between the plain and MS pixel programs.
RenderMultisampling RasterShader::generateMultisamplingPattern(uint32_t sampleCount, bool sampleLocationsSupported) {
    RenderMultisampling multisampling;
    multisampling.sampleLocationsEnabled = false;
    if (!sampleLocationsSupported) {
        multisampling.sampleCount = 1;
        return multisampling;
    }
    multisampling.sampleCount = sampleCount;
    if (sampleCount < 2) {
        // Zero or one sample keeps custom positions disabled; the requested count is passed
        // through as it is.
        return multisampling;
    }
    multisampling.sampleLocationsEnabled = true;
    static const RenderMultisamplingLocation pattern2[] = {{2, 2}, {6, 6}};
    static const RenderMultisamplingLocation pattern4[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    // Coordinates run from 0 to 7, and within each of the three patterns no two samples share a
    // column or a row, which spreads coverage along near-horizontal and near-vertical edges.
    static const RenderMultisamplingLocation pattern8[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    const RenderMultisamplingLocation *pattern = nullptr;
    switch (sampleCount) {
    case 2:
        pattern = pattern2;
        break;
    case 4:
        pattern = pattern4;
        break;
    case 8:
        pattern = pattern8;
        break;
    default:
        return multisampling;
    }
    for (uint32_t i = 0; i < sampleCount; i++) {
        multisampling.sampleLocations[i] = pattern[i];
    }
    return multisampling;
}

} // namespace Gleam
