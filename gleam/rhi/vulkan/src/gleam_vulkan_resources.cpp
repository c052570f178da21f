/*
 * Creates and destroys the Vulkan buffers, textures, views, acceleration structures, samplers and
 * shader modules, and translates the render enums they use. Buffers and textures take the same
 * path: create the handle, ask what memory it needs, allocate, bind, and only then make what
 * relies on bound memory, a device address or an image view. Failures in the constructors are
 * printed and leave a null handle, which the destructors and the view factories test. Views hold a
 * plain pointer to their buffer or texture and reach the device through it, so the parent object
 * has to outlive them.
 */
#include <algorithm>
#include <cassert>

#include "gleam_vulkan_internal.hpp"

namespace Gleam {

namespace {

// Indexed by RenderFormat - 1. Typeless formats take their float sibling for 16- and 32-bit
// components, UNORM for 8-bit ones and the UNORM block format for block-compressed ones.
constexpr VkFormat FormatTable[] = {
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32B32_SFLOAT,    VK_FORMAT_R32G32B32_SFLOAT,    VK_FORMAT_R32G32B32_UINT,    VK_FORMAT_R32G32B32_SINT,
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UINT,
    VK_FORMAT_R16G16B16A16_SNORM,  VK_FORMAT_R16G16B16A16_SINT,   VK_FORMAT_R32G32_SFLOAT,     VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_UNDEFINED,           VK_FORMAT_UNDEFINED, // R32G32_UINT and R32G32_SINT have no entry
    VK_FORMAT_R8G8B8A8_UNORM,      VK_FORMAT_R8G8B8A8_UNORM,      VK_FORMAT_R8G8B8A8_UINT,     VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_R8G8B8A8_SINT,       VK_FORMAT_B8G8R8A8_UNORM,      VK_FORMAT_R16G16_SFLOAT,     VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_UNORM,        VK_FORMAT_R16G16_UINT,         VK_FORMAT_R16G16_SNORM,      VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R32_SFLOAT,          VK_FORMAT_D32_SFLOAT,          VK_FORMAT_R32_SFLOAT,        VK_FORMAT_R32_UINT,
    VK_FORMAT_R32_SINT,            VK_FORMAT_R8G8_UNORM,          VK_FORMAT_R8G8_UNORM,        VK_FORMAT_R8G8_UINT,
    VK_FORMAT_R8G8_SNORM,          VK_FORMAT_R8G8_SINT,           VK_FORMAT_R16_SFLOAT,        VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_D16_UNORM,           VK_FORMAT_R16_UNORM,           VK_FORMAT_R16_UINT,          VK_FORMAT_R16_SNORM,
    VK_FORMAT_R16_SINT,            VK_FORMAT_R8_UNORM,            VK_FORMAT_R8_UNORM,          VK_FORMAT_R8_UINT,
    VK_FORMAT_R8_SNORM,            VK_FORMAT_R8_SINT,             VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_SRGB_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK,     VK_FORMAT_BC2_UNORM_BLOCK,   VK_FORMAT_BC2_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,     VK_FORMAT_BC3_UNORM_BLOCK,     VK_FORMAT_BC3_SRGB_BLOCK,    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,     VK_FORMAT_BC4_SNORM_BLOCK,     VK_FORMAT_BC5_UNORM_BLOCK,   VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_SNORM_BLOCK,     VK_FORMAT_BC6H_UFLOAT_BLOCK,   VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,     VK_FORMAT_BC7_UNORM_BLOCK,     VK_FORMAT_BC7_SRGB_BLOCK,
};
// Lookups go by position, so an entry left out or added in the middle would shift every format
// after it. This check catches a wrong number of entries, but not two that are swapped.
static_assert(std::size(FormatTable) == 73);

// Only plain views are produced, with no array or cube types, which fits the single layer that
// images here are created with. An unlisted dimension gives the maximum enum value.
VkImageViewType toViewType(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D:
        return VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    default:
        return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

// Has to agree with toViewType: a 2D view, for example, is made on an image created as 2D.
VkImageType toImageType(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return VK_IMAGE_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D:
        return VK_IMAGE_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D:
        return VK_IMAGE_TYPE_3D;
    default:
        return VK_IMAGE_TYPE_MAX_ENUM;
    }
}

VkComponentSwizzle toVk(RenderSwizzle swizzle) {
    // RenderSwizzle 1..6 (zero, one, r, g, b, a) are Vulkan's own values.
    const uint8_t value = static_cast<uint8_t>(swizzle);
    // Unlike the other conversions, an unlisted value is given a usable result: identity leaves
    // the component as it is, so a mapping that was not set changes nothing.
    return value >= 1 && value <= 6 ? static_cast<VkComponentSwizzle>(value) : VK_COMPONENT_SWIZZLE_IDENTITY;
}

// Here and in the sampler conversions below, an unlisted value becomes the maximum enum value,
// which is not a valid setting, so no default is quietly chosen.
VkFilter toVk(RenderFilter filter) {
    switch (filter) {
    case RenderFilter::NEAREST:
        return VK_FILTER_NEAREST;
    case RenderFilter::LINEAR:
        return VK_FILTER_LINEAR;
    default:
        return VK_FILTER_MAX_ENUM;
    }
}

VkSamplerMipmapMode toVk(RenderMipmapMode mode) {
    switch (mode) {
    case RenderMipmapMode::NEAREST:
        return VK_SAMPLER_MIPMAP_MODE_NEAREST;
    case RenderMipmapMode::LINEAR:
        return VK_SAMPLER_MIPMAP_MODE_LINEAR;
    default:
        return VK_SAMPLER_MIPMAP_MODE_MAX_ENUM;
    }
}

VkSamplerAddressMode toVk(RenderTextureAddressMode mode) {
    switch (mode) {
    case RenderTextureAddressMode::WRAP:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case RenderTextureAddressMode::MIRROR:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case RenderTextureAddressMode::CLAMP:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case RenderTextureAddressMode::BORDER:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case RenderTextureAddressMode::MIRROR_ONCE:
        // Vulkan accepts this mode only when the device has samplerMirrorClampToEdge or the
        // matching extension enabled.
        return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default:
        return VK_SAMPLER_ADDRESS_MODE_MAX_ENUM;
    }
}

// These are the floating-point border colours, meant for float and normalized formats. Integer
// formats have their own variants in Vulkan.
VkBorderColor toVk(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::TRANSPARENT_BLACK:
        return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case RenderBorderColor::OPAQUE_BLACK:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    default:
        return VK_BORDER_COLOR_MAX_ENUM;
    }
}

} // namespace

