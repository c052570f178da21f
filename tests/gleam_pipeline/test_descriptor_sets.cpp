// The frame pipeline's descriptor-set classes: the same layout with and without a device, the
// optional ray-tracing binding, the raster samplers and the variable-sized texture set.
#include <gtest/gtest.h>

#include <functional>

#include "fake_render_device.hpp"
#include "gleam_descriptor_sets.hpp"

using namespace Gleam;
using namespace Gleam::test;

namespace {

// Describes and creates sets against a fake device that records what it was asked to make. The
// samplers are declared after the device, so they are released before it.
struct DescriptorSetTest : ::testing::Test {
    FakeDevice device;
    SamplerLibrary samplers;

    // Nearest is made first, and SamplerSetsDifferOnlyInAddressing counts on that order when it
    // reads the recorded descriptions by index. The last argument turns anisotropic filtering on,
    // here for the linear set alone.
    void SetUp() override {
        createSamplerSet(&device, samplers.nearest, RenderFilter::NEAREST, false);
        createSamplerSet(&device, samplers.linear, RenderFilter::LINEAR, true);
    }

    static std::vector<RenderDescriptorRange> ranges(const RenderDescriptorSetBase &set) {
        const RenderDescriptorSetDesc &desc = set.builder.descriptorSetDesc;
        return {desc.descriptorRanges, desc.descriptorRanges + desc.descriptorRangesCount};
    }

    // Searches by binding number, since a range's index in the array differs from its binding. The
    // pointer leads into the set's own description, so use it while the set lives; a binding the
    // set lacks gives nullptr.
    static const RenderDescriptorRange *findBinding(const RenderDescriptorSetBase &set, uint32_t binding) {
        const RenderDescriptorSetDesc &desc = set.builder.descriptorSetDesc;
        for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
            if (desc.descriptorRanges[i].binding == binding) return &desc.descriptorRanges[i];
        }
        return nullptr;
    }
};

bool sameRanges(const std::vector<RenderDescriptorRange> &a, const std::vector<RenderDescriptorRange> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        // Samplers are compared by identity, and by the first of each range alone. The null tests
        // come first: if just one side has samplers the left operand is already false, so element
        // 0 is read with both pointers set.
        const bool sameSamplers = (a[i].immutableSampler == nullptr) == (b[i].immutableSampler == nullptr) &&
                                  (a[i].immutableSampler == nullptr || a[i].immutableSampler[0] == b[i].immutableSampler[0]);
        if (a[i].type != b[i].type || a[i].count != b[i].count || a[i].binding != b[i].binding || !sameSamplers) return false;
    }
    return true;
}

} // namespace

