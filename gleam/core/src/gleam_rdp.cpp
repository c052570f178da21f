#include "gleam_rdp.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "gleam_color_converter.hpp"
#include "gleam_interpreter.hpp"
#include "gleam_state.hpp"

namespace Gleam {

namespace {

float4 colorFromWord(uint32_t c) {
    return {float(c >> 24) / 255.0f, float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f};
}

int32_t clampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Float to integer without leaving the int32 range (NaN gives 0).
int32_t saturate(float v) {
    if (!(v == v)) {
        return 0;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    if (v >= 2147483647.0f) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

bool copyOrFillMode(const interop::OtherMode &otherMode) { return (otherMode.H & (1u << 21)) != 0; }

const float RectPosFloats[24] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};

template <typename T, size_t N> void push(std::array<T, N> &stack, int32_t &size) {
    if (size <= int32_t(N) - 1) {
        stack[size] = stack[size - 1];
        size++;
    }
}

} // namespace

RDP::RDP(State *state) : state(state) {
    tmemLoads.resize(512);
    for (FixedRect &rect : scissorStack) {
        rect.reset();
    }
    for (uint32_t i = 0; i < commandWordLengths.size(); i++) {
        commandWordLengths[i] = 1;
    }
    for (uint32_t op = 0x08; op <= 0x0F; op++) {
        commandWordLengths[op] = 4 + ((op & 4) ? 8 : 0) + ((op & 2) ? 8 : 0) + ((op & 1) ? 2 : 0);
    }
    commandWordLengths[0x24] = 2;
    commandWordLengths[0x25] = 2;
    triPosScratch.resize(12);
    triColorScratch.resize(12);
    triTcScratch.resize(6);
}

void RDP::reset() {
    combineStackSize = envColorStackSize = primColorStackSize = primDepthStackSize = 1;
    blendColorStackSize = fogColorStackSize = fillColorStackSize = scissorStackSize = 1;
    otherMode = {};
    combineStack[0] = 0;
    envColorStack[0] = {};
    primColorStack[0] = {};
    primLODStack[0] = {};
    primDepthStack[0] = {};
    blendColorStack[0] = {};
    fogColorStack[0] = {};
    fillColorStack[0] = 0;
    std::fill(std::begin(convertK), std::end(convertK), 0);
    keyCenter = {};
    keyScale = {};
    scissorStack[0] = FixedRect(0, 0, 8192, 8192);
    scissorModeStack[0] = 0;
    partialCommandBytes = 0;
    pendingCommandBytes = 0;
    clearExtended();
}

void RDP::clearExtended() {
    scissorLeftOrigin = 0x800;
    scissorRightOrigin = 0x800;
    if (extendedFlags != 0) {
        // The calls after this are drawn without the switches.
        extendedFlags = 0;
        state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
    }
    rectAlign = ExtendedAlignment();
    scissorAlign = ExtendedAlignment();
}

void RDP::setGBI() {
    if (state->ext.interpreter != nullptr) {
        gbi = state->ext.interpreter->gbiManager.getGBIForRDP();
    }
}

void RDP::crash(CrashReason reason) {
    crashReason = reason;
    crashed = true;
}

uint32_t RDP::maskAddress(uint32_t address) const {
    const bool extended = state->extendedRDRAM && static_cast<int32_t>(address) < static_cast<int32_t>(0x90000000);
    return address & (extended ? 0x0FFFFFFF : 0x00FFFFFF);
}

int32_t RDP::movedFromOrigin(int32_t x, uint16_t origin) const {
    if (origin >= 0x800) {
        return x;
    }
    return clampToInt32(int64_t(x) + ((int64_t(origin) * colorImage.width) >> 8));
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    address = maskAddress(address);
    if (fmt != colorImage.fmt || siz != colorImage.siz || width != colorImage.width || address != colorImage.address) {
        colorImage = {address, fmt, siz, width};
        colorImageChanged = true;
    }
}

void RDP::setDepthImage(uint32_t address) {
    address = maskAddress(address);
    if (address != depthImageAddress) {
        depthImageAddress = address;
        depthImageChanged = true;
    }
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    texture = {maskAddress(address), fmt, siz, width};
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemAddress, uint8_t palette, uint8_t cmt, uint8_t cms, uint8_t maskt,
                  uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    LoadTile &t = tiles[tile & 7];
    // The descriptor holds the format in 3 bits and the palette number in 4: wider values (a 2D
    // background hands its own bytes) are laid out, sampled and keyed as those bits say.
    t.fmt = fmt & 7;
    t.siz = siz;
    t.line = line;
    t.tmem = tmemAddress;
    t.palette = palette & 15;
    t.cmt = cmt;
    t.cms = cms;
    t.maskt = maskt;
    t.masks = masks;
    t.shiftt = shiftt;
    t.shifts = shifts;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile &t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setTileReplacementHash(uint8_t tile, uint64_t hash) {
    tileReplacementHashes[tile & 7] = hash;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::clearTileReplacementHash(uint8_t tile) { setTileReplacementHash(tile, 0); }

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    otherMode.H = high;
    otherMode.L = low;
    state->updateDrawStatusAttribute(DrawAttribute::OtherMode);
}

void RDP::setCombine(uint64_t value) {
    combineStack[combineStackSize - 1] = value;
    state->updateDrawStatusAttribute(DrawAttribute::Combine);
}

void RDP::setEnvColor(uint32_t color) {
    envColorStack[envColorStackSize - 1] = colorFromWord(color);
    state->updateDrawStatusAttribute(DrawAttribute::EnvColor);
}

void RDP::setBlendColor(uint32_t color) {
    blendColorStack[blendColorStackSize - 1] = colorFromWord(color);
    state->updateDrawStatusAttribute(DrawAttribute::BlendColor);
}

void RDP::setFogColor(uint32_t color) {
    fogColorStack[fogColorStackSize - 1] = colorFromWord(color);
    state->updateDrawStatusAttribute(DrawAttribute::FogColor);
}

void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t color) {
    primColorStack[primColorStackSize - 1] = colorFromWord(color);
    primLODStack[primColorStackSize - 1] = {float(lodFraction) / 256.0f, float(minLevel) / 32.0f};
    state->updateDrawStatusAttribute(DrawAttribute::PrimColor);
}

void RDP::setFillColor(uint32_t color) {
    fillColorStack[fillColorStackSize - 1] = color;
    state->updateDrawStatusAttribute(DrawAttribute::FillColor);
}

void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
    primDepthStack[primDepthStackSize - 1] = {float(z & 0x7FFF) / 32767.0f, float(dz) / 65535.0f};
    state->updateDrawStatusAttribute(DrawAttribute::PrimDepth);
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    const int32_t k[6] = {k0, k1, k2, k3, k4, k5};
    std::copy(std::begin(k), std::end(k), std::begin(convertK));
    state->updateDrawStatusAttribute(DrawAttribute::Convert);
}

void RDP::setKeyR(uint32_t centerR, uint32_t scaleR, uint32_t) {
    keyCenter.x = float(centerR) / 255.0f;
    keyScale.x = float(scaleR) / 255.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

void RDP::setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t, uint32_t centerB, uint32_t scaleB, uint32_t) {
    keyCenter.y = float(centerG) / 255.0f;
    keyScale.y = float(scaleG) / 255.0f;
    keyCenter.z = float(centerB) / 255.0f;
    keyScale.z = float(scaleB) / 255.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) { setScissor(mode, ulx, uly, lrx, lry, scissorAlign); }

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment &align) {
    auto clamp = [](int64_t v, int32_t lo, int32_t hi) -> int32_t { return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v)); };
    auto origin = [&](uint16_t o) -> int64_t { return o < 0x800 ? (int64_t(o) * colorImage.width) / 256 : 0; };
    FixedRect &rect = scissorStack[scissorStackSize - 1];
    rect.ulx = clamp(int64_t(ulx) + align.leftOffset + origin(align.leftOrigin), align.leftBound, align.rightBound);
    rect.uly = clamp(int64_t(uly) + align.topOffset, align.topBound, align.bottomBound);
    rect.lrx = clamp(int64_t(lrx) + align.rightOffset + origin(align.rightOrigin), align.leftBound, align.rightBound);
    rect.lry = clamp(int64_t(lry) + align.bottomOffset, align.topBound, align.bottomBound);
    scissorModeStack[scissorStackSize - 1] = mode;
    scissorLeftOrigin = align.leftOrigin;
    scissorRightOrigin = align.rightOrigin;
    state->updateDrawStatusAttribute(DrawAttribute::Scissor);
}

