// The raster programs' RDP shading on the Vulkan driver against the CPU model of the RDP
// (tests/rdp_model): one draw per row into a 32 × 32 target at scale 1, through the uber
// pipeline, and the same row through its specialized pipeline, which must give the identical
// image. Rows whose result the program computes must match the model exactly (within 1/255 where
// the shade colour is interpolated); rows that mix with the target through the blend unit use
// exact factors where the console uses 5-bit ones and may differ by up to 8/255 per blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "gleam_descriptor_sets.hpp"
#include "gleam_raster_shader.hpp"
#include "gleam_raster_shader_uber.hpp"
#include "gleam_shader_library.hpp"
#include "rdp_model.hpp"
#include "random_cases.hpp"
#include "raster_gpu_suite.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

// The native side of the target in pixels. Draws at a higher scale multiply it, so a 2x image is
// 64 × 64, while the vertex positions and the first two framebuffer parameters stay in native
// units.
constexpr uint32_t Size = 32;
// Sizes both tile buffers and is also written into the frame constants by setFrame. prepare drops
// tiles beyond this count, so a row with more would be drawn without them.
constexpr uint32_t MaxTiles = 4;
constexpr uint32_t MaxSlots = 4;

// Raw combiner inputs.
constexpr uint32_t Combined = 0, Texel0 = 1, Texel1 = 2, Prim = 3, Shade = 4, Env = 5, One = 6, KeyCenter = 6, KeyScale = 6, K4 = 7,
                   CombinedAlpha = 7, LODFraction = 13, K5 = 15, ZeroAB = 15, ZeroC = 31, ZeroD = 7, ZeroAlpha = 7;

// The inputs of one combiner cycle, (a - b) × c + d, first for colour and then for alpha. The
// numbers are the raw selectors of each slot, so the same number can name different inputs in
// different slots.
struct Cycle {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};

// Set-combine words of two cycles (one-cycle mode reads the second).
void setCombiner(rdpmodel::Words &w, const Cycle &c0, const Cycle &c1) {
    // The fields are shifted in without masking, so each selector must fit its slot: four bits for
    // a and b, five for the colour's c, three for d and the alpha inputs. With zero selected in a,
    // c, aa and ac of both cycles this word is 0xFFFFFF. With prim in d and ad and zero elsewhere
    // the next word is 0xFFFDF6FB.
    w.ccL = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    w.ccH = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) | (c1.d << 6) | (c1.ab << 3) | c1.ad;
}

// Filling both halves also keeps a row meaningful when a test turns on two-cycle mode afterwards,
// as blendRow does: a combiner that reads only constants then gives the same result in either
// cycle.
void setCombiner(rdpmodel::Words &w, const Cycle &c) { setCombiner(w, c, c); }

// The first two are values of one two-bit field at bit 20, so they must not be ORed together. The
// filter value sits in its own field at bit 12.
constexpr uint32_t OmHTwoCycle = 1u << 20, OmHCopy = 2u << 20, OmHBilinearFilter = 2u << 12, OmHTextureLOD = 1u << 16;
// Bits of the renderer's own flag word, not of the RDP's other modes. The same word carries the
// rectangle bit at bit 0, the blend approximation number from bit 5 and the native sampler index
// from bit 19, which the tests below set directly.
constexpr uint32_t FlagSmooth = 1u << 3, FlagLinear = 1u << 4, FlagRawTMEM = 1u << 8, FlagTexture0 = 1u << 17, FlagTexture1 = 1u << 18;

// The index starts just above the two texture flags: index 1 gives 0x80000 and index 5 gives
// 0x280000. Zero leaves the addressing to the program.
uint32_t nativeSamplerFlags(uint32_t index) { return index << 19; }

// A quad over pixels 4-27 with a shade gradient and texture coordinates one texel per pixel.
rdpmodel::Draw baseDraw() {
    rdpmodel::Draw draw;
    // The second corner is exclusive, so 24 × 24 pixels are covered. The border of four pixels
    // around them must keep the clear colour, and compare looks at the whole target, so a quad
    // that spills over its edge fails the row.
    draw.quad = {4, 4, 28, 28};
    draw.quad.shade = {20.0f, 200.0f, 90.0f, 255.0f};
    // The channels of each colour differ, and so do the colours, so a swapped channel or a wrong
    // register shows in the image. The blend colour's alpha of 0x80 is also the threshold that the
    // alpha compare rows are built around.
    draw.params.prim = {230, 51, 102, 191};
    draw.params.env = {25, 153, 76, 64};
    draw.params.fog = {200, 100, 50, 255};
    draw.params.blend = {10, 220, 120, 0x80};
    draw.params.keyCenter = {100, 50, 25, 0};
    draw.params.keyScale = {200, 128, 64, 0};
    draw.params.k4 = 40;
    draw.params.k5 = 180;
    draw.words.flags = FlagSmooth;
    return draw;
}

void smoothShade(rdpmodel::Draw &draw) {
    // The gradients keep the shade within 0 to 255 over the quad, so no clamping enters the
    // comparison: over 24 pixels each way red runs from 20 to 188, green between 128 and 248, blue
    // between 30 and 138. Alpha stays constant because compare allows it no tolerance.
    draw.quad.shadeDx = {6.0f, -3.0f, 2.0f, 0.0f};
    draw.quad.shadeDy = {1.0f, 2.0f, -2.5f, 0.0f};
}

// TMEM with an 8 × 8 texel area per format at address 0, a palette at 2048 + 0x100 × 4 × 2 and
// noise elsewhere so that a wrong byte shows.
std::array<uint8_t, 4096> testTMEM() {
    std::array<uint8_t, 4096> tmem;
    uint32_t x = 12345;
    // The generator starts from a fixed state, so each call returns the same bytes. Tests rely on
    // this when they call it once for the upload and again for the model.
    for (uint8_t &b : tmem) {
        x = x * 1103515245u + 12345u;
        // The byte is taken from bits 16 to 23 because the low bits of a generator modulo a power
        // of two repeat after a few steps.
        b = uint8_t(x >> 16);
    }
    return tmem;
}

rdpmodel::Tile tile8x8(uint32_t fmt, uint32_t siz) {
    rdpmodel::Tile tile;
    tile.fmt = fmt;
    tile.siz = siz;
    // The bytes of a row of eight texels, but no less than one 8-byte TMEM word: 8 for 4-bit and
    // 8-bit texels, 16 for 16-bit and 32 for 32-bit. A 4-bit row fills only half of its stride.
    tile.stride = std::max(8u, (8u << siz) / 2u);
    // The masks are texel counts, not exponents, and zero means no mask. The bounds further down
    // are in quarters of a texel, so 28 is texel 7, the last of the eight.
    tile.maskS = 8;
    tile.maskT = 8;
    tile.lrs = 28.0f;
    tile.lrt = 28.0f;
    return tile;
}

// One test case: the draw that both the GPU and the model receive, and how strictly their images
// are compared. With the defaults the colours and the alpha must be equal.
struct Row {
    std::string name;
    rdpmodel::Draw draw;
    int tolerance = 0;          // per channel, colour
    bool compareAlpha = true;   // false where the blend unit mixes alpha
    bool decoded = false;       // sample the decoded texture instead of raw TMEM
    rdpmodel::Color clear = {64, 128, 192, 255};
    // Only model() reads this. The GPU side does not take its depth from the row, so a row whose
    // result depends on the depth beneath must set 0.5 here to give the model what the background
    // images hold.
    float depth = 1.0f; // the depth under the draw (the background depth images hold 0.5)
    // Only prepare reads this, into the index record of the draw. The model is not told about it,
    // so a test that uses it must work out the expected mix itself.
    uint32_t highlight = 0; // the debugger's highlight colour of the draw, RGBA8 with R on top
};

// A scratch layout for working out the corners. prepare splits it into three tightly packed
// streams, since the pipelines take position, texture coordinate and colour from separate buffers.
struct Vertex {
    float position[4];
    float texcoord[2];
    float color[4];
};

// The order for a row is uploadTextures when it has tiles, then prepare, then draw. prepare leaves
// its results in shared buffers and in the description field, so a change to the row afterwards
// has no effect until prepare runs again. Each submission is waited for, which is what allows the
// same upload buffers to be rewritten between draws.
struct RasterShadingGpuTest : test::RasterGpuSuite {
    static void SetUpTestSuite() { setUpSuite(4, 4, true); }

