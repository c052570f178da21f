// The framebuffer renderer's CPU side: rectangle conversion into the upscaled, widened target,
// the classification of game calls into draw instances, and the texture-slot mirror that
// decides which descriptors are rewritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fake_render_device.hpp"
#include "frame_builder.hpp"
#include "gleam_color_converter.hpp"
#include "gleam_framebuffer_renderer.hpp"
#include "gleam_raster_shader_cache.hpp"
#include "gleam_raster_shader_uber.hpp"
#include "gleam_shader_library.hpp"
#include "gleam_texture.hpp"
#include "gleam_texture_cache.hpp"
#include "texture_cache_double.hpp"

using namespace Gleam;

namespace {

// Passed as an origin it means no anchor: the edge is then narrowed around the centre of the
// picture. The anchors used in these tests are 0 for the left edge, 512 for the centre and 1024
// for the right edge.
constexpr uint16_t None = FramebufferRenderer::NoOrigin;

// Exact comparison of all four integer edges, used inside EXPECT_TRUE, so a failing check prints
// nothing by itself; callers add text() of the rectangle to the message.
bool operator==(const RenderRect &a, const RenderRect &b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }

// Besides failure messages, RecordingList builds its "scissor ..." log lines from this text, so a
// change to the spacing or the braces also breaks the expected command list of the scene test.
std::string text(const RenderRect &r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

// Used for failure messages only. The viewport lines of the recorded command log have their own
// shorter integer format.
std::string text(const RenderViewport &v) {
    return "{" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.width) + ", " + std::to_string(v.height) + ", " +
           std::to_string(v.minDepth) + ", " + std::to_string(v.maxDepth) + "}";
}

// Quarter pixels of a rectangle given in whole pixels.
FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) { return FixedRect(left * 4, top * 4, right * 4, bottom * 4); }

// A 320 × 240 game picture drawn 3× high into a 16:9 target: sx = 4, sy = 3, so r = 0.75 and
// halfExtra = 160.
constexpr float2 Widened = {4.0f, 3.0f};

// Walks the conversion from quarter pixels to target pixels row by row. In the centred case an
// edge becomes x × sx × r + halfExtra: 10 × 4 × 0.75 + 160 = 190 and 50 × 4 × 0.75 + 160 = 310.
// Vertical edges are only scaled by sy, so 20 becomes 60 in every widened row.
TEST(FramebufferRendererRects, ConvertFixedRect) {
    // One conversion with all its inputs spelled out. The last field defaults to false, so just
    // the rows about the kept right column name it.
    struct Row {
        const char *name;
        // In quarter pixels: 1277 is column 319.25, which rounds up to 320 and then scales by 2 to
        // 640.
        FixedRect rect;
        float2 scale;
        uint32_t fbWidth;
        // The source's aspect ratio divided by the target's. 1 leaves the horizontal scale alone,
        // 0.75 squeezes a 4:3 picture into the middle of a 16:9 target.
        float ratio;
        // At 1 an anchored edge is measured from the edge of the widened target, at 0 from the
        // centred picture. The left-origin rows show both: 30 with the weight at 1, and 190
        // snapped down to 189 with it at 0.
        float extendedWeight;
        // Subtracted from an edge that has an origin, after that edge was snapped: 30 − 2 = 28. An
        // edge without an origin ignores it, so the right edge of the same row stays at 310.
        int32_t misalignment;
        // Each edge has its own origin, so one rectangle can have an anchored left edge and a
        // centred right one.
        uint16_t leftOrigin, rightOrigin;
        RenderRect expected;
        bool rightColumnKept = false;
    };
    // The right-origin row shows the snapping in numbers: 300 × 3 + 320 = 1220 goes down to 1218
    // and 310 × 3 + 320 = 1250 down to 1248, the nearest multiples of 3 below. Rows about rounding
    // use a scale of 2 and a ratio of 1, so that nothing but the rounding can move an edge.
    const Row rows[] = {
        {"plain scaling", FixedRect(8, 4, 1280, 960), {2.0f, 2.0f}, 320, 1.0f, 1.0f, 0, None, None, {4, 2, 640, 480}},
        // The upper and left edges keep the pixel they lie in, the lower and right ones the pixel
        // they end in.
        {"fractional edges keep the pixels they cut", FixedRect(5, 1, 1277, 958), {2.0f, 2.0f}, 320, 1.0f, 1.0f, 0, None, None, {2, 0, 640, 480}},
        // The scissor in copy and fill mode keeps the column its right edge lies in.
        {"right column kept", FixedRect(5, 1, 1276, 958), {2.0f, 2.0f}, 320, 1.0f, 1.0f, 0, None, None, {2, 0, 640, 480}, true},
        {"right column kept, edge inside it", FixedRect(5, 1, 1275, 958), {2.0f, 2.0f}, 320, 1.0f, 1.0f, 0, None, None, {2, 0, 638, 480}, true},
        {"null rectangle", FixedRect(), Widened, 320, 0.75f, 1.0f, 0, None, None, {0, 0, 0, 0}},
        {"no anchor narrows around the centre", pixels(10, 0, 50, 20), Widened, 320, 0.75f, 1.0f, 0, None, None, {190, 0, 310, 60}},
        // Keeps its distance from the widened left edge: 3 × 10 target pixels.
        {"left origin, extended", pixels(10, 0, 50, 20), Widened, 320, 0.75f, 1.0f, 0, 0, 0, {30, 0, 150, 60}},
        // 1280 − 1250 = 30 from the right edge; anchored edges snap down to multiples of sy.
        {"right origin, extended", pixels(300, 0, 310, 20), Widened, 320, 0.75f, 1.0f, 0, 1024, 1024, {1218, 0, 1248, 60}},
        {"left origin, not extended stays centred", pixels(10, 0, 50, 20), Widened, 320, 0.75f, 0.0f, 0, 0, 0, {189, 0, 309, 60}},
        {"misalignment moves anchored edges only", pixels(10, 0, 50, 20), Widened, 320, 0.75f, 1.0f, 2, 0, None, {28, 0, 310, 60}},
        // round(sy) = 0: the remainder is the edge itself.
        {"vertical scale rounding to zero", pixels(10, 0, 50, 20), {0.4f, 0.4f}, 320, 1.0f, 1.0f, 1, 0, 0, {-1, 0, -1, 8}},
    };
    for (const Row &row : rows) {
        // The arguments follow the order of the Row fields; several share a type, so a swapped
        // pair would still compile and show up only as wrong numbers.
        const RenderRect result = FramebufferRenderer::convertFixedRect(row.rect, row.scale, row.fbWidth, row.ratio, row.extendedWeight, row.misalignment,
                                                                        row.leftOrigin, row.rightOrigin, row.rightColumnKept);
        EXPECT_TRUE(result == row.expected) << row.name << ": " << text(result) << " expected " << text(row.expected);
    }
}

// The viewport counterpart of the test above. It differs in two ways that matter to callers: the
// upper and left edges round up to the next pixel instead of down, and the result is an origin
// with a size, so a shift of both edges leaves the width alone.
TEST(FramebufferRendererRects, ConvertViewportRect) {
    struct Row {
        const char *name;
        FixedRect rect;
        float2 scale;
        uint32_t fbWidth;
        float ratio;
        float extendedWeight;
        // A float here, where convertFixedRect takes an integer: a viewport may start at a
        // fraction of a pixel, as 30 − 0.5 = 29.5 does in the last row.
        float misalignment;
        uint16_t leftOrigin, rightOrigin;
        RenderViewport expected;
    };
    // For the fractional row, 9 quarter pixels are 2.25 and round up to 3, giving x = 6; the right
    // edge 319.25 rounds up to 320, giving 640. The width is their difference, 634. The
    // right-origin row snaps as scissors do: 1248 − 1218 = 30.
    const Row rows[] = {
        {"plain scaling", pixels(2, 1, 320, 240), {2.0f, 2.0f}, 320, 1.0f, 1.0f, 0.0f, None, None, {4, 2, 636, 478, 0, 1}},
        // A rectangle draws the pixels whose upper-left corner lies inside: its upper and left
        // edges inside pixels 2 and 1 start at pixels 3 and 2.
        {"fractional edges start at the next pixel", FixedRect(9, 6, 1277, 958), {2.0f, 2.0f}, 320, 1.0f, 1.0f, 0.0f, None, None, {6, 4, 634, 476, 0, 1}},
        {"no anchor narrows around the centre", pixels(10, 0, 50, 20), Widened, 320, 0.75f, 1.0f, 0.0f, None, None, {190, 0, 120, 60, 0, 1}},
        // An odd width keeps the half pixel of its centre: 4 × 47.625 = 190.5 rounds away from zero.
        {"odd width centre", pixels(10, 0, 50, 20), Widened, 321, 0.75f, 1.0f, 0.0f, None, None, {191, 0, 120, 60, 0, 1}},
        {"left origin, extended", pixels(10, 0, 50, 20), Widened, 320, 0.75f, 1.0f, 0.0f, 0, 0, {30, 0, 120, 60, 0, 1}},
        {"right origin, extended", pixels(300, 0, 310, 20), Widened, 320, 0.75f, 1.0f, 0.0f, 1024, 1024, {1218, 0, 30, 60, 0, 1}},
        {"misalignment", pixels(10, 0, 50, 20), Widened, 320, 0.75f, 1.0f, 0.5f, 0, 0, {29.5f, 0, 120, 60, 0, 1}},
    };
    for (const Row &row : rows) {
        const RenderViewport v = FramebufferRenderer::convertViewportRect(row.rect, row.scale, row.fbWidth, row.ratio, row.extendedWeight, row.misalignment,
                                                                          row.leftOrigin, row.rightOrigin);
        const RenderViewport &e = row.expected;
        // The floats are compared exactly, since the expected values are whole or half pixels. The
        // depth range is checked against 0 and 1 directly, whatever the row says.
        EXPECT_TRUE(v.x == e.x && v.y == e.y && v.width == e.width && v.height == e.height && v.minDepth == 0.0f && v.maxDepth == 1.0f)
            << row.name << ": " << text(v) << " expected " << text(e);
    }
}

