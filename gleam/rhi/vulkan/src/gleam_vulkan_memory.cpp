/*
 * Places buffers and images in device memory, sharing large blocks among them or giving a resource
 * its own memory when it asks for that or needs more than half a block. A request settles on a
 * memory type, then on that type's general list or a pool's list, and takes the first block with
 * room, adding one if none has. The resulting allocation points back to its block, which is how
 * freeing finds the block and its list. One mutex guards the lists in use. Block objects do not
 * release their VkDeviceMemory, so code that drops one calls vkFreeMemory first.
 */
#include "gleam_vulkan_memory.hpp"

#include <bit>
#include <cstdio>

namespace Gleam {

namespace {

// Rounds up by division, so the alignment need not be a power of two: 100 aligned to 64 gives 128.
// Alignments of 0 and 1 leave the value alone.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// Required flags rule a memory type out when missing; each missing preferred flag and each present
// avoided flag only adds to its cost.
struct MemoryTypeWish {
    VkMemoryPropertyFlags required = 0;
    VkMemoryPropertyFlags preferred = 0;
    VkMemoryPropertyFlags avoided = 0;
};

// Host usages insist on coherent memory, so mapped writes and reads need no explicit flush or
// invalidate. Cached memory is avoided for sequential writes and preferred for random access.
MemoryTypeWish wishFor(VulkanMemoryUsage usage) {
    switch (usage) {
    case VulkanMemoryUsage::DeviceLocal:
        return {0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT};
    case VulkanMemoryUsage::HostSequentialWrite:
        return {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0, VK_MEMORY_PROPERTY_HOST_CACHED_BIT};
    case VulkanMemoryUsage::HostRandomAccess:
        return {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 0};
    }
    return {};
}

} // namespace

// One VkDeviceMemory shared by several resources. Free space is kept as offset-ordered ranges
// that merge with their neighbours; a linear block only grows at its end and starts over when it
// is empty.
class VulkanMemoryBlock {
public:
    VulkanBlockList *owner = nullptr;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    bool linear = false;
    uint32_t allocationCount = 0;
    void *mapping = nullptr;

    VulkanMemoryBlock(VulkanBlockList *owner, VkDeviceMemory memory, VkDeviceSize size, bool linear)
        : owner(owner), memory(memory), size(size), linear(linear) {
        // A general block starts as one free range over its whole size. A linear block leaves the
        // map empty and uses linearEnd alone.
        if (!linear) freeRanges.emplace(0, size);
    }

    // Returns false and changes nothing when the block has no fitting space. The caller must pass
    // the same size to free() later, as the block keeps no record of single allocations.
    bool allocate(VkDeviceSize allocationSize, VkDeviceSize alignment, VkDeviceSize &offset) {
        if (linear) {
            const VkDeviceSize start = alignUp(linearEnd, alignment);
            if (start + allocationSize > size) return false;
            offset = start;
            linearEnd = start + allocationSize;
            allocationCount++;
            return true;
        }
        // First fit in offset order. Taking 128 bytes aligned to 64 from the free range 100..600
        // starts at 128 and leaves 100..128 and 256..600 free, so alignment padding is not lost.
        for (auto it = freeRanges.begin(); it != freeRanges.end(); ++it) {
            const VkDeviceSize rangeStart = it->first;
            const VkDeviceSize rangeEnd = it->first + it->second;
            const VkDeviceSize start = alignUp(rangeStart, alignment);
            if (start + allocationSize > rangeEnd) continue;
            // The range's bounds were copied above because erasing invalidates the iterator.
            freeRanges.erase(it);
            if (start > rangeStart) freeRanges.emplace(rangeStart, start - rangeStart);
            if (start + allocationSize < rangeEnd) freeRanges.emplace(start + allocationSize, rangeEnd - start - allocationSize);
            offset = start;
            allocationCount++;
            return true;
        }
        return false;
    }

