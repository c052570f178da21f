/*
 * Checks what a Vulkan device reports about itself, and the small decisions made around it. The
 * first three tests create an interface and then a device, with validation switched on beforehand,
 * and compare the results with fixed expectations or with the driver's own limits. The other three
 * need no device: they call the functions for queue family choice, format mapping and swap chain
 * image count directly, with hand-written inputs and answers.
 */
#include <gtest/gtest.h>

#include "vulkan_test_support.hpp"

namespace Gleam {
namespace {

TEST(VulkanDeviceTest, ReportsTheSoftwareDevicesCapabilities) {
    test::enableValidation();
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    ASSERT_NE(renderInterface, nullptr);
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);

    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    ASSERT_NE(device, nullptr);
    const RenderDeviceCapabilities &capabilities = device->getCapabilities();
    // These expectations fit one software driver, which the name and vendor id checks below pin
    // down. Another driver may well report other values and fail here.
    EXPECT_TRUE(capabilities.descriptorIndexing);
    EXPECT_TRUE(capabilities.scalarBlockLayout);
    EXPECT_FALSE(capabilities.sampleLocations);
    EXPECT_TRUE(capabilities.raytracing);
    EXPECT_FALSE(capabilities.raytracingStateUpdate);
    EXPECT_GE(capabilities.maxTextureSize, 4096u);

    const RenderDeviceDescription &description = device->getDescription();
    EXPECT_NE(description.name.find("llvmpipe"), std::string::npos) << description.name;
    EXPECT_EQ(description.vendorId, 0x10005u); // Mesa's own vendor id
    EXPECT_GT(description.dedicatedVideoMemory, 0u);
    // The HDR preference follows from the memory size: it needs more than 0x20000000 bytes (512
    // MiB), and exactly that amount is not enough. Comparing two reported values keeps the check
    // valid whatever memory the host has.
    EXPECT_EQ(capabilities.preferHDR, description.dedicatedVideoMemory > 0x20000000ull);

    EXPECT_FALSE(device->beginCapture());
    EXPECT_FALSE(device->endCapture());
}

TEST(VulkanDeviceTest, RefusesADeviceWithoutARequiredExtension) {
    test::enableValidation();
    auto renderInterface = std::make_unique<VulkanInterface>();
    ASSERT_TRUE(renderInterface->isValid());
    // The predicate makes one extension look absent, so it has to be set before createDevice runs.
    // It is a member of the concrete class, which is why the test makes a VulkanInterface itself.
    renderInterface->hideDeviceExtension = [](std::string_view name) { return name == "VK_EXT_descriptor_indexing"; };

    testing::internal::CaptureStderr();
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(device, nullptr);
    // The whole captured text is compared, so a further line on stderr during createDevice, such
    // as a validation message, fails the test too.
    EXPECT_EQ(errors, "Missing required extension: VK_EXT_descriptor_indexing.\n"
                      "Unable to create device. Required extensions are missing.\n");
}

TEST(VulkanDeviceTest, DepthFormatsReportTheDepthSampleCounts) {
    test::enableValidation();
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface();
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice();
    ASSERT_NE(device, nullptr);
    const VkPhysicalDeviceLimits &limits = static_cast<VulkanDevice *>(device.get())->physicalDeviceProperties.limits;
    // Both sides are bit masks with one bit per sample count, so equality means the same set of
    // counts. Depth formats must answer from the depth limits, which a driver may report
    // differently from the colour limits.
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::D32_FLOAT), limits.framebufferDepthSampleCounts);
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::D16_UNORM), limits.framebufferDepthSampleCounts);
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM), limits.framebufferColorSampleCounts);
    EXPECT_TRUE(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & RenderSampleCount::COUNT_4);
}