// One framebuffer pair 320 × 240 native pixels drawn into a 1280 × 720 target (widened from 4:3
// to 16:9).
struct ClassifyTest : ::testing::Test {
    // Declared before the builder, which is constructed from a reference to it; members are
    // initialised in the order of their declaration.
    Workload workload;
    test::FrameBuilder builder{workload};
    RenderTarget colorTarget{0x100000, Framebuffer::Type::Color, RenderMultisampling(), false};
    RenderTarget depthTarget{0x200000, Framebuffer::Type::Depth, RenderMultisampling(), false};
    // Points at the two targets above without owning them. Tests swap or null its colour target to
    // see how a pair without one is handled.
    RenderFramebufferStorage storage;
    FramebufferRenderer::DrawParams params;
    // Classification appends to this list and to the indices below and never empties them. Tests
    // that classify repeatedly either clear both or count on the earlier entries still being
    // there.
    std::vector<InstanceDrawCall> instances;
    std::vector<RenderIndices> indices;

    // Fills in one consistent widened setup: 1280 / 320 = 4 and 720 / 240 = 3 give the scale, and
    // (4/3) / (16/9) = 0.75 the ratio. A test that changes one of these values has to change the
    // ones that depend on it as well.
    ClassifyTest() {
        storage.colorTarget = &colorTarget;
        storage.depthTarget = &depthTarget;
        params.fbStorage = &storage;
        params.workload = &workload;
        params.fbPairIndex = 0;
        params.fbWidth = 320;
        params.targetWidth = 1280;
        params.targetHeight = 720;
        params.resolutionScale = Widened;
        params.aspectRatioSource = 4.0f / 3.0f;
        params.aspectRatioTarget = 16.0f / 9.0f;
        // Full weight, so origins anchor to the edges of the widened target, not to those of the
        // centred picture.
        params.extendedWeight = 1.0f;
    }

    // A projection of the type; perspective and orthographic ones get a view with the origin.
    void projection(Projection::Type type, uint16_t origin = None) {
        // A view is added for every projection type, with the identity for both matrices, so the
        // origin is the only thing about the view that differs between tests.
        const uint32_t view = builder.view(float4x4::identity(), float4x4::identity(), 0, origin);
        builder.projection(view, type);
    }

    // Adds a call to the projection made last and returns it for editing. The scissor covers the
    // whole picture unless a test replaces it. Tests finish their edits before they ask for the
    // next call, which keeps them independent of whether the builder's storage moves when it
    // grows.
    GameCall &call(FixedRect rect = pixels(0, 0, 320, 240)) {
        GameCall &c = builder.call(1, 0, 0, 0, 0x11, rect);
        // The builder has already counted the new call, so the count minus one is its own index.
        c.callDesc.callIndex = workload.gameCallCount - 1;
        c.callDesc.scissorRect = pixels(0, 0, 320, 240);
        return c;
    }

    // Runs the current pair through the renderer's classification. The returned scene lists
    // indices into the instances, which pile up over repeated calls.
    RasterScene classify() { return FramebufferRenderer::classifyGameCalls(params, instances, indices); }
};

// For viewports that start at the top of the target: y must be 0 and the depth range 0 to 1, so
// callers give only the horizontal placement and the height.
void expectViewport(const RenderViewport &v, float x, float width, float height, const std::string &name) {
    EXPECT_TRUE(v.x == x && v.y == 0.0f && v.width == width && v.height == height && v.minDepth == 0.0f && v.maxDepth == 1.0f) << name << ": " << text(v);
}

// A narrow viewport is 1280 × 0.75 = 960 wide, and the origin decides where the spare 320 pixels
// go: all to the right for 0, half to each side for 512, all to the left for 1024. The scissors of
// these rows carry no origin themselves and so stay centred at 160 to 1120.
TEST_F(ClassifyTest, TrianglesOfProjectionsGetTheFullOrTheNarrowViewport) {
    struct Row {
        const char *name;
        Projection::Type type;
        uint16_t origin;
        // In whole pixels. Moving the left edge in by 8 is enough to make a perspective view
        // narrow: 8 × 4 × 0.75 + 160 = 184. The orthographic row keeps the plain scaling, 8 × 4 =
        // 32.
        int32_t scissorLeft;
        float viewportX, viewportWidth;
        RenderRect scissor;
    };
    const Row rows[] = {
        {"full width, no origin", Projection::Type::Perspective, None, 0, 0, 1280, {0, 0, 1280, 720}},
        // Narrow: shifted by halfExtra, the scissor narrowed by r around the centre.
        {"scissor 8 px in", Projection::Type::Perspective, None, 8, 160, 960, {184, 0, 1120, 720}},
        {"orthographic ignores the scissor", Projection::Type::Orthographic, None, 8, 0, 1280, {32, 0, 1280, 720}},
        {"left origin, extended", Projection::Type::Perspective, 0, 0, 0, 960, {160, 0, 1120, 720}},
        {"right origin, extended", Projection::Type::Perspective, 1024, 0, 320, 960, {160, 0, 1120, 720}},
        {"centre origin", Projection::Type::Perspective, 512, 0, 160, 960, {160, 0, 1120, 720}},
    };
    // Each row gets its own projection with a single call, so instance i belongs to row i and a
    // single classification covers the whole table.
    for (const Row &row : rows) {
        projection(row.type, row.origin);
        GameCall &c = call();
        c.callDesc.scissorRect = pixels(row.scissorLeft, 0, 320, 240);
        c.faceIndexStart = 42;
    }
    const RasterScene scene = classify();
    ASSERT_EQ(instances.size(), std::size(rows));
    ASSERT_EQ(scene.instanceIndices.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        const InstanceDrawCall &inst = instances[i];
        // Calls classified into one scene keep their order: the scene's index list counts up from
        // 0 alongside the instances.
        EXPECT_EQ(scene.instanceIndices[i], i);
        EXPECT_EQ(inst.type, InstanceDrawCall::Type::RSPTriangles) << rows[i].name;
        // For triangles of a projection the draw starts at the call's face indices, 42 here;
        // rectangles and raw triangles take their raw vertex start instead.
        EXPECT_EQ(inst.start, 42u) << rows[i].name;
        EXPECT_EQ(inst.triangleCount, 2u) << rows[i].name;
        EXPECT_EQ(inst.flags, 0u) << rows[i].name;
        expectViewport(inst.viewport, rows[i].viewportX, rows[i].viewportWidth, 720, rows[i].name);
        EXPECT_TRUE(inst.scissor == rows[i].scissor) << rows[i].name << ": " << text(inst.scissor);
    }
}

// With a ratio of 1 the full and the narrow viewport are the same, so a scissor 8 pixels in, which
// would make the view narrow in a widened target, changes nothing but the scissor itself: 8 × 3 =
// 24.
TEST_F(ClassifyTest, WithoutWideningEveryConversionIsAPlainScaling) {
    // The same scale both ways: 320 × 3 = 960 and 240 × 3 = 720, the viewport expected in both
    // passes.
    params.resolutionScale = {3.0f, 3.0f};
    for (float target : {4.0f / 3.0f, 16.0f / 9.0f}) {
        SCOPED_TRACE(target);
        // The same ratio, or (with 16:9) a picture far from the source's 4:3 shape.
        params.aspectRatioTarget = target;
        projection(Projection::Type::Perspective);
        call().callDesc.scissorRect = pixels(8, 0, 320, 240);
        // In the 16:9 pass the drawn area is 320 × 120, a ratio of about 2.67 against the source's
        // 1.33, which must switch the widening off although the target is wider. The value is
        // written after the call was built, so it is the one classification reads.
        workload.fbPairs[0].drawRect = target == 4.0f / 3.0f ? pixels(0, 0, 320, 240) : pixels(0, 0, 320, 120);
        instances.clear();
        indices.clear();
        classify();
        ASSERT_FALSE(instances.empty());
        // The workload keeps the projection of the first pass, so the second one classifies both
        // calls. The last instance is the one just added.
        const InstanceDrawCall &inst = instances.back();
        expectViewport(inst.viewport, 0, 960, 720, "narrow equals wide");
        EXPECT_TRUE(inst.scissor == (RenderRect{24, 0, 960, 720})) << text(inst.scissor);
    }
}

// A scissor edge that the misalignment or a ratio above 1 (a target narrower than the source)
// moves left of the target starts at its left edge: the device takes no negative offsets.
TEST_F(ClassifyTest, ScissorsStartAtTheTargetsLeftEdgeAtTheFurthest) {
    // Holds the inputs of classification together with the ratio they lead to, as the ratio is
    // needed to repeat the conversion without the clamp.
    struct Row {
        const char *name;
        Projection::Type type;
        uint16_t leftOrigin;
        int32_t scissorLeft;
        float aspectRatioTarget;
        float2 resolutionScale;
        float misalignment;
        // Has to match aspectRatioTarget by hand: (4/3) / (16/9) = 0.75 for the first row, (4/3) /
        // 1 = 4/3 for the second.
        float ratio;
    };
    // Without the clamp the first row would start at 0 − 2 = −2. In the second, 8 × 2.25 × 4/3 =
    // 24 and the half extra is 360 × (1 − 4/3) = −120, so the edge would land at −96.
    const Row rows[] = {
        {"anchored at the left edge, misaligned", Projection::Type::Rectangle, 0, 0, 16.0f / 9.0f, Widened, 2.0f, 0.75f},
        {"narrow view in a 1:1 target", Projection::Type::Perspective, None, 8, 1.0f, {2.25f, 3.0f}, 0.0f, 4.0f / 3.0f},
    };
    for (const Row &row : rows) {
        params.aspectRatioTarget = row.aspectRatioTarget;
        params.resolutionScale = row.resolutionScale;
        params.horizontalMisalignment = row.misalignment;
        projection(row.type);
        GameCall &c = call(pixels(row.scissorLeft, 0, 100, 240));
        c.callDesc.scissorRect = pixels(row.scissorLeft, 0, 320, 240);
        // The rectangle and its scissor get the same origin. The misalignment moves anchored edges
        // only, so without an origin on the scissor the first row would never go negative.
        c.callDesc.rectLeftOrigin = row.leftOrigin;
        c.callDesc.scissorLeftOrigin = row.leftOrigin;
        workload.fbPairs[0].drawRect = pixels(0, 0, 320, 240);
        instances.clear();
        indices.clear();
        classify();
        ASSERT_FALSE(instances.empty()) << row.name;
        const InstanceDrawCall &inst = instances.back();
        // The same conversion called directly yields the edge before clamping, and its right edge
        // serves as the expected one: clamping the left side must not shift or shrink the right.
        const RenderRect converted = FramebufferRenderer::convertFixedRect(c.callDesc.scissorRect, row.resolutionScale, 320, row.ratio, 1.0f,
                                                                           int32_t(row.misalignment), row.leftOrigin, None);
        // Guards the table itself: a row whose edge is not negative would pass without exercising
        // the clamp.
        ASSERT_LT(converted.left, 0) << row.name;
        EXPECT_TRUE(inst.scissor == (RenderRect{0, 0, converted.right, 720})) << row.name << ": " << text(inst.scissor);
    }
}

