// The arithmetic of render targets, native targets, VI registers and the VI pass, and the render
// target manager's ownership rules; none of it needs a device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gleam_native_target_gpu.hpp"
#include "gleam_render_target_manager.hpp"
#include "gleam_vi_renderer.hpp"

using namespace Gleam;

namespace {

// Converting a NaN, an infinity or an out-of-range float to an integer is undefined in C++, so the
// size functions must bound a scale like these before they convert it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Registers of a 320 x 240 picture at scale 1.0 vertically and 0.5 horizontally.
VI picture320x240(uint32_t type = 2) {
    // H_START holds start 108 and end 748, a span of 640, and X_SCALE 0x200 is half of 0x400
    // (1.0), so the span covers 640 x 0.5 = 320 pixels. V_START spans 474 in the same layout. The
    // tests below change single registers of this picture.
    VI vi;
    vi.STATUS = type;
    vi.WIDTH = 320;
    vi.H_START = (108 << 16) | 748;
    vi.V_START = (37 << 16) | (37 + 474);
    vi.X_SCALE = 0x200;
    vi.Y_SCALE = 0x400;
    return vi;
}

} // namespace

TEST(RenderTargetSizes, ScaledSizeAndMisalignment) {
    struct Case {
        uint32_t width, height;
        float sx, sy;
        uint32_t scaledWidth, scaledHeight, misalignX;
    };
    // Sizes are rounded, then held within 1 and 16384: 10000 x 2.0 = 20000 gives 16384, and a zero
    // or negative scale gives 1. The misalignment depends on the vertical scale too: the same
    // width of 800 has 0 at a vertical scale of 2 and 1 at 3.
    const Case cases[] = {
        {320, 240, 2.0f, 2.0f, 640, 480, 0},
        {320, 240, 2.5f, 2.0f, 800, 480, 0},
        {320, 240, 2.5f, 3.0f, 800, 720, 1},
        {320, 240, 0.0f, 0.0f, 1, 1, 0},
        {10000, 240, 2.0f, 2.0f, 16384, 480, 0},
        {320, 240, 1.5f, 1.5f, 480, 360, 0},
        // Rounding is half away from zero: 0.5 x 5 = 2.5 gives 3.
        {5, 5, 0.5f, 0.5f, 3, 3, 0},
        // Scales that are not numbers or beyond every integer give defined sizes.
        {320, 240, NaN, NaN, 1, 1, 0},
        {320, 240, Inf, Inf, 16384, 16384, 0},
        {320, 240, -Inf, -2.0f, 1, 1, 0},
        {320, 240, 1e30f, 1e30f, 16384, 16384, 0},
    };
    for (const Case &c : cases) {
        // The start values are ones no case expects, so an output the function leaves unwritten
        // fails the comparison.
        uint32_t w = 0, h = 0, m = 99;
        RenderTarget::computeScaledSize(c.width, c.height, float2(c.sx, c.sy), w, h, m);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at (" << c.sx << ", " << c.sy << ")");
        EXPECT_EQ(w, c.scaledWidth);
        EXPECT_EQ(h, c.scaledHeight);
        EXPECT_EQ(m, c.misalignX);
    }
}

TEST(RenderTargetSizes, FixedResolutionScaleMakesTheWidthEven) {
    struct Case {
        uint32_t width;
        float sx, sy;
        float expectedX;
    };
    // The scale is recomputed from the even width: 321 x 1.5 = 481.5 becomes 482, hence 482 / 321,
    // while 320 x 1.5 = 480 is even already and keeps 1.5. The width stays between 2, the smallest
    // even one, and 16384, which gives the bounds for zero, NaN and 1e30.
    const Case cases[] = {
        {320, 1.5f, 1.5f, 1.5f},
        {321, 1.5f, 1.5f, 482.0f / 321.0f},
        {320, 0.0f, 1.5f, 2.0f / 320.0f},
        {320, NaN, 1.5f, 2.0f / 320.0f},
        {320, 1e30f, 1.5f, 16384.0f / 320.0f},
    };
    for (const Case &c : cases) {
        const float2 scale = RenderTarget::computeFixedResolutionScale(c.width, float2(c.sx, c.sy));
        EXPECT_FLOAT_EQ(scale.x, c.expectedX) << c.width << " at " << c.sx;
        // Only the horizontal scale is adjusted; the vertical one comes back as it was passed.
        EXPECT_FLOAT_EQ(scale.y, c.sy);
    }
}

