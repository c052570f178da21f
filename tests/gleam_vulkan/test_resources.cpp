/*
 * Creates textures, buffers, pools, samplers, shaders and descriptor sets through the render
 * interface and checks what comes back, casting to the Vulkan classes where a handle, an
 * allocation or a layout table has to be inspected. The copy tests send known bytes from an upload
 * buffer into a texture and out to a readback buffer, with a layout change before each copy and a
 * wait before the result is mapped. Other tests swap a Vulkan function pointer for a lambda that
 * alters, records or refuses a call. Those lambdas capture nothing, so they share state with the
 * test body through static variables, which are set again before use. Two tests drive the memory
 * allocator directly, below the resource classes.
 */
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "vulkan_test_support.hpp"

namespace Gleam {
namespace {

using VulkanResourceTest = test::VulkanTest;

TEST_F(VulkanResourceTest, CreatesEveryTextureFormatTheRendererUsesWithItsView) {
    struct Case {
        RenderFormat format;
        RenderTextureFlags flags;
    };
    const Case cases[] = {
        {RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::STORAGE},
        {RenderFormat::R16G16B16A16_UNORM, RenderTextureFlag::RENDER_TARGET},
        {RenderFormat::B8G8R8A8_UNORM, RenderTextureFlag::RENDER_TARGET},
        {RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET},
        {RenderFormat::R32_FLOAT, RenderTextureFlag::RENDER_TARGET},
        {RenderFormat::R8_UINT, RenderTextureFlag::NONE},
        {RenderFormat::BC1_UNORM, RenderTextureFlag::NONE},
        {RenderFormat::BC2_UNORM, RenderTextureFlag::NONE},
        {RenderFormat::BC3_UNORM, RenderTextureFlag::NONE},
        {RenderFormat::BC4_UNORM, RenderTextureFlag::NONE},
        {RenderFormat::BC5_UNORM, RenderTextureFlag::NONE},
        {RenderFormat::BC6H_UF16, RenderTextureFlag::NONE},
        {RenderFormat::BC7_UNORM, RenderTextureFlag::NONE},
    };
    // A texture that can't be created ends the test at that format, since there is nothing to make
    // a view of, while a failed view lets the remaining formats run. The streamed number is the
    // enum value of the format at fault.
    for (const Case &c : cases) {
        RenderTextureDesc desc = texture2D(64, 32, c.format, c.flags);
        // Two mips let the view below pick one that isn't the first. Mip 1 of 64x32 is 32x16,
        // still a whole number of 4x4 blocks for the BC formats.
        desc.mipLevels = 2;
        std::unique_ptr<RenderTexture> texture = device->createTexture(desc);
        ASSERT_NE(texture, nullptr) << static_cast<uint32_t>(c.format);
        RenderTextureViewDesc viewDesc;
        viewDesc.format = c.format;
        viewDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        viewDesc.mipSlice = 1;
        viewDesc.mipLevels = 1;
        EXPECT_NE(texture->createTextureView(viewDesc), nullptr) << static_cast<uint32_t>(c.format);
    }
}

TEST_F(VulkanResourceTest, PlacedCopiesIntoBlockTexturesUseWholeBlockRows) {
    // A 6x5 BC1 texture is 2x2 blocks; its footprint rows are laid out 8 texels long and the image
    // 8 texels high, whole blocks, although the footprint states 6 and 5.
    std::unique_ptr<RenderTexture> texture = device->createTexture(texture2D(6, 5, RenderFormat::BC1_UNORM));
    ASSERT_NE(texture, nullptr);
    // 6 texels round up to 8, which is 2 blocks across, and 5 round up to 8, which is 2 block
    // rows, so 2 * 2 blocks are copied.
    constexpr uint32_t Bytes = 4 * 8; // four blocks of 8 bytes
    std::unique_ptr<RenderBuffer> upload = createBuffer(Bytes, RenderHeapType::UPLOAD);
    std::unique_ptr<RenderBuffer> readback = createBuffer(Bytes, RenderHeapType::READBACK);
    uint8_t *uploadData = static_cast<uint8_t *>(upload->map());
    ASSERT_NE(uploadData, nullptr);
    // The bytes run from 1 to 32, so each has its own value and none is zero. A block row read
    // from the wrong offset, or memory left zeroed, can't pass the comparison at the end.
    std::iota(uploadData, uploadData + Bytes, uint8_t(1));
    upload->unmap();

    commandList->begin();
    const RenderTextureBarrier toDest = {texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
    commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                   RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::BC1_UNORM, 6, 5, 1, 6));
    // This has to stand between the two copies: it moves the texture out of the layout the first
    // copy wrote in, and orders the second copy after that write.
    const RenderTextureBarrier toSource = {texture.get(), RenderTextureLayout::COPY_SOURCE};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
    commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::BC1_UNORM, 6, 5, 1, 6),
                                   RenderTextureCopyLocation::Subresource(texture.get()));
    // The readback buffer holds the copied bytes only once the GPU has finished, so the wait must
    // come before the map.
    submitAndWait();

    const uint8_t *readbackData = static_cast<const uint8_t *>(readback->map());
    ASSERT_NE(readbackData, nullptr);
    for (uint32_t i = 0; i < Bytes; i++) ASSERT_EQ(readbackData[i], uint8_t(i + 1)) << i;
}