    void free(VkDeviceSize offset, VkDeviceSize allocationSize) {
        allocationCount--;
        if (linear) {
            // Space in a linear block comes back only when the block is empty or the allocation at
            // its end is freed; a hole in the middle waits until the block is empty.
            if (allocationCount == 0) linearEnd = 0;
            else if (offset + allocationSize == linearEnd) linearEnd = offset;
            return;
        }
        // Merging with both neighbours keeps touching ranges from existing side by side. Freeing
        // 128..256 between free ranges 100..128 and 256..600 first gives 100..256, then 100..600.
        auto next = freeRanges.emplace(offset, allocationSize).first;
        if (next != freeRanges.begin()) {
            auto previous = std::prev(next);
            if (previous->first + previous->second == offset) {
                previous->second += allocationSize;
                freeRanges.erase(next);
                // The merged range now begins at the previous entry, so the check on the following
                // range must start from there.
                next = previous;
            }
        }
        auto after = std::next(next);
        if (after != freeRanges.end() && next->first + next->second == after->first) {
            next->second += after->second;
            freeRanges.erase(after);
        }
    }

private:
    // Maps offset to size. Ranges never overlap, and the ordering by offset is what lets free()
    // find neighbours with prev and next.
    std::map<VkDeviceSize, VkDeviceSize> freeRanges;
    VkDeviceSize linearEnd = 0;
};

class VulkanBlockList {
public:
    uint32_t memoryTypeIndex = 0;
    VkDeviceSize blockSize = 0;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0; // 0: no limit
    bool linear = false;
    // The list of a destroyed pool: its blocks go as soon as they are empty.
    bool orphaned = false;
    // Held by pointer so that a block's address stays valid when the vector grows; allocations
    // keep raw pointers to blocks.
    std::vector<std::unique_ptr<VulkanMemoryBlock>> blocks;
};

VulkanMemoryPool::VulkanMemoryPool(VulkanAllocator *allocator, std::unique_ptr<VulkanBlockList> blocks)
    : allocator(allocator), blocks(std::move(blocks)) {}

// The allocator must outlive its pools. The lock is taken here because releasePoolBlocks expects
// the mutex to be held already.
VulkanMemoryPool::~VulkanMemoryPool() {
    std::lock_guard lock(allocator->mutex);
    allocator->releasePoolBlocks(std::move(blocks));
}

uint32_t VulkanMemoryPool::getMemoryTypeIndex() const { return blocks->memoryTypeIndex; }

VulkanAllocator::VulkanAllocator(VkPhysicalDevice physicalDevice, VkDevice device, bool bufferDeviceAddress)
    : device(device), bufferDeviceAddress(bufferDeviceAddress) {
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physicalDevice, &properties);
    bufferImageGranularity = properties.limits.bufferImageGranularity;
    // One slot per memory type, left null until the first allocation of that type. The vector is
    // not resized afterwards.
    generalBlocks.resize(memoryProperties.memoryTypeCount);
}

// Frees the blocks even if allocations still point into them, so those must no longer be used.
// Dedicated allocations are not tracked in any list and have to be freed individually before this.
VulkanAllocator::~VulkanAllocator() {
    for (auto &blocks : generalBlocks) {
        if (blocks) destroyBlocks(*blocks);
    }
    for (auto &blocks : orphanedBlocks) destroyBlocks(*blocks);
}

// Picks the cheapest type among those allowed by typeBits that have the required flags. For
// DeviceLocal, a device-local type costs 0, one that is also host visible costs 1, and a
// host-visible type without device-local costs 2. If no type qualifies, memoryTypeIndex is left
// untouched.
VkResult VulkanAllocator::findMemoryTypeIndex(uint32_t typeBits, VulkanMemoryUsage usage, uint32_t *memoryTypeIndex) const {
    // Memory only protected resources or transient attachments can use, and AMD's device-coherent
    // memory (whose feature is not enabled), never holds the resources made here.
    constexpr VkMemoryPropertyFlags Unusable = VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT |
                                               VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD | VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD;
    const MemoryTypeWish wish = wishFor(usage);
    int bestCost = -1;
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; i++) {
        if ((typeBits & (1u << i)) == 0) continue;
        const VkMemoryPropertyFlags flags = memoryProperties.memoryTypes[i].propertyFlags;
        if ((flags & wish.required) != wish.required || (flags & Unusable) != 0) continue;
        const int cost = std::popcount(wish.preferred & ~flags) + std::popcount(wish.avoided & flags);
        // The strict comparison lets the lowest index win a tie, which respects the order in which
        // Vulkan lists its memory types.
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            *memoryTypeIndex = i;
        }
    }
    return bestCost < 0 ? VK_ERROR_FEATURE_NOT_PRESENT : VK_SUCCESS;
}