// Value 1 reads entry 0 and value 73 the last one. Zero and anything above 73 give
// VK_FORMAT_UNDEFINED, and so do the two entries the table leaves undefined, so a caller can't
// tell these cases apart.
VkFormat toVk(RenderFormat format) {
    const uint32_t index = static_cast<uint32_t>(format);
    return index >= 1 && index <= std::size(FormatTable) ? FormatTable[index - 1] : VK_FORMAT_UNDEFINED;
}

bool isBlockCompressed(RenderFormat format) {
    // A plain range test, which depends on the block-compressed formats standing together in the
    // enum. In the table above they fill the last 21 places, 53 to 73.
    return format >= RenderFormat::BC1_TYPELESS && format <= RenderFormat::BC7_UNORM_SRGB;
}

// Value 1 becomes 0, VK_COMPARE_OP_NEVER, and 8 becomes 7, VK_COMPARE_OP_ALWAYS. Zero would wrap
// around when reduced by one, so it is excluded first.
VkCompareOp toCompareOp(RenderComparisonFunction function) {
    const uint32_t value = static_cast<uint32_t>(function);
    // NEVER..ALWAYS are Vulkan's 0..7.
    return value >= 1 && value <= 8 ? static_cast<VkCompareOp>(value - 1) : VK_COMPARE_OP_MAX_ENUM;
}

// Buffer

