/*
 * Draws, clears, resolves and dispatches on a real device, then checks the resulting texels or
 * buffer words on the CPU. The tests create their resources, record into the fixture's one command
 * list between begin and submitAndWait, and map a readback buffer, filled either by the shared
 * readBack helper or by a copy recorded in the test. Barriers move a texture to the layout of its
 * next use, and their place in the recording matters because a barrier with records also ends the
 * open render pass. Two tests watch the concrete command list's members to see passes open and
 * close.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "gleam_rhi_builders.hpp"
#include "vulkan_test_support.hpp"

namespace Gleam {
namespace {

// Adds the steps the drawing tests share. The helpers that record use the inherited commandList,
// so setViewportAndScissor belongs inside a recording, while readBack starts and submits one of
// its own.
class VulkanDrawingTest : public test::VulkanTest {
protected:
    // Builds a pipeline for one RGBA8 colour target without setting up depth. Both shader objects
    // die when this returns, so the pipeline must not need them afterwards; the layout stays the
    // caller's. The sample count has to equal that of the texture drawn into.
    std::unique_ptr<RenderPipeline> createPipeline(const RenderPipelineLayout *layout, const char *vertexShader, const char *pixelShader,
                                                   uint32_t sampleCount) {
        std::unique_ptr<RenderShader> vertex = test::loadShader(*device, vertexShader);
        std::unique_ptr<RenderShader> pixel = test::loadShader(*device, pixelShader);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout;
        desc.vertexShader = vertex.get();
        desc.pixelShader = pixel.get();
        desc.multisampling.sampleCount = sampleCount;
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        desc.depthClipEnabled = true;
        return device->createGraphicsPipeline(desc);
    }

    // Covers the whole target with both rectangles. For a 64 by 64 target the viewport is 64.0 by
    // 64.0 and the scissor runs from 0,0 to 64,64; the other viewport members keep their defaults.
    void setViewportAndScissor(uint32_t width, uint32_t height) {
        RenderViewport viewport;
        viewport.width = float(width);
        viewport.height = float(height);
        commandList->setViewports(&viewport, 1);
        const RenderRect scissor = {0, 0, int32_t(width), int32_t(height)};
        commandList->setScissors(&scissor, 1);
    }

    // A framebuffer over one colour target and an optional depth target.
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderTexture *color, const RenderTexture *depth = nullptr,
                                                         bool depthReadOnly = false) {
        // The attachment array is local, so the description pointing to it is valid just until
        // this function returns. The textures are borrowed and have to outlive the framebuffer.
        const RenderTexture *attachments[] = {color};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth;
        desc.depthAttachmentReadOnly = depthReadOnly;
        return device->createFramebuffer(desc);
    }

    // The texture's texels, RGBA8, read back through a buffer.
    std::vector<uint32_t> readBack(RenderTexture *texture, uint32_t width, uint32_t height) {
        // Four bytes per texel with no padding between rows, so 64 by 64 texels take 16384 bytes.
        // The size is widened to 64 bits before multiplying.
        std::unique_ptr<RenderBuffer> readback = createBuffer(uint64_t(width) * height * 4, RenderHeapType::READBACK);
        // This begin would discard a recording still in progress, so callers submit their own work
        // first.
        commandList->begin();
        const RenderTextureBarrier toCopy = {texture, RenderTextureLayout::COPY_SOURCE};
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        // The last argument of the footprint is the row width in texels. Passing the texture's
        // width packs the rows, which lets callers index the result as y * width + x.
        commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width),
                                       RenderTextureCopyLocation::Subresource(texture));
        // Orders the copy's write before the later read of the buffer. Without it the mapped
        // memory need not show the new texels.
        const RenderBufferBarrier toHost = {readback.get(), RenderBufferAccess::READ};
        commandList->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
        submitAndWait();
        std::vector<uint32_t> texels(size_t(width) * height);
        const void *data = readback->map();
        // The texels are copied out because the mapping ends, and the buffer is destroyed, before
        // the caller looks at them.
        memcpy(texels.data(), data, texels.size() * 4);
        readback->unmap();
        return texels;
    }
};

constexpr uint32_t Red = 0xFF0000FF;  // RGBA8 read as a little-endian word
// In memory the bytes are 00 00 FF FF: red and green zero, blue and alpha full.
constexpr uint32_t Blue = 0xFFFF0000;

// Draws the same triangle twice with a barrier between the draws, so the image also shows that
// splitting the work over two passes loses nothing.
TEST_F(VulkanDrawingTest, DrawsARedTriangleOverABlueClear) {
    std::unique_ptr<RenderPipelineLayout> layout = device->createPipelineLayout({});
    ASSERT_NE(layout, nullptr);
    std::unique_ptr<RenderPipeline> pipeline = createPipeline(layout.get(), "triangle.vert", "red.frag", 1);
    ASSERT_NE(pipeline, nullptr);
    std::unique_ptr<RenderTexture> target = device->createTexture(texture2D(64, 64, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    ASSERT_NE(target, nullptr);
    std::unique_ptr<RenderFramebuffer> framebuffer = createFramebuffer(target.get());
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->getWidth(), 64u);
    EXPECT_EQ(framebuffer->getHeight(), 64u);

    // The interface does not show whether a pass is open, so the test reads the concrete list's
    // activeRenderPass.
    const VulkanCommandList *vulkanList = static_cast<const VulkanCommandList *>(commandList.get());
    commandList->begin();
    const RenderTextureBarrier toColor = {target.get(), RenderTextureLayout::COLOR_WRITE};
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    commandList->setFramebuffer(framebuffer.get());
    // The clear is recorded once, before the first draw. The second pass has to keep what the
    // first one left, or the corners checked below would not stay blue.
    commandList->clearColor(0, RenderColor{0.0f, 0.0f, 1.0f, 1.0f});
    commandList->setPipeline(pipeline.get());
    commandList->setGraphicsPipelineLayout(layout.get());
    setViewportAndScissor(64, 64);
    commandList->drawInstanced(3, 1, 0, 0);
    EXPECT_NE(vulkanList->activeRenderPass, VK_NULL_HANDLE);
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, nullptr, 0);
    EXPECT_NE(vulkanList->activeRenderPass, VK_NULL_HANDLE) << "a barrier without records leaves the pass open";
    // The target is already in COLOR_WRITE, so this changes no layout. It still ends the pass,
    // because the record count decides that and not the transition.
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    EXPECT_EQ(vulkanList->activeRenderPass, VK_NULL_HANDLE) << "a barrier ends the pass";
    // Framebuffer, pipeline, layout, viewport and scissor are not set again: they have to survive
    // the end of the pass for this draw to work.
    commandList->drawInstanced(3, 1, 0, 0);
    EXPECT_NE(vulkanList->activeRenderPass, VK_NULL_HANDLE) << "the next draw begins a new pass";
    submitAndWait();

    const std::vector<uint32_t> texels = readBack(target.get(), 64, 64);
    // Row 26, column 32, which is index 1696. The four corners below are indices 0, 63, 4032 and
    // 4095 and lie outside the triangle.
    EXPECT_EQ(texels[26 * 64 + 32], Red) << "centroid";
    EXPECT_EQ(texels[0], Blue);
    EXPECT_EQ(texels[63], Blue);
    EXPECT_EQ(texels[63 * 64], Blue);
    EXPECT_EQ(texels[63 * 64 + 63], Blue);
}

TEST_F(VulkanDrawingTest, BeginDiscardsARecordingLeftWithItsPassOpen) {
    std::unique_ptr<RenderTexture> target = device->createTexture(texture2D(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    ASSERT_NE(target, nullptr);
    std::unique_ptr<RenderFramebuffer> framebuffer = createFramebuffer(target.get());
    ASSERT_NE(framebuffer, nullptr);
    const RenderTextureBarrier toColor = {target.get(), RenderTextureLayout::COLOR_WRITE};

    // The move to COLOR_WRITE gets a submission of its own. Recorded in the abandoned list it
    // would be thrown away, and the later clear would meet a texture the GPU never moved.
    commandList->begin();
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    submitAndWait();

    // A recording abandoned inside its render pass, then started over.
    commandList->begin();
    commandList->setFramebuffer(framebuffer.get());
    commandList->clearColor(0, RenderColor{1.0f, 0.0f, 0.0f, 1.0f});
    commandList->begin();
    const VulkanCommandList *vulkanList = static_cast<const VulkanCommandList *>(commandList.get());
    // Both members must be reset by begin. A stale pass handle would make the next clear believe a
    // pass is open in a command buffer that has just been restarted.
    EXPECT_EQ(vulkanList->activeRenderPass, VK_NULL_HANDLE);
    EXPECT_EQ(vulkanList->targetFramebuffer, nullptr);

    // The new recording opens its own pass (the validation layer stops a clear outside one).
    commandList->setFramebuffer(framebuffer.get());
    commandList->clearColor(0, RenderColor{0.0f, 0.0f, 1.0f, 1.0f});
    submitAndWait();
    // All 64 texels are blue, so nothing of the abandoned red clear reached the GPU.
    for (uint32_t texel : readBack(target.get(), 8, 8)) EXPECT_EQ(texel, Blue);
}

// Layers three depth clears and checks which of them reached each texel. The colour target takes
// part in the framebuffer but is neither cleared nor read.
TEST_F(VulkanDrawingTest, ClearsDepthWholeOrInRectangles) {
    std::unique_ptr<RenderTexture> color = device->createTexture(texture2D(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    std::unique_ptr<RenderTexture> depth = device->createTexture(texture2D(8, 8, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET));
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    std::unique_ptr<RenderFramebuffer> framebuffer = createFramebuffer(color.get(), depth.get());
    ASSERT_NE(framebuffer, nullptr);
    // D32_FLOAT takes four bytes per texel, so 256 bytes hold the 8 by 8 image.
    std::unique_ptr<RenderBuffer> readback = createBuffer(8 * 8 * 4, RenderHeapType::READBACK);

    commandList->begin();
    const RenderTextureBarrier toTarget[] = {{color.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTarget, 2);
    commandList->setFramebuffer(framebuffer.get());
    // The order counts: the whole-target clear comes first, since run after the corner clear it
    // would overwrite the 0.25.
    commandList->clearDepth(true, 1.0f);
    // Four columns by two rows from the top left, so 8 of the 64 texels.
    const RenderRect corner = {0, 0, 4, 2};
    commandList->clearDepth(true, 0.25f, &corner, 1);
    // With false as its first argument the call must leave depth alone. If it did write, 0.5 would
    // show up in the values below.
    commandList->clearDepth(false, 0.5f);
    const RenderTextureBarrier toCopy = {depth.get(), RenderTextureLayout::COPY_SOURCE};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::D32_FLOAT, 8, 8, 1, 8),
                                   RenderTextureCopyLocation::Subresource(depth.get()));
    submitAndWait();

    const float *values = static_cast<const float *>(readback->map());
    ASSERT_NE(values, nullptr);
    for (int y = 0; y < 8; y++) {
        // Exact comparison is fine here, as 0.25 and 1.0 have exact float forms and the copy does
        // not convert them.
        for (int x = 0; x < 8; x++) EXPECT_EQ(values[y * 8 + x], (x < 4 && y < 2) ? 0.25f : 1.0f) << x << "," << y;
    }
}

// Clears depth through one framebuffer and tests against it through another over the same two
// textures, whose depth attachment is read-only.
TEST_F(VulkanDrawingTest, TestsDepthThroughAReadOnlyDepthAttachment) {
    std::unique_ptr<RenderPipelineLayout> layout = device->createPipelineLayout({});
    ASSERT_NE(layout, nullptr);
    std::unique_ptr<RenderShader> vertex = test::loadShader(*device, "fullscreen.vert");
    std::unique_ptr<RenderShader> pixel = test::loadShader(*device, "red.frag");
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.vertexShader = vertex.get();
    pipelineDesc.pixelShader = pixel.get();
    pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    pipelineDesc.renderTargetCount = 1;
    // The pipeline is described here because createPipeline sets no depth format or depth test.
    pipelineDesc.depthTargetFormat = RenderFormat::D32_FLOAT;
    pipelineDesc.depthEnabled = true;
    // With LESS, a fragment at depth 0 passes where 1 is stored (0 < 1) and fails where 0 is
    // stored (0 < 0 is false).
    pipelineDesc.depthFunction = RenderComparisonFunction::LESS;
    pipelineDesc.depthClipEnabled = true;
    std::unique_ptr<RenderPipeline> pipeline = device->createGraphicsPipeline(pipelineDesc);
    ASSERT_NE(pipeline, nullptr);

    std::unique_ptr<RenderTexture> color = device->createTexture(texture2D(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    std::unique_ptr<RenderTexture> depth = device->createTexture(texture2D(8, 8, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET));
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    // Clearing needs depth as a writable attachment and the draw needs it in the read-only layout.
    // The pass is tied to one of these, hence a framebuffer for each.
    std::unique_ptr<RenderFramebuffer> writable = createFramebuffer(color.get(), depth.get());
    std::unique_ptr<RenderFramebuffer> readOnly = createFramebuffer(color.get(), depth.get(), true);
    ASSERT_NE(writable, nullptr);
    ASSERT_NE(readOnly, nullptr);

    // Depth 1 in the left half and 0 in the right; the triangle lies at depth 0.
    commandList->begin();
    const RenderTextureBarrier toWrite[] = {{color.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toWrite, 2);
    commandList->setFramebuffer(writable.get());
    commandList->clearColor(0, RenderColor{0.0f, 0.0f, 1.0f, 1.0f});
    // Zero everywhere first, then 1 over the left half; the reverse order would leave zero in the
    // whole image and no fragment would pass.
    commandList->clearDepth(true, 0.0f);
    const RenderRect leftHalf = {0, 0, 4, 8};
    commandList->clearDepth(true, 1.0f, &leftHalf, 1);
    // Ends the clearing pass and moves depth to the layout the read-only framebuffer expects.
    // Colour stays in COLOR_WRITE, so it needs no record, and its blue clear has to last into the
    // next pass.
    const RenderTextureBarrier toRead = {depth.get(), RenderTextureLayout::DEPTH_READ};
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    commandList->setFramebuffer(readOnly.get());
    commandList->setPipeline(pipeline.get());
    commandList->setGraphicsPipelineLayout(layout.get());
    setViewportAndScissor(8, 8);
    commandList->drawInstanced(3, 1, 0, 0);
    submitAndWait();

    const std::vector<uint32_t> texels = readBack(color.get(), 8, 8);
    // The 32 texels with x below 4 turn red; the others keep the clear colour because their
    // fragments fail the depth test.
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) EXPECT_EQ(texels[y * 8 + x], x < 4 ? Red : Blue) << x << "," << y;
    }
}

// Draws into a four-sample target, resolves it into a single-sample texture and checks the average
// in the colour channels.
TEST_F(VulkanDrawingTest, ResolvesFourSamplesToTheirAverage) {
    std::unique_ptr<RenderPipelineLayout> layout = device->createPipelineLayout({});
    std::unique_ptr<RenderPipeline> pipeline = createPipeline(layout.get(), "fullscreen.vert", "half_samples.frag", 4);
    ASSERT_NE(pipeline, nullptr);
    RenderTextureDesc multisampledDesc = texture2D(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    // Must equal the 4 passed to createPipeline, since Vulkan requires the pipeline and its
    // attachments to agree on the sample count.
    multisampledDesc.multisampling.sampleCount = 4;
    std::unique_ptr<RenderTexture> multisampled = device->createTexture(multisampledDesc);
    std::unique_ptr<RenderTexture> resolved = device->createTexture(texture2D(8, 8, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(multisampled, nullptr);
    ASSERT_NE(resolved, nullptr);
    std::unique_ptr<RenderFramebuffer> framebuffer = createFramebuffer(multisampled.get());
    ASSERT_NE(framebuffer, nullptr);

    commandList->begin();
    const RenderTextureBarrier toColor = {multisampled.get(), RenderTextureLayout::COLOR_WRITE};
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    commandList->setFramebuffer(framebuffer.get());
    commandList->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    commandList->setPipeline(pipeline.get());
    commandList->setGraphicsPipelineLayout(layout.get());
    setViewportAndScissor(8, 8);
    commandList->drawInstanced(3, 1, 0, 0);
    // Moves both textures before the resolve and ends the render pass as well, which is needed
    // because Vulkan allows an image resolve command only outside a pass.
    const RenderTextureBarrier toResolve[] = {{multisampled.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                              {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
    commandList->resolveTexture(resolved.get(), multisampled.get());
    submitAndWait();

    for (uint32_t texel : readBack(resolved.get(), 8, 8)) {
        for (int channel = 0; channel < 3; channel++) {
            const uint32_t value = (texel >> (channel * 8)) & 0xFF;
            // Two samples at 255 and two at the cleared 0 average 127.5, which may be stored as
            // 127 or 128. The tolerance of 1 accepts both.
            EXPECT_NEAR(value, 128.0, 1.0);
        }
        // Alpha is cleared to 1 and must come out full, so the covered samples carry full alpha
        // too.
        EXPECT_EQ(texel >> 24, 0xFFu);
    }
}

TEST_F(VulkanDrawingTest, DispatchWritesInvocationIndicesThroughABoundlessSet) {
    constexpr uint32_t Count = 256;
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    // addRange returns the index of the range's first descriptor. Later calls add an element
    // number to it, as in texturesIndex + 5.
    const uint32_t outputIndex = setBuilder.addRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 0, 1);
    const uint32_t texturesIndex = setBuilder.addRange(RenderDescriptorRangeType::TEXTURE, 1, 8192);
    // Ends the set with its last range boundless, at most 8192 descriptors, so the texture range
    // has to be added last. Just one of its elements is filled in this test.
    setBuilder.end(true, 8192);
    std::unique_ptr<RenderDescriptorSet> set = setBuilder.create(device.get());
    ASSERT_NE(set, nullptr);

    RenderPushConstantRange pushConstants;
    // Eight bytes for the two 32-bit constants pushed below.
    pushConstants.size = 8;
    pushConstants.stageFlags = RenderShaderStageFlag::COMPUTE;
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &pushConstants;
    layoutDesc.pushConstantRangesCount = 1;
    // The set and the pipeline layout come from the same description, which keeps them compatible
    // for binding. The layout description only points into the builder, so the builder must still
    // be alive at this call.
    layoutDesc.descriptorSetDescs = &setBuilder.descriptorSetDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    std::unique_ptr<RenderPipelineLayout> layout = device->createPipelineLayout(layoutDesc);
    ASSERT_NE(layout, nullptr);
    std::unique_ptr<RenderShader> shader = test::loadShader(*device, "invocation.comp");
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    std::unique_ptr<RenderPipeline> pipeline = device->createComputePipeline(pipelineDesc);
    ASSERT_NE(pipeline, nullptr);

    // Element 5 of the boundless range holds a texture 16 texels wide.
    std::unique_ptr<RenderTexture> texture = device->createTexture(texture2D(16, 8, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(texture, nullptr);
    // The layout named here has to be the one the texture is in when the shader runs; the toRead
    // barrier below brings it there. The texels are never filled, and the expected values depend
    // on the width alone.
    set->setTexture(texturesIndex + 5, texture.get(), RenderTextureLayout::SHADER_READ);
    std::unique_ptr<RenderBuffer> output = createBuffer(Count * 4, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS);
    std::unique_ptr<RenderBuffer> readback = createBuffer(Count * 4, RenderHeapType::READBACK);
    set->setBuffer(outputIndex, output.get());

    commandList->begin();
    const RenderTextureBarrier toRead = {texture.get(), RenderTextureLayout::SHADER_READ};
    const RenderBufferBarrier toWrite = {output.get(), RenderBufferAccess::WRITE};
    commandList->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, &toRead, 1);
    commandList->setPipeline(pipeline.get());
    commandList->setComputePipelineLayout(layout.get());
    commandList->setComputeDescriptorSet(set.get(), 0);
    const uint32_t constants[2] = {1000, 5};
    commandList->setComputePushConstants(0, constants);
    // 256 / 64 gives 4 groups, matching 64 invocations per group. Count has to stay a multiple of
    // 64, or the division would drop the remainder.
    commandList->dispatch(Count / 64, 1, 1);
    // The shader's writes must be finished and visible before the copy reads them, so output goes
    // from WRITE to READ.
    const RenderBufferBarrier toCopy[] = {{output.get(), RenderBufferAccess::READ}, {readback.get(), RenderBufferAccess::WRITE}};
    commandList->barriers(RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
    commandList->copyBuffer(readback.get(), output.get());
    submitAndWait();

    const uint32_t *values = static_cast<const uint32_t *>(readback->map());
    ASSERT_NE(values, nullptr);
    // The first constant, the invocation index and the texture's width add up: word 0 is 1000 + 0
    // + 16 = 1016 and word 255 is 1271. The 16 shows that element 5 was the texture reached.
    for (uint32_t i = 0; i < Count; i++) ASSERT_EQ(values[i], 1000 + i + 16) << i;
    readback->unmap();
}

} // namespace
} // namespace Gleam