void RDP::forceUpscale2D(bool force) {
    extendedFlags = (extendedFlags & ~1u) | (force ? 1u : 0u);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
}

void RDP::forceTrueBilerp(uint8_t mode) {
    extendedFlags = (extendedFlags & ~6u) | ((mode & 3u) << 1);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
}

void RDP::forceScaleLOD(bool force) {
    extendedFlags = (extendedFlags & ~8u) | (force ? 8u : 0u);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
}

void RDP::pushCombine() { push(combineStack, combineStackSize); }
void RDP::pushEnvColor() { push(envColorStack, envColorStackSize); }
void RDP::pushBlendColor() { push(blendColorStack, blendColorStackSize); }
void RDP::pushFogColor() { push(fogColorStack, fogColorStackSize); }
void RDP::pushFillColor() { push(fillColorStack, fillColorStackSize); }

void RDP::pushPrimColor() {
    if (primColorStackSize <= StackSize - 1) {
        primLODStack[primColorStackSize] = primLODStack[primColorStackSize - 1];
    }
    push(primColorStack, primColorStackSize);
}

void RDP::pushScissor() {
    if (scissorStackSize <= StackSize - 1) {
        scissorModeStack[scissorStackSize] = scissorModeStack[scissorStackSize - 1];
        scissorLeftOriginStack[scissorStackSize - 1] = scissorLeftOrigin;
        scissorRightOriginStack[scissorStackSize - 1] = scissorRightOrigin;
    }
    push(scissorStack, scissorStackSize);
}