VulkanBuffer::VulkanBuffer(VulkanDevice *device, VulkanPool *pool, const RenderBufferDesc &desc) : device(device), pool(pool), desc(desc) {
    // Usage bits are fixed when a buffer is created, so everything it may be used for has to be
    // collected from the flags and the heap type before vkCreateBuffer.
    VkBufferCreateInfo createInfo = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    createInfo.size = desc.size;
    const RenderBufferFlags flags = desc.flags;
    if (flags & RenderBufferFlag::VERTEX) createInfo.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::INDEX) createInfo.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    // Both flags lead to the same Vulkan usage, as Vulkan has a single kind of storage buffer.
    if (flags & (RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS)) createInfo.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::CONSTANT) createInfo.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (flags & RenderBufferFlag::FORMATTED) {
        createInfo.usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        // Writing through a formatted view takes STORAGE together with FORMATTED. FORMATTED alone,
        // or with UNORDERED_ACCESS, gives read-only texel access.
        if (flags & RenderBufferFlag::STORAGE) createInfo.usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    // The ray-tracing uses and device addresses exist only on a device with ray tracing.
    constexpr RenderBufferFlags AddressFlags = RenderBufferFlag::ACCELERATION_STRUCTURE | RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                               RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::SHADER_BINDING_TABLE;
    // Decides three things further down: the address usage bit, the alignment of binding tables
    // and whether deviceAddress is read. They have to go together, since Vulkan allows the query
    // only for buffers created with that bit.
    const bool addressed = device->capabilities.raytracing && (flags & AddressFlags);
    if (device->capabilities.raytracing) {
        if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) createInfo.usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
        if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) {
            createInfo.usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
        }
        if (flags & RenderBufferFlag::SHADER_BINDING_TABLE) createInfo.usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    }
    if (addressed) createInfo.usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    // Copies follow the direction of the heap: upload buffers are copied from, readback buffers
    // are copied to, and other heaps allow both.
    switch (desc.heapType) {
    case RenderHeapType::UPLOAD:
        createInfo.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        break;
    case RenderHeapType::READBACK:
        createInfo.usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    default:
        createInfo.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    }
    createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

    VkResult res = vkCreateBuffer(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateBuffer", res);
        vk = VK_NULL_HANDLE;
        // Nothing has been allocated yet, so there is nothing else to undo.
        return;
    }

    // Buffers are placed in the device's own blocks even when a pool is given.
    VkMemoryDedicatedRequirements dedicatedRequirements = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    // The dedicated requirements are chained to the general ones, so one query fills both structs.
    VkMemoryRequirements2 requirements = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicatedRequirements};
    VkBufferMemoryRequirementsInfo2 requirementsInfo = {VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2};
    requirementsInfo.buffer = vk;
    vkGetBufferMemoryRequirements2(device->vk, &requirementsInfo, &requirements);
    VulkanAllocationRequest request;
    request.requirements = requirements.memoryRequirements;
    request.usage = toMemoryUsage(desc.heapType);
    // The buffer gets its own memory block if the description asks for it or if the driver prefers
    // or requires it.
    request.dedicated = desc.committed || dedicatedRequirements.prefersDedicatedAllocation || dedicatedRequirements.requiresDedicatedAllocation;
    // Names the resource that the memory is for, which a dedicated allocation has to know.
    request.buffer = vk;
    // Binding tables start at the device's base alignment of shader groups.
    if (addressed && (flags & RenderBufferFlag::SHADER_BINDING_TABLE)) {
        // The alignment is only ever raised. If the buffer needs 16 and the shader group base is
        // 64, the result is 64, and a stricter requirement of 256 would stay 256.
        request.requirements.alignment = std::max<VkDeviceSize>(request.requirements.alignment, device->rtPipelineProperties.shaderGroupBaseAlignment);
    }
    res = device->allocator->allocate(request, nullptr, allocation);
    // Binding is tried only after a successful allocation, and the test below handles the failure
    // of either step.
    if (res == VK_SUCCESS) res = device->allocator->bindBuffer(allocation, vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateBuffer", res);
        // Reached when allocating or binding failed, so free may be handed an allocation that was
        // never filled. Clearing vk afterwards keeps the destructor from releasing the same things
        // again.
        device->allocator->free(allocation);
        vkDestroyBuffer(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        return;
    }
    if (addressed) {
        VkBufferDeviceAddressInfo addressInfo = {VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
        addressInfo.buffer = vk;
        // Must come after binding, because Vulkan gives an address only to a buffer that has
        // memory.
        deviceAddress = vkGetBufferDeviceAddress(device->vk, &addressInfo);
    }
}

// The buffer is destroyed before its memory is given back, so no live buffer refers to freed
// memory. A null handle means the constructor has already cleaned up.
VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyBuffer(device->vk, vk, nullptr);
        device->allocator->free(allocation);
    }
}

