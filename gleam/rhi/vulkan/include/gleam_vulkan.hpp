// The Vulkan back-end of the render hardware interface. Vulkan is reached through volk, so the
// loader is found at run time; every failing Vulkan call prints its name and result code on stderr
// and leaves its object without a handle.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <volk.h>

#include "gleam_render_window.hpp"
#include "gleam_rhi.hpp"
#include "gleam_vulkan_memory.hpp"

namespace Gleam {

class LinuxWindow;
struct VulkanCommandQueue;
struct VulkanDevice;
struct VulkanInterface;
struct VulkanPool;
struct VulkanSwapChain;

VkFormat toVk(RenderFormat format);
VkImageLayout toImageLayout(RenderTextureLayout layout);
VkShaderStageFlags toStageFlags(RenderShaderStageFlags stages);
VkDescriptorType toDescriptorType(RenderDescriptorRangeType type);
bool isBlockCompressed(RenderFormat format);

// Resources

struct VulkanBuffer : RenderBuffer {
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;
    VulkanPool *pool = nullptr;
    VulkanAllocation allocation;
    RenderBufferDesc desc;
    RenderBarrierStages barrierStages = RenderBarrierStage::NONE;
    // Buffers with the acceleration-structure, binding-table or unordered-access flags have one on
    // a ray-tracing device; 0 for any other.
    VkDeviceAddress deviceAddress = 0;

    VulkanBuffer(VulkanDevice *device, VulkanPool *pool, const RenderBufferDesc &desc);
    ~VulkanBuffer() override;
    void *map(uint32_t subresource, const RenderRange *readRange) override;
    void unmap(uint32_t subresource, const RenderRange *writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string &name) override;
};

struct VulkanBufferFormattedView : RenderBufferFormattedView {
    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer *buffer = nullptr;

    VulkanBufferFormattedView(VulkanBuffer *buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

struct VulkanTexture : RenderTexture {
    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange = {};
    VulkanDevice *device = nullptr;
    VulkanPool *pool = nullptr;
    VulkanAllocation allocation;
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    RenderBarrierStages barrierStages = RenderBarrierStage::NONE;
    bool ownership = false;
    RenderTextureDesc desc;

    VulkanTexture(VulkanDevice *device, VulkanPool *pool, const RenderTextureDesc &desc);
    // Wraps an image owned elsewhere (a swap-chain image); the image is never destroyed.
    VulkanTexture(VulkanDevice *device, VkImage image);
    ~VulkanTexture() override;
    VulkanTexture(const VulkanTexture &) = delete;
    VulkanTexture &operator=(const VulkanTexture &) = delete;

    void fillSubresourceRange();
    void createImageView(VkFormat format);
    void releaseImageView();
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) override;
    void setName(const std::string &name) override;
};

struct VulkanTextureView : RenderTextureView {
    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture *texture = nullptr;

    VulkanTextureView(VulkanTexture *texture, const RenderTextureViewDesc &desc);
    ~VulkanTextureView() override;
};

struct VulkanSampler : RenderSampler {
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;

    VulkanSampler(VulkanDevice *device, const RenderSamplerDesc &desc);
    ~VulkanSampler() override;
};

struct VulkanShader : RenderShader {
    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;
    VulkanDevice *device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    VulkanShader(VulkanDevice *device, const void *data, uint64_t size, const char *entryPointName, RenderShaderFormat format);
    ~VulkanShader() override;
};

// A structure placed in a buffer made with the acceleration-structure flag. A top-level structure
// refers to bottom-level ones by their place in their buffers: those must stay alive, and stay
// where they are, while a top-level structure built over them is used.
struct VulkanAccelerationStructure : RenderAccelerationStructure {
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    VulkanAccelerationStructure(VulkanDevice *device, const RenderAccelerationStructureDesc &desc);
    ~VulkanAccelerationStructure() override;
};

// Descriptors

struct VulkanDescriptorSetLayout {
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    // Per descriptor index: the index of its range's first descriptor and of its range's binding.
    std::vector<uint32_t> descriptorIndexBases;
    std::vector<uint32_t> descriptorBindingIndices;
    VulkanDevice *device = nullptr;