void RDP::popScissor() {
    if (scissorStackSize >= 2) {
        scissorStackSize--;
        // The rectangle below holds the offsets of its own origins.
        scissorLeftOrigin = scissorLeftOriginStack[scissorStackSize - 1];
        scissorRightOrigin = scissorRightOriginStack[scissorStackSize - 1];
        state->updateDrawStatusAttribute(DrawAttribute::Scissor);
    }
}

#define GLEAM_RDP_POP(name, size, attribute)                                                                                                             \
    void RDP::name() {                                                                                                                                   \
        if (size >= 2) {                                                                                                                                 \
            size--;                                                                                                                                      \
            state->updateDrawStatusAttribute(DrawAttribute::attribute);                                                                                  \
        }                                                                                                                                                \
    }

GLEAM_RDP_POP(popCombine, combineStackSize, Combine)
GLEAM_RDP_POP(popEnvColor, envColorStackSize, EnvColor)
GLEAM_RDP_POP(popPrimColor, primColorStackSize, PrimColor)
GLEAM_RDP_POP(popBlendColor, blendColorStackSize, BlendColor)
GLEAM_RDP_POP(popFogColor, fogColorStackSize, FogColor)
GLEAM_RDP_POP(popFillColor, fillColorStackSize, FillColor)

#undef GLEAM_RDP_POP

bool RDP::openFramebufferPair() {
    if (!colorImageChanged && !depthImageChanged) {
        // Before the first colour image the frame has no pair: a call recorded then would be in
        // none, yet take a call index and vertices that the frame's calls are counted by.
        return state->workload().fbPairCount > 0;
    }
    state->flush();
    state->submitFramebufferPair(colorImageChanged ? FramebufferPair::FlushReason::ColorImageChanged : FramebufferPair::FlushReason::DepthImageChanged);
    state->workload().addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width, depthImageAddress);
    colorImageChanged = false;
    depthImageChanged = false;
    state->updateDrawStatusAttribute(DrawAttribute::FramebufferPair);
    return true;
}

