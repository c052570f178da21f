/*
 * Records GPU work into Vulkan command buffers and submits them to queues, with fences and
 * semaphores to order the submissions. A command list keeps a little state between calls: the
 * target framebuffer, the open render pass and one pipeline layout per bind point. Draws and
 * clears open the pass on demand, while barriers, copies, resolves, structure builds and a
 * framebuffer change close it first. Barriers update the layout and stages tracked on each
 * resource and texture copies read that layout, so the barrier has to come before the copy. Queue
 * objects share the device's real queues, and a mutex per real queue serialises submits.
 */
#include <algorithm>
#include <cassert>
#include <cstring>

#include "gleam_vulkan_internal.hpp"

namespace Gleam {

namespace {

// Compute work covers ray tracing and structure builds on a device that has them.
VkPipelineStageFlags toPipelineStages(RenderBarrierStages stages, bool raytracing) {
    // The groups accumulate, and a mask with none of them gives 0. barriers() ORs in TOP_OF_PIPE
    // or BOTTOM_OF_PIPE, so the masks it passes on stay nonzero.
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        flags |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        flags |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // These stage bits are valid only on a device with the matching ray tracing features
        // enabled, hence the capability flag.
        if (raytracing) flags |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    }
    // The host stage goes along with transfers, so one COPY barrier also covers CPU access to the
    // memory that is copied.
    if (stages & RenderBarrierStage::COPY) flags |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    return flags;
}

VkIndexType toIndexType(RenderFormat format) {
    switch (format) {
    case RenderFormat::R16_UINT:
        return VK_INDEX_TYPE_UINT16;
    case RenderFormat::R32_UINT:
        return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R8_UINT:
        // 8-bit indices need the index type uint8 extension enabled on the device.
        return VK_INDEX_TYPE_UINT8_EXT;
    default:
        // MAX_ENUM is not a usable index type, so an index buffer view must have one of the three
        // formats above.
        return VK_INDEX_TYPE_MAX_ENUM;
    }
}

// Turns edges into an offset and a size: left 10 and right 110 give x 10 and width 100. The right
// and bottom edges must not lie before left and top, because the differences are cast to unsigned.
VkRect2D toRect(const RenderRect &rect) {
    return {{rect.left, rect.top}, {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)}};
}

// Selects a single mip level and only array layer 0.
VkImageSubresourceLayers layersOf(const VulkanTexture *texture, uint32_t mipLevel) { return {aspectOf(texture), mipLevel, 0, 1}; }

// These downcasts are unchecked, so the object passed in must be one of this backend's own.
const VulkanTexture *asVulkan(const RenderTexture *texture) { return static_cast<const VulkanTexture *>(texture); }
const VulkanBuffer *asVulkan(const RenderBuffer *buffer) { return static_cast<const VulkanBuffer *>(buffer); }

// The buffer side of a copy between a buffer and a texture. Block-compressed rows and images are
// laid out in whole blocks.
VkBufferImageCopy bufferImageRegion(const RenderTextureCopyLocation &footprint, const RenderTextureCopyLocation &subresource, uint32_t x,
                                    uint32_t y, uint32_t z) {
    // The texture side supplies the format that decides the rounding below; the footprint supplies
    // the offset and all the sizes.
    const VulkanTexture *texture = asVulkan(subresource.texture);
    const auto &placed = footprint.placedFootprint;
    uint32_t rowLength = placed.rowWidth;
    uint32_t imageHeight = placed.height;
    if (isBlockCompressed(texture->desc.format)) {
        // Rounds up to a multiple of the 4-texel block: 10 becomes (10 + 3) & ~3 = 12, while 8
        // stays 8. Vulkan requires the row length and image height of a compressed copy to be
        // whole blocks.
        rowLength = (rowLength + 3) & ~3u;
        imageHeight = (imageHeight + 3) & ~3u;
    }
    VkBufferImageCopy region = {};
    region.bufferOffset = placed.offset;
    // Vulkan counts this in texels, not bytes, so the footprint's rowWidth has to be in texels
    // too.
    region.bufferRowLength = rowLength;
    region.bufferImageHeight = imageHeight;
    region.imageSubresource = layersOf(texture, subresource.subresource.index);
    region.imageOffset = {int32_t(x), int32_t(y), int32_t(z)};
    // The extent keeps the unrounded size. A compressed level 10 texels wide is copied with extent
    // 10 while its buffer rows step by 12; Vulkan accepts a partial block only where the region
    // reaches the edge of the level.
    region.imageExtent = {placed.width, placed.height, placed.depth};
    return region;
}

} // namespace