    void SetUp() override {
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        commandList = queue->createCommandList(RenderCommandListType::DIRECT);
        fence = device->createCommandFence();
        commonSet = std::make_unique<FramebufferRendererDescriptorCommonSet>(library->samplerLibrary, device->getCapabilities().raytracing, device);
        // The two sets have the same type but different contents: this one takes the decoded
        // textures and is bound as set 1, the next takes TMEM itself and is bound as set 2. The
        // raw TMEM flag of a row tells the programs which to read.
        textureSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, MaxSlots);
        tmemSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, MaxSlots);
        framebufferSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
        framebufferSetMS = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
        createBackgrounds();
        frParams = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT);
        rdpParams = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE);
        rdpTiles = buffer(64 * MaxTiles, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE);
        // Each tile record here has 13 words of 4 bytes, and those in the buffer before it have
        // 16. Both sizes must stay in step with the structured views below and with the arrays
        // that prepare fills.
        gpuTiles = buffer(52 * MaxTiles + 12, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE);
        renderIndices = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE);
        dynamicParams = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::STORAGE);
        // Native width and height, then the scale in each direction. draw writes these five values
        // again before each image, so they only give the buffer a first content.
        const float fbParams[5] = {float(Size), float(Size), 1.0f, 1.0f, 0.0f};
        fbParamsBuffer = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT, fbParams, sizeof(fbParams));
        RenderDescriptorSet *common = commonSet->get();
        common->setBuffer(commonSet->frParams, frParams.get(), 256);
        // The strides match the records that prepare writes: 16 words for an RDP tile, 13 for a
        // GPU tile, and 5 for both the index record and the render parameters, which therefore
        // share one view. A changed record needs its view changed as well.
        const RenderBufferStructuredView view128 = {128, 0}, view64 = {64, 0}, view52 = {52, 0}, view20 = {20, 0};
        common->setBuffer(commonSet->instanceRDPParams, rdpParams.get(), 0, &view128);
        common->setBuffer(commonSet->rdpTiles, rdpTiles.get(), 0, &view64);
        common->setBuffer(commonSet->gpuTiles, gpuTiles.get(), 0, &view52);
        common->setBuffer(commonSet->instanceRenderIndices, renderIndices.get(), 0, &view20);
        common->setBuffer(commonSet->dynamicRenderParams, dynamicParams.get(), 0, &view20);
        for (FramebufferRendererDescriptorFramebufferSet *set : {framebufferSet.get(), framebufferSetMS.get()}) {
            set->get()->setBuffer(set->fbParams, fbParamsBuffer.get(), 256);
        }
        setFrame(0, 1.0f);
    }

    // Background colour and depth images at 1 and 4 samples for the framebuffer sets.
    void createBackgrounds() {
        std::vector<RenderTextureBarrier> toRead;
        for (uint32_t sampleCount : {1u, 4u}) {
            RenderTextureDesc desc;
            desc.dimension = RenderTextureDimension::TEXTURE_2D;
            desc.width = Size;
            desc.height = Size;
            desc.format = RenderFormat::R8G8B8A8_UNORM;
            desc.flags = RenderTextureFlag::RENDER_TARGET;
            // The colour image is created before the sample count is set in the descriptor, so
            // both framebuffer sets get a single-sampled colour image. Only the depth image below
            // follows the sample count. The index is 0 for one sample and 1 for four.
            backgroundColor[sampleCount > 1] = device->createTexture(desc);
            desc.format = RenderFormat::R32_FLOAT;
            desc.multisampling.sampleCount = sampleCount;
            backgroundDepth[sampleCount > 1] = device->createTexture(desc);
            toRead.push_back({backgroundColor[sampleCount > 1].get(), RenderTextureLayout::SHADER_READ});
            toRead.push_back({backgroundDepth[sampleCount > 1].get(), RenderTextureLayout::SHADER_READ});
        }
        // The background depth is 0.5 everywhere.
        std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
        commandList->begin();
        for (int ms = 0; ms < 2; ms++) {
            // The depth is an R32_FLOAT image bound as a colour attachment, which is why
            // clearColor and not clearDepth gives it its value.
            const RenderTexture *attachments[] = {backgroundDepth[ms].get()};
            RenderFramebufferDesc framebufferDesc;
            framebufferDesc.colorAttachments = attachments;
            framebufferDesc.colorAttachmentsCount = 1;
            // The recorded clears refer to these framebuffers, so the vector keeps them alive
            // until submitAndWait has returned.
            framebuffers.push_back(device->createFramebuffer(framebufferDesc));
            const RenderTextureBarrier toWrite = {backgroundDepth[ms].get(), RenderTextureLayout::COLOR_WRITE};
            commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            commandList->setFramebuffer(framebuffers.back().get());
            commandList->clearColor(0, RenderColor{0.5f, 0.5f, 0.5f, 0.5f});
        }
        // The targets are unbound before the barriers move them out of the layout they were
        // written in.
        commandList->setFramebuffer(nullptr);
        commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toRead.data(), uint32_t(toRead.size()));
        submitAndWait();
        for (int ms = 0; ms < 2; ms++) {
            FramebufferRendererDescriptorFramebufferSet *set = ms ? framebufferSetMS.get() : framebufferSet.get();
            set->get()->setTexture(set->backgroundColor, backgroundColor[ms].get(), RenderTextureLayout::SHADER_READ);
            set->get()->setTexture(set->backgroundDepth, backgroundDepth[ms].get(), RenderTextureLayout::SHADER_READ);
        }
    }

    void submitAndWait() {
        // Runs the recorded list to its end on the GPU. Callers depend on the wait: temporaries
        // may be destroyed, upload buffers rewritten, readback memory mapped and the list begun
        // again as soon as this returns. Each caller must have begun the list itself.
        commandList->end();
        const RenderCommandList *lists[] = {commandList.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    void setFrame(uint32_t frameCount, float ditherNoiseStrength) {
        // One draw record; every tile of the tile buffers.
        uint32_t words[5] = {frameCount, 0, 0, 1, MaxTiles};
        // The third word is a float in the record, so its bits are copied rather than converted;
        // an assignment would store 1.0 as the integer 1.
        std::memcpy(&words[2], &ditherNoiseStrength, 4);
        write(frParams.get(), words, sizeof(words));
    }

    // TMEM into slot 0 of the TMEM set, and each tile decoded by the decode program into its own
    // slot of the texture set.
    void uploadTextures(const std::array<uint8_t, 4096> &tmem, const std::vector<rdpmodel::Tile> &tiles, uint32_t tlut) {
        RenderTextureDesc tmemDesc;
        tmemDesc.dimension = RenderTextureDimension::TEXTURE_1D;
        // TMEM becomes a row of 4096 unsigned bytes, one texel each, so that a texel index is a
        // TMEM byte address.
        tmemDesc.width = 4096;
        tmemDesc.height = 1;
        tmemDesc.format = RenderFormat::R8_UINT;
        tmemTexture = device->createTexture(tmemDesc);
        // This buffer and the descriptor sets collected below are used by commands that run only
        // at submitAndWait, so both have to live until then.
        std::unique_ptr<RenderBuffer> upload = buffer(4096, RenderHeapType::UPLOAD, RenderBufferFlag::NONE, tmem.data(), tmem.size());
        decodedTextures.clear();
        std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeSets;
        commandList->begin();
        const RenderTextureBarrier toCopy = {tmemTexture.get(), RenderTextureLayout::COPY_DEST};
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(tmemTexture.get()),
                                       RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8_UINT, 4096, 1, 1, 4096));
        const RenderTextureBarrier toRead = {tmemTexture.get(), RenderTextureLayout::SHADER_READ};
        // Both stages are named because TMEM has two readers: the decode dispatches that follow
        // and the raster programs that sample it directly later.
        commandList->barriers(RenderBarrierStage::COMPUTE | RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        for (size_t i = 0; i < tiles.size(); i++) {
            const rdpmodel::Tile &tile = tiles[i];
            // A tile without a mask has no size of its own, so it is decoded at 8 texels. prepare
            // uses the same fallback for the size it reports to the programs, and the two must
            // agree or the texture would be addressed with the wrong dimensions.
            const uint32_t width = tile.maskS != 0 ? tile.maskS : 8, height = tile.maskT != 0 ? tile.maskT : 8;
            RenderTextureDesc desc;
            desc.dimension = RenderTextureDimension::TEXTURE_2D;
            desc.width = width;
            desc.height = height;
            desc.format = RenderFormat::R8G8B8A8_UNORM;
            desc.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
            decodedTextures.push_back(device->createTexture(desc));
            auto set = std::make_unique<TextureDecodeDescriptorSet>(device);
            set->get()->setTexture(set->TMEM, tmemTexture.get(), RenderTextureLayout::SHADER_READ);
            set->get()->setTexture(set->RGBA32, decodedTextures.back().get(), RenderTextureLayout::GENERAL);
            const RenderTextureBarrier toWrite = {decodedTextures.back().get(), RenderTextureLayout::GENERAL};
            commandList->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toWrite, 1);
            // The tlut value is the pair of bits 0xC000 of the high other mode word, still in
            // place and not shifted down: 0 for none, 0x8000 or 0xC000 for the two palette
            // formats.
            const TextureDecodeCB constants = {{width, height}, tile.fmt, tile.siz, tile.address, tile.stride, tlut, tile.palette};
            commandList->setPipeline(library->textureDecodePipeline.get());
            commandList->setComputePipelineLayout(library->textureDecodeLayout.get());
            commandList->setComputeDescriptorSet(set->get(), 0);
            commandList->setComputePushConstants(0, &constants);
            // The group counts round up to cover the texture in blocks of 8: widths of 4 and 8
            // take one group, and 16 takes two.
            commandList->dispatch((width + 7) / 8, (height + 7) / 8, 1);
            const RenderTextureBarrier toSample = {decodedTextures.back().get(), RenderTextureLayout::SHADER_READ};
            commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toSample, 1);
            decodeSets.push_back(std::move(set));
        }
        submitAndWait();
        for (uint32_t slot = 0; slot < MaxSlots; slot++) {
            // Slot i holds tile i, which is the index prepare writes into the tile's record. Slots
            // past the last tile repeat the first texture so that they hold an image too. Without
            // tiles no texture is set here, and prepare leaves the texture flags off.
            const RenderTexture *decoded = slot < decodedTextures.size() ? decodedTextures[slot].get() : (decodedTextures.empty() ? nullptr : decodedTextures[0].get());
            if (decoded != nullptr) textureSet->get()->setTexture(textureSet->textures + slot, decoded, RenderTextureLayout::SHADER_READ);
            tmemSet->get()->setTexture(tmemSet->textures + slot, tmemTexture.get(), RenderTextureLayout::SHADER_READ);
        }
    }

    // The draw's records and vertices.
    void prepare(const Row &row) {
        const rdpmodel::Draw &d = row.draw;
        interop::RDPParams rdp = {};
        // Turns the model's 0 to 255 integers into fractions, so that a prim red of 230 becomes
        // about 0.902.
        auto toFloat = [](const rdpmodel::Color &c) { return interop::float4{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; };
        rdp.primColor = toFloat(d.params.prim);
        rdp.envColor = toFloat(d.params.env);
        rdp.fogColor = toFloat(d.params.fog);
        rdp.blendColor = toFloat(d.params.blend);
        // The fraction is a byte and is scaled, while the minimum is already held as a fraction
        // and passes through unchanged.
        rdp.primLOD = {d.params.primLODFrac / 255.0f, d.params.primLODMin};
        rdp.primDepth = {d.params.primDepth, 0.0f};
        rdp.keyCenter = {d.params.keyCenter.r / 255.0f, d.params.keyCenter.g / 255.0f, d.params.keyCenter.b / 255.0f};
        rdp.keyScale = {d.params.keyScale.r / 255.0f, d.params.keyScale.g / 255.0f, d.params.keyScale.b / 255.0f};
        // K4 and K5 stay as plain integers, unlike the colours. The other conversion constants
        // remain zero, as the rows do not use them.
        rdp.convertK[4] = d.params.k4;
        rdp.convertK[5] = d.params.k5;
        write(rdpParams.get(), &rdp, sizeof(rdp));

        uint32_t tileWords[MaxTiles][16] = {};
        uint8_t gpuTileBytes[52 * MaxTiles] = {};
        for (size_t i = 0; i < d.tiles.size() && i < MaxTiles; i++) {
            const rdpmodel::Tile &t = d.tiles[i];
            uint32_t *w = tileWords[i];
            w[0] = t.fmt, w[1] = t.siz, w[2] = t.stride, w[3] = t.address, w[4] = t.palette, w[5] = t.maskS, w[6] = t.maskT;
            // From here the shifts and bounds are floats inside an array of integer words, so
            // their bits are copied. The shift is a multiplier, 1.0 for none, not the RDP's shift
            // number.
            std::memcpy(&w[7], &t.shiftS, 4);
            std::memcpy(&w[8], &t.shiftT, 4);
            std::memcpy(&w[9], &t.uls, 4);
            std::memcpy(&w[10], &t.ult, 4);
            std::memcpy(&w[11], &t.lrs, 4);
            std::memcpy(&w[12], &t.lrt, 4);
            w[13] = t.cms, w[14] = t.cmt, w[15] = 0;
            const uint32_t slot = uint32_t(i);
            // The record is first filled as 13 floats and then patched, so the order matters. Its
            // ninth value, at byte 32, is replaced by the texture slot as an integer, and the
            // seventh and eighth, at byte 24, by words of all ones. The values at positions 10 and
            // 11 are the texture's size.
            const float gpu[13] = {1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0, 0, float(t.maskS ? t.maskS : 8), float(t.maskT ? t.maskT : 8), 1.0f, 0};
            std::memcpy(gpuTileBytes + 52 * i, gpu, 52);
            std::memcpy(gpuTileBytes + 52 * i + 32, &slot, 4);
            const uint32_t ones[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
            std::memcpy(gpuTileBytes + 52 * i + 24, ones, 8);
        }
        write(rdpTiles.get(), tileWords, sizeof(tileWords));
        write(gpuTiles.get(), gpuTileBytes, sizeof(gpuTileBytes));
        // A single draw uses record 0 of each buffer. The fourth word is the tile count and the
        // fifth is the highlight, zero when there is none.
        const uint32_t indices[5] = {0, 0, 0, uint32_t(d.tiles.size()), row.highlight};
        write(renderIndices.get(), indices, sizeof(indices));
        uint32_t flags = d.words.flags | (row.decoded ? 0u : FlagRawTMEM);
        if (!d.tiles.empty()) flags |= FlagTexture0 | FlagTexture1;
        // The specialized pipeline is built from this description, while the uber pipeline reads
        // the same five words from the buffer written below. Taking one from the other guarantees
        // that both programs are asked for the same state.
        description = {d.words.ccL, d.words.ccH, d.words.omL, d.words.omH, flags};
        const interop::RenderParams params = {description.ccL, description.ccH, description.omL, description.omH, description.flags};
        write(dynamicParams.get(), &params, sizeof(params));

        // Two triangles over the quad; attributes at the corners from the affine model.
        const rdpmodel::Quad &q = d.quad;
        auto corner = [&](float x, float y) {
            Vertex v = {};
            const float dx = x - float(q.x0), dy = y - float(q.y0);
            v.position[0] = x, v.position[1] = y, v.position[2] = q.z, v.position[3] = 1.0f;
            // The attributes are given at the quad's first corner and extended along both axes.
            // With s = 0.5 and one texel per pixel the left edge gets 0.5 and the right edge, 24
            // pixels on, 24.5. Values may leave their range, since nothing is clamped here.
            v.texcoord[0] = q.s + q.dsdx * dx + q.dsdy * dy;
            v.texcoord[1] = q.t + q.dtdx * dx + q.dtdy * dy;
            for (int c = 0; c < 4; c++) v.color[c] = (q.shade[c] + q.shadeDx[c] * dx + q.shadeDy[c] * dy) / 255.0f;
            return v;
        };
        const float x0 = float(q.x0), y0 = float(q.y0), x1 = float(q.x1), y1 = float(q.y1);
        // The triangles share the diagonal from the upper right to the lower left corner. Since
        // the attributes are affine over the quad, both interpolate the same values and no seam
        // should show along it.
        Vertex vertices[6] = {corner(x0, y0), corner(x1, y0), corner(x0, y1), corner(x1, y0), corner(x1, y1), corner(x0, y1)};
        // A rectangle comes as the renderer draws it: corners in clip space (y up) over a
        // viewport that is the rectangle.
        rectangle = (flags & 1u) != 0;
        quadRect = {x0, y0, x1 - x0, y1 - y0};
        if (rectangle) {
            for (Vertex &v : vertices) {
                // Maps the left and right edges to -1 and 1, and the line after maps the upper and
                // lower edges to 1 and -1. draw must then set the rectangle as its viewport, for
                // which quadRect was kept. Positions of other quads stay in native pixels.
                v.position[0] = (v.position[0] - x0) / (x1 - x0) * 2.0f - 1.0f;
                v.position[1] = 1.0f - (v.position[1] - y0) / (y1 - y0) * 2.0f;
            }
        }
        float positions[6][4], texcoords[6][2], colors[6][4];
        for (int i = 0; i < 6; i++) {
            std::memcpy(positions[i], vertices[i].position, sizeof(positions[i]));
            std::memcpy(texcoords[i], vertices[i].texcoord, sizeof(texcoords[i]));
            std::memcpy(colors[i], vertices[i].color, sizeof(colors[i]));
        }
        // Assigning new buffers frees those of the previous row, which relies on draw having
        // waited for the GPU.
        vertexBuffers[0] = buffer(sizeof(positions), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, positions, sizeof(positions));
        vertexBuffers[1] = buffer(sizeof(texcoords), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, texcoords, sizeof(texcoords));
        vertexBuffers[2] = buffer(sizeof(colors), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, colors, sizeof(colors));
    }

    // Draws the prepared quad with each pipeline in turn into a cleared target; returns RGBA8.
    std::vector<rdpmodel::Color> draw(const std::vector<const RenderPipeline *> &pipelines, uint32_t sampleCount, const rdpmodel::Color &clear,
                                      uint32_t scale = 1, bool hdr = false) {
        const uint32_t side = Size * scale;
        const RenderFormat format = hdr ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
        const uint32_t pixelBytes = hdr ? 8 : 4;
        // The size remains the native one and the scale is passed beside it, so the vertices
        // prepared once serve each scale.
        const float fbParams[5] = {float(Size), float(Size), float(scale), float(scale), 0.0f};
        write(fbParamsBuffer.get(), fbParams, sizeof(fbParams));
        auto [color, depth, resolved, framebuffer] = drawTargets(side, format, sampleCount);
        std::unique_ptr<RenderBuffer> readback = buffer(side * side * pixelBytes, RenderHeapType::READBACK, RenderBufferFlag::NONE);

        commandList->begin();
        const RenderTextureBarrier toTargets[] = {{color.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTargets, 2);
        commandList->setFramebuffer(framebuffer.get());
        commandList->clearColor(0, RenderColor{clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f});
        // The target's own depth starts at the far value whatever the row says. Decal rows are
        // tested against the background depth image instead.
        commandList->clearDepth(true, 1.0f);
        // The specialized programs are created with this same layout, so the sets and constants
        // bound here stay in force when the pipeline changes. The four-sample uber pipeline is
        // drawn through it as well and needs a compatible one.
        commandList->setGraphicsPipelineLayout(uber1->pipelineLayout.get());
        commandList->setGraphicsDescriptorSet(commonSet->get(), 0);
        commandList->setGraphicsDescriptorSet(textureSet->get(), 1);
        commandList->setGraphicsDescriptorSet(tmemSet->get(), 2);
        commandList->setGraphicsDescriptorSet((sampleCount > 1 ? framebufferSetMS : framebufferSet)->get(), 3);
        // Triangles move half a target pixel right and down, as the renderer draws them, so that
        // pixel centres sample the attributes at the pixels' upper-left corners.
        const RasterParams constants = {0, {1.0f / float(side), -1.0f / float(side)}};
        // Clip space spans two units across the target, so 1/side is half a pixel: 1/32 at scale 1
        // and 1/64 at scale 2. The vertical part is negative because y points up there.
        commandList->setGraphicsPushConstants(0, &constants);
        RenderVertexBufferView views[3];
        for (int i = 0; i < 3; i++) {
            views[i].buffer = {vertexBuffers[i].get(), 0};
            // The second stream holds two floats per vertex, the other two hold four, and there
            // are six vertices in each.
            views[i].size = i == 1 ? 6 * 8 : 6 * 16;
        }
        commandList->setVertexBuffers(0, views, 3, RasterVertexInput::slots);
        RenderViewport viewport;
        viewport.width = float(side);
        viewport.height = float(side);
        // A rectangle's vertices fill clip space, so the viewport places it. The rectangle from
        // (4, 4) with a side of 24 gets a viewport at (8, 8) with a side of 48 at scale 2. The
        // scissor still covers the whole target.
        if (rectangle) {
            viewport.x = quadRect[0] * float(scale);
            viewport.y = quadRect[1] * float(scale);
            viewport.width = quadRect[2] * float(scale);
            viewport.height = quadRect[3] * float(scale);
        }
        commandList->setViewports(&viewport, 1);
        const RenderRect scissor = {0, 0, int32_t(side), int32_t(side)};
        commandList->setScissors(&scissor, 1);
        // The pipelines draw the same quad on top of one another in the order given, without a
        // clear between them. The noise passes depend on this, as they change what the first
        // pipeline left.
        for (const RenderPipeline *pipeline : pipelines) {
            commandList->setPipeline(pipeline);
            commandList->drawInstanced(6, 1, 0, 0);
        }
        RenderTexture *source = color.get();
        // Only a multisampled target comes with a resolve image. The samples are averaged into it
        // first, because the copy to the buffer needs a single-sampled source.
        if (resolved != nullptr) {
            const RenderTextureBarrier toResolve[] = {{color.get(), RenderTextureLayout::RESOLVE_SOURCE}, {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
            commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
            commandList->resolveTexture(resolved.get(), color.get());
            source = resolved.get();
        }
        const RenderTextureBarrier toCopy = {source, RenderTextureLayout::COPY_SOURCE};
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, side, side, 1, side),
                                       RenderTextureCopyLocation::Subresource(source));
        // Makes the copied bytes visible to the host. Without it the mapping below could read
        // memory that the copy has not reached, even after the fence.
        const RenderBufferBarrier toHost = {readback.get(), RenderBufferAccess::READ};
        commandList->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
        submitAndWait();
        std::vector<uint8_t> bytes(side * side * pixelBytes);
        std::memcpy(bytes.data(), readback->map(), bytes.size());
        readback->unmap();
        std::vector<rdpmodel::Color> pixels(side * side);
        for (size_t i = 0; i < pixels.size(); i++) {
            // The 16-bit channels are kept at their full range of 0 to 65535 and not brought down
            // to bytes, so that a test can see the low half of each value.
            if (hdr) {
                uint16_t c[4];
                std::memcpy(c, bytes.data() + i * 8, 8);
                pixels[i] = {c[0], c[1], c[2], c[3]};
            } else {
                pixels[i] = {bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3]};
            }
        }
        return pixels;
    }

    const RenderPipeline *uberPipeline(uint32_t sampleCount) const { return (sampleCount > 1 ? uber4 : uber1)->getPipeline(false, false, false); }

    // The model's image of a row.
    static rdpmodel::Image model(const Row &row, const std::array<uint8_t, 4096> &tmem) {
        // The scene takes the row's draw, clear colour and depth, but neither the decoded switch
        // nor the highlight. A decoded row and a raw one are therefore held to the same image.
        rdpmodel::Scene scene;
        scene.width = Size;
        scene.height = Size;
        scene.tmem = tmem;
        scene.clear = row.clear;
        scene.clearDepth = row.depth;
        scene.draws.push_back(row.draw);
        return rdpmodel::render(scene);
    }

    // Compares a drawn image with the model's; returns the number of differing pixels.
    static int compare(const std::vector<rdpmodel::Color> &drawn, const rdpmodel::Image &expected, const Row &row) {
        int failures = 0;
        for (uint32_t y = 0; y < Size; y++) {
            for (uint32_t x = 0; x < Size; x++) {
                const rdpmodel::Color a = drawn[y * Size + x], e = expected.at(int(x), int(y));
                // The largest difference of the three colour channels decides. With a tolerance of
                // 8, a drawn 100 against a model 107 passes and against 109 does not. Alpha has no
                // tolerance at all: it is either compared for equality or skipped.
                const int d = std::max({std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b)});
                const bool alphaOk = !row.compareAlpha || a.a == e.a;
                if (d > row.tolerance || !alphaOk) {
                    // The first three differing pixels are reported and the rest are only counted,
                    // which keeps the log short when a whole quad is wrong. The reported ones
                    // already fail the test, so callers may ignore the result.
                    if (failures++ < 3) {
                        ADD_FAILURE() << row.name << " at " << x << "," << y << ": drawn " << a.r << "," << a.g << "," << a.b << "," << a.a << " model " << e.r
                                      << "," << e.g << "," << e.b << "," << e.a;
                    }
                }
            }
        }
        return failures;
    }

    // Draws every row through the uber pipeline against the model, and through the specialized
    // pipeline, which must draw the identical image; at 4 samples the two programs must agree.
    void checkRows(const std::vector<Row> &rows, const std::array<uint8_t, 4096> &tmem, bool withFourSamples) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            // Must come before prepare and draw, because it replaces the textures bound for the
            // previous row. The masked bits are the palette mode within the high other mode word.
            uploadTextures(tmem, row.draw.tiles, row.draw.words.omH & 0xC000u);
            prepare(row);
            const std::vector<rdpmodel::Color> throughUber = draw({uberPipeline(1)}, 1, row.clear);
            compare(throughUber, model(row, tmem), row);
            for (uint32_t sampleCount : {1u, 4u}) {
                if (sampleCount == 4 && !withFourSamples) continue;
                // Built from the description that prepare just stored, for the row's state and
                // this sample count, and drawn over the same buffers as the uber pipeline.
                RasterShader specialized(device, description, uber1->pipelineLayout.get(), RenderShaderFormat::SPIRV, samples(sampleCount), optimizerCache);
                // A fatal assertion leaves only this function, so the remaining rows are skipped
                // while the calling test carries on after checkRows.
                ASSERT_TRUE(specialized.usable());
                const std::vector<rdpmodel::Color> throughSpecialized = draw({specialized.pipeline.get()}, sampleCount, row.clear);
                // At one sample the image already compared with the model serves again. At four
                // samples the model is not consulted, and the uber pipeline's own image is the
                // reference.
                const std::vector<rdpmodel::Color> reference = sampleCount == 1 ? throughUber : draw({uberPipeline(4)}, 4, row.clear);
                // Rows with a tolerance get none here. The tolerance allows for the difference
                // between the GPU and the model, while both programs run on the same GPU with the
                // same inputs.
                EXPECT_TRUE(throughSpecialized == reference) << row.name << " at " << sampleCount << " samples";
            }
        }
    }

    // Members are destroyed in the reverse of this order, so the queue, declared first, goes last,
    // after the lists, sets, textures and buffers that were used with it.
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> commandList;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<FramebufferRendererDescriptorCommonSet> commonSet;
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> textureSet;
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> tmemSet;
    std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> framebufferSet, framebufferSetMS;
    std::unique_ptr<RenderTexture> backgroundColor[2], backgroundDepth[2];
    std::unique_ptr<RenderBuffer> frParams, rdpParams, rdpTiles, gpuTiles, renderIndices, dynamicParams, fbParamsBuffer;
    std::unique_ptr<RenderTexture> tmemTexture;
    std::vector<std::unique_ptr<RenderTexture>> decodedTextures;
    std::unique_ptr<RenderBuffer> vertexBuffers[3];
    // Written by prepare and read when a specialized shader is built. It belongs to the row
    // prepared last.
    ShaderDescription description;
    // The prepared quad is a rectangle; its native x, y, width and height.
    bool rectangle = false;
    std::array<float, 4> quadRect = {};
};