bool RDP::checkFramebufferPair() { return openFramebufferPair(); }

bool RDP::openCallWritesDepth() const {
    // The pair learns of a call's depth writes when the call is closed; the open call has drawn too.
    const DrawCall &call = state->drawCall;
    return call.triangleCount > 0 && (call.otherMode.L & 0x20) != 0;
}

void RDP::checkImageOverlap(uint32_t addressStart, uint32_t addressEnd) {
    Workload &workload = state->workload();
    const FramebufferPair &pair = workload.fbPairs[workload.currentFramebufferPairIndex()];
    if (pair.colorRect.isEmpty()) {
        return;
    }
    const uint32_t rowBytes = (uint32_t(pair.colorWidth) << pair.colorSiz) >> 1;
    const uint32_t top = uint32_t(pair.colorRect.top(false));
    const uint32_t bottom = uint32_t(pair.colorRect.bottom(true));
    const uint32_t colorStart = pair.colorAddress + rowBytes * top;
    const uint32_t colorEnd = colorStart + rowBytes * (bottom - top);
    if (addressEnd > colorStart && addressStart < colorEnd) {
        colorImageChanged = true;
    } else if ((pair.depthWrite || openCallWritesDepth()) && !pair.depthRect.isEmpty()) {
        const uint32_t depthTop = uint32_t(pair.depthRect.top(false));
        const uint32_t depthBottom = uint32_t(pair.depthRect.bottom(true));
        const uint32_t depthStart = pair.depthAddress + depthTop * pair.colorWidth * 2;
        const uint32_t depthEnd = depthStart + (depthBottom - depthTop) * pair.colorWidth * 2;
        if (addressEnd > depthStart && addressStart < depthEnd) {
            depthImageChanged = true;
        } else {
            return;
        }
    } else {
        return;
    }
    state->flush();
    state->submitFramebufferPair(colorImageChanged ? FramebufferPair::FlushReason::SamplingFromColorImage
                                                   : FramebufferPair::FlushReason::SamplingFromDepthImage);
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) { fillRect(ulx, uly, lrx, lry, rectAlign); }

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment &align) {
    if (lrx < ulx || lry < uly) {
        return;
    }
    if (copyOrFillMode(otherMode)) {
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, align);
}

void RDP::drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip) {
    drawTexRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlign);
}

