/*
 * Turns the game calls of a workload into instance records and then records those as draws, clears
 * and a compute vertex test on a command list. A frame runs resetFramebuffers and
 * updateTextureCache first, then createGPUTiles, addFramebuffer per framebuffer pair,
 * endFramebuffers, recordSetup and recordFramebuffer. The lists instances and renderIndices are
 * shared by the framebuffers of a frame and grow in step, so one number names a call in both and
 * reaches the shaders as a push constant. Texture slots come from a copy of the texture cache's
 * map, to which tile copies add slots for one frame. The uploader reads frame data from another
 * thread, so waitForUploaders must return before that data changes again.
 */
#include "gleam_framebuffer_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "gleam_color_converter.hpp"
#include "gleam_raster_shader.hpp"
#include "gleam_raster_shader_uber.hpp"
#include "gleam_render_target.hpp"
#include "gleam_rsp_processor.hpp"
#include "gleam_texture.hpp"
#include "gleam_texture_cache.hpp"

namespace Gleam {

namespace {

// Upper bound for FramebufferParams: addFramebuffer copies the whole structure into a mapped
// buffer of this size without checking, so the structure must not outgrow it.
constexpr uint64_t FramebufferParamsBufferSize = 256;

// Other-mode bits the classification reads.
constexpr uint32_t OtherModeLDepthCompare = 1u << 4;
constexpr uint32_t OtherModeLDepthUpdate = 1u << 5;
constexpr uint32_t OtherModeLCoverageDestLow = 1u << 8;
// This and the next three are values of small fields, compared after the functions below have
// shifted the field down. They are not masks like the three constants above.
constexpr uint32_t DepthModeDecal = 3;
constexpr uint32_t CycleTypeCopy = 2;
constexpr uint32_t CycleTypeFill = 3;
constexpr uint32_t DitherNoise = 2;

// Takes the two bits at 10 and 11. For omL = 0xC00 the shift gives 3, which is DepthModeDecal.
uint32_t depthMode(uint32_t omL) { return (omL >> 10) & 3; }
uint32_t cycleType(uint32_t omH) { return (omH >> 20) & 3; }
uint32_t rgbDither(uint32_t omH) { return (omH >> 6) & 3; }

// The pixels a quarter-pixel edge keeps. The scissor's upper and left edges keep the pixel they
// lie in (round down), its lower and right edges, which exclude themselves, the pixel they end in
// when they end past the pixel's corner (round up); in copy and fill mode its right edge keeps the
// column it lies in as well. A one- or two-cycle rectangle draws the pixels whose upper-left
// corner lies inside: upper and left edges inside a pixel start at the next one (round up), lower
// and right edges round up as the scissor's. Copy and fill rectangles start at whole pixels.
int32_t pixelDown(int32_t quarter) { return quarter >> 2; }
// Five quarters, a position of 1.25 pixels, give 2 here and 1 from pixelDown; four quarters give 1
// from both. Negative positions also round by direction and not toward zero: -1 gives 0 here and
// -1 from pixelDown.
int32_t pixelUp(int32_t quarter) { return (quarter + 3) >> 2; }

// NoOrigin and the values above it mean that an edge has no anchor. Values below it count in
// 1024ths of the framebuffer's width: with a width of 320, anchorPixels turns 0, 512 and 1024 into
// pixels 0, 160 and 320.
bool anchored(uint16_t origin) { return origin < FramebufferRenderer::NoOrigin; }

// The anchor of an origin in native pixels (integer product and division).
int32_t anchorPixels(uint32_t fbWidth, uint16_t origin) { return int32_t((int64_t(fbWidth) * origin) / 1024); }

// Remainder of truncating division; with a divisor of 0 the value itself.
int32_t remainderOf(int32_t value, int32_t divisor) { return divisor == 0 ? value : value % divisor; }

// Compares the floats exactly. That is enough for skipping redundant state, since a mismatch costs
// no more than setting the same viewport once again.
bool sameViewport(const RenderViewport &a, const RenderViewport &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.minDepth == b.minDepth && a.maxDepth == b.maxDepth;
}

bool sameRect(const RenderRect &a, const RenderRect &b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }

RenderTextureViewDesc view2D(RenderFormat format) {
    RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.mipLevels = 1;
    return desc;
}

// Snaps the right and bottom edges of a rectangle that end within one pixel of the
// framebuffer's to them.
FixedRect fixedRectSnapped(FixedRect rect, const FixedRect &fbRect, bool fixRects) {
    if (!fixRects) {
        return rect;
    }
    // The edges are in quarter pixels, so "less than 5" and "at most 4" below are the same bound
    // of one pixel: against a framebuffer edge of 1280, right edges from 1276 to 1284 become 1280.
    // A rectangle that starts at or beyond the framebuffer's edge is left alone, as snapping would
    // turn it inside out. The 64-bit difference cannot overflow for distant edges.
    if (rect.ulx < fbRect.lrx && std::abs(int64_t(rect.lrx) - int64_t(fbRect.lrx)) < 5) {
        rect.lrx = fbRect.lrx;
    }
    if (rect.uly < fbRect.lry && std::abs(int64_t(rect.lry) - int64_t(fbRect.lry)) <= 4) {
        rect.lry = fbRect.lry;
    }
    return rect;
}

// A rectangle's viewport is the rectangle itself, which guest coordinates and large resolution
// scales can make larger than the device's largest viewport, or carry past the range its edges
// must stay in. Along such an axis the viewport becomes the part of the rectangle that the scissor
// and the target let through: a rectangle of one colour draws the same pixels; a textured one
// spreads the texels of the whole rectangle over that part. Limits of 0 are not known.
void fitViewportAxis(float &origin, float &extent, int32_t visibleBegin, int32_t visibleEnd, float maxExtent, float lowest, float highest) {
    // A viewport within the limits stays untouched, which keeps texels at their exact place. The
    // cut below is made just for one that is too large or out of range.
    if (maxExtent <= 0.0f || (extent <= maxExtent && origin >= lowest && origin + extent <= highest)) {
        return;
    }
    // With an origin of -10000, an extent of 40000, a visible range of 0 to 1920 and a limit of
    // 32768, the axis becomes origin 0 and extent 1920. If the rectangle misses the visible range,
    // end lies before begin and the extent turns negative, which submitRasterScene skips like a
    // zero one.
    const float begin = std::max(origin, float(visibleBegin));
    const float end = std::min(origin + extent, float(visibleEnd));
    origin = begin;
    extent = std::min(end - begin, maxExtent);
    if (origin < lowest || origin + extent > highest) {
        extent = 0.0f;  // nothing of it lies where the device draws: the draw is left out
    }
}

// A rectangle that covers the framebuffer's whole width, edges included, counts as a background.
// Callers then keep it at the full width of the target and do not narrow it by the aspect ratio.
bool spansHorizontally(const FixedRect &rect, const FixedRect &fbRect) { return rect.ulx <= fbRect.ulx && fbRect.lrx <= rect.lrx; }

void setClearValue(float (&target)[4], const float4 &value) {
    target[0] = value.x;
    target[1] = value.y;
    target[2] = value.z;
    target[3] = value.w;
}

void setClearValue(InstanceDrawCall &instance, const float4 &value) { setClearValue(instance.clearValue, value); }

// Rectangles that do not meet give a result whose right lies left of its left, or whose bottom
// lies above its top. Test it with isEmpty before using it; a width or height computed from it may
// be negative.
RenderRect intersect(const RenderRect &a, const RenderRect &b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool isEmpty(const RenderRect &r) { return r.left >= r.right || r.top >= r.bottom; }

} // namespace

// Maps a guest rectangle to target pixels for scissors and clears. Horizontally it squeezes each
// edge toward its anchor by ratio and then applies the resolution scale; vertically it applies the
// scale alone. With a width of 320, scale 6, ratio 0.75 and no origins, pixels 0 to 320 become 6 *
// ((0 - 160) * 0.75 + 160) = 240 to 6 * 280 = 1680, a centred 4:3 picture in 1920.
RenderRect FramebufferRenderer::convertFixedRect(const FixedRect &rect, float2 resolutionScale, uint32_t fbWidth, float ratio, float extendedWeight,
                                                 int32_t horizontalMisalignment, uint16_t leftOrigin, uint16_t rightOrigin, bool rightColumnKept) {
    // A null rectangle becomes an all-zero one. As a scissor that has no area, so
    // submitRasterScene leaves the draw out.
    if (rect.isNull()) {
        return RenderRect{0, 0, 0, 0};
    }

    const int32_t half = int32_t(fbWidth / 2);
    const float e = extendedWeight;
    auto anchor = [&](uint16_t origin) -> float {
        if (!anchored(origin)) {
            return float(half);
        }
        // The weight moves the anchor from the centre to the origin's own place. For origin 1024
        // and a width of 320, weight 0 gives 160, 0.5 gives 240 and 1 gives 320. With weight 1 a
        // right edge at pixel 320 stays at 320 whatever the ratio is, and so at the target's right
        // border.
        return std::round(float(anchorPixels(fbWidth, origin)) * e + (1.0f - e) * float(half));
    };

    const float a = anchor(leftOrigin);
    const float b = anchor(rightOrigin);
    RenderRect result;
    // The left edge rounds down and the right edge up, so a fractional scale widens the rectangle
    // and does not lose a column that is partly covered.
    result.left = int32_t(std::floor(resolutionScale.x * ((float(pixelDown(rect.ulx)) - a) * ratio + a)));
    // A right edge of 1276 quarters ends exactly at pixel 319. It gives 319 by pixelUp, but 319 +
    // 1 = 320 when the column it lies in is kept. At 1279 both ways give 320.
    const int32_t rightPixel = rightColumnKept ? pixelDown(rect.lrx) + 1 : pixelUp(rect.lrx);
    result.right = int32_t(std::ceil(resolutionScale.x * ((float(rightPixel) - b) * ratio + b)));
    result.top = int32_t(std::round(resolutionScale.y * float(pixelDown(rect.uly))));
    result.bottom = int32_t(std::round(resolutionScale.y * float(pixelUp(rect.lry))));

    // Anchored edges are pulled back to a multiple of the rounded vertical scale, then moved by
    // the misalignment. With k = 4, an edge at 1442 has remainder 2 and lands on 1440 less the
    // misalignment. A scale below 0.5 rounds k to 0, where remainderOf returns the edge itself in
    // place of dividing by zero.
    const int32_t k = int32_t(std::round(resolutionScale.y));
    if (anchored(leftOrigin)) {
        result.left = result.left - horizontalMisalignment - remainderOf(result.left, k);
    }
    if (anchored(rightOrigin)) {
        result.right = result.right - horizontalMisalignment - remainderOf(result.right, k);
    }
    return result;
}

// Maps a rectangle to the viewport its vertices are spread over. It squeezes about the anchors as
// convertFixedRect does, but upper and left edges round up to the next whole pixel, results round
// to nearest and not outward, and anchors keep their fraction. An unanchored odd width of 321 is
// centred on 160.5 here and on 160 there.
RenderViewport FramebufferRenderer::convertViewportRect(const FixedRect &rect, float2 resolutionScale, uint32_t fbWidth, float ratio, float extendedWeight,
                                                        float horizontalMisalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    const float e = extendedWeight;
    auto center = [&](uint16_t origin) -> float {
        if (!anchored(origin)) {
            return float(fbWidth) / 2.0f;
        }
        return float(anchorPixels(fbWidth, origin)) * e + (1.0f - e) * float(fbWidth / 2);
    };
    auto edge = [&](int32_t pixel, uint16_t origin) -> float {
        const float c = center(origin);
        float value = std::round(resolutionScale.x * ((float(pixel) - c) * ratio + c));
        // The remainder is taken by the unrounded vertical scale, so fractional scales work here
        // too. It is found before the misalignment is subtracted, which leaves the misalignment as
        // the edge's offset from the multiple.
        if (anchored(origin)) {
            value = value - std::fmod(value, resolutionScale.y) - horizontalMisalignment;
        }
        return value;
    };

    const float left = edge(pixelUp(rect.ulx), leftOrigin);
    const float right = edge(pixelUp(rect.lrx), rightOrigin);
    const float top = std::round(resolutionScale.y * float(pixelUp(rect.uly)));
    const float bottom = std::round(resolutionScale.y * float(pixelUp(rect.lry)));
    RenderViewport viewport;
    viewport.x = left;
    viewport.y = top;
    // A rectangle too thin to reach a pixel corner gives equal edges and a width of 0, since both
    // edges round up. Such a viewport is kept in the record and skipped when the scene is
    // submitted.
    viewport.width = right - left;
    viewport.height = bottom - top;
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    return viewport;
}

uint32_t FramebufferRenderer::uberPipelineIndex(uint32_t omH, uint32_t omL) {
    // Copy and fill calls use no depth, whatever their depth bits say. Were the bits passed on,
    // such a call would pick a pipeline with depth state that its mode does not ask for.
    const bool copyOrFill = cycleType(omH) == CycleTypeCopy || cycleType(omH) == CycleTypeFill;
    // A decal gets a pipeline without the fixed depth comparison even when its compare bit is set.
    // Its depth target is bound for reading through depthReadSet instead.
    const bool zCmp = !copyOrFill && (omL & OtherModeLDepthCompare) != 0 && depthMode(omL) != DepthModeDecal;
    // Decals draw with the depth target read-only (see submitRasterScene).
    const bool zUpd = !copyOrFill && (omL & OtherModeLDepthUpdate) != 0 && depthMode(omL) != DepthModeDecal;
    return RasterShaderUber::pipelineStateIndex(zCmp, zUpd, (omL & OtherModeLCoverageDestLow) != 0);
}

// Every game call counts, fills and vertex tests included: a few more pipelines than the draws
// need at most, and never one fewer.
uint32_t FramebufferRenderer::uberPipelinesUsed(const Workload &workload) {
    uint32_t used = 0;
    // The result is a mask with one bit per pipeline index. The search ends early once all bits
    // are set, but looks at this between pairs, so the pair that completes the mask is still read
    // to its end.
    for (uint32_t pi = 0; pi < workload.fbPairCount && used != RasterShaderUber::AllPipelines; pi++) {
        const FramebufferPair &pair = workload.fbPairs[pi];
        for (uint32_t pr = 0; pr < pair.projectionCount; pr++) {
            const Projection &projection = pair.projections[pr];
            for (uint32_t ci = 0; ci < projection.gameCallCount; ci++) {
                const interop::OtherMode &mode = projection.gameCalls[ci].callDesc.otherMode;
                used |= 1u << uberPipelineIndex(mode.H, mode.L);
            }
        }
    }
    return used;
}

// Appends one RenderIndices and one InstanceDrawCall for each call it handles, including calls
// that draw nothing. The shaders look up the first list by the position of the second, so leaving
// out a push on one side would give later calls the records of their neighbours. The scene
// returned holds positions in the frame-wide list, which need not start at 0.
RasterScene FramebufferRenderer::classifyGameCalls(const DrawParams &p, std::vector<InstanceDrawCall> &instances, std::vector<RenderIndices> &indices) {
    RasterScene scene;
    const Workload &workload = *p.workload;
    const FramebufferPair &pair = workload.fbPairs[p.fbPairIndex];
    const DrawData &drawData = workload.drawData;
    const FixedRect &fbRect = pair.drawRect;

    // Aspect factor h (target over source) and its inverse r: only a framebuffer of about the
    // source's shape is widened. r is taken as source over target, one rounding instead of two,
    // so that 4:3 in 16:9 narrows by exactly 0.75.
    float r = 1.0f;
    if (!fbRect.isNull()) {
        const int32_t width = fbRect.width(false, true);
        const int32_t height = fbRect.height(false, true);
        if (height > 0 && p.aspectRatioSource > 0.0f) {
            const float ratio = float(width) / float(height);
            // The shape has to be within a tenth of the source's. A 320 by 240 image with source
            // 4:3 and target 16:9 gives r = 0.75. A 320 by 120 image has a ratio of 2.67, twice
            // the source's, and keeps r = 1.
            if (std::fabs(ratio / p.aspectRatioSource - 1.0f) < 0.1f) {
                r = p.aspectRatioSource / p.aspectRatioTarget;
            }
        }
    }
    const float W = float(p.fbWidth);
    const float sx = p.resolutionScale.x, sy = p.resolutionScale.y;
    const float e = p.extendedWeight;
    const float H = float(p.targetHeight);
    // wideWidth is the framebuffer stretched over the widened target, narrowWidth the same
    // framebuffer at the vertical scale, and halfExtra the margin on either side of the narrow
    // one. For W = 320, sx = 6 and sy = 4.5 they are 1920, 1440 and 240.
    const float wideWidth = sx * W;
    const float narrowWidth = sy * W;
    const float halfExtra = (sx * W - sy * W) / 2.0f;
    const bool hasColorTarget = p.fbStorage != nullptr && p.fbStorage->colorTarget != nullptr;
    const RasterShaderUber *uber = p.rasterShaderCache != nullptr ? p.rasterShaderCache->getGPUShaderUber() : nullptr;

    // Next free place in the tested-index buffer, counted in indices and starting at 0 for each
    // framebuffer pair. Triangles inside a vertex-test block move it forward.
    uint32_t testedIndexCount = 0;
    // Index of the open vertex-test-Z instance, if any.
    int64_t openBlock = -1;
    // Counts calls over all projections of the pair, so maxGameCallCount limits the pair as a
    // whole and can end it in the middle of a projection.
    uint32_t handled = 0;

    for (uint32_t pi = 0; pi < pair.projectionCount && handled < p.maxGameCallCount; pi++) {
        const Projection &projection = pair.projections[pi];
        if (projection.gameCallCount == 0) {
            continue;
        }

        const uint16_t origin = projection.transformIndex < drawData.viewportOrigins.size() ? drawData.viewportOrigins[projection.transformIndex] : NoOrigin;
        const bool projectionAnchored = origin < NoOrigin;
        // Places the narrow viewport inside the wide target. With halfExtra = 240 and full weight,
        // origin 0 gives offset 0, origin 512 gives 240 and origin 1024 gives 480, which are the
        // left, centred and right positions. At weight 0 every origin gives the centred 240.
        const float originOffset = projectionAnchored ? halfExtra * (float(origin) / 512.0f) * e + halfExtra * (1.0f - e) : halfExtra;

        for (uint32_t ci = 0; ci < projection.gameCallCount && handled < p.maxGameCallCount; ci++, handled++) {
            const GameCall &call = projection.gameCalls[ci];
            const DrawCall &desc = call.callDesc;
            // The raster shaders read the tile arrays at these indices unchecked: a call whose tiles
            // lie outside the workload's arrays samples none.
            const uint64_t tileEnd = uint64_t(desc.tileIndex) + desc.tileCount;
            // The sum above is made in 64 bits, so a huge tile index cannot wrap round and seem to
            // lie inside. Both arrays are measured because the shaders read them with the same
            // index.
            const bool tilesInside = tileEnd <= std::min(drawData.rdpTiles.size(), drawData.gpuTiles.size());
            indices.push_back({desc.callIndex, call.faceIndexStart, tilesInside ? desc.tileIndex : 0, tilesInside ? desc.tileCount : 0, call.highlightColor});

            InstanceDrawCall instance;
            const uint32_t omL = desc.otherMode.L, omH = desc.otherMode.H;
            // Fill-mode rectangles become clears; a fill-mode triangle covers its own pixels
            // with the fill colour that the recorder gave its vertices.
            if (cycleType(omH) == CycleTypeFill && projection.type == Projection::Type::Rectangle) {
                instance.type = InstanceDrawCall::Type::Fill;
                // A 16- or 8-bit image takes the fill word as memory holds it: the word's halves
                // or bytes in turn along memory, the first at pixels on a word boundary.
                const uint32_t phases = hasColorTarget && pair.colorSiz == 1 ? 4 : pair.colorSiz == 2 ? 2 : 1;
                // Splits the fill word from its high end. With two parts, 0xF801003F gives 0xF801
                // for phase 0 and 0x003F for phase 1. A single part takes the whole word by
                // itself, because the mask would need a shift by 32 bits, which is undefined for a
                // 32-bit value.
                auto phaseValue = [&](uint32_t phase, float (&value)[4]) {
                    const uint32_t bits = 32 / phases;
                    const uint32_t part = phases == 1 ? desc.fillColor : (desc.fillColor >> (32 - bits * (phase + 1))) & ((1u << bits) - 1);
                    if (!hasColorTarget) {
                        // Without a colour target the fill clears depth, and the depth clear in
                        // submitRasterScene reads just the first component. The cast keeps the low
                        // 16 bits of the part.
                        value[0] = ColorConverter::D16::toF(uint16_t(part));
                    } else if (pair.colorSiz == 3) {
                        setClearValue(value, ColorConverter::RGBA32::toRGBAF(part));
                    } else if (pair.colorSiz == 1) {
                        // 8-bit images are intensities.
                        const float intensity = float(part) / 255.0f;
                        setClearValue(value, float4(intensity, intensity, intensity, intensity));
                    } else {
                        setClearValue(value, ColorConverter::RGBA16::toRGBAF(uint16_t(part)));
                    }
                };
                // A word with equal parts, such as 0x00010001, needs no pattern and is cleared as
                // one rectangle. The many small rectangles below are built just when some part
                // differs from the first.
                bool partsDiffer = false;
                for (uint32_t k = 0; k < phases; k++) {
                    phaseValue(k, instance.fillValues[k]);
                    partsDiffer |= std::memcmp(instance.fillValues[k], instance.fillValues[0], sizeof(instance.fillValues[0])) != 0;
                }
                // A highlight colour replaces the fill colour over the whole rectangle. It also
                // switches off the alternating pattern further down, which would otherwise cover
                // it with the fill's own parts.
                if (call.highlightColor != 0) {
                    setClearValue(instance, ColorConverter::RGBA32::toRGBAF(call.highlightColor));
                } else {
                    // The last half or byte where the pixels do not take their own parts.
                    std::memcpy(instance.clearValue, instance.fillValues[phases - 1], sizeof(instance.clearValue));
                }
                const FixedRect rect = fixedRectSnapped(desc.rect, fbRect, p.fixRects);
                // A fill over the full width also covers the margins of a widened target, so it is
                // neither narrowed nor shifted. Narrower fills take the same ratio as the picture
                // they belong to.
                const bool plain = spansHorizontally(rect, fbRect);
                const float ratio = plain ? 1.0f : r;
                const int32_t misalignment = plain ? 0 : int32_t(p.horizontalMisalignment);
                instance.clearRect = convertFixedRect(rect, p.resolutionScale, p.fbWidth, ratio, e, misalignment, desc.rectLeftOrigin, desc.rectRightOrigin);
                // The fill stops at the scissor, placed as the rectangle is.
                if (!desc.scissorRect.isNull()) {
                    const RenderRect scissor = convertFixedRect(desc.scissorRect, p.resolutionScale, p.fbWidth, ratio, e, misalignment,
                                                                desc.scissorLeftOrigin, desc.scissorRightOrigin, true);
                    // A fill that the scissor cuts away entirely becomes None but still gets its
                    // record, which keeps the two lists in step.
                    instance.clearRect = intersect(instance.clearRect, scissor);
                    if (isEmpty(instance.clearRect)) {
                        instance.type = InstanceDrawCall::Type::None;
                    }
                }
                // Where the parts differ, the pixels of each part become rectangles: whole columns
                // when every row starts at the same place in the word (a width that is a multiple
                // of the parts per word), single pixels otherwise. A single-pixel pattern of more
                // than MaxFillCells pixels is filled with the last part alone: a display list
                // could otherwise ask for millions of rectangles in every fill.
                constexpr int64_t MaxFillCells = 1 << 16;
                const bool rowsAlike = pair.colorWidth % phases == 0;
                // Counts the rectangle's pixels in 64 bits, as the product of two large sides may
                // not fit in 32. Inverted edges count as 0.
                const int64_t cells = int64_t(std::max(pixelUp(rect.lrx) - pixelDown(rect.ulx), 0)) * std::max(pixelUp(rect.lry) - pixelDown(rect.uly), 0);
                if (instance.type == InstanceDrawCall::Type::Fill && call.highlightColor == 0 && partsDiffer && (rowsAlike || cells <= MaxFillCells)) {
                    const bool columns = rowsAlike;
                    const int32_t left = pixelDown(rect.ulx), right = pixelUp(rect.lrx);
                    // For whole columns the outer loop runs once, with y = 0, and the cell takes
                    // its top and bottom from the rectangle itself. Row 0 can speak for all rows
                    // since the image's width is a multiple of the parts.
                    const int32_t top = columns ? 0 : pixelDown(rect.uly), bottom = columns ? 1 : pixelUp(rect.lry);
                    // The image's first pixel in units of the parts: its byte address over the
                    // part's bytes.
                    const uint64_t firstPixel = phases == 4 ? pair.colorAddress : uint64_t(pair.colorAddress >> 1);
                    // The rectangles are gathered by part, so that each colour later needs one
                    // clear with a list of rectangles and not one clear per pixel.
                    std::vector<RenderRect> parts[InstanceDrawCall::MaxFillPhases];
                    for (int32_t y = top; y < bottom; y++) {
                        for (int32_t x = left; x < right; x++) {
                            const FixedRect cell = columns ? FixedRect(x * 4, rect.uly, x * 4 + 4, rect.lry) : FixedRect(x * 4, y * 4, x * 4 + 4, y * 4 + 4);
                            const RenderRect target = intersect(convertFixedRect(cell, p.resolutionScale, p.fbWidth, ratio, e, misalignment,
                                                                                 desc.rectLeftOrigin, desc.rectRightOrigin),
                                                                instance.clearRect);
                            if (isEmpty(target)) {
                                continue;
                            }
                            // The pixel's number in memory, and not its x, chooses the part. A
                            // 16-bit image at address 0x1002 starts at pixel 0x801, which is odd,
                            // so its first pixel takes the second half of the word. A negative x
                            // wraps in the unsigned sum without changing the part, since 2 and 4
                            // divide the range of the type.
                            const uint64_t pixel = firstPixel + uint64_t(y) * pair.colorWidth + uint64_t(x);
                            parts[pixel % phases].push_back(target);
                        }
                    }
                    instance.alternating = true;
                    // The lists of the parts lie one after another in scene.fillRects, in phase
                    // order. submitRasterScene walks them from fillRectStart by the counts alone,
                    // so the order written here is the order it depends on.
                    instance.fillRectStart = uint32_t(scene.fillRects.size());
                    for (uint32_t h = 0; h < phases; h++) {
                        instance.fillRectCounts[h] = uint32_t(parts[h].size());
                        scene.fillRects.insert(scene.fillRects.end(), parts[h].begin(), parts[h].end());
                    }
                }
            } else if (cycleType(omH) == CycleTypeFill && !hasColorTarget) {
                // A fill-mode triangle into a depth image only: nothing the colour pass can draw.
                instance.type = InstanceDrawCall::Type::None;
            } else if (desc.vertexTestZ == 1) {
                // Opens a block. The calls that follow, up to one with vertexTestZ equal to 2,
                // draw from the tested-index buffer and not from the face indices. One source
                // start, one destination start and one count describe the whole block, so its face
                // indices have to follow each other without gaps after the three that are skipped
                // here.
                instance.type = InstanceDrawCall::Type::VertexTestZ;
                instance.testZ.resolutionScale[0] = sx;
                instance.testZ.resolutionScale[1] = sy;
                instance.testZ.vertexIndex = desc.vertexTestZIndex;
                instance.testZ.srcIndexStart = call.faceIndexStart + 3;
                instance.testZ.dstIndexStart = testedIndexCount;
                instance.testZ.indexCount = 0;
                // This instance is pushed at the end of the loop body, so the current size is the
                // position it will have. Triangle calls use it to raise the block's index count.
                openBlock = int64_t(instances.size());
            } else if (desc.vertexTestZ == 2) {
                instance.type = InstanceDrawCall::Type::None;
                // Closes the block without recording anything. Later triangles go back to the
                // plain face indices.
                openBlock = -1;
            } else {
                instance.params = call.shaderDescription;
                const RasterShader *shader = nullptr;
                if (!p.ubershadersOnly && p.rasterShaderCache != nullptr) {
                    // The call's own shader is preferred. When the cache has none to give, the
                    // uber pipeline that matches its depth and coverage state is used, and when
                    // that is missing too the pipeline stays null and the draw is left out on
                    // submission.
                    shader = p.rasterShaderCache->getGPUShader(call.shaderDescription);
                }
                if (shader != nullptr) {
                    instance.pipeline = shader->pipeline.get();
                } else if (uber != nullptr) {
                    instance.pipeline = uber->pipelines[uberPipelineIndex(omH, omL)].get();
                }
                instance.triangleCount = desc.triangleCount;
                const bool blockOpen = openBlock >= 0;
                instance.flags = blockOpen ? InstanceDrawCall::FlagTestedIndices : 0;

                float scissorRatio = 1.0f;
                int32_t scissorMisalignment = 0;
                switch (projection.type) {
                case Projection::Type::Perspective:
                case Projection::Type::Orthographic: {
                    instance.type = InstanceDrawCall::Type::RSPTriangles;
                    // Inside a block the draw starts where its tested indices will be written.
                    // After an opening at 0, calls of 2 and 5 triangles start at 0 and 6, and the
                    // block's count ends at 21.
                    instance.start = blockOpen ? testedIndexCount : call.faceIndexStart;
                    const bool full = !projectionAnchored && (projection.type == Projection::Type::Orthographic ||
                                                              (desc.scissorRect.ulx <= fbRect.ulx && desc.scissorRect.lrx <= fbRect.lrx));
                    if (full) {
                        instance.viewport = {0.0f, 0.0f, wideWidth, H, 0.0f, 1.0f};
                        scissorRatio = 1.0f;
                    } else {
                        // Viewport and scissor have to shrink together. The narrow viewport takes
                        // the scissor ratio r, the wide one above takes 1; mixing them would cut
                        // the picture or leave it uncut at its sides.
                        instance.viewport = {originOffset, 0.0f, narrowWidth, H, 0.0f, 1.0f};
                        scissorRatio = r;
                    }
                    if (blockOpen) {
                        instances[size_t(openBlock)].testZ.indexCount += 3 * instance.triangleCount;
                        testedIndexCount += 3 * instance.triangleCount;
                    }
                    break;
                }
                case Projection::Type::Rectangle: {
                    instance.type = InstanceDrawCall::Type::Rectangle;
                    instance.start = call.rawVertexStart;
                    const FixedRect rect = fixedRectSnapped(desc.rect, fbRect, p.fixRects);
                    // A rectangle that samples a tile copy keeps ratio 1 and no misalignment,
                    // whatever its width or its origins. With ratio 1 the anchor cancels out: (x -
                    // c) * 1 + c is x. One such tile among the call's tiles is enough.
                    bool samplesTileCopy = false;
                    for (uint32_t t = 0; t < desc.tileCount; t++) {
                        const size_t tileIndex = size_t(desc.tileIndex) + t;
                        if (tileIndex < drawData.callTiles.size() && drawData.callTiles[tileIndex].tileCopyUsed) {
                            samplesTileCopy = true;
                        }
                    }
                    // Unlike a fill, a full-width rectangle is left wide here just when neither
                    // edge has an origin. An anchored one is squeezed toward its anchors even if
                    // it spans the framebuffer.
                    const bool plain = samplesTileCopy || (!anchored(desc.rectLeftOrigin) && !anchored(desc.rectRightOrigin) && spansHorizontally(rect, fbRect));
                    const float ratio = plain ? 1.0f : r;
                    const float misalignment = plain ? 0.0f : p.horizontalMisalignment;
                    instance.viewport =
                        convertViewportRect(rect, p.resolutionScale, p.fbWidth, ratio, e, misalignment, desc.rectLeftOrigin, desc.rectRightOrigin);
                    // Noise is for rectangles that ask for noise dither and neither compare nor
                    // update depth. The negative flag may be set without the other one, in which
                    // case submitRasterScene ignores it, as it looks at FlagDitherNoise first.
                    if (p.postBlendNoise == 1) {
                        const bool depthUsed = (omL & (OtherModeLDepthCompare | OtherModeLDepthUpdate)) != 0;
                        if (rgbDither(omH) == DitherNoise && !depthUsed) {
                            instance.flags |= InstanceDrawCall::FlagDitherNoise;
                        }
                        if (p.postBlendNoiseNegative != 0) {
                            instance.flags |= InstanceDrawCall::FlagDitherNoiseNegative;
                        }
                    }
                    // The scissor takes over the rectangle's ratio and misalignment, so that both
                    // are placed by the same rule and the cut stays at the same guest pixel.
                    scissorRatio = ratio;
                    scissorMisalignment = int32_t(misalignment);
                    break;
                }
                case Projection::Type::Triangle:
                default:
                    instance.type = InstanceDrawCall::Type::RawTriangles;
                    instance.start = call.rawVertexStart;
                    instance.viewport = {0.0f, 0.0f, wideWidth, H, 0.0f, 1.0f};
                    scissorRatio = r;
                    break;
                }
                const bool copyOrFill = cycleType(omH) == CycleTypeCopy || cycleType(omH) == CycleTypeFill;
                instance.scissor = convertFixedRect(desc.scissorRect, p.resolutionScale, p.fbWidth, scissorRatio, e, scissorMisalignment,
                                                    desc.scissorLeftOrigin, desc.scissorRightOrigin, copyOrFill);
                // The device takes no negative scissor offset; nothing lies left of the target.
                instance.scissor.left = std::max(instance.scissor.left, 0);
                // The scissor has to be final before this step, because the visible range comes
                // from it. Other call types have viewports made from the target's own size and
                // need no fitting. Without a device the limits are unknown and the viewport is
                // kept.
                if (instance.type == InstanceDrawCall::Type::Rectangle && p.worker != nullptr && p.worker->device != nullptr) {
                    const RenderDeviceCapabilities &limits = p.worker->device->getCapabilities();
                    fitViewportAxis(instance.viewport.x, instance.viewport.width, instance.scissor.left, std::min(instance.scissor.right, int32_t(p.targetWidth)),
                                    limits.maxViewportWidth, limits.viewportBoundsMin, limits.viewportBoundsMax);
                    fitViewportAxis(instance.viewport.y, instance.viewport.height, std::max(instance.scissor.top, 0),
                                    std::min(instance.scissor.bottom, int32_t(p.targetHeight)), limits.maxViewportHeight, limits.viewportBoundsMin,
                                    limits.viewportBoundsMax);
                }
            }

            // The position is taken before the push, so it names the instance that the next line
            // adds.
            scene.instanceIndices.push_back(uint32_t(instances.size()));
            instances.push_back(instance);
        }
    }
    return scene;
}

// Creates just what needs no frame data. The dummy textures, the texture set, the vertex-test set
// and the dummy buffer are made on first use. The shader library is kept as a plain pointer and
// has to outlive the renderer.
FramebufferRenderer::FramebufferRenderer(RenderWorker *worker, bool raytracing, UserConfiguration::GraphicsAPI graphicsAPI, const ShaderLibrary *shaderLibrary) {
    (void)raytracing;
    (void)graphicsAPI;
    RenderDevice *device = worker->device;
    uploader = std::make_unique<BufferUploader>(device);
    commonSet = std::make_unique<FramebufferRendererDescriptorCommonSet>(shaderLibrary->samplerLibrary, device->getCapabilities().raytracing, device);
    this->shaderLibrary = shaderLibrary;
    frameParams.ditherNoiseStrength = 1.0f;
}

FramebufferRenderer::~FramebufferRenderer() {
    // The uploader's thread may still be copying into the buffer pairs declared after it, which
    // go first.
    if (uploader != nullptr) {
        uploader->wait();
    }
    // The views go before the textures they were created from.
    dummyColorTextureView.reset();
    dummyDepthTextureView.reset();
    dummyColorTexture.reset();
    dummyDepthTexture.reset();
}

// Starts a frame by emptying the call lists. The framebuffer records are not destroyed: setting
// the count to 0 lets addFramebuffer use their buffers and descriptor sets again. It rewrites them
// in place, so the device must have finished the frame that used them, and the uploader must no
// longer be reading the lists cleared here.
void FramebufferRenderer::resetFramebuffers(RenderWorker *worker, bool viewUbershaders, float ditherNoiseStrength, const RenderMultisampling &multisampling) {
    instances.clear();
    renderIndices.clear();
    frameParams.viewUbershaders = viewUbershaders ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    framebufferCount = 0;

    RenderDevice *device = worker->device;
    // The dummies exist after the first frame and are made again after updateMultisampling dropped
    // them. A new sample count passed here while they exist has no effect on them.
    if (dummyColorTexture == nullptr) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = 4;
        desc.height = 4;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.multisampling = multisampling;
        desc.format = shaderLibrary->colorFormat();
        desc.flags = RenderTextureFlag::RENDER_TARGET;
        dummyColorTexture = device->createTexture(desc);
        dummyColorTexture->setName("Framebuffer Renderer Color Dummy");
        dummyColorTextureView = dummyColorTexture->createTextureView(view2D(desc.format));
        // A new texture has not been given a layout yet. Clearing the flag makes the next
        // recordSetup move it to the one its descriptors name.
        dummyColorTextureMoved = false;
    }
    if (dummyDepthTexture == nullptr) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = 4;
        desc.height = 4;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.multisampling = multisampling;
        desc.format = RenderTarget::depthBufferFormat();
        desc.flags = RenderTextureFlag::DEPTH_TARGET;
        dummyDepthTexture = device->createTexture(desc);
        dummyDepthTexture->setName("Framebuffer Renderer Depth Dummy");
        dummyDepthTextureView = dummyDepthTexture->createTextureView(view2D(desc.format));
        dummyDepthTextureMoved = false;
    }
}