// Covers where a fill lands and what value it clears with. The source of the value depends on the
// pair: a highlight colour if set, else the fill colour decoded by pixel size, or as a depth value
// when there is no colour target.
TEST_F(ClassifyTest, FillsClearTheirRectangleWithTheFillColour) {
    struct Row {
        const char *name;
        FixedRect rect;
        // Lets the edges of a fill that nearly reaches the picture's edge count as reaching it.
        // 1278 and 957 quarter pixels are 319.5 and 239.25, just short of 320 and 240.
        bool fixRects;
        // Chooses the decoder for the fill colour: the rows use 2 for 16-bit and 3 for 32-bit
        // pixels.
        uint8_t colorSiz;
        bool colorTarget;
        uint32_t fillColor;
        // 0 means no highlight. Any other value is read as 32-bit RGBA even when the target has
        // 16-bit pixels, so 0x00FF00FF becomes opaque green.
        uint32_t highlight;
        RenderRect expectedRect;
        float4 expectedValue;
    };
    // A 16-bit fill colour holds the pixel twice: each half of 0xF801F801 is 0xF801, with the five
    // red bits and the alpha bit set, hence {1, 0, 0, 1}. The small fill is narrowed like any
    // other rectangle: 10 × 3 + 160 = 190 to 20 × 3 + 160 = 220.
    const Row rows[] = {
        {"whole target, 16-bit", pixels(0, 0, 320, 240), false, 2, true, 0xF801F801, 0, {0, 0, 1280, 720}, {1, 0, 0, 1}},
        {"whole target, 32-bit", pixels(0, 0, 320, 240), false, 3, true, 0x336699FF, 0, {0, 0, 1280, 720}, ColorConverter::RGBA32::toRGBAF(0x336699FF)},
        {"highlight wins", pixels(0, 0, 320, 240), false, 2, true, 0xF801F801, 0x00FF00FF, {0, 0, 1280, 720}, {0, 1, 0, 1}},
        {"depth only", pixels(0, 0, 320, 240), false, 2, false, 0xFFFCFFFC, 0, {0, 0, 1280, 720}, {ColorConverter::D16::toF(0xFFFC), 0, 0, 0}},
        // A fill that ends half a pixel short of the right edge is narrowed around the centre...
        {"short of the edge", FixedRect(0, 0, 1278, 960), false, 2, true, 0, 0, {160, 0, 1120, 720}, {0, 0, 0, 0}},
        // ... unless snapped to it.
        {"snapped to the edge", FixedRect(0, 0, 1278, 957), true, 2, true, 0, 0, {0, 0, 1280, 720}, {0, 0, 0, 0}},
        {"small fill", pixels(10, 10, 20, 20), false, 2, true, 0, 0, {190, 30, 220, 60}, {0, 0, 0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        instances.clear();
        indices.clear();
        workload.fbPairs[0].colorSiz = row.colorSiz;
        // Without a colour target the fill clears depth, and then just the first component of the
        // clear value carries meaning.
        storage.colorTarget = row.colorTarget ? &colorTarget : nullptr;
        params.fixRects = row.fixRects;
        projection(Projection::Type::Rectangle);
        GameCall &c = call(row.rect);
        workload.fbPairs[0].drawRect = pixels(0, 0, 320, 240);
        // The cycle type field set to fill, the same value as the Fill constant of the uber
        // pipeline test; this makes the call a clear and not a drawn rectangle.
        c.callDesc.otherMode.H = 3u << 20;
        c.callDesc.fillColor = row.fillColor;
        c.highlightColor = row.highlight;
        classify();
        ASSERT_FALSE(instances.empty());
        // Projections of earlier rows stay in the workload and are classified again with the
        // settings of the current row, so only the last instance may be checked.
        const InstanceDrawCall &inst = instances.back();
        EXPECT_EQ(inst.type, InstanceDrawCall::Type::Fill);
        EXPECT_TRUE(inst.clearRect == row.expectedRect) << text(inst.clearRect);
        // Compared with a small tolerance, since a colour channel can come out of the conversion
        // with a rounding error. The clear rectangle above is compared exactly.
        EXPECT_FLOAT_EQ(inst.clearValue[0], row.expectedValue.x);
        EXPECT_FLOAT_EQ(inst.clearValue[1], row.expectedValue.y);
        EXPECT_FLOAT_EQ(inst.clearValue[2], row.expectedValue.z);
        EXPECT_FLOAT_EQ(inst.clearValue[3], row.expectedValue.w);
    }
}

// A call with vertexTestZ = 1 opens a block and one with 2 closes it. The draws between them read
// their indices from a separate buffer that the test fills, so their starts are renumbered from 0
// while the test instance remembers where the original indices lie.
TEST_F(ClassifyTest, VertexTestZBlockCollectsTheIndicesOfItsDraws) {
    projection(Projection::Type::Perspective);
    GameCall &test = call();
    test.callDesc.vertexTestZ = 1;
    test.callDesc.vertexTestZIndex = 7;
    test.faceIndexStart = 100;
    // The three draws use consecutive index ranges starting at 103, 133 and 193, so the block can
    // be described by one start and one count.
    uint32_t faceStart = 103;
    for (uint32_t triangles : {10u, 20u, 5u}) {
        GameCall &c = call();
        c.callDesc.triangleCount = triangles;
        c.faceIndexStart = faceStart;
        faceStart += 3 * triangles;
    }
    // Closes the block. The closing call still yields an instance, of type None, so instances and
    // render indices stay parallel.
    call().callDesc.vertexTestZ = 2;
    GameCall &after = call();
    after.faceIndexStart = 300;
    after.callDesc.triangleCount = 4;

    classify();
    // One test, three draws, the closing call and the draw after it.
    ASSERT_EQ(instances.size(), 6u);
    const InstanceDrawCall &block = instances[0];
    EXPECT_EQ(block.type, InstanceDrawCall::Type::VertexTestZ);
    EXPECT_EQ(block.testZ.resolutionScale[0], 4.0f);
    EXPECT_EQ(block.testZ.resolutionScale[1], 3.0f);
    EXPECT_EQ(block.testZ.vertexIndex, 7u);
    // The source range begins at the first draw inside the block and not at 100, the start of the
    // testing call itself.
    EXPECT_EQ(block.testZ.srcIndexStart, 103u);
    EXPECT_EQ(block.testZ.dstIndexStart, 0u);
    // (10 + 20 + 5) triangles × 3 indices = 105.
    EXPECT_EQ(block.testZ.indexCount, 105u);
    // Running sums of the indices before each draw: 0, then 10 × 3 = 30, then 30 + 20 × 3 = 90.
    const uint32_t starts[3] = {0, 30, 90};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(instances[1 + i].type, InstanceDrawCall::Type::RSPTriangles);
        EXPECT_EQ(instances[1 + i].start, starts[i]);
        EXPECT_EQ(instances[1 + i].flags, InstanceDrawCall::FlagTestedIndices);
    }
    EXPECT_EQ(instances[4].type, InstanceDrawCall::Type::None);
    // After the block closes, draws go back to their own face indices and lose the flag.
    EXPECT_EQ(instances[5].start, 300u);
    EXPECT_EQ(instances[5].flags, 0u);
    // Every call keeps its render indices, parallel to the instances.
    ASSERT_EQ(indices.size(), 6u);
    EXPECT_EQ(indices[0].faceIndicesStart, 100u);
    EXPECT_EQ(indices[5].instanceIndex, 5u);

    // A block never reaches into the next pair: its tested indices start over at 0.
    builder.pair(0x300000);
    // The lists are not cleared here, so the new pair's instances are appended as 6 and 7.
    params.fbPairIndex = 1;
    projection(Projection::Type::Perspective);
    GameCall &second = call();
    // This block is never closed by a call; it ends with its pair. The single draw in it has the
    // builder's 2 triangles, hence the 6 indices below.
    second.callDesc.vertexTestZ = 1;
    call();
    classify();
    ASSERT_EQ(instances.size(), 8u);
    EXPECT_EQ(instances[6].testZ.dstIndexStart, 0u);
    EXPECT_EQ(instances[6].testZ.indexCount, 6u);
    EXPECT_EQ(instances[7].start, 0u);
}

// The limit counts calls over the whole pair and not per projection: of two projections with two
// calls each, a limit of 3 takes both calls of the first and one of the second.
TEST_F(ClassifyTest, MaxGameCallCountStopsAcrossProjections) {
    for (int p = 0; p < 2; p++) {
        projection(Projection::Type::Perspective);
        call();
        call();
    }
    // A projection without calls is skipped.
    projection(Projection::Type::Perspective);
    params.maxGameCallCount = 3;
    const RasterScene scene = classify();
    ASSERT_EQ(instances.size(), 3u);
    ASSERT_EQ(indices.size(), 3u);
    EXPECT_EQ(scene.instanceIndices, (std::vector<uint32_t>{0, 1, 2}));
    // An index entry must name the instance made from the same call, also when classification
    // stops in the middle of a projection.
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(indices[i].instanceIndex, i);
}

// The raster shaders index the tile buffers with a call's tile range as it is given to them: a
// range outside the workload's tile arrays becomes no tiles.
TEST_F(ClassifyTest, TileRangesOutsideTheTileArraysBecomeNoTiles) {
    // A range together with the verdict on it. An empty range right at the end, index 3 with count
    // 0, still counts as inside.
    struct Case {
        const char *name;
        uint32_t tileIndex, tileCount;
        bool kept;
    };
    // The wrapping row catches a check done in 32 bits: 0xFFFFFFFF + 2 wraps to 1, which looks
    // smaller than the 3 tiles present.
    const Case cases[] = {
        {"first tile", 0, 1, true},
        {"last two tiles", 1, 2, true},
        {"no tiles at the end", 3, 0, true},
        {"one past the end", 1, 3, false},
        {"start past the end", 7, 1, false},
        {"range wrapping 32 bits", 0xFFFFFFFFu, 2, false},
    };
    for (uint64_t hash : {1, 2, 3}) builder.tile({}, hash);
    // The range has to fit both arrays, so the GPU side gets as many entries as there are call
    // tiles; otherwise every row that names a tile would be rejected.
    workload.drawData.gpuTiles.resize(workload.drawData.callTiles.size());
    projection(Projection::Type::Perspective);
    for (const Case &c : cases) {
        GameCall &g = call();
        g.callDesc.tileIndex = c.tileIndex;
        g.callDesc.tileCount = c.tileCount;
    }
    classify();
    ASSERT_EQ(indices.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        // A rejected range becomes index 0 with count 0, so the index cannot point outside the
        // arrays either.
        EXPECT_EQ(indices[i].rdpTileIndex, c.kept ? c.tileIndex : 0u) << c.name;
        EXPECT_EQ(indices[i].rdpTileCount, c.kept ? c.tileCount : 0u) << c.name;
    }
    // Tiles the GPU side has no entries for (its array was not filled) are outside too.
    workload.drawData.gpuTiles.resize(1);
    // Only the indices are cleared, as only they are looked at below. With one GPU tile left, the
    // first case (0, 1) still fits while the second (1, 2) no longer does, although its call tiles
    // exist.
    indices.clear();
    classify();
    EXPECT_EQ(indices[0].rdpTileCount, 1u);
    EXPECT_EQ(indices[1].rdpTileCount, 0u);
}

// A pair without calls must give an empty scene and not an instance of type None.
TEST_F(ClassifyTest, PairWithoutGameCallsHasAnEmptyScene) {
    EXPECT_TRUE(classify().instanceIndices.empty());
    EXPECT_TRUE(instances.empty());
}

// The uber pipelines a frame waits for before it is drawn must include every one its draws pick.
TEST_F(ClassifyTest, TheUberPipelinesUsedCoverEveryDrawWithoutAShader) {
    // Bits of the low other-mode word. A decal is a value of a two-bit field and not a flag: both
    // bits have to be set.
    constexpr uint32_t DepthCompare = 1u << 4, DepthUpdate = 1u << 5, CoverageDestLow = 1u << 8, Decal = 3u << 10;
    // Values of the cycle type field in the high word, at bit 20. OneCycle is 0, and is written
    // out so that the rows read alike.
    constexpr uint32_t OneCycle = 0u << 20, Copy = 2u << 20, Fill = 3u << 20;
    // The index is a sum of bits: 1 for depth compare, 2 for depth update, 4 for the low coverage
    // destination. All three together give 7. In copy mode the two depth bits drop out and just
    // the 4 remains.
    const struct {
        uint32_t omH, omL, index;
    } rows[] = {
        {OneCycle, 0, 0},
        {OneCycle, DepthCompare, 1},
        {OneCycle, DepthUpdate, 2},
        {OneCycle, DepthCompare | DepthUpdate | CoverageDestLow, 7},
        // Decals test and write no depth; copies and fills neither.
        {OneCycle, DepthCompare | DepthUpdate | Decal, 0},
        {Copy, DepthCompare | DepthUpdate | CoverageDestLow, 4},
        {Fill, DepthCompare, 0},
    };
    // Checks the index function alone first; the rest of the test relies on it to compare the
    // predicted set with the pipelines that were picked.
    for (const auto &row : rows) {
        EXPECT_EQ(FramebufferRenderer::uberPipelineIndex(row.omH, row.omL), row.index) << std::hex << row.omH << " " << row.omL;
    }
    EXPECT_EQ(FramebufferRenderer::uberPipelinesUsed(workload), 0u) << "a frame without calls waits for none";

    test::FakeDevice device;
    ShaderLibrary library(false, false);
    RasterShaderCache cache(1, 3);
    cache.setup(&device, RenderShaderFormat::SPIRV, &library, RenderMultisampling());
    // The pipelines are compared by address further down, so all of them have to exist before any
    // call is classified.
    cache.getGPUShaderUber()->waitForPipelineCreation();
    params.rasterShaderCache = &cache;
    // Keeps specialised shaders out of the picture, so that every instance has to carry one of the
    // uber pipelines.
    params.ubershadersOnly = true;
    projection(Projection::Type::Perspective);
    // The braces give the low word first, then the high one. These two calls lead to the indices 1
    // + 2 = 3 and 4.
    call().callDesc.otherMode = {DepthCompare | DepthUpdate, OneCycle};
    call().callDesc.otherMode = {CoverageDestLow, OneCycle};
    projection(Projection::Type::Triangle);
    call().callDesc.otherMode = {DepthCompare | Decal, OneCycle};
    builder.pair(0x300000);
    projection(Projection::Type::Perspective);
    // This call sits in a second pair: the used set is gathered over the whole workload, while
    // classification handles one pair at a time. Its index is 2 + 4 = 6.
    call().callDesc.otherMode = {DepthUpdate | CoverageDestLow, OneCycle};
    const uint32_t used = FramebufferRenderer::uberPipelinesUsed(workload);
    EXPECT_EQ(used, (1u << 3) | (1u << 4) | (1u << 0) | (1u << 6));

    params.maxGameCallCount = 100;
    // Both pairs append to the same instance list, which is why four instances are expected after
    // the loop.
    for (uint32_t pair = 0; pair < workload.fbPairCount; pair++) {
        params.fbPairIndex = pair;
        classify();
    }
    ASSERT_EQ(instances.size(), 4u);
    const RasterShaderUber &uber = *cache.getGPUShaderUber();
    for (const InstanceDrawCall &instance : instances) {
        // Finds the position of the picked pipeline in the array by its address, since an instance
        // stores only the pointer and the used mask is numbered by position.
        const auto drawn = std::find_if(std::begin(uber.pipelines), std::end(uber.pipelines),
                                        [&](const std::unique_ptr<RenderPipeline> &pipeline) { return pipeline.get() == instance.pipeline; });
        // Stops the test before the position is used as a shift count, should an instance hold a
        // pipeline that is not in the array.
        ASSERT_NE(drawn, std::end(uber.pipelines));
        // Checks one direction only: each drawn pipeline is in the mask. The exact mask was
        // compared above.
        EXPECT_NE(used & (1u << (drawn - std::begin(uber.pipelines))), 0u) << "pipeline " << (drawn - std::begin(uber.pipelines));
    }
}

// For rectangles the viewport is the converted rectangle itself. One that spans the picture fills
// the whole widened target, and one that samples a tile copy is scaled by 4 without narrowing: 10
// × 4 = 40 and 50 × 4 = 200. Other unanchored ones are narrowed around the centre.
TEST_F(ClassifyTest, RectanglesAndRawTriangles) {
    params.horizontalMisalignment = 1.0f;
    params.postBlendNoise = 1;
    // A setting in the high other-mode word that asks for noise dithering. It leads to the noise
    // flag only while post-blend noise is on and the call does not compare depth.
    constexpr uint32_t NoiseDither = 2u << 6;
    struct Row {
        const char *name;
        FixedRect rect;
        uint16_t leftOrigin;
        bool tileCopy;
        uint32_t omL, omH;
        // Selects the negative noise pass for the frame. It adds a second flag to the first and
        // does not replace it.
        uint8_t negative;
        RenderViewport viewport;
        RenderRect scissor;
        uint8_t flags;
    };
    // In the left-origin row only the left edge is anchored: 30 − 1 = 29, while the right edge
    // stays centred at 310, so the width grows from 120 to 281.
    const Row rows[] = {
        {"spans the picture", pixels(0, 0, 320, 240), None, false, 0, 0, 0, {0, 0, 1280, 720, 0, 1}, {0, 0, 1280, 720}, 0},
        {"narrowed, noise dither", pixels(10, 0, 50, 20), None, false, 0, NoiseDither, 0, {190, 0, 120, 60, 0, 1}, {190, 0, 310, 60},
         InstanceDrawCall::FlagDitherNoise},
        {"negative noise pass", pixels(10, 0, 50, 20), None, false, 0, NoiseDither, 1, {190, 0, 120, 60, 0, 1}, {190, 0, 310, 60},
         InstanceDrawCall::FlagDitherNoise | InstanceDrawCall::FlagDitherNoiseNegative},
        {"no noise with depth compare", pixels(10, 0, 50, 20), None, false, 1u << 4, NoiseDither, 0, {190, 0, 120, 60, 0, 1}, {190, 0, 310, 60}, 0},
        // Anchored: the misalignment moves the left edge.
        {"left origin", pixels(10, 0, 50, 20), 0, false, 0, 0, 0, {29, 0, 281, 60, 0, 1}, {29, 0, 310, 60}, 0},
        {"samples a tile copy", pixels(10, 0, 50, 20), None, true, 0, 0, 0, {40, 0, 160, 60, 0, 1}, {40, 0, 200, 60}, 0},
    };
    builder.tile({}, 1);
    builder.tile({}, 2);
    // Tile 0 stays an ordinary tile and tile 1 becomes a tile copy, so a row chooses between them
    // by its tile index alone.
    workload.drawData.callTiles[1].tileCopyUsed = true;
    projection(Projection::Type::Rectangle);
    for (const Row &row : rows) {
        params.postBlendNoiseNegative = row.negative;
        GameCall &c = call(row.rect);
        c.rawVertexStart = 60;
        // The scissor equals the rectangle and shares its origin, so the expected scissor has the
        // same edges as the viewport.
        c.callDesc.scissorRect = row.rect;
        c.callDesc.rectLeftOrigin = row.leftOrigin;
        c.callDesc.scissorLeftOrigin = row.leftOrigin;
        c.callDesc.tileIndex = row.tileCopy ? 1 : 0;
        c.callDesc.tileCount = 1;
        c.callDesc.otherMode = {row.omL, row.omH};
        instances.clear();
        indices.clear();
        workload.fbPairs[0].drawRect = pixels(0, 0, 320, 240);
        classify();
        // All rows add to one projection, so every pass classifies the earlier calls again; the
        // last instance is that of the current row.
        const InstanceDrawCall &inst = instances.back();
        const RenderViewport &v = inst.viewport, &e = row.viewport;
        EXPECT_EQ(inst.type, InstanceDrawCall::Type::Rectangle) << row.name;
        EXPECT_EQ(inst.start, 60u) << row.name;
        EXPECT_TRUE(v.x == e.x && v.y == e.y && v.width == e.width && v.height == e.height) << row.name << ": " << text(v);
        EXPECT_TRUE(inst.scissor == row.scissor) << row.name << ": " << text(inst.scissor);
        EXPECT_EQ(inst.flags, row.flags) << row.name;
    }

    // Raw triangles: the widened viewport, the scissor narrowed by r.
    instances.clear();
    // A new projection, because the type belongs to the projection and not to the call.
    projection(Projection::Type::Triangle);
    GameCall &tri = call();
    tri.rawVertexStart = 9;
    tri.callDesc.scissorRect = pixels(8, 0, 320, 240);
    classify();
    const InstanceDrawCall &inst = instances.back();
    EXPECT_EQ(inst.type, InstanceDrawCall::Type::RawTriangles);
    EXPECT_EQ(inst.start, 9u);
    // Here the viewport stays at the full 1280 while the scissor alone is narrowed: 8 × 3 + 160 =
    // 184 on the left and 320 × 3 + 160 = 1120 on the right. Contrast the perspective row with the
    // same scissor, whose viewport narrows too.
    expectViewport(inst.viewport, 0, 1280, 720, "raw triangles");
    EXPECT_TRUE(inst.scissor == (RenderRect{184, 0, 1120, 720})) << text(inst.scissor);
}

// The renderer on the host-memory device: which slots of the texture set are written, and what
// a scene records.
struct TestTexture : RenderTexture {
    // The tests identify a texture by its address and never look inside it, so no view is needed.
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &) override { return nullptr; }
    void setName(const std::string &) override {}
};

