// The raster pipelines on the Vulkan driver with the validation layer: the uber shader's setup,
// and one draw per combiner row, shading and sample count that must come out the same through
// the specialized pipeline, the uber pipeline and the generic module given the constants at
// pipeline creation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gleam_descriptor_sets.hpp"
#include "gleam_raster_shader.hpp"
#include "gleam_raster_shader_uber.hpp"
#include "gleam_shader_library.hpp"
#include "raster_gpu_suite.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

// Width and height of the square render target in pixels. The vertex positions in createResources
// are written for 32, so they have to change with it.
constexpr uint32_t Size = 32;

// Combiner inputs (raw field values).
constexpr uint32_t Texel0 = 1, Prim = 3, Shade = 4, Env = 5, One = 6, ZeroA = 15, ZeroC = 31, ZeroD = 7, ZeroAlpha = 7;

// (a - b) * c + d for colour and alpha in the first cycle.
ShaderDescription combiner(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab, uint32_t ac, uint32_t ad) {
    // Each input is written twice, once per cycle. Nothing is masked, so a value wider than its
    // field would spill into the next one: a takes 4 bits, c takes 5, and d and the alpha inputs
    // take 3. For the "shade" row this gives ccL = 0x00FFFFFF and ccH = 0xFFFE793C.
    ShaderDescription desc;
    desc.ccL = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
    desc.ccH = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (ad << 9) | (d << 6) | (ab << 3) | ad;
    // Both cycles' fields set (one-cycle mode reads the second). One cycle, the combined colour
    // force-blended with memory by its alpha (the uber pipelines always blend), depth off; depth
    // clamp as in the uber pipelines.
    desc.omL = (1u << 22) | (1u << 14);
    desc.omH = 0;
    desc.flags = 1u << 1;
    return desc;
}

// One combiner setting to draw; the name only appears in failure messages.
struct Row {
    const char *name;
    ShaderDescription desc;
};

// The rows go from a single input passed through d to the full (a - b) * c + d. The last one has
// an alpha of zero, so blending by alpha can leave the cleared colour in place.
std::vector<Row> programRows() {
    return {
        {"shade", combiner(ZeroA, ZeroA, ZeroC, Shade, ZeroAlpha, ZeroAlpha, ZeroAlpha, Shade)},
        {"prim", combiner(ZeroA, ZeroA, ZeroC, Prim, ZeroAlpha, ZeroAlpha, ZeroAlpha, Prim)},
        {"env", combiner(ZeroA, ZeroA, ZeroC, Env, ZeroAlpha, ZeroAlpha, ZeroAlpha, Env)},
        {"texel0", combiner(ZeroA, ZeroA, ZeroC, Texel0, ZeroAlpha, ZeroAlpha, ZeroAlpha, Texel0)},
        {"texel0 * shade", combiner(Texel0, ZeroA, Shade, ZeroD, Texel0, ZeroAlpha, Shade, ZeroAlpha)},
        {"(prim - env) * texel0 + env", combiner(Prim, Env, Texel0, Env, Prim, Env, Texel0, Env)},
        {"one, zero alpha", combiner(ZeroA, ZeroA, ZeroC, One, ZeroAlpha, ZeroAlpha, ZeroAlpha, ZeroAlpha)},
    };
}

// Only a convenient way to write the vertices down. The GPU never sees this layout:
// createResources splits it into three tightly packed streams.
struct Vertex {
    float position[4];
    float texcoord[2];
    float color[4];
};

// Holds what a draw needs besides the pipeline. The device, the shader library and the two uber
// shaders come from the suite, while everything declared here is made anew for each test. A test
// calls setDescription to choose the combiner and then draw, once per pipeline to compare.
struct RasterGpuTest : test::RasterGpuSuite {
    static void SetUpTestSuite() { setUpSuite(2, 1, false); }

    // The queue, list and fence must exist before createResources, which already records and
    // submits work.
    void SetUp() override {
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        commandList = queue->createCommandList(RenderCommandListType::DIRECT);
        fence = device->createCommandFence();
        createResources();
    }

    // Closes the list that the caller opened with begin() and blocks until the GPU has finished.
    // That wait lets callers reuse the single command list, release temporary buffers and read
    // results back right after it.
    void submitAndWait() {
        commandList->end();
        const RenderCommandList *lists[] = {commandList.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    // The draw's records, a 4 × 4 texture and the four descriptor sets.
    void createResources() {
        commonSet = std::make_unique<FramebufferRendererDescriptorCommonSet>(library->samplerLibrary, device->getCapabilities().raytracing, device);
        textureSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, 1);
        tmemSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, 1);
        framebufferSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);

