// The swap chain presents to an X11 window through an Xlib surface.
#define VK_USE_PLATFORM_XLIB_KHR
#include <X11/Xlib.h>

#include <cmath>

#include <SDL2/SDL_syswm.h>

#include "gleam_linux_window.hpp"
#include "gleam_vulkan_internal.hpp"

namespace Gleam {

// Forces the wanted count into the surface's range: with a minimum of 2 and a maximum of 3,
// wanting 1 gives 2 and wanting 5 gives 3. The upper bound is raised to the minimum first because
// std::clamp is undefined when its bounds are the wrong way round.
uint32_t VulkanSwapChain::clampTextureCount(uint32_t wanted, uint32_t minImageCount, uint32_t maxImageCount) {
    const uint32_t maximum = std::max(maxImageCount, minImageCount);
    return std::clamp(wanted, minImageCount, maximum);
}

// Settles what does not depend on the window's size: the surface, alpha mode, texture count,
// format and present modes. The swap chain and its textures are made by resize(). A step that
// fails prints its reason and returns early, leaving the object unregistered with the command
// queue.
VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue *commandQueue, RenderWindow renderWindow, uint32_t textureCount, RenderFormat format)
    : commandQueue(commandQueue), renderWindow(renderWindow), format(format) {
    VulkanDevice *device = commandQueue->device;
    windowWrapper = std::make_unique<LinuxWindow>(renderWindow.window);

    // A caller may hand over just the SDL window. The handles are then looked up and stored in the
    // member, which the parameter of the same name hides, hence the explicit this.
    if (this->renderWindow.display == nullptr && renderWindow.window != nullptr) {
        SDL_SysWMinfo info;
        // SDL reads the version to learn which layout of the struct the caller was built with, so
        // it must be filled in before the query.
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(renderWindow.window, &info) && info.subsystem == SDL_SYSWM_X11) {
            this->renderWindow.display = info.info.x11.display;
            this->renderWindow.xWindow = info.info.x11.window;
        }
    }
    // Surfaces are made for X11 windows only (a window SDL made on Wayland has no display here).
    if (this->renderWindow.display == nullptr) {
        fprintf(stderr, "The window has no X11 display to present to.\n");
        return;
    }

    VkXlibSurfaceCreateInfoKHR surfaceInfo = {VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    surfaceInfo.dpy = this->renderWindow.display;
    surfaceInfo.window = this->renderWindow.xWindow;
    VkResult res = vkCreateXlibSurfaceKHR(device->renderInterface->instance, &surfaceInfo, nullptr, &surface);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateXlibSurfaceKHR", res);
        // Kept null so that the destructor does not destroy a surface that was never made.
        surface = VK_NULL_HANDLE;
        return;
    }

    VkBool32 presentSupported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface, &presentSupported);
    if (!presentSupported) {
        fprintf(stderr, "Command queue does not support present.\n");
        return;
    }

    VkSurfaceCapabilitiesKHR surfaceCapabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &surfaceCapabilities);
    // Opaque is preferred, so the window's alpha plays no part in composition; inherit is the
    // fallback.
    if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }
    this->textureCount = clampTextureCount(textureCount, surfaceCapabilities.minImageCount, surfaceCapabilities.maxImageCount);

    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> surfaceFormats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &count, surfaceFormats.data());
    const VkFormat wantedFormat = toVk(format);
    // The first entry with the wanted format wins, and its colour space comes along with it, since
    // resize() must pass the two as a pair the surface listed.
    for (const VkSurfaceFormatKHR &surfaceFormat : surfaceFormats) {
        if (surfaceFormat.format == wantedFormat) {
            pickedSurfaceFormat = surfaceFormat;
            break;
        }
    }
    if (pickedSurfaceFormat.format == VK_FORMAT_UNDEFINED) {
        fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }

    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &count, nullptr);
    std::vector<VkPresentModeKHR> presentModes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &count, presentModes.data());
    immediatePresentModeSupported = std::find(presentModes.begin(), presentModes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != presentModes.end();
    // FIFO is the one mode Vulkan requires every presentable surface to support, so it needs no
    // search. Immediate mode is optional and is remembered for setVsyncEnabled().
    requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;

    commandQueue->swapChains.insert(this);
}

// The order matters: views refer to the swap chain's images, and Vulkan requires a swap chain to
// be destroyed before its surface.
VulkanSwapChain::~VulkanSwapChain() {
    releaseImageViews();
    releaseSwapChain();
    if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(commandQueue->device->renderInterface->instance, surface, nullptr);
    commandQueue->swapChains.erase(this);
}