TEST(NativeTargetSizes, NativeSizeAndBufferFormat) {
    // Bytes are width x height x 2^siz / 2: 76800 pixels take 153600 bytes at size 2, and half a
    // byte each, 38400, at size 0.
    EXPECT_EQ(NativeTarget::getNativeSize(320, 240, 2), 153600u);
    EXPECT_EQ(NativeTarget::getNativeSize(320, 240, 0), 38400u);
    EXPECT_EQ(NativeTarget::getNativeSize(320, 240, 3), 307200u);
    // 4-bit pixels share the byte format of 8-bit ones, so an element of the buffer is not one
    // pixel at size 0. A size past 3 gives UNKNOWN.
    EXPECT_EQ(NativeTarget::getBufferFormat(0), RenderFormat::R8_UINT);
    EXPECT_EQ(NativeTarget::getBufferFormat(1), RenderFormat::R8_UINT);
    EXPECT_EQ(NativeTarget::getBufferFormat(2), RenderFormat::R16_UINT);
    EXPECT_EQ(NativeTarget::getBufferFormat(3), RenderFormat::R32_UINT);
    EXPECT_EQ(NativeTarget::getBufferFormat(4), RenderFormat::UNKNOWN);
}

TEST(NativeTargetBuffers, ResetKeepsTheBufferUsedLastThisFrame) {
    NativeTarget target;
    target.readBuffers.resize(4);
    for (uint32_t i = 0; i < 4; i++) {
        // The sizes 100 to 103 serve as labels that show which slot ends up where; no real buffers
        // are needed.
        target.readBuffers[i].size = 100 + i;
    }
    // A busy frame used all four; this frame used two. Slot 1 holds this frame's newest image,
    // slot 3 an older one of the busy frame.
    target.readBufferCount = 2;
    // Both write values are left over from the busy frame, so the checks after the reset show that
    // it clears them and does not pick the kept buffer by them.
    target.writeBufferCount = 3;
    target.writeBufferIndex = 3;
    target.resetBufferHistory();
    // Slot 1, the last of the two in use, has moved to slot 0. Taking the last element of the
    // vector instead would have kept the older image, labelled 103.
    EXPECT_EQ(target.readBuffers[0].size, 101u);
    EXPECT_EQ(target.readBufferCount, 1u);
    EXPECT_EQ(target.writeBufferCount, 0u);
    EXPECT_EQ(target.writeBufferIndex, 0u);
    // With a single buffer used nothing moves.
    target.resetBufferHistory();
    EXPECT_EQ(target.readBuffers[0].size, 101u);
    EXPECT_EQ(target.readBufferCount, 1u);
}

TEST(NativeTargetBuffers, ReadBackWithoutAConversionCopiesNothing) {
    NativeTarget target;
    // 640 bytes are one row of 320 16-bit pixels. The 0xAB fill makes a stray write visible, even
    // one of zeros.
    std::vector<uint8_t> ram(640, 0xAB);
    target.copyToRAM(0, 1, 320, 2, ram.data());
    EXPECT_EQ(ram, std::vector<uint8_t>(640, 0xAB));
    EXPECT_EQ(target.writeBufferIndex, 0u);
}