// Command list

VulkanCommandList::VulkanCommandList(VulkanDevice *device, RenderCommandListType type) : device(device), type(type) {
    VkCommandPoolCreateInfo poolInfo = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets begin() reset this one command buffer; without the flag Vulkan only allows the pool to
    // be reset as a whole.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // A command buffer can only be submitted to a queue of its pool's family, so the list type
    // fixes where the list can run.
    poolInfo.queueFamilyIndex = device->queueFamilyIndexFor(type);
    VkResult res = vkCreateCommandPool(device->vk, &poolInfo, nullptr, &commandPool);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateCommandPool", res);
        // The destructor tests this handle, so it must be null after a failure.
        commandPool = VK_NULL_HANDLE;
        return;
    }

    VkCommandBufferAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    res = vkAllocateCommandBuffers(device->vk, &allocateInfo, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkAllocateCommandBuffers", res);
        // The null handle is how createCommandList() recognises a failed list, and it makes the
        // destructor skip the free.
        vk = VK_NULL_HANDLE;
    }
}

// The buffer is freed before the pool it came from. The GPU must have finished with the list by
// then, because Vulkan forbids freeing a pending command buffer.
VulkanCommandList::~VulkanCommandList() {
    if (vk != VK_NULL_HANDLE) vkFreeCommandBuffers(device->vk, commandPool, 1, &vk);
    if (commandPool != VK_NULL_HANDLE) vkDestroyCommandPool(device->vk, commandPool, nullptr);
}

// Starts the recording again from nothing. A pending command buffer must not be reset, so the
// fence of the list's last submit has to be waited on before this call.
void VulkanCommandList::begin() {
    vkResetCommandBuffer(vk, 0);
    // A recording abandoned without end may have left its pass open; the reset discarded it.
    activeRenderPass = VK_NULL_HANDLE;
    // Framebuffer and pipeline layouts do not carry over from one recording to the next; the
    // caller sets them again after begin().
    forgetBindings();
    // No usage flags are set, so a finished recording may be submitted more than once, but not
    // while an earlier submit of it is still pending.
    VkCommandBufferBeginInfo beginInfo = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    const VkResult res = vkBeginCommandBuffer(vk, &beginInfo);
    if (res != VK_SUCCESS) printFailure("vkBeginCommandBuffer", res);
}

void VulkanCommandList::end() {
    // Vulkan does not allow a command buffer to end inside a render pass, and the last draw may
    // have left one open.
    endActiveRenderPass();
    const VkResult res = vkEndCommandBuffer(vk);
    if (res != VK_SUCCESS) printFailure("vkEndCommandBuffer", res);
    forgetBindings();
}

// Drops the raw pointers so that none outlives the recording. It leaves activeRenderPass alone:
// begin() clears that itself, and end() needs the pass properly ended first.
void VulkanCommandList::forgetBindings() {
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// Opens the render pass on first need. Later draws and clears find it open and share it until
// something calls endActiveRenderPass().
void VulkanCommandList::checkActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) return;
    // setFramebuffer() has to be called in each recording before the first draw or clear, since
    // begin() and end() both forget the target.
    assert(targetFramebuffer != nullptr && "draws and clears need a framebuffer");
    VkRenderPassBeginInfo beginInfo = {VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    beginInfo.renderPass = targetFramebuffer->renderPass;
    beginInfo.framebuffer = targetFramebuffer->vk;
    beginInfo.renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}};
    // No clear values are supplied, so the render pass must not use a clear load operation. Clears
    // are recorded inside the pass by clearAttachment() instead.
    vkCmdBeginRenderPass(vk, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
    activeRenderPass = targetFramebuffer->renderPass;
}

// Does nothing when no pass is open, so callers need no check of their own. The target framebuffer
// is kept, and a later draw reopens a pass on it.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass == VK_NULL_HANDLE) return;
    vkCmdEndRenderPass(vk);
    activeRenderPass = VK_NULL_HANDLE;
}