Row combinerRow(const std::string &name, const Cycle &cycle, bool smooth, bool textured) {
    Row row;
    row.name = name + (smooth ? " smooth" : " flat");
    row.draw = baseDraw();
    setCombiner(row.draw.words, cycle);
    if (smooth) {
        smoothShade(row.draw);
        // Interpolation on the GPU may round a shade value to the neighbouring step, which a flat
        // shade cannot do.
        row.tolerance = 1;
    } else {
        row.draw.words.flags &= ~FlagSmooth;
    }
    if (textured) {
        row.draw.tiles.push_back(tile8x8(0, 2));
        // Starting at half a texel and moving one texel per pixel puts each sample in the middle
        // of a texel, 0.5 to 23.5 over the quad, where a small rounding error cannot select a
        // neighbour.
        row.draw.quad.s = 0.5f, row.draw.quad.t = 0.5f, row.draw.quad.dsdx = 1.0f, row.draw.quad.dtdy = 1.0f;
    }
    return row;
}

} // namespace

TEST_F(RasterShadingGpuTest, CombinerRowsMatchTheModel) {
    // With zero in a, b and c the product vanishes and d passes through, so this row and the next
    // three show one input each, without any combiner arithmetic.
    const Cycle shade = {ZeroAB, ZeroAB, ZeroC, Shade, ZeroAlpha, ZeroAlpha, ZeroAlpha, Shade};
    const Cycle prim = {ZeroAB, ZeroAB, ZeroC, Prim, ZeroAlpha, ZeroAlpha, ZeroAlpha, Prim};
    const Cycle env = {ZeroAB, ZeroAB, ZeroC, Env, ZeroAlpha, ZeroAlpha, ZeroAlpha, Env};
    const Cycle texel0 = {ZeroAB, ZeroAB, ZeroC, Texel0, ZeroAlpha, ZeroAlpha, ZeroAlpha, Texel0};
    const Cycle texel0Shade = {Texel0, ZeroAB, Shade, ZeroD, Texel0, ZeroAlpha, Shade, ZeroAlpha};
    // An interpolation by the texel: a texel channel of 0 leaves env and a full one gives prim.
    const Cycle primEnvLerp = {Prim, Env, Texel0, Env, Prim, Env, Texel0, Env};
    const Cycle k4k5 = {Prim, K4, K5, ZeroD, ZeroAlpha, ZeroAlpha, ZeroAlpha, One};
    // The number 6 is used three ways in this cycle: as the key centre in slot b, the key scale in
    // slot c and the constant one in the alpha's d. It shows that each slot is decoded by its own
    // table.
    const Cycle key = {Prim, KeyCenter, KeyScale, Env, ZeroAlpha, ZeroAlpha, ZeroAlpha, One};
    std::vector<Row> rows;
    for (bool smooth : {false, true}) {
        rows.push_back(combinerRow("shade", shade, smooth, false));
        rows.push_back(combinerRow("prim", prim, smooth, false));
        rows.push_back(combinerRow("env", env, smooth, false));
        rows.push_back(combinerRow("texel0", texel0, smooth, true));
        rows.push_back(combinerRow("texel0 * shade", texel0Shade, smooth, true));
        rows.push_back(combinerRow("(prim - env) * texel0 + env", primEnvLerp, smooth, true));
        rows.push_back(combinerRow("k4 k5", k4k5, smooth, false));
        rows.push_back(combinerRow("key", key, smooth, false));
        Row twoCycle = combinerRow("two cycles", texel0Shade, smooth, true);
        // The second cycle multiplies the colour of the first by prim, so the row fails if the
        // first result is not carried over or if the two halves of the combiner words are
        // exchanged.
        setCombiner(twoCycle.draw.words, texel0Shade, {Combined, ZeroAB, Prim, ZeroD, CombinedAlpha, ZeroAlpha, Prim, ZeroAlpha});
        twoCycle.draw.words.omH |= OmHTwoCycle;
        rows.push_back(twoCycle);
    }
    checkRows(rows, testTMEM(), true);
}