// The subresource and the range are ignored: the pointer returned is that of the whole allocation.
// Callers must check for null, which is returned when mapping fails.
void *VulkanBuffer::map(uint32_t, const RenderRange *) {
    void *data = nullptr;
    const VkResult res = device->allocator->map(allocation, &data);
    if (res != VK_SUCCESS) {
        printFailure("vmaMapMemory", res);
        return nullptr;
    }
    return data;
}

// The memory stays mapped and is host-coherent: there is nothing to flush.
void VulkanBuffer::unmap(uint32_t, const RenderRange *) {}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    auto view = std::make_unique<VulkanBufferFormattedView>(this, format);
    // Vulkan's failure shows only in the null handle. Returning null here lets the caller test the
    // pointer and drops the useless view object.
    if (view->vk == VK_NULL_HANDLE) return nullptr;
    return view;
}

void VulkanBuffer::setName(const std::string &) {}

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer *buffer, RenderFormat format) : buffer(buffer) {
    VkBufferViewCreateInfo createInfo = {VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    createInfo.buffer = buffer->vk;
    createInfo.format = toVk(format);
    createInfo.offset = 0;
    // The view covers the whole buffer from offset 0, as there is no way to ask for a part of it.
    createInfo.range = buffer->desc.size;
    const VkResult res = vkCreateBufferView(buffer->device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateBufferView", res);
        vk = VK_NULL_HANDLE;
    }
}

// Reaches the device through the buffer, so the view must be destroyed while the buffer object
// still exists.
VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) vkDestroyBufferView(buffer->device->vk, vk, nullptr);
}

// Acceleration structure

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice *device, const RenderAccelerationStructureDesc &desc)
    : device(device), type(desc.type) {
    // Only creates the object inside an existing buffer, and its contents come from a later build.
    // The buffer needs the ACCELERATION_STRUCTURE flag, which gives it the storage usage Vulkan
    // asks for here.
    VkAccelerationStructureCreateInfoKHR createInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    createInfo.buffer = desc.buffer.ref != nullptr ? static_cast<const VulkanBuffer *>(desc.buffer.ref)->vk : VK_NULL_HANDLE;
    // Passed on unchanged. Vulkan requires a multiple of 256, so structures that share a buffer
    // have to be spaced accordingly.
    createInfo.offset = desc.buffer.offset;
    createInfo.size = desc.size;
    switch (desc.type) {
    case RenderAccelerationStructureType::TOP_LEVEL:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
        break;
    case RenderAccelerationStructureType::BOTTOM_LEVEL:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        break;
    default:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR;
        break;
    }
    const VkResult res = vkCreateAccelerationStructureKHR(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateAccelerationStructureKHR", res);
        vk = VK_NULL_HANDLE;
    }
}

// Releases just the structure. The buffer it lies in belongs to whoever created it and is left
// alone.
VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
}

// Texture