// Moves resources to new stages and, for textures, a new layout. The source side comes from what
// the previous barrier stored on each resource, so the caller names only the destination.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers, uint32_t bufferBarriersCount,
                                 const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) {
    // Returning here also leaves an open render pass undisturbed.
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) return;
    // The vectors keep their capacity between calls and each thread has its own, so lists recorded
    // on different threads do not collide. They must be cleared on entry because they still hold
    // the last call's entries.
    thread_local std::vector<VkBufferMemoryBarrier> bufferMemoryBarriers;
    thread_local std::vector<VkImageMemoryBarrier> imageMemoryBarriers;
    bufferMemoryBarriers.clear();
    imageMemoryBarriers.clear();
    // Inside a render pass a pipeline barrier would need a matching subpass self-dependency, so
    // the pass is closed first.
    endActiveRenderPass();

    // Covers every kind of memory access by the stages named, so no access mask has to be tracked
    // per resource.
    const VkAccessFlags access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    const bool raytracing = device->capabilities.raytracing;
    const VkPipelineStageFlags dstStages = toPipelineStages(stages, raytracing) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    VkPipelineStageFlags srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        // The tracked state lives in the resource, which the caller hands over as const.
        VulkanBuffer *buffer = const_cast<VulkanBuffer *>(asVulkan(bufferBarriers[i].buffer));
        // The old stages must be read before the next line overwrites them. For a buffer last
        // moved to COPY and now to GRAPHICS, the transfer and host bits go into srcStages, and its
        // next barrier will start from the graphics stages.
        srcStages |= toPipelineStages(buffer->barrierStages, raytracing);
        buffer->barrierStages = stages;
        VkBufferMemoryBarrier barrier = {VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = access;
        // No ownership moves between queue families here; the barrier only orders work and makes
        // memory visible.
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        bufferMemoryBarriers.push_back(barrier);
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        VulkanTexture *texture = const_cast<VulkanTexture *>(asVulkan(textureBarriers[i].texture));
        srcStages |= toPipelineStages(texture->barrierStages, raytracing);
        texture->barrierStages = stages;
        VkImageMemoryBarrier barrier = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = access;
        // The old layout is the tracked one. If it did not match the image's real layout, the
        // transition would be invalid, so any other code that changes the layout has to update
        // textureLayout as well.
        barrier.oldLayout = toImageLayout(texture->textureLayout);
        barrier.newLayout = toImageLayout(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        // All mip levels move together, because a texture tracks a single layout for the whole of
        // itself.
        barrier.subresourceRange = {aspectOf(texture), 0, texture->desc.mipLevels, 0, 1};
        imageMemoryBarriers.push_back(barrier);
        // The tracked layout advances when the barrier is recorded, not when the GPU runs it.
        // Lists that touch the same texture must therefore be submitted in the order they were
        // recorded.
        texture->textureLayout = textureBarriers[i].layout;
    }
    // One call carries everything, so each resource waits for the union of all the source stages
    // collected above, not just its own.
    vkCmdPipelineBarrier(vk, srcStages, dstStages, 0, 0, nullptr, uint32_t(bufferMemoryBarriers.size()), bufferMemoryBarriers.data(),
                         uint32_t(imageMemoryBarriers.size()), imageMemoryBarriers.data());
}

void VulkanCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    vkCmdDispatch(vk, threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

// Builds the four shader table regions from one buffer and traces. The buffer needs a device
// address, and the resulting addresses and strides must meet the device's shader group alignment
// limits.
void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) {
    const VkDeviceAddress base = asVulkan(shaderBindingTable.ref)->deviceAddress + shaderBindingTable.offset;
    // A region starts at the group's first entry to use and reaches to the group's end; the ray
    // generation region is that one entry.
    auto regionOf = [base](const RenderShaderBindingGroupInfo &group, bool oneEntry) {
        VkStridedDeviceAddressRegionKHR region = {};
        // A zeroed region tells Vulkan that there are no shaders of this kind.
        if (group.size == 0) return region;
        // Widened before multiplying so that the product cannot overflow 32 bits. With offset 512,
        // stride 64, startIndex 2 and size 256, start is 128, the address is base + 640 and 128
        // bytes remain.
        const uint64_t start = uint64_t(group.startIndex) * group.stride;
        region.deviceAddress = base + group.offset + start;
        region.stride = group.stride;
        // Vulkan requires the ray generation size to equal its stride. For the other groups, a
        // start at or past the end gives 0, where a plain subtraction would wrap around.
        region.size = oneEntry ? group.stride : (group.size > start ? group.size - start : 0);
        return region;
    };
    const VkStridedDeviceAddressRegionKHR rayGen = regionOf(shaderBindingGroupsInfo.rayGen, true);
    const VkStridedDeviceAddressRegionKHR miss = regionOf(shaderBindingGroupsInfo.miss, false);
    const VkStridedDeviceAddressRegionKHR hitGroup = regionOf(shaderBindingGroupsInfo.hitGroup, false);
    const VkStridedDeviceAddressRegionKHR callable = regionOf(shaderBindingGroupsInfo.callable, false);
    vkCmdTraceRaysKHR(vk, &rayGen, &miss, &hitGroup, &callable, width, height, depth);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                                      uint32_t startInstanceLocation) {
    checkActiveRenderPass();
    vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                                             int32_t baseVertexLocation, uint32_t startInstanceLocation) {
    checkActiveRenderPass();
    vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation, startInstanceLocation);
}

