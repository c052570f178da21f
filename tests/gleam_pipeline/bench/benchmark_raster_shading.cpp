// The raster programs' speed on the Vulkan driver:
// 1. creation of the eight uber pipelines with 1 and 4 threads, with Mesa's shader cache cold
//    (a fresh cache directory) and warm (the same directory again);
// 2. the shader library's set-up (common pipelines, then the one-sample pipelines) with Mesa's
//    shader cache cold, on one thread and on as many as the application gives the uber shader,
//    alternated three times; reported as the ratio parallel / serial of the best of each;
// 3. the wait of a first frame whose calls draw only with uber pipeline 0 against the wait for
//    all eight, with as many threads as the application gives the uber shader, cold cache;
// 4. frames per second of a 320 × 240 textured two-cycle scene (TEXEL0 × SHADE, then COMBINED ×
//    PRIM, three-point filtered) of 4 layers of 16 × 16 quads (overdraw 4), through the uber
//    pipeline and through the specialized pipeline, at scale 1 and at scale 4 (1280 × 960).
//    Reported as ratios: specialized against uber, scale 4 against scale 1.
//
// Usage: gleam_raster_shading_benchmark [frames]
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "gleam_descriptor_sets.hpp"
#include "gleam_raster_shader.hpp"
#include "gleam_raster_shader_cache.hpp"
#include "gleam_raster_shader_uber.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_vulkan.hpp"

namespace {

using namespace Gleam;

// Monotonic, so a change of the system time during a long pipeline creation can't distort a
// difference. Waiting for other threads and for the GPU is included on purpose.
double wallSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Sets only the sample count and leaves the other members at their defaults, so that every user
// below passes an equal setting.
RenderMultisampling samples(uint32_t count) {
    RenderMultisampling multisampling;
    multisampling.sampleCount = count;
    return multisampling;
}

// Owns one driver instance with its device and a prepared library. The declaration order matters:
// members are destroyed in reverse, so the library goes before the device and the device before
// the interface.
struct Context {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;

    // Runs the common set-up at once, so this cost lies outside the spans that start after a
    // Context exists. Changes to Mesa's cache environment must be made before construction to
    // apply to this instance.
    Context() {
        renderInterface = CreateVulkanInterface();
        device = renderInterface->createDevice();
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
    }
};

// Starts the clock before the constructor, which launches the creation, and stops it after the
// wait. The result is computed while uber still exists, so its destruction is not part of it.
double uberCreationSeconds(Context &context, uint32_t threads) {
    const double start = wallSeconds();
    RasterShaderUber uber(context.device.get(), RenderShaderFormat::SPIRV, samples(1), context.library.get(), threads);
    uber.waitForPipelineCreation();
    return wallSeconds() - start;
}

// A fresh cache directory for Mesa, so that every pipeline is compiled.
bool coldShaderCache() {
    // Must be a writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place.
    char directory[] = "/tmp/sv_mesa_cache_XXXXXX";
    if (mkdtemp(directory) == nullptr) return false;
    // setenv copies the string, so the local array may go out of scope. The variable has to be set
    // before the driver instance is created, which is why callers do this first and build the
    // interface afterwards.
    setenv("MESA_SHADER_CACHE_DIR", directory, 1);
    // Overrides a value inherited from the environment that would switch the cache off.
    setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
    return true;
}

// Adds up the CPU time of all threads, so with parallel work it can exceed the wall time of the
// same span. Comparing the two shows whether a run gained from threads or merely spent more work.
double processSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall time; cpuSeconds receives the process's CPU time over the same span.
double librarySetupSeconds(uint32_t threads, double &cpuSeconds) {
    // A driver instance of its own for each measurement, created before the clocks start, so that
    // nothing compiled by an earlier run is still held in the device and instance creation isn't
    // counted.
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    const double start = wallSeconds();
    const double cpuStart = processSeconds();
    ShaderLibrary library(false, false, threads);
    library.setupCommonShaders(renderInterface.get(), device.get());
    // One-sample pipelines, set up after the common ones, as both belong to the measured span.
    library.setupMultisamplingShaders(renderInterface.get(), device.get(), samples(1));
    cpuSeconds = processSeconds() - cpuStart;
    return wallSeconds() - start;
}

// A fixed scene that can be drawn with any pipeline made for the uber shader's layout. The
// constructor uploads everything that stays the same; framesPerSecond adds the targets for one
// scale and measures. Keeping geometry, textures and sets shared means that two rates differ only
// through pipeline and scale.
struct Scene {
    // One layer has 320 / 16 = 20 by 240 / 16 = 15 quads, so 300, and four layers have 1,200. Both
    // sizes must stay multiples of Quad, or the last row or column would reach beyond the frame.
    static constexpr uint32_t Width = 320, Height = 240, Layers = 4, Quad = 16;
    // Held by reference: the Context must outlive the Scene, whose objects were all created from
    // its device.
    Context &context;
    RenderDevice *device;
    std::unique_ptr<RasterShaderUber> uber;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> commandList;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<FramebufferRendererDescriptorCommonSet> commonSet;
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> textureSet, tmemSet;
    std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> framebufferSet;
    // Owns every buffer that makeBuffer creates until the scene is destroyed. The raw pointers
    // handed out stay valid when the vector grows, since only the owning pointers move.
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    std::unique_ptr<RenderTexture> texture, tmem, backgroundColor, backgroundDepth;
    RenderBuffer *fbParams = nullptr;
    // Positions, texture coordinates and colours, in the order of the vertex input slots; owned by
    // buffers.
    RenderBuffer *vertexBuffers[3] = {};
    uint32_t vertexCount = 0;
    ShaderDescription description;