TEST_F(VulkanResourceTest, PoolsPlaceTexturesButNotBuffers) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.minBlockCount = 1;
    std::unique_ptr<RenderPool> pool = device->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    VulkanPool *vulkanPool = static_cast<VulkanPool *>(pool.get());

    std::unique_ptr<RenderTexture> first = pool->createTexture(texture2D(32, 32, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderTexture> second = pool->createTexture(texture2D(32, 32, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // These are references into the textures' own allocation records, so both textures have to
    // stay alive for as long as a and b are read.
    const VulkanAllocation &a = static_cast<VulkanTexture *>(first.get())->allocation;
    const VulkanAllocation &b = static_cast<VulkanTexture *>(second.get())->allocation;
    EXPECT_EQ(a.memory, b.memory) << "both in the pool's one block";
    // Both textures are alive at once in the same memory, so equal offsets would mean that they
    // overlap.
    EXPECT_NE(a.offset, b.offset);
    EXPECT_EQ(a.memoryTypeIndex, vulkanPool->pool->getMemoryTypeIndex());

    RenderBufferDesc bufferDesc;
    bufferDesc.size = 256;
    bufferDesc.heapType = RenderHeapType::DEFAULT;
    std::unique_ptr<RenderBuffer> buffer = pool->createBuffer(bufferDesc);
    ASSERT_NE(buffer, nullptr);
    // The buffer is requested from the pool with the same heap type as the pool, yet its memory
    // must differ from the block that holds the textures.
    EXPECT_NE(static_cast<VulkanBuffer *>(buffer.get())->allocation.memory, a.memory);
}

TEST_F(VulkanResourceTest, SmallBuffersShareBlocksAndCommittedOnesDoNot) {
    std::unique_ptr<RenderBuffer> first = createBuffer(1024, RenderHeapType::UPLOAD);
    std::unique_ptr<RenderBuffer> second = createBuffer(1024, RenderHeapType::UPLOAD);
    RenderBufferDesc committedDesc;
    committedDesc.size = 1024;
    committedDesc.heapType = RenderHeapType::UPLOAD;
    // Apart from this flag the request matches the two buffers above, so a difference in where the
    // memory comes from is due to the flag alone.
    committedDesc.committed = true;
    std::unique_ptr<RenderBuffer> committed = device->createBuffer(committedDesc);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(committed, nullptr);
    const VulkanAllocation &a = static_cast<VulkanBuffer *>(first.get())->allocation;
    const VulkanAllocation &b = static_cast<VulkanBuffer *>(second.get())->allocation;
    EXPECT_EQ(a.memory, b.memory);
    // Offsets are unsigned and either buffer may lie lower, so the smaller is taken from the
    // larger; the other way round would wrap to a huge value and pass. Offsets of 0 and 1024, in
    // either order, give exactly the 1024 needed.
    EXPECT_GE(b.offset >= a.offset ? b.offset - a.offset : a.offset - b.offset, 1024u) << "no overlap";
    EXPECT_NE(static_cast<VulkanBuffer *>(committed.get())->allocation.memory, a.memory);

    // Each map points at the buffer's own first byte, whatever range is passed.
    const RenderRange range = {512, 1024};
    uint8_t *firstData = static_cast<uint8_t *>(first->map(0, &range));
    uint8_t *secondData = static_cast<uint8_t *>(second->map());
    ASSERT_NE(firstData, nullptr);
    ASSERT_NE(secondData, nullptr);
    // The first map was given a range starting at byte 512 and this one none, so equal pointers
    // show that the range doesn't shift the address.
    EXPECT_EQ(firstData, first->map());
    // The second buffer is filled after the first. If it began inside the first buffer's 1024
    // bytes, the first buffer's last byte would read 0x22 instead of 0x11.
    memset(firstData, 0x11, 1024);
    memset(secondData, 0x22, 1024);
    EXPECT_EQ(firstData[1023], 0x11);
    EXPECT_EQ(secondData[0], 0x22);
}

// Memory of a resource's own names that resource when it is allocated, as a driver that requires
// such memory for an image or a buffer needs it to (it may then lay the memory out for it).
TEST_F(VulkanResourceTest, MemoryOfAResourcesOwnNamesTheResource) {
    // The replacement functions below are lambdas without captures, as a plain Vulkan function
    // pointer can't carry any. Whatever they need, the real functions and the recorded handles
    // included, therefore lives in statics.
    static PFN_vkGetImageMemoryRequirements2 imageRequirements;
    static PFN_vkGetBufferMemoryRequirements2 bufferRequirements;
    static PFN_vkAllocateMemory allocate;
    static VkImage namedImage;
    static VkBuffer namedBuffer;
    // The real entry points are saved before they are replaced. Saved afterwards, each pointer
    // would name its own replacement, which would then call itself without end.
    imageRequirements = vkGetImageMemoryRequirements2;
    bufferRequirements = vkGetBufferMemoryRequirements2;
    allocate = vkAllocateMemory;
    // The driver asks for memory of their own for every image and buffer.
    auto requireDedicated = [](VkMemoryRequirements2 *requirements) {
        // Extension structures all begin with sType and pNext, so the chain can be walked through
        // the base type and each one cast only once its sType is known. If the caller chained no
        // dedicated requirements, nothing is changed.
        for (auto *next = static_cast<VkBaseOutStructure *>(requirements->pNext); next != nullptr; next = next->pNext) {
            if (next->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS) {
                reinterpret_cast<VkMemoryDedicatedRequirements *>(next)->requiresDedicatedAllocation = VK_TRUE;
                reinterpret_cast<VkMemoryDedicatedRequirements *>(next)->prefersDedicatedAllocation = VK_TRUE;
            }
        }
    };
    static void (*require)(VkMemoryRequirements2 *);
    // The lambda converts to a plain function pointer because it captures nothing. Kept in a
    // static, it can be called from both query replacements.
    require = requireDedicated;
    test::ScopedVulkanFunction images(vkGetImageMemoryRequirements2,
                                      [](VkDevice device, const VkImageMemoryRequirementsInfo2 *info, VkMemoryRequirements2 *requirements) {
                                          // The real query goes first because it fills in the
                                          // whole chain; flags set before it would be overwritten
                                          // by the driver's own answer.
                                          imageRequirements(device, info, requirements);
                                          require(requirements);
                                      });
    test::ScopedVulkanFunction buffers(vkGetBufferMemoryRequirements2,
                                       [](VkDevice device, const VkBufferMemoryRequirementsInfo2 *info, VkMemoryRequirements2 *requirements) {
                                           bufferRequirements(device, info, requirements);
                                           require(requirements);
                                       });
    test::ScopedVulkanFunction allocations(vkAllocateMemory, [](VkDevice device, const VkMemoryAllocateInfo *info, const VkAllocationCallbacks *callbacks,
                                                                VkDeviceMemory *memory) {
        // Notes which resource the allocation names, then lets the real allocation go ahead. An
        // allocation without a dedicated structure leaves both handles as they were, which is why
        // the test clears them before each creation.
        for (auto *next = static_cast<const VkBaseInStructure *>(info->pNext); next != nullptr; next = next->pNext) {
            if (next->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO) {
                namedImage = reinterpret_cast<const VkMemoryDedicatedAllocateInfo *>(next)->image;
                namedBuffer = reinterpret_cast<const VkMemoryDedicatedAllocateInfo *>(next)->buffer;
            }
        }
        return allocate(device, info, callbacks, memory);
    });

    namedImage = VK_NULL_HANDLE;
    std::unique_ptr<RenderTexture> texture = device->createTexture(texture2D(16, 16, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(namedImage, static_cast<VulkanTexture *>(texture.get())->vk);
    // No block means that the allocation is not a part of memory shared with other resources.
    EXPECT_EQ(static_cast<VulkanTexture *>(texture.get())->allocation.block, nullptr);

    for (RenderHeapType heapType : {RenderHeapType::DEFAULT, RenderHeapType::UPLOAD}) {
        // Cleared on each pass, so a handle recorded for the previous heap type can't satisfy the
        // check for this one.
        namedBuffer = VK_NULL_HANDLE;
        std::unique_ptr<RenderBuffer> buffer = createBuffer(1024, heapType, RenderBufferFlag::STORAGE);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(namedBuffer, static_cast<VulkanBuffer *>(buffer.get())->vk) << static_cast<int>(heapType);
    }
}

TEST_F(VulkanResourceTest, CreatesSamplersViewsAndShaders) {
    RenderSamplerDesc samplerDesc;
    samplerDesc.addressU = RenderTextureAddressMode::BORDER;
    samplerDesc.addressV = RenderTextureAddressMode::MIRROR;
    samplerDesc.comparisonEnabled = true;
    samplerDesc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    EXPECT_NE(device->createSampler(samplerDesc), nullptr);

    // The formatted view made below reads the buffer through a format, so the buffer is created
    // with the FORMATTED flag as well as STORAGE.
    std::unique_ptr<RenderBuffer> buffer = createBuffer(64, RenderHeapType::DEFAULT, RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer->createBufferFormattedView(RenderFormat::R32_UINT), nullptr);

    std::unique_ptr<RenderShader> shader = test::loadShader(*device, "invocation.comp");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(static_cast<VulkanShader *>(shader.get())->entryPointName, "main");
}

TEST_F(VulkanResourceTest, ATextureThatDoesNotFitItsPoolIsNotHandedOut) {
    // One block of 64 MiB holds two textures of 32,000,000 bytes, not three.
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.minBlockCount = 1;
    // The limit of one block keeps the pool from growing, so a texture that doesn't fit has
    // nowhere else to go.
    poolDesc.maxBlockCount = 1;
    std::unique_ptr<RenderPool> pool = device->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    // 4000 * 2000 * 4 bytes is 32,000,000. Two take 64,000,000 of the block's 67,108,864 bytes,
    // and the 3,108,864 left are far too few for a third.
    const RenderTextureDesc desc = texture2D(4000, 2000, RenderFormat::R8G8B8A8_UNORM);
    std::unique_ptr<RenderTexture> first = pool->createTexture(desc);
    std::unique_ptr<RenderTexture> second = pool->createTexture(desc);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);

    testing::internal::CaptureStderr();
    std::unique_ptr<RenderTexture> third = pool->createTexture(desc);
    // The code is VK_ERROR_OUT_OF_DEVICE_MEMORY, which is -2, printed as an unsigned 32-bit
    // number. The comparison covers the whole captured text, so any further message fails it too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vmaCreateImage failed with error code 0xFFFFFFFE.\n");
    EXPECT_EQ(third, nullptr);

    // Room made in the block is used again.
    first.reset();
    // The second texture is still alive, so this one fits only in the space the first gave back.
    EXPECT_NE(pool->createTexture(desc), nullptr);
}

TEST_F(VulkanResourceTest, DescriptorIndicesMapToBindingsAndElements) {
    VulkanDevice *vulkanDevice = static_cast<VulkanDevice *>(device.get());
    // Two textures at binding 0 and three samplers at binding 4. The gap in the binding numbers
    // tells a binding's number apart from its position in the list.
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 2, 0, nullptr}, {RenderDescriptorRangeType::SAMPLER, 3, 4, nullptr}};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    VulkanDescriptorSetLayout layout(vulkanDevice, desc);
    ASSERT_NE(layout.vk, VK_NULL_HANDLE);
    // Both tables have one entry per descriptor, five here. The base is the index at which the
    // descriptor's range starts, so index minus base gives the array element: index 3 has base 2
    // and is element 1 of the samplers.
    EXPECT_EQ(layout.descriptorIndexBases, (std::vector<uint32_t>{0, 0, 2, 2, 2}));
    // These are positions in setBindings, not binding numbers: index 3 gives position 1, whose
    // binding number is 4.
    EXPECT_EQ(layout.descriptorBindingIndices, (std::vector<uint32_t>{0, 0, 1, 1, 1}));
    ASSERT_EQ(layout.setBindings.size(), 2u);
    EXPECT_EQ(layout.setBindings[1].binding, 4u);
    EXPECT_EQ(layout.setBindings[1].descriptorType, VK_DESCRIPTOR_TYPE_SAMPLER);

    // A set without ranges is valid and empty.
    EXPECT_NE(device->createDescriptorSet(RenderDescriptorSetDesc{}), nullptr);
}

// A buffer descriptor covers bytes of its buffer only: a structured view that starts past the
// buffer's first byte, with no size given, reaches to the buffer's end and no further.
TEST_F(VulkanResourceTest, BufferDescriptorsStayInsideTheirBuffer) {
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr}};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 1;
    std::unique_ptr<RenderDescriptorSet> set = device->createDescriptorSet(desc);
    ASSERT_NE(set, nullptr);
    std::unique_ptr<RenderBuffer> buffer = createBuffer(256, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS);
    ASSERT_NE(buffer, nullptr);

    // The writes are only looked at: one reaching past the buffer would stop the process in the
    // validation layer.
    static VkDescriptorBufferInfo written;
    static int writes;
    writes = 0;
    // The write isn't passed on to the driver. The buffer info is copied by value, because the
    // caller's structure need not outlive the call.
    test::ScopedVulkanFunction update(vkUpdateDescriptorSets, [](VkDevice, uint32_t count, const VkWriteDescriptorSet *sets, uint32_t, const VkCopyDescriptorSet *) {
        writes += int(count);
        if (count == 1 && sets[0].pBufferInfo != nullptr) written = sets[0].pBufferInfo[0];
    });
    // The first number is the stride in bytes and the second the first element, so fromElement4
    // starts at 4 * 16 = 64.
    const RenderBufferStructuredView fromStart = {16, 0}, fromElement4 = {16, 4};
    struct Case {
        uint64_t size;
        const RenderBufferStructuredView *view;
        VkDeviceSize offset, bytes;
    };
    // A size of 0 stands for the rest of the buffer: from byte 64 that is 256 - 64 = 192. A size
    // that is given is kept as it is, and the view then moves only the start.
    const Case cases[] = {
        {0, nullptr, 0, 256}, {0, &fromStart, 0, 256}, {0, &fromElement4, 64, 192}, {32, &fromElement4, 64, 32}, {32, nullptr, 0, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", first byte " << c.offset);
        writes = 0;
        written = {};
        set->setBuffer(0, buffer.get(), c.size, c.view);
        ASSERT_EQ(writes, 1);
        EXPECT_EQ(written.offset, c.offset);
        // VK_WHOLE_SIZE reaches from the offset to the buffer's end, so it is turned into bytes
        // first. Either way of stating the range is accepted: for offset 64, both VK_WHOLE_SIZE
        // and 192 pass.
        EXPECT_EQ(written.range == VK_WHOLE_SIZE ? 256 - written.offset : written.range, c.bytes);
    }
}

