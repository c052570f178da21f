/*
 * Brings up the Vulkan back-end: it loads the API, creates the instance, picks a physical device,
 * switches on what that supports and creates the logical device with its queues and memory
 * allocator. From then on the device is a factory whose methods build an object and, where there
 * is a handle to check, hand out null when it is missing. The capabilities recorded while the
 * device is made decide later whether ray-tracing calls do any work. The rest works out
 * acceleration structure sizes and shader binding tables for the caller to build from, and creates
 * resources inside memory pools.
 */
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <set>

#include "gleam_vulkan_internal.hpp"

namespace Gleam {

namespace {

// Windows come from X11. Portability enumeration is enabled where the loader offers it.
const std::set<std::string> RequiredInstanceExtensions = {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface"};
const std::set<std::string> OptionalInstanceExtensions = {VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME};

// The device is refused when one of these is not offered. The features behind the last two are
// queried separately, so a device may offer the extensions and still report descriptorIndexing or
// scalarBlockLayout as false in its capabilities.
const std::set<std::string> RequiredDeviceExtensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME,
                                                        VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME};
// Must stay defined above OptionalDeviceExtensions, whose initializer reads this set: globals of
// one source file are constructed in the order they are defined. The constructor of
// VulkanInterface also uses it, to hide ray tracing for tests.
const std::set<std::string> RaytracingDeviceExtensions = {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME,
                                                          VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME, VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME};
const std::set<std::string> OptionalDeviceExtensions = [] {
    // Vulkan requires VK_KHR_portability_subset to be enabled whenever a device offers it, so it
    // has to be listed here even though nothing below asks for it by name.
    std::set<std::string> names = {"VK_KHR_portability_subset",          VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME,
                                   VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME, VK_KHR_PRESENT_ID_EXTENSION_NAME,
                                   VK_KHR_PRESENT_WAIT_EXTENSION_NAME,   VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME};
    names.insert(RaytracingDeviceExtensions.begin(), RaytracingDeviceExtensions.end());
    return names;
}();

// Splits the offered extensions into the missing required ones and the optional ones to enable.
template <typename Offered>
std::set<std::string> checkExtensions(const std::vector<Offered> &offered, const std::set<std::string> &required,
                                      const std::set<std::string> &optional, std::set<std::string> &optionalEnabled) {
    // Starts from all required names and strikes out each one that is offered, so an empty result
    // means success. Optional names are added to optionalEnabled, which is not cleared first. An
    // offered name in neither set is ignored.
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

// The pointers refer to the strings inside the two sets. Both sets must outlive the returned
// vector and keep their elements until the create call that reads the names has returned.
std::vector<const char *> namesOf(const std::set<std::string> &required, const std::set<std::string> &optionalEnabled) {
    std::vector<const char *> names;
    for (const std::string &name : required) names.push_back(name.c_str());
    for (const std::string &name : optionalEnabled) names.push_back(name.c_str());
    return names;
}

// Ranks device types for the choice in the VulkanDevice constructor: discrete 4, integrated 3,
// virtual 2, CPU 1. A score of 0 never beats the starting best score of 0 there, so a device of
// type OTHER is not picked even when it is the sole one.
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
    // The object is taken by value, so an invalid one is destroyed here, on return. Callers read
    // the validity into a local first: written as an argument next to std::move, it could be
    // evaluated after the pointer had already been moved from. Result cannot be deduced, which is
    // why callers spell out both types.
    return valid ? std::move(object) : nullptr;
}

} // namespace

// Interface

VulkanInterface::VulkanInterface() {
    // The value of the variable does not matter, only that it is set. The filter is consulted when
    // a device is made, where the ray-tracing extensions then look as if the driver did not offer
    // them, and the device comes up without ray tracing.
    if (getenv("SV_TEST_NO_RAYTRACING") != nullptr) {
        hideDeviceExtension = [](std::string_view name) { return RaytracingDeviceExtensions.count(std::string(name)) > 0; };
    }

    // Has to come before any other Vulkan call, because volk's function pointers are null until
    // the loader library has been found.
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
    // Version 1.2 makes the vkGetPhysicalDeviceFeatures2 and vkGetPhysicalDeviceProperties2
    // queries of the device constructor core functions, so no instance extension has to be enabled
    // for them.
    appInfo.apiVersion = VK_API_VERSION_1_2;

    uint32_t count = 0;
    // The usual two calls: the first, without an array, gives the count and the second fills the
    // array sized by it.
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
    // The flag is valid only with the extension enabled, so both depend on the same test. Without
    // the flag, a loader that knows the extension leaves portability drivers out of the list of
    // physical devices.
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

    // Loads the remaining entry points, which need an instance. This covers the device-level
    // functions too: they go through the loader's dispatch, so they work for whichever device is
    // created later.
    volkLoadInstance(instance);
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;
}

VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// The new device keeps a pointer to this interface and reads its instance and extension filter, so
// the interface must outlive the devices it makes.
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
        // Skips type values past the last one known to scoreOf.
        if (properties.deviceType > VK_PHYSICAL_DEVICE_TYPE_CPU) continue;
        const int score = scoreOf(properties.deviceType);
        // The comparison is strict, so of several devices of the same type the first one listed is
        // kept. The description is overwritten with each better candidate and ends up describing
        // the chosen device.
        if (score > bestScore) {
            bestScore = score;
            physicalDevice = candidate;
            description.name = properties.deviceName;
            description.vendorId = properties.vendorID;
            description.driverVersion = properties.driverVersion;
        }
    }
    // Leaves the device without a logical device. The early returns below do the same after
    // printing their reason.
    if (physicalDevice == VK_NULL_HANDLE) return;

    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, offered.data());
    if (renderInterface->hideDeviceExtension) {
        // Filtering the list before it is checked makes a hidden extension behave exactly like one
        // that the driver lacks. A hidden required extension would therefore make the device fail.
        std::erase_if(offered, [&](const VkExtensionProperties &extension) { return renderInterface->hideDeviceExtension(extension.extensionName); });
    }
    std::set<std::string> optionalEnabled;
    const std::set<std::string> missing = checkExtensions(offered, RequiredDeviceExtensions, OptionalDeviceExtensions, optionalEnabled);
    if (!missing.empty()) {
        printMissing(missing, "device");
        return;
    }
    // Reads optionalEnabled by reference at the time of the call, so the answer for a ray-tracing
    // extension changes once the names are erased further down. That is why raytracingExtensions
    // is stored before then.
    auto offers = [&](const char *name) { return optionalEnabled.count(name) > 0; };

    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);

    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlockLayoutFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    const bool presentExtensions = offers(VK_KHR_PRESENT_ID_EXTENSION_NAME) && offers(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
    VkPhysicalDeviceFeatures2 features = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // Links the records into one chain so that a single query fills them all. The present records
    // join only when both extensions are offered; otherwise they keep their zeroed fields, which
    // read as not supported.
    features.pNext = &indexingFeatures;
    indexingFeatures.pNext = &scalarBlockLayoutFeatures;
    if (presentExtensions) {
        scalarBlockLayoutFeatures.pNext = &presentIdFeatures;
        presentIdFeatures.pNext = &presentWaitFeatures;
    }
    // Ray tracing needs the structures, the pipelines and buffer device addresses, all supported.
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureSupport = {
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipelineSupport = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddressSupport = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    const bool raytracingExtensions = offers(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) && offers(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) &&
                                      offers(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    VkPhysicalDeviceFeatures2 raytracingSupport = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // Queried through a chain of its own, and only when the extensions are offered. Without them
    // the support records stay zeroed, so the test for raytracing below fails without a special
    // case.
    if (raytracingExtensions) {
        raytracingSupport.pNext = &accelerationStructureSupport;
        accelerationStructureSupport.pNext = &rtPipelineSupport;
        rtPipelineSupport.pNext = &bufferDeviceAddressSupport;
        vkGetPhysicalDeviceFeatures2(physicalDevice, &raytracingSupport);
    }
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
    // SV_TEST_NO_ROBUST_BUFFER_ACCESS (a switch for tests): buffer reads outside a buffer are not
    // made harmless, so that the validation layer's GPU-assisted checks report them.
    if (getenv("SV_TEST_NO_ROBUST_BUFFER_ACCESS") != nullptr) {
        features.features.robustBufferAccess = VK_FALSE;
    }
    const bool raytracing = raytracingExtensions && accelerationStructureSupport.accelerationStructure && rtPipelineSupport.rayTracingPipeline &&
                            bufferDeviceAddressSupport.bufferDeviceAddress;
    if (!raytracing) {
        // Without all of it the extensions stay off, so that nothing half-enabled is used.
        for (const std::string &name : RaytracingDeviceExtensions) optionalEnabled.erase(name);
    }

    // Fresh records instead of the queried ones: each switches on just the one feature that is
    // needed, while the support records would also enable extras the driver happens to report,
    // such as capture and replay.
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureFeatures = {
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddressFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipelineFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    if (raytracing) {
        accelerationStructureFeatures.accelerationStructure = VK_TRUE;
        bufferDeviceAddressFeatures.bufferDeviceAddress = VK_TRUE;
        rtPipelineFeatures.rayTracingPipeline = VK_TRUE;
        // These two properties records are members and are read long after this constructor: the
        // limits by the build-info methods, the handle size and alignments by the shader binding
        // table. They are filled only with ray tracing on, which those methods check before they
        // use them.
        rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
        accelerationStructureProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR;
        rtPipelineProperties.pNext = &accelerationStructureProperties;
        VkPhysicalDeviceProperties2 properties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties.pNext = &rtPipelineProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
        // The links served this one query. Clearing them keeps the stored records from pointing at
        // each other.
        rtPipelineProperties.pNext = nullptr;
        accelerationStructureProperties.pNext = nullptr;
    }

    if (offers(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME)) {
        sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
        VkPhysicalDeviceProperties2 properties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
    }

    // Every record is enabled as it was queried, so every feature the device reports is on.
    const bool presentWait = presentExtensions && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    const bool scalarBlockLayout = scalarBlockLayoutFeatures.scalarBlockLayout;
    // All three are needed for descriptor arrays that have no fixed size and may have unfilled
    // slots. If one is missing, the indexing record is left out of the chain and the capability is
    // reported as false.
    const bool descriptorIndexing = indexingFeatures.descriptorBindingPartiallyBound && indexingFeatures.descriptorBindingVariableDescriptorCount &&
                                    indexingFeatures.runtimeDescriptorArray;
    void *chain = nullptr;
    // Puts a record at the head of the creation chain. Overwriting pNext also cuts the links left
    // from the feature query, which could otherwise pull in a record that was meant to stay out.
    // The parameter must be a reference, since the chain keeps its address until vkCreateDevice.
    auto prepend = [&chain](auto &record) {
        record.pNext = chain;
        chain = &record;
    };
    // The ray-tracing records end the chain.
    if (raytracing) {
        prepend(rtPipelineFeatures);
        prepend(bufferDeviceAddressFeatures);
        prepend(accelerationStructureFeatures);
    }
    if (descriptorIndexing) prepend(indexingFeatures);
    if (scalarBlockLayout) prepend(scalarBlockLayoutFeatures);
    // With everything supported the finished chain runs: present wait, present id, scalar block
    // layout, descriptor indexing, acceleration structure, buffer device address, ray-tracing
    // pipeline.
    if (presentWait) {
        prepend(presentIdFeatures);
        prepend(presentWaitFeatures);
    }

    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
    // Slot 0 serves graphics, slot 1 compute and slot 2 copy lists; queueFamilyIndexFor relies on
    // this order. Several slots may hold the same family, as on a device that has a single one.
    queueFamilyIndices[0] = pickQueueFamily(families, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    queueFamilyIndices[1] = pickQueueFamily(families, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    queueFamilyIndices[2] = pickQueueFamily(families, VK_QUEUE_TRANSFER_BIT);
    // Sized for all families so that it can be indexed by family index directly. Families that are
    // not used keep an empty list of queues.
    queueFamilies.resize(families.size());

    // The set removes duplicates, because Vulkan allows each queue family only once among the
    // queue create records.
    const std::set<uint32_t> usedFamilies(std::begin(queueFamilyIndices), std::end(queueFamilyIndices));
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueCreateInfos;
    for (uint32_t family : usedFamilies) {
        VkDeviceQueueCreateInfo queueCreateInfo = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueCreateInfo.queueFamilyIndex = family;
        // The limit of 4 matches the length of priorities, from which Vulkan reads one entry per
        // queue. Raising one means raising the other.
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
    // The core features go in through this pointer and not as a VkPhysicalDeviceFeatures2 in the
    // chain, since Vulkan forbids using both. Edits made to features.features above, such as the
    // robustness switch, take effect here.
    createInfo.pEnabledFeatures = &features.features;
    VkResult res = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateDevice", res);
        vk = VK_NULL_HANDLE;
        return;
    }

    for (const VkDeviceQueueCreateInfo &queueCreateInfo : queueCreateInfos) {
        std::vector<VulkanQueue> &queues = queueFamilies[queueCreateInfo.queueFamilyIndex].queues;
        // The queue lists were sized along with the create records, so each index asked for here
        // exists both in the device and in the vector.
        for (uint32_t i = 0; i < queueCreateInfo.queueCount; i++) vkGetDeviceQueue(vk, queueCreateInfo.queueFamilyIndex, i, &queues[i].vk);
    }

    // Needs the finished device. The last argument is tied to raytracing because the buffer device
    // address feature is enabled in that case only, and memory may be allocated for device
    // addresses only with the feature on.
    allocator = std::make_unique<VulkanAllocator>(physicalDevice, vk, raytracing);

    const VkPhysicalDeviceMemoryProperties &memoryProperties = allocator->getMemoryProperties();
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; i++) {
        if (memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            // Takes the largest device-local heap, not the sum. Heaps of 8 GiB and 256 MiB give 8
            // GiB. The value stays as it was when no heap is device-local.
            description.dedicatedVideoMemory = std::max<uint64_t>(description.dedicatedVideoMemory, memoryProperties.memoryHeaps[i].size);
        }
    }

    capabilities.raytracing = raytracing;
    sampleLocationsEnabled = offers(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME);
    // The test switch can report the capability without the extension. Code that is about to use
    // the extension itself therefore has to look at sampleLocationsEnabled, which follows the
    // extension alone.
    capabilities.sampleLocations = sampleLocationsEnabled || getenv("SV_TEST_STANDARD_SAMPLE_LOCATIONS") != nullptr;
    capabilities.descriptorIndexing = descriptorIndexing;
    capabilities.scalarBlockLayout = scalarBlockLayout;
    capabilities.presentWait = presentWait;
    capabilities.displayTiming = offers(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME);
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    capabilities.maxViewportWidth = float(physicalDeviceProperties.limits.maxViewportDimensions[0]);
    capabilities.maxViewportHeight = float(physicalDeviceProperties.limits.maxViewportDimensions[1]);
    capabilities.viewportBoundsMin = physicalDeviceProperties.limits.viewportBoundsRange[0];
    capabilities.viewportBoundsMax = physicalDeviceProperties.limits.viewportBoundsRange[1];
    // Can lower the limit but never raise it: with a device limit of 16384, a value of 4096 gives
    // 4096 and 32768 leaves 16384. Text that does not start with a number parses as 0 and is
    // ignored.
    if (const char *largest = getenv("SV_TEST_MAX_TEXTURE_SIZE"); largest != nullptr && std::strtoull(largest, nullptr, 10) > 0) {
        capabilities.maxTextureSize = std::min<uint64_t>(capabilities.maxTextureSize, std::strtoull(largest, nullptr, 10));
    }
    // True for more than 512 MiB of device-local memory; a heap of exactly 512 MiB does not count.
    // It depends on dedicatedVideoMemory having been worked out above.
    capabilities.preferHDR = description.dedicatedVideoMemory > 0x20000000ull;
    loadStoreOpNone = offers(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME);
}

VulkanDevice::~VulkanDevice() { release(); }

// The allocator goes first because it frees its memory blocks through the device. Calling this
// again does nothing, as both members are null by then, and a device whose construction stopped
// early passes through in the same way. Objects made from the device must be gone before, as
// Vulkan requires of anything created on a device.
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
    // Every type other than compute and copy runs on the graphics family, which was picked to
    // support compute and transfer as well.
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

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc, const RenderPipeline *previousPipeline) {
    // Without the ray-tracing extensions enabled their entry points must not be called, so the
    // request ends here with null.
    if (!capabilities.raytracing) return nullptr;
    auto pipeline = std::make_unique<VulkanRaytracingPipeline>(this, desc, previousPipeline);
    const bool valid = pipeline->vk != VK_NULL_HANDLE;
    return usable<VulkanRaytracingPipeline, RenderPipeline>(std::move(pipeline), valid);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    // No handle is checked here, so unlike the neighbouring factories this one does not return
    // null.
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc &desc) {
    // The null pool makes the buffer use the allocator's own memory. VulkanPool::createBuffer
    // passes itself in the same place.
    auto buffer = std::make_unique<VulkanBuffer>(this, nullptr, desc);
    const bool valid = buffer->vk != VK_NULL_HANDLE;
    return usable<VulkanBuffer, RenderBuffer>(std::move(buffer), valid);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc &desc) {
    auto texture = std::make_unique<VulkanTexture>(this, nullptr, desc);
    // Tests the view and not the image, so a texture whose image was made but whose view was not
    // counts as failed too.
    const bool valid = texture->imageView != VK_NULL_HANDLE;
    return usable<VulkanTexture, RenderTexture>(std::move(texture), valid);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc &desc) {
    if (!capabilities.raytracing) return nullptr;
    auto structure = std::make_unique<VulkanAccelerationStructure>(this, desc);
    const bool valid = structure->vk != VK_NULL_HANDLE;
    return usable<VulkanAccelerationStructure, RenderAccelerationStructure>(std::move(structure), valid);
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

// Ray-tracing sizes and tables. A request the device cannot serve leaves an empty record (sizes 0,
// no data) after one line on stderr, so that nothing is built into a buffer that is too small.

namespace {

// Works for any alignment, not just powers of two, and returns the value unchanged for 0 and 1.
// For example, 1000 with 256 gives (1000 + 255) / 256 = 4, times 256 = 1024, while 1024 stays
// 1024.
constexpr uint64_t roundUp(uint64_t value, uint64_t alignment) { return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value; }

VkBuildAccelerationStructureFlagsKHR buildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastBuild) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (preferFastTrace) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    return flags;
}

VkIndexType toASIndexType(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32_UINT:
        return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R8_UINT:
        return VK_INDEX_TYPE_UINT8_EXT;
    case RenderFormat::R16_UINT:
        return VK_INDEX_TYPE_UINT16;
    default:
        return VK_INDEX_TYPE_MAX_ENUM;
    }
}

// A missing buffer gives address 0 and its offset is ignored. The cast is unchecked, so the buffer
// must come from this back-end.
VkDeviceAddress addressOf(const RenderBuffer *buffer, uint64_t offset) {
    return buffer != nullptr ? static_cast<const VulkanBuffer *>(buffer)->deviceAddress + offset : 0;
}

} // namespace

// Fills in the geometry records for a later build and asks the driver how much memory that build
// needs. The record is emptied first and filled only at the end, so each early return leaves it
// empty. The device addresses of the vertex and index buffers are stored in the data, so those
// buffers must exist now and stay alive until the build has run.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo, const RenderBottomLevelASMesh *meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    // Kept per thread so that repeated calls reuse its memory without a lock. It has to be cleared
    // each time, since it still holds the counts of the previous call.
    thread_local std::vector<uint32_t> primitiveCounts;
    primitiveCounts.clear();
    buildInfo = {};
    if (!capabilities.raytracing) return;

    // The geometries, then each mesh's primitive count for the build's ranges.
    const uint64_t geometryBytes = sizeof(VkAccelerationStructureGeometryKHR) * uint64_t(meshCount);
    // One byte array holds both parts. For 2 meshes it is two geometry records followed by two
    // 32-bit counts, and the counts start at geometryBytes. Zero filling matters: fields not set
    // below, such as the transform address, must read as null.
    std::vector<uint8_t> buildData(geometryBytes + sizeof(uint32_t) * uint64_t(meshCount), 0);
    auto *geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR *>(buildData.data());
    uint64_t primitiveCount = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh &mesh = meshes[i];
        VkAccelerationStructureGeometryKHR &geometry = geometries[i];
        geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // The first flag makes the any-hit shader run at most once per triangle and ray. Opaque
        // meshes skip that shader altogether.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR | (mesh.isOpaque ? VK_GEOMETRY_OPAQUE_BIT_KHR : 0);
        VkAccelerationStructureGeometryTrianglesDataKHR &triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        triangles.vertexStride = mesh.vertexStride;
        // Vulkan wants the highest vertex index, not the count: 8 vertices give 7. The test keeps
        // an empty mesh from wrapping around to the largest 32-bit value.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        triangles.vertexData.deviceAddress = addressOf(mesh.vertexBuffer, mesh.vertexOffset);
        uint32_t primitives;
        if (mesh.indexBuffer != nullptr) {
            triangles.indexType = toASIndexType(mesh.indexFormat);
            triangles.indexData.deviceAddress = addressOf(mesh.indexBuffer, mesh.indexOffset);
            // Three indices, or three vertices without an index buffer, make a triangle, and a
            // remainder is dropped. A mesh with 36 indices gives 12 and one with 6 plain vertices
            // gives 2, so primitiveCounts is {12, 2} and the total 14.
            primitives = mesh.indexCount / 3;
        } else {
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
            primitives = mesh.vertexCount / 3;
        }
        primitiveCounts.push_back(primitives);
        // Summed in 64 bits, so that many large meshes cannot wrap around to a small total and
        // slip under the device limit checked below.
        primitiveCount += primitives;
    }
    if (meshCount > accelerationStructureProperties.maxGeometryCount || primitiveCount > accelerationStructureProperties.maxPrimitiveCount) {
        fprintf(stderr, "A bottom-level structure of %u meshes and %llu triangles is more than the device builds (%llu meshes, %llu triangles).\n",
                meshCount, static_cast<unsigned long long>(primitiveCount),
                static_cast<unsigned long long>(accelerationStructureProperties.maxGeometryCount),
                static_cast<unsigned long long>(accelerationStructureProperties.maxPrimitiveCount));
        return;
    }

    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.geometryCount = meshCount;
    geometryInfo.pGeometries = geometries;
    VkAccelerationStructureBuildSizesInfoKHR sizes = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // Needs one maximum primitive count per geometry, in the same order as the geometries.
    vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo, primitiveCounts.data(), &sizes);
    // The query returns no result code. As sizes starts out zeroed, a structure size of 0 is the
    // sign that nothing usable came back.
    if (sizes.accelerationStructureSize == 0) {
        fprintf(stderr, "vkGetAccelerationStructureBuildSizesKHR gave no size for a bottom-level structure of %u meshes.\n", meshCount);
        return;
    }

    // The copy goes behind the geometry records, into the room reserved for it. There is one count
    // per mesh, so it ends exactly at the end of the array.
    memcpy(buildData.data() + geometryBytes, primitiveCounts.data(), sizeof(uint32_t) * primitiveCounts.size());
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = uint32_t(primitiveCount);
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = roundUp(sizes.buildScratchSize, 256);
    // Vulkan requires a structure's offset within its buffer to be a multiple of 256, so
    // structures placed one after another by this size stay correctly placed.
    buildInfo.accelerationStructureSize = roundUp(sizes.accelerationStructureSize, 256);
    buildInfo.buildData = std::move(buildData);
}