// Copies the cache's map so that the rest of the frame can work without its lock while other
// threads go on adding textures. It has to run before createGPUTiles, which checks slots against
// this copy and hands out free ones from it.
void FramebufferRenderer::updateTextureCache(TextureCache *textureCache) {
    {
        // All fields are copied under one lock. The global version then belongs to the slot
        // versions copied with it, on which the skipping in updateShaderDescriptorSet relies.
        std::lock_guard<std::mutex> lock(textureCache->textureMapMutex);
        const TextureMap &map = textureCache->textureMap;
        versions = map.versions;
        textures = map.textures;
        replacements = map.replacements;
        freeSlots = map.freeSlots;
        textureCount = uint32_t(textures.size());
        cacheVersion = map.globalVersion;
        replacementsEnabled = map.replacementMapEnabled.load();
    }
    // Drops the tile copies of the previous frame. A call after createGPUTiles would lose the
    // bindings and layout changes that its tiles need.
    textureUpdates.clear();
    textureBarriers.clear();
}

// Gives a tile copy a texture slot for this frame: the last free one, or a new one past the end.
// With 100 textures and free slots 7 and 12, four calls return 12, 7, 100 and 101. The slots are
// taken from the copy of the free list, so the cache does not know of them and the next
// updateTextureCache forgets them.
uint32_t FramebufferRenderer::getTextureIndex(const FramebufferManager::TileCopy &tileCopy) {
    uint32_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        slot = textureCount++;
    }
    // The slot is just noted here. updateShaderDescriptorSet writes the descriptor, and
    // recordSetup issues the barrier before any draw samples the copy.
    textureUpdates.push_back({tileCopy.texture.get(), slot, nullptr});
    textureBarriers.push_back({tileCopy.texture.get(), RenderTextureLayout::SHADER_READ});
    return slot;
}