// The pipeline's own type picks the bind point, and binding at one point leaves the others'
// pipelines in place. The layout is not taken from the pipeline; the matching
// set...PipelineLayout() call supplies it.
void VulkanCommandList::setPipeline(const RenderPipeline *pipeline) {
    const VulkanPipeline *vulkanPipeline = static_cast<const VulkanPipeline *>(pipeline);
    switch (vulkanPipeline->type) {
    case VulkanPipeline::Type::Compute:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->vk);
        break;
    case VulkanPipeline::Type::Graphics:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->vk);
        break;
    case VulkanPipeline::Type::Raytracing:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->vk);
        break;
    default:
        break;
    }
}

// Records nothing, only remembers the layout. Compute push constants and descriptor sets are
// recorded against it, so this call has to come before them.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void *data) {
    setPushConstants(activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    setDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

// Kept apart from the compute and ray tracing layouts, so switching between kinds of work does not
// lose the layout of another kind.
void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void *data) {
    setPushConstants(activeGraphicsPipelineLayout, VK_SHADER_STAGE_ALL_GRAPHICS, rangeIndex, data);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    setDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void *data) {
    constexpr VkShaderStageFlags RaytracingStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR |
                                                    VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    setPushConstants(activeRaytracingPipelineLayout, RaytracingStages, rangeIndex, data);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    setDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet, setIndex);
}

// Writes the whole range, so data must hold range.size bytes, and rangeIndex must be within the
// layout's ranges. The range's stages are narrowed to the kind being set: a range for vertex and
// fragment keeps both under ALL_GRAPHICS. At least one stage must remain, as Vulkan rejects an
// empty mask.
void VulkanCommandList::setPushConstants(const VulkanPipelineLayout *layout, VkShaderStageFlags kindStages, uint32_t rangeIndex, const void *data) {
    const VkPushConstantRange &range = layout->pushConstantRanges[rangeIndex];
    vkCmdPushConstants(vk, layout->vk, range.stageFlags & kindStages, range.offset, range.size, data);
}

// Binds one set at one index without dynamic offsets. The layout has to be compatible with that of
// the pipeline used by the following draw, dispatch or trace, or the binding does not apply to it.
void VulkanCommandList::setDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout *layout, RenderDescriptorSet *descriptorSet,
                                         uint32_t setIndex) {
    const VkDescriptorSet set = static_cast<const VulkanDescriptorSet *>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView *view) {
    // A null view leaves the previously bound index buffer in place.
    if (view == nullptr) return;
    vkCmdBindIndexBuffer(vk, asVulkan(view->buffer.ref)->vk, view->buffer.offset, toIndexType(view->format));
}

// The input slots are ignored: this bind command takes only buffers and offsets, so strides have
// to come from the pipeline.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount, const RenderInputSlot *) {
    if (views == nullptr || viewCount == 0) return;
    thread_local std::vector<VkBuffer> buffers;
    thread_local std::vector<VkDeviceSize> offsets;
    buffers.clear();
    offsets.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        const RenderBuffer *buffer = views[i].buffer.ref;
        // A view without a buffer still takes its place, so view i lands on slot startSlot + i:
        // three views from slot 2 fill slots 2, 3 and 4. Vulkan accepts the null handle only with
        // the nullDescriptor feature enabled.
        buffers.push_back(buffer != nullptr ? asVulkan(buffer)->vk : VK_NULL_HANDLE);
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, buffers.data(), offsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport *viewports, uint32_t count) {
    // The array is passed on without conversion. The assert checks only the size, so the fields
    // must also stay in VkViewport's order and types.
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport));
    // Vulkan does not allow a count of 0, so it is raised to 1; the pointer must therefore refer
    // to at least one viewport even then.
    vkCmdSetViewport(vk, 0, std::max(count, 1u), reinterpret_cast<const VkViewport *>(viewports));
}

void VulkanCommandList::setScissors(const RenderRect *scissorRects, uint32_t count) {
    thread_local std::vector<VkRect2D> scissors;
    scissors.clear();
    // Unlike viewports, rectangles store edges and need converting one by one. As above, a count
    // of 0 still reads the first element.
    for (uint32_t i = 0; i < std::max(count, 1u); i++) scissors.push_back(toRect(scissorRects[i]));
    vkCmdSetScissor(vk, 0, uint32_t(scissors.size()), scissors.data());
}

