/*
 * Turns render pipeline and framebuffer descriptions into Vulkan objects. The constructors gather
 * their arrays in thread-local storage and hand Vulkan pointers into it, so that storage must stay
 * untouched until the creating call returns. Graphics pipelines and framebuffers get their render
 * passes from one helper, which keeps the two compatible as long as formats and sample counts
 * agree. Ray-tracing pipelines also record which shader group each program name stands for, and
 * getProgram answers from that map. A failed creation is printed and leaves a null handle, which
 * the destructors test before destroying anything.
 */
#include <unordered_map>

#include "gleam_vulkan_internal.hpp"

namespace Gleam {

namespace {

// Tables of 1-based enum values; anything out of range becomes Vulkan's maximum enum value.
template <typename Vk, size_t N, typename Render>
Vk fromTable(const Vk (&table)[N], Render value) {
    // The cast to unsigned makes a negative value huge, so the single range test below rejects it
    // as well as zero.
    const uint32_t index = static_cast<uint32_t>(value);
    // With CullModes, value 3 reads table[2], VK_CULL_MODE_BACK_BIT, while 0 and 4 fall outside
    // the three entries and give the maximum enum value.
    return index >= 1 && index <= N ? table[index - 1] : static_cast<Vk>(0x7FFFFFFF);
}

// Lookups go by position, so the entries must stay in the numeric order of the render enum: value
// 3 is the triangle list, value 4 the strip. The same holds for the tables that follow.
constexpr VkPrimitiveTopology Topologies[] = {VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
                                              VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN};
constexpr VkCullModeFlagBits CullModes[] = {VK_CULL_MODE_NONE, VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_BACK_BIT};
constexpr VkBlendOp BlendOperations[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
// The order differs from Vulkan's own numbering, which puts the destination colour factors before
// the source alpha ones, so a cast could not replace this table. Value 5 gives SRC_ALPHA and 6
// gives ONE_MINUS_SRC_ALPHA. The SRC1 factors at the end need the device's dualSrcBlend feature.
constexpr VkBlendFactor BlendFactors[] = {
    VK_BLEND_FACTOR_ZERO,           VK_BLEND_FACTOR_ONE,
    VK_BLEND_FACTOR_SRC_COLOR,      VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
    VK_BLEND_FACTOR_SRC_ALPHA,      VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
    VK_BLEND_FACTOR_DST_ALPHA,      VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
    VK_BLEND_FACTOR_DST_COLOR,      VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
    VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_CONSTANT_COLOR,
    VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_SRC1_COLOR,
    VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, VK_BLEND_FACTOR_SRC1_ALPHA,
    VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
};
// Sixteen entries, again in an order that is not Vulkan's: value 2 is SET, which Vulkan numbers
// last.
constexpr VkLogicOp LogicOperations[] = {
    VK_LOGIC_OP_CLEAR, VK_LOGIC_OP_SET,         VK_LOGIC_OP_COPY, VK_LOGIC_OP_COPY_INVERTED, VK_LOGIC_OP_NO_OP,       VK_LOGIC_OP_INVERT,
    VK_LOGIC_OP_AND,   VK_LOGIC_OP_NAND,        VK_LOGIC_OP_OR,   VK_LOGIC_OP_NOR,           VK_LOGIC_OP_XOR,         VK_LOGIC_OP_EQUIVALENT,
    VK_LOGIC_OP_AND_REVERSE, VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE, VK_LOGIC_OP_OR_INVERTED,
};
constexpr VkVertexInputRate InputRates[] = {VK_VERTEX_INPUT_RATE_VERTEX, VK_VERTEX_INPUT_RATE_INSTANCE};

// The specialization constants shared by every stage of a pipeline.
struct Specialization {
    // One entry per constant, giving its id and where its value lies in data.
    std::vector<VkSpecializationMapEntry> entries;
    // The values, packed without gaps as 32-bit words.
    std::vector<uint32_t> data;
    // Points into the two vectors above. It is valid only until the next fill, and a copy of this
    // struct would still point at the vectors of the original.
    VkSpecializationInfo info = {};

    // Null when there are no constants.
    const VkSpecializationInfo *fill(const RenderSpecConstant *constants, uint32_t count) {
        // Objects of this type are reused from one pipeline to the next, so what the last one left
        // has to go first.
        entries.clear();
        data.clear();
        if (count == 0) return nullptr;
        for (uint32_t i = 0; i < count; i++) {
            // Offsets are in bytes: the third constant, i = 2, lies at offset 8. The id comes from
            // the description and need not equal i.
            entries.push_back({constants[i].index, uint32_t(i * sizeof(uint32_t)), sizeof(uint32_t)});
            data.push_back(constants[i].value);
        }
        // The vectors' addresses are taken only after the loop, because a push_back may move their
        // storage.
        info.mapEntryCount = count;
        info.pMapEntries = entries.data();
        info.dataSize = data.size() * sizeof(uint32_t);
        info.pData = data.data();
        return &info;
    }
};

// Builds one stage without copying the entry point name: pName points into the shader object,
// which therefore has to live until the pipeline is created. A null specialization means the
// shader keeps its default constants.
VkPipelineShaderStageCreateInfo stageOf(const RenderShader *shader, VkShaderStageFlagBits stage, const VkSpecializationInfo *specialization) {
    const VulkanShader *vulkanShader = static_cast<const VulkanShader *>(shader);
    VkPipelineShaderStageCreateInfo stageInfo = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stageInfo.stage = stage;
    stageInfo.module = vulkanShader->vk;
    stageInfo.pName = vulkanShader->entryPointName.c_str();
    stageInfo.pSpecializationInfo = specialization;
    return stageInfo;
}

// How a render pass uses its depth attachment.
struct DepthUse {
    // The defaults describe a depth buffer that can be tested and written, with its contents kept
    // before and after the pass. Graphics pipelines use them as they are, and a framebuffer
    // changes them for read-only depth.
    VkImageLayout layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentLoadOp loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    VkAttachmentStoreOp storeOp = VK_ATTACHMENT_STORE_OP_STORE;
};

// One graphics subpass over colour attachments 0 to count - 1 and, unless its format is undefined,
// a depth attachment after them. Every attachment keeps its contents and its layout.
VkRenderPass createKeepingRenderPass(VulkanDevice *device, const VkFormat *colorFormats, uint32_t colorCount, VkFormat depthFormat,
                                     VkSampleCountFlagBits sampleCount, const DepthUse &depthUse) {
    // Kept per thread so that repeated calls reuse the capacity and threads don't share the
    // vectors. The create info points into them until vkCreateRenderPass returns.
    thread_local std::vector<VkAttachmentDescription> attachments;
    thread_local std::vector<VkAttachmentReference> colorReferences;
    attachments.clear();
    colorReferences.clear();

    for (uint32_t i = 0; i < colorCount; i++) {
        VkAttachmentDescription attachment = {};
        attachment.format = colorFormats[i];
        attachment.samples = sampleCount;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // Colour attachments have no stencil part, so these two operations have nothing to keep.
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        // Reference i names attachment i, so a pixel shader's output location i writes colour
        // attachment i.
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }

    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.data();
    // Depth follows the colours: with two of them at 0 and 1 its index is 2. The reference is
    // declared outside the branch because the subpass keeps a pointer to it until the render pass
    // is created.
    const VkAttachmentReference depthReference = {colorCount, depthUse.layout};
    if (depthFormat != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription attachment = {};
        attachment.format = depthFormat;
        attachment.samples = sampleCount;
        attachment.loadOp = depthUse.loadOp;
        attachment.storeOp = depthUse.storeOp;
        // Stencil follows the depth operations, so a combined format keeps both parts in the same
        // way.
        attachment.stencilLoadOp = depthUse.loadOp;
        attachment.stencilStoreOp = depthUse.storeOp;
        // Initial, subpass and final layout are the same, so the pass makes no layout transition.
        // The image must already be in this layout when the pass begins.
        attachment.initialLayout = depthUse.layout;
        attachment.finalLayout = depthUse.layout;
        attachments.push_back(attachment);
        subpass.pDepthStencilAttachment = &depthReference;
    }

    // No subpass dependencies are given, so the pass itself does not order its work against
    // earlier writes to the attachments. That is left to barriers recorded around it.
    VkRenderPassCreateInfo createInfo = {VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    createInfo.attachmentCount = uint32_t(attachments.size());
    createInfo.pAttachments = attachments.data();
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    const VkResult res = vkCreateRenderPass(device->vk, &createInfo, nullptr, &renderPass);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateRenderPass", res);
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

} // namespace

// Shared by the pipeline kinds. The handle is null after a failed creation, and then there is
// nothing to destroy.
VulkanPipeline::~VulkanPipeline() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipeline(device->vk, vk, nullptr);
}

// Pipelines without named programs answer with a default value whatever the name.
// VulkanRaytracingPipeline replaces this with a real lookup.
RenderPipelineProgram VulkanPipeline::getProgram(const std::string &) const { return {}; }

// Needs just one stage and a layout. The shader and the layout are dereferenced without a test, so
// both must be given.
VulkanComputePipeline::VulkanComputePipeline(VulkanDevice *device, const RenderComputePipelineDesc &desc) : VulkanPipeline(device, Type::Compute) {
    // Holds the constants that createInfo.stage points to, so it must not be filled again before
    // the pipeline is created.
    thread_local Specialization specialization;
    VkComputePipelineCreateInfo createInfo = {VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    createInfo.stage = stageOf(desc.computeShader, VK_SHADER_STAGE_COMPUTE_BIT, specialization.fill(desc.specConstants, desc.specConstantsCount));
    createInfo.layout = static_cast<const VulkanPipelineLayout *>(desc.pipelineLayout)->vk;
    const VkResult res = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateComputePipelines", res);
        vk = VK_NULL_HANDLE;
    }
}

// Translates the description one fixed-function block at a time, then creates a render pass and
// finally the pipeline. The state structs are locals and the arrays are thread-local. Both are
// reached by pointer from createInfo, so they have to last until vkCreateGraphicsPipelines
// returns.
VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc)
    : VulkanPipeline(device, Type::Graphics) {
    thread_local Specialization specialization;
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stages;
    thread_local std::vector<VkVertexInputBindingDescription> bindings;
    thread_local std::vector<VkVertexInputAttributeDescription> attributes;
    thread_local std::vector<VkSampleLocationEXT> sampleLocations;
    thread_local std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    thread_local std::vector<VkFormat> renderTargetFormats;
    stages.clear();
    bindings.clear();
    attributes.clear();
    sampleLocations.clear();
    blendAttachments.clear();
    renderTargetFormats.clear();

    // Filled once and shared: the stages all receive the same constants, and a shader ignores the
    // ids it does not declare.
    const VkSpecializationInfo *specializationInfo = specialization.fill(desc.specConstants, desc.specConstantsCount);
    // A stage whose shader is null is left out, so a pipeline without a pixel shader, as for a
    // depth-only pass, simply has fewer stages.
    if (desc.vertexShader != nullptr) stages.push_back(stageOf(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT, specializationInfo));
    if (desc.geometryShader != nullptr) stages.push_back(stageOf(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT, specializationInfo));
    if (desc.pixelShader != nullptr) stages.push_back(stageOf(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT, specializationInfo));

    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot &slot = desc.inputSlots[i];
        // The binding number is the slot's own index rather than its place in the array, so slots
        // may be sparse. Elements refer to the same number through slotIndex.
        bindings.push_back({slot.index, slot.stride, fromTable(InputRates, slot.classification)});
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement &element = desc.inputElements[i];
        attributes.push_back({element.location, element.slotIndex, toVk(element.format), element.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput = {VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    // Primitive restart stays off because the rest of the struct is zero.
    VkPipelineInputAssemblyStateCreateInfo inputAssembly = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    inputAssembly.topology = fromTable(Topologies, desc.primitiveTopology);

    VkPipelineViewportStateCreateInfo viewportState = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewportState.viewportCount = desc.renderTargetCount;
    viewportState.scissorCount = desc.renderTargetCount;

    VkPipelineRasterizationStateCreateInfo rasterization = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // In Vulkan, turning on depth clamping also turns off clipping against the near and far
    // planes, so the flag is the inverse of the description's.
    rasterization.depthClampEnable = !desc.depthClipEnabled;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = fromTable(CullModes, desc.cullMode);
    // The winding is fixed here, so cullMode counts clockwise triangles as front faces for every
    // pipeline.
    rasterization.frontFace = VK_FRONT_FACE_CLOCKWISE;
    // A width other than 1.0 would need the device's wideLines feature.
    rasterization.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Vulkan's sample count bits equal the counts they stand for, so 4 samples is the value 4 and
    // a cast is enough. The count must be a power of two, and zero is not valid.
    multisample.rasterizationSamples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // Declared outside the branch because multisample.pNext may point at it until the pipeline is
    // created.
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocationsState = {VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    // Custom positions need both the request and device support. Without either, the pNext chain
    // stays empty and the standard positions apply.
    if (desc.multisampling.sampleLocationsEnabled && device->sampleLocationsEnabled) {
        const float *range = device->sampleLocationProperties.sampleLocationCoordinateRange;
        // Maps the sixteen steps -8 to 7 linearly onto the device's coordinate range, so -8 gives
        // range[0] and 7 gives range[1]. With a range of 0 to 0.9375, v = 0 becomes 8 * 0.9375 /
        // 15 = 0.5, the middle of the pixel.
        auto coordinate = [range](int8_t v) { return range[0] + (v + 8) * (range[1] - range[0]) / 15.0f; };
        for (uint32_t i = 0; i < desc.multisampling.sampleCount && i < 16; i++) {
            const RenderMultisamplingLocation &location = desc.multisampling.sampleLocations[i];
            sampleLocations.push_back({coordinate(location.x), coordinate(location.y)});
        }
        sampleLocationsState.sampleLocationsEnable = VK_TRUE;
        sampleLocationsState.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocationsState.sampleLocationsInfo.sampleLocationsPerPixel = multisample.rasterizationSamples;
        // A grid of one pixel means the same positions repeat in every pixel, so the number of
        // locations equals the samples per pixel.
        sampleLocationsState.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocationsState.sampleLocationsInfo.sampleLocationsCount = uint32_t(sampleLocations.size());
        sampleLocationsState.sampleLocationsInfo.pSampleLocations = sampleLocations.data();
        multisample.pNext = &sampleLocationsState;
    }

    // Stencil and depth-bounds tests stay off through the zeroed fields, so the bounds set below
    // only hold the full range.
    VkPipelineDepthStencilStateCreateInfo depthStencil = {VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toCompareOp(desc.depthFunction);
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;

    // Blend states and formats are collected in the same loop, so entry i of both describes render
    // target i, as the render pass and the pipeline must agree.
    for (uint32_t i = 0; i < desc.renderTargetCount; i++) {
        const RenderBlendDesc &blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState attachment = {};
        attachment.blendEnable = blend.blendEnabled;
        attachment.srcColorBlendFactor = fromTable(BlendFactors, blend.srcBlend);
        attachment.dstColorBlendFactor = fromTable(BlendFactors, blend.dstBlend);
        attachment.colorBlendOp = fromTable(BlendOperations, blend.blendOp);
        attachment.srcAlphaBlendFactor = fromTable(BlendFactors, blend.srcBlendAlpha);
        attachment.dstAlphaBlendFactor = fromTable(BlendFactors, blend.dstBlendAlpha);
        attachment.alphaBlendOp = fromTable(BlendOperations, blend.blendOpAlpha);
        // Taken over without translation, so the mask has to use Vulkan's bits: 1 red, 2 green, 4
        // blue, 8 alpha, and 15 to write all four.
        attachment.colorWriteMask = blend.renderTargetWriteMask;
        blendAttachments.push_back(attachment);
        renderTargetFormats.push_back(toVk(desc.renderTargetFormat[i]));
    }
    VkPipelineColorBlendStateCreateInfo colorBlend = {VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    colorBlend.logicOp = fromTable(LogicOperations, desc.logicOp);
    colorBlend.attachmentCount = uint32_t(blendAttachments.size());
    colorBlend.pAttachments = blendAttachments.data();

    // Viewports and scissors are not stored in the pipeline, which is why viewportState has counts
    // but no arrays. They have to be set on the command buffer before drawing.
    static const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamicState = {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamicState.dynamicStateCount = 2;
    dynamicState.pDynamicStates = dynamicStates;

    // The pipeline owns this render pass and needs it for compatibility. It may be used inside a
    // framebuffer's render pass even if that one treats depth as read-only, since Vulkan ignores
    // layouts and load and store operations when it compares passes. Formats and sample counts
    // must match.
    renderPass = createRenderPass(device, renderTargetFormats.data(), uint32_t(renderTargetFormats.size()), toVk(desc.depthTargetFormat),
                                  VkSampleCountFlagBits(desc.multisampling.sampleCount));
    // The failure has already been printed by the helper, and without a render pass no pipeline
    // can be created.
    if (renderPass == VK_NULL_HANDLE) return;

    VkGraphicsPipelineCreateInfo createInfo = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pViewportState = &viewportState;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamicState;
    createInfo.layout = static_cast<const VulkanPipelineLayout *>(desc.pipelineLayout)->vk;
    createInfo.renderPass = renderPass;
    createInfo.subpass = 0;
    const VkResult res = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        // The render pass remains in its member here and is released by the destructor.
        printFailure("vkCreateGraphicsPipelines", res);
        vk = VK_NULL_HANDLE;
    }
}

namespace {

// An unlisted type gives the maximum enum value, which is no valid stage, instead of a guessed
// one.
VkShaderStageFlagBits toStage(RenderRaytracingPipelineLibrarySymbolType type) {
    switch (type) {
    case RenderRaytracingPipelineLibrarySymbolType::RAYGEN:
        return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::MISS:
        return VK_SHADER_STAGE_MISS_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT:
        return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT:
        return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION:
        return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CALLABLE:
        return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    default:
        return VK_SHADER_STAGE_FLAG_BITS_MAX_ENUM;
    }
}

} // namespace

// Every exported program is a stage. Ray generation, miss and callable programs are general groups
// of their own; every hit group is a triangles group, or a procedural one when it names an
// intersection program. Group indices are those of the groups in that order.
VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice *device, const RenderRaytracingPipelineDesc &desc, const RenderPipeline *)
    : VulkanPipeline(device, Type::Raytracing) {
    // The last constructor parameter, a pipeline, is ignored: the new pipeline is always built in
    // full from the description.
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stages;
    thread_local std::vector<Specialization> specializations;
    thread_local std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    thread_local std::unordered_map<std::string, uint32_t> stageIndices;
    stages.clear();
    groups.clear();
    stageIndices.clear();

    // Counts the symbols of all libraries up front. Two libraries with 2 and 3 symbols need 5
    // specializations, one for each stage, since here every symbol has its own constants.
    uint32_t symbolCount = 0;
    for (uint32_t l = 0; l < desc.librariesCount; l++) symbolCount += desc.libraries[l].symbolsCount;
    // The stages point into the specializations: they are sized once, before any is filled.
    if (specializations.size() < symbolCount) specializations.resize(symbolCount);

    // A general group holds a single program, and the three hit slots have to be marked unused
    // explicitly because zero would mean stage 0.
    auto generalGroup = [](uint32_t stageIndex) {
        VkRayTracingShaderGroupCreateInfoKHR group = {VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
        group.generalShader = stageIndex;
        group.closestHitShader = VK_SHADER_UNUSED_KHR;
        group.anyHitShader = VK_SHADER_UNUSED_KHR;
        group.intersectionShader = VK_SHADER_UNUSED_KHR;
        return group;
    };
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary &library = desc.libraries[l];
        const VulkanShader *shader = static_cast<const VulkanShader *>(library.shader);
        for (uint32_t i = 0; i < library.symbolsCount; i++) {
            const RenderRaytracingPipelineLibrarySymbol &symbol = library.symbols[i];
            // Taken before the push, so it is the index this stage will get. It also picks the
            // stage's own specialization.
            const uint32_t stageIndex = uint32_t(stages.size());
            VkPipelineShaderStageCreateInfo stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
            stage.stage = toStage(symbol.type);
            stage.module = shader->vk;
            // importName picks the function inside the library. Without it, the shader's own entry
            // point is used.
            stage.pName = symbol.importName != nullptr ? symbol.importName : shader->entryPointName.c_str();
            stage.pSpecializationInfo = specializations[stageIndex].fill(symbol.specConstants, symbol.specConstantsCount);
            stages.push_back(stage);

            // The export name is what hit groups and getProgram refer to, and it falls back to the
            // name of the function itself.
            const std::string name = symbol.exportName != nullptr ? symbol.exportName : stage.pName;
            // If two symbols share a name, the later one replaces the earlier in the map, though
            // both remain stages.
            stageIndices[name] = stageIndex;
            switch (symbol.type) {
            case RenderRaytracingPipelineLibrarySymbolType::RAYGEN:
            case RenderRaytracingPipelineLibrarySymbolType::MISS:
            case RenderRaytracingPipelineLibrarySymbolType::CALLABLE:
                // The group index is read before the group is added. One ray generation and two
                // miss programs get 0, 1 and 2, even if hit programs stand between them in the
                // stage list.
                nameProgramMap[name] = {uint32_t(groups.size())};
                groups.push_back(generalGroup(stageIndex));
                break;
            // Closest-hit, any-hit and intersection programs get no group of their own. The hit
            // groups below pick them up by name.
            default:
                break;
            }
        }
    }

    // Looks a program up among the stages collected above, so it can run only after that loop. A
    // missing name and an unknown one both give the unused marker, and an unknown name prints
    // nothing.
    auto stageNamed = [](const char *name) {
        if (name == nullptr) return VK_SHADER_UNUSED_KHR;
        const auto it = stageIndices.find(name);
        return it != stageIndices.end() ? it->second : VK_SHADER_UNUSED_KHR;
    };
    for (uint32_t i = 0; i < desc.hitGroupsCount; i++) {
        const RenderRaytracingPipelineHitGroup &hitGroup = desc.hitGroups[i];
        VkRayTracingShaderGroupCreateInfoKHR group = {VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = stageNamed(hitGroup.closestHitName);
        group.anyHitShader = stageNamed(hitGroup.anyHitName);
        group.intersectionShader = stageNamed(hitGroup.intersectionName);
        // The choice follows the stage that was found, not the name given: an intersection name
        // matching no stage still yields a triangles group.
        group.type = group.intersectionShader != VK_SHADER_UNUSED_KHR ? VK_RAY_TRACING_SHADER_GROUP_TYPE_PROCEDURAL_HIT_GROUP_KHR
                                                                      : VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        // Hit groups continue the numbering of the general ones: after three of those, the first
        // hit group is number 3. An unnamed group still takes an index but getProgram can't find
        // it.
        if (hitGroup.hitGroupName != nullptr) nameProgramMap[hitGroup.hitGroupName] = {uint32_t(groups.size())};
        groups.push_back(group);
    }

    const VulkanPipelineLayout *layout = static_cast<const VulkanPipelineLayout *>(desc.pipelineLayout);
    VkRayTracingPipelineCreateInfoKHR createInfo = {VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.groupCount = uint32_t(groups.size());
    createInfo.pGroups = groups.data();
    createInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    createInfo.layout = layout->vk;
    // The two null handles mean no deferred operation and no pipeline cache, so creation is
    // finished when the call returns and the thread-local arrays may then be reused.
    const VkResult res = vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateRayTracingPipelinesKHR", res);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Set only once the pipeline exists, since the failure path has returned before this.
    groupCount = uint32_t(groups.size());
    descriptorSetCount = uint32_t(layout->descriptorSetLayouts.size());
}

// Gives the index of the shader group recorded under the name by the constructor, either an
// exported general program or a hit group. Names of single hit programs are not in the map.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string &name) const {
    const auto it = nameProgramMap.find(name);
    if (it != nameProgramMap.end()) return it->second;
    // An index past every group, which a binding table refuses.
    fprintf(stderr, "The ray-tracing pipeline has no program named \"%s\".\n", name.c_str());
    return {UINT32_MAX};
}

// Runs before the base destructor, so the render pass goes before the pipeline. Vulkan allows
// this, as a pipeline does not need its render pass object after creation.
VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device->vk, renderPass, nullptr);
}

// Uses the default DepthUse, so the pass has writable depth whose contents are loaded and stored.
VkRenderPass VulkanGraphicsPipeline::createRenderPass(VulkanDevice *device, const VkFormat *colorAttachmentFormats, uint32_t colorAttachmentFormatsCount,
                                                      VkFormat depthTargetFormat, VkSampleCountFlagBits sampleCount) {
    return createKeepingRenderPass(device, colorAttachmentFormats, colorAttachmentFormatsCount, depthTargetFormat, sampleCount, DepthUse());
}

// Framebuffer

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice *device, const RenderFramebufferDesc &desc)
    : device(device), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    thread_local std::vector<VkFormat> colorFormats;
    thread_local std::vector<VkImageView> views;
    colorFormats.clear();
    views.clear();

    // The attachments of one subpass share their sample count.
    VkSampleCountFlagBits sampleCount = VK_SAMPLE_COUNT_1_BIT;
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const VulkanTexture *texture = static_cast<const VulkanTexture *>(desc.colorAttachments[i]);
        // The textures are kept as plain pointers for contains, and the framebuffer does not own
        // them.
        colorAttachments.push_back(texture);
        colorFormats.push_back(texture->imageFormat);
        views.push_back(texture->imageView);
        // The first colour attachment sets the size and sample count for the whole framebuffer.
        // The others are not compared with it, so the caller must pass matching textures.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
            sampleCount = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        }
    }

    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    DepthUse depthUse;
    if (desc.depthAttachment != nullptr) {
        depthAttachment = static_cast<const VulkanTexture *>(desc.depthAttachment);
        depthFormat = depthAttachment->imageFormat;
        // The depth view goes after the colours, at the index the helper gives the depth
        // attachment. The views and the attachments of the render pass have to line up one to one.
        views.push_back(depthAttachment->imageView);
        // Without colours, as in a shadow pass, depth is the only source for the size and sample
        // count.
        if (desc.colorAttachmentsCount == 0) {
            width = depthAttachment->desc.width;
            height = depthAttachment->desc.height;
            sampleCount = VkSampleCountFlagBits(depthAttachment->desc.multisampling.sampleCount);
        }
        if (depthAttachmentReadOnly) {
            // This layout lets the depth image be tested against and sampled by shaders in the
            // same pass, but not written.
            depthUse.layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
            if (device->loadStoreOpNone) {
                depthUse.loadOp = VK_ATTACHMENT_LOAD_OP_NONE_EXT;
                depthUse.storeOp = VK_ATTACHMENT_STORE_OP_NONE_EXT;
            }
        }
    }

    renderPass = createKeepingRenderPass(device, colorFormats.data(), uint32_t(colorFormats.size()), depthFormat, sampleCount, depthUse);
    if (renderPass == VK_NULL_HANDLE) return;

    VkFramebufferCreateInfo createInfo = {VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    createInfo.renderPass = renderPass;
    createInfo.attachmentCount = uint32_t(views.size());
    createInfo.pAttachments = views.data();
    createInfo.width = width;
    createInfo.height = height;
    createInfo.layers = 1;
    const VkResult res = vkCreateFramebuffer(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateFramebuffer", res);
        vk = VK_NULL_HANDLE;
    }
}

// Destroys the framebuffer first and then the render pass it was created with. Either may be null
// after a failed construction.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) vkDestroyFramebuffer(device->vk, vk, nullptr);
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device->vk, renderPass, nullptr);
}

bool VulkanFramebuffer::contains(const VulkanTexture *attachment) const {
    // A null argument equals depthAttachment when the framebuffer has no depth, and that must not
    // count as a match.
    if (attachment == depthAttachment) return attachment != nullptr;
    for (const VulkanTexture *texture : colorAttachments) {
        if (texture == attachment) return true;
    }
    return false;
}

} // namespace Gleam
