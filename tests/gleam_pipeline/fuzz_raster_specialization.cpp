// Fuzz entry: any 20 bytes as a shader description (its words come from display lists): the six
// spec-constant raster programs must specialize with them, and the raster state and the shader
// text must be derived without fault.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gleam_raster_shader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Gleam::OptimizerCacheSPIRV *cache = [] {
        auto *created = new Gleam::OptimizerCacheSPIRV();
        created->initialize();
        return created;
    }();
    Gleam::ShaderDescription desc;
    std::memcpy(&desc, data, std::min(size, sizeof(desc)));

    const std::vector<Gleam::RenderSpecConstant> values = Gleam::RasterShader::specConstants(desc);
    Ostrel::SpecConstant constants[5];
    for (uint32_t i = 0; i < 5; i++) constants[i] = {values[i].index, {values[i].value}};
    const Ostrel::Shader *modules[] = {&cache->vertex, &cache->vertexFlat, &cache->pixel, &cache->pixelMS, &cache->pixelFlat, &cache->pixelFlatMS};
    std::vector<uint8_t> output;
    for (const Ostrel::Shader *module : modules) {
        if (!Ostrel::Optimizer::run(*module, constants, 5, output, Ostrel::OptionOptimize) || output.size() < 20) std::abort();
    }
    const Gleam::RasterShader::PipelineCreation state = Gleam::RasterShader::rasterState(desc);
    if (((desc.omH >> 20) & 3) == 2 && (state.alphaBlend || state.zCmp || state.zUpd)) std::abort();
    const auto texts = Gleam::RasterShader::generateShaderText(desc, false);
    if (texts.first.find(desc.toShader()) == std::string::npos) std::abort();
    return 0;
}
