// The driver's own specialization as the oracle: for every row of the module table, a pipeline
// from the specialized modules and one from the original modules given the same values as
// specialization constants draw the same image.
#include <cstring>

#include <gtest/gtest.h>

#include "gleam_vulkan.hpp"
#include "module_table.hpp"
#include "ostrel.hpp"

namespace Ostrel {
namespace {

using namespace Gleam;

// Draws every row of the module table twice on a Vulkan device and compares the two images texel
// by texel. The fixture sets up one device, queue, pipeline layout, 16 by 16 target and readback
// buffer, and createPipeline and draw reuse them for all rows. A row's constants either go to the
// driver beside the untouched modules, or through specialize, whose modules are then built with an
// empty constant list. Each draw submits and waits before it reads, so one command list, fence and
// buffer can serve all draws in turn.
constexpr uint32_t Size = 16;

class OstrelGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables have to be in place before the interface is created, because the Vulkan
        // loader looks for layers when an instance is made. The last argument 0 keeps a value that
        // the environment already holds.
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 0);
        setenv("VK_LAYER_SETTINGS_PATH", SV_TEST_VALIDATION_SETTINGS_DIR, 0);
        renderInterface = CreateVulkanInterface();
        // A failed ASSERT leaves SetUp at once. GoogleTest then skips the test body but still
        // calls TearDown, so later members may be null there.
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        commandList = queue->createCommandList(RenderCommandListType::DIRECT);
        fence = device->createCommandFence();
        ASSERT_NE(commandList, nullptr);
        ASSERT_NE(fence, nullptr);
        // The 32 bytes are the eight floats that draw pushes (8 * 4), visible to the pixel stage
        // alone. The range and that array have to change together.
        const RenderPushConstantRange pushRange = {0, 0, 0, 32, RenderShaderStageFlag::PIXEL};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &pushRange;
        layoutDesc.pushConstantRangesCount = 1;
        layout = device->createPipelineLayout(layoutDesc);
        ASSERT_NE(layout, nullptr);
        RenderTextureDesc targetDesc;
        targetDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        targetDesc.width = Size;
        targetDesc.height = Size;
        // createPipeline names the same format for its render target, and the copy in draw uses it
        // too. Its four bytes per texel are what lets a texel be read as one uint32_t.
        targetDesc.format = RenderFormat::R8G8B8A8_UNORM;
        targetDesc.flags = RenderTextureFlag::RENDER_TARGET;
        target = device->createTexture(targetDesc);
        ASSERT_NE(target, nullptr);
        const RenderTexture *attachments[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(framebufferDesc);
        ASSERT_NE(framebuffer, nullptr);
        RenderBufferDesc readbackDesc;
        // Room for tightly packed rows: 16 * 16 * 4 = 1024 bytes, exactly what draw copies out.
        readbackDesc.size = Size * Size * 4;
        readbackDesc.heapType = RenderHeapType::READBACK;
        readback = device->createBuffer(readbackDesc);
        ASSERT_NE(readback, nullptr);
    }

    void TearDown() override {
        // Objects go in reverse order of creation, so whatever the device made is released before
        // the device, and the device before the interface. Resetting a pointer that SetUp never
        // filled does nothing.
        readback.reset();
        framebuffer.reset();
        target.reset();
        layout.reset();
        fence.reset();
        commandList.reset();
        queue.reset();
        device.reset();
        renderInterface.reset();
    }

    std::unique_ptr<RenderPipeline> createPipeline(const std::vector<uint8_t> &vertexCode, const std::vector<uint8_t> &pixelCode,
                                                   const std::vector<RenderSpecConstant> &specConstants) {
        // The shader objects live only until this function returns; Vulkan lets shader modules be
        // destroyed once the pipeline is created.
        std::unique_ptr<RenderShader> vertex = device->createShader(vertexCode.data(), vertexCode.size(), "main", RenderShaderFormat::SPIRV);
        std::unique_ptr<RenderShader> pixel = device->createShader(pixelCode.data(), pixelCode.size(), "main", RenderShaderFormat::SPIRV);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. The caller checks the pipeline itself.
        EXPECT_NE(vertex, nullptr);
        EXPECT_NE(pixel, nullptr);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertex.get();
        desc.pixelShader = pixel.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        desc.depthClipEnabled = true;
        desc.specConstants = specConstants.empty() ? nullptr : specConstants.data();
        desc.specConstantsCount = uint32_t(specConstants.size());
        return device->createGraphicsPipeline(desc);
    }