VulkanTexture::VulkanTexture(VulkanDevice *device, VulkanPool *pool, const RenderTextureDesc &desc)
    : device(device), pool(pool), ownership(true), desc(desc) {
    VkImageCreateInfo createInfo = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    createInfo.imageType = toImageType(desc.dimension);
    createInfo.format = toVk(desc.format);
    createInfo.extent = {desc.width, desc.height, desc.depth};
    createInfo.mipLevels = desc.mipLevels;
    // Textures have one layer throughout, and the subresource ranges below rely on that.
    createInfo.arrayLayers = 1;
    createInfo.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    createInfo.tiling = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
    // Copying and sampling are possible for every texture, while attachment and storage use have
    // to be requested through the flags.
    createInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET) createInfo.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) {
        createInfo.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        // Vulkan wants this flag on depth images that are rendered with custom sample positions.
        // The condition is the same pair that the graphics pipeline tests before it sets such
        // positions.
        if (desc.multisampling.sampleLocationsEnabled && device->sampleLocationsEnabled) createInfo.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    if (desc.flags & RenderTextureFlag::STORAGE) createInfo.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    imageFormat = createInfo.format;
    // createImageView at the end copies this range, so it has to be filled before then.
    fillSubresourceRange();

    VkResult res = vkCreateImage(device->vk, &createInfo, nullptr, &vk);
    if (res == VK_SUCCESS) {
        VkMemoryDedicatedRequirements dedicatedRequirements = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
        VkMemoryRequirements2 requirements = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicatedRequirements};
        VkImageMemoryRequirementsInfo2 requirementsInfo = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2};
        requirementsInfo.image = vk;
        vkGetImageMemoryRequirements2(device->vk, &requirementsInfo, &requirements);
        VulkanAllocationRequest request;
        request.requirements = requirements.memoryRequirements;
        // Textures go to device-local memory whatever their tiling, and data reaches them through
        // copies.
        request.usage = VulkanMemoryUsage::DeviceLocal;
        request.dedicated = desc.committed || dedicatedRequirements.prefersDedicatedAllocation || dedicatedRequirements.requiresDedicatedAllocation;
        request.image = vk;
        // Unlike buffers, textures do use the pool they are given. With no pool, the allocator
        // gets null.
        res = device->allocator->allocate(request, pool != nullptr ? pool->pool.get() : nullptr, allocation);
        if (res == VK_SUCCESS) res = device->allocator->bindImage(allocation, vk);
        if (res != VK_SUCCESS) {
            // Undoes both steps if allocating or binding failed. The handle is cleared in the
            // common failure branch below, which also handles a failed vkCreateImage.
            device->allocator->free(allocation);
            vkDestroyImage(device->vk, vk, nullptr);
        }
    }
    if (res != VK_SUCCESS) {
        printFailure("vmaCreateImage", res);
        vk = VK_NULL_HANDLE;
        return;
    }

    // Needs bound memory, so it comes last. If it fails, the image stays valid and only imageView
    // is null.
    createImageView(imageFormat);
}

// Wraps an image that was created elsewhere. No memory is allocated, and neither format, range nor
// view is set, so those must be filled in before the texture can be used as an attachment.
VulkanTexture::VulkanTexture(VulkanDevice *device, VkImage image) : vk(image), device(device) {
    // VulkanFramebuffer takes the sample count of its render pass from here, and zero would not be
    // a valid count.
    desc.multisampling.sampleCount = 1;
}

// The view is always released, but the image and its memory only if this object owns them. The
// order is view, image, memory, since each one depends on the next.
VulkanTexture::~VulkanTexture() {
    releaseImageView();
    if (ownership && vk != VK_NULL_HANDLE) {
        vkDestroyImage(device->vk, vk, nullptr);
        device->allocator->free(allocation);
    }
}

// Covers all mip levels of the single layer. It reads desc, so it has to be called again if the
// description changes afterwards.
void VulkanTexture::fillSubresourceRange() {
    imageSubresourceRange.aspectMask = aspectOf(this);
    imageSubresourceRange.baseMipLevel = 0;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.baseArrayLayer = 0;
    imageSubresourceRange.layerCount = 1;
}

// Overwrites imageView without releasing an earlier one, so releaseImageView has to come first
// when a view is replaced. The format is a parameter and may therefore differ from that of the
// image.
void VulkanTexture::createImageView(VkFormat format) {
    VkImageViewCreateInfo createInfo = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    createInfo.image = vk;
    createInfo.viewType = toViewType(desc.dimension);
    createInfo.format = format;
    createInfo.subresourceRange = imageSubresourceRange;
    const VkResult res = vkCreateImageView(device->vk, &createInfo, nullptr, &imageView);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateImageView", res);
        imageView = VK_NULL_HANDLE;
    }
}