void RDP::drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip,
                      const ExtendedAlignment &align) {
    DrawCall &call = state->drawCall;
    if (call.textureOn != 1 || call.textureTile != tile || call.textureLevels != 1) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = 1;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (otherMode.cycleType() == 2) {
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, align);
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip) {
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, rectAlign);
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip,
                   const ExtendedAlignment &align) {
    if (copyOrFillMode(otherMode)) {
        ulx &= ~3;
        uly &= ~3;
    }
    auto origin = [&](uint16_t o) -> int64_t { return o < 0x800 ? (int64_t(o) * colorImage.width) >> 8 : 0; };
    const FixedRect rect(clampToInt32(int64_t(ulx) + align.leftOffset + origin(align.leftOrigin)), clampToInt32(int64_t(uly) + align.topOffset),
                         clampToInt32(int64_t(lrx) + align.rightOffset + origin(align.rightOrigin)), clampToInt32(int64_t(lry) + align.bottomOffset));
    if (rect.isEmpty() || !openFramebufferPair()) {
        return;
    }
    state->flush();

    Workload &workload = state->workload();
    FramebufferPair &pair = workload.fbPairs[workload.currentFramebufferPairIndex()];
    if (!pair.inProjection(0, Projection::Type::Rectangle)) {
        pair.changeProjection(0, Projection::Type::Rectangle);
    }
    // The pixels the scissor keeps: in copy and fill mode its right column as well.
    const bool copyOrFill = copyOrFillMode(otherMode);
    FixedRect scissorRect = scissor();
    if (!scissorRect.isNull()) {
        pair.drawRect.merge(scissorRect);
        if (copyOrFill) {
            scissorRect.lrx = ((scissorRect.lrx >> 2) + 1) << 2;
        }
        FixedRect inter;
        if (copyOrFill) {
            // Copy and fill mode write whole pixels: the rectangle keeps the pixels its right and
            // lower edges lie in, the scissor those its left and upper edges lie in, so the
            // pixels written are counted whole, from the first quarter of the first pixel to the
            // last of the last (a rectangle can end inside the pixel where the scissor begins, and
            // write that pixel).
            const int32_t scissorBottom = clampToInt32(((int64_t(scissorRect.lry) + 3) >> 2) * 4 - 1);
            const FixedRect wholeRect(rect.ulx & ~3, rect.uly & ~3, rect.lrx | 3, rect.lry | 3);
            const FixedRect wholeScissor(scissorRect.ulx & ~3, scissorRect.uly & ~3, scissorRect.lrx - 1, scissorBottom);
            inter = wholeScissor.intersection(wholeRect);
        } else {
            inter = scissorRect.intersection(rect);
        }
        if (!inter.isNull()) {
            pair.colorRect.merge(inter);
            if ((otherMode.L & 0x20) != 0) {
                pair.depthRect.merge(inter);
            }
        }
    }

    const bool changed = state->checkDrawState();
    DrawCall &call = state->drawCall;
    call.minWorldMatrix = 0;
    call.maxWorldMatrix = 0;
    call.rect = rect;
    // Copy mode steps S and T once for four pixels along x, by the command's steps: spread over
    // the four, the step along x is a quarter (T's when flipped), which the call records.
    const bool copy = otherMode.cycleType() == 2;
    call.rectDsdx = copy && !flip ? static_cast<int16_t>(dsdx >> 2) : dsdx;
    call.rectDtdy = copy && flip ? static_cast<int16_t>(dtdy >> 2) : dtdy;
    call.rectLeftOrigin = align.leftOrigin;
    call.rectRightOrigin = align.rightOrigin;
    if (changed) {
        state->loadDrawState();
    }

    DrawData &data = workload.drawData;
    data.triPositions.insert(data.triPositions.end(), std::begin(RectPosFloats), std::end(RectPosFloats));

    // Copy mode starts its attribute along x, and its fours of pixels, at the first column the
    // scissor keeps: the columns the scissor's left edge cuts away are not stepped over (T is
    // still stepped over the rows above the scissor).
    int32_t startX = rect.ulx;
    if (copy && !scissorRect.isNull()) {
        const int32_t scissorLeft = scissorRect.ulx & ~3;
        if (scissorLeft > startX && scissorLeft < rect.lrx) {
            startX = scissorLeft;
        }
    }

    std::array<float, 24> colors = {};
    if (copy) {
        // Copy mode writes four texels along S for four pixels in a row: the colour's red, which
        // copy mode does not otherwise read, carries the column from the first column of the
        // fours (the raster programs take the pixel's place in its four from it). Green is 1 when
        // the image holds 16-bit pixels: 16-bit texels are written there as the words they are.
        const float leftColumn = float(rect.left(false) - (startX >> 2));
        const float rightColumn = float(rect.right(true) - (startX >> 2));
        const float red[6] = {leftColumn, rightColumn, leftColumn, rightColumn, rightColumn, leftColumn};
        const float green = colorImage.siz == 2 ? 1.0f : 0.0f;
        for (int v = 0; v < 6; v++) {
            colors[size_t(v) * 4] = red[v];
            colors[size_t(v) * 4 + 1] = green;
        }
    }
    data.triColors.insert(data.triColors.end(), colors.begin(), colors.end());

    // The RDP steps the rectangle's attributes from its upper-left corner: the one along x (S, or T
    // when flipped) by its step per pixel from the left edge, quarter pixels included, the one
    // along y by its step per row from the row the top edge lies in. Each pixel samples the value
    // at its own upper-left corner (the raster programs take it there); the vertices carry the
    // values at the edges of the pixels drawn. A one- or two-cycle rectangle draws the pixels
    // whose upper-left corner lies inside: an upper or left edge inside a pixel starts at the next.
    const int64_t left = rect.left(true);
    const int64_t top = rect.top(false);
    const int64_t firstRow = rect.top(true);
    // In 1/4096 texel; in copy mode in 1/16384, the step being the command's for four pixels.
    const int64_t stepsPerPixel = copy ? 4 : 1;
    const double unit = copy ? 1.0 / 16384.0 : 1.0 / 4096.0;
    auto alongX = [&](int16_t start, int16_t step, int64_t column) {
        return float(double(int64_t(start) * 128 * stepsPerPixel + int64_t(step) * (column * 4 - int64_t(startX))) * unit);
    };
    auto alongY = [&](int16_t start, int16_t step, int64_t row) { return float(int64_t(start) * 32 + int64_t(step) * (row - top)) / 1024.0f; };
    // S and T at the upper-left corner of pixel (column, row).
    auto st = [&](int64_t column, int64_t row) {
        return flip ? std::array<float, 2>{alongY(s, dsdx, row), alongX(t, dtdy, column)} : std::array<float, 2>{alongX(s, dsdx, column), alongY(t, dtdy, row)};
    };
    const int64_t right = rect.right(true);
    const int64_t bottom = rect.bottom(true);
    const std::array<float, 2> tl = st(left, firstRow), tr = st(right, firstRow), bl = st(left, bottom), br = st(right, bottom);
    const std::array<float, 12> coordinates = {tl[0], tl[1], tr[0], tr[1], bl[0], bl[1], br[0], br[1], tr[0], tr[1], bl[0], bl[1]};
    data.triTexcoords.insert(data.triTexcoords.end(), coordinates.begin(), coordinates.end());
    call.triangleCount += 2;

    if (scissorRect.isNull() || scissorRect.fullyInside(rect)) {
        widenSampledRects(tl[0], tl[1]);
        widenSampledRects(br[0], br[1]);
    } else {
        const FixedRect inter = scissorRect.intersection(rect);
        if (inter.isNull()) {
            return;
        }
        for (const std::array<float, 2> &corner : {st(inter.left(false), inter.top(false)), st(inter.right(true), inter.bottom(true))}) {
            widenSampledRects(corner[0], corner[1]);
        }
    }
    if (copy) {
        widenCopyTexels(rect, startX, flip, st);
    }
}