TEST_F(RasterShadingGpuTest, LevelOfDetailBlendsTwoTiles) {
    // Three tiles of solid colours; (TEXEL1 - TEXEL0) × LOD fraction + TEXEL0.
    std::array<uint8_t, 4096> tmem = {};
    // Red, green and blue as 16-bit texels of five bits per colour and one bit of alpha, all
    // opaque. As each tile has its own channel, the proportions in a blended pixel tell which two
    // tiles were mixed and by how much.
    const uint16_t colours[3] = {0xF801, 0x07C1, 0x003F};
    std::vector<rdpmodel::Tile> tiles;
    for (uint32_t i = 0; i < 3; i++) {
        rdpmodel::Tile tile = tile8x8(0, 2);
        tile.address = i * 128;
        // An 8 × 8 tile of 16-bit texels takes 128 bytes, which is also the spacing of the three
        // addresses. TMEM holds the high byte of each texel first.
        for (uint32_t b = 0; b < 128; b += 2) tmem[tile.address + b] = uint8_t(colours[i] >> 8), tmem[tile.address + b + 1] = uint8_t(colours[i]);
        tiles.push_back(tile);
    }
    std::vector<Row> rows;
    for (float step : {0.0f, 1.0f, 1.5f, 2.0f}) {
        // The 0 in the alpha's c slot names the same LOD fraction that 13 names in the colour's,
        // so colour and alpha are blended alike.
        Row row = combinerRow("lod step " + std::to_string(step), {Texel1, Texel0, LODFraction, Texel0, Texel1, Texel0, 0, Texel0}, false, true);
        row.draw.tiles = tiles;
        row.draw.words.omH |= OmHTextureLOD;
        // The steps are texels per pixel: a constant coordinate, one to one, a value between two
        // levels and two to one, where the next tile takes over.
        row.draw.quad.dsdx = step;
        row.draw.quad.dtdy = step;
        rows.push_back(row);
    }
    checkRows(rows, tmem, false);
}

TEST_F(RasterShadingGpuTest, TexturesDecodedAndRawAgreeWithTheModel) {
    struct Format {
        const char *name;
        uint32_t fmt, siz, tlut, palette;
    };
    const Format formats[] = {
        {"RGBA16", 0, 2, 0, 0}, {"RGBA32", 0, 3, 0, 0}, {"IA4", 3, 0, 0, 0}, {"IA8", 3, 1, 0, 0},           {"IA16", 3, 2, 0, 0},
        {"I4", 4, 0, 0, 0},     {"I8", 4, 1, 0, 0},     {"CI4 RGBA16", 2, 0, 0x8000, 5}, {"CI4 IA16", 2, 0, 0xC000, 2},
        {"CI8 RGBA16", 2, 1, 0x8000, 0}, {"CI8 IA16", 2, 1, 0xC000, 0},
        // Formats 5-7 name no format: both paths read them as intensity, at every size.
        {"format 5 at 4 bits", 5, 0, 0, 0}, {"format 6 at 8 bits", 6, 1, 0, 0}, {"format 7 at 16 bits", 7, 2, 0, 0},
        {"format 5 at 32 bits", 5, 3, 0, 0},
    };
    const Cycle texel0 = {ZeroAB, ZeroAB, ZeroC, Texel0, ZeroAlpha, ZeroAlpha, ZeroAlpha, Texel0};
    const std::array<uint8_t, 4096> tmem = testTMEM();
    for (const Format &format : formats) {
        std::vector<Row> rows;
        for (bool decoded : {false, true}) {
            Row row = combinerRow(std::string(format.name) + (decoded ? " decoded" : " raw"), texel0, false, true);
            // Replaces the 16-bit tile that combinerRow added, while keeping its coordinates. The
            // decoded and the raw row then differ only in the switch, and since both must match
            // one model image without tolerance, they must match each other.
            row.draw.tiles[0] = tile8x8(format.fmt, format.siz);
            row.draw.tiles[0].palette = format.palette;
            row.draw.words.omH |= format.tlut;
            row.decoded = decoded;
            rows.push_back(row);
        }
        checkRows(rows, tmem, false);
    }
}

