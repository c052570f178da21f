// The Vulkan back-end's memory allocator: picks a memory type for what the memory is used for,
// gives large or driver-preferred resources memory of their own and places the rest in blocks
// that are shared by many resources. Pools are block lists of one memory type with their own
// block limits.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <volk.h>

namespace Gleam {

enum class VulkanMemoryUsage {
    DeviceLocal,         // GPU-only memory
    HostSequentialWrite, // written by the CPU in order (uploads)
    HostRandomAccess,    // read by the CPU (readbacks)
};

class VulkanMemoryBlock;
class VulkanBlockList;

struct VulkanAllocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    uint32_t memoryTypeIndex = 0;
    // The block the allocation was placed in; null for memory of its own.
    VulkanMemoryBlock *block = nullptr;
    // The host mapping of memory of its own, made at the first map.
    void *dedicatedMapping = nullptr;

    bool isValid() const { return memory != VK_NULL_HANDLE; }
};

struct VulkanAllocationRequest {
    VkMemoryRequirements requirements = {};
    VulkanMemoryUsage usage = VulkanMemoryUsage::DeviceLocal;
    // Memory of its own: asked for, or preferred by the driver.
    bool dedicated = false;
    // The one resource memory of its own is made for (at most one of them), which the driver is
    // told of.
    VkBuffer buffer = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
};

// A block list of one memory type, made by the allocator for a pool. Resources placed in the pool
// may outlive it: its blocks are freed when their last allocation is.
class VulkanMemoryPool {
public:
    ~VulkanMemoryPool();
    uint32_t getMemoryTypeIndex() const;

private:
    friend class VulkanAllocator;
    VulkanMemoryPool(class VulkanAllocator *allocator, std::unique_ptr<VulkanBlockList> blocks);
    class VulkanAllocator *allocator;
    std::unique_ptr<VulkanBlockList> blocks;
};

class VulkanAllocator {
public:
    static constexpr VkDeviceSize DefaultBlockSize = 64ull << 20;

    // With bufferDeviceAddress every allocation can back buffers whose device address is taken.
    VulkanAllocator(VkPhysicalDevice physicalDevice, VkDevice device, bool bufferDeviceAddress = false);
    ~VulkanAllocator();

    // The best memory type among typeBits for the usage; VK_ERROR_FEATURE_NOT_PRESENT when none fits.
    VkResult findMemoryTypeIndex(uint32_t typeBits, VulkanMemoryUsage usage, uint32_t *memoryTypeIndex) const;
    // Allocates in the pool when one is given, else from the allocator's own blocks.
    VkResult allocate(const VulkanAllocationRequest &request, VulkanMemoryPool *pool, VulkanAllocation &allocation);
    void free(VulkanAllocation &allocation);
    // A host pointer to the start of the allocation; the memory stays mapped until it is freed.
    VkResult map(VulkanAllocation &allocation, void **data);
    // Binds a resource to its allocation. Several allocations share one VkDeviceMemory, which a
    // map on another thread must not see in use at the same time: binds and maps take turns.
    VkResult bindBuffer(const VulkanAllocation &allocation, VkBuffer buffer);
    VkResult bindImage(const VulkanAllocation &allocation, VkImage image);

    VkResult createPool(VulkanMemoryUsage usage, uint32_t minBlockCount, uint32_t maxBlockCount, bool linear,
                        std::unique_ptr<VulkanMemoryPool> &pool);

    const VkPhysicalDeviceMemoryProperties &getMemoryProperties() const { return memoryProperties; }

private:
    friend class VulkanMemoryPool;
    VkResult allocateDedicated(const VulkanAllocationRequest &request, uint32_t memoryTypeIndex, VulkanAllocation &allocation);
    VkDeviceSize blockSizeFor(uint32_t memoryTypeIndex) const;
    void destroyBlocks(VulkanBlockList &blocks);
    // Takes over the block list of a destroyed pool.
    void releasePoolBlocks(std::unique_ptr<VulkanBlockList> blocks);
    // With a dedicated record the memory is made for the resource it names.
    VkResult allocateMemory(VkDeviceSize size, uint32_t memoryTypeIndex, VkDeviceMemory *memory,
                            const VkMemoryDedicatedAllocateInfo *dedicatedInfo = nullptr);

    VkDevice device;
    bool bufferDeviceAddress = false;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    VkDeviceSize bufferImageGranularity = 1;
    std::mutex mutex;
    // One general block list per memory type, made at first use.
    std::vector<std::unique_ptr<VulkanBlockList>> generalBlocks;
    // Block lists of destroyed pools that still hold allocations.
    std::vector<std::unique_ptr<VulkanBlockList>> orphanedBlocks;
};

} // namespace Gleam