// Works like its bottom-level counterpart, but the instances form a single geometry whose
// primitives are the instances. The record is emptied first and the instance data moved in only
// after the size query has succeeded.
void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo, const RenderTopLevelASInstance *instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    buildInfo = {};
    if (!capabilities.raytracing) return;
    if (instanceCount > accelerationStructureProperties.maxInstanceCount) {
        fprintf(stderr, "A top-level structure of %u instances is more than the device builds (%llu).\n", instanceCount,
                static_cast<unsigned long long>(accelerationStructureProperties.maxInstanceCount));
        return;
    }

    std::vector<uint8_t> instancesData(sizeof(VkAccelerationStructureInstanceKHR) * instanceCount, 0);
    auto *records = reinterpret_cast<VkAccelerationStructureInstanceKHR *>(instancesData.data());
    for (uint32_t i = 0; i < instanceCount; i++) {
        const RenderTopLevelASInstance &instance = instances[i];
        VkAccelerationStructureInstanceKHR &record = records[i];
        // The amount copied is the size of Vulkan's matrix, 3 rows of 4 floats or 48 bytes, so the
        // source must hold at least that much in row order.
        memcpy(record.transform.matrix, instance.transform, sizeof(record.transform.matrix));
        // The field is 24 bits wide and shares its 32-bit word with the mask. The explicit cut
        // shows that higher bits are lost: 0x01000002 becomes 2. The shader binding table offset
        // below is cut in the same way.
        record.instanceCustomIndex = instance.instanceID & 0xFFFFFF;
        record.mask = instance.instanceMask;
        record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
        record.flags = instance.flags;
        // An instance without a bottom-level buffer gets reference 0, which Vulkan treats as an
        // inactive instance that rays do not hit.
        record.accelerationStructureReference = addressOf(instance.bottomLevelAS, instance.bottomLevelASOffset);
    }

    // The address of the instance data is left at 0, because the size query does not read it. It
    // becomes known only when the data sits in a buffer.
    VkAccelerationStructureGeometryKHR geometry = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // For instances the primitive count is the number of instances, and with one geometry a
    // pointer to that single value is the whole array.
    vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo, &instanceCount, &sizes);
    if (sizes.accelerationStructureSize == 0) {
        fprintf(stderr, "vkGetAccelerationStructureBuildSizesKHR gave no size for a top-level structure of %u instances.\n", instanceCount);
        return;
    }

    buildInfo.instancesBufferData = std::move(instancesData);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = roundUp(sizes.buildScratchSize, 256);
    buildInfo.accelerationStructureSize = roundUp(sizes.accelerationStructureSize, 256);
}