TEST(VIRegisters, CasesOfTypeGammaAndCompatibility) {
    // Type 0 shows no picture and has pixel size 0, but the address is still ORIGIN, with no row
    // taken off.
    VI blank = picture320x240(0);
    blank.ORIGIN = 0x1000;
    EXPECT_FALSE(blank.visible());
    EXPECT_EQ(blank.fbSiz(), 0u);
    EXPECT_EQ(blank.fbAddress(), 0x1000u);

    VI interlaced = picture320x240(2);
    interlaced.STATUS |= 0x40;
    interlaced.ORIGIN = 0x2000;
    interlaced.V_CURRENT = 0;
    // A row of 320 16-bit pixels is 640 bytes. The low bit of V_CURRENT tells the fields apart:
    // one row is taken off ORIGIN at 0 and two at 1, so both fields lead to the start of the same
    // image.
    EXPECT_EQ(interlaced.fbAddress(), 0x2000u - 640);
    interlaced.V_CURRENT = 1;
    EXPECT_EQ(interlaced.fbAddress(), 0x2000u - 1280);

    VI gamma = picture320x240();
    EXPECT_EQ(gamma.gamma(), 1.0f);
    gamma.STATUS |= 0x8;
    // Status bit 0x8 turns on the correction, an exponent of 1 / 2.2. The comparison is exact, so
    // the function must return this very float.
    EXPECT_EQ(gamma.gamma(), 0.45454547f);

    // The rectangle starts at 0, 0 although the registers start at 108 and 37, and its height is
    // 480 although V_START spans only 474: it is not a plain copy of the register fields.
    const VI::Rect crop = gamma.cropRectangle();
    EXPECT_EQ(crop.x, 0);
    EXPECT_EQ(crop.y, 0);
    EXPECT_EQ(crop.width, 640);
    EXPECT_EQ(crop.height, 480);

    // Only the masked bits of the start and scale registers count.
    const VI base = picture320x240();
    // The member pointer lets one loop change any register, a single one in each case.
    struct Change {
        const char *name;
        uint32_t VI::*reg;
        uint32_t bits;
        bool compatible;
    };
    // ORIGIN may differ between compatible states, so a game that flips between framebuffers stays
    // compatible. WIDTH counts even at bit 12.
    const Change changes[] = {
        {"H_START above its fields", &VI::H_START, 0xFC000000, true},
        {"H_START end", &VI::H_START, 0x1, false},
        {"V_START between its fields", &VI::V_START, 0x0000FC00, true},
        {"V_START start", &VI::V_START, 0x10000, false},
        {"X_SCALE above its fields", &VI::X_SCALE, 0xF0000000, true},
        {"X_SCALE offset", &VI::X_SCALE, 0x10000, false},
        {"Y_SCALE between its fields", &VI::Y_SCALE, 0x0000F000, true},
        {"Y_SCALE scale", &VI::Y_SCALE, 0x1, false},
        {"WIDTH", &VI::WIDTH, 0x1000, false},
        {"ORIGIN", &VI::ORIGIN, 0x100, true},
    };
    for (const Change &change : changes) {
        VI other = base;
        // Flipping bits changes the register whatever it held, for example an H_START end of 748
        // to 749. So the states always differ under !=, which compares ignored bits and ORIGIN as
        // well, even where compatibleWith accepts them.
        other.*change.reg ^= change.bits;
        EXPECT_EQ(base.compatibleWith(other), change.compatible) << change.name;
        EXPECT_TRUE(base != other) << change.name;
    }
}

TEST(VIRegisters, DegenerateRegistersGiveNoRows) {
    // All-zero registers, as before the game starts.
    EXPECT_EQ(VI().fbSize().height, 0u);

    VI zeroWidth = picture320x240();
    zeroWidth.WIDTH = 0;
    EXPECT_EQ(zeroWidth.fbSize().width, 0u);
    // The vertical registers still describe a full picture here; the height is 0 because the width
    // is. A caller can therefore test the height alone to find that there is nothing to read.
    EXPECT_EQ(zeroWidth.fbSize().height, 0u);

    // Interlaced with a narrow horizontal span halves a width of 1 to 0.
    VI halvedToZero = picture320x240();
    halvedToZero.STATUS |= 0x40;
    halvedToZero.WIDTH = 1;
    halvedToZero.H_START = (108 << 16) | 108;
    EXPECT_EQ(halvedToZero.fbSize().width, 0u);
    EXPECT_EQ(halvedToZero.fbSize().height, 0u);
}

TEST(VIRendererGeometry, LetterboxedViewportScissorAndImageSize) {
    struct Case {
        const char *name;
        uint32_t windowWidth, windowHeight;
        float scale;
        uint32_t downsample;
        RenderViewport viewport;
        RenderRect scissor;
        float imageWidth, imageHeight;
    };
    // The picture is fitted at 4:3 and centred: a 1280 x 720 window gives 960 x 720 with bars of
    // (1280 - 960) / 2 = 160. A viewport lists x, y, width and height, but a scissor lists its
    // edges, so its right one is 160 + 960 = 1120. The image size is 320 x 240 times the scale
    // over the downsampling and does not depend on the window.
    const Case cases[] = {
        {"wider window", 1280, 720, 1.0f, 1, {160, 0, 960, 720}, {160, 0, 1120, 720}, 320, 240},
        {"taller window", 640, 960, 1.0f, 1, {0, 240, 640, 480}, {0, 240, 640, 720}, 320, 240},
        {"equal aspect", 800, 600, 1.0f, 1, {0, 0, 800, 600}, {0, 0, 800, 600}, 320, 240},
        {"scale 2, downsample 2", 1280, 720, 2.0f, 2, {160, 0, 960, 720}, {160, 0, 1120, 720}, 320, 240},
        {"scale 2", 1280, 720, 2.0f, 1, {160, 0, 960, 720}, {160, 0, 1120, 720}, 640, 480},
        {"downsample 0 counts as 1", 1280, 720, 1.0f, 0, {160, 0, 960, 720}, {160, 0, 1120, 720}, 320, 240},
        // Edges at .5 round away from zero: 1281 wide gives x 160.5.
        {"half-pixel edges", 1281, 720, 1.0f, 1, {160.5f, 0, 960, 720}, {161, 0, 1121, 720}, 320, 240},
    };
    const VI vi = picture320x240();
    for (const Case &c : cases) {
        RenderViewport viewport;
        RenderRect scissor;
        float2 imageSize;
        VIRenderer::getViewportAndScissor(c.windowWidth, c.windowHeight, vi, float2(c.scale, c.scale), c.downsample, viewport, scissor, imageSize);
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(viewport.x, c.viewport.x);
        EXPECT_FLOAT_EQ(viewport.y, c.viewport.y);
        EXPECT_FLOAT_EQ(viewport.width, c.viewport.width);
        EXPECT_FLOAT_EQ(viewport.height, c.viewport.height);
        EXPECT_EQ(viewport.minDepth, 0.0f);
        EXPECT_EQ(viewport.maxDepth, 1.0f);
        EXPECT_EQ(scissor.left, c.scissor.left);
        EXPECT_EQ(scissor.top, c.scissor.top);
        EXPECT_EQ(scissor.right, c.scissor.right);
        EXPECT_EQ(scissor.bottom, c.scissor.bottom);
        EXPECT_FLOAT_EQ(imageSize.x, c.imageWidth);
        EXPECT_FLOAT_EQ(imageSize.y, c.imageHeight);
    }
}