void RDP::widenCopyTexels(const FixedRect &rect, int32_t startX, bool flip, const std::function<std::array<float, 2>(int64_t, int64_t)> &st) {
    // The pixels drawn: from the first column of the fours to the right edge's, the rows of the
    // rectangle, both inside the scissor (whose right column copy mode keeps).
    int64_t firstColumn = startX >> 2, lastColumn = rect.lrx >> 2, firstRow = rect.uly >> 2, lastRow = rect.lry >> 2;
    const FixedRect &scissorRect = scissor();
    if (!scissorRect.isNull()) {
        lastColumn = std::min<int64_t>(lastColumn, scissorRect.lrx >> 2);
        firstRow = std::max<int64_t>(firstRow, scissorRect.uly >> 2);
        lastRow = std::min<int64_t>(lastRow, (int64_t(scissorRect.lry) + 3) / 4 - 1);
    }
    if (lastColumn < firstColumn || lastRow < firstRow) {
        return;
    }
    // Each four takes S and T at its first pixel and shows the texels along S from there.
    const int64_t columns = lastColumn - firstColumn + 1;
    const int64_t lastFour = firstColumn + (columns - 1) / 4 * 4;
    const int64_t lastInFour = lastColumn - lastFour;
    // S and T are monotonic along a row and down a column: the texels read lie between those of
    // the first four and the last one, on the first and the last row, each with the texels after
    // the four's first: three in a full four, fewer in the last one. When the last four is not
    // full, the three after the one before it can reach further, where a four steps less than
    // three texels along S.
    struct Four {
        std::array<float, 2> st;
        int64_t after;
    };
    std::array<Four, 6> fours;
    size_t fourCount = 0;
    for (const int64_t row : {firstRow, lastRow}) {
        fours[fourCount++] = {st(firstColumn, row), std::min<int64_t>(3, columns - 1)};
        fours[fourCount++] = {st(lastFour, row), flip ? std::min<int64_t>(3, columns - 1) : lastInFour};
        if (!flip && lastInFour < 3 && lastFour - 4 > firstColumn) {
            fours[fourCount++] = {st(lastFour - 4, row), 3};
        }
    }

    // Into a 16-bit image a tile of 4- or 8-bit texels without a palette writes two bytes of
    // texture memory a pixel, from the byte of the four's first texel: the four's first pixel
    // the first two, the others the two after them. That reads 4 texels a four in 8-bit texels,
    // 8 from the even texel at or before the first in 4-bit ones.
    DrawData &data = state->workload().drawData;
    const DrawCall &call = state->drawCall;
    uint32_t pairSiz = 2;
    if (colorImage.siz == 2 && (otherMode.H & 0xC000u) == 0 && call.tileCount > 0 && call.tileIndex < data.callTiles.size()) {
        const LoadTile &first = data.callTiles[call.tileIndex].loadTile;
        if (data.callTiles[call.tileIndex].valid && first.siz <= 1 && first.fmt != 1) {
            pairSiz = first.siz;
        }
    }
    int64_t low[2] = {INT64_MAX, INT64_MAX}, high[2] = {INT64_MIN, INT64_MIN};
    for (const Four &four : std::span(fours).first(fourCount)) {
        int64_t extra = four.after;
        if (pairSiz < 2) {
            // Two bytes for a lone first pixel, four for more: texels from the first one read.
            const int64_t bytes = extra == 0 ? 2 : 4;
            extra = (bytes << (1 - pairSiz)) - 1;
        }
        for (int axis = 0; axis < 2; axis++) {
            int64_t texel = int64_t(std::floor(four.st[size_t(axis)]));
            if (axis == 0 && pairSiz == 0) {
                texel &= ~int64_t(1);
            }
            low[axis] = std::min(low[axis], texel);
            high[axis] = std::max(high[axis], texel + (axis == 0 ? extra : 0));
        }
    }
    widenSampledRects(float(low[0]), float(low[1]));
    widenSampledRects(float(high[0] + 1), float(high[1] + 1));

    // Copy mode does not clamp: a tile clamped to fewer texels than the copy reads past its edge
    // into the texture memory after it, up to its mask. The tile's texture grows to what is read.
    const uint64_t end = std::min<uint64_t>(uint64_t(call.tileIndex) + call.tileCount, data.callTiles.size());
    for (uint64_t i = call.tileIndex; i < end; i++) {
        DrawCallTile &tile = data.callTiles[i];
        const LoadTile &lt = tile.loadTile;
        if (!tile.valid || tile.tileCopyUsed) {
            continue;
        }
        auto grow = [](uint16_t &extent, uint8_t mask, uint8_t shift, uint16_t ul, int64_t end) {
            if (shift != 0) {
                return;
            }
            int64_t needed = std::min<int64_t>(end - (ul >> 2), 4096);
            if (mask != 0) {
                needed = std::min<int64_t>(needed, int64_t(1) << std::min<uint32_t>(mask, 12));
            }
            if (needed > extent) {
                extent = uint16_t(needed);
            }
        };
        const uint16_t width = tile.sampleWidth, height = tile.sampleHeight;
        grow(tile.sampleWidth, lt.masks, lt.shifts, lt.uls, high[0] + 1);
        grow(tile.sampleHeight, lt.maskt, lt.shiftt, lt.ult, high[1] + 1);
        if (tile.sampleWidth != width || tile.sampleHeight != height) {
            const uint64_t limit = (lt.siz == 3 && lt.fmt == 0) ? 2048 : 4096;
            const uint64_t bytes = (uint64_t(tile.sampleHeight) * 8 - 8) * lt.line + ((uint64_t(tile.sampleWidth) << std::min<uint8_t>(lt.siz, 2)) >> 1);
            tile.tmemOverflow = tile.tmemOverflow || bytes > limit;
        }
    }
}