VkDeviceSize VulkanAllocator::blockSizeFor(uint32_t memoryTypeIndex) const {
    // Small heaps get blocks of an eighth of their size, so that a few blocks never fill them.
    const VkDeviceSize heapSize = memoryProperties.memoryHeaps[memoryProperties.memoryTypes[memoryTypeIndex].heapIndex].size;
    // Heaps up to 1 GiB take the eighth, rounded up to a multiple of 32 bytes; a 256 MiB heap gets
    // 32 MiB blocks.
    return heapSize <= (1ull << 30) ? alignUp(heapSize / 8, 32) : DefaultBlockSize;
}

VkResult VulkanAllocator::allocateMemory(VkDeviceSize size, uint32_t memoryTypeIndex, VkDeviceMemory *memory,
                                         const VkMemoryDedicatedAllocateInfo *dedicatedInfo) {
    VkMemoryAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocateInfo.pNext = dedicatedInfo;
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryTypeIndex;
    // A block may hold any buffer, so every allocation allows device addresses when they are on.
    VkMemoryAllocateFlagsInfo flagsInfo = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    if (bufferDeviceAddress) {
        // Links in front of an existing dedicated info instead of replacing it, so both reach the
        // driver.
        flagsInfo.pNext = allocateInfo.pNext;
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        allocateInfo.pNext = &flagsInfo;
    }
    return vkAllocateMemory(device, &allocateInfo, nullptr, memory);
}

// The allocation has offset 0 and no block; the null block is how free() and map() recognise it.
// On failure the caller's allocation is unchanged.
VkResult VulkanAllocator::allocateDedicated(const VulkanAllocationRequest &request, uint32_t memoryTypeIndex, VulkanAllocation &allocation) {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // A driver that requires memory of its own for a resource needs to know which resource it is for.
    VkMemoryDedicatedAllocateInfo dedicatedInfo = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    dedicatedInfo.buffer = request.buffer;
    dedicatedInfo.image = request.image;
    // Without a buffer or image handle the structure is left out, and the memory is simply not
    // shared. At most one of the two handles may be set.
    const bool named = request.buffer != VK_NULL_HANDLE || request.image != VK_NULL_HANDLE;
    const VkResult res = allocateMemory(request.requirements.size, memoryTypeIndex, &memory, named ? &dedicatedInfo : nullptr);
    if (res != VK_SUCCESS) return res;
    allocation = {};
    allocation.memory = memory;
    allocation.size = request.requirements.size;
    allocation.memoryTypeIndex = memoryTypeIndex;
    return VK_SUCCESS;
}