// Fills one GPU tile for each call tile at the same index. A tile gets its texture either from the
// cache or from a framebuffer tile copy. Where neither has one, the tile keeps NoTextureIndex and
// its other fields stay as they were.
void FramebufferRenderer::createGPUTiles(const DrawCallTile *callTiles, uint32_t callTileCount, interop::GPUTile *dstGPUTiles, const FramebufferManager *fbManager,
                                         TextureCache *textureCache, uint64_t submissionFrame) {
    for (uint32_t i = 0; i < callTileCount; i++) {
        const DrawCallTile &callTile = callTiles[i];
        interop::GPUTile &gpuTile = dstGPUTiles[i];
        // A tile left without a texture samples nothing rather than a slot that holds none.
        gpuTile.textureIndex = NoTextureIndex;
        if (!callTile.valid) {
            continue;
        }
        if (!callTile.tileCopyUsed) {
            uint32_t slot = 0;
            interop::float2 scale = {1.0f, 1.0f};
            interop::float3 dimensions = {0.0f, 0.0f, 0.0f};
            bool replaced = false, hasMipmaps = false;
            // The cache answers for its current state, which can be newer than the copy this frame
            // works with. The slot it returns is therefore checked once more below.
            if (!textureCache->useTexture(callTile.tmemHash, submissionFrame, slot, scale, dimensions, replaced, hasMipmaps)) {
                continue;
            }
            // The cache's upload thread may have added the texture after the mirror was copied:
            // this frame's texture set does not hold it, and its slot still holds what the mirror
            // knew of (nothing, a texture evicted from it or a tile copy of this frame). It is
            // sampled from the next frame on, as a texture not yet loaded.
            if (slot >= textures.size() || textures[slot] == nullptr) {
                continue;
            }
            gpuTile.tcScale = scale;
            gpuTile.ulScale = scale;
            gpuTile.textureDimensions = dimensions;
            gpuTile.texelShift = {0, 0};
            // A zero shift and a mask of all ones leave texel positions unchanged. Other values
            // come in with tile copies, in the branch below.
            gpuTile.texelMask = {0xFFFFFFFFu, 0xFFFFFFFFu};
            // A slot beyond the descriptor set's limit can never be bound, so the tile samples
            // nothing. updateShaderDescriptorSet passes over the same slots.
            gpuTile.textureIndex = slot < FramebufferRendererDescriptorTextureSet::MaxTextures ? slot : NoTextureIndex;
            uint32_t low = 0;
            if (replaced) low |= 1u << 1;
            if (!replaced && callTile.tmemOverflow) low |= 1u << 3;
            if (hasMipmaps) low |= 1u << 4;
            // Replaces the low five bits and keeps the higher ones that the caller has set. A
            // replaced texture with mipmaps gives bits 1 and 4, that is 18. Bits 0 and 2 stay
            // clear, as they belong to tile copies.
            gpuTile.flags = (gpuTile.flags & ~0x1Fu) | low;
        } else {
            // A copy whose setup found no image to copy from was never given a texture.
            auto it = fbManager->tileCopies.find(callTile.tmemHash);
            if (it == fbManager->tileCopies.end() || it->second.texture == nullptr) {
                continue;
            }
            const FramebufferManager::TileCopy &copy = it->second;
            // The scale leads from the size the game samples to the size of the copy: a copy 256
            // wide for a sample width of 64 gives 4. A sample size of 0 gives 1 and avoids the
            // division.
            gpuTile.tcScale.x = callTile.sampleWidth != 0 ? float(copy.width) / float(callTile.sampleWidth) : 1.0f;
            gpuTile.tcScale.y = callTile.sampleHeight != 0 ? float(copy.height) / float(callTile.sampleHeight) : 1.0f;
            gpuTile.ulScale.x = copy.scaleS ? gpuTile.tcScale.x : 1.0f;
            gpuTile.ulScale.y = copy.scaleT ? gpuTile.tcScale.y : 1.0f;
            gpuTile.texelShift = {copy.sOffset[0], copy.sOffset[1]};
            gpuTile.texelMask = {copy.sMask[0], copy.sMask[1]};
            // Each tile takes a slot of its own, even when several tiles share one copy. The slot
            // is used up even if it turns out to be past the limit tested next.
            const uint32_t slot = getTextureIndex(copy);
            gpuTile.textureIndex = slot < FramebufferRendererDescriptorTextureSet::MaxTextures ? slot : NoTextureIndex;
            gpuTile.textureDimensions = {float(copy.textureWidth), float(copy.textureHeight), 1.0f};
            // Bit 0: the copy is sampled as it is, without reinterpretation.
            const uint32_t low = (callTile.reinterpret ? 0u : 1u) | (1u << 1) | (1u << 2);
            // The result is 7 for a copy sampled as it is and 6 for one that needs
            // reinterpretation; the higher bits are kept.
            gpuTile.flags = (gpuTile.flags & ~0x1Fu) | low;
        }
    }
}