// Gives each test a renderer on a device without a GPU, and lets tests set the renderer's mirror
// of the texture cache directly. The order of the members matters: device, worker and library are
// passed by address to members declared after them.
struct FakeDeviceRendererTest : ::testing::Test {
    test::FakeDevice device;
    RenderWorker worker{&device, "Test", RenderCommandListType::DIRECT};
    ShaderLibrary library{false, false};
    FramebufferRenderer renderer{&worker, false, UserConfiguration::GraphicsAPI::Vulkan, &library};
    DrawBuffers drawBuffers;
    OutputBuffers outputBuffers;
    // Plain members that the Texture objects below only appear to own. The array gives every slot
    // a fixed address to compare against.
    TestTexture gpuTextures[6];
    Texture textures[6];

    FakeDeviceRendererTest() {
        // A unique_ptr is the only way into the field, but these objects were not allocated with
        // new, so each one has to be released before its Texture is destroyed.
        for (int i = 0; i < 6; i++) textures[i].texture = std::unique_ptr<RenderTexture>(&gpuTextures[i]);
    }
    // Takes the borrowed textures back. Without it the unique_ptrs would delete elements of a
    // member array.
    ~FakeDeviceRendererTest() override {
        for (Texture &t : textures) (void)t.texture.release();
    }

