// Turns the framebuffer pairs of one recorded frame into GPU commands. Per pair it keeps a
// framebuffer record (parameter buffer and descriptor sets) and per game call one
// InstanceDrawCall: what kind of GPU work the call becomes, which pipeline draws it and its
// viewport and scissor in the upscaled, possibly widened render target.
//
// A frame, on the owner's thread: updateTextureCache, resetFramebuffers, createGPUTiles and the
// upload of the tiles, addFramebuffer per pair, endFramebuffers, recordSetup, recordFramebuffer
// per added framebuffer in order, end of the command list, waitForUploaders, execution of the
// worker, advanceFrame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "gleam_buffer_uploader.hpp"
#include "gleam_descriptor_sets.hpp"
#include "gleam_framebuffer_manager.hpp"
#include "gleam_game_call.hpp"
#include "gleam_math.hpp"
#include "gleam_raster_shader_cache.hpp"
#include "gleam_render_target_manager.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_user_configuration.hpp"
#include "gleam_vector_math.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

struct Texture;
struct TextureCache;
struct RSPProcessor;
struct VertexProcessor;

// One per game call of the frame, array "instanceRenderIndices".
struct RenderIndices {
    // The call's index into the workload's per-call arrays.
    uint32_t instanceIndex = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    // RGBA8, 0 for none.
    uint32_t highlightColor = 0;
};

static_assert(sizeof(RenderIndices) == 20);

// Constant buffer "FrParams".
struct FrameParams {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 1.0f;
    // Records in both per-draw record buffers and in both tile buffers: the raster programs keep
    // their indices below these.
    uint32_t drawRecordCount = 0;
    uint32_t tileRecordCount = 0;
};

static_assert(sizeof(FrameParams) == 20);

// Constant buffer "FbParams", at the start of each framebuffer record's parameter buffer.
struct FramebufferParams {
    float resolution[2] = {};
    float resolutionScale[2] = {};
    float horizontalMisalignment = 0.0f;
};

static_assert(sizeof(FramebufferParams) == 20);

struct InstanceDrawCall {
    enum class Type : uint32_t {
        None = 0,
        RSPTriangles = 2,
        RawTriangles = 3,
        Rectangle = 4,
        Fill = 5,
        VertexTestZ = 6,
    };

    static constexpr uint8_t FlagTestedIndices = 1u << 0;
    static constexpr uint8_t FlagDitherNoise = 1u << 1;
    static constexpr uint8_t FlagDitherNoiseNegative = 1u << 2;

    Type type = Type::None;
    // Draws (types 2 to 4).
    ShaderDescription params;
    const RenderPipeline *pipeline = nullptr;
    // Fills (type 5): the cleared rectangle in target pixels and the value; a depth-only fill
    // uses the first component as the depth.
    RenderRect clearRect;
    float clearValue[4] = {};
    // A 16- or 8-bit image takes the fill word as memory holds it: each pixel the half or byte at
    // its place in the word. When these differ, `alternating` is set and the fill clears the
    // scene's fillRects from fillRectStart on: fillRectCounts[0] of them with fillValues[0] (the
    // word's first half or byte), the next fillRectCounts[1] with fillValues[1], and so on, each
    // rectangle inside clearRect.
    static constexpr uint32_t MaxFillPhases = 4;
    bool alternating = false;
    float fillValues[MaxFillPhases][4] = {};
    uint32_t fillRectStart = 0;
    uint32_t fillRectCounts[MaxFillPhases] = {};
    // Vertex depth tests (type 6).
    RSPVertexTestZCB testZ = {};
    // Draws only, in target pixels.
    RenderRect scissor;
    RenderViewport viewport;
    // First index (type 2) or first vertex (types 3 and 4).
    uint32_t start = 0;
    uint32_t triangleCount = 0;
    uint8_t flags = 0;
};

// Instance indices drawn together, in order.
struct RasterScene {
    std::vector<uint32_t> instanceIndices;
    // The pixels of fills whose halves or bytes differ (see InstanceDrawCall).
    std::vector<RenderRect> fillRects;
};