VkResult VulkanAllocator::allocate(const VulkanAllocationRequest &request, VulkanMemoryPool *pool, VulkanAllocation &allocation) {
    const VkMemoryRequirements &requirements = request.requirements;
    uint32_t memoryTypeIndex = 0;
    if (pool != nullptr) {
        memoryTypeIndex = pool->getMemoryTypeIndex();
        // A pool's type was fixed before the resource was known, so it may not suit it. There is
        // no fallback to the general lists.
        if ((requirements.memoryTypeBits & (1u << memoryTypeIndex)) == 0) return VK_ERROR_FEATURE_NOT_PRESENT;
    } else {
        const VkResult res = findMemoryTypeIndex(requirements.memoryTypeBits, request.usage, &memoryTypeIndex);
        if (res != VK_SUCCESS) return res;
    }

    // The list pointer stays valid after the lock is released: general lists are created once and
    // kept until the allocator goes, and a pool must outlive the call.
    VulkanBlockList *list;
    {
        std::lock_guard lock(mutex);
        if (pool != nullptr) {
            list = pool->blocks.get();
        } else {
            auto &general = generalBlocks[memoryTypeIndex];
            if (!general) {
                general = std::make_unique<VulkanBlockList>();
                general->memoryTypeIndex = memoryTypeIndex;
                general->blockSize = blockSizeFor(memoryTypeIndex);
            }
            list = general.get();
        }
    }

    // Runs without the mutex, since no list is touched. For a pool, only the memory type is used
    // here and the block limit does not apply.
    if (request.dedicated || requirements.size > list->blockSize / 2) {
        return allocateDedicated(request, memoryTypeIndex, allocation);
    }

    // Linear and optimal resources may share a block, so every placement keeps the granularity.
    const VkDeviceSize alignment = std::max(requirements.alignment, bufferImageGranularity);
    // Rounding the size as well as the start keeps the next resource off this one's last
    // granularity page: with a granularity of 1024, 1500 bytes take 2048.
    const VkDeviceSize size = alignUp(requirements.size, bufferImageGranularity);
    std::lock_guard lock(mutex);
    VkDeviceSize offset = 0;
    VulkanMemoryBlock *chosen = nullptr;
    for (auto &block : list->blocks) {
        if (block->allocate(size, alignment, offset)) {
            chosen = block.get();
            break;
        }
    }
    if (chosen == nullptr) {
        // The limit is checked only after every existing block has refused, so a full pool can
        // still reuse freed space.
        if (list->maxBlockCount != 0 && list->blocks.size() >= list->maxBlockCount) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        const VkResult res = allocateMemory(list->blockSize, memoryTypeIndex, &memory);
        if (res != VK_SUCCESS) return res;
        list->blocks.push_back(std::make_unique<VulkanMemoryBlock>(list, memory, list->blockSize, list->linear));
        chosen = list->blocks.back().get();
        chosen->allocate(size, alignment, offset);
    }
    allocation = {};
    allocation.memory = chosen->memory;
    allocation.offset = offset;
    // Stores the rounded size, not the requested one, because free() must give back exactly what
    // the block handed out.
    allocation.size = size;
    allocation.memoryTypeIndex = memoryTypeIndex;
    allocation.block = chosen;
    return VK_SUCCESS;
}

// Does nothing for an invalid allocation and resets a freed one, so a second call on the same
// object is harmless. Copies of the allocation are not reset.
void VulkanAllocator::free(VulkanAllocation &allocation) {
    if (!allocation.isValid()) return;
    if (allocation.block == nullptr) {
        vkFreeMemory(device, allocation.memory, nullptr);
        allocation = {};
        return;
    }

    std::lock_guard lock(mutex);
    VulkanMemoryBlock *block = allocation.block;
    block->free(allocation.offset, allocation.size);
    if (block->allocationCount == 0) {
        // Keep one empty block per list (and the pool's minimum) so that a resource freed and made
        // again every frame does not allocate device memory every frame.
        VulkanBlockList *owner = block->owner;
        if (owner->orphaned) {
            // The last allocation of a destroyed pool's block: the block goes, and the list with
            // its last block.
            vkFreeMemory(device, block->memory, nullptr);
            std::erase_if(owner->blocks, [block](const std::unique_ptr<VulkanMemoryBlock> &candidate) { return candidate.get() == block; });
            if (owner->blocks.empty()) {
                std::erase_if(orphanedBlocks, [owner](const std::unique_ptr<VulkanBlockList> &candidate) { return candidate.get() == owner; });
            }
            allocation = {};
            return;
        }
        // The block just emptied is counted too, so a count of 1 means it is the only empty one
        // and stays.
        uint32_t emptyCount = 0;
        for (auto &candidate : owner->blocks) emptyCount += candidate->allocationCount == 0 ? 1 : 0;
        if (emptyCount > 1 && owner->blocks.size() > owner->minBlockCount) {
            vkFreeMemory(device, block->memory, nullptr);
            std::erase_if(owner->blocks, [block](const std::unique_ptr<VulkanMemoryBlock> &candidate) { return candidate.get() == block; });
        }
    }
    allocation = {};
}