// Prepares one framebuffer pair: parameters, descriptor sets, vertex and index views, and the
// scene of its calls. The dummy textures must exist, so resetFramebuffers comes first. The views
// and pipelines are members and not part of the record, so the last call decides them for all
// framebuffers of the frame.
void FramebufferRenderer::addFramebuffer(const DrawParams &p) {
    RenderDevice *device = p.worker->device;
    // Records are added when a frame has more framebuffers than any before it, and are reused
    // afterwards.
    while (framebuffers.size() <= framebufferCount) {
        Framebuffer record;
        RenderBufferDesc desc;
        desc.size = FramebufferParamsBufferSize;
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = RenderBufferFlag::CONSTANT;
        record.paramsBuffer = device->createBuffer(desc);
        record.depthReadSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
        record.regularSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
        record.vertexTestSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
        framebuffers.push_back(std::move(record));
    }
    Framebuffer &fb = framebuffers[framebufferCount];
    framebufferCount++;

    FramebufferParams fbParams;
    // The target's size in guest pixels: a target of 1920 at a horizontal scale of 6 gives 320.
    fbParams.resolution[0] = float(p.targetWidth) / p.resolutionScale.x;
    fbParams.resolution[1] = float(p.targetHeight) / p.resolutionScale.y;
    fbParams.resolutionScale[0] = p.resolutionScale.x;
    fbParams.resolutionScale[1] = p.resolutionScale.y;
    fbParams.horizontalMisalignment = p.horizontalMisalignment;
    void *mapped = fb.paramsBuffer->map();
    std::memcpy(mapped, &fbParams, sizeof(fbParams));
    fb.paramsBuffer->unmap();

    const RenderTarget *colorTarget = p.fbStorage != nullptr ? p.fbStorage->colorTarget : nullptr;
    const RenderTarget *depthTarget = p.fbStorage != nullptr ? p.fbStorage->depthTarget : nullptr;
    const RenderTexture *backgroundColor = colorTarget != nullptr ? colorTarget->getResolvedTexture() : dummyColorTexture.get();
    const RenderTextureView *backgroundColorView = colorTarget != nullptr ? colorTarget->getResolvedTextureView() : dummyColorTextureView.get();
    const RenderTexture *depthTexture = depthTarget != nullptr ? depthTarget->texture.get() : dummyDepthTexture.get();
    const RenderTextureView *depthView = depthTarget != nullptr ? depthTarget->textureView.get() : dummyDepthTextureView.get();
    auto writeSet = [&](FramebufferRendererDescriptorFramebufferSet &set, const RenderTexture *color, const RenderTextureView *colorView,
                        const RenderTexture *depth, const RenderTextureView *view) {
        RenderDescriptorSet *descriptors = set.get();
        descriptors->setBuffer(set.fbParams, fb.paramsBuffer.get(), sizeof(FramebufferParams));
        descriptors->setTexture(set.backgroundColor, color, RenderTextureLayout::SHADER_READ, colorView);
        descriptors->setTexture(set.backgroundDepth, depth, RenderTextureLayout::DEPTH_READ, view);
    };
    // The three sets differ in which real images they expose. While depth is being written it must
    // not be sampled as well, so regularSet names the dummy depth; depthReadSet goes with the
    // read-only framebuffer. The vertex test needs depth alone and gets the dummy colour.
    writeSet(*fb.depthReadSet, backgroundColor, backgroundColorView, depthTexture, depthView);
    writeSet(*fb.regularSet, backgroundColor, backgroundColorView, dummyDepthTexture.get(), dummyDepthTextureView.get());
    writeSet(*fb.vertexTestSet, dummyColorTexture.get(), dummyColorTextureView.get(), depthTexture, depthView);

    const RasterShaderUber *uber = p.rasterShaderCache != nullptr ? p.rasterShaderCache->getGPUShaderUber() : nullptr;
    // Without an uber shader the pointers from an earlier call stay as they are.
    if (uber != nullptr) {
        pipelineLayout = uber->pipelineLayout.get();
        postBlendDitherNoiseAddPipeline = uber->postBlendDitherNoiseAddPipeline.get();
        postBlendDitherNoiseSubPipeline = uber->postBlendDitherNoiseSubPipeline.get();
        postBlendDitherNoiseSubNegativePipeline = uber->postBlendDitherNoiseSubNegativePipeline.get();
    }

    const Workload &workload = *p.workload;
    const DrawData &drawData = workload.drawData;
    const DrawBuffers &drawBuffers = workload.drawBuffers;
    const OutputBuffers &outputBuffers = workload.outputBuffers;
    const uint32_t n = uint32_t(drawData.worldIndices.size());
    // Positions have four components per vertex, so 12 values are 3 vertices. With the strides
    // below that makes views of 48, 24 and 48 bytes.
    const uint32_t m = uint32_t(drawData.triPositions.size() / 4);
    const uint32_t strides[3] = {16, 8, 16};
    for (uint32_t i = 0; i < 3; i++) {
        inputSlots[i] = RenderInputSlot{i, strides[i], RenderInputSlotClassification::PER_VERTEX_DATA};
    }
    const OutputBuffers::Index rspOutputs[3] = {OutputBuffers::ScreenPositionsBuffer, OutputBuffers::TexcoordsBuffer, OutputBuffers::ColorsBuffer};
    const DrawBuffers::Index rawInputs[3] = {DrawBuffers::TriPositionsBuffer, DrawBuffers::TriTexcoordsBuffer, DrawBuffers::TriColorsBuffer};
    for (uint32_t i = 0; i < 3; i++) {
        // The same three slots are served by two sources. Transformed vertices come from the
        // buffers that the compute passes write, raw ones for rectangles and screen triangles from
        // the uploaded draw buffers.
        rspVertexViews[i].buffer = {outputBuffers[rspOutputs[i]].buffer.get(), 0};
        rspVertexViews[i].size = strides[i] * n;
        rawVertexViews[i].buffer = {drawBuffers[rawInputs[i]].defaultBuffer.get(), 0};
        rawVertexViews[i].size = strides[i] * m;
    }
    faceIndexView.buffer = {drawBuffers[DrawBuffers::FaceIndicesBuffer].defaultBuffer.get(), 0};
    faceIndexView.size = (uint32_t(drawData.faceIndices.size()) * 4) & ~3u;
    faceIndexView.format = RenderFormat::R32_UINT;
    const ComputedBuffer &testedIndices = outputBuffers[OutputBuffers::TestZIndicesBuffer];
    testedIndexBuffer = testedIndices.buffer.get();
    testedIndexView.buffer = {testedIndexBuffer, 0};
    testedIndexView.size = uint32_t(testedIndices.capacity);
    testedIndexView.format = RenderFormat::R32_UINT;

    fb.scenes.clear();
    fb.sceneOrder.clear();
    fb.fbStorage = p.fbStorage;

    // Every framebuffer of a frame draws from one workload's records.
    frameParams.drawRecordCount = uint32_t(std::min(drawData.rdpParams.size(), drawData.renderParams.size()));
    // Taking the shorter of the two arrays makes a number below the count valid in both.
    frameParams.tileRecordCount = uint32_t(std::min(drawData.rdpTiles.size(), drawData.gpuTiles.size()));
    RasterScene scene = classifyGameCalls(p, instances, renderIndices);
    // A pair without calls gets no scene, so recordFramebuffer sets up its targets and records
    // nothing more.
    if (!scene.instanceIndices.empty()) {
        fb.sceneOrder.push_back(fb.scenes.size());
        fb.scenes.push_back(std::move(scene));
    }
}

