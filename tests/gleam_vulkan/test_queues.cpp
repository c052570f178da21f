/*
 * Exercises submission with a reused fence and the sharing of a family's queues. One test sends
 * bytes from an upload buffer through a device buffer to a readback buffer twice with the same
 * objects. The other changes the device's queue records directly, watches where new command queues
 * are placed, and restores the records before the fixture is torn down.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "vulkan_test_support.hpp"

namespace Gleam {
namespace {

using VulkanQueueTest = test::VulkanTest;

TEST_F(VulkanQueueTest, UploadAndReadbackRoundTripThroughCopiesWithOneFence) {
    constexpr uint32_t Size = 4096;
    std::unique_ptr<RenderBuffer> upload = createBuffer(Size, RenderHeapType::UPLOAD);
    std::unique_ptr<RenderBuffer> gpu = createBuffer(Size, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    std::unique_ptr<RenderBuffer> readback = createBuffer(Size, RenderHeapType::READBACK);
    ASSERT_NE(upload, nullptr);
    ASSERT_NE(gpu, nullptr);
    ASSERT_NE(readback, nullptr);
    const VkFence vkFence = static_cast<VulkanCommandFence *>(fence.get())->vk;
    const VkDevice vkDevice = static_cast<VulkanDevice *>(device.get())->vk;

    // The second round reuses the fence, command list and buffers. Adding the round number changes
    // each byte, so data left over from the first round would not pass.
    for (uint32_t round = 0; round < 2; round++) {
        uint8_t *source = static_cast<uint8_t *>(upload->map());
        ASSERT_NE(source, nullptr);
        // The cast keeps the low eight bits: at i = 40 in round 0, 280 becomes 24.
        for (uint32_t i = 0; i < Size; i++) source[i] = uint8_t(i * 7 + round);
        upload->unmap();

        // Upload, then read back the two halves swapped.
        commandList->begin();
        const RenderBufferBarrier toCopy[] = {{upload.get(), RenderBufferAccess::READ}, {gpu.get(), RenderBufferAccess::WRITE}};
        commandList->barriers(RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
        commandList->copyBuffer(gpu.get(), upload.get());
        // The device buffer was just written by a copy and is now read by two more. Without this
        // barrier they could run before its bytes arrive.
        const RenderBufferBarrier toRead[] = {{gpu.get(), RenderBufferAccess::READ}, {readback.get(), RenderBufferAccess::WRITE}};
        commandList->barriers(RenderBarrierStage::COPY, toRead, 2, nullptr, 0);
        commandList->copyBufferRegion({readback.get(), 0}, {gpu.get(), Size / 2}, Size / 2);
        commandList->copyBufferRegion({readback.get(), Size / 2}, {gpu.get(), 0}, Size / 2);
        submitAndWait();
        EXPECT_EQ(vkGetFenceStatus(vkDevice, vkFence), VK_NOT_READY) << "the wait resets the fence";

        const uint8_t *result = static_cast<const uint8_t *>(readback->map());
        ASSERT_NE(result, nullptr);
        for (uint32_t i = 0; i < Size; i++) ASSERT_EQ(result[i], uint8_t(((i + Size / 2) % Size) * 7 + round)) << i;
        readback->unmap();
    }
}

TEST_F(VulkanQueueTest, SpreadsVirtualQueuesOverTheFamilysQueues) {
    // Give the family three queue records (the software device has one queue); the queues made
    // here only take places and never submit.
    VulkanDevice *vulkanDevice = static_cast<VulkanDevice *>(device.get());
    VulkanQueueFamily &family = vulkanDevice->queueFamilies[vulkanDevice->queueFamilyIndexFor(RenderCommandListType::DIRECT)];
    // The fixture's own queue holds a place in the family and a pointer to its record. It has to
    // go before resize, which may move the records, and so that counting starts from empty ones.
    queue.reset();
    commandList.reset();
    family.queues.resize(3);

    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    for (int i = 0; i < 4; i++) queues.push_back(device->createCommandQueue(RenderCommandListType::DIRECT));
    auto placeOf = [](const std::unique_ptr<RenderCommandQueue> &q) { return static_cast<VulkanCommandQueue *>(q.get())->queueIndex; };
    EXPECT_EQ(placeOf(queues[0]), 0u);
    EXPECT_EQ(placeOf(queues[1]), 1u);
    EXPECT_EQ(placeOf(queues[2]), 2u);
    // The first three queues each take an empty record. With one on every record the tie goes to
    // the first, so the fourth lands on 0.
    EXPECT_EQ(placeOf(queues[3]), 0u);
    EXPECT_EQ(family.queues[0].virtualQueues.size(), 2u);
    // Queues on the same record share its mutex, because Vulkan requires access to one VkQueue to
    // be synchronised by the caller.
    EXPECT_EQ(family.queues[0].mutex.get(), static_cast<VulkanCommandQueue *>(queues[3].get())->queue->mutex.get());

    queues[1].reset();
    EXPECT_EQ(family.queues[1].virtualQueues.size(), 0u);
    queues.push_back(device->createCommandQueue(RenderCommandListType::DIRECT));
    // The records now hold 2, 0 and 1 queues, so the place just freed is the least used.
    EXPECT_EQ(placeOf(queues.back()), 1u);
    // The queues go before the records shrink, since those placed on records 1 and 2 would
    // otherwise point at removed entries.
    queues.clear();
    family.queues.resize(1);
}

} // namespace
} // namespace Gleam