// A set layout the driver could not make leaves no handle to build on: neither the pipeline layout
// nor the descriptor set made over it is handed out, and nothing is made over a null set layout.
TEST_F(VulkanResourceTest, ASetLayoutTheDriverRefusesLeavesNoLayoutOrSet) {
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr}};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 1;
    const RenderPushConstantRange pushConstants[] = {{0, 0, 0, 16, RenderShaderStageFlag::COMPUTE}};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    layoutDesc.pushConstantRanges = pushConstants;
    layoutDesc.pushConstantRangesCount = 1;

    // The replacement returns an error and leaves the output handle unwritten, so the callers have
    // to go by the result code.
    test::ScopedVulkanFunction refuse(vkCreateDescriptorSetLayout,
                                      [](VkDevice, const VkDescriptorSetLayoutCreateInfo *, const VkAllocationCallbacks *, VkDescriptorSetLayout *) {
                                          return VK_ERROR_OUT_OF_HOST_MEMORY;
                                      });
    testing::internal::CaptureStderr();
    EXPECT_EQ(device->createPipelineLayout(layoutDesc), nullptr);
    EXPECT_EQ(device->createDescriptorSet(setDesc), nullptr);
    // One line for each of the two calls, with -1 printed as an unsigned 32-bit number. A message
    // from a later step, such as making a pipeline layout over the null handle, would break the
    // match.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vkCreateDescriptorSetLayout failed with error code 0xFFFFFFFF.\n"
                                                      "vkCreateDescriptorSetLayout failed with error code 0xFFFFFFFF.\n");
}

