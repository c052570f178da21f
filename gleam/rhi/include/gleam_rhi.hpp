// The render hardware interface: the one abstract GPU interface the renderer, the menus and the
// developer tools program against. Every object is made by a factory operation and owned through
// a unique pointer; a created object keeps a plain pointer to its creator, which must outlive it.
// Nothing throws: back-ends report failures on stderr and by their results.
//
// The order of the virtual operations is part of the interface; back-ends keep it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gleam_rhi_types.hpp"

namespace Gleam {

class RenderBufferFormattedView {
public:
    virtual ~RenderBufferFormattedView() {}
};

class RenderBuffer {
public:
    virtual ~RenderBuffer() {}
    // A host pointer to the start of the buffer (whatever the range), or null on failure.
    virtual void *map(uint32_t subresource = 0, const RenderRange *readRange = nullptr) = 0;
    virtual void unmap(uint32_t subresource = 0, const RenderRange *writtenRange = nullptr) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string &name) = 0;
};

class RenderTextureView {
public:
    virtual ~RenderTextureView() {}
};

class RenderTexture {
public:
    virtual ~RenderTexture() {}
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) = 0;
    virtual void setName(const std::string &name) = 0;
};

// A top-level structure refers to the bottom-level ones it was built over without owning them.
// Destroying a top-level structure while its bottom-level ones live is fine; destroying a
// bottom-level structure while a top-level one built over it is still used is the caller's fault
// (the device would read freed memory). Back-ends hold no references and never check it.
class RenderAccelerationStructure {
public:
    virtual ~RenderAccelerationStructure() {}
};

class RenderShader {
public:
    virtual ~RenderShader() {}
};

class RenderSampler {
public:
    virtual ~RenderSampler() {}
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() {}
    // The named program of a ray-tracing pipeline; an empty program for the other kinds.
    virtual RenderPipelineProgram getProgram(const std::string &name) const = 0;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() {}
};

// Descriptor indices count across all ranges of the set, in range order. Setters given a null
// resource change nothing.
class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() {}
    // A size of 0 binds the buffer from the structured view's first element (from its first byte
    // without one) to its end.
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize = 0,
                           const RenderBufferStructuredView *bufferStructuredView = nullptr,
                           const RenderBufferFormattedView *bufferFormattedView = nullptr) = 0;
    // A null view binds the texture's own full view.
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
                            const RenderTextureView *textureView = nullptr) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex, const RenderAccelerationStructure *accelerationStructure) = 0;
};

class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() {}
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
};

class RenderCommandFence {
public:
    virtual ~RenderCommandFence() {}
};

class RenderCommandSemaphore {
public:
    virtual ~RenderCommandSemaphore() {}
};