// Places the four groups one after another in the order ray generation, miss, hit, callable, and
// uses no device state, so it can be worked out from plain numbers. With handles of 32 bytes,
// handle alignment 32 and base alignment 64 the stride is 64. Groups of 1, 2, 3 and 0 programs
// then start at 0, 64 and 192, the total is 384 and the table size 512. On failure the layout is
// empty and the size 0.
bool VulkanDevice::layOutShaderBindingTable(const RenderShaderBindingGroups &groups, uint32_t groupCount, uint32_t handleSize, uint32_t handleAlignment,
                                            uint32_t baseAlignment, RenderShaderBindingGroupsInfo &layout, uint64_t &tableSize) {
    layout = {};
    tableSize = 0;
    // Rounding to the base alignment as well makes each entry, and with it the start of each
    // group, a multiple of the alignment that Vulkan demands of a group's address. This holds as
    // long as the table itself starts at such an address.
    const uint64_t stride = roundUp(roundUp(handleSize, handleAlignment), baseAlignment);
    const RenderShaderBindingGroup *inputs[] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroupInfo *outputs[] = {&layout.rayGen, &layout.miss, &layout.hitGroup, &layout.callable};
    uint64_t total = 0;
    for (int g = 0; g < 4; g++) {
        const RenderShaderBindingGroup &group = *inputs[g];
        // An unused group keeps its empty record and takes no room, so the next one starts at the
        // same offset.
        if (group.pipelineProgramsCount == 0) continue;
        for (uint32_t i = 0; i < group.pipelineProgramsCount; i++) {
            // The number is used later as an index into the array of handles, so one out of range
            // would read past its end.
            if (group.pipelinePrograms[i] >= groupCount) {
                fprintf(stderr, "Shader binding table entry %u names program group %u of a pipeline with %u.\n", i, group.pipelinePrograms[i], groupCount);
                layout = {};
                return false;
            }
        }
        outputs[g]->offset = total;
        outputs[g]->size = stride * group.pipelineProgramsCount;
        outputs[g]->stride = uint32_t(stride);
        total += outputs[g]->size;
        // Strides and the table size have to fit in 32 bits. The test uses the 64-bit values, as
        // the stride stored above has already been narrowed; a failure clears it again.
        if (stride > UINT32_MAX || roundUp(total, 256) > UINT32_MAX) {
            fprintf(stderr, "A shader binding table of stride %llu does not fit in 32 bits.\n", static_cast<unsigned long long>(stride));
            layout = {};
            return false;
        }
    }
    tableSize = roundUp(total, 256);
    return true;
}