    // Clears the target to grey, draws one full-screen triangle and reads the texels back.
    std::vector<uint32_t> draw(RenderPipeline *pipeline) {
        // The values are the same for every draw, so a difference between two images has to come
        // from the pipelines.
        const float pushConstants[8] = {0.7f, 0.3f, 0.2f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        commandList->begin();
        // Needed in every draw, since the previous one left the target as a copy source.
        const RenderTextureBarrier toColor = {target.get(), RenderTextureLayout::COLOR_WRITE};
        commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        commandList->setFramebuffer(framebuffer.get());
        // In an 8-bit channel 0.5 is 127.5, which the test's last check counts as 0x80; with alpha
        // 0xFF an untouched texel reads 0xFF808080.
        commandList->clearColor(0, RenderColor{0.5f, 0.5f, 0.5f, 1.0f});
        commandList->setPipeline(pipeline);
        commandList->setGraphicsPipelineLayout(layout.get());
        commandList->setGraphicsPushConstants(0, pushConstants);
        RenderViewport viewport;
        viewport.width = float(Size);
        viewport.height = float(Size);
        commandList->setViewports(&viewport, 1);
        const RenderRect scissor = {0, 0, int32_t(Size), int32_t(Size)};
        commandList->setScissors(&scissor, 1);
        // No vertex buffer is bound, so the vertex module has to produce the three positions by
        // itself.
        commandList->drawInstanced(3, 1, 0, 0);
        const RenderTextureBarrier toCopy = {target.get(), RenderTextureLayout::COPY_SOURCE};
        commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        // A row width of Size texels leaves no padding between rows, which is why a single memcpy
        // below can fetch the whole image.
        commandList->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, Size, Size, 1, Size),
                                       RenderTextureCopyLocation::Subresource(target.get()));
        const RenderBufferBarrier toHost = {readback.get(), RenderBufferAccess::READ};
        commandList->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
        commandList->end();
        const RenderCommandList *lists[] = {commandList.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // Without this wait the map below could read texels the GPU has not written yet, and the
        // next draw would begin a command list still in use.
        queue->waitForCommandFence(fence.get());
        std::vector<uint32_t> texels(Size * Size);
        const void *data = readback->map();
        std::memcpy(texels.data(), data, texels.size() * 4);
        readback->unmap();
        return texels;
    }

    // Declared from owner to dependent: members are destroyed in reverse order, so the implicit
    // destructor would also release the device after its objects.
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> commandList;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderBuffer> readback;
};

// Parses and optimizes one module. The whole constant list is passed for either stage, as ids that
// a module does not declare are ignored. A failure is recorded without stopping, since the
// function has to return a value.
std::vector<uint8_t> specialize(const std::vector<uint8_t> &module, const std::vector<SpecConstant> &constants) {
    Shader shader;
    EXPECT_TRUE(shader.parse(module.data(), module.size()));
    std::vector<uint8_t> output;
    EXPECT_TRUE(Optimizer::run(shader, constants.data(), uint32_t(constants.size()), output, OptionOptimize));
    return output;
}

TEST_F(OstrelGpuTest, SpecializedModulesDrawWhatTheDriverSpecializationDraws) {
    const std::vector<uint8_t> vertexModule = test::readShader("fullscreen.vert");
    for (const test::ModuleRow &row : test::moduleTable()) {
        SCOPED_TRACE(row.label());
        // Vertex rows draw with the loop module, whose colour varies across the target.
        const bool vertexRow = std::string(row.shader).ends_with(".vert");
        const std::vector<uint8_t> pixelModule = test::readShader(vertexRow ? "loop.frag" : row.shader);
        const std::vector<SpecConstant> constants = row.constants();
        std::vector<RenderSpecConstant> specConstants;
        // Only the first word of each value is passed on, so the table's constants have to be
        // 32-bit ones.
        for (const SpecConstant &c : constants) specConstants.push_back({c.specId, c.values[0]});

        std::unique_ptr<RenderPipeline> byDriver = createPipeline(vertexModule, pixelModule, specConstants);
        // The empty list matters: with no constants given here, the values can reach the image
        // only through the specialized modules.
        std::unique_ptr<RenderPipeline> byUs = createPipeline(specialize(vertexModule, constants), specialize(pixelModule, constants), {});
        ASSERT_NE(byDriver, nullptr);
        ASSERT_NE(byUs, nullptr);
        // draw returns its own copy of the texels, so the second call may overwrite the readback
        // buffer without changing the expected image.
        const std::vector<uint32_t> expected = draw(byDriver.get());
        const std::vector<uint32_t> actual = draw(byUs.get());
        // Compared exactly, with no tolerance: one differing bit in one of the 256 texels fails
        // the row.
        EXPECT_EQ(actual, expected);
        // The image depends on the values at all: not only the clear colour.
        EXPECT_NE(std::count(expected.begin(), expected.end(), 0xFF808080u), ptrdiff_t(expected.size()));
    }
}

} // namespace
} // namespace Ostrel