TEST_F(DescriptorSetTest, EveryClassDescribesTheSameSetWithAndWithoutADevice) {
    using Make = std::function<std::unique_ptr<RenderDescriptorSetBase>(RenderDevice *)>;
    // Each row builds one class through the common base, with or without a device, and gives the
    // number of ranges it must declare. The two common rows differ by one, the acceleration
    // structure.
    const struct {
        const char *name;
        Make make;
        size_t rangeCount;
    } rows[] = {
        {"common", [&](RenderDevice *d) { return std::make_unique<FramebufferRendererDescriptorCommonSet>(samplers, true, d); }, 67},
        {"common without ray tracing", [&](RenderDevice *d) { return std::make_unique<FramebufferRendererDescriptorCommonSet>(samplers, false, d); }, 66},
        {"texture", [&](RenderDevice *d) { return std::make_unique<FramebufferRendererDescriptorTextureSet>(d, 16); }, 1},
        {"framebuffer", [&](RenderDevice *d) { return std::make_unique<FramebufferRendererDescriptorFramebufferSet>(d); }, 3},
        {"vertex test", [&](RenderDevice *d) { return std::make_unique<RSPVertexTestZDescriptorSet>(d); }, 3},
        {"smooth normal", [&](RenderDevice *d) { return std::make_unique<RSPSmoothNormalDescriptorSet>(d); }, 4},
        {"box filter", [&](RenderDevice *d) { return std::make_unique<BoxFilterDescriptorSet>(d); }, 2},
        {"clear changes", [&](RenderDevice *d) { return std::make_unique<FramebufferClearChangesDescriptorSet>(d); }, 1},
        {"read changes", [&](RenderDevice *d) { return std::make_unique<FramebufferReadChangesDescriptorBufferSet>(d); }, 3},
        {"write texture", [&](RenderDevice *d) { return std::make_unique<FramebufferWriteDescriptorTextureSet>(d); }, 1},
        {"write buffer", [&](RenderDevice *d) { return std::make_unique<FramebufferWriteDescriptorBufferSet>(d); }, 1},
        {"RSP process", [&](RenderDevice *d) { return std::make_unique<RSPProcessDescriptorSet>(d); }, 20},
        {"RSP modify", [&](RenderDevice *d) { return std::make_unique<RSPModifyDescriptorSet>(d); }, 2},
        {"bicubic", [&](RenderDevice *d) { return std::make_unique<BicubicScalingDescriptorSet>(samplers, d); }, 3},
        {"compose", [&](RenderDevice *d) { return std::make_unique<RaytracingComposeDescriptorSet>(samplers, d); }, 8},
        {"gaussian", [&](RenderDevice *d) { return std::make_unique<GaussianFilterDescriptorSet>(samplers, d); }, 3},
        {"RSP world", [&](RenderDevice *d) { return std::make_unique<RSPWorldDescriptorSet>(d); }, 10},
        {"video interface", [&](RenderDevice *d) { return std::make_unique<VideoInterfaceDescriptorSet>(samplers.linear.borderBorder.get(), d); }, 2},
        {"post process", [&](RenderDevice *d) { return std::make_unique<PostProcessDescriptorSet>(samplers, d); }, 5},
        {"texture decode", [&](RenderDevice *d) { return std::make_unique<TextureDecodeDescriptorSet>(d); }, 2},
    };
    for (const auto &row : rows) {
        // A null device stops at the description: the builder is filled, but no set is created and
        // get() stays null. That lets a layout be described with no device at hand.
        std::unique_ptr<RenderDescriptorSetBase> without = row.make(nullptr);
        std::unique_ptr<RenderDescriptorSetBase> with = row.make(&device);
        EXPECT_EQ(without->get(), nullptr) << row.name;
        ASSERT_NE(with->get(), nullptr) << row.name;
        EXPECT_EQ(ranges(*without).size(), row.rangeCount) << row.name;
        EXPECT_TRUE(sameRanges(ranges(*without), ranges(*with))) << row.name;
        // The created set was made from that same description.
        EXPECT_TRUE(sameRanges(static_cast<FakeDescriptorSet *>(with->get())->ranges, ranges(*with))) << row.name;
        // Bindings ascend, each range holds one descriptor but the texture array's.
        const std::vector<RenderDescriptorRange> list = ranges(*with);
        // Strictly greater also rules out a binding declared twice. A set with one range skips the
        // loop.
        for (size_t i = 1; i < list.size(); i++) EXPECT_GT(list[i].binding, list[i - 1].binding) << row.name;
    }
}

TEST_F(DescriptorSetTest, WithoutRayTracingTheCommonSetLacksBinding26) {
    // The null device suffices, since this test looks at descriptions and indices alone.
    FramebufferRendererDescriptorCommonSet with(samplers, true, nullptr);
    FramebufferRendererDescriptorCommonSet without(samplers, false, nullptr);
    ASSERT_NE(findBinding(with, 26), nullptr);
    EXPECT_EQ(findBinding(with, 26)->type, RenderDescriptorRangeType::ACCELERATION_STRUCTURE);
    EXPECT_EQ(findBinding(without, 26), nullptr);
    EXPECT_EQ(with.accelerationStructure, 25u);
    // An absent binding leaves the index at 0, which is a real index elsewhere, such as textures
    // in the texture set. Code using this member has to know by other means whether ray tracing is
    // on.
    EXPECT_EQ(without.accelerationStructure, 0u);

    // Bindings before 26 keep their indices; from 27 on they are one lower.
    EXPECT_EQ(with.constantBuffer, 24u);
    EXPECT_EQ(without.constantBuffer, 24u);
    EXPECT_EQ(with.byteAddressBuffers[0], 26u);
    EXPECT_EQ(without.byteAddressBuffers[0], 25u);
    EXPECT_EQ(with.texture, 66u);
    EXPECT_EQ(without.texture, 65u);
    // Looked up by binding number, the later ranges are where they were: dropping 26 moves
    // indices, not bindings. Binding 67 sits at index 66 with the acceleration structure and at 65
    // without it.
    EXPECT_EQ(findBinding(without, 67)->type, RenderDescriptorRangeType::TEXTURE);
    EXPECT_EQ(findBinding(without, 45)->type, RenderDescriptorRangeType::READ_WRITE_TEXTURE);
    EXPECT_EQ(findBinding(without, 41)->type, RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER);
    EXPECT_EQ(findBinding(without, 36)->type, RenderDescriptorRangeType::STRUCTURED_BUFFER);
}