    // The texture cache's slots as the mirror copies them.
    void cacheSlots(std::vector<uint32_t> versions, uint32_t globalVersion) {
        // Stands in for a copy from a texture cache and begins a new frame: slot i holds
        // textures[i] with the given version. The renderer compares these versions with those it
        // last bound. The pending updates and barriers are dropped as well, so tile copies of the
        // frame before leave no trace. At most six slots, the size of the array.
        renderer.versions = versions;
        renderer.textures.clear();
        for (size_t i = 0; i < versions.size(); i++) renderer.textures.push_back(&textures[i]);
        renderer.replacements.assign(versions.size(), nullptr);
        renderer.freeSlots.clear();
        renderer.textureCount = uint32_t(versions.size());
        renderer.cacheVersion = globalVersion;
        renderer.textureUpdates.clear();
        renderer.textureBarriers.clear();
    }

    // The slots written by one update, and what each got.
    std::vector<std::pair<uint32_t, const RenderTexture *>> update() {
        // Runs one descriptor update and returns just the writes it caused, in order. An empty
        // result therefore means that nothing was rewritten.
        renderer.updateShaderDescriptorSet(&worker, &drawBuffers, &outputBuffers, false);
        // Looked up after the update, which may have replaced the set by a larger one.
        auto *set = static_cast<test::FakeDescriptorSet *>(renderer.textureSet->get());
        std::vector<std::pair<uint32_t, const RenderTexture *>> writes;
        for (const test::FakeDescriptorSet::TextureWrite &write : set->textureWrites) {
            EXPECT_EQ(write.layout, RenderTextureLayout::SHADER_READ);
            writes.emplace_back(write.index, write.texture);
        }
        // The fake set keeps adding to this list, so it is emptied to keep the next update from
        // reporting these writes again.
        set->textureWrites.clear();
        return writes;
    }
};

using Writes = std::vector<std::pair<uint32_t, const RenderTexture *>>;