TEST(VulkanQueueFamilyTest, PicksTheNarrowestFamilyThenTheMostQueuesThenTheFirst) {
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT, S = VK_QUEUE_SPARSE_BINDING_BIT;
    struct Case {
        // The braces below fill queueFlags and queueCount; the remaining Vulkan members become
        // zero.
        std::vector<VkQueueFamilyProperties> families;
        uint32_t direct, compute, copy;
    };
    // Narrowness outranks queue count: in the second case copy work takes family 2, transfer only
    // with one queue, over family 1 with two. In the third, compute finds families 0, 2 and 3
    // equally narrow, drops 0 for its single queue and takes 2 as the earlier of the two with
    // four.
    const Case cases[] = {
        // One family does everything.
        {{{G | C | T, 1}}, 0, 0, 0},
        // Dedicated compute and transfer families are preferred for their work.
        {{{G | C | T | S, 1}, {C | T, 2}, {T, 1}}, 0, 1, 2},
        // Equal flags: the family with more queues, then the earlier one.
        {{{C | T, 1}, {G | C | T, 1}, {C | T, 4}, {C | T, 4}}, 1, 2, 2},
        // No family qualifies for direct work: family 0.
        {{{T, 1}, {C | T, 1}}, 0, 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VulkanDevice::pickQueueFamily(c.families, G | C | T), c.direct);
        EXPECT_EQ(VulkanDevice::pickQueueFamily(c.families, C | T), c.compute);
        EXPECT_EQ(VulkanDevice::pickQueueFamily(c.families, T), c.copy);
    }
}

TEST(VulkanFormatTest, MapsFormatsByTheirComponents) {
    // Typeless formats resolve to a concrete type, for example float for R32 and R16, UNORM for R8
    // and BC1, and unsigned float for BC6H. A format without a counterpart gives
    // VK_FORMAT_UNDEFINED, as the two R32G32 integer rows show.
    const std::pair<RenderFormat, VkFormat> rows[] = {
        {RenderFormat::UNKNOWN, VK_FORMAT_UNDEFINED},
        {static_cast<RenderFormat>(74), VK_FORMAT_UNDEFINED},
        {RenderFormat::R32G32B32A32_TYPELESS, VK_FORMAT_R32G32B32A32_SFLOAT},
        {RenderFormat::R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UNORM},
        {RenderFormat::R32G32_UINT, VK_FORMAT_UNDEFINED},
        {RenderFormat::R32G32_SINT, VK_FORMAT_UNDEFINED},
        {RenderFormat::R8G8B8A8_TYPELESS, VK_FORMAT_R8G8B8A8_UNORM},
        {RenderFormat::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
        {RenderFormat::R32_TYPELESS, VK_FORMAT_R32_SFLOAT},
        {RenderFormat::D32_FLOAT, VK_FORMAT_D32_SFLOAT},
        {RenderFormat::R16_TYPELESS, VK_FORMAT_R16_SFLOAT},
        {RenderFormat::D16_UNORM, VK_FORMAT_D16_UNORM},
        {RenderFormat::R8_TYPELESS, VK_FORMAT_R8_UNORM},
        {RenderFormat::R8_UINT, VK_FORMAT_R8_UINT},
        {RenderFormat::BC1_TYPELESS, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {RenderFormat::BC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {RenderFormat::BC5_SNORM, VK_FORMAT_BC5_SNORM_BLOCK},
        {RenderFormat::BC6H_TYPELESS, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {RenderFormat::BC6H_SF16, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {RenderFormat::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK},
    };
    for (const auto &[format, expected] : rows) EXPECT_EQ(toVk(format), expected) << static_cast<uint32_t>(format);
}

TEST(VulkanSwapChainTest, ClampsTheImageCountToTheSurfacesLimits) {
    // The arguments are the wanted count, the surface's minimum and its maximum. Wanting 2 with a
    // minimum of 3 gives 3, and wanting 3 with a maximum of 2 gives 2.
    EXPECT_EQ(VulkanSwapChain::clampTextureCount(2, 3, 8), 3u);
    EXPECT_EQ(VulkanSwapChain::clampTextureCount(3, 2, 2), 2u);
    EXPECT_EQ(VulkanSwapChain::clampTextureCount(3, 2, 0), 2u); // 0: no maximum stated
    EXPECT_EQ(VulkanSwapChain::clampTextureCount(3, 2, 8), 3u);
}

} // namespace
} // namespace Gleam