// Hands the finished lists to the uploader and binds the buffers. It must come after the last
// addFramebuffer: the uploader gets the address of the vector's data, and one more push could move
// that data while it is being copied. The descriptor updates come after the submit because they
// read the default buffers of the pairs submitted.
void FramebufferRenderer::endFramebuffers(RenderWorker *worker, const DrawBuffers *drawBuffers, const OutputBuffers *outputBuffers, bool raytracing) {
    std::vector<BufferUploader::Upload> uploads(2);
    uploads[0].data = renderIndices.data();
    uploads[0].begin = 0;
    uploads[0].end = renderIndices.size();
    uploads[0].stride = sizeof(RenderIndices);
    uploads[0].bufferFlags = RenderBufferFlag::STORAGE;
    uploads[0].bufferPair = &renderIndicesPair;
    uploads[1].data = &frameParams;
    uploads[1].begin = 0;
    uploads[1].end = 1;
    uploads[1].stride = sizeof(FrameParams);
    uploads[1].bufferFlags = RenderBufferFlag::CONSTANT;
    uploads[1].bufferPair = &frameParamsPair;
    uploader->submit(worker, uploads);
    updateShaderDescriptorSet(worker, drawBuffers, outputBuffers, raytracing);
    updateRSPVertexTestZSet(worker, drawBuffers, outputBuffers);
}

