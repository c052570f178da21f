// The framebuffer renderer on the Vulkan driver with the validation layer: one framebuffer pair
// of a workload (a fill, shaded triangles, and RSP triangles behind a vertex depth test) drawn
// into upscaled render targets through the uber pipelines, and the pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "frame_builder.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_framebuffer_renderer.hpp"
#include "gleam_texture_cache.hpp"
#include "gleam_workload_buffers.hpp"
#include "renderer_test_device.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

// Native picture 40 × 30, drawn twice as large.
constexpr uint32_t NativeWidth = 40, NativeHeight = 30, Scale = 2;
constexpr uint32_t TargetWidth = NativeWidth * Scale, TargetHeight = NativeHeight * Scale;

// RGBA8 texels as read back (red in the low byte).
constexpr uint32_t Green = 0xFF00FF00, Red = 0xFF0000FF, Blue = 0xFFFF0000;

// The combiner's shade colour and alpha, force-blended by its alpha as the uber pipelines do.
constexpr uint32_t Texel0 = 1, Shade = 4;
constexpr uint32_t FlagTexture0 = 1u << 17;
constexpr uint32_t FlagRectangle = 1u << 0;

ShaderDescription shadeDescription(uint32_t input = Shade) {
    constexpr uint32_t ZeroA = 15, ZeroC = 31, ZeroAlpha = 7;
    ShaderDescription desc;
    const uint32_t a = ZeroA, c = ZeroC, aa = ZeroAlpha, ac = ZeroAlpha, b = ZeroA, d = input, ab = ZeroAlpha, ad = input;
    desc.ccL = (a << 20) | (c << 15) | (aa << 12) | (ac << 9) | (a << 5) | c;
    desc.ccH = (b << 28) | (b << 24) | (aa << 21) | (ac << 18) | (d << 15) | (ab << 12) | (ad << 9) | (d << 6) | (ab << 3) | ad;
    desc.omL = (1u << 22) | (1u << 14);
    desc.omH = 0;
    desc.flags = RasterShader::FlagDepthClamp | (input == Texel0 ? FlagTexture0 : 0u);
    return desc;
}

struct FramebufferRendererGpuTest : ::testing::Test {
    static inline std::unique_ptr<RenderInterface> renderInterface;
    static inline std::unique_ptr<RenderDevice> device;
    static inline std::unique_ptr<ShaderLibrary> library;
    static inline std::unique_ptr<RasterShaderCache> shaderCache;

    static void SetUpTestSuite() {
        test::enableValidation();
        renderInterface = CreateVulkanInterface();
        device = renderInterface->createDevice();
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        library->setupMultisamplingShaders(renderInterface.get(), device.get(), RenderMultisampling());
        shaderCache = std::make_unique<RasterShaderCache>(1, 2);
        shaderCache->setup(device.get(), RenderShaderFormat::SPIRV, library.get(), RenderMultisampling());
        shaderCache->getGPUShaderUber()->waitForPipelineCreation();
    }

    static void TearDownTestSuite() {
        shaderCache.reset();
        library.reset();
        device.reset();
        renderInterface.reset();
    }