// Follows one set through several frames; each step depends on what the steps before it bound. The
// global version tells whether anything changed at all, the version of a slot whether that slot
// did.
TEST_F(FakeDeviceRendererTest, OnlyChangedSlotsAreRewritten) {
    cacheSlots({1, 1}, 1);
    EXPECT_EQ(update(), (Writes{{0, &gpuTextures[0]}, {1, &gpuTextures[1]}}));
    // Capacity for two used slots: (3 × 2 + 3) / 2.
    EXPECT_EQ(renderer.textureSet->capacity, 4u);

    // Nothing changed in the cache: nothing is written.
    cacheSlots({1, 1}, 1);
    // Both the global version and the slot versions are the ones already bound, so not even
    // unchanged slots are written again.
    EXPECT_EQ(update(), Writes{});
    // Slot 1 got a new texture.
    cacheSlots({1, 2}, 2);
    EXPECT_EQ(update(), (Writes{{1, &gpuTextures[1]}}));

    // A tile copy takes the next slot for one frame...
    FramebufferManager::TileCopy copy;
    TestTexture copyTexture;
    copy.texture = std::unique_ptr<RenderTexture>(&copyTexture);
    cacheSlots({1, 2}, 2);
    // The mirror holds slots 0 and 1, so the copy gets 2 and the count grows to 3.
    EXPECT_EQ(renderer.getTextureIndex(copy), 2u);
    EXPECT_EQ(renderer.textureCount, 3u);
    // Taking a slot also queues the barrier that makes the copy readable by shaders; without it
    // the descriptor's layout would not match the texture's.
    ASSERT_EQ(renderer.textureBarriers.size(), 1u);
    EXPECT_EQ(renderer.textureBarriers[0].layout, RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(update(), (Writes{{2, &copyTexture}}));
    (void)copy.texture.release();
    // ... and when the texture cache puts a texture there, the slot is written from the cache,
    // even though the cache's version of it is the first.
    cacheSlots({1, 2, 1}, 3);
    // Only the slot that held the tile copy changes. Slots 0 and 1 keep what they have, although
    // the global version moved on.
    EXPECT_EQ(update(), (Writes{{2, &gpuTextures[2]}}));

    // Growing past the capacity makes a new set and writes every slot again.
    cacheSlots({1, 2, 1, 1}, 4);
    EXPECT_EQ(update(), (Writes{{0, &gpuTextures[0]}, {1, &gpuTextures[1]}, {2, &gpuTextures[2]}, {3, &gpuTextures[3]}}));
    // (3 × 4 + 3) / 2 = 7 in integer arithmetic, the same rule that gave 4 for two slots.
    EXPECT_EQ(renderer.textureSet->capacity, 7u);
}

// The texture set has MaxTextures descriptors: a cache holding more slots (or nearly as many,
// whose half-again capacity would pass it) gets a set of that many, made once, and the slots past
// it are neither written nor sampled.
TEST_F(FakeDeviceRendererTest, TheTextureSetStopsAtItsDescriptorCount) {
    const uint32_t max = FramebufferRendererDescriptorTextureSet::MaxTextures;
    // The number of slots in the cache and how many of them the set can take in: the smaller of
    // that number and the maximum.
    struct Row {
        uint32_t slots;
        size_t written;
    };
    // Half again over 6000 slots would be (3 × 6000 + 3) / 2 = 9001, which the maximum cuts off.
    // The other two rows sit right at the limit and 100 slots past it.
    for (const Row row : {Row{6000, 6000}, Row{max, max}, Row{max + 100, max}}) {
        SCOPED_TRACE(row.slots);
        // Every slot shares one texture, since this test cares about slot numbers and not about
        // contents. It is run again for the second frame with the same versions, so the second
        // update has nothing from the cache to write.
        auto fill = [&]() {
            renderer.versions.assign(row.slots, 1);
            renderer.textures.assign(row.slots, &textures[0]);
            renderer.replacements.assign(row.slots, nullptr);
            renderer.freeSlots.clear();
            renderer.textureCount = row.slots;
            renderer.cacheVersion = 1;
            renderer.textureUpdates.clear();
            renderer.textureBarriers.clear();
        };
        // Drops the set left by the row before, so that each row begins with a first allocation
        // and writes all its slots.
        renderer.textureSet.reset();
        fill();
        const Writes first = update();
        EXPECT_EQ(first.size(), row.written);
        EXPECT_TRUE(std::all_of(first.begin(), first.end(), [&](const auto &write) { return write.first < max; }));
        EXPECT_EQ(renderer.textureSet->capacity, max);
        auto *set = static_cast<test::FakeDescriptorSet *>(renderer.textureSet->get());
        ASSERT_TRUE(set->lastRangeIsBoundless);
        // The size asked for when the set is made may not exceed the count declared for its last
        // range.
        EXPECT_LE(set->boundlessRangeSize, set->ranges.back().count);

        // The next frame keeps the set; a tile copy takes a slot past the last one.
        fill();
        FramebufferManager fbManager;
        TestTexture copyTexture;
        // Copies are found by hash: the key here has to equal the tile's tmemHash below.
        FramebufferManager::TileCopy &copy = fbManager.tileCopies[0x55];
        copy.texture = std::unique_ptr<RenderTexture>(&copyTexture);
        DrawCallTile tile;
        tile.valid = true;
        tile.tileCopyUsed = true;
        tile.tmemHash = 0x55;
        interop::GPUTile out = {};
        // No texture cache is passed, as the tile refers to a copy and so needs no lookup there.
        renderer.createGPUTiles(&tile, 1, &out, &fbManager, nullptr, 1);
        const RenderDescriptorSet *before = renderer.textureSet->get();
        const Writes second = update();
        // The set is already as large as it can be, so using one more slot must not make a new
        // one.
        EXPECT_EQ(renderer.textureSet->get(), before);
        // Below the limit the copy gets the slot after the cache's last, and that is the only
        // write. At the limit there is no slot left, so the tile gets the marker for no texture
        // and no descriptor is touched.
        if (row.slots < max) {
            EXPECT_EQ(out.textureIndex, row.slots);
            EXPECT_EQ(second, (Writes{{row.slots, &copyTexture}}));
        } else {
            EXPECT_EQ(out.textureIndex, FramebufferRenderer::NoTextureIndex);
            EXPECT_EQ(second, Writes{});
        }
        (void)copy.texture.release();
    }
}

// Slot 1 is on the free list and is handed out first, which leaves the count at 3. The second
// request finds the list empty and extends the count to 4. Asking twice for the same copy gives
// two slots: they are not looked up by copy.
TEST_F(FakeDeviceRendererTest, TileCopiesTakeFreedSlotsFirst) {
    cacheSlots({1, 0, 1}, 1);
    renderer.freeSlots = {1};
    FramebufferManager::TileCopy copy;
    EXPECT_EQ(renderer.getTextureIndex(copy), 1u);
    EXPECT_EQ(renderer.getTextureIndex(copy), 3u);
    EXPECT_EQ(renderer.textureCount, 4u);
}

// The texture cache's upload thread adds textures at any time, also between the mirror's copy
// and the frame's GPU tiles. Such a texture is sampled from the next frame on: in this frame its
// slot holds what the mirror knew of, a tile copy of this frame or the texture evicted from it
// (which the cache destroys once no frame holds it).
TEST_F(FakeDeviceRendererTest, TexturesMadeAfterTheMirrorAreSampledFromTheNextFrame) {
    // Keys that keep the two cached textures and the tile copy apart; their values have no other
    // meaning.
    constexpr uint64_t Old = 0xA0, New = 0xB0, CopyHash = 0xC0;
    // The two ways a late texture can meet a slot that is already spoken for: by a tile copy of
    // the same frame, or by the descriptor of an evicted texture.
    struct Case {
        const char *name;
        bool evictOld;
        // Where the new texture ends up in the cache: after the old one if that stays, in its
        // freed place if it was evicted.
        uint32_t newSlot;
    };
    for (const Case &c : {Case{"a slot past the mirror's, which a tile copy of the frame takes", false, 1},
                          Case{"a slot freed since the set bound the evicted texture there", true, 0}}) {
        SCOPED_TRACE(c.name);
        // A real texture cache on a device of its own, so eviction and slot reuse come from the
        // cache's code and not from values written by the test. Device and workers are declared
        // before the cache that uses them.
        test::CacheDoubleDevice cacheDevice;
        RenderWorker direct(&cacheDevice, "Texture Direct", RenderCommandListType::DIRECT);
        RenderWorker copyWorker(&cacheDevice, "Texture Copy", RenderCommandListType::COPY);
        TextureCache cache(&direct, &copyWorker, 1, &library, false);
        // Local to the case, so that each case begins with no slots bound; the renderer of the
        // fixture would carry bindings over from the case before.
        FramebufferRenderer r(&worker, false, UserConfiguration::GraphicsAPI::Vulkan, &library);
        // Puts a finished texture into the cache's map the way the upload thread would, under the
        // map's mutex, and returns the image's address for comparison. The Texture is handed to
        // the map and not deleted here.
        auto add = [&](uint64_t hash) {
            Texture *texture = new Texture();
            texture->texture = std::make_unique<TestTexture>();
            std::lock_guard lock(cache.textureMapMutex);
            cache.textureMap.add(hash, 1, texture);
            return texture->texture.get();
        };
        // The same as the fixture's update(), but for the local renderer and without the check of
        // the layout.
        auto writes = [&]() {
            r.updateShaderDescriptorSet(&worker, &drawBuffers, &outputBuffers, false);
            auto *set = static_cast<test::FakeDescriptorSet *>(r.textureSet->get());
            Writes out;
            for (const test::FakeDescriptorSet::TextureWrite &write : set->textureWrites) out.emplace_back(write.index, write.texture);
            set->textureWrites.clear();
            return out;
        };
        FramebufferManager fbManager;
        TestTexture copyTexture;
        fbManager.tileCopies[CopyHash].texture = std::unique_ptr<RenderTexture>(&copyTexture);
        DrawCallTile tiles[2];
        // The first tile asks for the texture that arrives late, the second for the tile copy that
        // competes for its slot.
        tiles[0].valid = true;
        tiles[0].tmemHash = New;
        tiles[1].valid = true;
        tiles[1].tileCopyUsed = true;
        tiles[1].tmemHash = CopyHash;
        interop::GPUTile out[2] = {};

        const RenderTexture *oldImage = add(Old);
        r.updateTextureCache(&cache);
        // An ordinary first frame, which binds the old image to slot 0. The eviction case depends
        // on this binding being in the set.
        EXPECT_EQ(writes(), (Writes{{0, oldImage}}));
        if (c.evictOld) {
            std::vector<uint64_t> evicted;
            // Runs after the old image was bound, so the set still refers to a texture that the
            // cache has given up.
            cache.evict(1000, evicted);
            ASSERT_EQ(evicted, std::vector<uint64_t>{Old});
        }

        // The frame: the mirror, then the new texture, then the tiles.
        r.updateTextureCache(&cache);
        // Added between the mirror's copy and the tiles: the cache already knows the texture while
        // the mirror does not.
        const RenderTexture *newImage = add(New);
        // The eviction case leaves the tile copy out, so any write in that frame could come only
        // from the late texture.
        r.createGPUTiles(tiles, c.evictOld ? 1 : 2, out, &fbManager, &cache, 2);
        const Writes frame = writes();
        // The lookup finds the texture in the cache but the mirror does not hold it, so the tile
        // gets no slot. An index taken straight from the cache would sample whatever that slot is
        // bound to in this frame.
        EXPECT_EQ(out[0].textureIndex, FramebufferRenderer::NoTextureIndex);
        if (c.evictOld) {
            EXPECT_EQ(frame, Writes{});
        } else {
            // The copy takes the very slot the cache gave to the new texture. Both are right in
            // their own view, which is why an index from the cache cannot be used before the next
            // mirror.
            EXPECT_EQ(out[1].textureIndex, c.newSlot);
            EXPECT_EQ(frame, (Writes{{c.newSlot, &copyTexture}}));
        }

        // The next frame's mirror holds it.
        r.updateTextureCache(&cache);
        r.createGPUTiles(tiles, 1, out, &fbManager, &cache, 3);
        EXPECT_EQ(out[0].textureIndex, c.newSlot);
        // The slot is rewritten for the new image, whether it last held the tile copy or the
        // evicted texture.
        EXPECT_EQ(writes(), (Writes{{c.newSlot, newImage}}));
        (void)fbManager.tileCopies[CopyHash].texture.release();
    }
}

// Order of choice for a slot: the replacement if there is one and replacements are on, else the
// decoded image, else the TMEM image.
TEST_F(FakeDeviceRendererTest, ReplacementsAreBoundWhenEnabled) {
    Texture replacement;
    TestTexture replacementTexture;
    replacement.texture = std::unique_ptr<RenderTexture>(&replacementTexture);
    cacheSlots({1, 1}, 1);
    // Set after cacheSlots, which fills the replacements with null.
    renderer.replacements[1] = &replacement;
    renderer.replacementsEnabled = true;
    EXPECT_EQ(update(), (Writes{{0, &gpuTextures[0]}, {1, &replacementTexture}}));
    // Turning replacements off forgets every bound slot.
    cacheSlots({1, 1}, 1);
    renderer.replacements[1] = &replacement;
    renderer.replacementsEnabled = false;
    // Slot 0 is written again as well, although neither its version nor its image changed: the
    // switch itself invalidates all bindings.
    EXPECT_EQ(update(), (Writes{{0, &gpuTextures[0]}, {1, &gpuTextures[1]}}));
    // A slot without a decoded image binds its TMEM image.
    TestTexture tmem;
    textures[0].tmem = std::unique_ptr<RenderTexture>(&tmem);
    // Moved out and not reset, because the image is a member of the fixture. It is moved back
    // below so that the local unique_ptr does not delete it when the test ends.
    std::unique_ptr<RenderTexture> decoded = std::move(textures[0].texture);
    cacheSlots({2, 1}, 2);
    // Raising the version of slot 0 to 2 is what triggers this write. Slot 1 keeps its version and
    // stays untouched.
    EXPECT_EQ(update(), (Writes{{0, &tmem}}));
    textures[0].texture = std::move(decoded);
    (void)textures[0].tmem.release();
    (void)replacement.texture.release();
}

} // namespace

namespace {

// The commands a scene records, as text.
struct RecordingList : test::FakeCommandList {
    // The renderer, the framebuffer record and the storage are only used to turn addresses into
    // names. They have to be set before recording, since the overrides dereference them.
    const FramebufferRenderer *renderer = nullptr;
    const FramebufferRenderer::Framebuffer *fb = nullptr;
    const RenderFramebufferStorage *storage = nullptr;
    // A list and not a map, because the test names a null pipeline too: the vertex depth test's
    // pipeline is null in this setup and is listed as "testZ".
    std::vector<std::pair<const RenderPipeline *, std::string>> pipelineNames;
    std::vector<std::string> log;

    std::string pipelineName(const RenderPipeline *pipeline) const {
        for (const auto &[p, name] : pipelineNames) {
            if (p == pipeline) return name;
        }
        return "?";
    }
    // Names a set by comparing its address with those the renderer holds now. An unknown one gives
    // "?", which shows up as a difference in the log and does not stop the recording.
    std::string setName(const RenderDescriptorSet *set) const {
        if (set == renderer->commonSet->get()) return "common";
        if (set == renderer->textureSet->get()) return "textures";
        if (set == fb->depthReadSet->get()) return "depthRead";
        if (set == fb->regularSet->get()) return "regular";
        if (set == fb->vertexTestSet->get()) return "vertexTest";
        if (set == renderer->vertexTestZSet->get()) return "testZ";
        return "?";
    }