// Writes set 0 anew and brings the texture set up to date slot by slot. boundVersions remembers
// what each slot was last written with, so an unchanged texture costs one comparison.
void FramebufferRenderer::updateShaderDescriptorSet(RenderWorker *worker, const DrawBuffers *drawBuffers, const OutputBuffers *outputBuffers, bool raytracing) {
    (void)outputBuffers;
    (void)raytracing;
    // Makes the next pass write the slots again. It is needed for a new set, which holds nothing
    // yet, and when replacements are switched on or off, since that changes the image of a slot
    // but not its version.
    auto forgetBoundSlots = [this]() {
        boundVersions.clear();
        boundCacheVersion = 0;
        boundReplacementsEnabled = replacementsEnabled;
    };
    const uint32_t neededCapacity = std::min<uint32_t>(textureCount + 1, FramebufferRendererDescriptorTextureSet::MaxTextures);
    if (textureSet == nullptr || textureSet->capacity < neededCapacity) {
        // The old set is released before the larger one is allocated, so both are not held at
        // once.
        textureSet.reset();
        textureSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(worker->device, textureSetCapacityFor(textureCount));
        forgetBoundSlots();
    } else if (boundReplacementsEnabled != replacementsEnabled) {
        forgetBoundSlots();
    }

    RenderDescriptorSet *common = commonSet->get();
    const RenderBufferStructuredView renderIndicesView = {sizeof(RenderIndices), 0};
    // The strides here have to match the element sizes the shaders declare. This one is given as a
    // plain number and does not follow a change to the structure.
    const RenderBufferStructuredView rdpParamsView = {128, 0};
    const RenderBufferStructuredView rdpTilesView = {sizeof(interop::RDPTile), 0};
    const RenderBufferStructuredView gpuTilesView = {sizeof(interop::GPUTile), 0};
    const RenderBufferStructuredView renderParamsView = {sizeof(interop::RenderParams), 0};
    common->setBuffer(commonSet->frParams, frameParamsPair.defaultBuffer.get(), sizeof(FrameParams));
    common->setBuffer(commonSet->instanceRenderIndices, renderIndicesPair.defaultBuffer.get(), 0, &renderIndicesView);
    const DrawBuffers &buffers = *drawBuffers;
    if (dummyBuffer == nullptr) {
        RenderBufferDesc desc;
        desc.size = 256;
        desc.heapType = RenderHeapType::DEFAULT;
        desc.flags = RenderBufferFlag::STORAGE;
        dummyBuffer = worker->device->createBuffer(desc);
        dummyBuffer->setName("Framebuffer Renderer Dummy Buffer");
    }
    // A draw buffer without an allocation is bound as the dummy, so each binding names a real
    // buffer. The record counts in frameParams tell how many entries there are.
    auto existing = [&](DrawBuffers::Index index) {
        const RenderBuffer *buffer = buffers[index].defaultBuffer.get();
        return buffer != nullptr ? buffer : dummyBuffer.get();
    };
    common->setBuffer(commonSet->instanceRDPParams, existing(DrawBuffers::RDPParamsBuffer), 0, &rdpParamsView);
    common->setBuffer(commonSet->rdpTiles, existing(DrawBuffers::RDPTilesBuffer), 0, &rdpTilesView);
    common->setBuffer(commonSet->gpuTiles, existing(DrawBuffers::GPUTilesBuffer), 0, &gpuTilesView);
    common->setBuffer(commonSet->dynamicRenderParams, existing(DrawBuffers::RenderParamsBuffer), 0, &renderParamsView);

    // New slots start at version 0, which makes them differ from a cache slot with any other
    // version. Shrinking drops the tail, so slots that come back later are written again.
    boundVersions.resize(textureCount, 0);
    RenderDescriptorSet *texturesSet = textureSet->get();
    if (boundCacheVersion != cacheVersion) {
        const size_t slotCount = std::min({versions.size(), boundVersions.size(), size_t(textureSet->capacity)});
        for (size_t i = 0; i < slotCount; i++) {
            if (versions[i] == boundVersions[i]) {
                continue;
            }
            boundVersions[i] = versions[i];
            const Texture *texture = i < textures.size() ? textures[i] : nullptr;
            // The version is noted even though nothing is written, and the descriptor keeps its
            // old image. No tile of this frame samples it, because createGPUTiles refuses slots
            // that have no texture in the copied map.
            if (texture == nullptr) {
                continue;
            }
            const Texture *replacement = replacementsEnabled && i < replacements.size() ? replacements[i] : nullptr;
            const RenderTexture *image = nullptr;
            if (replacement != nullptr) {
                image = replacement->texture.get();
            } else {
                // A texture without a decoded image is bound through its tmem image.
                image = texture->texture != nullptr ? texture->texture.get() : texture->tmem.get();
            }
            texturesSet->setTexture(textureSet->textures + uint32_t(i), image, RenderTextureLayout::SHADER_READ);
        }
        boundCacheVersion = cacheVersion;
    }

    // Tile copies are written after the cache's textures, so that in a slot both lists name the
    // copy wins for this frame.
    for (const TextureUpdate &update : textureUpdates) {
        if (update.slot >= textureSet->capacity) {
            continue;
        }
        texturesSet->setTexture(textureSet->textures + update.slot, update.texture, RenderTextureLayout::SHADER_READ, update.view);
        if (update.slot < boundVersions.size()) {
            // Marks the slot as not holding the cache's texture. When the cache later fills it,
            // the version differs from 0 and the descriptor is written again.
            boundVersions[update.slot] = 0;
        }
    }
}