// Maps the whole memory object once and hands out pointers into it. Vulkan forbids mapping the
// same memory twice, so resources in one block share the mapping. It lasts until vkFreeMemory,
// which unmaps implicitly.
VkResult VulkanAllocator::map(VulkanAllocation &allocation, void **data) {
    *data = nullptr;
    if (!allocation.isValid()) return VK_ERROR_MEMORY_MAP_FAILED;
    // Tests the type that was actually chosen, not the requested usage, so a DeviceLocal
    // allocation can be mapped if it landed in host-visible memory.
    if ((memoryProperties.memoryTypes[allocation.memoryTypeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    std::lock_guard lock(mutex);
    void **mapping = allocation.block != nullptr ? &allocation.block->mapping : &allocation.dedicatedMapping;
    if (*mapping == nullptr) {
        const VkResult res = vkMapMemory(device, allocation.memory, 0, VK_WHOLE_SIZE, 0, mapping);
        if (res != VK_SUCCESS) return res;
    }
    *data = static_cast<uint8_t *>(*mapping) + allocation.offset;
    return VK_SUCCESS;
}

VkResult VulkanAllocator::bindBuffer(const VulkanAllocation &allocation, VkBuffer buffer) {
    std::lock_guard lock(mutex);
    return vkBindBufferMemory(device, buffer, allocation.memory, allocation.offset);
}

VkResult VulkanAllocator::bindImage(const VulkanAllocation &allocation, VkImage image) {
    std::lock_guard lock(mutex);
    return vkBindImageMemory(device, image, allocation.memory, allocation.offset);
}

VkResult VulkanAllocator::createPool(VulkanMemoryUsage usage, uint32_t minBlockCount, uint32_t maxBlockCount, bool linear,
                                     std::unique_ptr<VulkanMemoryPool> &pool) {
    uint32_t memoryTypeIndex = 0;
    // No resource exists yet, so every type is a candidate; allocate() compares the result with
    // each resource's type bits later.
    VkResult res = findMemoryTypeIndex(UINT32_MAX, usage, &memoryTypeIndex);
    if (res != VK_SUCCESS) return res;
    auto blocks = std::make_unique<VulkanBlockList>();
    blocks->memoryTypeIndex = memoryTypeIndex;
    blocks->blockSize = blockSizeFor(memoryTypeIndex);
    blocks->minBlockCount = minBlockCount;
    blocks->maxBlockCount = maxBlockCount;
    blocks->linear = linear;
    // The minimum blocks are allocated up front. If one fails, those already made are released and
    // no pool is returned.
    for (uint32_t i = 0; i < minBlockCount; i++) {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        res = allocateMemory(blocks->blockSize, memoryTypeIndex, &memory);
        if (res != VK_SUCCESS) {
            destroyBlocks(*blocks);
            return res;
        }
        // The block keeps a raw pointer to its list, which stays correct when the unique_ptr moves
        // into the pool or later into orphanedBlocks.
        blocks->blocks.push_back(std::make_unique<VulkanMemoryBlock>(blocks.get(), memory, blocks->blockSize, linear));
    }
    pool.reset(new VulkanMemoryPool(this, std::move(blocks)));
    return VK_SUCCESS;
}

// Called with the mutex held. Empty blocks go at once, whatever the pool's minimum; if none
// remain, the list is destroyed on return.
void VulkanAllocator::releasePoolBlocks(std::unique_ptr<VulkanBlockList> blocks) {
    // Resources placed in the pool may outlive it: a block that still holds allocations stays
    // until its last one is freed.
    std::erase_if(blocks->blocks, [this](const std::unique_ptr<VulkanMemoryBlock> &block) {
        if (block->allocationCount != 0) return false;
        vkFreeMemory(device, block->memory, nullptr);
        return true;
    });
    if (!blocks->blocks.empty()) {
        blocks->orphaned = true;
        orphanedBlocks.push_back(std::move(blocks));
    }
}

// Frees every block whether or not it is in use, and takes no lock itself.
void VulkanAllocator::destroyBlocks(VulkanBlockList &blocks) {
    for (auto &block : blocks.blocks) vkFreeMemory(device, block->memory, nullptr);
    blocks.blocks.clear();
}

} // namespace Gleam