TEST_F(RasterShadingGpuTest, TileAddressingAtTheEdges) {
    struct Case {
        const char *name;
        uint32_t cms, cmt;
        float shift;
        uint32_t address;
        bool bilinear;
        // Cases that list only the first six values take these bounds and the mask of 8. The last
        // two cases give their own, with a mask of 0 for none.
        float ul = 0.0f, lr = 20.0f; // 10.2 bounds
        uint32_t mask = 8;
    };
    const Case cases[] = {
        {"wrap", 0, 0, 1.0f, 0, false},          {"mirror", 1, 1, 1.0f, 0, false},      {"clamp", 2, 2, 1.0f, 0, false},
        {"mirror s clamp t", 1, 2, 1.0f, 0, false}, {"shift 1 halves", 0, 0, 0.5f, 0, false}, {"shift 15 doubles", 0, 0, 2.0f, 0, false},
        {"overflowing tile wraps", 0, 0, 1.0f, 4064, false}, {"three-point", 0, 0, 1.0f, 0, true},
        // Degenerate tiles read inside TMEM: inverted clamp bounds, no mask without clamping.
        {"inverted bounds", 2, 2, 1.0f, 0, true, 20.0f, 0.0f, 0}, {"no mask, no clamp", 0, 0, 1.0f, 4000, true, 0.0f, 20.0f, 0},
    };
    const Cycle texel0 = {ZeroAB, ZeroAB, ZeroC, Texel0, ZeroAlpha, ZeroAlpha, ZeroAlpha, Texel0};
    std::vector<Row> rows;
    for (const Case &c : cases) {
        Row row = combinerRow(c.name, texel0, false, true);
        rdpmodel::Tile &tile = row.draw.tiles[0];
        // The overflowing case starts at 4064, and its tile of 128 bytes would end at 4192. The
        // last 96 bytes are therefore expected from the start of TMEM.
        tile.cms = c.cms, tile.cmt = c.cmt, tile.shiftS = tile.shiftT = c.shift, tile.address = c.address;
        tile.uls = tile.ult = c.ul;
        tile.lrs = tile.lrt = c.lr; // clamps after texel 5
        tile.maskS = tile.maskT = c.mask;
        // Texture coordinates from -6 to 18 texels: both edges of the tile are crossed.
        row.draw.quad.s = -5.75f, row.draw.quad.t = -5.75f;
        if (c.bilinear) {
            // Without FlagLinear this filter bit gives the console's three-point filter. The step
            // of 0.75 texel makes the position within a texel change from pixel to pixel, so that
            // different weights are tried and not a single one.
            row.draw.words.omH |= OmHBilinearFilter;
            row.draw.quad.dsdx = row.draw.quad.dtdy = 0.75f;
        }
        rows.push_back(row);
    }
    checkRows(rows, testTMEM(), false);
}

TEST_F(RasterShadingGpuTest, NativeSamplerMatchesManualAddressing) {
    const Cycle texel0 = {ZeroAB, ZeroAB, ZeroC, Texel0, ZeroAlpha, ZeroAlpha, ZeroAlpha, Texel0};
    const std::array<uint8_t, 4096> tmem = testTMEM();
    // Wrap-wrap and mirror-mirror samplers (indices 1 and 5) on a masked tile, point sampled.
    for (uint32_t mode : {0u, 1u}) {
        Row row = combinerRow(mode == 0 ? "native wrap" : "native mirror", texel0, false, true);
        row.draw.tiles[0].cms = row.draw.tiles[0].cmt = mode;
        // The 24 samples run from -7.5 to 15.5, three widths of the 8-texel tile, one of them at
        // negative coordinates. They lie at texel centres, where the hardware sampler and the
        // program must pick the same texel.
        row.draw.quad.s = row.draw.quad.t = -7.5f;
        row.decoded = true;
        uploadTextures(tmem, row.draw.tiles, 0);
        prepare(row);
        const std::vector<rdpmodel::Color> manual = draw({uberPipeline(1)}, 1, row.clear);
        row.draw.words.flags |= nativeSamplerFlags(mode == 0 ? 1 : 5);
        // The flags reach the GPU only through prepare, so it runs a second time after the sampler
        // index is added. The textures are unchanged and stay bound.
        prepare(row);
        const std::vector<rdpmodel::Color> native = draw({uberPipeline(1)}, 1, row.clear);
        EXPECT_TRUE(manual == native) << row.name;
        compare(native, model(row, tmem), row);
    }
}

TEST_F(RasterShadingGpuTest, BlenderRows) {
    const Cycle prim = {ZeroAB, ZeroAB, ZeroC, Prim, ZeroAlpha, ZeroAlpha, ZeroAlpha, Shade};
    auto blendRow = [&](const std::string &name, uint32_t omL, bool twoCycle) {
        Row row = combinerRow(name, prim, false, false);
        row.draw.words.omL = omL;
        if (twoCycle) row.draw.words.omH |= OmHTwoCycle;
        // The blend factor in rows that select the shade alpha. For the forced blend over the
        // target, red becomes 230 × 96/255 + 64 × 159/255, about 126, clearly apart from both the
        // prim colour and the clear colour.
        row.draw.quad.shade[3] = 96.0f;
        return row;
    };
    constexpr uint32_t Force = 1u << 14;
    // Packs the inputs of the blend P × A + M × B into two-bit fields. The second cycle's fields
    // sit two bits below those of the first. The fog row below, (3, 2, 0, 0) then (0, 3, 0, 2),
    // gives 0xCB020000: its second cycle weighs P by zero and M by one.
    auto cycle0 = [](uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 30) | (a << 26) | (m << 22) | (b << 18); };
    auto cycle1 = [](uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 28) | (a << 24) | (m << 20) | (b << 16); };
    std::vector<Row> rows;
    rows.push_back(blendRow("pass-through", 0, false));
    // Fog in the first cycle (P fog, A shade alpha, M combined, B 1 - A), passed by the second.
    rows.push_back(blendRow("fog", cycle0(3, 2, 0, 0) | cycle1(0, 3, 0, 2), true));
    rows.push_back(blendRow("blend colour", cycle0(2, 0, 0, 0), false));
    Row force = blendRow("force blend over the target", cycle0(0, 2, 1, 0) | Force, false);
    force.tolerance = 8;
    force.compareAlpha = false;
    rows.push_back(force);
    // Memory mixed in the first of two cycles and passed on by the second, which is not forced.
    Row firstCycle = blendRow("memory mixed in the first cycle, passed by the second", cycle0(2, 2, 1, 0) | cycle1(0, 0, 0, 0), true);
    firstCycle.tolerance = 8;
    firstCycle.compareAlpha = false;
    rows.push_back(firstCycle);
    // Two-cycle blends with memory in both cycles: approximation 1 (P combined, L & 0x3FFF0000 =
    // 0x00500000) and 2 (P fog in the first cycle).
    Row approx1 = blendRow("two-cycle memory blend, approximation 1", cycle0(0, 0, 1, 0) | cycle1(0, 0, 1, 0) | Force, true);
    // Bits 5 and 6 of the flags hold the number of the approximation, 1 here and 2 in the next
    // row.
    approx1.draw.words.flags |= 1u << 5;
    // Two blends with memory, each allowed a difference of 8.
    approx1.tolerance = 16;
    approx1.compareAlpha = false;
    rows.push_back(approx1);
    Row approx2 = blendRow("two-cycle memory blend, approximation 2", cycle0(3, 2, 1, 0) | cycle1(0, 2, 1, 0) | Force, true);
    approx2.draw.words.flags |= 2u << 5;
    approx2.tolerance = 16;
    approx2.compareAlpha = false;
    rows.push_back(approx2);
    // Memory weighted by a zero input (B zero under M, A zero under P) adds at most 1/32 of the
    // target: the specialized pipelines of these modes do not blend, and the uber pipeline, which
    // always does, must draw the same.
    const std::pair<const char *, uint32_t> zeroWeights[] = {
        {"memory under a zero B", cycle0(0, 2, 1, 3) | Force},
        {"memory under a zero A and a zero B", cycle0(1, 3, 1, 3) | Force},
        {"memory under a zero A, a colour under a zero B", cycle0(1, 3, 2, 3) | Force},
    };
    for (const auto &[name, omL] : zeroWeights) {
        Row row = blendRow(name, omL, false);
        // The alpha is still compared in these rows: the mode does not truly blend, so the target
        // must receive the program's alpha unchanged.
        row.tolerance = 8;
        rows.push_back(row);
    }
    Row zeroFirst = blendRow("memory under a zero B in the first cycle, passed by the second", cycle0(0, 2, 1, 3) | cycle1(0, 0, 0, 0), true);
    zeroFirst.tolerance = 8;
    rows.push_back(zeroFirst);
    checkRows(rows, testTMEM(), true);
}