    void barriers(RenderBarrierStages, const RenderBufferBarrier *buffers, uint32_t bufferCount, const RenderTextureBarrier *textures,
                  uint32_t textureCount) override {
        // Indexed by the numeric value of the layout, so the names have to stay in the order of
        // the enumeration.
        static const char *const layouts[] = {"unknown", "general", "read", "color", "depth", "depthRead", "copySrc", "copyDst", "resolveSrc", "resolveDst", "present"};
        std::string line = "barrier";
        // Any access other than a pure write is logged as a read. Buffers come before textures on
        // the line.
        for (uint32_t i = 0; i < bufferCount; i++) line += buffers[i].accessBits == RenderBufferAccess::WRITE ? " write" : " read";
        for (uint32_t i = 0; i < textureCount; i++) line += std::string(" ") + layouts[uint32_t(textures[i].layout)];
        log.push_back(line);
    }
    void setVertexBuffers(uint32_t, const RenderVertexBufferView *views, uint32_t, const RenderInputSlot *) override {
        // Tells the two vertex inputs apart by the address of the view array; everything that is
        // not the RSP array counts as raw.
        log.push_back(views == renderer->rspVertexViews ? "vertices rsp" : "vertices raw");
    }
    void setIndexBuffer(const RenderIndexBufferView *view) override { log.push_back(view == &renderer->testedIndexView ? "indices tested" : "indices faces"); }
    void setViewports(const RenderViewport *v, uint32_t) override {
        log.push_back("viewport " + std::to_string(int(v->x)) + " " + std::to_string(int(v->width)) + " " + std::to_string(int(v->height)));
    }
    void setScissors(const RenderRect *r, uint32_t) override { log.push_back("scissor " + text(*r)); }
    void setPipeline(const RenderPipeline *pipeline) override { log.push_back("pipeline " + pipelineName(pipeline)); }
    void setGraphicsPipelineLayout(const RenderPipelineLayout *) override { log.push_back("layout"); }
    void setGraphicsDescriptorSet(RenderDescriptorSet *set, uint32_t index) override { log.push_back("set " + std::to_string(index) + " " + setName(set)); }
    // The offset is multiplied by 80, the width of the target, to get a readable number: 1/80 for
    // a viewport of 80 pixels gives "1.0", 1/40 for one of 40 gives "2.0". Three characters are
    // kept to cut off the zeros of to_string.
    void setGraphicsPushConstants(uint32_t, const void *data) override {
        RasterParams params;
        std::memcpy(&params, data, sizeof(params));
        log.push_back("push " + std::to_string(params.renderIndex) + " " + std::to_string(params.halfPixelOffset[0] * 80.0f).substr(0, 3));
    }
    void setComputePipelineLayout(const RenderPipelineLayout *) override { log.push_back("compute layout"); }
    void setComputeDescriptorSet(RenderDescriptorSet *set, uint32_t index) override {
        log.push_back("compute set " + std::to_string(index) + " " + setName(set));
    }
    void setComputePushConstants(uint32_t, const void *data) override {
        RSPVertexTestZCB constants;
        std::memcpy(&constants, data, sizeof(constants));
        log.push_back("compute push " + std::to_string(constants.indexCount));
    }
    // Logs the total number of groups. One group is enough for the 6 indices of the test.
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override { log.push_back("dispatch " + std::to_string(x * y * z)); }
    void drawInstanced(uint32_t count, uint32_t, uint32_t start, uint32_t) override {
        log.push_back("draw " + std::to_string(count) + " " + std::to_string(start));
    }
    void drawIndexedInstanced(uint32_t count, uint32_t, uint32_t start, int32_t, uint32_t) override {
        log.push_back("drawIndexed " + std::to_string(count) + " " + std::to_string(start));
    }
    // Anything but the regular framebuffer is taken for the one with read-only depth, as the
    // storage has just these two.
    void setFramebuffer(const RenderFramebuffer *framebuffer) override {
        log.push_back(framebuffer == storage->framebuffer.get() ? "framebuffer regular" : "framebuffer depthRead");
    }
    // The green channel in tenths stands for the whole colour, and a count of 0 rectangles means
    // the entire target is cleared.
    void clearColor(uint32_t, RenderColor color, const RenderRect *, uint32_t rectCount) override {
        log.push_back("clearColor " + std::to_string(rectCount) + " " + std::to_string(int(color.g * 10)));
    }
    void clearDepth(bool, float depth, const RenderRect *, uint32_t rectCount) override {
        log.push_back("clearDepth " + std::to_string(rectCount) + " " + std::to_string(int(depth * 10)));
    }
};

// Has the size of the 80 × 60 targets, so a fill of {0, 0, 80, 60} counts as covering everything.
struct TestFramebuffer : RenderFramebuffer {
    uint32_t getWidth() const override { return 80; }
    uint32_t getHeight() const override { return 60; }
};

// An empty pipeline; the address of each object is all the log needs to name it.
struct TestPipeline : RenderPipeline {
    RenderPipelineProgram getProgram(const std::string &) const override { return {}; }
};

// Two triangles, so each draw logs 6 vertices or indices. The default viewport and scissor cover
// the target, and equal values in successive instances are what the check for unchanged state
// relies on.
InstanceDrawCall drawInstance(InstanceDrawCall::Type type, const RenderPipeline *pipeline, uint32_t start, RenderViewport viewport = {0, 0, 80, 60, 0, 1},
                              RenderRect scissor = {0, 0, 80, 60}) {
    InstanceDrawCall inst;
    inst.type = type;
    inst.pipeline = pipeline;
    inst.start = start;
    inst.triangleCount = 2;
    inst.viewport = viewport;
    inst.scissor = scissor;
    return inst;
}

// Feeds a hand-made list of instances to the recorder and compares the complete command log. State
// may be set only when it differs from what was last set, so the order of the instances is part of
// the test: moving one changes which commands its neighbours need.
TEST_F(FakeDeviceRendererTest, ScenesRecordOnlyChangedStateAndSwitchTheDepthFramebuffer) {
    RenderTarget color{0x100000, Framebuffer::Type::Color, RenderMultisampling(), false};
    RenderTarget depth{0x200000, Framebuffer::Type::Depth, RenderMultisampling(), false};
    color.width = depth.width = 80;
    color.height = depth.height = 60;
    RenderFramebufferStorage storage;
    storage.colorTarget = &color;
    storage.depthTarget = &depth;
    storage.framebuffer = std::make_unique<TestFramebuffer>();
    storage.readOnlyDepthFramebuffer = std::make_unique<TestFramebuffer>();

    // A pair's record, as addFramebuffer makes it.
    Workload workload;
    // Constructed for its effect on the workload, which then holds the first pair.
    test::FrameBuilder builder(workload);
    FramebufferRenderer::DrawParams params;
    params.worker = &worker;
    params.fbStorage = &storage;
    params.workload = &workload;
    params.fbWidth = 40;
    params.targetWidth = 80;
    params.targetHeight = 60;
    params.resolutionScale = {2.0f, 2.0f};
    renderer.addFramebuffer(params);
    cacheSlots({}, 0);
    // Finishes the frame before the instances are added by hand, so the recording below sees only
    // what this test puts in.
    renderer.endFramebuffers(&worker, &drawBuffers, &outputBuffers, false);
    ASSERT_EQ(renderer.framebufferCount, 1u);
    ASSERT_TRUE(renderer.framebuffers[0].scenes.empty());

    TestPipeline a, b, add, sub, negative;
    // Replaced by local objects so that the noise passes can be told apart by name.
    renderer.postBlendDitherNoiseAddPipeline = &add;
    renderer.postBlendDitherNoiseSubPipeline = &sub;
    renderer.postBlendDitherNoiseSubNegativePipeline = &negative;
    using T = InstanceDrawCall::Type;
    // The renderer's own list, since scenes hold indices into it and not instances.
    std::vector<InstanceDrawCall> &in = renderer.instances;
    InstanceDrawCall fill;
    fill.type = T::Fill;
    fill.clearRect = {0, 0, 80, 60};
    // Green for the colour clear, logged as 10. The depth clear at the end uses component 0
    // instead, which stays 0.
    fill.clearValue[1] = 1.0f;
    in.push_back(fill);
    // Half the target's width, so this clear has to pass a rectangle.
    fill.clearRect = {0, 0, 40, 60};
    in.push_back(fill);
    in.push_back(drawInstance(T::RSPTriangles, &a, 0));
    // The same state: a push and a draw.
    in.push_back(drawInstance(T::RSPTriangles, &a, 6));
    in.push_back(drawInstance(T::RawTriangles, &a, 3));
    // Nothing to draw into: skipped after the vertex input.
    in.push_back(drawInstance(T::Rectangle, &a, 9, {0, 0, 0, 60, 0, 1}));
    // The viewport is fine here but the scissor is empty, as left equals right. The rectangle
    // before it fails on a viewport of width 0.
    in.push_back(drawInstance(T::Rectangle, &a, 9, {0, 0, 80, 60, 0, 1}, {10, 0, 10, 60}));
    // A decal reads the depth target; a later depth write returns to the regular framebuffer.
    InstanceDrawCall decal = drawInstance(T::Rectangle, &b, 12);
    // The decal bits alone, without depth compare or update, are enough to ask for the read-only
    // depth framebuffer.
    decal.params.omL = 3u << 10;
    in.push_back(decal);
    // Also switches to half the width, so that a new viewport, a new scissor and a new half-pixel
    // offset appear together with the change of framebuffer.
    InstanceDrawCall write = drawInstance(T::Rectangle, &b, 12, {0, 0, 40, 60, 0, 1}, {0, 0, 40, 60});
    write.params.omL = 1u << 5;
    in.push_back(write);
    InstanceDrawCall noise = drawInstance(T::Rectangle, &b, 15, {0, 0, 40, 60, 0, 1}, {0, 0, 40, 60});
    noise.flags = InstanceDrawCall::FlagDitherNoise;
    in.push_back(noise);
    // Keeps the first flag and adds the second, so this instance gets one negative pass in place
    // of the add and subtract pair.
    noise.flags |= InstanceDrawCall::FlagDitherNoiseNegative;
    in.push_back(noise);
    InstanceDrawCall test;
    test.type = T::VertexTestZ;
    test.testZ.indexCount = 6;
    in.push_back(test);
    // The same pipeline, viewport and scissor as the first draws. They are nevertheless set again
    // in the log, because the compute pass invalidates the cached state.
    InstanceDrawCall tested = drawInstance(T::RSPTriangles, &a, 0);
    tested.flags = InstanceDrawCall::FlagTestedIndices;
    in.push_back(tested);
    InstanceDrawCall none;
    in.push_back(none);

    RasterScene scene;
    // Instances in list order, which makes the number in a "push" line the position in this list:
    // the decal is 7, the tested draw 12.
    for (uint32_t k = 0; k < in.size(); k++) scene.instanceIndices.push_back(k);
    FramebufferRenderer::Framebuffer &fb = renderer.framebuffers[0];
    fb.scenes.push_back(scene);
    fb.sceneOrder.push_back(0);

    auto list = std::make_unique<RecordingList>();
    list->renderer = &renderer;
    list->fb = &fb;
    list->storage = &storage;
    list->pipelineNames = {{&a, "a"}, {&b, "b"}, {&add, "add"}, {&sub, "sub"}, {&negative, "negative"}, {nullptr, "testZ"}};
    // The worker takes ownership of the list, so a plain pointer is kept for reading the log
    // afterwards.
    RecordingList *recording = list.get();
    worker.commandList = std::move(list);
    renderer.recordFramebuffer(&worker, 0);

    // The two skipped rectangles leave only one "vertices raw" behind. The instance of type None
    // at the end leaves nothing at all.
    const std::vector<std::string> expected = {
        "barrier color depth", "framebuffer regular", "layout", "set 0 common", "set 1 textures", "set 2 textures", "set 3 regular",
        // Fills: the whole target without rectangles, a part with one.
        "clearColor 0 10", "clearColor 1 10",
        "vertices rsp", "indices faces", "viewport 0 80 60", "scissor {0, 0, 80, 60}", "pipeline a", "push 2 1.0", "drawIndexed 6 0",
        "push 3 1.0", "drawIndexed 6 6",
        "vertices raw", "push 4 1.0", "draw 6 3",
        "vertices raw",
        // The decal.
        "barrier depthRead", "framebuffer depthRead", "set 3 depthRead", "pipeline b", "push 7 1.0", "draw 6 12",
        // The depth write.
        "barrier depth", "framebuffer regular", "set 3 regular", "viewport 0 40 60", "scissor {0, 0, 40, 60}", "push 8 2.0", "draw 6 12",
        // Dither noise: add then subtract, or the single negative pass; the pipeline is set again.
        "push 9 2.0", "draw 6 15", "pipeline add", "draw 6 15", "pipeline sub", "draw 6 15",
        "pipeline b", "push 10 2.0", "draw 6 15", "pipeline negative", "draw 6 15",
        // The vertex depth test reads the depth target, then every cached value starts over.
        "barrier depthRead", "framebuffer depthRead", "set 3 depthRead", "barrier write", "pipeline testZ", "compute layout", "compute push 6",
        "compute set 0 testZ", "compute set 1 vertexTest", "dispatch 1", "barrier read", "layout", "set 0 common", "set 1 textures", "set 2 textures",
        "set 3 depthRead",
        "vertices rsp", "indices tested", "viewport 0 80 60", "scissor {0, 0, 80, 60}", "pipeline a", "push 12 1.0", "drawIndexed 6 0",
    };
    EXPECT_EQ(recording->log, expected);
    // Both targets were drawn to, so both have to be marked; a multisampled target would otherwise
    // be read without its latest contents.
    EXPECT_TRUE(color.markedForResolve);
    EXPECT_TRUE(depth.markedForResolve);

    // Without a colour target only the fills record, into the depth target: the raster
    // pipelines have no layout bound and no colour attachment to draw into.
    storage.colorTarget = nullptr;
    // The same list and scene are recorded a second time, so the log has to start empty.
    recording->log.clear();
    renderer.recordFramebuffer(&worker, 0);
    const std::vector<std::string> depthOnly = {"barrier depth", "framebuffer regular", "clearDepth 0 0", "clearDepth 1 0"};
    EXPECT_EQ(recording->log, depthOnly);
}

// Shows how a tile copy's size and offsets reach the GPU tile. The texture coordinate scale is the
// copy's size over the sampled size, 40 / 20 = 2 and 20 / 10 = 2. The upper-left scale follows it
// only on an axis whose scale flag is set, else it is 1.
TEST_F(FakeDeviceRendererTest, GPUTilesOfTileCopies) {
    FramebufferManager fbManager;
    TestTexture copyTexture;
    FramebufferManager::TileCopy &copy = fbManager.tileCopies[0x55];
    copy.id = 0x55;
    copy.texture = std::unique_ptr<RenderTexture>(&copyTexture);
    // The texture is larger than the 40 × 20 area in use. The dimensions given to the shader are
    // those of the texture, the scale comes from the area.
    copy.textureWidth = 64;
    copy.textureHeight = 32;
    copy.width = 40;
    copy.height = 20;
    copy.scaleS = true;
    copy.scaleT = false;
    copy.sOffset[0] = 3;
    copy.sOffset[1] = 4;
    copy.sMask[0] = 0x3F;
    copy.sMask[1] = 0x1F;

    DrawCallTile tiles[4];
    // A copy sampled as it is, one reinterpreted, one whose copy is gone, one not in use.
    for (DrawCallTile &t : tiles) {
        t.valid = true;
        t.tileCopyUsed = true;
        t.tmemHash = 0x55;
        t.sampleWidth = 20;
        t.sampleHeight = 10;
    }
    // Differs from the first tile in a single flag: bit 0 of the result is clear, 0x6 instead of
    // 0x7.
    tiles[1].reinterpret = true;
    // No copy exists under this hash, which must leave the tile as it was.
    tiles[2].tmemHash = 0x66;
    tiles[3].valid = false;
    interop::GPUTile out[4] = {};
    // Starts at 0xFFFFFFF8: bits 3 and 4 are set so that a written tile shows them being cleared,
    // and the high bits so that it shows them being kept.
    for (interop::GPUTile &t : out) t.flags = 0xFFFFFF00u | 0xE0u | 0x18u;
    cacheSlots({1, 1}, 1);
    renderer.createGPUTiles(tiles, 4, out, &fbManager, nullptr, 7);

    EXPECT_EQ(out[0].tcScale.x, 2.0f);
    EXPECT_EQ(out[0].tcScale.y, 2.0f);
    EXPECT_EQ(out[0].ulScale.x, 2.0f);
    EXPECT_EQ(out[0].ulScale.y, 1.0f);
    EXPECT_EQ(out[0].texelShift.x, 3u);
    EXPECT_EQ(out[0].texelShift.y, 4u);
    EXPECT_EQ(out[0].texelMask.x, 0x3Fu);
    EXPECT_EQ(out[0].texelMask.y, 0x1Fu);
    EXPECT_EQ(out[0].textureDimensions.x, 64.0f);
    EXPECT_EQ(out[0].textureDimensions.y, 32.0f);
    EXPECT_EQ(out[0].textureDimensions.z, 1.0f);
    // Bits 0-4 written, the rest kept.
    EXPECT_EQ(out[0].flags, 0xFFFFFFE0u | 0x7u);
    EXPECT_EQ(out[1].flags, 0xFFFFFFE0u | 0x6u);
    // Each copy tile takes a new slot after the cache's two.
    EXPECT_EQ(out[0].textureIndex, 2u);
    EXPECT_EQ(out[1].textureIndex, 3u);
    // Both valid tiles refer to the same copy and still take a slot each, so two updates are
    // queued.
    EXPECT_EQ(renderer.textureUpdates.size(), 2u);
    for (int i : {2, 3}) {
        // Untouched tiles keep their starting flags and the zero scale.
        EXPECT_EQ(out[i].flags, 0xFFFFFFF8u) << i;
        EXPECT_EQ(out[i].tcScale.x, 0.0f) << i;
    }
    (void)copy.texture.release();
}

// Records are kept from frame to frame and matched by position, so their buffers are made once.
// Only records up to the count belong to the current frame; those past it hold old data.
TEST_F(FakeDeviceRendererTest, FramebufferRecordsAreReusedByPosition) {
    Workload workload;
    test::FrameBuilder builder(workload);
    builder.pair(0x200000);
    RenderFramebufferStorage storages[2];
    FramebufferRenderer::DrawParams params;
    params.worker = &worker;
    params.workload = &workload;
    params.fbWidth = 320;
    params.targetWidth = 320;
    params.targetHeight = 240;
    // Resets the count but not the list, as a new frame does, then adds the pairs. Each pair gets
    // its own misalignment, p + 1, so that its record can be recognised.
    auto frame = [&](uint32_t pairs) {
        renderer.framebufferCount = 0;
        for (uint32_t p = 0; p < pairs; p++) {
            params.fbPairIndex = p;
            params.fbStorage = &storages[p];
            params.horizontalMisalignment = float(p + 1);
            renderer.addFramebuffer(params);
        }
    };
    // Reads the parameters back out of the fake buffer's host memory, so the test sees what was
    // written for the shaders and not the input values.
    auto fbParamsOf = [&](uint32_t index) {
        FramebufferParams fbParams;
        std::memcpy(&fbParams, static_cast<test::FakeBuffer *>(renderer.framebuffers[index].paramsBuffer.get())->bytes.data(), sizeof(fbParams));
        return fbParams;
    };
    frame(2);
    ASSERT_EQ(renderer.framebuffers.size(), 2u);
    // Kept to show that the next frame writes into the same buffer instead of making a new one.
    const RenderBuffer *first = renderer.framebuffers[0].paramsBuffer.get();
    EXPECT_EQ(fbParamsOf(1).horizontalMisalignment, 2.0f);
    EXPECT_EQ(fbParamsOf(0).resolution[0], 320.0f);
    // Fewer pairs reuse the first records and leave the others as they were.
    params.resolutionScale = {2.0f, 2.0f};
    frame(1);
    EXPECT_EQ(renderer.framebufferCount, 1u);
    ASSERT_EQ(renderer.framebuffers.size(), 2u);
    EXPECT_EQ(renderer.framebuffers[0].paramsBuffer.get(), first);
    // The resolution is the target's size divided by the scale: 320 / 2 = 160, after 320 / 1 in
    // the first frame.
    EXPECT_EQ(fbParamsOf(0).resolution[0], 160.0f);
    EXPECT_EQ(fbParamsOf(0).resolutionScale[1], 2.0f);
    // The second record still has the storage and the parameters of the first frame, although the
    // scale has changed since.
    EXPECT_EQ(renderer.framebuffers[1].fbStorage, &storages[1]);
    EXPECT_EQ(fbParamsOf(1).resolution[0], 320.0f);
    frame(2);
    EXPECT_EQ(renderer.framebuffers.size(), 2u);
}

// Destroyed with the frame's uploads still being copied: the copies finish before the buffers
// they write go (ThreadSanitizer reports the race otherwise).
TEST_F(FakeDeviceRendererTest, DestructionWaitsForPendingUploads) {
    // On the heap, so that the test can choose the moment of destruction: right after the uploads
    // were started. It checks nothing with an EXPECT.
    auto pending = std::make_unique<FramebufferRenderer>(&worker, false, UserConfiguration::GraphicsAPI::Vulkan, &library);
    // Enough entries that the copy is likely to be still running when the renderer is destroyed.
    pending->renderIndices.resize(4096);
    pending->endFramebuffers(&worker, &drawBuffers, &outputBuffers, false);
    pending.reset();
}

} // namespace