// Binds what the vertex test reads and writes in its set 0: screen positions of 16 bytes each, the
// source indices and the tested indices of 4 bytes each. The set is kept over frames and written
// anew each time, since the buffers can be replaced as they grow.
void FramebufferRenderer::updateRSPVertexTestZSet(RenderWorker *worker, const DrawBuffers *drawBuffers, const OutputBuffers *outputBuffers) {
    if (vertexTestZSet == nullptr) {
        vertexTestZSet = std::make_unique<RSPVertexTestZDescriptorSet>(worker->device);
    }
    RenderDescriptorSet *set = vertexTestZSet->get();
    const RenderBufferStructuredView view16 = {16, 0}, view4 = {4, 0};
    const BufferPair &faceIndices = (*drawBuffers)[DrawBuffers::FaceIndicesBuffer];
    const ComputedBuffer &testedIndices = (*outputBuffers)[OutputBuffers::TestZIndicesBuffer];
    set->setBuffer(vertexTestZSet->screenPos, (*outputBuffers)[OutputBuffers::ScreenPositionsBuffer].buffer.get(), 0, &view16);
    set->setBuffer(vertexTestZSet->srcFaceIndices, faceIndices.defaultBuffer.get(), faceIndices.allocatedSize, &view4);
    set->setBuffer(vertexTestZSet->dstFaceIndices, testedIndices.buffer.get(), testedIndices.capacity, &view4);
}

// Records the work that has to be done before any framebuffer is drawn: layouts of the dummies,
// buffer copies, the compute passes and the barriers for tile copies. It comes after
// endFramebuffers, whose submitted uploads are copied here.
void FramebufferRenderer::recordSetup(RenderWorker *worker, const std::vector<BufferUploader *> &bufferUploaders, RSPProcessor *rspProcessor,
                                      VertexProcessor *vertexProcessor, const OutputBuffers *outputBuffers, bool raytracing) {
    (void)raytracing;
    RenderCommandList *list = worker->commandList.get();
    if (!dummyColorTextureMoved && dummyColorTexture != nullptr) {
        const RenderTextureBarrier barrier = {dummyColorTexture.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
        dummyColorTextureMoved = true;
    }
    if (!dummyDepthTextureMoved && dummyDepthTexture != nullptr) {
        const RenderTextureBarrier barrier = {dummyDepthTexture.get(), RenderTextureLayout::DEPTH_READ};
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
        dummyDepthTextureMoved = true;
    }

    // The phases of all uploaders are interleaved, first the barriers before the copies, then the
    // copies. The barriers after them are split: those of the setup uploaders must come before the
    // processors, which read the uploaded data, while the renderer's own may wait until the
    // processors are done.
    for (BufferUploader *setupUploader : bufferUploaders) setupUploader->commandListBeforeBarriers(worker);
    uploader->commandListBeforeBarriers(worker);
    for (BufferUploader *setupUploader : bufferUploaders) setupUploader->commandListCopyResources(worker);
    uploader->commandListCopyResources(worker);
    for (BufferUploader *setupUploader : bufferUploaders) setupUploader->commandListAfterBarriers(worker);
    if (rspProcessor != nullptr) {
        rspProcessor->recordCommandList(worker, shaderLibrary, outputBuffers);
    }
    if (vertexProcessor != nullptr) {
        vertexProcessor->recordCommandList(worker, shaderLibrary, outputBuffers);
    }
    uploader->commandListAfterBarriers(worker);
    // Keeps the pointers for waitForUploaders, so the uploaders have to stay alive until that has
    // returned.
    setupUploaders = bufferUploaders;

    if (!textureBarriers.empty()) {
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, textureBarriers.data(), uint32_t(textureBarriers.size()));
    }
}