TEST_F(RasterShadingGpuTest, AlphaCompareCoverageAndCopyMode) {
    const Cycle shadeAlpha = {ZeroAB, ZeroAB, ZeroC, Prim, ZeroAlpha, ZeroAlpha, ZeroAlpha, Shade};
    std::vector<Row> rows;
    // One step either side of the blend colour's alpha of 0x80 from baseDraw, which pins down both
    // the threshold and the direction of the comparison.
    for (int alpha : {0x7F, 0x80}) {
        Row row = combinerRow("alpha compare " + std::to_string(alpha), shadeAlpha, false, false);
        row.draw.words.omL = 1u;
        row.draw.quad.shade[3] = float(alpha);
        rows.push_back(row);
    }
    Row coverage = combinerRow("alpha from coverage", shadeAlpha, false, false);
    coverage.draw.words.omL = 1u << 13;
    // An alpha this low would stand out in the image if it were written instead of the one made
    // from coverage.
    coverage.draw.quad.shade[3] = 10.0f;
    rows.push_back(coverage);
    // Coverage times alpha, anti-aliased: a pixel whose alpha leaves it no eighth of coverage (alpha
    // below 32) is not written; without anti-aliasing it is.
    constexpr uint32_t AntiAliased = 1u << 3, TimesAlpha = 1u << 12, AlphaFromCoverage = 1u << 13;
    // The covered pixel has eight eighths, which are multiplied by alpha / 256 and cut to a whole
    // number: alpha 31 gives 0.97 and leaves none, 32 gives one. The last entry has a low alpha
    // but no anti-aliasing, so its pixels must be written.
    const std::pair<uint32_t, int> timesAlpha[] = {
        {AntiAliased | TimesAlpha | AlphaFromCoverage, 31}, {AntiAliased | TimesAlpha | AlphaFromCoverage, 32},
        {AntiAliased | TimesAlpha, 0},                      {TimesAlpha | AlphaFromCoverage, 10},
    };
    for (const auto &[omL, alpha] : timesAlpha) {
        Row row = combinerRow("coverage times alpha " + std::to_string(alpha) + " under other mode " + std::to_string(omL), shadeAlpha, false, false);
        row.draw.words.omL = omL;
        row.draw.quad.shade[3] = float(alpha);
        rows.push_back(row);
    }
    // Copy mode: IA8 texels, some without alpha, written unchanged; alpha compare drops those.
    for (uint32_t compare : {0u, 1u}) {
        Row copy = combinerRow(compare ? "copy with alpha compare" : "copy", shadeAlpha, false, true);
        copy.draw.tiles[0] = tile8x8(3, 1);
        // Assigned and not ORed, so the word holds the copy mode alone. The row keeps
        // combinerRow's texture coordinates and a combiner that selects prim, which would show if
        // copy mode ran it.
        copy.draw.words.omH = OmHCopy;
        copy.draw.words.omL = compare;
        rows.push_back(copy);
    }
    checkRows(rows, testTMEM(), false);
}

TEST_F(RasterShadingGpuTest, DitherNoisePasses) {
    const Cycle prim = {ZeroAB, ZeroAB, ZeroC, Prim, ZeroAlpha, ZeroAlpha, ZeroAlpha, One};
    Row row = combinerRow("noise", prim, false, false);
    // A mid grey leaves room on both sides, so noise of up to 7 steps is never cut off at 0 or
    // 255, which would shift the mean checked below.
    row.draw.params.prim = {128, 128, 128, 255};
    prepare(row);
    const RenderPipeline *plain = uberPipeline(1);
    const std::vector<rdpmodel::Color> reference = draw({plain}, 1, row.clear);

    setFrame(1, 0.0f);
    // At zero strength the added passes must leave the image as it was. This also shows that they
    // bring no change of their own, such as to alpha.
    EXPECT_TRUE(draw({plain, uber1->postBlendDitherNoiseAddPipeline.get(), uber1->postBlendDitherNoiseSubPipeline.get()}, 1, row.clear) == reference);

    setFrame(1, 1.0f);
    const std::vector<rdpmodel::Color> addSub =
        draw({plain, uber1->postBlendDitherNoiseAddPipeline.get(), uber1->postBlendDitherNoiseSubPipeline.get()}, 1, row.clear);
    // The negative pass runs without the adding one, so it can only darken the image, while the
    // pair before it moves pixels both ways.
    const std::vector<rdpmodel::Color> subNegative = draw({plain, uber1->postBlendDitherNoiseSubNegativePipeline.get()}, 1, row.clear);
    setFrame(2, 1.0f);
    const std::vector<rdpmodel::Color> nextFrame =
        draw({plain, uber1->postBlendDitherNoiseAddPipeline.get(), uber1->postBlendDitherNoiseSubPipeline.get()}, 1, row.clear);

    int64_t sum = 0;
    int count = 0, changed = 0, darkened = 0;
    for (int y = 4; y < 28; y++) {
        for (int x = 4; x < 28; x++) {
            const size_t i = size_t(y) * Size + size_t(x);
            const int d = addSub[i].r - reference[i].r;
            EXPECT_LE(std::abs(d), 7) << x << "," << y;
            EXPECT_EQ(addSub[i].a, reference[i].a);
            sum += d;
            count++;
            changed += addSub[i] == nextFrame[i] ? 0 : 1;
            EXPECT_LE(subNegative[i].r, reference[i].r);
            darkened += subNegative[i].r < reference[i].r ? 1 : 0;
        }
    }
    // The quad has 576 pixels. Their mean change must stay within one step, so the noise must not
    // brighten or darken the image as a whole. More than 144 pixels must differ between the two
    // frames, and more than 288 must be darkened by the negative pass.
    EXPECT_LE(std::abs(double(sum) / count), 1.0);
    EXPECT_GT(changed, count / 4);
    EXPECT_GT(darkened, count / 2);
}

TEST_F(RasterShadingGpuTest, PrimitiveDepthAndDecals) {
    // Decals over a background depth of 0.5: the draw's own depth or the parameters' primitive
    // depth must equal it.
    const Cycle prim = {ZeroAB, ZeroAB, ZeroC, Prim, ZeroAlpha, ZeroAlpha, ZeroAlpha, One};
    // The value 3 in bits 10 and 11 is the decal depth mode and bit 4 turns on the depth compare.
    // Bit 2 takes the depth from the primitive depth register instead of the vertices.
    constexpr uint32_t Decal = (3u << 10) | (1u << 4), PrimitiveDepth = 1u << 2;
    struct Case {
        const char *name;
        float z;
        bool primitiveDepth;
        float primDepth;
    };
    const Case cases[] = {
        {"decal at the surface", 0.5f, false, 0.0f},
        {"decal behind the surface", 0.6f, false, 0.0f},
        {"primitive depth at the surface", 0.9f, true, 0.5f},
        {"primitive depth behind the surface", 0.5f, true, 0.6f},
    };
    std::vector<Row> rows;
    for (const Case &c : cases) {
        Row row = combinerRow(c.name, prim, false, false);
        // The two primitive depth cases give the quad the opposite depth: 0.9 where the register
        // is at the surface and 0.5 where it is behind. A program that used the vertex depth would
        // therefore fail both.
        row.draw.words.omL = Decal | (c.primitiveDepth ? PrimitiveDepth : 0u);
        row.draw.quad.z = c.z;
        row.draw.params.primDepth = c.primDepth;
        row.depth = 0.5f;
        rows.push_back(row);
    }
    checkRows(rows, testTMEM(), true);
}

