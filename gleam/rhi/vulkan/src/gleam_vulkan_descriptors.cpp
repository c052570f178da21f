/*
 * Translates the renderer's description of shader bindings into Vulkan set layouts, pipeline
 * layouts and descriptor sets. Callers number descriptors in one flat sequence across the ranges
 * of a set. The set layout builds tables that turn such a number into a binding and an array
 * element, and the setters fill one info structure and pass it to a common write that reads those
 * tables. A descriptor set owns both its layout and a pool sized for that single set. A failed
 * creation call is printed and leaves a null handle rather than throwing.
 */
#include "gleam_vulkan_internal.hpp"

namespace Gleam {

// The result serves both the layout bindings and the pool sizes, so the two agree on the type of a
// range. A type without a case becomes VK_DESCRIPTOR_TYPE_MAX_ENUM, which is not a usable
// descriptor type.
VkDescriptorType toDescriptorType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE:
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    // Vulkan has one storage buffer type for structured and raw buffers, read-only or not, so
    // these four share a result and later add up under one key in the pool's counts.
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default:
        return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
}

VkImageLayout toImageLayout(RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ:
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COLOR_WRITE:
        return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_WRITE:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    // Vulkan treats a resolve as a transfer operation, so resolves share the layouts of copies.
    case RenderTextureLayout::COPY_SOURCE:
    case RenderTextureLayout::RESOLVE_SOURCE:
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST:
    case RenderTextureLayout::RESOLVE_DEST:
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT:
        return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default:
        return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

// Maps bit by bit, so combined stages stay combined: VERTEX | PIXEL gives the vertex and fragment
// bits. An empty mask gives 0.
VkShaderStageFlags toStageFlags(RenderShaderStageFlags stages) {
    VkShaderStageFlags flags = 0;
    if (stages & RenderShaderStageFlag::VERTEX) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stages & RenderShaderStageFlag::GEOMETRY) flags |= VK_SHADER_STAGE_GEOMETRY_BIT;
    if (stages & RenderShaderStageFlag::PIXEL) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stages & RenderShaderStageFlag::COMPUTE) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    if (stages & RenderShaderStageFlag::RAYGEN) flags |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    if (stages & RenderShaderStageFlag::ANY_HIT) flags |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    if (stages & RenderShaderStageFlag::CLOSEST_HIT) flags |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    if (stages & RenderShaderStageFlag::MISS) flags |= VK_SHADER_STAGE_MISS_BIT_KHR;
    if (stages & RenderShaderStageFlag::CALLABLE) flags |= VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    return flags;
}

// Descriptor set layout

VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice *device, const RenderDescriptorSetDesc &desc) : device(device) {
    // The scratch vectors are kept per thread to reuse their capacity, so they must be cleared
    // before each use or they would carry over entries from the previous layout.
    thread_local std::vector<VkSampler> immutableSamplers;
    thread_local std::vector<VkDescriptorBindingFlags> bindingFlags;
    immutableSamplers.clear();
    bindingFlags.clear();

    // All immutable samplers are gathered before any binding is built, because the bindings point
    // into this vector and a later push_back could move its storage.
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        if (range.immutableSampler == nullptr) continue;
        for (uint32_t j = 0; j < range.count; j++) {
            immutableSamplers.push_back(static_cast<const VulkanSampler *>(range.immutableSampler[j])->vk);
        }
    }

    uint32_t samplerIndex = 0;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        // Both tables get one entry per descriptor. Ranges of 2 and 3 descriptors give index bases
        // 0,0,2,2,2 and binding indices 0,0,1,1,1, so descriptor 4 is element 4 - 2 = 2 of the
        // second binding.
        const uint32_t indexBase = uint32_t(descriptorIndexBases.size());
        const uint32_t bindingIndex = uint32_t(setBindings.size());
        for (uint32_t j = 0; j < range.count; j++) {
            descriptorIndexBases.push_back(indexBase);
            descriptorBindingIndices.push_back(bindingIndex);
        }
        VkDescriptorSetLayoutBinding binding = {};
        // The shader-visible binding number comes from the range and may differ from the position
        // in setBindings, which is why the tables store positions.
        binding.binding = range.binding;
        binding.descriptorType = toDescriptorType(range.type);
        binding.descriptorCount = range.count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        // samplerIndex follows the order of the gathering loop and advances only for ranges that
        // added samplers. The count check keeps an empty range from indexing past the end of the
        // vector.
        if (range.immutableSampler != nullptr && range.count > 0) {
            binding.pImmutableSamplers = &immutableSamplers[samplerIndex];
            samplerIndex += range.count;
        }
        setBindings.push_back(binding);
    }

    VkDescriptorSetLayoutCreateInfo createInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // Declared outside the branch because createInfo.pNext may point to it until the create call
    // has run.
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    if (desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0) {
        // Vulkan expects one flags entry per binding, so the earlier ranges get 0 and only the
        // last is changed. A variable count is allowed only on the binding with the highest
        // binding number, so a boundless range must have that number as well as come last.
        // Partially bound lets elements the shaders do not use stay unwritten.
        bindingFlags.resize(desc.descriptorRangesCount, 0);
        bindingFlags.back() = VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        flagsInfo.bindingCount = uint32_t(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        createInfo.pNext = &flagsInfo;
    }
    createInfo.bindingCount = uint32_t(setBindings.size());
    createInfo.pBindings = setBindings.data();
    const VkResult res = vkCreateDescriptorSetLayout(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateDescriptorSetLayout", res);
        vk = VK_NULL_HANDLE;
    }
    // The bindings are kept for writes; the sampler pointers only served the creation.
    for (VkDescriptorSetLayoutBinding &binding : setBindings) binding.pImmutableSamplers = nullptr;
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
}

