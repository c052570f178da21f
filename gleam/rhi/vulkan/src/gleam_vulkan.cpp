#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "gleam_vulkan_internal.hpp"

namespace Gleam {

namespace {

// Windows come from X11. Portability enumeration is enabled where the loader offers it.
const std::set<std::string> RequiredInstanceExtensions = {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface"};
const std::set<std::string> OptionalInstanceExtensions = {VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME};

const std::set<std::string> RequiredDeviceExtensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME,
                                                        VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME};
const std::set<std::string> OptionalDeviceExtensions = {"VK_KHR_portability_subset",          VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME,
                                                        VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME, VK_KHR_PRESENT_ID_EXTENSION_NAME,
                                                        VK_KHR_PRESENT_WAIT_EXTENSION_NAME,   VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME};

// Splits the offered extensions into the missing required ones and the optional ones to enable.
template <typename Offered>
std::set<std::string> checkExtensions(const std::vector<Offered> &offered, const std::set<std::string> &required,
                                      const std::set<std::string> &optional, std::set<std::string> &optionalEnabled) {
    std::set<std::string> missing = required;
    for (const Offered &extension : offered) {
        missing.erase(extension.extensionName);
        if (optional.count(extension.extensionName)) optionalEnabled.insert(extension.extensionName);
    }
    return missing;
}

void printMissing(const std::set<std::string> &missing, const char *what) {
    for (const std::string &name : missing) fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
    fprintf(stderr, "Unable to create %s. Required extensions are missing.\n", what);
}

std::vector<const char *> namesOf(const std::set<std::string> &required, const std::set<std::string> &optionalEnabled) {
    std::vector<const char *> names;
    for (const std::string &name : required) names.push_back(name.c_str());
    for (const std::string &name : optionalEnabled) names.push_back(name.c_str());
    return names;
}

int scoreOf(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 4;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 1;
    default:
        return 0;
    }
}

// A factory's result, or nothing when the object failed to get its handle (the object has
// already reported why).
template <typename T, typename Result = T>
std::unique_ptr<Result> usable(std::unique_ptr<T> object, bool valid) {
    return valid ? std::move(object) : nullptr;
}

} // namespace

// Interface

VulkanInterface::VulkanInterface() {
    VkResult res = volkInitialize();
    if (res != VK_SUCCESS) {
        printFailure("volkInitialize", res);
        return;
    }

    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "Gleam";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "Gleam";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, offered.data());
    std::set<std::string> optionalEnabled;
    const std::set<std::string> missing = checkExtensions(offered, RequiredInstanceExtensions, OptionalInstanceExtensions, optionalEnabled);
    if (!missing.empty()) {
        printMissing(missing, "instance");
        return;
    }

    const std::vector<const char *> names = namesOf(RequiredInstanceExtensions, optionalEnabled);
    VkInstanceCreateInfo createInfo = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    if (optionalEnabled.count(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME)) {
        createInfo.flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
    }
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = uint32_t(names.size());
    createInfo.ppEnabledExtensionNames = names.data();
    res = vkCreateInstance(&createInfo, nullptr, &instance);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateInstance", res);
        instance = VK_NULL_HANDLE;
        return;
    }

    volkLoadInstance(instance);
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;
}

VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

std::unique_ptr<RenderDevice> VulkanInterface::createDevice() {
    auto device = std::make_unique<VulkanDevice>(this);
    const bool valid = device->isValid();
    return usable<VulkanDevice, RenderDevice>(std::move(device), valid);
}

std::unique_ptr<RenderInterface> CreateVulkanInterface() {
    auto renderInterface = std::make_unique<VulkanInterface>();
    const bool valid = renderInterface->isValid();
    return usable<VulkanInterface, RenderInterface>(std::move(renderInterface), valid);
}

// Device