    VulkanDescriptorSetLayout(VulkanDevice *device, const RenderDescriptorSetDesc &desc);
    ~VulkanDescriptorSetLayout();
};

struct VulkanPipelineLayout : RenderPipelineLayout {
    VkPipelineLayout vk = VK_NULL_HANDLE;
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice *device = nullptr;

    VulkanPipelineLayout(VulkanDevice *device, const RenderPipelineLayoutDesc &desc);
    ~VulkanPipelineLayout() override;
};

struct VulkanDescriptorSet : RenderDescriptorSet {
    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;

    VulkanDescriptorSet(VulkanDevice *device, const RenderDescriptorSetDesc &desc);
    ~VulkanDescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize, const RenderBufferStructuredView *bufferStructuredView,
                   const RenderBufferFormattedView *bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
                    const RenderTextureView *textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex, const RenderAccelerationStructure *accelerationStructure) override;
    // A pool for at most one set with exactly these sizes; null (after printing) on failure.
    static VkDescriptorPool createDescriptorPool(VulkanDevice *device, const std::unordered_map<VkDescriptorType, uint32_t> &typeCounts);

private:
    void write(uint32_t descriptorIndex, VkWriteDescriptorSet &write);
};

// Pipelines

struct VulkanPipeline : RenderPipeline {
    enum class Type { Unknown, Compute, Graphics, Raytracing };

    VulkanDevice *device = nullptr;
    Type type = Type::Unknown;
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanPipeline(VulkanDevice *device, Type type) : device(device), type(type) {}
    ~VulkanPipeline() override;
    RenderPipelineProgram getProgram(const std::string &name) const override;
};

struct VulkanComputePipeline : VulkanPipeline {
    VulkanComputePipeline(VulkanDevice *device, const RenderComputePipelineDesc &desc);
};

struct VulkanGraphicsPipeline : VulkanPipeline {
    VkRenderPass renderPass = VK_NULL_HANDLE;

    VulkanGraphicsPipeline(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc);
    ~VulkanGraphicsPipeline() override;
    // A render pass compatible with framebuffers of these attachment formats; null on failure.
    static VkRenderPass createRenderPass(VulkanDevice *device, const VkFormat *colorAttachmentFormats, uint32_t colorAttachmentFormatsCount,
                                         VkFormat depthTargetFormat, VkSampleCountFlagBits sampleCount);
};

// Programs and hit groups are known by name; getProgram gives their group index, which is what a
// shader binding table lists.
struct VulkanRaytracingPipeline : VulkanPipeline {
    std::unordered_map<std::string, RenderPipelineProgram> nameProgramMap;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;

    VulkanRaytracingPipeline(VulkanDevice *device, const RenderRaytracingPipelineDesc &desc, const RenderPipeline *previousPipeline);
    RenderPipelineProgram getProgram(const std::string &name) const override;
};

// Framebuffers and command lists

struct VulkanFramebuffer : RenderFramebuffer {
    VulkanDevice *device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture *> colorAttachments;
    const VulkanTexture *depthAttachment = nullptr;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

    VulkanFramebuffer(VulkanDevice *device, const RenderFramebufferDesc &desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    bool contains(const VulkanTexture *attachment) const;
};

struct VulkanCommandList : RenderCommandList {
    VkCommandBuffer vk = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;
    const VulkanFramebuffer *targetFramebuffer = nullptr;
    const VulkanPipelineLayout *activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout *activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout *activeRaytracingPipelineLayout = nullptr;
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;