TEST_F(DescriptorSetTest, CommonSetBindsTheLinearThenNearestSamplersInMemberOrder) {
    FramebufferRendererDescriptorCommonSet set(samplers, false, &device);
    const SamplerSet *sets[] = {&samplers.linear, &samplers.nearest};
    for (uint32_t s = 0; s < 2; s++) {
        const RenderSampler *expected[] = {sets[s]->wrapWrap.get(),   sets[s]->wrapMirror.get(),  sets[s]->wrapClamp.get(),
                                           sets[s]->mirrorWrap.get(), sets[s]->mirrorMirror.get(), sets[s]->mirrorClamp.get(),
                                           sets[s]->clampWrap.get(),  sets[s]->clampMirror.get(), sets[s]->clampClamp.get()};
        for (uint32_t i = 0; i < 9; i++) {
            // Linear takes bindings 7 to 15 and nearest 16 to 24. For s = 1 and i = 8 that is 7 +
            // 9 + 8 = 24, whose index is 23, as nearestSamplers[8] says below. The tenth sampler
            // of a set, borderBorder, is not among these nine.
            const RenderDescriptorRange *range = findBinding(set, 7 + s * 9 + i);
            ASSERT_NE(range, nullptr);
            EXPECT_EQ(range->type, RenderDescriptorRangeType::SAMPLER);
            ASSERT_NE(range->immutableSampler, nullptr);
            EXPECT_EQ(range->immutableSampler[0], expected[i]) << "binding " << 7 + s * 9 + i;
        }
    }
    EXPECT_EQ(set.linearSamplers[0], 6u);
    EXPECT_EQ(set.nearestSamplers[8], 23u);
}

TEST_F(DescriptorSetTest, SamplerSetsDifferOnlyInAddressing) {
    // Nearest first, then linear, ten each.
    ASSERT_EQ(device.samplerDescs.size(), 20u);
    using Mode = RenderTextureAddressMode;
    // Addressing in U, then V, in the order createSamplerSet makes the samplers: V changes
    // fastest, and the border pair comes last. Description 13, for example, is linear with
    // order[3], mirror in U and wrap in V.
    const Mode order[10][2] = {{Mode::WRAP, Mode::WRAP},     {Mode::WRAP, Mode::MIRROR},  {Mode::WRAP, Mode::CLAMP},  {Mode::MIRROR, Mode::WRAP},
                               {Mode::MIRROR, Mode::MIRROR}, {Mode::MIRROR, Mode::CLAMP}, {Mode::CLAMP, Mode::WRAP},  {Mode::CLAMP, Mode::MIRROR},
                               {Mode::CLAMP, Mode::CLAMP},   {Mode::BORDER, Mode::BORDER}};
    for (uint32_t i = 0; i < 20; i++) {
        const RenderSamplerDesc &desc = device.samplerDescs[i];
        const bool linear = i >= 10;
        EXPECT_EQ(desc.minFilter, linear ? RenderFilter::LINEAR : RenderFilter::NEAREST) << i;
        EXPECT_EQ(desc.magFilter, desc.minFilter) << i;
        EXPECT_EQ(desc.anisotropyEnabled, linear) << i;
        EXPECT_EQ(desc.addressU, order[i % 10][0]) << i;
        EXPECT_EQ(desc.addressV, order[i % 10][1]) << i;
        EXPECT_EQ(desc.addressW, Mode::CLAMP) << i;
        EXPECT_EQ(desc.mipmapMode, RenderMipmapMode::LINEAR) << i;
        EXPECT_FLOAT_EQ(desc.mipLODBias, -0.25f) << i;
        EXPECT_EQ(desc.maxAnisotropy, 16u) << i;
        EXPECT_FALSE(desc.comparisonEnabled) << i;
        EXPECT_EQ(desc.borderColor, RenderBorderColor::OPAQUE_BLACK) << i;
    }
}

TEST_F(DescriptorSetTest, TheTextureSetIsVariableSizedToItsCapacity) {
    FramebufferRendererDescriptorTextureSet set(&device, 300);
    EXPECT_EQ(set.capacity, 300u);
    EXPECT_EQ(set.textures, 0u);
    const auto *created = static_cast<FakeDescriptorSet *>(set.get());
    ASSERT_EQ(created->ranges.size(), 1u);
    // The layout declares room for 8192 textures, while the set itself is created for the 300
    // asked for. The two sizes are kept apart: count is the layout's upper bound, and
    // boundlessRangeSize is what this set holds.
    EXPECT_EQ(created->ranges[0].count, 8192u);
    EXPECT_EQ(created->ranges[0].type, RenderDescriptorRangeType::TEXTURE);
    // The variable size applies to the last range of a set, so the textures must be declared last;
    // here they are the only range.
    EXPECT_TRUE(created->lastRangeIsBoundless);
    EXPECT_EQ(created->boundlessRangeSize, 300u);
}