void VulkanTexture::releaseImageView() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
        // Clearing the handle makes a second call harmless, including the one made by the
        // destructor.
        imageView = VK_NULL_HANDLE;
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc &viewDesc) {
    auto view = std::make_unique<VulkanTextureView>(this, viewDesc);
    // As with buffer views, a failed creation becomes a null pointer for the caller.
    if (view->vk == VK_NULL_HANDLE) return nullptr;
    return view;
}

void VulkanTexture::setName(const std::string &) {}

// Unlike the texture's own view, this one can select a run of mip levels, reorder components and
// use another format. With mipSlice 2 and mipLevels 3, it shows levels 2, 3 and 4, and its level 0
// is the texture's level 2.
VulkanTextureView::VulkanTextureView(VulkanTexture *texture, const RenderTextureViewDesc &desc) : texture(texture) {
    VkImageViewCreateInfo createInfo = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    createInfo.image = texture->vk;
    createInfo.viewType = toViewType(desc.dimension);
    createInfo.format = toVk(desc.format);
    createInfo.components = {toVk(desc.componentMapping.r), toVk(desc.componentMapping.g), toVk(desc.componentMapping.b),
                             toVk(desc.componentMapping.a)};
    // The aspect comes from the texture rather than from the view's format, so a colour format
    // given for a depth texture does not change it.
    createInfo.subresourceRange.aspectMask = aspectOf(texture);
    createInfo.subresourceRange.baseMipLevel = desc.mipSlice;
    createInfo.subresourceRange.levelCount = desc.mipLevels;
    createInfo.subresourceRange.baseArrayLayer = 0;
    createInfo.subresourceRange.layerCount = 1;
    const VkResult res = vkCreateImageView(texture->device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateImageView", res);
        vk = VK_NULL_HANDLE;
    }
}

// The texture supplies the device here, so it has to be alive when the view is destroyed.
VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) vkDestroyImageView(texture->device->vk, vk, nullptr);
}

// Sampler

VulkanSampler::VulkanSampler(VulkanDevice *device, const RenderSamplerDesc &desc) : device(device) {
    VkSamplerCreateInfo createInfo = {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    createInfo.minFilter = toVk(desc.minFilter);
    createInfo.magFilter = toVk(desc.magFilter);
    createInfo.mipmapMode = toVk(desc.mipmapMode);
    createInfo.addressModeU = toVk(desc.addressU);
    createInfo.addressModeV = toVk(desc.addressV);
    createInfo.addressModeW = toVk(desc.addressW);
    createInfo.mipLodBias = desc.mipLODBias;
    createInfo.anisotropyEnable = desc.anisotropyEnabled;
    createInfo.maxAnisotropy = float(desc.maxAnisotropy);
    createInfo.compareEnable = desc.comparisonEnabled;
    createInfo.compareOp = toCompareOp(desc.comparisonFunc);
    createInfo.minLod = desc.minLOD;
    createInfo.maxLod = desc.maxLOD;
    createInfo.borderColor = toVk(desc.borderColor);
    // Coordinates run from 0 to 1 whatever the texture's size.
    createInfo.unnormalizedCoordinates = VK_FALSE;
    const VkResult res = vkCreateSampler(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateSampler", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) vkDestroySampler(device->vk, vk, nullptr);
}

// Shader

VulkanShader::VulkanShader(VulkanDevice *device, const void *data, uint64_t size, const char *entryPointName, RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    VkShaderModuleCreateInfo createInfo = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // The data is handed over as 32-bit words, so it must be aligned to 4 bytes.
    createInfo.pCode = static_cast<const uint32_t *>(data);
    // Counted in bytes, not words, and Vulkan requires a multiple of 4.
    createInfo.codeSize = size;
    const VkResult res = vkCreateShaderModule(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateShaderModule", res);
        vk = VK_NULL_HANDLE;
    }
}

// Pipelines already created from the module stay valid, as Vulkan needs it only while they are
// being created.
VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) vkDestroyShaderModule(device->vk, vk, nullptr);
}

} // namespace Gleam