TEST(RenderTargetManagerRules, KeysOverridesAndDestruction) {
    // A key is empty when its width is 0 or its type is None; either is enough.
    EXPECT_TRUE(RenderTargetKey(0x100, 0, 2, Framebuffer::Type::Color).isEmpty());
    EXPECT_TRUE(RenderTargetKey(0x100, 320, 2, Framebuffer::Type::None).isEmpty());
    EXPECT_FALSE(RenderTargetKey(0x100, 320, 2, Framebuffer::Type::Depth).isEmpty());

    RenderTargetManager manager;
    RenderMultisampling fourSamples;
    fourSamples.sampleCount = 4;
    const RenderTargetKey colorKey(0x100000, 320, 2, Framebuffer::Type::Color);
    RenderTarget *first = manager.get(colorKey);
    manager.setMultisampling(fourSamples);
    manager.setUsesHDR(true);
    // The key is built anew with equal values: lookup goes by value, and a second get returns the
    // target made by the first.
    EXPECT_EQ(manager.get(RenderTargetKey(0x100000, 320, 2, Framebuffer::Type::Color)), first);
    EXPECT_EQ(first->address, 0x100000u);
    EXPECT_EQ(first->type, Framebuffer::Type::Color);
    EXPECT_TRUE(first->isEmpty());
    // Settings reach targets made afterwards only.
    EXPECT_EQ(first->multisampling.sampleCount, 1u);
    EXPECT_FALSE(first->usesHDR);
    // Only the type differs from the colour key, so colour and depth at one address are separate
    // targets. This one is made after the settings changed and takes them on.
    RenderTarget *depth = manager.get(RenderTargetKey(0x100000, 320, 2, Framebuffer::Type::Depth));
    EXPECT_NE(depth, first);
    EXPECT_EQ(depth->multisampling.sampleCount, 4u);
    EXPECT_TRUE(depth->usesHDR);

    RenderTarget substitute(0x200000, Framebuffer::Type::Color, RenderMultisampling(), false);
    manager.setOverride(colorKey, &substitute);
    // The override hands out the caller's own object, so that object must outlive the override.
    // Passing true skips the override and reaches the manager's own target, which is still there.
    EXPECT_EQ(manager.get(colorKey), &substitute);
    EXPECT_EQ(manager.get(colorKey, true), first);
    manager.destroyAll();
    EXPECT_TRUE(manager.targets.empty());
    // Overrides survive destroyAll, which empties only the manager's own targets; first and depth
    // must not be used from here on.
    EXPECT_EQ(manager.get(colorKey), &substitute);
    manager.removeOverride(colorKey);
    // Removing an override that is already gone does nothing.
    manager.removeOverride(colorKey);
    RenderTarget *remade = manager.get(colorKey);
    // The new target is not compared with first, since an allocator may reuse the address of a
    // destroyed object.
    EXPECT_NE(remade, &substitute);
    EXPECT_TRUE(remade->isEmpty());
}

// Only a target with a resolved texture resolves; a single-sample one keeps its mark, which no
// GPU work needs.
TEST(RenderTargetResolve, SingleSampleTargetKeepsItsMark) {
    RenderTarget target(0x100, Framebuffer::Type::Color, RenderMultisampling(), false);
    target.markForResolve();
    // Null arguments are fine only because a single-sample target returns before it uses either
    // one.
    target.resolveTarget(nullptr, nullptr);
    EXPECT_TRUE(target.markedForResolve);
    EXPECT_FALSE(target.usesResolve());
    EXPECT_EQ(target.getResolvedTexture(), nullptr);
}