// Fetches the handles of all program groups, lets layOutShaderBindingTable place them and copies
// each handle to its entry. Both device limits and the layout are checked before the table is
// written. The descriptor sets are not used in this back-end's table.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
                                             const RenderPipeline *pipeline, RenderDescriptorSet **, uint32_t) {
    thread_local std::vector<uint8_t> handles;
    const auto *raytracingPipeline = static_cast<const VulkanRaytracingPipeline *>(pipeline);
    if (!capabilities.raytracing || raytracingPipeline == nullptr || raytracingPipeline->type != VulkanPipeline::Type::Raytracing) {
        tableInfo = {};
        return;
    }

    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    // The driver writes the handles tightly packed in group order, so group n starts at n times
    // handleSize, without the alignment that the entries in the table have.
    handles.resize(uint64_t(handleSize) * raytracingPipeline->groupCount);
    const VkResult res =
        vkGetRayTracingShaderGroupHandlesKHR(vk, raytracingPipeline->vk, 0, raytracingPipeline->groupCount, handles.size(), handles.data());
    if (res != VK_SUCCESS) {
        printFailure("vkGetRayTracingShaderGroupHandlesKHR", res);
        return;
    }

    RenderShaderBindingGroupsInfo layout;
    uint64_t tableSize = 0;
    if (!layOutShaderBindingTable(groups, raytracingPipeline->groupCount, handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                  rtPipelineProperties.shaderGroupBaseAlignment, layout, tableSize)) {
        tableInfo = {};
        return;
    }
    // Groups in use share one stride, so the largest value is that stride, whichever groups are
    // empty.
    const uint32_t stride = std::max({layout.rayGen.stride, layout.miss.stride, layout.hitGroup.stride, layout.callable.stride});
    if (stride > rtPipelineProperties.maxShaderGroupStride) {
        fprintf(stderr, "A shader binding table stride of %u is more than the device allows (%u).\n", stride, rtPipelineProperties.maxShaderGroupStride);
        tableInfo = {};
        return;
    }

    tableInfo.groups = layout;
    // Zero filling gives the gaps between entries a fixed content: with a stride of 64 and handles
    // of 32 bytes, the second half of each entry stays 0.
    tableInfo.tableBufferData.assign(tableSize, 0);
    const RenderShaderBindingGroup *inputs[] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    const RenderShaderBindingGroupInfo *placed[] = {&layout.rayGen, &layout.miss, &layout.hitGroup, &layout.callable};
    for (int g = 0; g < 4; g++) {
        for (uint32_t i = 0; i < inputs[g]->pipelineProgramsCount; i++) {
            // The source is chosen by program group and the target by entry, so one program may
            // appear in several entries. With the layout offset 64 and stride 64 for the miss
            // group, its entry 1 lands at 64 + 64 * 1 = 128.
            memcpy(tableInfo.tableBufferData.data() + placed[g]->offset + uint64_t(placed[g]->stride) * i,
                   handles.data() + uint64_t(handleSize) * inputs[g]->pipelinePrograms[i], handleSize);
        }
    }
}