    VulkanCommandList(VulkanDevice *device, RenderCommandListType type);
    ~VulkanCommandList() override;
    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation, uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation, int32_t baseVertexLocation,
                              uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline *pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void *data) override;
    void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void *data) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void *data) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView *view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount, const RenderInputSlot *inputSlots) override;
    void setViewports(const RenderViewport *viewports, uint32_t count) override;
    void setScissors(const RenderRect *scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer *framebuffer) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects, uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation &dstLocation, const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY,
                           uint32_t dstZ, const RenderBox *srcBox) override;
    void copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) override;
    void copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY, const RenderTexture *srcTexture,
                              const RenderRect *srcRect) override;
    void buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure, RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo &buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure, RenderBufferReference scratchBuffer,
                         RenderBufferReference instancesBuffer, const RenderTopLevelASBuildInfo &buildInfo) override;

private:
    // Forgets the target framebuffer and the pipeline layouts set since begin.
    void forgetBindings();
    void checkActiveRenderPass();
    void endActiveRenderPass();
    void setPushConstants(const VulkanPipelineLayout *layout, VkShaderStageFlags kindStages, uint32_t rangeIndex, const void *data);
    void setDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout *layout, RenderDescriptorSet *descriptorSet, uint32_t setIndex);
    void clearAttachment(const VkClearAttachment &attachment, const RenderRect *clearRects, uint32_t clearRectsCount);
    void buildStructure(VkAccelerationStructureTypeKHR structureType, const RenderAccelerationStructure *dstAccelerationStructure,
                        RenderBufferReference scratchBuffer, const VkAccelerationStructureGeometryKHR *geometries, uint32_t geometryCount,
                        const VkAccelerationStructureBuildRangeInfoKHR *ranges, bool preferFastBuild, bool preferFastTrace);
};

// Queues and synchronisation

struct VulkanCommandFence : RenderCommandFence {
    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;
    // A submission that names the fence failed: waiting for it would never end.
    bool submissionFailed = false;

    explicit VulkanCommandFence(VulkanDevice *device);
    ~VulkanCommandFence() override;
};

struct VulkanCommandSemaphore : RenderCommandSemaphore {
    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice *device = nullptr;

    explicit VulkanCommandSemaphore(VulkanDevice *device);
    ~VulkanCommandSemaphore() override;
};

struct VulkanQueue {
    VkQueue vk = VK_NULL_HANDLE;
    std::unique_ptr<std::mutex> mutex;
    std::unordered_set<VulkanCommandQueue *> virtualQueues;
};

struct VulkanQueueFamily {
    std::vector<VulkanQueue> queues;

    void add(VulkanCommandQueue *virtualQueue);
    void remove(VulkanCommandQueue *virtualQueue);
};

struct VulkanCommandQueue : RenderCommandQueue {
    VulkanDevice *device = nullptr;
    VulkanQueue *queue = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    std::unordered_set<VulkanSwapChain *> swapChains;

    VulkanCommandQueue(VulkanDevice *device, RenderCommandListType commandListType);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) override;
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow renderWindow, uint32_t textureCount, RenderFormat format) override;
    void executeCommandLists(const RenderCommandList **commandLists, uint32_t commandListCount, RenderCommandSemaphore **waitSemaphores,
                             uint32_t waitSemaphoreCount, RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence *signalFence) override;
    void waitForCommandFence(RenderCommandFence *fence) override;
};

// Swap chain

struct VulkanSwapChain : RenderSwapChain {
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue *commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    RenderWindow renderWindow;
    std::unique_ptr<LinuxWindow> windowWrapper;
    uint32_t textureCount = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo = {};
    VkSurfaceFormatKHR pickedSurfaceFormat = {};
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    bool immediatePresentModeSupported = false;
    uint64_t currentPresentId = 0;
    // The id of the first present to the current VkSwapchainKHR.
    uint64_t firstPresentId = 1;