// Queues the image for display once the given semaphores are signalled. Only VK_SUCCESS returns
// true, so a suboptimal present returns false, whereas acquireTexture() accepts that result.
bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount) {
    // Kept per thread so that its storage is reused from one present to the next; it must stay
    // unchanged until the present call has read it.
    thread_local std::vector<VkSemaphore> waits;
    waits.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) waits.push_back(static_cast<VulkanCommandSemaphore *>(waitSemaphores[i])->vk);

    VkPresentInfoKHR presentInfo = {VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    presentInfo.waitSemaphoreCount = uint32_t(waits.size());
    presentInfo.pWaitSemaphores = waits.data();
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &vk;
    presentInfo.pImageIndices = &textureIndex;
    // Declared outside the branch because presentInfo points to it until vkQueuePresentKHR
    // returns.
    VkPresentIdKHR presentId = {VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
    if (commandQueue->device->capabilities.presentWait) {
        currentPresentId++;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &currentPresentId;
        presentInfo.pNext = &presentId;
    }

    VkResult res;
    {
        // Vulkan wants access to a queue synchronised by the host, so the lock is held for just
        // the present call.
        std::lock_guard lock(*commandQueue->queue->mutex);
        res = vkQueuePresentKHR(commandQueue->queue->vk, &presentInfo);
    }
    return res == VK_SUCCESS;
}

void VulkanSwapChain::wait() {
    // Only presents to the current swap chain ever reach the screen through it.
    if (commandQueue->device->capabilities.presentWait && currentPresentId > firstPresentId) {
        // Waits for the present before the latest one, for at most 100 ms (the timeout is in
        // nanoseconds). If resize() ran at id 7, firstPresentId is 8: after present 8 there is
        // nothing to wait for, and after present 9 this waits for 8.
        vkWaitForPresentKHR(commandQueue->device->vk, vk, currentPresentId - 1, 100000000);
    }
}

// Makes the swap chain, or replaces it, for the window's present size and the required present
// mode. Nothing here waits for the GPU, so the caller must have finished all work on the old
// images first. Texture pointers obtained earlier from getTexture() do not survive a successful
// resize.
bool VulkanSwapChain::resize() {
    VulkanDevice *device = commandQueue->device;
    getWindowSize(width, height);
    if (width == 0 || height == 0) return false;

    // The surface knows the window's size for certain (the cached size may lag behind), and
    // the images must match it where it states one.
    VkSurfaceCapabilitiesKHR surfaceCapabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &surfaceCapabilities);
    // A width of UINT32_MAX means that the surface takes its size from the swap chain; the
    // window's size is then used, kept within the surface's limits.
    if (surfaceCapabilities.currentExtent.width != UINT32_MAX) {
        width = surfaceCapabilities.currentExtent.width;
        height = surfaceCapabilities.currentExtent.height;
    } else {
        width = std::clamp(width, surfaceCapabilities.minImageExtent.width, surfaceCapabilities.maxImageExtent.width);
        height = std::clamp(height, surfaceCapabilities.minImageExtent.height, surfaceCapabilities.maxImageExtent.height);
    }
    // A minimised window: the images stay as they are.
    if (width == 0 || height == 0) return false;
    // So does one larger than the device makes images or framebuffers: nothing is presented
    // until the window is made smaller again.
    const VkPhysicalDeviceLimits &limits = device->physicalDeviceProperties.limits;
    // The smaller limit decides: if images may be 16384 wide but framebuffers 8192, a width of
    // 10000 is refused.
    if (width > std::min(limits.maxImageDimension2D, limits.maxFramebufferWidth) ||
        height > std::min(limits.maxImageDimension2D, limits.maxFramebufferHeight)) {
        return false;
    }

    // The views must go before the old swap chain, which owns the images they look into.
    releaseImageViews();

    createInfo = {VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    createInfo.surface = surface;
    createInfo.minImageCount = textureCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = pickedAlphaFlag;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    createInfo.oldSwapchain = vk;
    // The create call writes its result to vk, so the old handle is saved to be destroyed
    // afterwards.
    VkSwapchainKHR oldSwapChain = vk;
    VkResult res = vkCreateSwapchainKHR(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printFailure("vkCreateSwapchainKHR", res);
        // Passing a swap chain as oldSwapchain retires it even when creation fails, so it cannot
        // be kept in use. It is put back only for releaseSwapChain() to destroy, and the null
        // handle then makes needsResize() return true.
        vk = oldSwapChain;
        releaseSwapChain();
        textures.clear();
        return false;
    }
    createdPresentMode = requiredPresentMode;
    // Ids keep counting across swap chains; this marks the first one that will belong to the new
    // chain, for wait().
    firstPresentId = currentPresentId + 1;
    if (oldSwapChain != VK_NULL_HANDLE) vkDestroySwapchainKHR(device->vk, oldSwapChain, nullptr);

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    if (imageCount < textureCount) {
        releaseSwapChain();
        textures.clear();
        fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    // The driver may make more images than the minimum asked for. The larger count is kept and
    // becomes the request of the next resize: asking for 2 and getting 3 means asking for 3 next
    // time.
    textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    res = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (res != VK_SUCCESS) {
        releaseSwapChain();
        textures.clear();
        printFailure("vkGetSwapchainImagesKHR", res);
        return false;
    }

    textures.clear();
    for (VkImage image : images) {
        auto texture = std::make_unique<VulkanTexture>(device, image);
        texture->desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture->desc.format = format;
        texture->desc.width = width;
        texture->desc.height = height;
        texture->desc.depth = 1;
        texture->desc.mipLevels = 1;
        texture->desc.flags = RenderTextureFlag::RENDER_TARGET;
        texture->imageFormat = pickedSurfaceFormat.format;
        texture->fillSubresourceRange();
        texture->createImageView(pickedSurfaceFormat.format);
        // Read before the move below, which leaves the local pointer empty.
        const bool viewMade = texture->imageView != VK_NULL_HANDLE;
        textures.push_back(std::move(texture));
        if (!viewMade) {
            // Images nothing can draw into: the swap chain goes, so that the next resize makes
            // them again.
            releaseImageViews();
            releaseSwapChain();
            textures.clear();
            return false;
        }
    }
    return true;
}

// True while there is no swap chain, when the window's size differs from the stored one, or when a
// vsync change is waiting to be applied.
bool VulkanSwapChain::needsResize() const {
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    getWindowSize(windowWidth, windowHeight);
    return vk == VK_NULL_HANDLE || windowWidth != width || windowHeight != height || requiredPresentMode != createdPresentMode;
}

// Only records the wish: the mode is fixed when a swap chain is created, so it takes effect at the
// next successful resize(). Without immediate mode the call changes nothing and FIFO stays.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    if (immediatePresentModeSupported) requiredPresentMode = vsyncEnabled ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

// Reports the mode of the swap chain as created, not a change still waiting for a resize.
bool VulkanSwapChain::isVsyncEnabled() const { return createdPresentMode == VK_PRESENT_MODE_FIFO_KHR; }

// The index is not checked; it must be one that acquireTexture() gave for the current swap chain.
RenderTexture *VulkanSwapChain::getTexture(uint32_t textureIndex) { return textures[textureIndex].get(); }

// Blocks without a timeout until an image is available. A suboptimal result counts as success
// because the image is acquired and the semaphore will be signalled all the same.
bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) {
    if (vk == VK_NULL_HANDLE) return false;
    const VkSemaphore semaphore = static_cast<VulkanCommandSemaphore *>(signalSemaphore)->vk;
    const VkResult res = vkAcquireNextImageKHR(commandQueue->device->vk, vk, UINT64_MAX, semaphore, VK_NULL_HANDLE, textureIndex);
    return res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR;
}

bool VulkanSwapChain::isEmpty() const { return vk == VK_NULL_HANDLE || width == 0 || height == 0; }

uint32_t VulkanSwapChain::getRefreshRate() const {
    // Without display timing the display's rate comes from the window.
    if (!commandQueue->device->capabilities.displayTiming) return uint32_t(std::max(windowWrapper->getRefreshRate(), 0));
    // Before the first resize that succeeded there is no swap chain to ask: the rate is unknown.
    if (vk == VK_NULL_HANDLE) return 0;
    VkRefreshCycleDurationGOOGLE duration = {};
    const VkResult res = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration);
    if (res != VK_SUCCESS) {
        printFailure("vkGetRefreshCycleDurationGOOGLE", res);
        return 0;
    }
    // The duration is in nanoseconds: 16666667 gives about 59.9999999, which rounding turns into
    // 60 where truncation would give 59.
    return uint32_t(std::lround(1.0e9 / double(duration.refreshDuration)));
}

void VulkanSwapChain::getWindowSize(uint32_t &dstWidth, uint32_t &dstHeight) const {
    LinuxWindowAttributes attributes;
    windowWrapper->getWindowAttributes(&attributes);
    // A negative size becomes 0, which resize() and isEmpty() treat as nothing to draw; converted
    // directly, -1 would turn into 4294967295.
    dstWidth = uint32_t(std::max(attributes.width, 0));
    dstHeight = uint32_t(std::max(attributes.height, 0));
}

// Releases just the views; the texture objects stay in the list until resize() clears it.
void VulkanSwapChain::releaseImageViews() {
    for (auto &texture : textures) texture->releaseImageView();
}

void VulkanSwapChain::releaseSwapChain() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(commandQueue->device->vk, vk, nullptr);
        // Nulling the handle makes a second release harmless and is what needsResize(), isEmpty()
        // and acquireTexture() test.
        vk = VK_NULL_HANDLE;
    }
}

} // namespace Gleam