    void SetUp() override {
        worker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
        drawUploader = std::make_unique<BufferUploader>(device.get());
        tileUploader = std::make_unique<BufferUploader>(device.get());
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), false, UserConfiguration::GraphicsAPI::Vulkan, library.get());
        colorTarget = std::make_unique<RenderTarget>(0x100000, Framebuffer::Type::Color, RenderMultisampling(), false);
        depthTarget = std::make_unique<RenderTarget>(0x200000, Framebuffer::Type::Depth, RenderMultisampling(), false);
        {
            RenderWorkerExecution execution(worker.get());
            colorTarget->resize(worker.get(), TargetWidth, TargetHeight);
            depthTarget->resize(worker.get(), TargetWidth, TargetHeight);
        }
        RenderFramebufferKey key;
        key.colorTargetKey = RenderTargetKey(0x100000, NativeWidth, 2, Framebuffer::Type::Color);
        key.depthTargetKey = RenderTargetKey(0x200000, NativeWidth, 2, Framebuffer::Type::Depth);
        storage.setup(device.get(), key, colorTarget.get(), depthTarget.get());
    }

    void TearDown() override {
        renderer.reset();
        textureCache.reset();
        textureCopyWorker.reset();
        textureWorker.reset();
        workload.reset();
        storage.framebuffer.reset();
        storage.readOnlyDepthFramebuffer.reset();
        colorTarget.reset();
        depthTarget.reset();
        tileUploader.reset();
        drawUploader.reset();
        worker.reset();
    }

    // Every per-call array the raster programs index, for the calls recorded so far.
    void fillCallArrays(const std::vector<ShaderDescription> &descriptions) {
        DrawData &d = workload->drawData;
        d.rdpParams.resize(descriptions.size(), interop::RDPParams{});
        d.renderParams.clear();
        for (const ShaderDescription &desc : descriptions) d.renderParams.push_back({desc.ccL, desc.ccH, desc.omL, desc.omH, desc.flags});
        d.extraParams.resize(descriptions.size(), interop::ExtraParams{});
        d.rdpTiles.resize(std::max<size_t>(d.rdpTiles.size(), 1), interop::RDPTile{});
        d.gpuTiles.resize(d.rdpTiles.size(), interop::GPUTile{});
        d.callTiles.resize(d.rdpTiles.size());
    }

    // One frame in the order the owners drive it; the depth target is cleared to depthClear first.
    // Creates the texture cache and decodes a 4 × 4 RGBA16 tile of the given TMEM into it.
    void cacheTexture(uint64_t hash, const std::vector<uint8_t> &tmem) {
        textureWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        textureCache = std::make_unique<TextureCache>(textureWorker.get(), textureCopyWorker.get(), 1, library.get(), false);
        LoadTile loadTile;
        loadTile.fmt = 0;
        loadTile.siz = 2;
        loadTile.line = 1;
        textureCache->queueGPUUploadTMEM(hash, 1, tmem.data(), int(tmem.size()), 4, 4, 0, loadTile, true);
        textureCache->waitForGPUUploads();
    }

    void drawFrame(float depthClear = 1.0f) {
        Workload &w = *workload;
        // The tested indices as the renderer core counts them: those of every call inside a block.
        w.testZIndexCount = 0;
        bool blockOpen = false;
        for (uint32_t p = 0; p < w.fbPairCount; p++) {
            for (uint32_t j = 0; j < w.fbPairs[p].projectionCount; j++) {
                const Projection &projection = w.fbPairs[p].projections[j];
                for (uint32_t c = 0; c < projection.gameCallCount; c++) {
                    const DrawCall &desc = projection.gameCalls[c].callDesc;
                    if (desc.vertexTestZ != 0) {
                        blockOpen = desc.vertexTestZ == 1;
                    } else if (blockOpen) {
                        w.testZIndexCount += 3 * desc.triangleCount;
                    }
                }
            }
        }
        w.updateDrawDataRanges();
        uploadDrawData(w, worker.get(), drawUploader.get());
        updateOutputBuffers(w, worker.get());
        // The screen positions, texture coordinates and colours the RSP pass would write.
        if (!screenPositions.empty()) writeOutputs();

        if (textureCache != nullptr) renderer->updateTextureCache(textureCache.get());
        renderer->resetFramebuffers(worker.get(), false, 1.0f, RenderMultisampling());
        if (textureCache != nullptr) {
            renderer->createGPUTiles(w.drawData.callTiles.data(), uint32_t(w.drawData.callTiles.size()), w.drawData.gpuTiles.data(), &fbManager,
                                     textureCache.get(), 1);
        }
        const std::vector<BufferUploader::Upload> tiles = {
            {w.drawData.gpuTiles.data(), 0, w.drawData.gpuTiles.size(), sizeof(interop::GPUTile), RenderBufferFlag::STORAGE, {},
             &w.drawBuffers[DrawBuffers::GPUTilesBuffer]}};
        tileUploader->submit(worker.get(), tiles);

        FramebufferRenderer::DrawParams params;
        params.worker = worker.get();
        params.fbStorage = &storage;
        params.workload = &w;
        params.fbPairIndex = 0;
        params.fbWidth = NativeWidth;
        params.targetWidth = TargetWidth;
        params.targetHeight = TargetHeight;
        params.rasterShaderCache = shaderCache.get();
        params.resolutionScale = {float(Scale), float(Scale)};
        params.ubershadersOnly = true;
        renderer->addFramebuffer(params);
        renderer->endFramebuffers(worker.get(), &w.drawBuffers, &w.outputBuffers, false);

        RenderCommandList *list = worker->commandList.get();
        list->begin();
        const RenderTextureBarrier toWrite[] = {{colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE},
                                                {depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE}};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toWrite, 2);
        list->setFramebuffer(storage.framebuffer.get());
        list->clearDepth(true, depthClear);
        renderer->recordSetup(worker.get(), {drawUploader.get(), tileUploader.get()}, nullptr, nullptr, &w.outputBuffers, false);
        renderer->recordFramebuffer(worker.get(), 0);
        list->end();
        renderer->waitForUploaders();
        worker->execute();
        worker->wait();
        renderer->advanceFrame(false);
        w.nextDrawDataRanges();
    }

    void writeOutputs() {
        OutputBuffers &o = workload->outputBuffers;
        const size_t n = screenPositions.size();
        std::vector<float> texcoords(2 * n, 0.0f);
        auto write = [&](const ComputedBuffer &target, const void *data, size_t bytes) {
            RenderBufferDesc desc;
            desc.size = bytes;
            desc.heapType = RenderHeapType::UPLOAD;
            std::unique_ptr<RenderBuffer> staging = device->createBuffer(desc);
            std::memcpy(staging->map(), data, bytes);
            staging->unmap();
            RenderWorkerExecution execution(worker.get());
            const RenderBufferBarrier toCopy = {target.buffer.get(), RenderBufferAccess::WRITE};
            worker->commandList->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
            worker->commandList->copyBufferRegion({target.buffer.get(), 0}, {staging.get(), 0}, bytes);
            const RenderBufferBarrier toRead = {target.buffer.get(), RenderBufferAccess::READ};
            worker->commandList->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, &toRead, 1, nullptr, 0);
        };
        write(o[OutputBuffers::ScreenPositionsBuffer], screenPositions.data(), n * sizeof(float4));
        write(o[OutputBuffers::TexcoordsBuffer], texcoords.data(), texcoords.size() * sizeof(float));
        write(o[OutputBuffers::ColorsBuffer], screenColors.data(), n * sizeof(float4));
    }

    std::vector<uint32_t> readColor() {
        RenderBufferDesc desc;
        desc.size = TargetWidth * TargetHeight * 4;
        desc.heapType = RenderHeapType::READBACK;
        std::unique_ptr<RenderBuffer> readback = device->createBuffer(desc);
        {
            RenderWorkerExecution execution(worker.get());
            const RenderTextureBarrier toCopy = {colorTarget->texture.get(), RenderTextureLayout::COPY_SOURCE};
            worker->commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            worker->commandList->copyTextureRegion(
                RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, TargetWidth, TargetHeight, 1, TargetWidth),
                RenderTextureCopyLocation::Subresource(colorTarget->texture.get()));
            const RenderBufferBarrier toHost = {readback.get(), RenderBufferAccess::READ};
            worker->commandList->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
        }
        std::vector<uint32_t> texels(TargetWidth * TargetHeight);
        std::memcpy(texels.data(), readback->map(), texels.size() * 4);
        readback->unmap();
        return texels;
    }

    // A fill over the whole picture, green as RGBA5551, in a rectangle projection of its own.
    ShaderDescription greenFill() {
        ShaderDescription fill;
        fill.omH = 3u << 20;
        builder->projection(0, Projection::Type::Rectangle);
        call(fill).callDesc.fillColor = 0x07C107C1;
        return fill;
    }

    // The workload's one tile: the cache's 4 × 4 RGBA16 texture `hash`, clamped, with `shift` as
    // both of its coordinate shifts.
    void textureTile(uint64_t hash, float shift = 0.0f) {
        interop::RDPTile tile = {};
        tile.fmt = 0;
        tile.siz = 2;
        tile.stride = 8;
        tile.lrs = 12.0f;
        tile.lrt = 12.0f;
        tile.cms = 2;
        tile.cmt = 2;
        tile.shifts = shift;
        tile.shiftt = shift;
        builder->tile(tile, hash);
        workload->drawData.callTiles[0].valid = true;
    }

    // A call of the last projection; fills get the fill cycle.
    GameCall &call(const ShaderDescription &desc, FixedRect rect = FixedRect(0, 0, NativeWidth * 4, NativeHeight * 4)) {
        GameCall &c = builder->call(1, 0, 0, 0, 0x11, rect);
        c.callDesc.callIndex = workload->gameCallCount - 1;
        c.callDesc.otherMode = {desc.omL, desc.omH};
        c.shaderDescription = desc;
        c.callDesc.tileIndex = 0;
        c.callDesc.tileCount = 0;
        return c;
    }

    void rawTriangle(const float (&xy)[3][2], const float4 &color) {
        DrawData &d = workload->drawData;
        for (const auto &v : xy) {
            d.triPositions.insert(d.triPositions.end(), {v[0], v[1], 0.5f, 1.0f});
            d.triTexcoords.insert(d.triTexcoords.end(), {0.0f, 0.0f});
            d.triColors.insert(d.triColors.end(), {color.x, color.y, color.z, color.w});
        }
    }

    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BufferUploader> drawUploader, tileUploader;
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RenderTarget> colorTarget, depthTarget;
    RenderFramebufferStorage storage;
    std::unique_ptr<Workload> workload = std::make_unique<Workload>();
    std::unique_ptr<test::FrameBuilder> builder = std::make_unique<test::FrameBuilder>(*workload);
    std::vector<float4> screenPositions, screenColors;
    std::unique_ptr<RenderWorker> textureWorker, textureCopyWorker;
    std::unique_ptr<TextureCache> textureCache;
    FramebufferManager fbManager;
};