// The open pass belongs to the old framebuffer, so it ends before the target changes. The new pass
// begins only with the next draw or clear.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer *framebuffer) {
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer *>(framebuffer);
}

void VulkanCommandList::clearAttachment(const VkClearAttachment &attachment, const RenderRect *clearRects, uint32_t clearRectsCount) {
    thread_local std::vector<VkClearRect> rects;
    rects.clear();
    // vkCmdClearAttachments is valid only inside a render pass, so a clear may be what opens it.
    checkActiveRenderPass();
    if (clearRectsCount == 0) {
        // No rectangles means the whole framebuffer, not an empty clear.
        rects.push_back({{{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}}, 0, 1});
    } else {
        for (uint32_t i = 0; i < clearRectsCount; i++) rects.push_back({toRect(clearRects[i]), 0, 1});
    }
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects, uint32_t clearRectsCount) {
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // The index counts the colour attachments of the current subpass, so a depth attachment does
    // not shift it.
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color = {{colorValue.r, colorValue.g, colorValue.b, colorValue.a}};
    clearAttachment(attachment, clearRects, clearRectsCount);
}

void VulkanCommandList::clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects, uint32_t clearRectsCount) {
    // A clear of no aspect is invalid in Vulkan: without the depth there is nothing to clear.
    if (!clearDepth) return;
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    // The stencil value of 0 has no effect, because the aspect mask names depth alone.
    attachment.clearValue.depthStencil = {depthValue, 0};
    clearAttachment(attachment, clearRects, clearRectsCount);
}

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) {
    endActiveRenderPass();
    // The method takes the destination first, but VkBufferCopy and vkCmdCopyBuffer take the source
    // first.
    const VkBufferCopy region = {srcBuffer.offset, dstBuffer.offset, size};
    vkCmdCopyBuffer(vk, asVulkan(srcBuffer.ref)->vk, asVulkan(dstBuffer.ref)->vk, 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) {
    endActiveRenderPass();
    const VulkanBuffer *dst = asVulkan(dstBuffer);
    // The destination's size decides how much is copied, so the source must be at least that
    // large.
    const VkBufferCopy region = {0, 0, dst->desc.size};
    vkCmdCopyBuffer(vk, asVulkan(srcBuffer)->vk, dst->vk, 1, &region);
}

void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation &dstLocation, const RenderTextureCopyLocation &srcLocation, uint32_t dstX,
                                          uint32_t dstY, uint32_t dstZ, const RenderBox *srcBox) {
    endActiveRenderPass();
    // The location types choose among upload, readback and texture-to-texture copy. In each case
    // the texture must already be in a layout that allows the transfer, since its tracked layout
    // is handed to Vulkan as it stands.
    const bool dstPlaced = dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT;
    const bool srcPlaced = srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT;
    if (!dstPlaced && srcPlaced) {
        const VulkanTexture *dst = asVulkan(dstLocation.texture);
        // An upload takes its size from the footprint and its position in the texture from dstX,
        // dstY and dstZ; srcBox is not read on this path.
        const VkBufferImageCopy region = bufferImageRegion(srcLocation, dstLocation, dstX, dstY, dstZ);
        vkCmdCopyBufferToImage(vk, asVulkan(srcLocation.buffer)->vk, dst->vk, toImageLayout(dst->textureLayout), 1, &region);
        return;
    }
    if (dstPlaced && !srcPlaced) {
        // A readback: the texture's region at the box's origin goes to the footprint.
        const VulkanTexture *src = asVulkan(srcLocation.texture);
        const RenderBox box = srcBox != nullptr ? *srcBox : RenderBox{};
        // Only the box's origin is used. The size comes from the footprint, and dstX, dstY and
        // dstZ play no part because the footprint's offset places the data in the buffer.
        const VkBufferImageCopy region = bufferImageRegion(dstLocation, srcLocation, uint32_t(box.left), uint32_t(box.top), uint32_t(box.front));
        vkCmdCopyImageToBuffer(vk, src->vk, toImageLayout(src->textureLayout), asVulkan(dstLocation.buffer)->vk, 1, &region);
        return;
    }

    // From here on both locations must name textures.
    const VulkanTexture *dst = asVulkan(dstLocation.texture);
    const VulkanTexture *src = asVulkan(srcLocation.texture);
    VkImageCopy region = {};
    region.srcSubresource = layersOf(src, srcLocation.subresource.index);
    region.dstSubresource = layersOf(dst, dstLocation.subresource.index);
    if (srcBox != nullptr) {
        region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
        // The far edges are exclusive: left 16 and right 80 copy 64 texels starting at 16.
        region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top), uint32_t(srcBox->back - srcBox->front)};
    } else {
        region.extent = {src->desc.width, src->desc.height, src->desc.depth};
    }
    region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
    vkCmdCopyImage(vk, src->vk, toImageLayout(src->textureLayout), dst->vk, toImageLayout(dst->textureLayout), 1, &region);
}