// The result is a bit mask of the device's general framebuffer limits for depth or for color. It
// is not a query for the single format, and formats other than the two depth formats are treated
// as color.
RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    const VkPhysicalDeviceLimits &limits = physicalDeviceProperties.limits;
    const bool depth = format == RenderFormat::D32_FLOAT || format == RenderFormat::D16_UNORM;
    return depth ? limits.framebufferDepthSampleCounts : limits.framebufferColorSampleCounts;
}

// Pool

VulkanPool::VulkanPool(VulkanDevice *device, const RenderPoolDesc &desc) : device(device) {
    uint32_t memoryTypeIndex = 0;
    const VulkanMemoryUsage usage = toMemoryUsage(desc.heapType);
    // No resource is known yet, so all type bits are set and the usage alone decides. On this or
    // the next failure the pool member stays null, which VulkanDevice::createPool turns into a
    // null result.
    VkResult res = device->allocator->findMemoryTypeIndex(UINT32_MAX, usage, &memoryTypeIndex);
    if (res != VK_SUCCESS) {
        printFailure("vmaFindMemoryTypeIndex", res);
        return;
    }
    res = device->allocator->createPool(usage, desc.minBlockCount, desc.maxBlockCount, desc.useLinearAlgorithm, pool);
    if (res != VK_SUCCESS) printFailure("vmaCreatePool", res);
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc &desc) {
    // Passing this pool makes the buffer's memory come from the pool's blocks. The buffer may
    // outlive the pool, since the allocator takes over blocks that are still in use.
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
