// The shader library on the Vulkan driver with the validation layer, which checks every
// program's bindings, descriptor kinds and push-constant sizes against the layouts built for it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gleam_descriptor_sets.hpp"
#include "gleam_shader_library.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

// The parameter goes to ShaderLibrary as its first constructor argument. GetParam() has a value
// only in the TEST_P tests; the TEST_F tests on this fixture have none and pass a literal false
// instead.
struct ShaderLibraryGpuTest : ::testing::TestWithParam<bool> {
    void SetUp() override {
        // Comes before the interface is created, because Vulkan takes its layers when the instance
        // is made and not later.
        test::enableValidation();
        renderInterface = CreateVulkanInterface();
        // A fatal failure in SetUp keeps the test body from running, so the tests use
        // renderInterface and device without checking them again.
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
    }

    static RenderMultisampling samples(uint32_t count) {
        // No programmable sample locations here: the count alone.
        RenderMultisampling multisampling;
        multisampling.sampleCount = count;
        return multisampling;
    }

    std::unique_ptr<RenderInterface> renderInterface;
    // Declared after the interface, so it is destroyed first. A library made in a test body is
    // gone before both of them.
    std::unique_ptr<RenderDevice> device;
};

// Builds one Pass from a member prefix: PASS(idle) becomes {"idle", library.idlePipeline.get(),
// library.idleLayout.get()}. It needs a variable called library in scope.
#define PASS(name) {#name, library.name##Pipeline.get(), library.name##Layout.get()}

// The pointers are borrowed from the library. After another setup they may name replaced objects,
// so the tests compare them and never follow them.
struct Pass {
    const char *name;
    const RenderPipeline *pipeline;
    const RenderPipelineLayout *layout;
};

// Passes expected whatever the sample count. A pass added to the library is checked only once it
// is listed in one of these three functions.
std::vector<Pass> commonPasses(const ShaderLibrary &library) {
    return {PASS(bicubicScaling), PASS(boxFilter),          PASS(compose),          PASS(idle),           PASS(fbChangesClear),
            PASS(fbReadAnyChanges), PASS(fbReadAnyFull),    PASS(fbReinterpret),    PASS(fbWriteColor),   PASS(fbWriteDepth),
            PASS(fbWriteDepthMS), PASS(gaussianFilterRGB3x3), PASS(histogramAverage), PASS(histogramClear), PASS(histogramSet),
            PASS(luminanceHistogram), PASS(rspModify),      PASS(rspProcess),       PASS(rspSmoothNormal), PASS(rspWorld),
            PASS(textureCopy),    PASS(textureDecode),      PASS(videoInterfaceNearest), PASS(videoInterfaceLinear), PASS(videoInterfacePixel)};
}

// Passes expected at one sample as well as at four. The pipelines are made again when the
// multisampling setup is repeated.
std::vector<Pass> multisamplingPasses(const ShaderLibrary &library) {
    return {PASS(fbChangesDrawColor), PASS(fbChangesDrawDepth), PASS(rtCopyDepthToColor), PASS(rtCopyColorToDepth),
            PASS(postProcess),        PASS(rspVertexTestZ),     PASS(rspVertexTestZMS)};
}

// Passes that stay null when a library has only been set up for one sample, and that survive a
// later one-sample setup once they exist.
std::vector<Pass> multisampledOnlyPasses(const ShaderLibrary &library) {
    return {PASS(rtCopyDepthToColorMS), PASS(rtCopyColorToDepthMS), PASS(textureResolve)};
}

#undef PASS

// Uses EXPECT rather than ASSERT, so one run names every missing pass instead of stopping at the
// first.
void expectAll(const std::vector<Pass> &passes) {
    for (const Pass &pass : passes) {
        EXPECT_NE(pass.pipeline, nullptr) << pass.name;
        EXPECT_NE(pass.layout, nullptr) << pass.name;
    }
}

} // namespace