TEST_F(FramebufferRendererGpuTest, FillThenShadedTriangles) {
    workload->fbPairs[0].colorWidth = NativeWidth;
    const ShaderDescription fill = greenFill();
    // Two red raw triangles over the left half, then one blue over the bottom-right quarter.
    const ShaderDescription shade = shadeDescription();
    builder->projection(0, Projection::Type::Triangle);
    GameCall &left = call(shade);
    left.rawVertexStart = 0;
    left.callDesc.triangleCount = 2;
    rawTriangle({{0, 0}, {20, 0}, {0, 30}}, {1, 0, 0, 1});
    rawTriangle({{20, 0}, {20, 30}, {0, 30}}, {1, 0, 0, 1});
    GameCall &corner = call(shade);
    corner.rawVertexStart = 6;
    corner.callDesc.triangleCount = 1;
    // Scissored to the bottom-right quarter.
    corner.callDesc.scissorRect = FixedRect(80, 60, 160, 120);
    rawTriangle({{0, 0}, {60, 0}, {0, 45}}, {0, 0, 1, 1});
    fillCallArrays({fill, shade, shade});

    drawFrame();
    const std::vector<uint32_t> texels = readColor();
    auto at = [&](uint32_t x, uint32_t y) { return texels[y * TargetWidth + x]; };
    EXPECT_EQ(at(5, 5), Red);
    EXPECT_EQ(at(38, 58), Red);
    EXPECT_EQ(at(60, 10), Green);
    EXPECT_EQ(at(79, 29), Green);
    EXPECT_EQ(at(42, 32), Blue);
    EXPECT_EQ(at(79, 59), Green);
    EXPECT_EQ(renderer->frameParams.frameCount, 1u);
    EXPECT_TRUE(colorTarget->markedForResolve);

    // The next frame reuses the framebuffer record and draws the same.
    drawFrame();
    EXPECT_EQ(renderer->framebuffers.size(), 1u);
    EXPECT_EQ(readColor(), texels);
}