void VulkanCommandList::copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    endActiveRenderPass();
    thread_local std::vector<VkImageCopy> regions;
    regions.clear();
    const VulkanTexture *dst = asVulkan(dstTexture);
    const VulkanTexture *src = asVulkan(srcTexture);
    // The destination's level count drives the loop, so the source needs at least as many levels,
    // with matching sizes.
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageCopy region = {};
        region.srcSubresource = layersOf(src, level);
        region.dstSubresource = layersOf(dst, level);
        // Each level halves the size but never goes below 1. For a 256 by 64 texture, level 7
        // gives 256 >> 7 = 2 and 64 >> 7 = 0, which is raised to 1; a zero extent would be
        // invalid.
        region.extent = {std::max(dst->desc.width >> level, 1u), std::max(dst->desc.height >> level, 1u),
                         std::max(uint32_t(dst->desc.depth) >> level, 1u)};
        regions.push_back(region);
    }
    vkCmdCopyImage(vk, src->vk, toImageLayout(src->textureLayout), dst->vk, toImageLayout(dst->textureLayout), uint32_t(regions.size()),
                   regions.data());
}

void VulkanCommandList::resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr);
}

// Vulkan requires a multisampled source and a single-sampled destination of the same format, both
// in layouts that allow the transfer.
void VulkanCommandList::resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY, const RenderTexture *srcTexture,
                                             const RenderRect *srcRect) {
    endActiveRenderPass();
    thread_local std::vector<VkImageResolve> regions;
    regions.clear();
    const VulkanTexture *dst = asVulkan(dstTexture);
    const VulkanTexture *src = asVulkan(srcTexture);
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageResolve region = {};
        region.srcSubresource = layersOf(src, level);
        region.dstSubresource = layersOf(dst, level);
        if (srcRect != nullptr) {
            // A resolve does not scale, so the rectangle's size applies to both sides: left 8 and
            // right 40 read 32 texels from x 8 and write 32 texels from dstX.
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top), dst->desc.depth};
        } else {
            region.extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
        }
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        regions.push_back(region);
    }
    vkCmdResolveImage(vk, src->vk, toImageLayout(src->textureLayout), dst->vk, toImageLayout(dst->textureLayout), uint32_t(regions.size()),
                      regions.data());
}

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure, RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo &buildInfo) {
    thread_local std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;
    ranges.clear();
    // The record holds the meshes' geometries, then their primitive counts. An empty record (its
    // sizes could not be had) builds nothing.
    const uint64_t geometryBytes = sizeof(VkAccelerationStructureGeometryKHR) * uint64_t(buildInfo.meshCount);
    // The exact size is the only check that the record is complete: for 3 meshes it must be three
    // geometry structures plus 12 bytes of counts. Returning here also leaves an open render pass
    // as it was.
    if (buildInfo.meshCount == 0 || buildInfo.buildData.size() != geometryBytes + sizeof(uint32_t) * uint64_t(buildInfo.meshCount)) return;
    endActiveRenderPass();
    // The geometries are used in place, so the record's storage must be aligned for the structure.
    // The buffers they refer to must stay alive until the GPU has finished the build.
    const auto *geometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR *>(buildInfo.buildData.data());
    for (uint32_t i = 0; i < buildInfo.meshCount; i++) {
        VkAccelerationStructureBuildRangeInfoKHR range = {};
        memcpy(&range.primitiveCount, buildInfo.buildData.data() + geometryBytes + sizeof(uint32_t) * i, sizeof(uint32_t));
        // The range's offsets stay zero, so any offset into vertex, index or transform data must
        // already be part of the geometry.
        ranges.push_back(range);
    }
    buildStructure(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, dstAccelerationStructure, scratchBuffer, geometries, buildInfo.meshCount,
                   ranges.data(), buildInfo.preferFastBuild, buildInfo.preferFastTrace);
}

