// Helpers shared by the Vulkan back-end's sources.
#pragma once

#include <cstdio>

#include "gleam_vulkan.hpp"

namespace Gleam {

// The one-line report of a failed call: its name and the result code.
inline void printFailure(const char *call, VkResult res) {
    fprintf(stderr, "%s failed with error code 0x%X.\n", call, static_cast<unsigned>(res));
}

// The allocator's usage for a heap type.
inline VulkanMemoryUsage toMemoryUsage(RenderHeapType heapType) {
    switch (heapType) {
    case RenderHeapType::UPLOAD:
        return VulkanMemoryUsage::HostSequentialWrite;
    case RenderHeapType::READBACK:
        return VulkanMemoryUsage::HostRandomAccess;
    default:
        return VulkanMemoryUsage::DeviceLocal;
    }
}

VkCompareOp toCompareOp(RenderComparisonFunction function);

inline VkImageAspectFlags aspectOf(const VulkanTexture *texture) {
    return (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

} // namespace Gleam