struct FramebufferRenderer {
    struct DrawParams {
        RenderWorker *worker = nullptr;
        RenderFramebufferStorage *fbStorage = nullptr;
        const Workload *workload = nullptr;
        uint32_t fbPairIndex = 0;
        uint32_t fbWidth = 0;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        RasterShaderCache *rasterShaderCache = nullptr;
        // Native to target pixels; the horizontal scale includes the aspect widening.
        float2 resolutionScale = {1.0f, 1.0f};
        float aspectRatioSource = 1.0f;
        float aspectRatioTarget = 1.0f;
        // 0..1: how far anchored elements move toward the widened edges.
        float extendedWeight = 0.0f;
        float horizontalMisalignment = 0.0f;
        bool ubershadersOnly = false;
        bool fixRects = false;
        uint8_t postBlendNoise = 0;
        uint8_t postBlendNoiseNegative = 0;
        uint32_t maxGameCallCount = 0xFFFFFFFF;
        // Filled by the owners, not read here.
        uint32_t presetScene = 0;
        bool presetFlag = false;
        uint64_t workloadId = 0;
        uint32_t extra = 0;
    };

    struct Framebuffer {
        std::unique_ptr<RenderBuffer> paramsBuffer;
        // Set 3 while the depth target is read (it is the background depth), and otherwise.
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> depthReadSet;
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> regularSet;
        // Compute set 1 of the vertex depth test: the depth target with the dummy colour texture,
        // since the colour target is being drawn into while the test runs.
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> vertexTestSet;
        // Render targets this framebuffer samples; nothing adds to it yet.
        std::set<RenderTarget *> readTargets;
        RenderFramebufferStorage *fbStorage = nullptr;
        std::vector<RasterScene> scenes;
        std::vector<uint64_t> sceneOrder;
    };

    struct TextureUpdate {
        RenderTexture *texture = nullptr;
        uint32_t slot = 0;
        RenderTextureView *view = nullptr;
    };

    // Origin values from this one up anchor nothing.
    static constexpr uint16_t NoOrigin = 2048;
    // The texture index of a GPU tile that has no texture; the raster programs sample nothing.
    static constexpr uint32_t NoTextureIndex = 0xFFFFFFFFu;

    // Texture-slot mirror of the texture cache's map.
    std::vector<uint32_t> versions;
    std::vector<Texture *> textures;
    std::vector<Texture *> replacements;
    std::vector<uint32_t> freeSlots;
    uint32_t textureCount = 0;
    uint32_t cacheVersion = 0;
    bool replacementsEnabled = false;

    // Per frame.
    std::vector<InstanceDrawCall> instances;
    std::vector<RenderIndices> renderIndices;
    std::vector<TextureUpdate> textureUpdates;
    std::vector<RenderTextureBarrier> textureBarriers;
    std::vector<RenderRect> fillRectScratch;

    std::unique_ptr<BufferUploader> uploader;

    // Vertex input of the frame.
    RenderInputSlot inputSlots[3];
    RenderVertexBufferView rspVertexViews[3];
    RenderVertexBufferView rawVertexViews[3];
    RenderIndexBufferView faceIndexView;
    RenderIndexBufferView testedIndexView;
    const RenderBuffer *testedIndexBuffer = nullptr;

    BufferPair renderIndicesPair;
    BufferPair frameParamsPair;

    // From the uber shader.
    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderPipeline *postBlendDitherNoiseAddPipeline = nullptr;
    const RenderPipeline *postBlendDitherNoiseSubPipeline = nullptr;
    const RenderPipeline *postBlendDitherNoiseSubNegativePipeline = nullptr;

    std::unique_ptr<FramebufferRendererDescriptorCommonSet> commonSet;
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> textureSet;
    std::unique_ptr<RSPVertexTestZDescriptorSet> vertexTestZSet;

    // Bound in place of a draw buffer the workload never made (a frame without tiles, say), so
    // that every binding the raster programs read has been written.
    std::unique_ptr<RenderBuffer> dummyBuffer;
    std::unique_ptr<RenderTexture> dummyColorTexture;
    std::unique_ptr<RenderTexture> dummyDepthTexture;
    std::unique_ptr<RenderTextureView> dummyColorTextureView;
    std::unique_ptr<RenderTextureView> dummyDepthTextureView;
    bool dummyColorTextureMoved = false;
    bool dummyDepthTextureMoved = false;

    // Per texture slot the version bound in textureSet; 0 after a framebuffer texture was bound.
    std::vector<uint32_t> boundVersions;
    uint32_t boundCacheVersion = 0;
    bool boundReplacementsEnabled = false;

    FrameParams frameParams;
    const ShaderLibrary *shaderLibrary = nullptr;
    std::vector<Framebuffer> framebuffers;
    std::vector<BufferUploader *> setupUploaders;
    uint32_t framebufferCount = 0;