TEST_P(ShaderLibraryGpuTest, OneSampleGivesEveryPassButTheMultisampledOnes) {
    ShaderLibrary library(GetParam(), false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    library.setupMultisamplingShaders(renderInterface.get(), device.get(), samples(1));
    expectAll(commonPasses(library));
    expectAll(multisamplingPasses(library));
    for (const Pass &pass : multisampledOnlyPasses(library)) {
        EXPECT_EQ(pass.pipeline, nullptr) << pass.name;
        EXPECT_EQ(pass.layout, nullptr) << pass.name;
    }
    EXPECT_NE(library.samplerLibrary.linear.borderBorder, nullptr);
    EXPECT_NE(library.samplerLibrary.nearest.wrapWrap, nullptr);
}

TEST_P(ShaderLibraryGpuTest, FourSamplesThenOneKeepsTheFourSampleObjects) {
    // A mask test: the bit for four samples must be set among the counts the device supports for
    // this format, or the test ends here.
    ASSERT_TRUE(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & RenderSampleCount::COUNT_4);
    ShaderLibrary library(GetParam(), false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    library.setupMultisamplingShaders(renderInterface.get(), device.get(), samples(4));
    expectAll(commonPasses(library));
    expectAll(multisamplingPasses(library));
    // Taken before the second setup, so the addresses can be compared with those read after it.
    const std::vector<Pass> fourSample = multisampledOnlyPasses(library);
    expectAll(fourSample);

    const RenderPipeline *drawColorBefore = library.fbChangesDrawColorPipeline.get();
    library.setupMultisamplingShaders(renderInterface.get(), device.get(), samples(1));
    expectAll(multisamplingPasses(library));
    EXPECT_NE(library.fbChangesDrawColorPipeline.get(), drawColorBefore) << "the passes for any count are made again";
    const std::vector<Pass> after = multisampledOnlyPasses(library);
    // The two lists pair up by index because the same function builds both in the same order.
    for (size_t i = 0; i < after.size(); i++) {
        EXPECT_EQ(after[i].pipeline, fourSample[i].pipeline) << after[i].name;
        EXPECT_EQ(after[i].layout, fourSample[i].layout) << after[i].name;
    }
}

// Made in the background while three threads read every pass, as the renderer's threads do at
// start-up: each pass exists when read, with the creations spread over several threads.
TEST_F(ShaderLibraryGpuTest, BackgroundSetupReadBySeveralThreads) {
    ShaderLibrary library(false, false, 3);
    library.setupInBackground(renderInterface.get(), device.get(), samples(4));
    std::vector<std::thread> readers;
    // The readers start as soon as setupInBackground returns, with no wait between, so reading a
    // pass has to hold until that pass exists. They also begin with the multisampled passes, which
    // shows that the order of reading is free.
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&library] {
            expectAll(multisampledOnlyPasses(library));
            expectAll(multisamplingPasses(library));
            expectAll(commonPasses(library));
        });
    }
    // The threads hold the library by reference, so they are joined before it can go out of scope.
    for (std::thread &reader : readers) reader.join();
    library.waitForBackgroundSetup();
}

INSTANTIATE_TEST_SUITE_P(HDR, ShaderLibraryGpuTest, ::testing::Bool(), [](const auto &info) { return info.param ? "HDR" : "SDR"; });

// The raster texture set is created with its capacity as the variable count: its last slot takes
// a texture, and the framebuffer renderer's sets are accepted by the device with and without
// ray tracing's binding.
TEST_F(ShaderLibraryGpuTest, DescriptorSetsOfTheFramebufferRendererOnTheDevice) {
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface.get(), device.get());
    // Capacity 1 makes the last slot the first one as well; 300 makes it textures + 299. A set
    // created with a smaller variable count than its capacity would have no such slot to write.
    for (const uint32_t capacity : {1u, 5u, 300u}) {
        FramebufferRendererDescriptorTextureSet set(device.get(), capacity);
        ASSERT_NE(set.get(), nullptr);
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = 4;
        desc.height = 4;
        desc.format = RenderFormat::R8G8B8A8_UNORM;
        std::unique_ptr<RenderTexture> texture = device->createTexture(desc);
        set.get()->setTexture(set.textures + capacity - 1, texture.get(), RenderTextureLayout::SHADER_READ);
    }
    // The second argument follows the device, so one run covers the set either with or without the
    // ray tracing binding, depending on the hardware.
    FramebufferRendererDescriptorCommonSet common(library.samplerLibrary, device->getCapabilities().raytracing, device.get());
    EXPECT_NE(common.get(), nullptr);
    FramebufferRendererDescriptorFramebufferSet framebuffer(device.get());
    EXPECT_NE(framebuffer.get(), nullptr);
    RSPVertexTestZDescriptorSet vertexTest(device.get());
    EXPECT_NE(vertexTest.get(), nullptr);
}
