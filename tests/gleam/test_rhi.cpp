// Pixel formats and the layout builders of the render hardware interface.
#include <gtest/gtest.h>

#include <dxgiformat.h>

#include <map>

#include "gleam_rhi_builders.hpp"

using namespace Gleam;

// Every format with its DXGI number from the system's DirectX headers and its size in bytes
// (per 4x4 block for BC formats).
struct FormatRow {
    RenderFormat format;
    // FromDxgiNumbers uses this as a map key, so it must be unique: a second row with the same
    // number would replace the first one there.
    uint32_t dxgi;
    uint32_t size;
};

// Pastes one name into both enums, so a row cannot pair a format with the DXGI number of another,
// and a name missing from either enum stops the build. ROW(D16_UNORM, 2) becomes
// {RenderFormat::D16_UNORM, DXGI_FORMAT_D16_UNORM, 2}.
#define ROW(name, size) {RenderFormat::name, DXGI_FORMAT_##name, size}
// The order of the rows is part of the test: row i must hold the format whose enum value is i + 1.
// A new format goes where its number puts it, and the count of 73 in the test changes with it.
static const FormatRow FormatRows[] = {
    ROW(R32G32B32A32_TYPELESS, 16), ROW(R32G32B32A32_FLOAT, 16), ROW(R32G32B32A32_UINT, 16), ROW(R32G32B32A32_SINT, 16),
    ROW(R32G32B32_TYPELESS, 12),    ROW(R32G32B32_FLOAT, 12),    ROW(R32G32B32_UINT, 12),    ROW(R32G32B32_SINT, 12),
    ROW(R16G16B16A16_TYPELESS, 8),  ROW(R16G16B16A16_FLOAT, 8),  ROW(R16G16B16A16_UNORM, 8), ROW(R16G16B16A16_UINT, 8),
    ROW(R16G16B16A16_SNORM, 8),     ROW(R16G16B16A16_SINT, 8),   ROW(R32G32_TYPELESS, 8),    ROW(R32G32_FLOAT, 8),
    ROW(R32G32_UINT, 8),            ROW(R32G32_SINT, 8),         ROW(R8G8B8A8_TYPELESS, 4),  ROW(R8G8B8A8_UNORM, 4),
    ROW(R8G8B8A8_UINT, 4),          ROW(R8G8B8A8_SNORM, 4),      ROW(R8G8B8A8_SINT, 4),      ROW(B8G8R8A8_UNORM, 4),
    ROW(R16G16_TYPELESS, 4),        ROW(R16G16_FLOAT, 4),        ROW(R16G16_UNORM, 4),       ROW(R16G16_UINT, 4),
    ROW(R16G16_SNORM, 4),           ROW(R16G16_SINT, 4),         ROW(R32_TYPELESS, 4),       ROW(D32_FLOAT, 4),
    ROW(R32_FLOAT, 4),              ROW(R32_UINT, 4),            ROW(R32_SINT, 4),           ROW(R8G8_TYPELESS, 2),
    ROW(R8G8_UNORM, 2),             ROW(R8G8_UINT, 2),           ROW(R8G8_SNORM, 2),         ROW(R8G8_SINT, 2),
    ROW(R16_TYPELESS, 2),           ROW(R16_FLOAT, 2),           ROW(D16_UNORM, 2),          ROW(R16_UNORM, 2),
    ROW(R16_UINT, 2),               ROW(R16_SNORM, 2),           ROW(R16_SINT, 2),           ROW(R8_TYPELESS, 1),
    ROW(R8_UNORM, 1),               ROW(R8_UINT, 1),             ROW(R8_SNORM, 1),           ROW(R8_SINT, 1),
    ROW(BC1_TYPELESS, 8),           ROW(BC1_UNORM, 8),           ROW(BC1_UNORM_SRGB, 8),     ROW(BC2_TYPELESS, 16),
    ROW(BC2_UNORM, 16),             ROW(BC2_UNORM_SRGB, 16),     ROW(BC3_TYPELESS, 16),      ROW(BC3_UNORM, 16),
    ROW(BC3_UNORM_SRGB, 16),        ROW(BC4_TYPELESS, 8),        ROW(BC4_UNORM, 8),          ROW(BC4_SNORM, 8),
    ROW(BC5_TYPELESS, 1),           ROW(BC5_UNORM, 16),          ROW(BC5_SNORM, 16),         ROW(BC6H_TYPELESS, 1),
    ROW(BC6H_UF16, 16),             ROW(BC6H_SF16, 16),          ROW(BC7_TYPELESS, 1),       ROW(BC7_UNORM, 16),
    ROW(BC7_UNORM_SRGB, 16),
};
#undef ROW

