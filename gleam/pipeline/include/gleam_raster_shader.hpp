// Specialized raster shaders: one graphics pipeline per shader description, built from the
// spec-constant raster programs with the description's five words folded in (SPIR-V through the
// specializer, Metal through function constants). Also the one place that turns raster state
// into a graphics pipeline, the vertex input shared by every raster pipeline, the sample
// positions of multisampled targets and the developer tools' shader text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gleam_game_call.hpp"
#include "gleam_rhi.hpp"
#include "gleam_shader_library.hpp"
#include "ostrel.hpp"

namespace Gleam {

// The six spec-constant raster programs, parsed once for specialization; read-only after
// initialize and shared by every compilation thread.
struct OptimizerCacheSPIRV {
    Ostrel::Shader vertex;
    Ostrel::Shader vertexFlat;
    Ostrel::Shader pixel;
    Ostrel::Shader pixelMS;
    Ostrel::Shader pixelFlat;
    Ostrel::Shader pixelFlatMS;

    // Parses the embedded SPIR-V modules again (each parse empties its module first).
    void initialize();
};

// The raster programs a pipeline can be built from.
enum class RasterProgram : uint32_t {
    VSSpecConstant,
    VSSpecConstantFlat,
    PSSpecConstant,
    PSSpecConstantMS,
    PSSpecConstantFlat,
    PSSpecConstantFlatMS,
    VSDynamic,
    PSDynamic,
    PSDynamicMS,
};

// The embedded program in the given format; empty for formats other than SPIR-V and Metal.
ShaderBlob rasterProgramBlob(RasterProgram program, RenderShaderFormat format);

// The three vertex streams of every raster pipeline: position (four floats), texture
// coordinate (two floats) and colour (four floats), one slot each.
struct RasterVertexInput {
    static constexpr uint32_t SlotCount = 3;
    static const RenderInputSlot slots[SlotCount];
    static const RenderInputElement elements[SlotCount];
};

struct RasterShader {
    // Bits of the description the CPU side reads.
    static constexpr uint32_t FlagDepthClamp = 1u << 1;
    static constexpr uint32_t FlagCulling = 1u << 2;
    static constexpr uint32_t FlagSmoothShade = 1u << 3;
    static constexpr uint32_t FlagUsesHDR = 1u << 29;

    // The input of createPipeline.
    struct PipelineCreation {
        RenderDevice *device = nullptr;
        const RenderPipelineLayout *pipelineLayout = nullptr;
        const RenderShader *vertexShader = nullptr;
        const RenderShader *pixelShader = nullptr;
        // Blend with the pixel shader's second output as the factor.
        bool alphaBlend = false;
        bool culling = false;
        bool depthClamp = false;
        bool zCmp = false;
        bool zUpd = false;
        // The target's alpha accumulates.
        bool cvgAdd = false;
        bool usesHDR = false;
        std::vector<RenderSpecConstant> specConstants;
        RenderMultisampling multisampling;
    };

    struct ProgramChoice {
        RasterProgram vertex;
        RasterProgram pixel;
    };

    ShaderDescription desc;
    // Not owned.
    RenderDevice *device = nullptr;
    // Null when specialization or creation failed: such a shader is never drawn with.
    std::unique_ptr<RenderPipeline> pipeline;

    // Builds the shaders and the pipeline at once. The optimizer cache is read for SPIR-V only.
    RasterShader(RenderDevice *device, const ShaderDescription &desc, const RenderPipelineLayout *pipelineLayout, RenderShaderFormat shaderFormat,
                 const RenderMultisampling &multisampling, const OptimizerCacheSPIRV *optimizerCache);
    ~RasterShader();
    RasterShader(const RasterShader &) = delete;
    RasterShader &operator=(const RasterShader &) = delete;

    bool usable() const { return pipeline != nullptr; }

    static ProgramChoice chooseProgram(const ShaderDescription &desc, uint32_t sampleCount);
    // The five specialization constants (ids 0-4: omL, omH, ccL, ccH, flags).
    static std::vector<RenderSpecConstant> specConstants(const ShaderDescription &desc);
    // Blend and depth switches, culling, depth clamp, alpha accumulation and HDR of a
    // description; shaders, layout and multisampling are left to the caller.
    static PipelineCreation rasterState(const ShaderDescription &desc);
    static std::unique_ptr<RenderPipeline> createPipeline(const PipelineCreation &creation);
    // Vertex text first, pixel text second; the flag does not change them.
    static std::pair<std::string, std::string> generateShaderText(const ShaderDescription &desc, bool unused);
    static RenderMultisampling generateMultisamplingPattern(uint32_t sampleCount, bool sampleLocationsSupported);
};

// The text every shader text starts with: select helpers, the flags type and RenderParams.
extern const char RenderParamsText[];

} // namespace Gleam