TEST_F(RasterShadingGpuTest, NativePixelsAtScaleTwo) {
    // A quad from native (10, 20) to (30, 40) covers pixels 10-29 × 20-39 at 1x and 20-59 × 40-79
    // at 2x.
    const Cycle prim = {ZeroAB, ZeroAB, ZeroC, Prim, ZeroAlpha, ZeroAlpha, ZeroAlpha, One};
    Row quad = combinerRow("quad", prim, false, false);
    // The lower edge lies beyond the 32 native rows, so rows 32 to 39, or 64 to 79 at scale 2, are
    // cut off by the target. The loop below ends at the target's edge too.
    quad.draw.quad.x0 = 10, quad.draw.quad.y0 = 20, quad.draw.quad.x1 = 30, quad.draw.quad.y1 = 40;
    prepare(quad);
    for (uint32_t scale : {1u, 2u}) {
        const std::vector<rdpmodel::Color> image = draw({uberPipeline(1)}, 1, quad.clear, scale);
        int wrong = 0;
        for (uint32_t y = 0; y < Size * scale; y++) {
            for (uint32_t x = 0; x < Size * scale; x++) {
                const bool inside = x >= 10 * scale && x < 30 * scale && y >= 20 * scale && y < 40 * scale;
                // The alpha expected is 255 because the combiner selects one for alpha, not prim's
                // 191.
                const rdpmodel::Color expected = inside ? rdpmodel::Color{230, 51, 102, 255} : quad.clear;
                wrong += image[y * Size * scale + x] == expected ? 0 : 1;
            }
        }
        EXPECT_EQ(wrong, 0) << "scale " << scale;
    }

    // A 1:1 textured rectangle, three-point filtered, not upscaled: 2 × 2 blocks of the 1x image.
    const Cycle texel0 = {ZeroAB, ZeroAB, ZeroC, Texel0, ZeroAlpha, ZeroAlpha, ZeroAlpha, Texel0};
    Row rect = combinerRow("rectangle", texel0, false, true);
    rect.draw.words.flags |= 1u; // a rectangle; bit 27 (upscale) clear
    rect.draw.words.omH |= OmHBilinearFilter;
    // Starting at 0.3 keeps each sample off the texel centres, so the filter really mixes
    // neighbours. If the doubled image were filtered at its own finer steps, its 2 × 2 blocks
    // would not be uniform.
    rect.draw.quad.s = rect.draw.quad.t = 0.3f;
    uploadTextures(testTMEM(), rect.draw.tiles, 0);
    prepare(rect);
    const std::vector<rdpmodel::Color> native = draw({uberPipeline(1)}, 1, rect.clear, 1);
    compare(native, model(rect, testTMEM()), rect);
    const std::vector<rdpmodel::Color> doubled = draw({uberPipeline(1)}, 1, rect.clear, 2);
    int wrong = 0;
    for (uint32_t y = 0; y < 2 * Size; y++) {
        // Halving the position finds the native pixel, so (8, 8) to (9, 9) must all equal native
        // (4, 4).
        for (uint32_t x = 0; x < 2 * Size; x++) wrong += doubled[y * 2 * Size + x] == native[(y / 2) * Size + x / 2] ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RasterShadingGpuTest, HighPrecisionTargetHoldsEachResultTimes257) {
    const Cycle texel0Shade = {Texel0, ZeroAB, Shade, ZeroD, Texel0, ZeroAlpha, Shade, ZeroAlpha};
    Row row = combinerRow("hdr", texel0Shade, false, true);
    // The flag has to be set before prepare, since the specialized shader takes it from the
    // description. The target's format is chosen separately, by the last argument of draw.
    row.draw.words.flags |= RasterShader::FlagUsesHDR;
    const std::array<uint8_t, 4096> tmem = testTMEM();
    uploadTextures(tmem, row.draw.tiles, 0);
    prepare(row);
    RasterShader specialized(device, description, uber1->pipelineLayout.get(), RenderShaderFormat::SPIRV, samples(1), optimizerCache);
    ASSERT_TRUE(specialized.usable());
    const std::vector<rdpmodel::Color> image = draw({specialized.pipeline.get()}, 1, row.clear, 1, true);
    const rdpmodel::Image expected = model(row, tmem);
    int wrong = 0;
    for (uint32_t y = 4; y < 28; y++) {
        for (uint32_t x = 4; x < 28; x++) {
            const rdpmodel::Color a = image[y * Size + x], e = expected.at(int(x), int(y));
            // 257 carries a byte onto the 16-bit range without remainder: 255 becomes 65535 and
            // 230 becomes 59110. No tolerance is given, so a program that kept more precision than
            // the console's 8 bits would fail.
            wrong += (a == rdpmodel::Color{e.r * 257, e.g * 257, e.b * 257, e.a * 257}) ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RasterShadingGpuTest, HighlightedDrawsMixTheHighlightByItsAlpha) {
    const Cycle prim = {ZeroAB, ZeroAB, ZeroC, Prim, ZeroAlpha, ZeroAlpha, ZeroAlpha, Prim};
    Row row = combinerRow("highlight", prim, false, false);
    // The model renders the row without the highlight, and the loop below mixes it in. The
    // background pixels serve as they are, as only covered pixels may be tinted.
    const rdpmodel::Image plain = model(row, testTMEM());
    row.highlight = 0xFF00FF80u; // magenta at 128/255
    prepare(row);
    RasterShader specialized(device, description, uber1->pipelineLayout.get(), RenderShaderFormat::SPIRV, samples(1), optimizerCache);
    ASSERT_TRUE(specialized.usable());
    const RenderPipeline *pipelines[] = {uberPipeline(1), specialized.pipeline.get()};
    for (const RenderPipeline *pipeline : pipelines) {
        const std::vector<rdpmodel::Color> image = draw({pipeline}, 1, row.clear);
        int wrong = 0;
        for (uint32_t y = 0; y < Size; y++) {
            for (uint32_t x = 0; x < Size; x++) {
                const rdpmodel::Color a = image[y * Size + x], e = plain.at(int(x), int(y));
                const bool inside = x >= 4 && x < 28 && y >= 4 && y < 28;
                const float t = 128.0f / 255.0f;
                auto mixed = [&](int from, int to) { return inside ? int(std::lround(from + (to - from) * t)) : from; };
                // Inside the quad the prim colour 230, 51, 102 moves 128/255 of the way to
                // magenta, to about 243, 25, 179. One step is allowed for rounding, but the
                // highlight's alpha only weighs the mix and must not reach the target's alpha.
                wrong += (std::abs(a.r - mixed(e.r, 255)) > 1 || std::abs(a.g - mixed(e.g, 0)) > 1 || std::abs(a.b - mixed(e.b, 255)) > 1 || a.a != e.a) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

namespace {

// A seeded stream of random combiner and blender settings, for the rows below.
struct RandomRows {
    uint32_t state;
    // A shift and XOR generator never leaves a state of zero, so one is added to the product; seed
    // 0 starts from 1.
    explicit RandomRows(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    uint32_t next(uint32_t bound) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        // The bound must not be zero. Each call advances the state, so adding, removing or moving
        // a draw changes all later values of that row and makes an old seed describe a different
        // case.
        return state % bound;
    }
    bool chance(uint32_t inEight) { return next(8) < inEight; }
    // The values in braces are evaluated from left to right, so a seed gives the same colour with
    // any compiler. The same values as function arguments would have no fixed order.
    rdpmodel::Color color() { return {int(next(256)), int(next(256)), int(next(256)), int(next(256))}; }

    // A value below `bound` outside `excluded`.
    uint32_t pick(uint32_t bound, const std::vector<uint32_t> &excluded) {
        // Draws again until a permitted value comes up, so the excluded values must leave at least
        // one below the bound or the loop does not end. The permitted values stay equally likely.
        for (;;) {
            const uint32_t v = next(bound);
            if (std::find(excluded.begin(), excluded.end(), v) == excluded.end()) return v;
        }
    }

    // One cycle's inputs. Left out: noise (not modelled), COMBINED outside the second of two
    // cycles (it holds the previous pixel's value there), TEXEL1 in one cycle (the next pixel's
    // texel on the console) and the LOD fraction (the rows draw without LOD).
    Cycle cycle(bool second, bool twoCycles) {
        const bool combined = second && twoCycles;
        // The inputs COMBINED and TEXEL1 in each slot: colour A, B and D, colour C, alpha A, B and
        // D, alpha C.
        std::vector<uint32_t> rgb, rgbC = {13}, alpha, alphaC = {0};
        // COMBINED has the number 0 in each of these slots, and its alpha is also number 7 in the
        // colour's c. The 13 and the 0 set above are the LOD fraction in the colour's and the
        // alpha's c.
        if (!combined) rgb.push_back(0), rgbC.push_back(0), rgbC.push_back(7), alpha.push_back(0);
        // TEXEL1 is number 2, and its alpha is number 9 in the colour's c.
        if (!twoCycles) rgb.push_back(2), rgbC.push_back(2), rgbC.push_back(9), alpha.push_back(2), alphaC.push_back(2);
        std::vector<uint32_t> rgbA = rgb;
        // Noise is number 7 in the colour's a only, so it is excluded there and not in b, where 7
        // is a valid input.
        rgbA.push_back(7);
        Cycle c;
        c.a = pick(16, rgbA), c.b = pick(16, rgb), c.c = pick(32, rgbC), c.d = pick(8, rgb);
        c.aa = pick(8, alpha), c.ab = pick(8, alpha), c.ac = pick(8, alphaC), c.ad = pick(8, alpha);
        return c;
    }
};

// The texture formats of the random rows: format, size, TLUT mode and palette.
struct RandomFormat {
    uint32_t fmt, siz, tlut, palette;
};
// Only the colour-indexed formats, with format number 2, have a palette mode. The random tests use
// this to decide whether two tiles can share one draw.
constexpr RandomFormat RandomFormats[] = {{0, 2, 0, 0},      {0, 3, 0, 0},      {3, 0, 0, 0},      {3, 1, 0, 0},
                                          {3, 2, 0, 0},      {4, 0, 0, 0},      {4, 1, 0, 0},      {2, 0, 0x8000, 5},
                                          {2, 0, 0xC000, 2}, {2, 1, 0x8000, 0}, {2, 1, 0xC000, 0}};

// How a blender setting reads the colour in memory. The blend unit mixes the program's colour with
// memory by one factor, exact where the console takes 5-bit ones: it gives the console's blend
// when every cycle that blends with memory weighs memory by one minus its A (or takes it whole),
// and no blending second cycle takes a first cycle's mix with memory further. The renderer draws
// other blends with memory by approximations.
struct BlenderMemory {
    bool memory = false;
    bool givenByTheBlendUnit = true;
};

// Goes through the cycles as the RDP would and records whether one reads memory and whether the
// blend unit can reproduce the result. A forced single cycle with P combined, M memory and B one
// minus A reads memory and is accepted. The same with B zero is refused, and the caller draws
// other settings.
BlenderMemory blenderMemory(uint32_t omL, bool twoCycles) {
    const bool force = (omL & (1u << 14)) != 0u;
    BlenderMemory reads;
    bool firstMixesMemory = false;
    for (uint32_t cycle = 0; cycle < (twoCycles ? 2u : 1u); cycle++) {
        // The second cycle's fields lie two bits lower, so one set of shifts serves both.
        const uint32_t shift = cycle == 0 ? 0 : 2;
        const uint32_t P = (omL >> (30 - shift)) & 3u, M = (omL >> (22 - shift)) & 3u, B = (omL >> (18 - shift)) & 3u;
        // The last cycle blends only when forced (its pixels are fully covered).
        const bool blends = (twoCycles && cycle == 0) || force;
        // P counts even in a cycle that does not blend, because that cycle passes P on. M matters
        // only when it blends.
        const bool memory = P == 1u || (blends && M == 1u);
        if (blends && memory && B != 0u) reads.givenByTheBlendUnit = false;
        // A first mix with memory that is blended again would need two factors, and the blend unit
        // applies one. Passing the first mix on unblended is still accepted.
        if (cycle == 1 && blends && firstMixesMemory) reads.givenByTheBlendUnit = false;
        firstMixesMemory = memory;
        reads.memory = reads.memory || memory;
    }
    return reads;
}

} // namespace

// Random combiners (one and two cycles, every input the model holds, random constants and texture
// formats) and random blenders over a flat shade: each row's image must be the model's, as the
// rows above are. The seeded rows run in CI; SV_RANDOM_ROWS=<n> SV_RANDOM_SEED=<s> run more by
// hand.
TEST_F(RasterShadingGpuTest, RandomCombinersAndBlendersMatchTheModel) {
    const auto [rows, seed] = test::randomCasesToRun(120);
    const std::array<uint8_t, 4096> tmem = testTMEM();
    constexpr uint32_t Force = 1u << 14;
    int failedRows = 0;
    for (uint32_t n = 0; n < rows; n++) {
        // Each row has a stream of its own, so row n gives the same case however many rows run,
        // and a reported seed and row number are enough to repeat it.
        RandomRows random(seed * 100003u + n);
        const bool twoCycles = random.chance(4);
        Row row;
        row.name = "random row " + std::to_string(n) + " of seed " + std::to_string(seed);
        row.draw = baseDraw();
        row.draw.words.flags &= ~FlagSmooth;
        row.draw.quad.shade = {double(random.next(256)), double(random.next(256)), double(random.next(256)), double(random.next(256))};
        rdpmodel::Params &p = row.draw.params;
        p.prim = random.color(), p.env = random.color(), p.fog = random.color(), p.blend = random.color();
        p.keyCenter = random.color(), p.keyScale = random.color();
        p.k4 = int(random.next(256)), p.k5 = int(random.next(256)), p.primLODFrac = int(random.next(256));
        const Cycle c0 = random.cycle(false, twoCycles), c1 = random.cycle(true, twoCycles);
        setCombiner(row.draw.words, c0, c1);
        if (twoCycles) row.draw.words.omH |= OmHTwoCycle;
        for (int t = 0; t < 2; t++) {
            const RandomFormat &format = RandomFormats[random.next(std::size(RandomFormats))];
            rdpmodel::Tile tile = tile8x8(format.fmt, format.siz);
            tile.palette = format.palette;
            // The tiles start at 0 and 1024. The largest, 32-bit at 8 × 8, takes 256 bytes, so
            // they neither overlap nor reach the upper half of TMEM, where the palettes are.
            tile.address = uint32_t(t) * 1024u;
            row.draw.tiles.push_back(tile);
            if (t == 0) row.draw.words.omH |= format.tlut;
        }
        // Both tiles read the palette the first one names.
        if ((row.draw.words.omH & 0xC000u) == 0u && row.draw.tiles[1].fmt == 2) row.draw.tiles[1] = tile8x8(0, 2), row.draw.tiles[1].address = 1024;
        // One palette mode holds for the whole draw. If the first tile is colour-indexed and the
        // second is not, the second becomes a copy of the first. In the opposite case, handled
        // above, a colour-indexed second tile becomes a 16-bit one.
        if ((row.draw.words.omH & 0xC000u) != 0u && row.draw.tiles[1].fmt != 2) row.draw.tiles[1] = row.draw.tiles[0], row.draw.tiles[1].address = 1024;
        row.draw.quad.s = float(random.next(8)) + 0.5f, row.draw.quad.t = float(random.next(8)) + 0.5f;
        row.draw.quad.dsdx = row.draw.quad.dtdy = 1.0f;
        // The blender: each cycle's inputs at random, blending forced or not, among the blends the
        // blend unit gives; alpha from coverage and alpha compare against the blend colour's alpha
        // now and then.
        uint32_t omL = 0;
        BlenderMemory reads;
        do {
            omL = random.chance(3) ? Force : 0u;
            // Eight selectors of two bits, the four inputs of both cycles. In one-cycle mode the
            // second cycle's are random too and must have no effect.
            for (int shift : {30, 28, 26, 24, 22, 20, 18, 16}) omL |= random.next(4) << shift;
            // Settings that the blend unit cannot give are thrown away and drawn again. The loop
            // ends because many settings qualify, for example each unforced one in one-cycle mode.
            reads = blenderMemory(omL, twoCycles);
        } while (!reads.givenByTheBlendUnit);
        if (random.chance(1)) omL |= 1u << 13;
        if (random.chance(1)) omL |= 1u;
        row.draw.words.omL = omL;
        // Rows that do not read memory keep the strict comparison of colour and alpha.
        if (reads.memory) {
            row.tolerance = 8;
            row.compareAlpha = false;
        }
        SCOPED_TRACE(row.name);
        uploadTextures(tmem, row.draw.tiles, row.draw.words.omH & 0xC000u);
        prepare(row);
        // Only the uber pipeline runs here; specialized programs are not built for random rows.
        if (compare(draw({uberPipeline(1)}, 1, row.clear), model(row, tmem), row) != 0) {
            ADD_FAILURE() << row.name << ": combiner " << std::hex << row.draw.words.ccL << " " << row.draw.words.ccH << ", other modes "
                          << row.draw.words.omL << " " << row.draw.words.omH << std::dec;
            // Ten failing rows are enough to look at, so a broken program does not fill the log
            // with the remaining ones.
            if (++failedRows == 10) break;
        }
    }
}

// Random texture sampling, from TMEM as it lies and from decoded textures: formats, tile
// addressing (wrap, mirror, clamp, masks, shifts, bounds, addresses anywhere in TMEM), point,
// three-point and bilinear filters and coordinates that start, step and turn at random, shown
// through TEXEL0. Coordinates lie halfway between two steps of the
// texture unit's 1/32 texel, where the interpolator's rounding cannot change the texel or the
// fraction. The seeded rows run in CI; SV_RANDOM_ROWS=<n> SV_RANDOM_SEED=<s> run more by hand.
TEST_F(RasterShadingGpuTest, RandomTextureSamplingMatchesTheModel) {
    const auto [rows, seed] = test::randomCasesToRun(120);
    const std::array<uint8_t, 4096> tmem = testTMEM();
    const Cycle texel0 = {ZeroAB, ZeroAB, ZeroC, Texel0, ZeroAlpha, ZeroAlpha, ZeroAlpha, Texel0};
    // A value listed twice is drawn twice as often: no shift here, and the mask of 8 below.
    const float shifts[] = {1.0f, 1.0f, 0.5f, 0.25f, 2.0f};
    const uint32_t masks[] = {0, 4, 8, 8, 16};
    int failedRows = 0;
    for (uint32_t n = 0; n < rows; n++) {
        RandomRows random(seed * 100019u + n + 7u);
        Row row = combinerRow("random texture row " + std::to_string(n) + " of seed " + std::to_string(seed), texel0, false, true);
        const RandomFormat &format = RandomFormats[random.next(std::size(RandomFormats))];
        rdpmodel::Tile &tile = row.draw.tiles[0];
        tile = tile8x8(format.fmt, format.siz);
        tile.palette = format.palette;
        row.draw.words.omH |= format.tlut;
        // Addresses are multiples of 8 from 0 to 4088, so a raw tile may run past the end of TMEM
        // and has to wrap.
        tile.address = random.next(512) * 8u;
        // Bit 0 mirrors and bit 1 clamps, so the value 3 asks for both.
        tile.cms = random.next(4), tile.cmt = random.next(4);
        tile.maskS = masks[random.next(std::size(masks))], tile.maskT = masks[random.next(std::size(masks))];
        tile.shiftS = shifts[random.next(std::size(shifts))], tile.shiftT = shifts[random.next(std::size(shifts))];
        // Quarters of a texel, up to 15.75 texels. Both bounds are drawn independently, so an
        // upper bound below the lower one comes up as well.
        tile.uls = float(random.next(64)), tile.ult = float(random.next(64));
        tile.lrs = float(random.next(64)), tile.lrt = float(random.next(64));
        const uint32_t filter = random.next(3);
        if (filter != 0) row.draw.words.omH |= OmHBilinearFilter;
        // Filter 1 is the three-point filter, and this flag makes filter 2 the bilinear one.
        // Filter 0 samples points.
        if (filter == 2) row.draw.words.flags |= FlagLinear;
        // Gives an odd number of 64ths of a texel. For s and t the range is from -255.5/32 to
        // 511.5/32, about -8 to 16 texels. The steps are whole multiples of 1/32, so each further
        // pixel keeps the half-step offset.
        auto coordinate = [&](int lowest, int span) { return (float(int(random.next(uint32_t(span))) + lowest) + 0.5f) / 32.0f; };
        auto step = [&](int lowest, int span) { return float(int(random.next(uint32_t(span))) + lowest) / 32.0f; };
        rdpmodel::Quad &q = row.draw.quad;
        q.s = coordinate(-256, 768), q.t = coordinate(-256, 768);
        q.dsdx = step(-48, 112), q.dtdy = step(-48, 112);
        // A quarter of the rows let s change down the quad and a quarter let t change across it,
        // which turns or shears the texture.
        q.dsdy = random.chance(2) ? step(-16, 32) : 0.0f, q.dtdx = random.chance(2) ? step(-16, 32) : 0.0f;
        // Half the rows sample the decoded texture, which the suite decodes over the tile's masks:
        // those tiles are masked and lie wholly in TMEM.
        row.decoded = random.chance(4);
        if (row.decoded) {
            if (tile.maskS == 0) tile.maskS = 8;
            if (tile.maskT == 0) tile.maskT = 8;
            // Leaves room for the tile's rows and 64 bytes more, because the stride is made for 8
            // texels and a mask of 16 reads further: 64 bytes at 32 bits on a stride of 32. There
            // the address is held to 4096 - 512 - 64 = 3520. The mask then restores the multiple
            // of 8.
            tile.address = std::min(tile.address, 4096u - tile.stride * tile.maskT - 64u) & ~7u;
        }
        SCOPED_TRACE(row.name);
        uploadTextures(tmem, row.draw.tiles, row.draw.words.omH & 0xC000u);
        prepare(row);
        if (compare(draw({uberPipeline(1)}, 1, row.clear), model(row, tmem), row) != 0) {
            ADD_FAILURE() << row.name << ": format " << format.fmt << "/" << format.siz << " tlut " << std::hex << format.tlut << std::dec << ", address "
                          << tile.address << ", cms " << tile.cms << " cmt " << tile.cmt << ", masks " << tile.maskS << " " << tile.maskT << ", shifts "
                          << tile.shiftS << " " << tile.shiftT << ", bounds " << tile.uls << " " << tile.ult << " " << tile.lrs << " " << tile.lrt
                          << ", filter " << filter << ", s " << q.s << " t " << q.t << " steps " << q.dsdx << " " << q.dsdy << " " << q.dtdx << " "
                          << q.dtdy;
            if (++failedRows == 10) break;
        }
    }
}

// Random levels of detail: two to four tiles of random formats at their own TMEM addresses, blended
// by the LOD fraction ((TEXEL1 - TEXEL0) x LOD + TEXEL0), over texture steps from magnification to
// far minification, with a random prim LOD minimum and coordinates halfway between two steps of
// the texture unit's 1/32 texel. The seeded rows run in CI; SV_RANDOM_ROWS=<n>
// SV_RANDOM_SEED=<s> run more by hand.
TEST_F(RasterShadingGpuTest, RandomLevelsOfDetailMatchTheModel) {
    const auto [rows, seed] = test::randomCasesToRun(120);
    const std::array<uint8_t, 4096> tmem = testTMEM();
    int failedRows = 0;
    for (uint32_t n = 0; n < rows; n++) {
        RandomRows random(seed * 100103u + n + 11u);
        Row row = combinerRow("random level-of-detail row " + std::to_string(n) + " of seed " + std::to_string(seed),
                              {Texel1, Texel0, LODFraction, Texel0, Texel1, Texel0, 0, Texel0}, false, true);
        row.draw.words.omH |= OmHTextureLOD;
        // A quarter of the rows run two cycles with the same combiner in both.
        if (random.chance(2)) row.draw.words.omH |= OmHTwoCycle;
        // Two to four tiles, which stays within MaxTiles and MaxSlots.
        const uint32_t tiles = 2 + random.next(3);
        row.draw.tiles.clear();
        uint32_t tlut = 0;
        for (uint32_t i = 0; i < tiles; i++) {
            const RandomFormat &format = RandomFormats[random.next(std::size(RandomFormats))];
            // One palette mode for all the tiles: the first tile's.
            if (i == 0) tlut = format.tlut;
            // Tiles with and without a palette cannot share a draw, so a format of the other kind
            // is replaced by a copy of the tile before it at its own address. The first tile sets
            // the mode and so never differs from it, which means there is always a previous tile
            // to copy.
            if ((format.tlut != 0) != (tlut != 0)) {
                row.draw.tiles.push_back(row.draw.tiles.back());
                row.draw.tiles.back().address = i * 512u;
                continue;
            }
            rdpmodel::Tile tile = tile8x8(format.fmt, format.siz);
            tile.palette = format.palette;
            // The largest tile takes 256 bytes and four of them end at 1792, below the palettes in
            // the upper half of TMEM.
            tile.address = i * 512u;
            row.draw.tiles.push_back(tile);
        }
        row.draw.words.omH |= tlut;
        row.draw.params.primLODMin = float(random.next(32)) / 32.0f;
        rdpmodel::Quad &q = row.draw.quad;
        q.s = (float(random.next(256)) + 0.5f) / 32.0f, q.t = (float(random.next(256)) + 0.5f) / 32.0f;
        // From 1/32 of a texel per pixel up to 8, so the coarsest level asked for can lie beyond
        // the row's last tile. The two directions are drawn separately and mostly differ.
        q.dsdx = float(random.next(256) + 1) / 32.0f, q.dtdy = float(random.next(256) + 1) / 32.0f;
        SCOPED_TRACE(row.name);
        uploadTextures(tmem, row.draw.tiles, tlut);
        prepare(row);
        if (compare(draw({uberPipeline(1)}, 1, row.clear), model(row, tmem), row) != 0) {
            ADD_FAILURE() << row.name << ": " << tiles << " tiles, steps " << q.dsdx << " " << q.dtdy << ", LOD minimum " << row.draw.params.primLODMin
                          << ((row.draw.words.omH & OmHTwoCycle) != 0 ? ", two cycles" : "");
            if (++failedRows == 10) break;
        }
    }
}