// Pipeline layout

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice *device, const RenderPipelineLayoutDesc &desc) : device(device) {
    thread_local std::vector<VkDescriptorSetLayout> setLayoutHandles;
    setLayoutHandles.clear();

    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange &range = desc.pushConstantRanges[i];
        // The stages are translated here; offset and size pass through unchanged, in bytes.
        pushConstantRanges.push_back({toStageFlags(range.stageFlags), range.offset, range.size});
    }
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        // This array only collects raw handles for the create call; ownership stays with
        // descriptorSetLayouts.
        setLayoutHandles.push_back(descriptorSetLayouts.back()->vk);
        // A set layout the driver refused (it has reported why) leaves the layout without a handle.
        if (setLayoutHandles.back() == VK_NULL_HANDLE) return;
    }

    VkPipelineLayoutCreateInfo createInfo = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    createInfo.setLayoutCount = uint32_t(setLayoutHandles.size());
    createInfo.pSetLayouts = setLayoutHandles.data();
    createInfo.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    createInfo.pPushConstantRanges = pushConstantRanges.data();
    const VkResult res = vkCreatePipelineLayout(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreatePipelineLayout", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipelineLayout(device->vk, vk, nullptr);
}

// Descriptor set

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice *device, const RenderDescriptorSetDesc &desc) : device(device) {
    thread_local std::unordered_map<VkDescriptorType, uint32_t> typeCounts;
    typeCounts.clear();

    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    // At least one descriptor is reserved, so a boundless size of 0 still gives a pool size and a
    // variable count of 1.
    const uint32_t boundlessSize = std::max(desc.boundlessRangeSize, 1u);
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        const bool last = i + 1 == desc.descriptorRangesCount;
        // Ranges of the same Vulkan type add up: 2 structured and 3 byte address buffers make 5
        // storage buffers. For a boundless last range the requested size replaces range.count,
        // matching the variable count passed at allocation.
        typeCounts[toDescriptorType(range.type)] += (boundless && last) ? boundlessSize : range.count;
    }

    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    if (setLayout->vk == VK_NULL_HANDLE) return;
    descriptorPool = createDescriptorPool(device, typeCounts);
    if (descriptorPool == VK_NULL_HANDLE) return;

    VkDescriptorSetAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    VkDescriptorSetVariableDescriptorCountAllocateInfo countInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    if (boundless) {
        // Gives the actual length of the boundless binding for this set. The layout's count for
        // that binding, range.count, is the upper limit, so boundlessSize must not exceed it.
        countInfo.descriptorSetCount = 1;
        countInfo.pDescriptorCounts = &boundlessSize;
        allocateInfo.pNext = &countInfo;
    }
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout->vk;
    const VkResult res = vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkAllocateDescriptorSets", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSet::~VulkanDescriptorSet() {
    // Destroying the pool also frees the set allocated from it, so vk needs no call of its own.
    // The GPU must have finished using the set by then.
    if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
}

// Makes a pool for exactly one set, with one size entry per descriptor type. The caller owns the
// returned pool; VK_NULL_HANDLE means the creation failed and was reported.
VkDescriptorPool VulkanDescriptorSet::createDescriptorPool(VulkanDevice *device, const std::unordered_map<VkDescriptorType, uint32_t> &typeCounts) {
    thread_local std::vector<VkDescriptorPoolSize> poolSizes;
    poolSizes.clear();
    for (const auto &[type, count] : typeCounts) poolSizes.push_back({type, count});

    VkDescriptorPoolCreateInfo createInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    createInfo.maxSets = 1;
    createInfo.poolSizeCount = uint32_t(poolSizes.size());
    createInfo.pPoolSizes = poolSizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult res = vkCreateDescriptorPool(device->vk, &createInfo, nullptr, &pool);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateDescriptorPool", res);
        return VK_NULL_HANDLE;
    }
    return pool;
}