    VulkanSwapChain(VulkanCommandQueue *commandQueue, RenderWindow renderWindow, uint32_t textureCount, RenderFormat format);
    ~VulkanSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture *getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return textureCount; }
    bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) override;
    RenderWindow getWindow() const override { return renderWindow; }
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

    // The image count for a wanted count and the surface's limits (a maximum of 0 means none).
    static uint32_t clampTextureCount(uint32_t wanted, uint32_t minImageCount, uint32_t maxImageCount);

private:
    void getWindowSize(uint32_t &dstWidth, uint32_t &dstHeight) const;
    void releaseImageViews();
    void releaseSwapChain();
};

// Pools, device and interface

struct VulkanPool : RenderPool {
    std::unique_ptr<VulkanMemoryPool> pool;
    VulkanDevice *device = nullptr;

    VulkanPool(VulkanDevice *device, const RenderPoolDesc &desc);
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
};

struct VulkanDevice : RenderDevice {
    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface *renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties = {};
    std::unique_ptr<VulkanAllocator> allocator;
    uint32_t queueFamilyIndices[3] = {};
    std::vector<VulkanQueueFamily> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties = {};
    // Queried when ray tracing is available.
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties = {};
    VkPhysicalDeviceAccelerationStructurePropertiesKHR accelerationStructureProperties = {};
    bool loadStoreOpNone = false;
    // The sample-locations extension is enabled: pipelines and depth images take the
    // programmable locations of their multisampling. Without it they use the standard ones.
    // The environment variable SV_TEST_STANDARD_SAMPLE_LOCATIONS (a switch for tests) makes a
    // device without the extension report programmable sample locations all the same, so that
    // multisampling runs on the software device. SV_TEST_MAX_TEXTURE_SIZE=<n> (also for tests)
    // lowers the largest image size the device reports to n; SV_TEST_NO_ROBUST_BUFFER_ACCESS
    // leaves the device's robust buffer access off.
    bool sampleLocationsEnabled = false;

    explicit VulkanDevice(VulkanInterface *renderInterface);
    ~VulkanDevice() override;
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) override;
    std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName, RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc, const RenderPipeline *previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc &desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo, const RenderBottomLevelASMesh *meshes, uint32_t meshCount,
                                   bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo, const RenderTopLevelASInstance *instances, uint32_t instanceCount,
                                bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline,
                                   RenderDescriptorSet **descriptorSets, uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities &getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription &getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool beginCapture() override { return false; }
    bool endCapture() override { return false; }

    bool isValid() const { return vk != VK_NULL_HANDLE; }
    void release();

    // Lays out a shader binding table: each non-empty group, in the order ray generation, miss,
    // hit, callable, gets count entries of one stride (the handle size rounded up to the handle
    // alignment, then to the base alignment); the table size is rounded up to 256. False, after
    // one line on stderr, when a program index is not below groupCount or the table would not fit
    // in 32 bits.
    static bool layOutShaderBindingTable(const RenderShaderBindingGroups &groups, uint32_t groupCount, uint32_t handleSize, uint32_t handleAlignment,
                                         uint32_t baseAlignment, RenderShaderBindingGroupsInfo &layout, uint64_t &tableSize);
    uint32_t queueFamilyIndexFor(RenderCommandListType type) const;

    // Families for direct, compute and copy work: among the families that have all of the wanted
    // flags, the one with the fewest flags, then the most queues, then the earliest; 0 when none.
    static uint32_t pickQueueFamily(const std::vector<VkQueueFamilyProperties> &families, VkQueueFlags wanted);
};

struct VulkanInterface : RenderInterface {
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    // True for a device extension that device creation should treat as not offered. The
    // environment variable SV_TEST_NO_RAYTRACING (a switch for tests) hides the ray-tracing ones.
    std::function<bool(std::string_view extensionName)> hideDeviceExtension;

    VulkanInterface();
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice() override;
    const RenderInterfaceCapabilities &getCapabilities() const override { return capabilities; }
    bool isValid() const { return instance != VK_NULL_HANDLE; }
};

std::unique_ptr<RenderInterface> CreateVulkanInterface();

} // namespace Gleam