TEST(RenderFormat, SizesOfEveryFormat) {
    // A lost or doubled row shifts the rows after it by one, so a wrong count ends the test here
    // rather than as a run of misleading failures in the loop.
    ASSERT_EQ(std::size(FormatRows), 73u);
    for (uint32_t i = 0; i < std::size(FormatRows); i++) {
        EXPECT_EQ(static_cast<uint32_t>(FormatRows[i].format), i + 1) << "formats are numbered 1 to 73 in this order";
        EXPECT_EQ(RenderFormatSize(FormatRows[i].format), FormatRows[i].size) << "format " << i + 1;
    }
    // Numbers outside the table must give 1, not 0: UNKNOWN, then 74, the first number past the
    // last row, and the largest 32-bit value. A lookup by index therefore has to check its range
    // first.
    EXPECT_EQ(RenderFormatSize(RenderFormat::UNKNOWN), 1u);
    EXPECT_EQ(RenderFormatSize(static_cast<RenderFormat>(74)), 1u);
    EXPECT_EQ(RenderFormatSize(static_cast<RenderFormat>(0xFFFFFFFF)), 1u);
}

TEST(RenderFormat, FromDxgiNumbers) {
    std::map<uint32_t, RenderFormat> expected;
    for (const FormatRow &row : FormatRows) expected[row.dxgi] = row.format;
    // Every DXGI number, including the ones the enum leaves out and some beyond the last one.
    for (uint32_t dxgi = 0; dxgi <= DXGI_FORMAT_V408 + 8; dxgi++) {
        // A number without a row must come back as UNKNOWN, so a mapping added to toRenderFormat
        // without a row in the table fails here.
        const auto it = expected.find(dxgi);
        EXPECT_EQ(toRenderFormat(dxgi), it == expected.end() ? RenderFormat::UNKNOWN : it->second) << "DXGI format " << dxgi;
    }
    // These four name their formats directly and do not depend on the table. An sRGB format
    // without an enum entry must not fall back to its plain UNORM relative, and a combined
    // depth-stencil format must not become a depth format.
    EXPECT_EQ(toRenderFormat(DXGI_FORMAT_B8G8R8A8_UNORM), RenderFormat::B8G8R8A8_UNORM);
    EXPECT_EQ(toRenderFormat(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB), RenderFormat::UNKNOWN);
    EXPECT_EQ(toRenderFormat(DXGI_FORMAT_D24_UNORM_S8_UINT), RenderFormat::UNKNOWN);
    EXPECT_EQ(toRenderFormat(0xFFFFFFFF), RenderFormat::UNKNOWN);
}