void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure, RenderBufferReference scratchBuffer,
                                        RenderBufferReference instancesBuffer, const RenderTopLevelASBuildInfo &buildInfo) {
    // A zero size marks a structure with nothing to build, so nothing is recorded and an open pass
    // stays open.
    if (buildInfo.accelerationStructureSize == 0) return;
    endActiveRenderPass();
    VkAccelerationStructureGeometryKHR geometry = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The buffer holds the instance structures themselves, one after another, rather than
    // addresses of them.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = asVulkan(instancesBuffer.ref)->deviceAddress + instancesBuffer.offset;
    VkAccelerationStructureBuildRangeInfoKHR range = {};
    // For a top level structure Vulkan counts instances as primitives, and it requires exactly one
    // geometry, so a single range is enough.
    range.primitiveCount = buildInfo.instanceCount;
    buildStructure(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, dstAccelerationStructure, scratchBuffer, &geometry, 1, &range,
                   buildInfo.preferFastBuild, buildInfo.preferFastTrace);
}

// Shared last step of both builds. The caller has already ended the render pass, inside which
// Vulkan forbids builds. The geometries and ranges are read while recording, so they may be
// temporaries.
void VulkanCommandList::buildStructure(VkAccelerationStructureTypeKHR structureType, const RenderAccelerationStructure *dstAccelerationStructure,
                                       RenderBufferReference scratchBuffer, const VkAccelerationStructureGeometryKHR *geometries, uint32_t geometryCount,
                                       const VkAccelerationStructureBuildRangeInfoKHR *ranges, bool preferFastBuild, bool preferFastTrace) {
    VkAccelerationStructureBuildGeometryInfoKHR buildGeometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    buildGeometryInfo.type = structureType;
    // Vulkan does not allow both preferences at once. The flags must also match those used when
    // the structure's sizes were queried, or the storage and scratch sizes may not fit this build.
    if (preferFastBuild) buildGeometryInfo.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (preferFastTrace) buildGeometryInfo.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    // A full build each time, never an update, so no source structure is given.
    buildGeometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    buildGeometryInfo.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure *>(dstAccelerationStructure)->vk;
    buildGeometryInfo.geometryCount = geometryCount;
    buildGeometryInfo.pGeometries = geometries;
    // The address must meet the device's scratch alignment. Builds that share scratch memory need
    // a barrier between them, which this method does not record.
    buildGeometryInfo.scratchData.deviceAddress = asVulkan(scratchBuffer.ref)->deviceAddress + scratchBuffer.offset;
    // Vulkan expects one pointer to ranges for each build; with a single build, the address of the
    // local pointer serves as that array of one.
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &buildGeometryInfo, &ranges);
}

// Fences and semaphores