uint32_t VulkanDevice::pickQueueFamily(const std::vector<VkQueueFamilyProperties> &families, VkQueueFlags wanted) {
    uint32_t picked = 0;
    int pickedBits = -1;
    uint32_t pickedQueues = 0;
    for (uint32_t i = 0; i < families.size(); i++) {
        const VkQueueFlags flags = families[i].queueFlags;
        if ((flags & wanted) != wanted) continue;
        const int bits = std::popcount(flags);
        if (pickedBits < 0 || bits < pickedBits || (bits == pickedBits && families[i].queueCount > pickedQueues)) {
            picked = i;
            pickedBits = bits;
            pickedQueues = families[i].queueCount;
        }
    }
    return picked;
}

VulkanDevice::VulkanDevice(VulkanInterface *renderInterface) : renderInterface(renderInterface) {
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(renderInterface->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(count);
    vkEnumeratePhysicalDevices(renderInterface->instance, &count, physicalDevices.data());
    int bestScore = 0;
    for (VkPhysicalDevice candidate : physicalDevices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        if (properties.deviceType > VK_PHYSICAL_DEVICE_TYPE_CPU) continue;
        const int score = scoreOf(properties.deviceType);
        if (score > bestScore) {
            bestScore = score;
            physicalDevice = candidate;
            description.name = properties.deviceName;
            description.vendorId = properties.vendorID;
            description.driverVersion = properties.driverVersion;
        }
    }
    if (physicalDevice == VK_NULL_HANDLE) return;

    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, offered.data());
    if (renderInterface->hideDeviceExtension) {
        std::erase_if(offered, [&](const VkExtensionProperties &extension) { return renderInterface->hideDeviceExtension(extension.extensionName); });
    }
    std::set<std::string> optionalEnabled;
    const std::set<std::string> missing = checkExtensions(offered, RequiredDeviceExtensions, OptionalDeviceExtensions, optionalEnabled);
    if (!missing.empty()) {
        printMissing(missing, "device");
        return;
    }
    auto offers = [&](const char *name) { return optionalEnabled.count(name) > 0; };

    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);

    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlockLayoutFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    const bool presentExtensions = offers(VK_KHR_PRESENT_ID_EXTENSION_NAME) && offers(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
    VkPhysicalDeviceFeatures2 features = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &indexingFeatures;
    indexingFeatures.pNext = &scalarBlockLayoutFeatures;
    if (presentExtensions) {
        scalarBlockLayoutFeatures.pNext = &presentIdFeatures;
        presentIdFeatures.pNext = &presentWaitFeatures;
    }
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    if (offers(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME)) {
        sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
        VkPhysicalDeviceProperties2 properties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
    }

    // Every record is enabled as it was queried, so every feature the device reports is on.
    const bool presentWait = presentExtensions && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    const bool scalarBlockLayout = scalarBlockLayoutFeatures.scalarBlockLayout;
    const bool descriptorIndexing = indexingFeatures.descriptorBindingPartiallyBound && indexingFeatures.descriptorBindingVariableDescriptorCount &&
                                    indexingFeatures.runtimeDescriptorArray;
    void *chain = nullptr;
    auto prepend = [&chain](auto &record) {
        record.pNext = chain;
        chain = &record;
    };
    if (descriptorIndexing) prepend(indexingFeatures);
    if (scalarBlockLayout) prepend(scalarBlockLayoutFeatures);
    if (presentWait) {
        prepend(presentIdFeatures);
        prepend(presentWaitFeatures);
    }

    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
    queueFamilyIndices[0] = pickQueueFamily(families, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    queueFamilyIndices[1] = pickQueueFamily(families, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    queueFamilyIndices[2] = pickQueueFamily(families, VK_QUEUE_TRANSFER_BIT);
    queueFamilies.resize(families.size());

    const std::set<uint32_t> usedFamilies(std::begin(queueFamilyIndices), std::end(queueFamilyIndices));
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueCreateInfos;
    for (uint32_t family : usedFamilies) {
        VkDeviceQueueCreateInfo queueCreateInfo = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueCreateInfo.queueFamilyIndex = family;
        queueCreateInfo.queueCount = std::min(families[family].queueCount, 4u);
        queueCreateInfo.pQueuePriorities = priorities;
        queueCreateInfos.push_back(queueCreateInfo);
        queueFamilies[family].queues.resize(queueCreateInfo.queueCount);
    }

    const std::vector<const char *> names = namesOf(RequiredDeviceExtensions, optionalEnabled);
    VkDeviceCreateInfo createInfo = {VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    createInfo.pNext = chain;
    createInfo.queueCreateInfoCount = uint32_t(queueCreateInfos.size());
    createInfo.pQueueCreateInfos = queueCreateInfos.data();
    createInfo.enabledExtensionCount = uint32_t(names.size());
    createInfo.ppEnabledExtensionNames = names.data();
    createInfo.pEnabledFeatures = &features.features;
    VkResult res = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateDevice", res);
        vk = VK_NULL_HANDLE;
        return;
    }

    for (const VkDeviceQueueCreateInfo &queueCreateInfo : queueCreateInfos) {
        std::vector<VulkanQueue> &queues = queueFamilies[queueCreateInfo.queueFamilyIndex].queues;
        for (uint32_t i = 0; i < queueCreateInfo.queueCount; i++) vkGetDeviceQueue(vk, queueCreateInfo.queueFamilyIndex, i, &queues[i].vk);
    }

    allocator = std::make_unique<VulkanAllocator>(physicalDevice, vk);

    const VkPhysicalDeviceMemoryProperties &memoryProperties = allocator->getMemoryProperties();
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; i++) {
        if (memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            description.dedicatedVideoMemory = std::max<uint64_t>(description.dedicatedVideoMemory, memoryProperties.memoryHeaps[i].size);
        }
    }

    capabilities.sampleLocations = offers(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME);
    capabilities.descriptorIndexing = descriptorIndexing;
    capabilities.scalarBlockLayout = scalarBlockLayout;
    capabilities.presentWait = presentWait;
    capabilities.displayTiming = offers(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME);
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    capabilities.preferHDR = description.dedicatedVideoMemory > 0x20000000ull;
    loadStoreOpNone = offers(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME);
}

VulkanDevice::~VulkanDevice() { release(); }

void VulkanDevice::release() {
    allocator.reset();
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

uint32_t VulkanDevice::queueFamilyIndexFor(RenderCommandListType type) const {
    switch (type) {
    case RenderCommandListType::COMPUTE:
        return queueFamilyIndices[1];
    case RenderCommandListType::COPY:
        return queueFamilyIndices[2];
    default:
        return queueFamilyIndices[0];
    }
}

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc &desc) {
    auto set = std::make_unique<VulkanDescriptorSet>(this, desc);
    const bool valid = set->vk != VK_NULL_HANDLE;
    return usable<VulkanDescriptorSet, RenderDescriptorSet>(std::move(set), valid);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void *data, uint64_t size, const char *entryPointName, RenderShaderFormat format) {
    auto shader = std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
    const bool valid = shader->vk != VK_NULL_HANDLE;
    return usable<VulkanShader, RenderShader>(std::move(shader), valid);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc &desc) {
    auto sampler = std::make_unique<VulkanSampler>(this, desc);
    const bool valid = sampler->vk != VK_NULL_HANDLE;
    return usable<VulkanSampler, RenderSampler>(std::move(sampler), valid);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc &desc) {
    auto pipeline = std::make_unique<VulkanComputePipeline>(this, desc);
    const bool valid = pipeline->vk != VK_NULL_HANDLE;
    return usable<VulkanComputePipeline, RenderPipeline>(std::move(pipeline), valid);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) {
    auto pipeline = std::make_unique<VulkanGraphicsPipeline>(this, desc);
    const bool valid = pipeline->vk != VK_NULL_HANDLE;
    return usable<VulkanGraphicsPipeline, RenderPipeline>(std::move(pipeline), valid);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &, const RenderPipeline *) {
    return nullptr;
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc &desc) {
    auto buffer = std::make_unique<VulkanBuffer>(this, nullptr, desc);
    const bool valid = buffer->vk != VK_NULL_HANDLE;
    return usable<VulkanBuffer, RenderBuffer>(std::move(buffer), valid);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc &desc) {
    auto texture = std::make_unique<VulkanTexture>(this, nullptr, desc);
    const bool valid = texture->imageView != VK_NULL_HANDLE;
    return usable<VulkanTexture, RenderTexture>(std::move(texture), valid);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc &) {
    return nullptr;
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc &desc) {
    auto pool = std::make_unique<VulkanPool>(this, desc);
    const bool valid = pool->pool != nullptr;
    return usable<VulkanPool, RenderPool>(std::move(pool), valid);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc &desc) {
    auto layout = std::make_unique<VulkanPipelineLayout>(this, desc);
    const bool valid = layout->vk != VK_NULL_HANDLE;
    return usable<VulkanPipelineLayout, RenderPipelineLayout>(std::move(layout), valid);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    auto fence = std::make_unique<VulkanCommandFence>(this);
    const bool valid = fence->vk != VK_NULL_HANDLE;
    return usable<VulkanCommandFence, RenderCommandFence>(std::move(fence), valid);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    auto semaphore = std::make_unique<VulkanCommandSemaphore>(this);
    const bool valid = semaphore->vk != VK_NULL_HANDLE;
    return usable<VulkanCommandSemaphore, RenderCommandSemaphore>(std::move(semaphore), valid);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc &desc) {
    auto framebuffer = std::make_unique<VulkanFramebuffer>(this, desc);
    const bool valid = framebuffer->vk != VK_NULL_HANDLE;
    return usable<VulkanFramebuffer, RenderFramebuffer>(std::move(framebuffer), valid);
}

// Ray tracing is not offered (the capability is false): the size and table queries leave their
// records as they are.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &, const RenderBottomLevelASMesh *, uint32_t, bool, bool) {}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &, const RenderTopLevelASInstance *, uint32_t, bool, bool) {}

void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &, const RenderShaderBindingGroups &, const RenderPipeline *,
                                             RenderDescriptorSet **, uint32_t) {}

RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    const VkPhysicalDeviceLimits &limits = physicalDeviceProperties.limits;
    const bool depth = format == RenderFormat::D32_FLOAT || format == RenderFormat::D16_UNORM;
    return depth ? limits.framebufferDepthSampleCounts : limits.framebufferColorSampleCounts;
}

// Pool

VulkanPool::VulkanPool(VulkanDevice *device, const RenderPoolDesc &desc) : device(device) {
    uint32_t memoryTypeIndex = 0;
    const VulkanMemoryUsage usage = toMemoryUsage(desc.heapType);
    VkResult res = device->allocator->findMemoryTypeIndex(UINT32_MAX, usage, &memoryTypeIndex);
    if (res != VK_SUCCESS) {
        printFailure("vmaFindMemoryTypeIndex", res);
        return;
    }
    res = device->allocator->createPool(usage, desc.minBlockCount, desc.maxBlockCount, desc.useLinearAlgorithm, pool);
    if (res != VK_SUCCESS) printFailure("vmaCreatePool", res);
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc &desc) {
    auto buffer = std::make_unique<VulkanBuffer>(device, this, desc);
    const bool valid = buffer->vk != VK_NULL_HANDLE;
    return usable<VulkanBuffer, RenderBuffer>(std::move(buffer), valid);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc &desc) {
    auto texture = std::make_unique<VulkanTexture>(device, this, desc);
    const bool valid = texture->imageView != VK_NULL_HANDLE;
    return usable<VulkanTexture, RenderTexture>(std::move(texture), valid);
}

} // namespace Gleam