// Completes a write whose info pointer the setter has filled in, and submits it at once. The
// Vulkan type comes from the layout and decides which of the info pointers the driver reads. The
// pointers may refer to the setter's locals because vkUpdateDescriptorSets consumes them before it
// returns. descriptorIndex is not range checked and must be below the sum of the range counts.
void VulkanDescriptorSet::write(uint32_t descriptorIndex, VkWriteDescriptorSet &write) {
    const VkDescriptorSetLayoutBinding &binding = setLayout->setBindings[setLayout->descriptorBindingIndices[descriptorIndex]];
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = vk;
    write.dstBinding = binding.binding;
    // The flat index minus the first index of its range gives the element inside the binding.
    write.dstArrayElement = descriptorIndex - setLayout->descriptorIndexBases[descriptorIndex];
    write.descriptorCount = 1;
    write.descriptorType = binding.descriptorType;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

// Fills the plain buffer info in every case and adds a texel view when a formatted view is given;
// the layout's descriptor type selects the one that counts. A null buffer leaves the descriptor as
// it was.
void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView *bufferStructuredView, const RenderBufferFormattedView *bufferFormattedView) {
    if (buffer == nullptr) return;
    const VulkanBuffer *vulkanBuffer = static_cast<const VulkanBuffer *>(buffer);
    VkDescriptorBufferInfo bufferInfo = {};
    bufferInfo.buffer = vulkanBuffer->vk;
    if (bufferStructuredView != nullptr && bufferFormattedView == nullptr) {
        // The view counts in elements while Vulkan wants bytes: stride 16 and first element 8 give
        // offset 128. The cast makes the product 64 bits wide.
        bufferInfo.offset = uint64_t(bufferStructuredView->structureByteStride) * bufferStructuredView->firstElement;
    }
    // Without a size the descriptor covers the buffer from its first byte on to its end.
    bufferInfo.range = bufferSize > 0 ? bufferSize : VK_WHOLE_SIZE;

    VkWriteDescriptorSet writeSet = {};
    writeSet.pBufferInfo = &bufferInfo;
    // Lives outside the branch because writeSet keeps its address until the write below.
    VkBufferView texelView = VK_NULL_HANDLE;
    if (bufferFormattedView != nullptr) {
        texelView = static_cast<const VulkanBufferFormattedView *>(bufferFormattedView)->vk;
        writeSet.pTexelBufferView = &texelView;
    }
    write(descriptorIndex, writeSet);
}

// Uses the given view, or the texture's own image view when there is none. The layout must be the
// one the image is in when shaders access it, since this write performs no transition.
void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
                                     const RenderTextureView *textureView) {
    if (texture == nullptr) return;
    VkDescriptorImageInfo imageInfo = {};
    imageInfo.imageView = textureView != nullptr ? static_cast<const VulkanTextureView *>(textureView)->vk
                                                 : static_cast<const VulkanTexture *>(texture)->imageView;
    imageInfo.imageLayout = toImageLayout(textureLayout);
    VkWriteDescriptorSet writeSet = {};
    writeSet.pImageInfo = &imageInfo;
    write(descriptorIndex, writeSet);
}

// Only the sampler field is filled, because samplers and sampled images are separate descriptor
// types here.
void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) {
    if (sampler == nullptr) return;
    VkDescriptorImageInfo imageInfo = {};
    imageInfo.sampler = static_cast<const VulkanSampler *>(sampler)->vk;
    VkWriteDescriptorSet writeSet = {};
    writeSet.pImageInfo = &imageInfo;
    write(descriptorIndex, writeSet);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex, const RenderAccelerationStructure *accelerationStructure) {
    if (accelerationStructure == nullptr) return;
    const VkAccelerationStructureKHR structure = static_cast<const VulkanAccelerationStructure *>(accelerationStructure)->vk;
    // Acceleration structures have no pointer field in VkWriteDescriptorSet; their handles travel
    // in this structure on the pNext chain. Its count has to equal the write's descriptorCount,
    // which write() sets to 1.
    VkWriteDescriptorSetAccelerationStructureKHR structureInfo = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structureInfo.accelerationStructureCount = 1;
    structureInfo.pAccelerationStructures = &structure;
    VkWriteDescriptorSet writeSet = {};
    writeSet.pNext = &structureInfo;
    write(descriptorIndex, writeSet);
}

} // namespace Gleam