TEST_F(VulkanResourceTest, FreedNeighboursMergeIntoOneRange) {
    VulkanAllocator &allocator = *static_cast<VulkanDevice *>(device.get())->allocator;
    // The two orders exercise both directions of merging: the range freed last has to join a free
    // range above it in one pass and below it in the other.
    for (bool lowerFirst : {false, true}) {
        SCOPED_TRACE(lowerFirst ? "lower freed first" : "upper freed first");
        VulkanAllocationRequest request;
        // Size, alignment and the mask of allowed memory types, here all of them.
        request.requirements = {4096, 256, UINT32_MAX};
        request.usage = VulkanMemoryUsage::DeviceLocal;
        VulkanAllocation a, b, c;
        ASSERT_EQ(allocator.allocate(request, nullptr, a), VK_SUCCESS);
        ASSERT_EQ(allocator.allocate(request, nullptr, b), VK_SUCCESS);
        ASSERT_EQ(allocator.allocate(request, nullptr, c), VK_SUCCESS);
        // c stays allocated until the end of the pass, so the block is still in use while a and b
        // are freed, and its memory handle identifies the block afterwards.
        ASSERT_EQ(a.memory, c.memory);
        // The rest relies on a and b touching, with b starting exactly where a ends.
        ASSERT_EQ(b.offset, a.offset + 4096);
        // Taken before a is freed, as the allocation shouldn't be read after that.
        const VkDeviceSize firstOffset = a.offset;
        allocator.free(lowerFirst ? a : b);
        allocator.free(lowerFirst ? b : a);

        // The two freed neighbours hold one allocation of both their sizes, where the first was.
        VulkanAllocation merged;
        // 8192 is 2 * 4096. If the two ranges stayed separate, neither could hold it and it would
        // land at some other offset.
        request.requirements.size = 8192;
        ASSERT_EQ(allocator.allocate(request, nullptr, merged), VK_SUCCESS);
        EXPECT_EQ(merged.memory, c.memory);
        EXPECT_EQ(merged.offset, firstOffset);
        allocator.free(merged);
        allocator.free(c);
    }
}

