// What the Vulkan back-end's tests share: validation switched on before the interface exists,
// test shaders, and one interface and device per test.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "gleam_vulkan.hpp"

namespace Gleam::test {

// Turns on the validation layer with settings that stop the process at the first error, unless
// the environment already chose layers.
inline void enableValidation() {
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 0);
    setenv("VK_LAYER_SETTINGS_PATH", SV_TEST_VALIDATION_SETTINGS_DIR, 0);
}

// Replaces one of the loaded Vulkan entry points while in scope, so that a test can make a call
// fail the way a driver out of memory would.
template <typename Function>
class ScopedVulkanFunction {
public:
    ScopedVulkanFunction(Function &slot, std::type_identity_t<Function> replacement) : slot(slot), saved(slot) { slot = replacement; }
    ~ScopedVulkanFunction() { slot = saved; }
    ScopedVulkanFunction(const ScopedVulkanFunction &) = delete;
    ScopedVulkanFunction &operator=(const ScopedVulkanFunction &) = delete;

private:
    Function &slot;
    Function saved;
};

inline std::vector<uint8_t> readShader(const std::string &name) {
    std::ifstream file(std::string(SV_TEST_SHADER_DIR) + "/" + name + ".spv", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

inline std::unique_ptr<RenderShader> loadShader(RenderDevice &device, const std::string &name) {
    const std::vector<uint8_t> code = readShader(name);
    EXPECT_FALSE(code.empty()) << name;
    return device.createShader(code.data(), code.size(), "main", RenderShaderFormat::SPIRV);
}

class VulkanTest : public ::testing::Test {
protected:
    void SetUp() override {
        enableValidation();
        renderInterface = CreateVulkanInterface();
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        commandList = queue->createCommandList(RenderCommandListType::DIRECT);
        fence = device->createCommandFence();
        ASSERT_NE(commandList, nullptr);
        ASSERT_NE(fence, nullptr);
    }

    void TearDown() override {
        fence.reset();
        commandList.reset();
        queue.reset();
        device.reset();
        renderInterface.reset();
    }

    // Ends the list, runs it and waits for it.
    void submitAndWait() {
        commandList->end();
        const RenderCommandList *lists[] = {commandList.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    std::unique_ptr<RenderBuffer> createBuffer(uint64_t size, RenderHeapType heapType, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heapType;
        desc.flags = flags;
        return device->createBuffer(desc);
    }

    static RenderTextureDesc texture2D(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags = RenderTextureFlag::NONE) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        desc.flags = flags;
        return desc;
    }

    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> commandList;
    std::unique_ptr<RenderCommandFence> fence;
};

} // namespace Gleam::test