// A triangle sampling a texture of the texture cache: the slot comes from the cache's map
// through the mirror, and the GPU tile from createGPUTiles.
TEST_F(FramebufferRendererGpuTest, TexturedTriangleSamplesTheCacheSlot) {
    // A 4 × 4 RGBA16 tile of opaque blue, decoded on upload.
    constexpr uint64_t Hash = 0x7E57;
    std::vector<uint8_t> tmem(4096);
    for (size_t i = 0; i < tmem.size(); i += 2) tmem[i + 1] = 0x3F;
    cacheTexture(Hash, tmem);

    workload->fbPairs[0].colorWidth = NativeWidth;
    const ShaderDescription fill = greenFill();
    textureTile(Hash);
    const ShaderDescription textured = shadeDescription(Texel0);
    builder->projection(0, Projection::Type::Triangle);
    GameCall &right = call(textured);
    right.callDesc.tileIndex = 0;
    right.callDesc.tileCount = 1;
    right.callDesc.triangleCount = 2;
    rawTriangle({{20, 0}, {40, 0}, {20, 30}}, {1, 1, 1, 1});
    rawTriangle({{40, 0}, {40, 30}, {20, 30}}, {1, 1, 1, 1});
    fillCallArrays({fill, textured});

    drawFrame();
    const std::vector<uint32_t> texels = readColor();
    EXPECT_EQ(texels[10 * TargetWidth + 10], Green);
    EXPECT_EQ(texels[10 * TargetWidth + 60], Blue);
    EXPECT_EQ(texels[55 * TargetWidth + 78], Blue);
    ASSERT_EQ(renderer->textureCount, 1u);
    EXPECT_EQ(workload->drawData.gpuTiles[0].textureIndex, 0u);
    EXPECT_EQ(renderer->boundVersions.size(), 1u);
}