// A recorder of GPU commands; begin discards what was recorded before. Copies and resolves take
// the destination first.
class RenderCommandList {
public:
    virtual ~RenderCommandList() {}
    virtual void begin() = 0;
    // Ends an open render pass and forgets the bound layouts and framebuffer.
    virtual void end() = 0;
    // Moves textures to their barrier's layout and orders the following work after earlier work
    // on the resources. Does nothing when both counts are 0.
    virtual void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers, uint32_t bufferBarriersCount,
                          const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) = 0;
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                           const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                               uint32_t startInstanceLocation) = 0;
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                                      int32_t baseVertexLocation, uint32_t startInstanceLocation) = 0;
    virtual void setPipeline(const RenderPipeline *pipeline) = 0;
    virtual void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setComputePushConstants(uint32_t rangeIndex, const void *data) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void *data) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void *data) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    // A null view sets nothing.
    virtual void setIndexBuffer(const RenderIndexBufferView *view) = 0;
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
                                  const RenderInputSlot *inputSlots) = 0;
    virtual void setViewports(const RenderViewport *viewports, uint32_t count = 1) = 0;
    virtual void setScissors(const RenderRect *scissorRects, uint32_t count = 1) = 0;
    virtual void setFramebuffer(const RenderFramebuffer *framebuffer) = 0;
    // No rectangles clears the whole framebuffer.
    virtual void clearColor(uint32_t attachmentIndex = 0, RenderColor colorValue = RenderColor(), const RenderRect *clearRects = nullptr,
                            uint32_t clearRectsCount = 0) = 0;
    virtual void clearDepth(bool clearDepth = true, float depthValue = 1.0f, const RenderRect *clearRects = nullptr,
                            uint32_t clearRectsCount = 0) = 0;
    virtual void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) = 0;
    // A null box copies the whole source.
    virtual void copyTextureRegion(const RenderTextureCopyLocation &dstLocation, const RenderTextureCopyLocation &srcLocation,
                                   uint32_t dstX = 0, uint32_t dstY = 0, uint32_t dstZ = 0, const RenderBox *srcBox = nullptr) = 0;
    virtual void copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) = 0;
    // A null rectangle resolves the destination's full size from the source's origin.
    virtual void resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY, const RenderTexture *srcTexture,
                                      const RenderRect *srcRect = nullptr) = 0;
    virtual void buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure, RenderBufferReference scratchBuffer,
                                    const RenderBottomLevelASBuildInfo &buildInfo) = 0;
    virtual void buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure, RenderBufferReference scratchBuffer,
                                 RenderBufferReference instancesBuffer, const RenderTopLevelASBuildInfo &buildInfo) = 0;
};

// The presentable images of a window.
class RenderSwapChain {
public:
    virtual ~RenderSwapChain() {}
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount) = 0;
    // Waits up to 100 ms for the previous present to reach the screen, where that can be known.
    virtual void wait() = 0;
    // False while the window has a zero side.
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual RenderTexture *getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    virtual bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    virtual bool isEmpty() const = 0;
    // The refresh rate of the window's display in Hz, 0 when unknown.
    virtual uint32_t getRefreshRate() const = 0;
};

class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() {}
    virtual std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow renderWindow, uint32_t textureCount, RenderFormat format) = 0;
    // Submits the lists in order as one submission.
    virtual void executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore **waitSemaphores = nullptr, uint32_t waitSemaphoreCount = 0,
                                     RenderCommandSemaphore **signalSemaphores = nullptr, uint32_t signalSemaphoreCount = 0,
                                     RenderCommandFence *signalFence = nullptr) = 0;
    // Blocks until the fence is signalled, then makes it unsignalled again.
    virtual void waitForCommandFence(RenderCommandFence *fence) = 0;
};

class RenderPool {
public:
    virtual ~RenderPool() {}
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) = 0;
};

// One GPU: the factory of every other object. Its factories may be called from several threads.
class RenderDevice {
public:
    virtual ~RenderDevice() {}
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) = 0;
    virtual std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName, RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
                                                                     const RenderPipeline *previousPipeline = nullptr) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc &desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) = 0;
    // Created unsignalled.
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) = 0;
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo, const RenderBottomLevelASMesh *meshes, uint32_t meshCount,
                                           bool preferFastBuild = true, bool preferFastTrace = false) = 0;
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo, const RenderTopLevelASInstance *instances, uint32_t instanceCount,
                                        bool preferFastBuild = true, bool preferFastTrace = false) = 0;
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
                                           const RenderPipeline *pipeline, RenderDescriptorSet **descriptorSets, uint32_t descriptorSetCount) = 0;
    virtual const RenderDeviceCapabilities &getCapabilities() const = 0;
    virtual const RenderDeviceDescription &getDescription() const = 0;
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
    // Start and stop a GPU frame capture where the platform has a capture tool.
    virtual bool beginCapture() = 0;
    virtual bool endCapture() = 0;
};

// The graphics API instance.
class RenderInterface {
public:
    virtual ~RenderInterface() {}
    // Null when no usable device could be made.
    virtual std::unique_ptr<RenderDevice> createDevice() = 0;
    virtual const RenderInterfaceCapabilities &getCapabilities() const = 0;
};

} // namespace Gleam