// Memory types that only protected resources, transient attachments or devices with AMD's coherent
// memory switched on may use are never chosen, even when every type is allowed (as for a pool).
TEST_F(VulkanResourceTest, MemoryTypesOrdinaryResourcesCannotUseAreNeverChosen) {
    constexpr VkMemoryPropertyFlags Local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, Visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                    Coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, Cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    static VkPhysicalDeviceMemoryProperties fake;
    fake = {};
    // The position in this list is the memory type index. The five restricted types come first, so
    // a search that looked just at the wanted properties and took the first match would stop at
    // one of them.
    const VkMemoryPropertyFlags types[] = {
        Local | VK_MEMORY_PROPERTY_PROTECTED_BIT,
        Local | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT,
        Local | VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD | VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD,
        Visible | Coherent | VK_MEMORY_PROPERTY_PROTECTED_BIT,
        Visible | Coherent | Cached | VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD,
        Local | Visible | Coherent, // 5
        Visible | Coherent | Cached, // 6
    };
    fake.memoryTypeCount = uint32_t(std::size(types));
    for (uint32_t i = 0; i < fake.memoryTypeCount; i++) fake.memoryTypes[i] = {types[i], 0};
    fake.memoryHeapCount = 1;
    fake.memoryHeaps[0] = {1ull << 32, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    VulkanDevice *vulkanDevice = static_cast<VulkanDevice *>(device.get());
    // Declared outside the block because the lookups come after it. They are expected to follow
    // the faked table, so the allocator must have kept what it read during construction.
    std::unique_ptr<VulkanAllocator> allocator;
    {
        test::ScopedVulkanFunction properties(vkGetPhysicalDeviceMemoryProperties,
                                              [](VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *properties) { *properties = fake; });
        allocator = std::make_unique<VulkanAllocator>(vulkanDevice->physicalDevice, vulkanDevice->vk);
    }
    // Type 5 is the one ordinary device-local type and is host visible too, so it also serves
    // sequential writes. Random access goes to type 6, which is cached; type 4 is cached as well
    // but is restricted.
    const std::pair<VulkanMemoryUsage, uint32_t> rows[] = {
        {VulkanMemoryUsage::DeviceLocal, 5}, {VulkanMemoryUsage::HostSequentialWrite, 5}, {VulkanMemoryUsage::HostRandomAccess, 6}};
    for (const auto &[usage, expected] : rows) {
        // Starts at a value that is no valid index, so a lookup that leaves it unwritten fails the
        // comparison.
        uint32_t index = UINT32_MAX;
        EXPECT_EQ(allocator->findMemoryTypeIndex(UINT32_MAX, usage, &index), VK_SUCCESS);
        EXPECT_EQ(index, expected) << static_cast<int>(usage);
    }
    uint32_t index = UINT32_MAX;
    // 0x1F allows types 0 to 4 alone, all of them restricted, so the lookup has to report failure
    // rather than settle for one.
    EXPECT_EQ(allocator->findMemoryTypeIndex(0x1F, VulkanMemoryUsage::DeviceLocal, &index), VK_ERROR_FEATURE_NOT_PRESENT);
}

// A texture placed in a pool stays usable after the pool is gone: its memory goes with it.
TEST_F(VulkanResourceTest, APoolsTexturesOutliveThePool) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.minBlockCount = 1;
    std::unique_ptr<RenderPool> pool = device->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    std::unique_ptr<RenderTexture> texture = pool->createTexture(texture2D(4, 4, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(texture, nullptr);
    // The pool goes before the texture is first used, so both copies below run on memory whose
    // pool no longer exists.
    pool.reset();

    // 4x4 texels of 4 bytes each, 64 bytes in all.
    constexpr uint32_t Bytes = 4 * 4 * 4;
    std::unique_ptr<RenderBuffer> upload = createBuffer(Bytes, RenderHeapType::UPLOAD);
    std::unique_ptr<RenderBuffer> readback = createBuffer(Bytes, RenderHeapType::READBACK);
    uint8_t *uploadData = static_cast<uint8_t *>(upload->map());
    ASSERT_NE(uploadData, nullptr);
    std::iota(uploadData, uploadData + Bytes, uint8_t(1));
    upload->unmap();
    commandList->begin();
    const RenderTextureBarrier toDest = {texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
    commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                   RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4));
    const RenderTextureBarrier toSource = {texture.get(), RenderTextureLayout::COPY_SOURCE};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
    commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4),
                                   RenderTextureCopyLocation::Subresource(texture.get()));
    submitAndWait();
    const uint8_t *readbackData = static_cast<const uint8_t *>(readback->map());
    ASSERT_NE(readbackData, nullptr);
    for (uint32_t i = 0; i < Bytes; i++) ASSERT_EQ(readbackData[i], uint8_t(i + 1)) << i;
    // Released explicitly after the GPU work is done, so giving back the memory without its pool
    // is part of the test while the device still exists.
    texture.reset();
}

} // namespace
} // namespace Gleam