// A copy-mode texture rectangle: its six corners come in clip space (y up) and its viewport is
// the rectangle, so it lands on its own native pixels, upright, one texel per native pixel.
TEST_F(FramebufferRendererGpuTest, CopyModeRectangleDrawsItsTextureUpright) {
    // A 4 × 4 RGBA16 tile: rows 0-1 opaque blue, rows 2-3 opaque red.
    constexpr uint64_t Hash = 0xC0B7;
    std::vector<uint8_t> tmem(4096);
    for (size_t i = 0; i < 32; i += 2) {
        tmem[i] = i < 16 ? 0x00 : 0xF8;
        tmem[i + 1] = i < 16 ? 0x3F : 0x01;
    }
    cacheTexture(Hash, tmem);

    workload->fbPairs[0].colorWidth = NativeWidth;
    const ShaderDescription fill = greenFill();
    textureTile(Hash, 1.0f);
    // Native pixels 20-23 × 0-3 (copy mode: the lower-right quarter pixel is inclusive).
    ShaderDescription copy;
    copy.omH = 2u << 20;
    copy.flags = FlagRectangle;
    GameCall &rect = call(copy, FixedRect(20 << 2, 0, (23 << 2) | 3, (3 << 2) | 3));
    rect.callDesc.tileIndex = 0;
    rect.callDesc.tileCount = 1;
    rect.callDesc.triangleCount = 2;
    rect.rawVertexStart = 0;
    DrawData &d = workload->drawData;
    d.triPositions = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
    d.triTexcoords = {0, 0, 4, 0, 0, 4, 4, 4, 4, 0, 0, 4};
    d.triColors.assign(24, 0.0f);
    fillCallArrays({fill, copy});

    drawFrame();
    const std::vector<uint32_t> texels = readColor();
    auto at = [&](uint32_t x, uint32_t y) { return texels[y * TargetWidth + x]; };
    EXPECT_EQ(at(40, 0), Blue);
    EXPECT_EQ(at(47, 3), Blue);
    EXPECT_EQ(at(40, 4), Red);
    EXPECT_EQ(at(47, 7), Red);
    EXPECT_EQ(at(39, 2), Green);
    EXPECT_EQ(at(48, 2), Green);
    EXPECT_EQ(at(44, 8), Green);

    // The same rectangle once its tile has no texture: it samples nothing, not whatever slot 0
    // holds (and no slot that was never bound). Either the tile is left invalid, or it reads a
    // tile copy whose setup found no image to copy from, a record without a texture.
    constexpr uint64_t CopyId = 9;
    fbManager.tileCopies[CopyId].id = CopyId;
    fbManager.tileCopies[CopyId].skip = true;
    for (const bool copyWithoutTexture : {false, true}) {
        SCOPED_TRACE(copyWithoutTexture ? "tile copy without a texture" : "invalid tile");
        DrawCallTile &tile = workload->drawData.callTiles[0];
        tile.valid = copyWithoutTexture;
        tile.tileCopyUsed = copyWithoutTexture;
        tile.tmemHash = copyWithoutTexture ? CopyId : Hash;
        drawFrame();
        EXPECT_EQ(workload->drawData.gpuTiles[0].textureIndex, FramebufferRenderer::NoTextureIndex);
        EXPECT_NE(readColor()[TargetWidth + 41], Blue);
    }
}