namespace {

// Carries no state: the tests tell samplers apart by address, so they need one object for each
// sampler they want to distinguish.
struct TestSampler : RenderSampler {};
// Keeps the description it was created from, so that a test can read back what the builder handed
// to the device. The setters ignore their arguments because the tests look at the layout, not at
// bound resources.
struct TestDescriptorSet : RenderDescriptorSet {
    // The ranges are reached through a pointer in the description, so the builder that holds them
    // has to be alive while a test reads this.
    RenderDescriptorSetDesc desc;
    explicit TestDescriptorSet(const RenderDescriptorSetDesc &desc) : desc(desc) {}
    void setBuffer(uint32_t, const RenderBuffer *, uint64_t, const RenderBufferStructuredView *, const RenderBufferFormattedView *) override {}
    void setTexture(uint32_t, const RenderTexture *, RenderTextureLayout, const RenderTextureView *) override {}
    void setSampler(uint32_t, const RenderSampler *) override {}
    void setAccelerationStructure(uint32_t, const RenderAccelerationStructure *) override {}
};
struct TestPipelineLayout : RenderPipelineLayout {};

// A device that records the layout descriptions it is given, reading every pointer in them as a
// back-end would.
struct TestDevice : RenderDevice {
    // One entry for each range with immutable samplers, in the order of sets and ranges. The
    // sampler pointers are copied during the call, so they can be compared later.
    std::vector<std::vector<const RenderSampler *>> layoutSamplers;
    // One count per descriptor set. This list and layoutSamplers grow with every
    // createPipelineLayout call, while the push constants are replaced, so a test that compares
    // whole lists should create one layout per device.
    std::vector<uint32_t> layoutRangeCounts;
    std::vector<RenderPushConstantRange> layoutPushConstants;
    // Held as members because getCapabilities and getDescription return references to them.
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) override {
        return std::make_unique<TestDescriptorSet>(desc);
    }
    // Follows the description from sets to ranges to samplers. A pointer still aimed at a
    // destroyed descriptor-set object would be read here, which is what the layout test relies on.
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) override {
        // With a null pointer and a count of 0 this is an empty range, and the list ends up empty.
        layoutPushConstants.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
        for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
            const RenderDescriptorSetDesc &set = desc.descriptorSetDescs[s];
            layoutRangeCounts.push_back(set.descriptorRangesCount);
            for (uint32_t r = 0; r < set.descriptorRangesCount; r++) {
                const RenderDescriptorRange &range = set.descriptorRanges[r];
                // immutableSampler points to an array of range.count sampler pointers and is null
                // for a range without baked-in samplers. The two pointers serve as begin and end
                // of the new inner vector.
                if (range.immutableSampler != nullptr) layoutSamplers.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            }
        }
        return std::make_unique<TestPipelineLayout>();
    }
    // Descriptor sets, pipeline layouts and samplers get real objects from this device. The other
    // creators return null, so code tested with it must not use their results.
    std::unique_ptr<RenderShader> createShader(const void *, uint64_t, const char *, RenderShaderFormat) override { return nullptr; }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &) override { return std::make_unique<TestSampler>(); }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &, const RenderPipeline *) override { return nullptr; }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType) override { return nullptr; }
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &) override { return nullptr; }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &) override { return nullptr; }
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc &) override { return nullptr; }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &) override { return nullptr; }
    std::unique_ptr<RenderCommandFence> createCommandFence() override { return nullptr; }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &) override { return nullptr; }
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &, const RenderBottomLevelASMesh *, uint32_t, bool, bool) override {}
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &, const RenderTopLevelASInstance *, uint32_t, bool, bool) override {}
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &, const RenderShaderBindingGroups &, const RenderPipeline *, RenderDescriptorSet **,
                                   uint32_t) override {}
    const RenderDeviceCapabilities &getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription &getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat) const override { return RenderSampleCount::COUNT_1; }
    bool beginCapture() override { return false; }
    bool endCapture() override { return false; }
};

// A descriptor-set class of the kind the renderer derives: a texture array, a buffer and a
// sampler baked into the layout.
struct TestSetWithSampler : RenderDescriptorSetBase {
    // The first descriptor index of each range, as the builder returned it. These are not the
    // binding numbers passed in.
    uint32_t textures, buffer, sampler;

    // The order matters: begin clears the builder, the add calls hand out indices in the order
    // they are made, end completes the description, and create passes it to the device.
    TestSetWithSampler(RenderDevice *device, const RenderSampler *immutable) {
        builder.begin();
        textures = builder.addTexture(1, 4);
        buffer = builder.addStructuredBuffer(2);
        // The builder has to keep its own copy of this pointer: the parameter is gone once the
        // constructor returns, yet the tests read the range's sampler array afterwards.
        sampler = builder.addImmutableSampler(3, immutable);
        builder.end();
        descriptorSet = builder.create(device);
    }
};

} // namespace