// Records one framebuffer that addFramebuffer prepared. Targets it reads from become readable and
// its own targets writable before the framebuffer is set, then its scenes follow in order.
void FramebufferRenderer::recordFramebuffer(RenderWorker *worker, uint32_t framebufferIndex) {
    // Kept between calls to save allocations, one per thread so that threads recording at the same
    // time do not share it.
    thread_local std::vector<RenderTextureBarrier> barriers;
    RenderCommandList *list = worker->commandList.get();
    const Framebuffer &fb = framebuffers[framebufferIndex];
    RenderFramebufferStorage *storage = fb.fbStorage;

    barriers.clear();
    for (const RenderTarget *target : fb.readTargets) {
        barriers.push_back({target->getResolvedTexture(), RenderTextureLayout::SHADER_READ});
    }
    if (storage->colorTarget != nullptr) {
        barriers.push_back({storage->colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    if (storage->depthTarget != nullptr) {
        barriers.push_back({storage->depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE});
    }
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list->setFramebuffer(storage->framebuffer.get());

    bool depthRead = false;
    for (uint64_t sceneIndex : fb.sceneOrder) {
        // The previous scene may have ended with depth read-only, and a scene starts out with
        // writable depth. The flag is set by switchDepth, which does nothing without a depth
        // target, so the target exists here.
        if (depthRead) {
            const RenderTextureBarrier barrier = {storage->depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
            list->setFramebuffer(storage->framebuffer.get());
            depthRead = false;
        }
        submitRasterScene(worker, fb, storage, fb.scenes[sceneIndex], depthRead);
    }
}

// Records the calls of one scene in their order and changes state just where it differs from the
// call before. depthRead belongs to the caller and tells how depth was left when the scene ended.
void FramebufferRenderer::submitRasterScene(RenderWorker *worker, const Framebuffer &framebuffer, RenderFramebufferStorage *fbStorage, const RasterScene &scene,
                                            bool &depthRead) {
    RenderCommandList *list = worker->commandList.get();
    RenderTarget *colorTarget = fbStorage->colorTarget;
    RenderTarget *depthTarget = fbStorage->depthTarget;

    auto bindGraphicsSets = [&]() {
        if (colorTarget == nullptr) {
            return;
        }
        list->setGraphicsPipelineLayout(pipelineLayout);
        list->setGraphicsDescriptorSet(commonSet->get(), 0);
        list->setGraphicsDescriptorSet(textureSet->get(), 1);
        list->setGraphicsDescriptorSet(textureSet->get(), 2);
        list->setGraphicsDescriptorSet((depthRead ? framebuffer.depthReadSet : framebuffer.regularSet)->get(), 3);
    };
    // Layout, framebuffer and descriptor set 3 change together, as the depth image must not be
    // attached for writing while its layout or the shaders treat it as readable. It is reached
    // with a colour target alone, since set 3 needs the layout that bindGraphicsSets has bound.
    auto switchDepth = [&](bool read) {
        if (depthTarget == nullptr) {
            return;
        }
        const RenderTextureBarrier barrier = {depthTarget->texture.get(), read ? RenderTextureLayout::DEPTH_READ : RenderTextureLayout::DEPTH_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(read ? fbStorage->readOnlyDepthFramebuffer.get() : fbStorage->framebuffer.get());
        depthRead = read;
        list->setGraphicsDescriptorSet((read ? framebuffer.depthReadSet : framebuffer.regularSet)->get(), 3);
    };

    bindGraphicsSets();

    // What is bound, so that consecutive calls sharing state cost a push and a draw.
    InstanceDrawCall::Type cachedVertexInput = InstanceDrawCall::Type::None;
    bool cachedTestedIndices = false;
    // An empty viewport and an empty scissor can never match a call that gets as far as the
    // comparison, because empty ones are skipped before it. The first draw, and the first after
    // resetCache, therefore sets both.
    RenderViewport cachedViewport = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    RenderRect cachedScissor = {0, 0, 0, 0};
    const RenderPipeline *cachedPipeline = nullptr;
    auto resetCache = [&]() {
        cachedVertexInput = InstanceDrawCall::Type::None;
        cachedTestedIndices = false;
        cachedViewport = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        cachedScissor = {0, 0, 0, 0};
        cachedPipeline = nullptr;
    };

    for (uint32_t k : scene.instanceIndices) {
        const InstanceDrawCall &inst = instances[k];
        switch (inst.type) {
        case InstanceDrawCall::Type::RSPTriangles:
        case InstanceDrawCall::Type::RawTriangles:
        case InstanceDrawCall::Type::Rectangle: {
            // The raster pipelines draw into a colour target: a depth-only framebuffer has
            // neither their layout bound nor a compatible attachment, so only its fills record.
            if (colorTarget == nullptr) {
                break;
            }
            const bool tested = (inst.flags & InstanceDrawCall::FlagTestedIndices) != 0;
            if (inst.type == InstanceDrawCall::Type::RSPTriangles) {
                // Transformed triangles share their vertex buffers but use one of two index
                // buffers, so the tested flag has to match as well. Raw draws need no index
                // buffer.
                if (cachedVertexInput != inst.type || cachedTestedIndices != tested) {
                    list->setVertexBuffers(0, rspVertexViews, 3, inputSlots);
                    list->setIndexBuffer(tested ? &testedIndexView : &faceIndexView);
                    cachedVertexInput = inst.type;
                    cachedTestedIndices = tested;
                }
            } else if (cachedVertexInput != inst.type) {
                list->setVertexBuffers(0, rawVertexViews, 3, inputSlots);
                cachedVertexInput = inst.type;
            }

            // Besides saving a draw, this keeps the divisions by width and height below away from
            // zero.
            if (inst.viewport.width <= 0.0f || inst.viewport.height <= 0.0f || inst.scissor.left >= inst.scissor.right ||
                inst.scissor.top >= inst.scissor.bottom) {
                break;
            }
            // Recording never waits for the uber pipelines; a draw without a pipeline is left out.
            if (inst.pipeline == nullptr) {
                break;
            }

            const uint32_t omL = inst.params.omL;
            // After a decal depth stays read-only until a call wants to update it. A run of
            // decals, or decals mixed with calls that merely compare, then costs one switch and
            // not one per call.
            if (depthMode(omL) == DepthModeDecal) {
                if (!depthRead) {
                    switchDepth(true);
                }
            } else if ((omL & OtherModeLDepthUpdate) != 0 && depthRead) {
                switchDepth(false);
            }

            if (!sameViewport(inst.viewport, cachedViewport)) {
                list->setViewports(&inst.viewport);
                cachedViewport = inst.viewport;
            }
            if (!sameRect(inst.scissor, cachedScissor)) {
                list->setScissors(&inst.scissor);
                cachedScissor = inst.scissor;
            }
            if (inst.pipeline != cachedPipeline) {
                list->setPipeline(inst.pipeline);
                cachedPipeline = inst.pipeline;
            }
            // k is the call's position in the frame-wide lists, by which the shaders find its
            // records. The other two values are half a pixel in clip units, where the viewport is
            // 2 units across: for a width of 1440 a pixel is 2 / 1440 and half of it 1 / 1440. The
            // vertical axis points the other way, hence the minus.
            const RasterParams rasterParams = {k, {1.0f / inst.viewport.width, -1.0f / inst.viewport.height}};
            list->setGraphicsPushConstants(0, &rasterParams);
            const uint32_t count = 3 * inst.triangleCount;
            auto draw = [&]() {
                if (inst.type == InstanceDrawCall::Type::RSPTriangles) {
                    list->drawIndexedInstanced(count, 1, inst.start, 0, 0);
                } else {
                    list->drawInstanced(count, 1, inst.start, 0);
                }
            };
            draw();
            // Noise is drawn by repeating the rectangle with other pipelines over the pixels just
            // written, either once with the negative variant or twice, adding and then
            // subtracting.
            if ((inst.flags & InstanceDrawCall::FlagDitherNoise) != 0) {
                if ((inst.flags & InstanceDrawCall::FlagDitherNoiseNegative) != 0) {
                    list->setPipeline(postBlendDitherNoiseSubNegativePipeline);
                    draw();
                } else {
                    list->setPipeline(postBlendDitherNoiseAddPipeline);
                    draw();
                    list->setPipeline(postBlendDitherNoiseSubPipeline);
                    draw();
                }
                // One of the noise pipelines is bound now, so the next call has to set its own
                // even if it equals the one used here.
                cachedPipeline = nullptr;
            }
            break;
        }
        case InstanceDrawCall::Type::Fill: {
            const RenderTarget *target = colorTarget != nullptr ? colorTarget : depthTarget;
            if (target == nullptr) {
                break;
            }
            // Guest rectangles can reach past the targets: the clear stays inside the render area.
            int32_t areaWidth = int32_t(target->width);
            int32_t areaHeight = int32_t(target->height);
            // The render area ends where the smaller of the two attachments ends.
            if (colorTarget != nullptr && depthTarget != nullptr) {
                areaWidth = std::min(areaWidth, int32_t(depthTarget->width));
                areaHeight = std::min(areaHeight, int32_t(depthTarget->height));
            }
            const RenderRect area = {0, 0, areaWidth, areaHeight};
            auto clear = [&](const float (&value)[4], const RenderRect *rects, uint32_t rectCount) {
                if (colorTarget != nullptr) {
                    list->clearColor(0, RenderColor{value[0], value[1], value[2], value[3]}, rects, rectCount);
                } else {
                    list->clearDepth(true, value[0], rects, rectCount);
                }
            };
            if (inst.alternating) {
                // Rectangles outside the area are dropped, the others kept inside it.
                size_t next = inst.fillRectStart;
                for (uint32_t h = 0; h < InstanceDrawCall::MaxFillPhases; h++) {
                    fillRectScratch.clear();
                    // The list holds the parts back to back, so next must move past dropped
                    // rectangles too, or later parts would take rectangles of earlier ones. The
                    // size test ends the walk if the counts reach beyond the list.
                    for (uint32_t k = 0; k < inst.fillRectCounts[h] && next < scene.fillRects.size(); k++, next++) {
                        const RenderRect r = intersect(scene.fillRects[next], area);
                        if (!isEmpty(r)) {
                            fillRectScratch.push_back(r);
                        }
                    }
                    // A part without rectangles must not reach the clear: a count of 0 stands for
                    // the whole target, as the full clear below uses it.
                    if (!fillRectScratch.empty()) {
                        clear(inst.fillValues[h], fillRectScratch.data(), uint32_t(fillRectScratch.size()));
                    }
                }
                break;
            }
            const RenderRect clearRect = intersect(inst.clearRect, area);
            if (isEmpty(clearRect)) {
                break;
            }
            // Compares with the target's own size and not the area's. If the other attachment is
            // smaller, the rectangle is passed explicitly.
            const bool whole = clearRect.left == 0 && clearRect.top == 0 && clearRect.right == int32_t(target->width) &&
                               clearRect.bottom == int32_t(target->height);
            clear(inst.clearValue, whole ? nullptr : &clearRect, whole ? 0 : 1);
            break;
        }
        case InstanceDrawCall::Type::VertexTestZ: {
            // Its block draws nothing without a colour target (above). A block without triangles
            // has no index to test, and its workload may have no tested-index buffer at all.
            if (colorTarget == nullptr || inst.testZ.indexCount == 0) {
                break;
            }
            // The test samples depth through vertexTestSet, so the depth image has to be readable
            // before the dispatch.
            if (!depthRead) {
                switchDepth(true);
            }
            const RenderBufferBarrier toWrite = {testedIndexBuffer, RenderBufferAccess::WRITE};
            // The buffer goes to writing for the dispatch and back to reading after it. Without
            // the second barrier the block's draws could fetch indices before the test has written
            // them.
            list->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
            const bool multisampled = colorTarget != nullptr && colorTarget->multisampling.sampleCount > 1;
            list->setPipeline(multisampled ? shaderLibrary->rspVertexTestZMSPipeline.get() : shaderLibrary->rspVertexTestZPipeline.get());
            list->setComputePipelineLayout(multisampled ? shaderLibrary->rspVertexTestZMSLayout.get() : shaderLibrary->rspVertexTestZLayout.get());
            list->setComputePushConstants(0, &inst.testZ);
            list->setComputeDescriptorSet(vertexTestZSet->get(), 0);
            list->setComputeDescriptorSet(framebuffer.vertexTestSet->get(), 1);
            // One group handles the whole block; the number of indices reaches the shader by the
            // push constants.
            list->dispatch(1, 1, 1);
            const RenderBufferBarrier toRead = {testedIndexBuffer, RenderBufferAccess::READ};
            list->barriers(RenderBarrierStage::GRAPHICS, &toRead, 1, nullptr, 0);
            // The compute pipeline has replaced the graphics one, so layout and sets are bound
            // again and the cached state is dropped. Keeping the cache would make the next draw
            // skip a pipeline it needs.
            bindGraphicsSets();
            resetCache();
            break;
        }
        case InstanceDrawCall::Type::None:
        default:
            break;
        }
    }

    // The targets are marked even if each call was left out. Readers that use the resolved
    // texture, as addFramebuffer does for the background colour, depend on this mark.
    if (colorTarget != nullptr) {
        colorTarget->markForResolve();
    }
    if (depthTarget != nullptr) {
        depthTarget->markForResolve();
    }
}

// Waits for the renderer's own uploader and for those given to the last recordSetup. Until it
// returns, renderIndices and frameParams may still be read by the upload thread.
void FramebufferRenderer::waitForUploaders() {
    uploader->wait();
    for (BufferUploader *setupUploader : setupUploaders) {
        setupUploader->wait();
    }
}

void FramebufferRenderer::advanceFrame(bool raytracing) {
    (void)raytracing;
    // The uploader copies frameParams from its address, so the count must change after
    // waitForUploaders and before the next endFramebuffers.
    frameParams.frameCount++;
}

// Drops the dummies, so that the next resetFramebuffers builds them with the new sample count. No
// addFramebuffer may come in between, as it would put the missing textures into its descriptor
// sets.
void FramebufferRenderer::updateMultisampling() {
    dummyColorTextureView.reset();
    dummyDepthTextureView.reset();
    dummyColorTexture.reset();
    dummyDepthTexture.reset();
}

} // namespace Gleam