// RSP triangles behind a vertex depth test: when the tested vertex lies behind the stored depth,
// or at it, the block's triangles collapse onto the tested vertex and leave the fill; otherwise
// they draw.
TEST_F(FramebufferRendererGpuTest, VertexDepthTestHidesItsBlock) {
    workload->fbPairs[0].colorWidth = NativeWidth;
    const ShaderDescription fill = greenFill();

    // Vertices: 0-2 one red triangle over the top-left corner, 3 the tested one (at depth 0.5).
    screenPositions = {{0, 0, 0.25f, 1}, {30, 0, 0.25f, 1}, {0, 20, 0.25f, 1}, {10, 10, 0.5f, 1}};
    screenColors = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
    DrawData &d = workload->drawData;
    d.worldIndices.assign(4, 0);
    // The test call's own face indices are 3 placeholders; the block's triangle follows.
    d.faceIndices = {3, 3, 3, 0, 1, 2};
    const uint32_t view = builder->view(float4x4::identity(), float4x4::identity(), 0, FramebufferRenderer::NoOrigin);
    builder->projection(view, Projection::Type::Perspective);
    const ShaderDescription shade = shadeDescription();
    GameCall &test = call(shade);
    test.callDesc.vertexTestZ = 1;
    test.callDesc.vertexTestZIndex = 3;
    test.faceIndexStart = 0;
    test.callDesc.triangleCount = 0;
    GameCall &draw = call(shade);
    draw.faceIndexStart = 3;
    draw.callDesc.triangleCount = 1;
    GameCall &end = call(shade);
    end.callDesc.vertexTestZ = 2;
    fillCallArrays({fill, shade, shade, shade});

    auto testedIndices = [&]() {
        const std::vector<uint8_t> bytes =
            test::readDeviceBuffer(*device, *worker, workload->outputBuffers[OutputBuffers::TestZIndicesBuffer].buffer.get(), 3 * sizeof(uint32_t));
        std::vector<uint32_t> indices(3);
        std::memcpy(indices.data(), bytes.data(), bytes.size());
        return indices;
    };
    const std::vector<uint32_t> collapsed = {3, 3, 3};
    // Stored depth 1.0 is behind the vertex: visible.
    drawFrame(1.0f);
    std::vector<uint32_t> texels = readColor();
    EXPECT_EQ(texels[4 * TargetWidth + 4], Red);
    EXPECT_EQ(texels[50 * TargetWidth + 70], Green);
    EXPECT_EQ(testedIndices(), (std::vector<uint32_t>{0, 1, 2}));
    // Stored depth 0.25 is in front of it, and 0.5 at it: the block draws nothing.
    for (const float stored : {0.25f, 0.5f}) {
        SCOPED_TRACE(stored);
        drawFrame(stored);
        texels = readColor();
        EXPECT_EQ(texels[4 * TargetWidth + 4], Green);
        EXPECT_EQ(testedIndices(), collapsed);
    }
}

// A vertex depth test whose block holds no triangles (the renderer core leaves the workload
// without tested indices then): nothing is tested and the frame draws as without the block.
TEST_F(FramebufferRendererGpuTest, VertexDepthTestWithoutTrianglesTestsNothing) {
    workload->fbPairs[0].colorWidth = NativeWidth;
    const ShaderDescription fill = greenFill();
    screenPositions = {{10, 10, 0.5f, 1}};
    screenColors = {{1, 0, 0, 1}};
    workload->drawData.worldIndices.assign(1, 0);
    workload->drawData.faceIndices = {0, 0, 0};
    const uint32_t view = builder->view(float4x4::identity(), float4x4::identity(), 0, FramebufferRenderer::NoOrigin);
    builder->projection(view, Projection::Type::Perspective);
    const ShaderDescription shade = shadeDescription();
    GameCall &test = call(shade);
    test.callDesc.vertexTestZ = 1;
    test.callDesc.vertexTestZIndex = 0;
    test.callDesc.triangleCount = 0;
    GameCall &end = call(shade);
    end.callDesc.vertexTestZ = 2;
    fillCallArrays({fill, shade, shade});

    drawFrame();
    EXPECT_EQ(workload->testZIndexCount, 0u);
    const std::vector<uint32_t> texels = readColor();
    EXPECT_EQ(texels[20 * TargetWidth + 20], Green);
}

} // namespace

// A call whose record index lies past the per-draw buffers (its parameters and shader words): the
// raster programs keep the index inside the buffers and draw with the last record there, here the
// only one. CTest runs this once more without robust buffer access and with the validation
// layer's GPU-assisted buffer checks, which stop the process at any read outside a buffer.
TEST_F(FramebufferRendererGpuTest, RecordIndicesOutsideTheBuffersStayInside) {
    workload->fbPairs[0].colorWidth = NativeWidth;
    const ShaderDescription shade = shadeDescription();
    builder->projection(0, Projection::Type::Triangle);
    GameCall &triangle = call(shade);
    triangle.rawVertexStart = 0;
    triangle.callDesc.triangleCount = 1;
    rawTriangle({{0, 0}, {40, 0}, {0, 40}}, {1, 0, 0, 1});
    fillCallArrays({shade});
    drawFrame();
    const std::vector<uint32_t> inside = readColor();
    EXPECT_EQ(inside[5 * TargetWidth + 5], Red);

    for (const uint32_t index : {1u, 4096u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        triangle.callDesc.callIndex = index;
        drawFrame();
        EXPECT_EQ(readColor(), inside);
    }
}