TEST(RenderDescriptorSetBuilder, RangesGetTheirFirstIndices) {
    TestDevice device;
    TestSampler sampler;
    TestSetWithSampler set(&device, &sampler);
    // A first index is the sum of the counts before it: the four textures take 0 to 3, the buffer
    // 4 and the sampler 5, which makes 6 descriptors.
    EXPECT_EQ(set.textures, 0u);
    EXPECT_EQ(set.buffer, 4u);
    EXPECT_EQ(set.sampler, 5u);
    EXPECT_EQ(set.builder.descriptorCount, 6u);

    // The cast holds because TestDevice creates no other kind of descriptor set.
    const RenderDescriptorSetDesc &desc = static_cast<TestDescriptorSet *>(set.get())->desc;
    ASSERT_EQ(desc.descriptorRangesCount, 3u);
    EXPECT_EQ(desc.descriptorRanges[0].type, RenderDescriptorRangeType::TEXTURE);
    EXPECT_EQ(desc.descriptorRanges[0].count, 4u);
    // Binding 2 starts at descriptor index 4, so the two numberings must not be mixed up.
    EXPECT_EQ(desc.descriptorRanges[1].binding, 2u);
    EXPECT_EQ(desc.descriptorRanges[2].type, RenderDescriptorRangeType::SAMPLER);
    EXPECT_EQ(desc.descriptorRanges[2].immutableSampler[0], &sampler);
    EXPECT_FALSE(desc.lastRangeIsBoundless);

    RenderDescriptorSetBuilder boundless;
    boundless.begin();
    EXPECT_EQ(boundless.addConstantBuffer(0), 0u);
    // The boundless range comes last and is added with a count of 0. Its first index still follows
    // the constant buffer, and its size is given to end instead.
    EXPECT_EQ(boundless.addTexture(1, 0), 1u);
    boundless.end(true, 8192);
    EXPECT_TRUE(boundless.descriptorSetDesc.lastRangeIsBoundless);
    EXPECT_EQ(boundless.descriptorSetDesc.boundlessRangeSize, 8192u);

    // begin starts over.
    boundless.begin();
    // Index 0 again shows that the descriptor count was reset; carried on from before, it would be
    // at least 1.
    EXPECT_EQ(boundless.addSampler(0), 0u);
    boundless.end();
    EXPECT_EQ(boundless.descriptorSetDesc.descriptorRangesCount, 1u);
}

TEST(RenderPipelineLayoutBuilder, CopiesSetsSoTheirSourcesMayGo) {
    TestDevice device;
    TestSampler samplerA, samplerB;

    RenderPipelineLayoutBuilder layout;
    layout.begin();
    layout.addPushConstant(0, 0, 16, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    {
        // Allocated on the heap and owned by this block, so both objects and the builders inside
        // them are destroyed before the layout is completed.
        auto first = std::make_unique<TestSetWithSampler>(&device, &samplerA);
        auto second = std::make_unique<TestSetWithSampler>(&device, &samplerB);
        EXPECT_EQ(layout.addDescriptorSet(*first), 0u);
        EXPECT_EQ(layout.addDescriptorSet(*second), 1u);
        // A set without ranges still takes a set index, 2 here, so the sets after it would keep
        // their numbers.
        RenderDescriptorSetBuilder empty;
        empty.begin();
        empty.end();
        EXPECT_EQ(layout.addDescriptorSet(empty), 2u);
    }
    // The descriptor-set objects are gone; the layout still has everything it needs.
    layout.end();
    ASSERT_NE(layout.create(&device), nullptr);

    ASSERT_EQ(device.layoutPushConstants.size(), 1u);
    EXPECT_EQ(device.layoutPushConstants[0].size, 16u);
    // The two stage flags arrive combined in one mask.
    EXPECT_EQ(device.layoutPushConstants[0].stageFlags, 0x5u);
    EXPECT_EQ(device.layoutRangeCounts, (std::vector<uint32_t>{3, 3, 0}));
    ASSERT_EQ(device.layoutSamplers.size(), 2u);
    // The sampler objects outlive the sets; what had to be copied is the array of pointers to
    // them.
    EXPECT_EQ(device.layoutSamplers[0], std::vector<const RenderSampler *>{&samplerA});
    EXPECT_EQ(device.layoutSamplers[1], std::vector<const RenderSampler *>{&samplerB});
    // The ranges of all sets lie one after another in a single vector: set 0 has entries 0 to 2,
    // so set 1 starts at 3. Adding ranges can move the vector's storage, so such pointers hold
    // only once the last set is in.
    EXPECT_EQ(layout.layoutDesc.descriptorSetDescs[1].descriptorRanges, layout.descriptorRanges.data() + 3);
    // An empty set gets null rather than a pointer to the end of the shared vector.
    EXPECT_EQ(layout.layoutDesc.descriptorSetDescs[2].descriptorRanges, nullptr);

    RenderPipelineLayoutBuilder noPushConstants;
    noPushConstants.begin();
    noPushConstants.end();
    // The same goes for a layout without push constants: the pointer is null, not the address of
    // empty storage.
    EXPECT_EQ(noPushConstants.layoutDesc.pushConstantRanges, nullptr);
    EXPECT_EQ(noPushConstants.layoutDesc.descriptorSetDescsCount, 0u);
}