    explicit Scene(Context &c) : context(c), device(c.device.get()) {
        // The wait keeps pipeline creation from running on during the frame measurements.
        uber = std::make_unique<RasterShaderUber>(device, RenderShaderFormat::SPIRV, samples(1), context.library.get(), 4);
        uber->waitForPipelineCreation();
        // One queue, one command list and one fence serve for both the upload and all frames. That
        // works because submitAndWait returns only after the GPU has finished with the list.
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        commandList = queue->createCommandList(RenderCommandListType::DIRECT);
        fence = device->createCommandFence();
        commonSet = std::make_unique<FramebufferRendererDescriptorCommonSet>(context.library->samplerLibrary, device->getCapabilities().raytracing, device);
        textureSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, 1);
        tmemSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, 1);
        framebufferSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);

        // Two cycles: TEXEL0 × SHADE, then COMBINED × PRIM; three-point filtering.
        const uint32_t texel0 = 1, combined = 0, prim = 3, shade = 4, zeroAB = 15, zeroD = 7, zeroAlpha = 7, one = 6;
        // Each cycle computes (A - B) × C + D. The first cycle's A and C are in bits 20 and 15,
        // the second cycle's in bits 5 and 0; the alpha factors of the first cycle are zero. The
        // word comes to 0x127E03.
        description.ccL = (texel0 << 20) | (shade << 15) | (zeroAlpha << 12) | (zeroAlpha << 9) | (combined << 5) | prim;
        // With B and D zero in both cycles, only A × C remains of the colour. For alpha every
        // factor is zero and D is one, so alpha is 1 in both cycles. The word comes to 0xFFFFFDFE.
        description.ccH = (zeroAB << 28) | (zeroAB << 24) | (zeroAlpha << 21) | (zeroAlpha << 18) | (zeroD << 15) | (zeroAlpha << 12) | (one << 9) | (zeroD << 6) |
                          (zeroAlpha << 3) | one;
        description.omL = 0;
        // Bit 20 selects two-cycle mode, without which the second multiplication would not take
        // place; the 2 in bits 12 and 13 selects the filter.
        description.omH = (1u << 20) | (2u << 12);
        description.flags = (1u << 3) | (1u << 17) | (1u << 18);

        // The arrays of uint32_t hold floats by their bit pattern: 0x3F800000 is 1.0. A plain 1 in
        // such a place would be read as a tiny number.
        const uint32_t frame[3] = {0, 0, 0x3F800000};
        setBuffer(commonSet->frParams, frame, sizeof(frame), RenderBufferFlag::CONSTANT, 0);
        float rdp[32] = {};
        rdp[0] = 0.9f, rdp[1] = 0.8f, rdp[2] = 0.7f, rdp[3] = 1.0f;
        setBuffer(commonSet->instanceRDPParams, rdp, sizeof(rdp), RenderBufferFlag::STORAGE, 128);
        // One tile of 16 words, 64 bytes, matching the stride. Integers and float patterns are
        // mixed: 0x42FC0000 is 126.0.
        uint32_t tile[16] = {0, 2, 64, 0, 0, 32, 32, 0x3F800000, 0x3F800000, 0, 0, 0x42FC0000, 0x42FC0000, 0, 0, 0};
        setBuffer(commonSet->rdpTiles, tile, sizeof(tile), RenderBufferFlag::STORAGE, 64);
        // 13 words make the 52 bytes of the stride; 0x42000000 is 32.0, the width and height of
        // the texture below.
        uint32_t gpuTile[13] = {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x42000000, 0x42000000, 0x3F800000, 0};
        setBuffer(commonSet->gpuTiles, gpuTile, sizeof(gpuTile), RenderBufferFlag::STORAGE, 52);
        const uint32_t indices[5] = {0, 0, 0, 1, 0};
        setBuffer(commonSet->instanceRenderIndices, indices, sizeof(indices), RenderBufferFlag::STORAGE, 20);
        // Gives the uber pipeline the description as data. The specialized shader is built from
        // the same description in main, so both draw the same material; a change must go through
        // description to reach both.
        const uint32_t params[5] = {description.ccL, description.ccH, description.omL, description.omH, description.flags};
        setBuffer(commonSet->dynamicRenderParams, params, sizeof(params), RenderBufferFlag::STORAGE, 20);

        // A 32 × 32 decoded texture and a TMEM image.
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = 32;
        desc.height = 32;
        desc.format = RenderFormat::R8G8B8A8_UNORM;
        texture = device->createTexture(desc);
        // The same descriptor is reused with the format and size changed, so the first texture
        // must be created before this line.
        desc.format = RenderFormat::R32_FLOAT;
        desc.width = Width;
        desc.height = Height;
        desc.flags = RenderTextureFlag::RENDER_TARGET;
        backgroundColor = device->createTexture(desc);
        backgroundDepth = device->createTexture(desc);
        RenderTextureDesc tmemDesc;
        tmemDesc.dimension = RenderTextureDimension::TEXTURE_1D;
        tmemDesc.width = 4096;
        tmemDesc.height = 1;
        tmemDesc.format = RenderFormat::R8_UINT;
        tmem = device->createTexture(tmemDesc);
        // 32 × 32 × 4 is 4,096 bytes, exactly the width of the TMEM image at one byte per texel.
        // One upload buffer can therefore fill both textures.
        std::vector<uint8_t> texels(32 * 32 * 4);
        // The cast keeps the low 8 bits, for example 7 × 37 = 259 becomes 3. As 37 is odd, every
        // byte value occurs once in each 256 bytes, so the texture isn't uniform.
        for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 37);
        RenderBuffer *upload = makeBuffer(texels.size(), RenderHeapType::UPLOAD, RenderBufferFlag::NONE, texels.data(), texels.size());
        commandList->begin();
        const RenderTextureBarrier toCopy[] = {{texture.get(), RenderTextureLayout::COPY_DEST}, {tmem.get(), RenderTextureLayout::COPY_DEST}};
        // Both textures have to be in the copy layout before the copies are recorded.
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
        commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                       RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::R8G8B8A8_UNORM, 32, 32, 1, 32));
        // Reads the same bytes as one row of 4,096 single-byte texels.
        commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(tmem.get()),
                                       RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::R8_UINT, 4096, 1, 1, 4096));
        // The background textures take no copy but are bound to a descriptor set too, so they also
        // need the layout that the set declares.
        const RenderTextureBarrier toRead[] = {{texture.get(), RenderTextureLayout::SHADER_READ},
                                               {tmem.get(), RenderTextureLayout::SHADER_READ},
                                               {backgroundColor.get(), RenderTextureLayout::SHADER_READ},
                                               {backgroundDepth.get(), RenderTextureLayout::SHADER_READ}};
        commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toRead, 4);
        // Waits until the copies are done; the list is then free for the first frame's begin.
        submitAndWait();
        textureSet->get()->setTexture(textureSet->textures, texture.get(), RenderTextureLayout::SHADER_READ);
        tmemSet->get()->setTexture(tmemSet->textures, tmem.get(), RenderTextureLayout::SHADER_READ);
        framebufferSet->get()->setTexture(framebufferSet->backgroundColor, backgroundColor.get(), RenderTextureLayout::SHADER_READ);
        framebufferSet->get()->setTexture(framebufferSet->backgroundDepth, backgroundDepth.get(), RenderTextureLayout::SHADER_READ);

        // Layers of quads over the whole frame, texture coordinates at 1.3 texels per pixel.
        std::vector<float> positions, texcoords, colors;
        for (uint32_t layer = 0; layer < Layers; layer++) {
            for (uint32_t y = 0; y < Height; y += Quad) {
                for (uint32_t x = 0; x < Width; x += Quad) {
                    // Two triangles that share the diagonal from (1, 0) to (0, 1), so a quad is
                    // covered once and the overdraw equals the number of layers.
                    const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
                    for (const auto &c : corners) {
                        const float px = float(x) + c[0] * Quad, py = float(y) + c[1] * Quad;
                        // Positions are in pixels of the unscaled frame, at one depth and with w =
                        // 1. They don't change with the scale, which is passed separately in
                        // framesPerSecond.
                        positions.insert(positions.end(), {px, py, 0.5f, 1.0f});
                        // Each layer is shifted by one texel, so the layers don't sample identical
                        // coordinates.
                        texcoords.insert(texcoords.end(), {px * 1.3f + float(layer), py * 1.3f});
                        colors.insert(colors.end(), {c[0], c[1], 0.5f, 1.0f});
                    }
                }
            }
        }
        // Four floats per position: 1,200 quads of six vertices give 7,200.
        vertexCount = uint32_t(positions.size() / 4);
        vertexBuffers[0] = makeBuffer(positions.size() * 4, RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, positions.data(), positions.size() * 4);
        vertexBuffers[1] = makeBuffer(texcoords.size() * 4, RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, texcoords.data(), texcoords.size() * 4);
        vertexBuffers[2] = makeBuffer(colors.size() * 4, RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, colors.data(), colors.size() * 4);
    }

    // Returns a pointer that the scene keeps owning. If data is given, the heap must be one that
    // can be mapped, and dataSize must not exceed the buffer's size.
    RenderBuffer *makeBuffer(uint64_t size, RenderHeapType heap, RenderBufferFlags flags, const void *data, size_t dataSize) {
        RenderBufferDesc desc;
        // At least 256 bytes, because constant buffers are bound below with a fixed range of 256
        // even if the data is shorter, such as the 12 bytes of frame.
        desc.size = std::max<uint64_t>(size, 256);
        desc.heapType = heap;
        desc.flags = flags;
        buffers.push_back(device->createBuffer(desc));
        if (data != nullptr) {
            std::memcpy(buffers.back()->map(), data, dataSize);
            buffers.back()->unmap();
        }
        return buffers.back().get();
    }

    // Uploads data and binds it to the common set. A stride of 0 marks a constant buffer, bound by
    // range; any other stride binds a structured view whose elements have that many bytes.
    void setBuffer(uint32_t binding, const void *data, size_t size, RenderBufferFlags flags, uint32_t stride) {
        RenderBuffer *buffer = makeBuffer(size, RenderHeapType::UPLOAD, flags, data, size);
        if (stride == 0) {
            commonSet->get()->setBuffer(binding, buffer, 256);
        } else {
            const RenderBufferStructuredView view = {stride, 0};
            commonSet->get()->setBuffer(binding, buffer, 0, &view);
        }
    }

    // Expects a list that has been begun and recorded. On return the GPU is idle on this queue's
    // work, so the list may be begun again and descriptors and resources changed without further
    // synchronization.
    void submitAndWait() {
        commandList->end();
        const RenderCommandList *lists[] = {commandList.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    // Draws the scene into new targets of the frame size times scale and returns the rate. The
    // pipeline must have been created with the layout of uber, since that layout and its four sets
    // are bound for every pipeline.
    double framesPerSecond(const RenderPipeline *pipeline, uint32_t scale, uint32_t frames) {
        const float fb[5] = {float(Width), float(Height), float(scale), float(scale), 0.0f};
        // Only 20 bytes are copied, but 256 are bound. Each call adds such a buffer, which lives
        // as long as the scene.
        RenderBuffer *fbBuffer = makeBuffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT, fb, sizeof(fb));
        // Replacing the binding is allowed here because the frames of an earlier call have already
        // been waited for.
        framebufferSet->get()->setBuffer(framebufferSet->fbParams, fbBuffer, 256);
        RenderTextureDesc colorDesc;
        colorDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        colorDesc.width = Width * scale;
        colorDesc.height = Height * scale;
        colorDesc.format = RenderFormat::R8G8B8A8_UNORM;
        colorDesc.flags = RenderTextureFlag::RENDER_TARGET;
        std::unique_ptr<RenderTexture> color = device->createTexture(colorDesc);
        // Copied from the colour descriptor so that both attachments have the same size; only
        // format and usage differ.
        RenderTextureDesc depthDesc = colorDesc;
        depthDesc.format = RenderFormat::D32_FLOAT;
        depthDesc.flags = RenderTextureFlag::DEPTH_TARGET;
        std::unique_ptr<RenderTexture> depth = device->createTexture(depthDesc);
        const RenderTexture *attachments[] = {color.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth.get();
        std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(framebufferDesc);
        double start = 0.0;
        // The condition is <=, so frames + 1 frames are drawn and frames of them timed: with 20,
        // frame 0 is untimed and frames 1 to 20 count.
        for (uint32_t frame = 0; frame <= frames; frame++) {
            if (frame == 1) start = wallSeconds(); // the first frame warms up
            commandList->begin();
            // The colour target and the depth target each need their write layout before the
            // clears and the draw.
            const RenderTextureBarrier toTargets[] = {{color.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
            commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTargets, 2);
            commandList->setFramebuffer(framebuffer.get());
            commandList->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
            // Cleared to the far end, 1.0, in each frame, so the quads at depth 0.5 meet the same
            // depth contents every time.
            commandList->clearDepth(true, 1.0f);
            commandList->setPipeline(pipeline);
            commandList->setGraphicsPipelineLayout(uber->pipelineLayout.get());
            // The set numbers are fixed by the pipeline layout: common, texture, TMEM,
            // framebuffer. Exchanging two of them would bind resources to the wrong declarations.
            commandList->setGraphicsDescriptorSet(commonSet->get(), 0);
            commandList->setGraphicsDescriptorSet(textureSet->get(), 1);
            commandList->setGraphicsDescriptorSet(tmemSet->get(), 2);
            commandList->setGraphicsDescriptorSet(framebufferSet->get(), 3);
            const RasterParams constants = {0, {0.0f, 0.0f}};
            commandList->setGraphicsPushConstants(0, &constants);
            RenderVertexBufferView views[3];
            for (int i = 0; i < 3; i++) {
                views[i].buffer = {vertexBuffers[i], 0};
                // Bytes per vertex: 16 for the four floats of positions and colours, 8 for the two
                // texture coordinates in slot 1. That gives 115,200 and 57,600 bytes.
                views[i].size = vertexCount * (i == 1 ? 8 : 16);
            }
            commandList->setVertexBuffers(0, views, 3, RasterVertexInput::slots);
            // Viewport and scissor cover the whole scaled target, 1280 × 960 at scale 4, so the
            // unchanged geometry fills it.
            RenderViewport viewport;
            viewport.width = float(colorDesc.width);
            viewport.height = float(colorDesc.height);
            commandList->setViewports(&viewport, 1);
            const RenderRect scissor = {0, 0, int32_t(colorDesc.width), int32_t(colorDesc.height)};
            commandList->setScissors(&scissor, 1);
            commandList->drawInstanced(vertexCount, 1, 0, 0);
            // Every frame is completed before the next is recorded, so the rate includes
            // recording, submission and the wait, and no two frames overlap.
            submitAndWait();
        }
        return frames / (wallSeconds() - start);
    }
};

} // namespace

int main(int argc, char **argv) {
    const uint32_t frames = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 20;

    std::printf("Uber pipeline creation (8 pipelines):\n");
    // Each thread count gets a new directory; otherwise the second one would find the pipelines
    // that the first had compiled.
    for (uint32_t threads : {1u, 4u}) {
        char directory[] = "/tmp/sv_mesa_cache_XXXXXX";
        if (mkdtemp(directory) == nullptr) return 1;
        setenv("MESA_SHADER_CACHE_DIR", directory, 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
        // Created only after the variables are set, so that this driver instance uses the new
        // directory.
        Context context;
        // The order matters: the cold run fills the cache directory that the warm run then reads.
        // Both use the same context, so the set-up of the library falls into neither.
        const double cold = uberCreationSeconds(context, threads);
        const double warm = uberCreationSeconds(context, threads);
        std::printf("  %u thread(s): cold %.2f s, warm %.2f s (warm/cold %.3f)\n", threads, cold, warm, warm / cold);
    }

    // hardware_concurrency may return 0 if the number is unknown; at least one thread is assumed
    // then.
    const uint32_t hardwareThreads = std::max(std::thread::hardware_concurrency(), 1u);
    const uint32_t libraryThreads = RasterShaderCache::uberThreadCountFor(hardwareThreads);
    std::printf("Shader library set-up (common and one-sample pipelines), cold cache, %u hardware threads:\n", hardwareThreads);
    // Index 0 is serial and 1 parallel. The large start value is replaced by the first
    // measurement.
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 3; round++) {
        // Serial and parallel runs alternate, so a slow change in the machine's speed affects both
        // instead of only the later group.
        for (int parallel = 0; parallel < 2; parallel++) {
            if (!coldShaderCache()) return 1;
            const uint32_t threads = parallel != 0 ? libraryThreads : 1;
            double cpuSeconds = 0.0;
            const double seconds = librarySetupSeconds(threads, cpuSeconds);
            // Keeps the shortest time, the one least disturbed by other load.
            best[parallel] = std::min(best[parallel], seconds);
            std::printf("  %u thread(s): %.3f s (CPU %.3f s)\n", threads, seconds, cpuSeconds);
        }
    }
    // Parallel time over serial time: below 1 the threads helped, and 0.25 would be a fourfold
    // speed-up.
    std::printf("  best: 1 thread %.3f s, %u threads %.3f s (parallel/serial %.3f)\n", best[0], libraryThreads, best[1], best[1] / best[0]);

    std::printf("First frame's wait for the uber pipelines, cold cache, %u threads:\n", libraryThreads);
    for (int round = 0; round < 2; round++) {
        if (!coldShaderCache()) return 1;
        // A new context after the new directory, with the library set up before the clock starts,
        // so the waits cover the uber pipelines alone.
        Context context;
        const double start = wallSeconds();
        RasterShaderUber uber(context.device.get(), RenderShaderFormat::SPIRV, samples(1), context.library.get(), libraryThreads);
        // The argument is a bit mask with one bit per pipeline; here only the one for the state
        // with all three options false is awaited, while the others may still be in creation.
        uber.waitForPipelines(1u << RasterShaderUber::pipelineStateIndex(false, false, false));
        const double first = wallSeconds() - start;
        uber.waitForPipelineCreation();
        // Measured from the same start as first, so this is the total wait and not the additional
        // one, and the printed share can't exceed 1.
        const double all = wallSeconds() - start;
        std::printf("  pipeline 0: %.2f s, all eight: %.2f s (pipeline 0 / all %.3f)\n", first, all, first / all);
    }

    Context context;
    Scene scene(context);
    OptimizerCacheSPIRV optimizerCache;
    optimizerCache.initialize();
    // Uses the scene's own description and the uber shader's layout, so the scene's descriptor
    // sets and push constants fit this pipeline as well.
    RasterShader specializedShader(context.device.get(), scene.description, scene.uber->pipelineLayout.get(), RenderShaderFormat::SPIRV, samples(1),
                                   &optimizerCache);
    // Checked before the measurements, because framesPerSecond binds the pipeline without testing
    // it.
    if (!specializedShader.usable()) {
        std::printf("The specialized pipeline could not be created.\n");
        return 1;
    }
    std::printf("Textured two-cycle scene, %u x %u, overdraw %u, %u frames:\n", Scene::Width, Scene::Height, Scene::Layers, frames);
    // First index is the scale (0 for 1, 1 for 4), second the pipeline (0 uber, 1 specialized).
    double rates[2][2];
    for (uint32_t s = 0; s < 2; s++) {
        const uint32_t scale = s == 0 ? 1 : 4;
        rates[s][0] = scene.framesPerSecond(scene.uber->getPipeline(false, false, false), scale, frames);
        rates[s][1] = scene.framesPerSecond(specializedShader.pipeline.get(), scale, frames);
        std::printf("  scale %u: uber %.1f fps, specialized %.1f fps (specialized/uber %.2f)\n", scale, rates[s][0], rates[s][1], rates[s][1] / rates[s][0]);
    }
    // Scale 4 has 16 times the pixels. If pixel work dominated completely, the ratio would
    // approach 1/16 = 0.063; a larger value shows the share of costs that don't grow with the
    // resolution.
    std::printf("  scale 4 / scale 1: uber %.3f, specialized %.3f\n", rates[1][0] / rates[0][0], rates[1][1] / rates[0][1]);
    return 0;
}