VulkanCommandFence::VulkanCommandFence(VulkanDevice *device) : device(device) {
    // Created unsignalled, so a wait before any submit with this fence would block.
    VkFenceCreateInfo createInfo = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    const VkResult res = vkCreateFence(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateFence", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    // Vulkan requires that no pending submission still uses the fence when it is destroyed.
    if (vk != VK_NULL_HANDLE) vkDestroyFence(device->vk, vk, nullptr);
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice *device) : device(device) {
    // With no type chained in, this is a binary semaphore: each signal satisfies exactly one wait.
    VkSemaphoreCreateInfo createInfo = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    const VkResult res = vkCreateSemaphore(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateSemaphore", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) vkDestroySemaphore(device->vk, vk, nullptr);
}

// Queues

void VulkanQueueFamily::add(VulkanCommandQueue *virtualQueue) {
    // Picks the real queue with the fewest users. The comparison is strict, so a tie keeps the
    // lower index: loads of 2, 1 and 1 choose index 1. The family must have at least one queue.
    uint32_t chosen = 0;
    for (uint32_t i = 1; i < queues.size(); i++) {
        if (queues[i].virtualQueues.size() < queues[chosen].virtualQueues.size()) chosen = i;
    }
    VulkanQueue &queue = queues[chosen];
    // Created with the first user and kept afterwards, so everyone sharing this real queue locks
    // the same mutex.
    if (!queue.mutex) queue.mutex = std::make_unique<std::mutex>();
    // Points into the container, so queues must not be resized while command queues are attached.
    virtualQueue->queue = &queue;
    virtualQueue->queueIndex = chosen;
    queue.virtualQueues.insert(virtualQueue);
}

// Relies on the queue pointer that add() stored. Only the user entry goes away; the real queue and
// its mutex remain for others.
void VulkanQueueFamily::remove(VulkanCommandQueue *virtualQueue) { virtualQueue->queue->virtualQueues.erase(virtualQueue); }

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice *device, RenderCommandListType commandListType) : device(device) {
    familyIndex = device->queueFamilyIndexFor(commandListType);
    device->queueFamilies[familyIndex].add(this);
}

// Leaving the family lowers the load that add() compares, so the next queue can take this place.
VulkanCommandQueue::~VulkanCommandQueue() { device->queueFamilies[familyIndex].remove(this); }

// The list's pool follows the type given here, not this queue's. To be executed on this queue, the
// type must map to the same queue family.
std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList(RenderCommandListType type) {
    auto commandList = std::make_unique<VulkanCommandList>(device, type);
    if (commandList->vk == VK_NULL_HANDLE) return nullptr;
    return commandList;
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(RenderWindow renderWindow, uint32_t textureCount, RenderFormat format) {
    auto swapChain = std::make_unique<VulkanSwapChain>(this, renderWindow, textureCount, format);
    // Without a surface or a usable format the swap chain is dropped and the caller gets null.
    if (swapChain->surface == VK_NULL_HANDLE || swapChain->pickedSurfaceFormat.format == VK_FORMAT_UNDEFINED) return nullptr;
    return swapChain;
}

// Submits all the lists as one batch: they start in array order after the waits, and the
// semaphores and the optional fence signal once the whole batch completes.
void VulkanCommandQueue::executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
                                             RenderCommandFence *signalFence) {
    thread_local std::vector<VkCommandBuffer> commandBuffers;
    thread_local std::vector<VkSemaphore> waits;
    thread_local std::vector<VkPipelineStageFlags> waitStages;
    thread_local std::vector<VkSemaphore> signals;
    commandBuffers.clear();
    waits.clear();
    waitStages.clear();
    signals.clear();
    for (uint32_t i = 0; i < commandListCount; i++) commandBuffers.push_back(static_cast<const VulkanCommandList *>(commandLists[i])->vk);
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<VulkanCommandSemaphore *>(waitSemaphores[i])->vk);
        // Vulkan pairs each wait semaphore with the stage mask at the same index, so the two
        // vectors grow together. Work before colour output, such as vertex shading, may start
        // before the semaphore is signalled.
        waitStages.push_back(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) signals.push_back(static_cast<VulkanCommandSemaphore *>(signalSemaphores[i])->vk);

    VkSubmitInfo submitInfo = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submitInfo.waitSemaphoreCount = uint32_t(waits.size());
    submitInfo.pWaitSemaphores = waits.data();
    submitInfo.pWaitDstStageMask = waits.empty() ? nullptr : waitStages.data();
    submitInfo.commandBufferCount = uint32_t(commandBuffers.size());
    submitInfo.pCommandBuffers = commandBuffers.data();
    submitInfo.signalSemaphoreCount = uint32_t(signals.size());
    submitInfo.pSignalSemaphores = signals.data();
    VulkanCommandFence *fence = static_cast<VulkanCommandFence *>(signalFence);

    VkResult res;
    {
        // Vulkan requires access to a queue to be synchronised by the application, and several
        // command queues may share this one. The lock covers only the submit itself.
        std::lock_guard lock(*queue->mutex);
        res = vkQueueSubmit(queue->vk, 1, &submitInfo, fence != nullptr ? fence->vk : VK_NULL_HANDLE);
    }
    if (res != VK_SUCCESS) {
        printFailure("vkQueueSubmit", res);
        // Nothing will ever signal the fence: its next wait must not block.
        if (fence != nullptr) fence->submissionFailed = true;
    }
}

// Blocks until the submission that used the fence has completed, then makes the fence ready for
// the next one.
void VulkanCommandQueue::waitForCommandFence(RenderCommandFence *fence) {
    VulkanCommandFence *vulkanFence = static_cast<VulkanCommandFence *>(fence);
    if (vulkanFence->submissionFailed) {
        // The flag is cleared so that it excuses one wait only. The fence was never signalled, so
        // it needs no reset before it is used again.
        vulkanFence->submissionFailed = false;
        return;
    }
    VkResult res = vkWaitForFences(device->vk, 1, &vulkanFence->vk, VK_TRUE, UINT64_MAX);
    if (res != VK_SUCCESS) {
        printFailure("vkWaitForFences", res);
        return;
    }
    // A submit needs an unsignalled fence, so the reset happens here. Each wait therefore uses up
    // one submit; a second wait without a new submit would block, as the timeout is unlimited.
    vkResetFences(device->vk, 1, &vulkanFence->vk);
}

} // namespace Gleam