void RDP::widenSampledRects(float s, float t) {
    DrawData &data = state->workload().drawData;
    const DrawCall &call = state->drawCall;
    const uint64_t end = std::min<uint64_t>(uint64_t(call.tileIndex) + call.tileCount, data.callTiles.size());
    if (call.tileIndex >= end) {
        return;
    }
    const int32_t ulx = saturate(std::trunc(s)), uly = saturate(std::trunc(t));
    const int32_t lrx = saturate(std::ceil(s)), lry = saturate(std::ceil(t));
    for (uint64_t i = call.tileIndex; i < end; i++) {
        FixedRect &rect = data.callTiles[i].sampledRect;
        rect.ulx = std::min(rect.ulx, ulx);
        rect.uly = std::min(rect.uly, uly);
        rect.lrx = std::max(rect.lrx, lrx);
        rect.lry = std::max(rect.lry, lry);
    }
}

void RDP::updateCallTexcoords(float s, float t) { widenSampledRects(s, t); }

void RDP::drawTris(uint32_t triangleCount, const float *positions, const float *texcoords, const float *colors, uint8_t tile, uint8_t levelsMinusOne) {
    DrawCall &call = state->drawCall;
    const uint8_t levels = static_cast<uint8_t>(levelsMinusOne + 1);
    if (call.textureOn == 0 || call.textureTile != tile || call.textureLevels != levels) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = levels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (!openFramebufferPair()) {
        return;
    }
    Workload &workload = state->workload();
    FramebufferPair &pair = workload.fbPairs[workload.currentFramebufferPairIndex()];
    if (!pair.inProjection(0, Projection::Type::Triangle)) {
        state->flush();
        pair.changeProjection(0, Projection::Type::Triangle);
    }
    const bool changed = state->checkDrawState();
    call.minWorldMatrix = 0;
    call.maxWorldMatrix = 0;
    if (changed) {
        state->loadDrawState();
    }
    DrawData &data = workload.drawData;
    data.triPositions.insert(data.triPositions.end(), positions, positions + 12 * size_t(triangleCount));
    data.triTexcoords.insert(data.triTexcoords.end(), texcoords, texcoords + 6 * size_t(triangleCount));
    if (otherMode.cycleType() == 3) {
        // Fill mode writes the fill colour over the triangle's pixels: it goes in as every
        // vertex's colour, converted as the colour image's size reads it.
        const uint32_t fill = fillColorStack[fillColorStackSize - 1];
        const float4 color = colorImage.siz == 3 ? ColorConverter::RGBA32::toRGBAF(fill) : ColorConverter::RGBA16::toRGBAF(uint16_t(fill & 0xFFFF));
        for (uint32_t v = 0; v < triangleCount * 3; v++) {
            data.triColors.insert(data.triColors.end(), {color.x, color.y, color.z, color.w});
        }
    } else {
        data.triColors.insert(data.triColors.end(), colors, colors + 12 * size_t(triangleCount));
    }
    call.triangleCount += triangleCount;

    const FixedRect &scissorRect = scissor();
    if (scissorRect.isNull()) {
        return;
    }
    pair.drawRect.merge(scissorRect);
    FixedRect bounds;
    for (uint32_t v = 0; v < triangleCount * 3; v++) {
        const float x = positions[v * 4 + 0];
        const float y = positions[v * 4 + 1];
        bounds.ulx = std::min(bounds.ulx, saturate(std::trunc(4.0f * x)));
        bounds.uly = std::min(bounds.uly, saturate(std::trunc(4.0f * y)));
        bounds.lrx = std::max(bounds.lrx, saturate(4.0f * std::ceil(x)));
        bounds.lry = std::max(bounds.lry, saturate(4.0f * std::ceil(y)));
    }
    const FixedRect inter = scissorRect.intersection(bounds);
    if (inter.isNull()) {
        return;
    }
    pair.colorRect.merge(inter);
    if ((otherMode.L & 0x20) != 0) {
        pair.depthRect.merge(inter);
    }
}

} // namespace Gleam