        // Frame 0, dither noise strength 1, one draw record, one tile.
        const uint32_t frameParams[5] = {0, 0, 0x3F800000, 1, 1};
        // The buffer has room for 256 bytes though the data fills only 20; the descriptor below
        // binds the full 256.
        frParams = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT, frameParams, sizeof(frameParams));
        interop::RDPParams rdp = {};
        // Primitive and environment colour differ in every channel, so mixing up the two inputs,
        // or two channels, changes the picture.
        rdp.primColor = {0.9f, 0.2f, 0.4f, 0.75f};
        rdp.envColor = {0.1f, 0.6f, 0.3f, 0.25f};
        rdpParams = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE, &rdp, sizeof(rdp));
        rdpTiles = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE);
        interop::GPUTile tile = {};
        tile.textureIndex = 0;
        gpuTiles = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE, &tile, sizeof(tile));
        const uint32_t renderIndices[5] = {0, 0, 0, 1, 0};
        instanceRenderIndices = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE, renderIndices, sizeof(renderIndices));
        // Created without contents; setDescription fills it before a draw.
        dynamicParams = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE);
        const float fbParams[5] = {float(Size), float(Size), 1.0f, 1.0f, 0.0f};
        fbParamsBuffer = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT, fbParams, sizeof(fbParams));

        RenderDescriptorSet *common = commonSet->get();
        common->setBuffer(commonSet->frParams, frParams.get(), 256);
        // The first number is the size of one record in bytes and has to match what the shaders
        // read. The render indices, for example, are five 32-bit values, so 20 bytes.
        const RenderBufferStructuredView view128 = {128, 0}, view64 = {64, 0}, view52 = {52, 0}, view20 = {20, 0};
        common->setBuffer(commonSet->instanceRDPParams, rdpParams.get(), 0, &view128);
        common->setBuffer(commonSet->rdpTiles, rdpTiles.get(), 0, &view64);
        common->setBuffer(commonSet->gpuTiles, gpuTiles.get(), 0, &view52);
        common->setBuffer(commonSet->instanceRenderIndices, instanceRenderIndices.get(), 0, &view20);
        common->setBuffer(commonSet->dynamicRenderParams, dynamicParams.get(), 0, &view20);
        framebufferSet->get()->setBuffer(framebufferSet->fbParams, fbParamsBuffer.get(), 256);
        // The pixel programs read the background depth (decals); bind plain images.
        RenderTextureDesc backgroundDesc;
        backgroundDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        backgroundDesc.width = Size;
        backgroundDesc.height = Size;
        backgroundDesc.format = RenderFormat::R32_FLOAT;
        backgroundDesc.flags = RenderTextureFlag::RENDER_TARGET;
        backgroundColor = device->createTexture(backgroundDesc);
        backgroundDepth = device->createTexture(backgroundDesc);
        // The descriptor is reused with only the sample count changed, so this must come after the
        // two single-sample textures are created.
        backgroundDesc.multisampling.sampleCount = 4;
        backgroundDepthMS = device->createTexture(backgroundDesc);
        commandList->begin();
        // The descriptors below declare these images as SHADER_READ, so they have to be moved into
        // that layout before a draw can use them.
        const RenderTextureBarrier backgroundsToRead[] = {{backgroundColor.get(), RenderTextureLayout::SHADER_READ},
                                                          {backgroundDepth.get(), RenderTextureLayout::SHADER_READ},
                                                          {backgroundDepthMS.get(), RenderTextureLayout::SHADER_READ}};
        commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, backgroundsToRead, 3);
        submitAndWait();
        // A second set is needed because a descriptor for a multisampled depth image cannot stand
        // in for a single-sample one. The two sets share the parameters and background colour and
        // differ only in the depth image; draw picks one by sample count.
        framebufferSetMS = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
        framebufferSetMS->get()->setBuffer(framebufferSetMS->fbParams, fbParamsBuffer.get(), 256);
        for (FramebufferRendererDescriptorFramebufferSet *set : {framebufferSet.get(), framebufferSetMS.get()}) {
            set->get()->setTexture(set->backgroundColor, backgroundColor.get(), RenderTextureLayout::SHADER_READ);
        }
        framebufferSet->get()->setTexture(framebufferSet->backgroundDepth, backgroundDepth.get(), RenderTextureLayout::SHADER_READ);
        framebufferSetMS->get()->setTexture(framebufferSetMS->backgroundDepth, backgroundDepthMS.get(), RenderTextureLayout::SHADER_READ);

        // Texels with different colours and alphas.
        std::array<uint8_t, 4 * 4 * 4> texels;
        // Every texel gets its own colour, so a wrong coordinate shows up. Texel 1 is (16, 243,
        // 77, 72) and texel 15 is (240, 75, 131, 184). Only blue exceeds a byte and is wrapped by
        // the mask.
        for (uint32_t i = 0; i < 16; i++) {
            texels[i * 4 + 0] = uint8_t(i * 16);
            texels[i * 4 + 1] = uint8_t(255 - i * 12);
            texels[i * 4 + 2] = uint8_t((i * 77) & 0xFF);
            texels[i * 4 + 3] = uint8_t(64 + i * 8);
        }
        // This local buffer is the source of the copy and must stay alive until submitAndWait
        // returns.
        std::unique_ptr<RenderBuffer> upload = buffer(texels.size(), RenderHeapType::UPLOAD, RenderBufferFlag::NONE, texels.data(), texels.size());
        RenderTextureDesc textureDesc;
        textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        textureDesc.width = 4;
        textureDesc.height = 4;
        textureDesc.format = RenderFormat::R8G8B8A8_UNORM;
        texture = device->createTexture(textureDesc);
        commandList->begin();
        // The texture has to be in COPY_DEST for the copy and in SHADER_READ for sampling, so
        // there is a barrier on each side of the copy.
        const RenderTextureBarrier toCopy = {texture.get(), RenderTextureLayout::COPY_DEST};
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                       RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4));
        const RenderTextureBarrier toRead = {texture.get(), RenderTextureLayout::SHADER_READ};
        commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        submitAndWait();
        textureSet->get()->setTexture(textureSet->textures, texture.get(), RenderTextureLayout::SHADER_READ);

        // Two triangles over most of the target, each vertex with its own colour; texture
        // coordinates in texels, repeating the texture twice.
        const Vertex vertices[6] = {
            {{2, 3, 0.5f, 1}, {0, 0}, {1.0f, 0.0f, 0.0f, 1.0f}},   {{30, 4, 0.5f, 1}, {8, 0}, {0.0f, 1.0f, 0.0f, 0.5f}},
            {{3, 29, 0.5f, 1}, {0, 8}, {0.0f, 0.0f, 1.0f, 0.25f}}, {{30, 4, 0.5f, 1}, {8, 0}, {0.2f, 0.4f, 0.6f, 0.8f}},
            {{31, 31, 0.5f, 1}, {8, 8}, {0.9f, 0.8f, 0.1f, 0.6f}}, {{3, 29, 0.5f, 1}, {0, 8}, {0.5f, 0.5f, 0.5f, 1.0f}},
        };
        // One array per attribute, in the order in which draw binds them: position, texture
        // coordinate, colour.
        float positions[6][4], texcoords[6][2], colors[6][4];
        for (int i = 0; i < 6; i++) {
            std::memcpy(positions[i], vertices[i].position, sizeof(positions[i]));
            std::memcpy(texcoords[i], vertices[i].texcoord, sizeof(texcoords[i]));
            std::memcpy(colors[i], vertices[i].color, sizeof(colors[i]));
        }
        vertexBuffers[0] = buffer(sizeof(positions), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, positions, sizeof(positions));
        vertexBuffers[1] = buffer(sizeof(texcoords), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, texcoords, sizeof(texcoords));
        vertexBuffers[2] = buffer(sizeof(colors), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, colors, sizeof(colors));
    }

    // Puts the row's combiner words where the shaders read them. The uber pipeline is fetched
    // without a description, so this buffer is how the row reaches it. Call it only when no draw
    // is running, since it overwrites memory the GPU reads; draw waits for completion, which keeps
    // that rule.
    void setDescription(const ShaderDescription &desc) {
        const interop::RenderParams params = {desc.ccL, desc.ccH, desc.omL, desc.omH, desc.flags};
        void *mapped = dynamicParams->map();
        std::memcpy(mapped, &params, sizeof(params));
        dynamicParams->unmap();
    }

    // Draws the two triangles with the pipeline into cleared targets and returns the texels.
    std::vector<uint32_t> draw(const RenderPipeline *pipeline, uint32_t sampleCount) {
        // The targets are new for each call, so no draw sees another's pixels. They are locals and
        // must outlive the submit, which the wait inside submitAndWait ensures. resolved is null
        // when there is nothing to resolve.
        auto [color, depth, resolved, framebuffer] = drawTargets(Size, RenderFormat::R8G8B8A8_UNORM, sampleCount);
        std::unique_ptr<RenderBuffer> readback = buffer(Size * Size * 4, RenderHeapType::READBACK, RenderBufferFlag::NONE);

        commandList->begin();
        const RenderTextureBarrier toTargets[] = {{color.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTargets, 2);
        commandList->setFramebuffer(framebuffer.get());
        // Blending mixes the draw with this colour, so it is part of the result and must be the
        // same for all the pipelines compared.
        commandList->clearColor(0, RenderColor{0.25f, 0.5f, 0.75f, 1.0f});
        commandList->clearDepth(true, 1.0f);
        commandList->setPipeline(pipeline);
        // The layout of uber1 is bound for four-sample pipelines too, although those are created
        // with the layout of uber4. The two layouts therefore have to stay compatible.
        commandList->setGraphicsPipelineLayout(uber1->pipelineLayout.get());
        commandList->setGraphicsDescriptorSet(commonSet->get(), 0);
        commandList->setGraphicsDescriptorSet(textureSet->get(), 1);
        commandList->setGraphicsDescriptorSet(tmemSet->get(), 2);
        // The bound depth image must have the sample count that the chosen pixel program expects.
        commandList->setGraphicsDescriptorSet((sampleCount > 1 ? framebufferSetMS : framebufferSet)->get(), 3);
        const RasterParams constants = {0, {1.0f / Size, -1.0f / Size}};
        commandList->setGraphicsPushConstants(0, &constants);
        RenderVertexBufferView views[3];
        for (int i = 0; i < 3; i++) {
            views[i].buffer = {vertexBuffers[i].get(), 0};
            // Texture coordinates are two floats and the other streams four, so the views cover 48
            // bytes and 96 bytes for six vertices.
            views[i].size = i == 1 ? 6 * 8 : 6 * 16;
        }
        commandList->setVertexBuffers(0, views, 3, RasterVertexInput::slots);
        RenderViewport viewport;
        viewport.width = float(Size);
        viewport.height = float(Size);
        commandList->setViewports(&viewport, 1);
        const RenderRect scissor = {0, 0, int32_t(Size), int32_t(Size)};
        commandList->setScissors(&scissor, 1);
        commandList->drawInstanced(6, 1, 0, 0);
        RenderTexture *source = color.get();
        // A multisampled image cannot be copied to a buffer directly, so its samples are first
        // resolved into a plain texture, which then becomes the copy source.
        if (resolved != nullptr) {
            const RenderTextureBarrier toResolve[] = {{color.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                      {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
            commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
            commandList->resolveTexture(resolved.get(), color.get());
            source = resolved.get();
        }
        const RenderTextureBarrier toCopy = {source, RenderTextureLayout::COPY_SOURCE};
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, Size, Size, 1, Size),
                                       RenderTextureCopyLocation::Subresource(source));
        // Makes the GPU's copy visible to the CPU; without it the mapped memory might not show the
        // new texels.
        const RenderBufferBarrier toHost = {readback.get(), RenderBufferAccess::READ};
        commandList->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
        submitAndWait();
        // Rows are tightly packed, as the copy uses a row width of Size, so the texel at (x, y) is
        // at index y * Size + x.
        std::vector<uint32_t> texels(Size * Size);
        const void *data = readback->map();
        std::memcpy(texels.data(), data, texels.size() * 4);
        readback->unmap();
        return texels;
    }

    // Members are destroyed in reverse order, so the queue, declared first, outlives the command
    // list made from it.
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> commandList;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<FramebufferRendererDescriptorCommonSet> commonSet;
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> textureSet;
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> tmemSet;
    std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> framebufferSet;
    std::unique_ptr<RenderBuffer> frParams, rdpParams, rdpTiles, gpuTiles, instanceRenderIndices, dynamicParams, fbParamsBuffer;
    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> framebufferSetMS;
    std::unique_ptr<RenderTexture> backgroundColor, backgroundDepth, backgroundDepthMS;
    std::unique_ptr<RenderBuffer> vertexBuffers[3];
};

TEST_F(RasterGpuTest, UberSetupBuildsTheLayoutAndEveryPipeline) {
    for (RasterShaderUber *uber : {uber1, uber4}) {
        // Comes before any pipeline is fetched, here and in the next test.
        uber->waitForPipelineCreation();
        EXPECT_NE(uber->pipelineLayout, nullptr);
        // The three low bits of i become the three flags: i = 5 asks for (true, false, true).
        for (uint32_t i = 0; i < RasterShaderUber::PipelineCount; i++) EXPECT_NE(uber->getPipeline(i & 1, i & 2, i & 4), nullptr) << i;
        EXPECT_NE(uber->postBlendDitherNoiseAddPipeline, nullptr);
        EXPECT_NE(uber->postBlendDitherNoiseSubPipeline, nullptr);
        EXPECT_NE(uber->postBlendDitherNoiseSubNegativePipeline, nullptr);
    }
}

// The specialized pipeline is the reference. The other two are compared with it texel by texel and
// without tolerance, so all three must agree exactly.
TEST_F(RasterGpuTest, SpecializedUberAndGenericPipelinesDrawTheSame) {
    for (RasterShaderUber *uber : {uber1, uber4}) uber->waitForPipelineCreation();
    // Counts the cases where the draw visibly changed the target, because three pipelines that
    // draw nothing would also agree. There are 7 rows * 2 shadings * 2 sample counts = 28 cases,
    // and at least 21 must differ.
    uint32_t differentFromClear = 0;
    for (const Row &row : programRows()) {
        for (bool smooth : {false, true}) {
            for (uint32_t sampleCount : {1u, 4u}) {
                SCOPED_TRACE(std::string(row.name) + (smooth ? " smooth " : " flat ") + std::to_string(sampleCount));
                // Works on a copy, so the smooth flag does not carry over to the flat cases of the
                // same row.
                ShaderDescription desc = row.desc;
                if (smooth) desc.flags |= RasterShader::FlagSmoothShade;
                setDescription(desc);
                const RenderMultisampling multisampling = samples(sampleCount);
                // A pipeline's sample count has to match its targets, so each count has its own
                // uber shader.
                RasterShaderUber *uber = sampleCount > 1 ? uber4 : uber1;

                RasterShader specialized(device, desc, uber->pipelineLayout.get(), RenderShaderFormat::SPIRV, multisampling, optimizerCache);
                // Ends the test here on failure, before the pipeline is handed to draw.
                ASSERT_TRUE(specialized.usable());

                // Picks the vertex and pixel modules for this description and sample count. They
                // are the unspecialized programs; the row only enters through the constants set
                // below.
                const RasterShader::ProgramChoice choice = RasterShader::chooseProgram(desc, sampleCount);
                const ShaderBlob vertexBlob = rasterProgramBlob(choice.vertex, RenderShaderFormat::SPIRV);
                const ShaderBlob pixelBlob = rasterProgramBlob(choice.pixel, RenderShaderFormat::SPIRV);
                std::unique_ptr<RenderShader> vertexShader = device->createShader(vertexBlob.data, vertexBlob.size, "VSMain", RenderShaderFormat::SPIRV);
                std::unique_ptr<RenderShader> pixelShader = device->createShader(pixelBlob.data, pixelBlob.size, "PSMain", RenderShaderFormat::SPIRV);
                // Starts from the fixed-function state that belongs to the description; the
                // device, layout, shaders, constants and sample count are then filled in. The
                // struct holds plain pointers, so the two shader objects must live until
                // createPipeline returns.
                RasterShader::PipelineCreation creation = RasterShader::rasterState(desc);
                creation.device = device;
                creation.pipelineLayout = uber->pipelineLayout.get();
                creation.vertexShader = vertexShader.get();
                creation.pixelShader = pixelShader.get();
                // These constants carry the row into the generic modules. If they were left out,
                // the pipeline would not follow the description.
                creation.specConstants = RasterShader::specConstants(desc);
                creation.multisampling = multisampling;
                std::unique_ptr<RenderPipeline> generic = RasterShader::createPipeline(creation);
                ASSERT_NE(generic, nullptr);

                const std::vector<uint32_t> throughSpecialized = draw(specialized.pipeline.get(), sampleCount);
                // All flags false is the first combination checked in the setup test, and it is
                // the one used for these rows, which have depth off.
                const std::vector<uint32_t> throughUber = draw(uber->getPipeline(false, false, false), sampleCount);
                const std::vector<uint32_t> throughGeneric = draw(generic.get(), sampleCount);
                EXPECT_EQ(throughSpecialized, throughUber);
                EXPECT_EQ(throughSpecialized, throughGeneric);
                // Compares the middle texel (16, 16), index 528, with the corner texel (0, 0). The
                // triangles start at x = 2, so the corner keeps the cleared colour.
                differentFromClear += throughSpecialized[16 * Size + 16] != throughSpecialized[0] ? 1 : 0;
            }
        }
    }
    // The draws cover the middle of the target.
    EXPECT_GT(differentFromClear, 20u);
}

} // namespace