    // The bool and the graphics API are accepted and not used.
    FramebufferRenderer(RenderWorker *worker, bool raytracing, UserConfiguration::GraphicsAPI graphicsAPI, const ShaderLibrary *shaderLibrary);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer &) = delete;
    FramebufferRenderer &operator=(const FramebufferRenderer &) = delete;

    void resetFramebuffers(RenderWorker *worker, bool viewUbershaders, float ditherNoiseStrength, const RenderMultisampling &multisampling);
    // Copies the texture cache's slots under its map mutex.
    void updateTextureCache(TextureCache *textureCache);
    // One GPU tile per draw-call tile in use; the others are left as they are.
    void createGPUTiles(const DrawCallTile *callTiles, uint32_t callTileCount, interop::GPUTile *dstGPUTiles, const FramebufferManager *fbManager,
                        TextureCache *textureCache, uint64_t submissionFrame);
    // A texture slot for a tile copy: a freed slot when there is one, else a new one.
    uint32_t getTextureIndex(const FramebufferManager::TileCopy &tileCopy);
    void addFramebuffer(const DrawParams &p);
    void endFramebuffers(RenderWorker *worker, const DrawBuffers *drawBuffers, const OutputBuffers *outputBuffers, bool raytracing);
    void updateShaderDescriptorSet(RenderWorker *worker, const DrawBuffers *drawBuffers, const OutputBuffers *outputBuffers, bool raytracing);
    void updateRSPVertexTestZSet(RenderWorker *worker, const DrawBuffers *drawBuffers, const OutputBuffers *outputBuffers);
    void recordSetup(RenderWorker *worker, const std::vector<BufferUploader *> &bufferUploaders, RSPProcessor *rspProcessor, VertexProcessor *vertexProcessor,
                     const OutputBuffers *outputBuffers, bool raytracing);
    void recordFramebuffer(RenderWorker *worker, uint32_t framebufferIndex);
    // depthRead carries between scenes whether the depth-read framebuffer is bound.
    void submitRasterScene(RenderWorker *worker, const Framebuffer &framebuffer, RenderFramebufferStorage *fbStorage, const RasterScene &scene, bool &depthRead);
    void waitForUploaders();
    void advanceFrame(bool raytracing);
    // The dummy textures are made again, with the new sample count, by the next resetFramebuffers.
    void updateMultisampling();

    // The classification of one pair's game calls, without GPU objects: appends to instances and
    // indices and returns the pair's scene (empty without game calls). Used by addFramebuffer.
    static RasterScene classifyGameCalls(const DrawParams &p, std::vector<InstanceDrawCall> &instances, std::vector<RenderIndices> &indices);
    // The uber pipeline (RasterShaderUber::pipelineStateIndex) a raster draw with these other
    // modes uses when it has no specialized shader, and the set of them (bit i for pipeline i)
    // that a workload's game calls can use: what a frame must wait for before it is drawn.
    static uint32_t uberPipelineIndex(uint32_t omH, uint32_t omL);
    static uint32_t uberPipelinesUsed(const Workload &workload);

    // A rectangle in quarter pixels of a framebuffer fbWidth pixels wide, in target pixels.
    // Origins 0..2047 anchor an edge at fbWidth * origin / 1024; 2048 and above mean none.
    // ratio narrows the rectangle around its anchors, extendedWeight moves the anchors toward
    // the widened edges, misalignment shifts anchored edges. rightColumnKept: the right edge keeps
    // the column it lies in (the scissor in copy and fill mode).
    static RenderRect convertFixedRect(const FixedRect &rect, float2 resolutionScale, uint32_t fbWidth, float ratio, float extendedWeight,
                                       int32_t horizontalMisalignment, uint16_t leftOrigin, uint16_t rightOrigin, bool rightColumnKept = false);
    static RenderViewport convertViewportRect(const FixedRect &rect, float2 resolutionScale, uint32_t fbWidth, float ratio, float extendedWeight,
                                              float horizontalMisalignment, uint16_t leftOrigin, uint16_t rightOrigin);
    // The texture set's capacity for a number of used slots: half again, for framebuffer slots
    // and growth, up to the set's descriptor count. Slots from that count up have no descriptor:
    // their tiles sample nothing.
    static uint32_t textureSetCapacityFor(uint32_t textureCount) {
        return uint32_t(std::min<uint64_t>((3 * uint64_t(textureCount) + 3) / 2, FramebufferRendererDescriptorTextureSet::MaxTextures));
    }
};

} // namespace Gleam
